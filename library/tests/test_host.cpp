/*
 * Provides the host side for the tests: an allocator that tracks each live block and a byte stream
 * held in memory. A CountingAllocator swaps its functions into the global memory hooks and
 * restores the old ones when destroyed; its counters live in one process-wide ledger. MemoryStream
 * exposes its bytes through the StreamSource function table and counts the calls made on it.
 */
#include "test_host.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace tomelo::test {
namespace {

struct Ledger {
    std::mutex mutex;
    // Maps each live block to the size requested for it.
    std::unordered_map<const void*, int64_t> blocks;
    int64_t live_bytes = 0;
    int64_t allocations = 0;
    int64_t largest = 0;
    int64_t limit = 0;
};

Ledger& ledger() {
    static Ledger instance;
    return instance;
}

[[noreturn]] void Fail(const char* what, long long value) {
    std::fprintf(stderr, "CountingAllocator: %s (%lld)\n", what, value);
    std::fflush(stderr);
    std::abort();
}

void* CountingAllocate(int32_t size) {
    Ledger& l = ledger();
    if (size < 0) Fail("negative allocation size", size);
    if (size > l.limit) Fail("allocation above the test limit", size);
    // malloc(0) may return null, which would look like running out of memory; the ledger still
    // records size 0.
    void* block = std::malloc(size == 0 ? 1 : size_t(size));
    if (!block) Fail("out of memory", size);
    // A non-zero fill keeps code from passing by luck when it reads memory it never set.
    std::memset(block, 0xCD, size_t(size));
    std::lock_guard lock(l.mutex);
    l.blocks.emplace(block, size);
    l.live_bytes += size;
    ++l.allocations;
    l.largest = std::max<int64_t>(l.largest, size);
    return block;
}

void CountingRelease(void* block) {
    Ledger& l = ledger();
    {
        std::lock_guard lock(l.mutex);
        auto it = l.blocks.find(block);
        // Null is never in the ledger, so releasing it aborts too, as does a second release.
        if (it == l.blocks.end()) Fail("release of a block not handed out", 0);
        l.live_bytes -= it->second;
        // Erased before the free, because malloc may then reuse the address and emplace would not
        // replace an old entry.
        l.blocks.erase(it);
    }
    std::free(block);
}

}  // namespace

CountingAllocator::CountingAllocator(int64_t limit) : previous_(memory) {
    Ledger& l = ledger();
    {
        std::lock_guard lock(l.mutex);
        // Live blocks are not cleared, so a leak stays visible to later tests.
        l.allocations = 0;
        l.largest = 0;
        l.limit = limit;
    }
    memory.allocate = CountingAllocate;
    memory.release = CountingRelease;
}

CountingAllocator::~CountingAllocator() { memory = previous_; }

int64_t CountingAllocator::live_blocks() {
    std::lock_guard lock(ledger().mutex);
    return int64_t(ledger().blocks.size());
}

int64_t CountingAllocator::live_bytes() {
    std::lock_guard lock(ledger().mutex);
    return ledger().live_bytes;
}

int64_t CountingAllocator::allocations() {
    std::lock_guard lock(ledger().mutex);
    return ledger().allocations;
}

int64_t CountingAllocator::largest_request() {
    std::lock_guard lock(ledger().mutex);
    return ledger().largest;
}

int64_t CountingAllocator::block_size(const void* block) {
    std::lock_guard lock(ledger().mutex);
    auto it = ledger().blocks.find(block);
    return it == ledger().blocks.end() ? -1 : it->second;
}

MemoryStream::MemoryStream(std::vector<uint8_t> bytes, int32_t max_read)
    : bytes_(std::move(bytes)), max_read_(max_read) {
    // The handle is this object's address, so it must stay in place while the source is in use.
    source_.handle = this;
    source_.status = 0;
    source_.read_byte = ReadByte;
    source_.read = Read;
    source_.read_at = ReadAt;
    source_.seek = Seek;
    source_.close = Close;
}

void MemoryStream::clear_counters() {
    seeks_.clear();
    read_calls_ = read_byte_calls_ = close_calls_ = 0;
}

int32_t MemoryStream::ReadByte(void* handle) {
    auto* self = static_cast<MemoryStream*>(handle);
    ++self->read_byte_calls_;
    // Returns 0 at the end, the same as a zero byte.
    if (self->position_ < 0 || self->position_ >= int64_t(self->bytes_.size())) return 0;
    return self->bytes_[size_t(self->position_++)];
}

// With 10 bytes and a cap of 7, successive large reads return 7, 3 and then -1.
int32_t MemoryStream::CopyOut(uint8_t* buffer, int32_t count) {
    ++read_calls_;
    if (count <= 0 || position_ < 0 || position_ >= int64_t(bytes_.size())) return -1;
    int64_t n = std::min<int64_t>(count, int64_t(bytes_.size()) - position_);
    if (max_read_ > 0) n = std::min<int64_t>(n, max_read_);
    std::memcpy(buffer, bytes_.data() + position_, size_t(n));
    position_ += n;
    return int32_t(n);
}

int32_t MemoryStream::Read(void* handle, void* buffer, int32_t count) {
    return static_cast<MemoryStream*>(handle)->CopyOut(static_cast<uint8_t*>(buffer), count);
}

int32_t MemoryStream::ReadAt(void* handle, void* buffer, int32_t offset, int32_t count) {
    // offset applies to the destination buffer; the stream goes on from its current position.
    return static_cast<MemoryStream*>(handle)->CopyOut(static_cast<uint8_t*>(buffer) + offset,
                                                       count);
}

int32_t MemoryStream::Seek(void* handle, int32_t position) {
    auto* self = static_cast<MemoryStream*>(handle);
    self->seeks_.push_back(position);
    // Stored unchecked; a position outside the bytes makes later reads report the end.
    self->position_ = position;
    return position;
}

int32_t MemoryStream::Close(void* handle) {
    // Only counts; the bytes stay readable afterwards.
    ++static_cast<MemoryStream*>(handle)->close_calls_;
    return 0;
}

}  // namespace tomelo::test
