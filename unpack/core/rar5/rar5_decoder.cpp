/*
 * Turns one entry's packed bits back into its bytes. Decode sets up the window and a bit reader,
 * then DecodeBlocks reads symbols block by block and writes literals and matches into a circular
 * window indexed by stream position. Flush follows behind, passing finished bytes through Emit to
 * the output and running pending filters on copies. Two counters drive everything: unp_ptr_ is
 * where decoding stands, wr_ptr_ is how far output has gone, and the gap between them must stay
 * below the window size. Window, tables, old distances and counters survive a completed entry, so
 * that a solid entry can continue from them.
 */
#include "rar5_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace unpack::rar5 {
namespace {

constexpr int kMainCodes = 306;  // 256 literals, filter, repeat, 4 old distances, 44 lengths
constexpr int kDistCodes = 64;
constexpr int kLowDistCodes = 16;
constexpr int kRepLenCodes = 44;
// The code lengths of all four tables arrive as one run of 306 + 64 + 16 + 44 = 430 values, in
// this order.
constexpr int kTableSize = kMainCodes + kDistCodes + kLowDistCodes + kRepLenCodes;
constexpr uint32_t kMaxFilterLength = 0x400000;
constexpr size_t kMaxPendingFilters = 8192;
constexpr size_t kMinWindow = size_t(8) << 20;  // room for the largest filter block
// Must be no less than the longest match: length slot 43 gives at most 2 + (7 << 9) + 511 = 4097,
// and a far distance adds up to 3, so 4100 against 4352 here.
constexpr size_t kMaxMatch = 0x1100;

inline uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

size_t PackedSource::Read(uint8_t* buffer, size_t length) {
    if (length > remaining_) length = size_t(remaining_);
    if (length == 0) return 0;
    // The position moves only after a successful read, and SIZE_MAX keeps an error apart from the
    // 0 that means the end.
    if (!input_.ReadAt(offset_, buffer, length)) return SIZE_MAX;
    offset_ += length;
    remaining_ -= length;
    return length;
}

// Assigns canonical codes: shorter codes come first, and symbols of equal length follow in symbol
// order. Lengths {2, 1, 2} give symbol 1 the code 0, symbol 0 the code 10 and symbol 2 the code
// 11, so symbols_ becomes 1, 0, 2. Codes are held left-justified in 16 bits, which lets Decode
// compare them directly with peeked input.
bool HuffmanTable::Build(const uint8_t* lengths, int count) {
    int per_length[16] = {};
    for (int i = 0; i < count; ++i) ++per_length[lengths[i] & 15];
    // Length 0 marks a symbol without a code, so it must not take up code space.
    per_length[0] = 0;
    uint32_t code = 0;  // left-justified in 16 bits
    uint16_t index = 0;
    for (int l = 1; l <= 15; ++l) {
        first_code_[l] = code;
        first_index_[l] = index;
        code += uint32_t(per_length[l]) << (16 - l);
        // 0x10000 is the whole 16-bit code space; going beyond it means that codes would overlap.
        // This also keeps the quick table indexes below 1024.
        if (code > 0x10000) return false;
        limit_[l] = code;
        index = uint16_t(index + per_length[l]);
    }
    uint16_t next[16];
    std::memcpy(next, first_index_, sizeof(next));
    for (int i = 0; i < count; ++i) {
        int l = lengths[i] & 15;
        if (l != 0) symbols_[next[l]++] = uint16_t(i);
    }
    // Zero tells Decode to try the longer codes, so entries left from an earlier block have to be
    // wiped.
    std::memset(quick_length_, 0, sizeof(quick_length_));
    for (int l = 1; l <= kQuickBits; ++l) {
        for (int k = 0; k < per_length[l]; ++k) {
            uint32_t lj = first_code_[l] + (uint32_t(k) << (16 - l));
            uint32_t from = lj >> (16 - kQuickBits);
            // A short code owns every 10-bit prefix that begins with it: a 3-bit code fills 1 << 7
            // = 128 entries.
            uint32_t span = 1u << (kQuickBits - l);
            uint16_t symbol = symbols_[first_index_[l] + k];
            for (uint32_t q = from; q < from + span; ++q) {
                quick_symbol_[q] = symbol;
                quick_length_[q] = uint8_t(l);
            }
        }
    }
    return true;
}

// MSB-first bit reader over the packed data, refilled in chunks, with zero padding after the
// end so that peeks never leave the buffer.
class Decoder::BitReader {
public:
    static constexpr size_t kChunk = 1 << 18;
    static constexpr size_t kPad = 16;

    explicit BitReader(PackedSource& source)
        : source_(source),
          chunk_(size_t(std::min<uint64_t>(kChunk, source.size()))),
          buffer_(chunk_ + kPad, 0) {}

    // Makes the next `bytes` bytes available when the data holds them; false on a read error.
    bool Ensure(size_t bytes) {
        // Once the source is exhausted this succeeds even with fewer bytes left; callers then read
        // zero padding and must check their position against the block end.
        if ((pos_ >> 3) + bytes <= length_ || exhausted_) return true;
        return Refill();
    }
    uint32_t Peek16() const {
        const uint8_t* p = buffer_.data() + (pos_ >> 3);
        uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        // Up to 7 bits of the first byte may be used already, so 16 fresh bits can span three
        // bytes.
        return (v << (pos_ & 7)) >> 16;
    }
    uint32_t Peek32() const {
        const uint8_t* p = buffer_.data() + (pos_ >> 3);
        // 32 bits at an offset of up to 7 span five bytes. The final cast drops the used bits that
        // the shift pushed above bit 31.
        uint64_t v = uint64_t(p[0]) << 32 | uint64_t(p[1]) << 24 | uint64_t(p[2]) << 16 |
                     uint64_t(p[3]) << 8 | p[4];
        return uint32_t((v << (pos_ & 7)) >> 8);
    }
    void Skip(unsigned bits) { pos_ += bits; }
    uint64_t BitPos() const { return base_ * 8 + pos_; }
    void AlignToByte() { pos_ = (pos_ + 7) & ~size_t(7); }

private:
    // Moves the unread tail to the front and fills up behind it. base_ grows by the bytes that
    // pos_ loses, so BitPos stays the same across a refill and can be compared with
    // block_end_bits_.
    bool Refill() {
        size_t keep_from = pos_ >> 3;
        if (keep_from > length_) keep_from = length_;  // only padding was consumed
        std::memmove(buffer_.data(), buffer_.data() + keep_from, length_ - keep_from);
        base_ += keep_from;
        pos_ -= keep_from * 8;
        length_ -= keep_from;
        while (length_ < chunk_) {
            size_t n = source_.Read(buffer_.data() + length_, chunk_ - length_);
            if (n == SIZE_MAX) return false;
            if (n == 0) {
                exhausted_ = true;
                break;
            }
            length_ += n;
        }
        // The buffer is allocated kPad bytes longer than chunk_, so the padding fits even behind a
        // full chunk.
        std::memset(buffer_.data() + length_, 0, kPad);
        return true;
    }

    PackedSource& source_;
    size_t chunk_;
    std::vector<uint8_t> buffer_;
    size_t length_ = 0;
    size_t pos_ = 0;  // in bits, from buffer_[0]
    uint64_t base_ = 0;
    bool exhausted_ = false;
};

Decoder::~Decoder() {
    std::free(window_);
}

// The window holds the dictionary, but never much more than the stream can reach: a small
// entry gets a small window, grown (keeping its history) when a solid entry continues it.
bool Decoder::PrepareWindow(uint64_t dictionary, uint64_t history, uint64_t size, bool size_known,
                            std::string& message) {
    uint64_t needed = kMinWindow;
    while (needed < dictionary) needed <<= 1;
    if (size_known && history + size < (uint64_t(1) << 40)) {
        // Distances reach at most the history plus this entry; a filter block at most the entry.
        uint64_t reach = 2 * (history + size) + 4 * kMaxMatch;
        uint64_t fit = 1 << 16;
        while (fit < reach && fit < needed) fit <<= 1;
        needed = std::min(needed, fit);
    }
    // A window that is already large enough is kept as it is, old bytes included. DecodeBlocks
    // refuses distances beyond unp_ptr_, so a new stream cannot reach what an earlier one left
    // there.
    if (window_ != nullptr && window_size_ >= needed) return true;
    auto* grown = static_cast<uint8_t*>(std::calloc(size_t(needed), 1));
    if (grown == nullptr) {
        message = "not enough memory for the dictionary";
        return false;
    }
    if (window_ != nullptr && history > 0) {
        // Only the last window_size_ bytes of history still exist. Each byte is placed anew
        // because its stream position maps to a different index under the larger mask.
        uint64_t from = history > window_size_ ? history - window_size_ : 0;
        for (uint64_t pos = from; pos < history; ++pos) {
            grown[size_t(pos) & (size_t(needed) - 1)] = window_[size_t(pos) & window_mask_];
        }
    }
    std::free(window_);
    window_ = grown;
    window_size_ = size_t(needed);
    window_mask_ = window_size_ - 1;
    return true;
}

Error Decoder::Decode(PackedSource& source, bool solid, uint64_t dictionary, uint64_t expected_size,
                      bool size_known, Output& output, std::string& message) {
    // An empty entry returns before any state changes, so a solid stream can carry on across it.
    if (source.size() == 0 && (!size_known || expected_size == 0)) return Error::None;
    if (solid && broken_) {
        message = "cannot continue the solid stream after an earlier error";
        return Error::Damaged;
    }
    bool continuing = solid && stream_started_;
    stream_started_ = false;  // set again only when this entry decodes completely
    if (continuing) {
        // The first entry of the stream fixes the dictionary for all that continue it; a smaller
        // value is accepted but not used.
        if (dictionary > stream_dictionary_) {
            message = "a solid entry asks for a larger dictionary than the entries before it";
            return Error::Damaged;
        }
        if (!PrepareWindow(stream_dictionary_, unp_ptr_, expected_size, size_known, message)) {
            return Error::TooLarge;
        }
    } else {
        if (!PrepareWindow(dictionary, 0, expected_size, size_known, message)) {
            return Error::TooLarge;
        }
        broken_ = false;
        stream_dictionary_ = dictionary;
        // Positions count from the start of the stream, not of the entry, so they are reset only
        // here.
        unp_ptr_ = wr_ptr_ = 0;
        std::fill(std::begin(old_dist_), std::end(old_dist_), 0);
        last_length_ = 0;
        tables_read_ = false;
    }
    filters_.clear();
    filter_first_ = 0;
    file_start_ = unp_ptr_;
    expected_size_ = expected_size;
    size_known_ = size_known;
    output_ = &output;

    BitReader in(source);
    packed_size_ = source.size();
    block_next_byte_ = 0;
    block_end_bits_ = 0;
    last_block_ = false;
    if (!in.Ensure(16)) {
        message = "cannot read the archive";
        return Error::Damaged;
    }
    Error e = ReadBlockHeader(in, message);
    if (e == Error::None) e = DecodeBlocks(in, message);
    // DecodeBlocks returns with output still waiting in the window, so a last flush is needed
    // before the checks below.
    if (e == Error::None) e = Flush(message);
    if (e != Error::None) return e;
    // Flush holds back a filter until its whole block is decoded; one still queued now waits for
    // bytes that will not come.
    if (filter_first_ < filters_.size()) {
        message = "a filter reaches past the end of the data";
        return Error::Damaged;
    }
    // Emit has already refused any excess, so this catches an entry that came out too short.
    if (size_known_ && wr_ptr_ - file_start_ != expected_size_) {
        message = "the compressed data ends before the entry is complete";
        return Error::Damaged;
    }
    stream_started_ = true;
    return Error::None;
}

// Reads a flag byte, a check byte and a size of one to three bytes, low byte first. For flags 0xC4
// at byte 0 with size 100, the check byte must be 0x5A ^ 0xC4 ^ 0x64 = 0xFA. The data starts at
// byte 3 and ends before byte 103, and its last byte holds 4 + 1 = 5 valid bits, so
// block_end_bits_ is 102 * 8 + 5 = 821. Bit 6 marks the last block, bit 7 new tables.
Error Decoder::ReadBlockHeader(BitReader& in, std::string& message) {
    // The previous block may end inside a byte, while a header starts on a whole one.
    in.AlignToByte();
    if (!in.Ensure(8)) {
        message = "cannot read the archive";
        return Error::Damaged;
    }
    uint64_t header_start = in.BitPos() / 8;
    uint8_t flags = uint8_t(in.Peek16() >> 8);
    in.Skip(8);
    uint8_t check = uint8_t(in.Peek16() >> 8);
    in.Skip(8);
    int size_bytes = ((flags >> 3) & 3) + 1;
    if (size_bytes == 4) {
        message = "bad compressed block header";
        return Error::Damaged;
    }
    uint32_t block_size = 0;
    uint8_t sum = uint8_t(0x5A ^ flags);
    for (int i = 0; i < size_bytes; ++i) {
        uint8_t b = uint8_t(in.Peek16() >> 8);
        in.Skip(8);
        block_size |= uint32_t(b) << (8 * i);
        sum ^= b;
    }
    uint64_t data_start = header_start + 2 + uint64_t(size_bytes);
    // A size of zero would put the last data byte inside the header.
    if (sum != check || block_size == 0) {
        message = "bad compressed block header";
        return Error::Damaged;
    }
    uint64_t end_byte = data_start + block_size;
    if (end_byte > packed_size_) {
        message = "the archive is truncated";
        return Error::Damaged;
    }
    block_end_bits_ = (end_byte - 1) * 8 + ((flags & 7) + 1);
    block_next_byte_ = end_byte;
    last_block_ = (flags & 0x40) != 0;
    if (flags & 0x80) return ReadTables(in, message);
    // A block may reuse the tables of the block before it, even across solid entries, since
    // tables_read_ is cleared only when a new stream starts.
    if (!tables_read_) {
        message = "a compressed block has no Huffman tables";
        return Error::Damaged;
    }
    return Error::None;
}

// Reads the tables in two stages: twenty 4-bit lengths build a small table, and that table decodes
// the 430 lengths of the real ones. Runs may cross from one table into the next because all
// lengths share one array.
Error Decoder::ReadTables(BitReader& in, std::string& message) {
    auto damaged = [&](const char* what) {
        message = what;
        return Error::Damaged;
    };
    uint8_t bit_lengths[20];
    for (int i = 0; i < 20;) {
        if (!in.Ensure(4)) return damaged("cannot read the archive");
        uint8_t length = uint8_t(in.Peek16() >> 12);
        in.Skip(4);
        // 15 is an escape: followed by 0 it is a real length of 15, otherwise it is a run of
        // zeros. The nibbles 15, 3 give 3 + 2 = 5 zeros.
        if (length == 15) {
            uint8_t zeros = uint8_t(in.Peek16() >> 12);
            in.Skip(4);
            if (zeros == 0) {
                bit_lengths[i++] = 15;
            } else {
                for (int n = zeros + 2; n > 0 && i < 20; --n) bit_lengths[i++] = 0;
            }
        } else {
            bit_lengths[i++] = length;
        }
    }
    HuffmanTable bit_table;
    if (!bit_table.Build(bit_lengths, 20)) return damaged("bad Huffman tables");
    uint8_t table[kTableSize];
    for (int i = 0; i < kTableSize;) {
        if (!in.Ensure(8)) return damaged("cannot read the archive");
        // Past the end of the data the reader yields zeros, which could go on decoding as valid
        // lengths, so the position is tested on each round.
        if (in.BitPos() > block_end_bits_) return damaged("bad Huffman tables");
        int used;
        uint16_t number = bit_table.Decode(in.Peek16(), used);
        in.Skip(unsigned(used));
        if (number == HuffmanTable::kInvalid) return damaged("bad Huffman tables");
        if (number < 16) {
            table[i++] = uint8_t(number);
            continue;
        }
        unsigned count;
        // 16 and 17 repeat the previous length, 18 and 19 write zeros. The even ones take a 3-bit
        // count for runs of 3 to 10, the odd ones a 7-bit count for runs of 11 to 138.
        if (number == 16 || number == 18) {
            count = (in.Peek16() >> 13) + 3;
            in.Skip(3);
        } else {
            count = (in.Peek16() >> 9) + 11;
            in.Skip(7);
        }
        if (number < 18) {
            // A repeat needs a length before it.
            if (i == 0) return damaged("bad Huffman tables");
            for (; count > 0 && i < kTableSize; --count, ++i) table[i] = table[i - 1];
        } else {
            for (; count > 0 && i < kTableSize; --count) table[i++] = 0;
        }
    }
    // The last code may itself have crossed the block end, after the test in the loop.
    if (in.BitPos() > block_end_bits_) return damaged("bad Huffman tables");
    if (!main_.Build(table, kMainCodes) || !dist_.Build(table + kMainCodes, kDistCodes) ||
        !low_dist_.Build(table + kMainCodes + kDistCodes, kLowDistCodes) ||
        !rep_len_.Build(table + kMainCodes + kDistCodes + kLowDistCodes, kRepLenCodes)) {
        return damaged("bad Huffman tables");
    }
    tables_read_ = true;
    return Error::None;
}

// Appends a match to the window. The caller has checked that distance is neither zero nor larger
// than unp_ptr_ or the window.
void Decoder::CopyString(uint32_t length, uint64_t distance) {
    size_t dst = size_t(unp_ptr_) & window_mask_;
    size_t src = size_t(unp_ptr_ - distance) & window_mask_;
    unp_ptr_ += length;
    uint8_t* w = window_;
    if (dst + length <= window_size_ && src + length <= window_size_) {
        if (distance >= length) {
            std::memcpy(w + dst, w + src, length);
        } else if (distance >= 8) {
            uint32_t i = 0;
            for (; i + 8 <= length; i += 8) std::memcpy(w + dst + i, w + src + i, 8);
            for (; i < length; ++i) w[dst + i] = w[src + i];
        } else {
            // A match longer than its distance repeats its own output, so it must go byte by byte
            // in ascending order: distance 1 and length 5 after an "a" writes "aaaaa".
            for (uint32_t i = 0; i < length; ++i) w[dst + i] = w[src + i];
        }
        return;
    }
    // One of the ranges crosses the end of the window, so both indexes wrap at every step.
    for (uint32_t i = 0; i < length; ++i) {
        w[dst] = w[src];
        dst = (dst + 1) & window_mask_;
        src = (src + 1) & window_mask_;
    }
}

// Queues a filter over bytes yet to be decoded; Flush applies it later. It reads at most 76 bits,
// which the Ensure(32) in DecodeBlocks has already covered.
Error Decoder::ReadFilter(BitReader& in, std::string& message) {
    // Two bits give the byte count less one, then the bytes follow, low byte first: 01, 0x34, 0x12
    // is 0x1234.
    auto read_number = [&in]() {
        unsigned bytes = (in.Peek16() >> 14) + 1;
        in.Skip(2);
        uint32_t value = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            value |= (in.Peek16() >> 8) << (8 * i);
            in.Skip(8);
        }
        return value;
    };
    Filter filter;
    // The start is sent relative to the current position, so a filter cannot begin in data that is
    // already written out.
    filter.start = unp_ptr_ + read_number();
    filter.length = read_number();
    filter.type = uint8_t(in.Peek16() >> 13);
    in.Skip(3);
    filter.channels = 0;
    if (filter.type == 0) {
        filter.channels = uint8_t((in.Peek16() >> 11) + 1);
        in.Skip(5);
    }
    if (filter.type > 3 || filter.length > kMaxFilterLength) {
        message = "bad filter in the compressed data";
        return Error::Damaged;
    }
    // Dropped only now, when all its bits have been consumed and the next symbol lines up.
    if (filter.length == 0) return Error::None;
    if (filter_first_ < filters_.size()) {
        const Filter& last = filters_.back();
        // Keeps the queue sorted and free of overlaps, so Flush needs to look only at its first
        // filter.
        if (filter.start < last.start + last.length) {
            message = "overlapping filters in the compressed data";
            return Error::Damaged;
        }
    }
    // A flush may retire filters whose blocks are complete; if none can go, the queue is really
    // full.
    if (filters_.size() - filter_first_ >= kMaxPendingFilters) {
        Error e = Flush(message);
        if (e != Error::None) return e;
        if (filters_.size() - filter_first_ >= kMaxPendingFilters) {
            message = "too many filters in the compressed data";
            return Error::Damaged;
        }
    }
    filters_.push_back(filter);
    return Error::None;
}

Error Decoder::DecodeBlocks(BitReader& in, std::string& message) {
    auto damaged = [&](const char* what) {
        message = what;
        return Error::Damaged;
    };
    const uint64_t flush_at = window_size_ / 2;
    for (;;) {
        // Covers one whole symbol with its extra bits, so nothing below needs another Ensure.
        if (!in.Ensure(32)) return damaged("cannot read the archive");
        uint64_t bit = in.BitPos();
        if (bit >= block_end_bits_) {
            // A block must end exactly on its last bit; a symbol that ran over it means damage.
            if (bit > block_end_bits_) return damaged("bad compressed data");
            if (last_block_) return Error::None;
            Error e = ReadBlockHeader(in, message);
            if (e != Error::None) return e;
            continue;
        }
        if (unp_ptr_ - wr_ptr_ >= flush_at) {
            Error e = Flush(message);
            if (e != Error::None) return e;
            // Output can lag when a filter waits for the rest of its block. The margin leaves room
            // for the next match, which would otherwise overwrite bytes not yet written.
            if (unp_ptr_ - wr_ptr_ > window_size_ - 2 * kMaxMatch) {
                return damaged("a filter block does not fit the window");
            }
        }
        int used;
        uint16_t symbol = main_.Decode(in.Peek16(), used);
        in.Skip(unsigned(used));
        if (symbol < 256) {
            window_[size_t(unp_ptr_) & window_mask_] = uint8_t(symbol);
            ++unp_ptr_;
            continue;
        }
        // With kInvalid, Decode reports 0 bits used, so the Skip before this check moved nothing.
        if (symbol == HuffmanTable::kInvalid) return damaged("bad compressed data");
        uint32_t length;
        uint64_t distance;
        // Slots 0 to 7 are lengths 2 to 9; after that, each group of four slots takes one more
        // extra bit. Slot 8 has 1 bit and covers 10 to 11.
        auto slot_to_length = [&in](unsigned slot) -> uint32_t {
            if (slot < 8) return 2 + slot;
            unsigned bits = slot / 4 - 1;
            uint32_t value = 2 + ((4 | (slot & 3)) << bits) + (in.Peek16() >> (16 - bits));
            in.Skip(bits);
            return value;
        };
        if (symbol >= 262) {
            length = slot_to_length(symbol - 262u);
            uint16_t slot = dist_.Decode(in.Peek16(), used);
            in.Skip(unsigned(used));
            if (slot == HuffmanTable::kInvalid) return damaged("bad compressed data");
            if (slot < 4) {
                distance = 1 + slot;
            } else {
                unsigned bits = slot / 2 - 1;
                distance = 1 + (uint64_t(2 | (slot & 1)) << bits);
                // From 4 extra bits on, the lowest four come from their own Huffman table and the
                // rest are plain bits. Slot 20 has 9 bits: the base is 1 + (2 << 9) = 1025, 5
                // plain bits are shifted up by 4, and low adds 0 to 15, which reaches 1536.
                if (bits >= 4) {
                    if (bits > 4) {
                        distance += uint64_t(in.Peek32() >> (36 - bits)) << 4;
                        in.Skip(bits - 4);
                    }
                    uint16_t low = low_dist_.Decode(in.Peek16(), used);
                    in.Skip(unsigned(used));
                    if (low == HuffmanTable::kInvalid) return damaged("bad compressed data");
                    distance += low;
                } else {
                    distance += in.Peek16() >> (16 - bits);
                    in.Skip(bits);
                }
            }
            // Far matches are lengthened implicitly: distance 0x3000 adds 2. Only new distances
            // get this; the repeat codes below do not.
            if (distance > 0x100) {
                ++length;
                if (distance > 0x2000) {
                    ++length;
                    if (distance > 0x40000) ++length;
                }
            }
            old_dist_[3] = old_dist_[2];
            old_dist_[2] = old_dist_[1];
            old_dist_[1] = old_dist_[0];
            old_dist_[0] = distance;
            last_length_ = length;
        } else if (symbol == 256) {
            Error e = ReadFilter(in, message);
            if (e != Error::None) return e;
            continue;
        } else if (symbol == 257) {
            // Nothing to repeat before the first match of the stream, so the symbol is ignored.
            if (last_length_ == 0) continue;
            length = last_length_;
            distance = old_dist_[0];
        } else {
            unsigned index = symbol - 258u;
            distance = old_dist_[index];
            // Moves the chosen distance to the front; those that were ahead of it shift back by
            // one.
            for (unsigned i = index; i > 0; --i) old_dist_[i] = old_dist_[i - 1];
            old_dist_[0] = distance;
            uint16_t slot = rep_len_.Decode(in.Peek16(), used);
            in.Skip(unsigned(used));
            if (slot == HuffmanTable::kInvalid) return damaged("bad compressed data");
            length = slot_to_length(slot);
            last_length_ = length;
        }
        // Distances that were never set are still 0 and are refused here too.
        if (distance == 0 || distance > unp_ptr_ || distance > window_size_) {
            return damaged("a match reaches before the start of the data");
        }
        CopyString(length, distance);
    }
}

Error Decoder::Emit(const uint8_t* data, size_t length, std::string& message) {
    if (length == 0) return Error::None;
    // Tested before writing, so the output does not receive more than the declared size.
    if (size_known_ && wr_ptr_ - file_start_ + length > expected_size_) {
        message = "the entry holds more data than its header says";
        return Error::Damaged;
    }
    if (!output_->Write(data, length)) {
        message = "cannot write the output";
        return Error::Write;
    }
    wr_ptr_ += length;
    return Error::None;
}

// Writes out as much as the filters allow. With wr_ptr_ 0, unp_ptr_ 1000 and a filter on 300 to
// 500, it emits 0 to 300 as is, then the filtered block, then 500 to 1000. If the block is
// incomplete it stops at 300 and a later call resumes there.
Error Decoder::Flush(std::string& message) {
    while (wr_ptr_ < unp_ptr_) {
        uint64_t end = unp_ptr_;
        if (filter_first_ < filters_.size()) {
            const Filter& f = filters_[filter_first_];
            if (f.start == wr_ptr_) {
                if (unp_ptr_ < f.start + f.length) break;  // wait for the whole block
                Error e = ApplyFilter(f, message);
                if (e != Error::None) return e;
                ++filter_first_;
                continue;
            }
            end = std::min(end, f.start);
        }
        while (wr_ptr_ < end) {
            size_t from = size_t(wr_ptr_) & window_mask_;
            // A range that wraps around the window end is emitted in two pieces.
            size_t n = size_t(std::min<uint64_t>(end - wr_ptr_, window_size_ - from));
            Error e = Emit(window_ + from, n, message);
            if (e != Error::None) return e;
        }
    }
    if (filter_first_ == filters_.size()) {
        filters_.clear();
        // Finished filters are erased from the front only in large batches, as each erase moves
        // the rest of the queue.
        filter_first_ = 0;
    } else if (filter_first_ > 1024) {
        filters_.erase(filters_.begin(), filters_.begin() + ptrdiff_t(filter_first_));
        filter_first_ = 0;
    }
    return Error::None;
}

// Works on a copy, because later matches refer to the unfiltered bytes in the window.
Error Decoder::ApplyFilter(const Filter& f, std::string& message) {
    filter_buffer_.resize(f.length);
    uint8_t* data = filter_buffer_.data();
    size_t from = size_t(f.start) & window_mask_;
    size_t first = std::min<size_t>(f.length, window_size_ - from);
    std::memcpy(data, window_ + from, first);
    // Copies the part that wrapped to the window start; the length is 0 when nothing wrapped.
    std::memcpy(data + first, window_, f.length - first);
    const uint32_t file_offset = uint32_t(f.start - file_start_);
    const uint32_t length = f.length;
    const uint8_t* result = data;
    switch (f.type) {
        case 0: {  // DELTA: the bytes of each channel are stored one after the other
            filter_output_.resize(length);
            uint8_t* out = filter_output_.data();
            uint32_t src = 0;
            for (uint32_t channel = 0; channel < f.channels; ++channel) {
                uint8_t previous = 0;
                for (uint32_t i = channel; i < length && src < length; i += f.channels) {
                    // Each byte is a difference to subtract from the one before it in its channel.
                    // With two channels, FF FF FE FF gives 1, 2 for the first and 2, 3 for the
                    // second, interleaved as 1 2 2 3.
                    previous = uint8_t(previous - data[src++]);
                    out[i] = previous;
                }
            }
            result = out;
            break;
        }
        case 1:
        case 2: {  // E8, E8E9: x86 CALL (and JMP) targets stored as absolute addresses
            const uint32_t file_size = 0x1000000;
            // For type 1 both comparisons are with E8, so E9 passes through unchanged.
            const uint8_t second = f.type == 2 ? 0xE9 : 0xE8;
            for (uint32_t pos = 0; pos + 4 < length;) {
                uint8_t b = data[pos++];
                if (b != 0xE8 && b != second) continue;
                // The position is that of the operand, just after the opcode byte. A stored 0x1000
                // at offset 0x101 becomes the relative 0xEFF.
                uint32_t offset = (pos + file_offset) % file_size;
                uint32_t address = Load32(data + pos);
                if (address & 0x80000000u) {
                    // Negative values are changed only if adding the offset brings them to zero or
                    // above: 0xFFFFFFF0 at offset 0x100 becomes 0x00FFFFF0. Values outside both
                    // ranges were not converted and stay.
                    if (((address + offset) & 0x80000000u) == 0) {
                        Store32(data + pos, address + file_size);
                    }
                } else if ((address - file_size) & 0x80000000u) {
                    Store32(data + pos, address - offset);
                }
                // Skips the operand even when it is unchanged, so its bytes are not taken for
                // opcodes.
                pos += 4;
            }
            break;
        }
        case 3: {  // ARM: BL targets stored as absolute addresses
            for (uint32_t pos = 0; pos + 3 < length; pos += 4) {
                uint8_t* d = data + pos;
                if (d[3] != 0xEB) continue;
                uint32_t offset = d[0] | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16;
                // ARM branch offsets count 4-byte words and wrap at 24 bits: a stored 0x50 at byte
                // 0x100 becomes 0x50 - 0x40 = 0x10.
                offset -= (file_offset + pos) / 4;
                d[0] = uint8_t(offset);
                d[1] = uint8_t(offset >> 8);
                d[2] = uint8_t(offset >> 16);
            }
            break;
        }
        default:
            break;
    }
    return Emit(result, length, message);
}

}  // namespace unpack::rar5
