// The RAR 5 compression: LZ with Huffman-coded blocks and the DELTA, E8, E8E9 and ARM filters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive.h"

namespace unpack::rar5 {

// Supplies the packed bytes of one entry, in order.
class PackedSource {
public:
    PackedSource(Input& input, uint64_t offset, uint64_t size)
        : input_(input), offset_(offset), remaining_(size), size_(size) {}
    // Reads up to `length` bytes; returns how many (0 at the end), or SIZE_MAX on a read error.
    size_t Read(uint8_t* buffer, size_t length);
    uint64_t size() const { return size_; }

private:
    Input& input_;
    uint64_t offset_;
    uint64_t remaining_;
    uint64_t size_;
};

// A canonical Huffman decoding table with a direct lookup for short codes.
class HuffmanTable {
public:
    static constexpr int kMaxSymbols = 306;
    static constexpr int kQuickBits = 10;
    static constexpr uint16_t kInvalid = 0xFFFF;
    // False for an over-subscribed set of lengths. An incomplete set is accepted; its unused
    // codes decode to kInvalid.
    bool Build(const uint8_t* lengths, int count);
    // Decodes from the next 16 bits of input (most significant first); sets `length` to the
    // number of bits used.
    inline uint16_t Decode(uint32_t bits16, int& length) const {
        const uint32_t q = bits16 >> (16 - kQuickBits);
        if (quick_length_[q] != 0) {
            length = quick_length_[q];
            return quick_symbol_[q];
        }
        for (int l = kQuickBits + 1; l <= 15; ++l) {
            if (bits16 < limit_[l]) {
                length = l;
                return symbols_[first_index_[l] + ((bits16 - first_code_[l]) >> (16 - l))];
            }
        }
        length = 0;
        return kInvalid;
    }

private:
    uint32_t limit_[16] = {};
    uint32_t first_code_[16] = {};
    uint16_t first_index_[16] = {};
    uint16_t symbols_[kMaxSymbols] = {};
    uint16_t quick_symbol_[1 << kQuickBits] = {};
    uint8_t quick_length_[1 << kQuickBits] = {};
};

class Decoder {
public:
    Decoder() = default;
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Decodes one entry's packed data. `solid` continues the window and tables of the entry
    // before. `expected_size` is checked unless `size_known` is false. Output goes to `write`;
    // returns Error::None or the reason of failure, with `message` set.
    struct Output {
        virtual ~Output() = default;
        virtual bool Write(const uint8_t* data, size_t length) = 0;
    };
    Error Decode(PackedSource& source, bool solid, uint64_t dictionary, uint64_t expected_size,
                 bool size_known, Output& output, std::string& message);
    // Forget the stream (a later solid entry cannot continue it).
    void Reset() {
        stream_started_ = false;
        broken_ = true;
    }

private:
    struct Filter {
        uint64_t start;
        uint32_t length;
        uint8_t type;
        uint8_t channels;
    };
    class BitReader;

    bool PrepareWindow(uint64_t dictionary, uint64_t history, uint64_t size, bool size_known,
                       std::string& message);
    Error ReadBlockHeader(BitReader& in, std::string& message);
    Error ReadTables(BitReader& in, std::string& message);
    Error DecodeBlocks(BitReader& in, std::string& message);
    Error Flush(std::string& message);
    Error ApplyFilter(const Filter& filter, std::string& message);
    Error ReadFilter(BitReader& in, std::string& message);
    void CopyString(uint32_t length, uint64_t distance);
    Error Emit(const uint8_t* data, size_t length, std::string& message);

    uint8_t* window_ = nullptr;
    size_t window_size_ = 0;
    size_t window_mask_ = 0;
    uint64_t stream_dictionary_ = 0;
    bool stream_started_ = false;
    bool broken_ = false;  // an entry of the stream failed: later solid entries cannot decode

    uint64_t unp_ptr_ = 0;     // bytes decoded since the stream started
    uint64_t wr_ptr_ = 0;      // bytes handed to the output
    uint64_t file_start_ = 0;  // unp_ptr_ where the current entry began
    uint64_t expected_size_ = 0;
    bool size_known_ = true;
    Output* output_ = nullptr;

    uint64_t old_dist_[4] = {};
    uint32_t last_length_ = 0;
    bool tables_read_ = false;
    HuffmanTable main_, dist_, low_dist_, rep_len_;

    // The current compressed block.
    uint64_t block_end_bits_ = 0;   // bit position just past the block's last bit
    uint64_t block_next_byte_ = 0;  // where the next block header begins
    bool last_block_ = false;
    uint64_t packed_size_ = 0;

    std::vector<Filter> filters_;
    size_t filter_first_ = 0;
    std::vector<uint8_t> filter_buffer_;
    std::vector<uint8_t> filter_output_;
};

}  // namespace unpack::rar5
