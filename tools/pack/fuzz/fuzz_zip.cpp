// The ZIP reader over an arbitrary archive: every name it lists is found and read, and what a
// read gives has the declared size; small limits keep each input quick. Leaks show up under
// LeakSanitizer, reads outside the input under AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tomelo::pack::ZipLimits limits;
    limits.entry_bytes = 1 << 20;
    limits.total_bytes = 4 << 20;
    limits.entries = 4096;
    std::string reason;
    auto zip = tomelo::pack::ZipReader::OpenBytes(
        std::string(reinterpret_cast<const char*>(data), size), &reason, limits);
    if (!zip) {
        if (reason.empty()) __builtin_trap();
        return 0;
    }
    uint64_t total = 0;
    for (const tomelo::pack::ZipEntry& entry : zip->Entries()) {
        const tomelo::pack::ZipEntry* found = zip->Find(entry.name);
        if (!found || found->name != entry.name) __builtin_trap();
        std::string error;
        auto bytes = zip->Read(entry.name, &error);
        if (bytes) {
            total += bytes->size();
            if (bytes->size() != entry.size || bytes->size() > limits.entry_bytes ||
                total > limits.total_bytes || !error.empty())
                __builtin_trap();
        } else if (error.empty()) {
            __builtin_trap();
        }
    }
    // Names are looked up only as they stand.
    if (zip->Find("../" + std::string(zip->Entries().empty() ? "x" : zip->Entries()[0].name)))
        __builtin_trap();
    return 0;
}
