// libFuzzer target: the RAR 5 reader over any bytes (a signature is put in front when missing).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive.h"
#include "fs.h"
#include "safe_path.h"

namespace {

class NullSink : public unpack::Sink {
public:
    bool Write(const uint8_t* data, size_t length) override {
        // Touching the first and the last byte lets a sanitizer notice a block whose pointer or
        // length is wrong at either end. Empty blocks are kept out because length - 1 would wrap
        // around.
        if (length > 0) checksum_ += data[0] + data[length - 1];
        return true;
    }
    unsigned checksum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t kSignature[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
    std::vector<uint8_t> bytes;
    // The length is tested first so that memcmp does not read past an input shorter than the
    // signature.
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) {
        bytes.assign(kSignature, kSignature + 8);
    }
    bytes.insert(bytes.end(), data, data + size);
    unpack::fs::MemoryInput input(bytes.data(), bytes.size());
    unpack::Limits limits;
    limits.max_dictionary = uint64_t(64) << 20;
    unpack::Error error;
    std::string message;
    auto archive = unpack::OpenRar5(input, 0, limits, error, message);
    if (!archive) return 0;
    unpack::EntryInfo info;
    int entries = 0;
    // The count starts at 1, so the body runs for at most 999 entries and passes over entries 2,
    // 5, 8 and so on.
    while (archive->Next(info) && ++entries < 1000) {
        std::vector<std::string> components;
        std::string reason;
        unpack::SafeComponents(info.name, components, reason);
        if (entries % 3 == 2) continue;  // some entries skipped, as an extraction may do
        NullSink sink;
        archive->Extract(&sink);
    }
    return 0;
}
