// A small writer of RAR archives with stored entries, for tests: RAR 4 and RAR 5 headers with
// their checksums, folders, Unix symlinks, and names of any kind (including unsafe ones).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crc32.h"

namespace unpack::testing {

struct WriterEntry {
    enum class Kind { File, Directory, Symlink };
    std::string name;  // stored as given (UTF-8)
    std::string data;  // file content, or the link target
    Kind kind = Kind::File;
    bool bad_crc = false;  // store a wrong data checksum
};

inline void PutLe(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char(uint8_t(v >> (8 * i)));
}

inline void PutVarInt(std::string& out, uint64_t v) {
    do {
        uint8_t b = v & 0x7F;
        v >>= 7;
        out += char(v ? (b | 0x80) : b);
    } while (v);
}

inline uint32_t DataCrc(const WriterEntry& e) {
    uint32_t crc = Crc32(0, e.data.data(), e.data.size());
    return e.bad_crc ? crc ^ 0xFFFFFFFFu : crc;
}

// One RAR 5 block: CRC32, header size, then `body` (type, flags, ... extra area).
inline std::string Rar5Block(const std::string& body) {
    std::string sized;
    PutVarInt(sized, body.size());
    sized += body;
    std::string out;
    PutLe(out, Crc32(0, sized.data(), sized.size()), 4);
    return out + sized;
}

inline std::string WriteRar5(const std::vector<WriterEntry>& entries) {
    std::string out("Rar!\x1A\x07\x01\x00", 8);
    std::string main;
    PutVarInt(main, 1);  // main header
    PutVarInt(main, 0);  // no extra area, no data
    PutVarInt(main, 0);  // archive flags
    out += Rar5Block(main);
    for (const auto& e : entries) {
        const bool dir = e.kind == WriterEntry::Kind::Directory;
        const bool link = e.kind == WriterEntry::Kind::Symlink;
        std::string extra;
        if (link) {
            std::string record;
            PutVarInt(record, 5);  // redirection
            PutVarInt(record, 1);  // Unix symlink
            PutVarInt(record, 0);
            PutVarInt(record, e.data.size());
            record += e.data;
            PutVarInt(extra, record.size());
            extra += record;
        }
        const std::string data = (dir || link) ? std::string() : e.data;
        std::string body;
        PutVarInt(body, 2);  // file header
        uint64_t flags = 0x0002 | (extra.empty() ? 0 : 0x0001);
        PutVarInt(body, flags);
        if (!extra.empty()) PutVarInt(body, extra.size());
        PutVarInt(body, data.size());
        PutVarInt(body, (dir ? 0x1 : 0) | 0x4);  // directory, CRC present
        PutVarInt(body, data.size());
        PutVarInt(body, link ? 0120777 : dir ? 040755 : 0100644);
        PutLe(body, DataCrc({e.name, data, e.kind, e.bad_crc}), 4);
        PutVarInt(body, 0);  // stored, version 0
        PutVarInt(body, 1);  // Unix
        PutVarInt(body, e.name.size());
        body += e.name;
        body += extra;
        out += Rar5Block(body) + data;
    }
    std::string end;
    PutVarInt(end, 5);
    PutVarInt(end, 0);
    PutVarInt(end, 0);
    out += Rar5Block(end);
    return out;
}

// One RAR 4 block: 16-bit CRC of everything after the CRC field, type, flags, size, rest.
inline std::string Rar4Block(uint8_t type, uint16_t flags, const std::string& rest) {
    std::string h;
    h += char(type);
    PutLe(h, flags, 2);
    PutLe(h, 7 + rest.size(), 2);
    h += rest;
    std::string out;
    PutLe(out, Crc32(0, h.data(), h.size()) & 0xFFFF, 2);
    return out + h;
}

inline std::string WriteRar4(const std::vector<WriterEntry>& entries) {
    std::string out("Rar!\x1A\x07\x00", 7);
    out += Rar4Block(0x73, 0, std::string(6, '\0'));
    for (const auto& e : entries) {
        const bool dir = e.kind == WriterEntry::Kind::Directory;
        const bool link = e.kind == WriterEntry::Kind::Symlink;
        const std::string data = dir ? std::string() : e.data;
        std::string rest;
        PutLe(rest, data.size(), 4);  // packed size
        PutLe(rest, data.size(), 4);  // unpacked size
        rest += char(3);              // Unix
        PutLe(rest, DataCrc({e.name, data, e.kind, e.bad_crc}), 4);
        PutLe(rest, 0x21, 4);  // DOS time: 1980-01-01
        rest += char(29);      // version needed
        rest += char(0x30);    // stored
        PutLe(rest, e.name.size(), 2);
        PutLe(rest, link ? 0120777 : dir ? 040755 : 0100644, 4);
        rest += e.name;
        uint16_t flags = 0x8000 | (dir ? 0x00E0 : 0);
        out += Rar4Block(0x74, flags, rest) + data;
    }
    out += Rar4Block(0x7B, 0x4000, "");
    return out;
}

}  // namespace unpack::testing
