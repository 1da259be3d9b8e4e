#include "host.h"

#include <zlib.h>

#include <climits>

namespace tomelo {

char* HostCopyText(const uint8_t* bytes, size_t length) {
    char* text = static_cast<char*>(HostAlloc(length + 1));
    if (length) std::memcpy(text, bytes, length);
    text[length] = '\0';
    return text;
}

char* Cursor::text() {
    if (!ok_) return nullptr;
    const void* end = std::memchr(data_ + pos_, 0, size_ - pos_);
    if (!end) {
        ok_ = false;
        return nullptr;
    }
    size_t length = static_cast<const uint8_t*>(end) - (data_ + pos_);
    char* copy = HostCopyText(data_ + pos_, length);
    pos_ += length + 1;
    return copy;
}

bool InflateSection(const uint8_t* input, size_t input_length, uint8_t** output,
                    size_t* output_length) {
    constexpr size_t kStep = 1024;
    *output = nullptr;
    *output_length = 0;

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;

    size_t capacity = kStep;
    uint8_t* buffer = static_cast<uint8_t*>(HostAlloc(capacity));
    size_t produced = 0;
    size_t consumed = 0;
    bool ended = false;
    bool failed = false;

    while (consumed < input_length) {
        // zlib counts in 32-bit units: hand it the input in slices.
        size_t slice = input_length - consumed;
        if (slice > UINT_MAX) slice = UINT_MAX;
        zs.next_in = const_cast<Bytef*>(input + consumed);
        zs.avail_in = static_cast<uInt>(slice);
        zs.next_out = buffer + produced;
        zs.avail_out = static_cast<uInt>(capacity - produced);

        int rc = inflate(&zs, Z_NO_FLUSH);
        consumed += slice - zs.avail_in;
        produced = capacity - zs.avail_out;
        if (rc == Z_STREAM_END) {
            ended = true;
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            failed = true;
            break;
        }
        if (produced == capacity) {
            // Grow in whole kilobytes, by half the capacity once it is large: one kilobyte at
            // a time would copy the output over and over (quadratic in its length).
            size_t step = (capacity / 2) & ~(kStep - 1);
            if (step < kStep) step = kStep;
            if (capacity > size_t(INT32_MAX) - step) {  // the host allocator counts in 32 bits
                step = (size_t(INT32_MAX) - capacity) & ~(kStep - 1);
                if (step == 0) {
                    failed = true;
                    break;
                }
            }
            uint8_t* larger = static_cast<uint8_t*>(HostAlloc(capacity + step));
            std::memcpy(larger, buffer, produced);
            HostFree(buffer);
            buffer = larger;
            capacity += step;
        } else if (rc == Z_BUF_ERROR) {
            // Room to write and input left, yet no progress: the stream is cut short.
            failed = true;
            break;
        }
    }
    inflateEnd(&zs);

    // All input consumed without the end of the stream: output flushed so far is kept only
    // when the stream really ended; a truncated stream counts as damaged.
    if (failed || !ended) {
        HostFree(buffer);
        return false;
    }
    *output = buffer;
    *output_length = produced;
    return true;
}

}  // namespace tomelo
