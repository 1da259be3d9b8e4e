/*
 * Turns a list of code lengths into canonical decoding tables and resolves one symbol from a
 * 16-bit field. Build fills the length limits, start positions and symbol order first, then calls
 * Lookup to derive the quick table, so those tables must be complete by then.
 */
#include "rar4/huffman.h"

#include <cstring>

namespace unpack::rar4 {

void HuffTable::Build(const uint8_t* lengths, int count) {
    if (count > kMaxSymbols) count = kMaxSymbols;
    uint32_t len_count[16] = {};
    uint32_t next_pos[16];
    for (int i = 0; i < count; ++i) len_count[lengths[i] & 0xF]++;
    len_count[0] = 0;
    std::memset(decode_num_, 0, sizeof(decode_num_));
    decode_len_[0] = 0;
    decode_pos_[0] = 0;
    next_pos[0] = 0;
    uint32_t n = 0;
    for (int i = 1; i < 16; ++i) {
        // Left-justified upper limit of the codes of length i, clipped to 16 bits.
        n = 2 * (n + len_count[i]);
        uint32_t limit = n << (15 - i);
        // With lengths {1, 2, 2} the limits are 0x8000 for length 1 and 0x10000, clipped to
        // 0xFFFF, for length 2.
        decode_len_[i] = limit > 0xFFFF ? 0xFFFF : limit;
        decode_pos_[i] = decode_pos_[i - 1] + len_count[i - 1];
        next_pos[i] = decode_pos_[i];
    }
    for (int i = 0; i < count; ++i) {
        int len = lengths[i] & 0xF;
        if (len) decode_num_[next_pos[len]++] = uint16_t(i);
    }
    max_num_ = uint32_t(count);

    // A quick entry where every field with the same first bits decodes to the same symbol.
    for (uint32_t q = 0; q < (1u << kQuickBits); ++q) {
        uint32_t bits_lo;
        uint32_t bits_hi;
        uint32_t lo = Lookup(q << (16 - kQuickBits), bits_lo);
        uint32_t hi = Lookup((q << (16 - kQuickBits)) | ((1u << (16 - kQuickBits)) - 1), bits_hi);
        if (lo == hi && bits_lo == bits_hi && bits_lo <= uint32_t(kQuickBits)) {
            quick_len_[q] = uint8_t(bits_lo);
            quick_sym_[q] = uint16_t(lo);
        } else {
            quick_len_[q] = 0;
            quick_sym_[q] = 0;
        }
    }
}

uint32_t HuffTable::Lookup(uint32_t field, uint32_t& bits) const {
    // Codes have at most 15 bits, so the last bit is irrelevant. Clearing it keeps an all-ones
    // field below a limit clipped to 0xFFFF.
    field &= 0xFFFE;
    uint32_t b = 1;
    while (b < 15 && field >= decode_len_[b]) ++b;
    bits = b;
    uint32_t n = decode_pos_[b] + ((field - decode_len_[b - 1]) >> (16 - b));
    // Bit patterns that belong to no code can point past the symbols; they decode as the first
    // entry.
    if (n >= max_num_) n = 0;
    return decode_num_[n];
}

}  // namespace unpack::rar4
