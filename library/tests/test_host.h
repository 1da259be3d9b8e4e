// Test-side host of the library: a counting allocator installed into `memory` and a byte
// stream over memory, shared by the library's unit tests, fuzz targets and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tomelodll.h"

namespace tomelo::test {

// Installs an allocator into `memory` that counts live blocks, for the lifetime of the object
// (the previous pair is put back on destruction). Fresh blocks are filled with 0xCD so that a
// decoder relying on uninitialised memory shows up. A negative size, a size above the limit or
// the release of a block it never handed out prints a message and aborts: the host's allocator
// must succeed or not return. Not reentrant across threads' installs, but the counters are
// thread-safe.
class CountingAllocator {
public:
    explicit CountingAllocator(int64_t limit = int64_t(256) << 20);
    ~CountingAllocator();
    CountingAllocator(const CountingAllocator&) = delete;
    CountingAllocator& operator=(const CountingAllocator&) = delete;

    // Blocks allocated and not yet released.
    static int64_t live_blocks();
    // Bytes in those blocks.
    static int64_t live_bytes();
    // Every allocate call since installation.
    static int64_t allocations();
    // The largest size asked for since installation.
    static int64_t largest_request();
    // The size of a live block; -1 when the pointer is not a live block.
    static int64_t block_size(const void* block);

private:
    HostAllocator previous_;
};

// A StreamSource over a byte vector. read_byte returns 0 past the end (the host's read_byte has
// no end signal); read and read_at return the bytes available or -1 when there are none; seek
// accepts any position. `max_read` > 0 caps every read, to model short reads. close counts.
class MemoryStream {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes, int32_t max_read = 0);
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    StreamSource* source() { return &source_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    int64_t position() const { return position_; }
    const std::vector<int32_t>& seeks() const { return seeks_; }
    int read_calls() const { return read_calls_; }
    int read_byte_calls() const { return read_byte_calls_; }
    int close_calls() const { return close_calls_; }
    void clear_counters();

private:
    static int32_t ReadByte(void* handle);
    static int32_t Read(void* handle, void* buffer, int32_t count);
    static int32_t ReadAt(void* handle, void* buffer, int32_t offset, int32_t count);
    static int32_t Seek(void* handle, int32_t position);
    static int32_t Close(void* handle);
    int32_t CopyOut(uint8_t* buffer, int32_t count);

    std::vector<uint8_t> bytes_;
    int32_t max_read_;
    int64_t position_ = 0;
    std::vector<int32_t> seeks_;
    int read_calls_ = 0;
    int read_byte_calls_ = 0;
    int close_calls_ = 0;
    StreamSource source_;
};

}  // namespace tomelo::test
