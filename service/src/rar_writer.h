// A writer of RAR 4 archives whose entries are stored without compression: enough for update
// packages that any RAR extractor unpacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tomelo::service {

struct RarEntry {
    std::string name;  // relative path with "/" separators, printable ASCII, no ".." parts
    std::string data;  // file bytes; ignored for a folder
    bool folder = false;
    uint32_t dos_time = 0x5A210000;  // 2025-01-01 00:00:00
};

// The archive bytes; false (with a message) for a name the format or the rules refuse.
bool WriteStoredRar(const std::vector<RarEntry>& entries, std::string* archive, std::string* error);

}  // namespace tomelo::service
