// Internal helpers of the library: host allocation and bounded reading of decoded bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tomelodll.h"

namespace tomelo {

// Every block handed out goes through the host's allocator.
inline void* HostAlloc(size_t size) {
    return memory.allocate(static_cast<int32_t>(size == 0 ? 1 : size));
}
inline void HostFree(void* block) {
    if (block) memory.release(block);
}
template <typename T>
T* HostAllocArray(size_t count) {
    return static_cast<T*>(HostAlloc(count * sizeof(T)));
}

// A NUL-terminated copy of `length` bytes in a block of its own.
char* HostCopyText(const uint8_t* bytes, size_t length);

// Reads little-endian integers and NUL-terminated texts from a decoded buffer; never reads
// past its end. A read that does not fit marks the cursor as failed and yields zero.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    size_t position() const { return pos_; }
    size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
    void seek(size_t position) {
        if (position > size_) ok_ = false;
        else pos_ = position;
    }

    uint8_t u8() { return static_cast<uint8_t>(take(1)); }
    uint16_t u16() { return static_cast<uint16_t>(take(2)); }
    uint32_t u32() { return static_cast<uint32_t>(take(4)); }

    // Returns a copy of the text at the cursor (terminator included in the block) and moves
    // past its NUL; null when no NUL lies before the end of the buffer.
    char* text();

private:
    uint64_t take(size_t width) {
        if (!ok_ || size_ - pos_ < width) {
            ok_ = false;
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i) value |= uint64_t(data_[pos_ + i]) << (8 * i);
        pos_ += width;
        return value;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Section inflation: a zlib stream into a host block whose capacity is always a whole number
// of kilobytes (at least one).
// Returns false (and no block) when the inflater cannot start or the stream is damaged.
bool InflateSection(const uint8_t* input, size_t input_length, uint8_t** output,
                    size_t* output_length);

}  // namespace tomelo
