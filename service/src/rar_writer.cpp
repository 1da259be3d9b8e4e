/*
 * Builds a RAR archive in memory: signature, main header, then a header and the plain bytes for
 * each entry, and an end block. Each header is put together without its checksum and passed
 * through Block, which puts the checksum in front. The result reaches *archive only when every
 * entry was accepted; on failure just *error is set.
 */
#include "rar_writer.h"

#include <zlib.h>

namespace tomelo::service {
namespace {

// Low byte first, the order of numbers in RAR headers: 0x8074 is written as 74 80.
void Put16(std::string& out, uint32_t v) {
    out += char(v & 255);
    out += char(v >> 8 & 255);
}

void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

uint32_t Crc(const std::string& bytes, size_t from = 0) {
    return uint32_t(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()) + from, uInt(bytes.size() - from)));
}

// A block: the CRC-16 (low half of the CRC-32 of everything after the CRC field) and the rest.
std::string Block(const std::string& after_crc) {
    std::string block;
    Put16(block, Crc(after_crc) & 0xFFFF);
    return block + after_crc;
}

bool NameAccepted(const std::string& name) {
    if (name.empty() || name.size() > 1000 || name.front() == '/' || name.back() == '/')
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c >= 0x7F || c == '\\' || c == ':') return false;
    size_t start = 0;
    while (start <= name.size()) {
        // Checks each part between slashes, so "a//b" fails for its empty part and "a/../b" for
        // "..".
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

bool WriteStoredRar(const std::vector<RarEntry>& entries, std::string* archive,
                    std::string* error) {
    std::string out("Rar!\x1A\x07\x00", 7);
    // Main archive header: type 0x73, no flags, 13 bytes, two reserved fields.
    std::string main;
    main += char(0x73);
    Put16(main, 0);
    Put16(main, 13);
    Put16(main, 0);
    Put32(main, 0);
    out += Block(main);
    for (const RarEntry& entry : entries) {
        if (!NameAccepted(entry.name)) {
            *error = "unsuitable name in the archive: " + entry.name;
            return false;
        }
        // The size fields below have 32 bits.
        if (entry.data.size() > 0xFFFFFFFFu) {
            *error = "entry too large for this writer: " + entry.name;
            return false;
        }
        std::string name = entry.name;
        // The archive stores "\" as separator. NameAccepted has refused names that already hold
        // one, so two different names cannot become equal here.
        for (char& c : name)
            if (c == '/') c = '\\';
        // A folder gets size 0 and no bytes after its header, even if its data is filled.
        uint32_t size = entry.folder ? 0 : uint32_t(entry.data.size());
        std::string head;
        head += char(0x74);                               // file header
        Put16(head, 0x8000 | (entry.folder ? 0xE0 : 0));  // data size follows; folder
        // The fixed fields take 32 bytes, counting the two of the checksum that Block adds, so
        // "a.txt" gives 37.
        Put16(head, uint32_t(32 + name.size()));
        Put32(head, size);  // packed size
        Put32(head, size);  // unpacked size
        head += char(2);    // written on Windows
        Put32(head, entry.folder ? 0 : Crc(entry.data));
        Put32(head, entry.dos_time);
        head += char(20);    // version needed: 2.0
        head += char(0x30);  // method: stored
        Put16(head, uint32_t(name.size()));
        Put32(head, entry.folder ? 0x10 : 0x20);  // folder or archive attribute
        head += name;
        out += Block(head);
        if (!entry.folder) out += entry.data;
    }
    std::string end;
    end += char(0x7B);
    Put16(end, 0x4000);
    Put16(end, 7);
    // The 7 written above is this block's whole length, checksum included.
    out += Block(end);
    *archive = std::move(out);
    return true;
}

}  // namespace tomelo::service
