// Canonical Huffman decoding of the RAR 2.x/3.x code tables: code lengths 1-15, decoded most
// significant bit first. A table lookup on the first bits covers the short codes.
#pragma once

#include <cstdint>

#include "rar4/bit_input.h"

namespace unpack::rar4 {

class HuffTable {
public:
    static constexpr int kMaxSymbols = 306;

    // `lengths` holds `count` code lengths (0 = unused symbol; only the low 4 bits count).
    void Build(const uint8_t* lengths, int count);

    uint32_t Decode(BitInput& in) const {
        uint32_t field = in.Peek16();
        uint32_t q = field >> (16 - kQuickBits);
        uint32_t len = quick_len_[q];
        if (len) {
            in.Skip(len);
            return quick_sym_[q];
        }
        uint32_t bits;
        uint32_t sym = Lookup(field, bits);
        in.Skip(bits);
        return sym;
    }

private:
    static constexpr int kQuickBits = 10;

    uint32_t Lookup(uint32_t field, uint32_t& bits) const;

    uint32_t decode_len_[16] = {};
    uint32_t decode_pos_[16] = {};
    uint16_t decode_num_[kMaxSymbols] = {};
    uint32_t max_num_ = 0;
    uint8_t quick_len_[1 << kQuickBits] = {};
    uint16_t quick_sym_[1 << kQuickBits] = {};
};

}  // namespace unpack::rar4
