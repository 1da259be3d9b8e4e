// libFuzzer target: the RAR 1.5-4.x reader over arbitrary bytes. Opens the archive from
// memory, lists it and decodes every entry into a sink that discards the bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive.h"

namespace {

class MemoryInput final : public unpack::Input {
public:
    MemoryInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        if (offset > size_ || length > size_ - offset) return false;
        std::memcpy(buffer, data_ + offset, length);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

// Takes a bounded amount over all entries of one input, so that a tiny input that
// legitimately expands to gigabytes does not stall the run; decoding stops with a write error.
class NullSink final : public unpack::Sink {
public:
    bool Write(const uint8_t*, size_t length) override {
        total_ += length;
        return total_ <= (uint64_t(2) << 20);
    }

private:
    uint64_t total_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryInput input(data, size);
    unpack::Limits limits;
    limits.max_dictionary = uint64_t(64) << 20;
    unpack::Error error;
    std::string message;
    auto archive = unpack::OpenRar4(input, 0, limits, error, message);
    if (!archive) return 0;
    unpack::EntryInfo info;
    NullSink sink;
    int n = 0;
    while (archive->Next(info) && n++ < 10000) {
        // Skip some entries so that solid runs also take the path that decodes them later.
        if ((n % 3) == 2) continue;
        archive->Extract(&sink);
        (void)archive->message();
    }
    return 0;
}
