// Helpers shared by the book decoders' source files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "host.h"
#include "tomelodll.h"

namespace tomelo {

// The largest block the host allocator can be asked for (it counts in 32 bits).
constexpr size_t kMaxHostBlock = size_t(INT32_MAX);

// A block of host memory that is released unless handed out with release().
class HostBlock {
public:
    HostBlock() = default;
    explicit HostBlock(size_t size) : data_(static_cast<uint8_t*>(HostAlloc(size))), size_(size) {}
    ~HostBlock() { HostFree(data_); }
    HostBlock(HostBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    HostBlock& operator=(HostBlock&& other) noexcept {
        if (this != &other) {
            HostFree(data_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    HostBlock(const HostBlock&) = delete;
    HostBlock& operator=(const HostBlock&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    void reset() {
        HostFree(data_);
        data_ = nullptr;
        size_ = 0;
    }
    void adopt(uint8_t* data, size_t size) {
        HostFree(data_);
        data_ = data;
        size_ = size;
    }
    // A larger block with the first `keep` bytes carried over.
    void grow(size_t size, size_t keep) {
        auto* larger = static_cast<uint8_t*>(HostAlloc(size));
        if (keep) std::memcpy(larger, data_, keep);
        HostFree(data_);
        data_ = larger;
        size_ = size;
    }
    // Hands the block to the caller (null for an empty block).
    uint8_t* release() {
        size_ = 0;
        return std::exchange(data_, nullptr);
    }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Builds the chapter tree from an inflated chapter list. Leaves the outputs null and 0 when
// the list is empty or damaged.
void BuildChapterTree(const uint8_t* payload, size_t size, BookChapter** chapters, uint32_t* count);

}  // namespace tomelo
