// The interface between the extractor's front end and its archive format readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace unpack {

enum class Error {
    None,
    Damaged,      // malformed headers or compressed data, truncated archive
    Checksum,     // data decoded but its CRC32 / BLAKE2sp does not match
    Unsupported,  // a format feature we do not handle (multi-volume, unknown method, ...)
    Encrypted,    // encrypted headers or data: refused
    TooLarge,     // a dictionary or size over the memory limit
    Write,        // the sink refused bytes
};

struct EntryInfo {
    enum class Kind { File, Directory, Link, Other };
    std::string name;  // UTF-8, exactly as stored, path separators turned into '/'
    Kind kind = Kind::File;
    uint64_t size = 0;  // unpacked size
    bool encrypted = false;
    uint32_t attributes = 0;
    int64_t mtime = 0;  // seconds since 1970 UTC, 0 when unknown
    // Kind::Link: the stored target (UTF-8, as stored). `link_is_copy` marks a hard link or a
    // file copy, whose target names an earlier entry of the same archive; the front end may
    // recreate it as a regular file holding that entry's content. Links are never created.
    std::string link_target;
    bool link_is_copy = false;
};

// Random access over the archive's bytes.
class Input {
public:
    virtual ~Input() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly `length` bytes at `offset`; false when they are not all there.
    virtual bool ReadAt(uint64_t offset, void* buffer, size_t length) = 0;
};

// Receives the decoded bytes of one entry, in order.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool Write(const uint8_t* data, size_t length) = 0;
};

class Archive {
public:
    virtual ~Archive() = default;
    // Moves to the next entry. False at the end of the archive or on an error; error() tells.
    virtual bool Next(EntryInfo& info) = 0;
    // Decodes the current entry into `sink` (null: decode and verify only, as for a test or for
    // an entry the caller skips; solid archives need every entry decoded in order) and verifies
    // its checksum. May be called at most once per entry; entries not extracted are skipped by
    // Next(), which decodes what solid compression requires.
    virtual Error Extract(Sink* sink) = 0;
    virtual Error error() const = 0;
    // One line for the user about the last error, without a trailing newline.
    virtual std::string message() const = 0;
};

// Limits that every reader honours.
struct Limits {
    uint64_t max_dictionary = uint64_t(1) << 30;  // refuse larger windows
};

// Both return null with `error` and `message` set when the archive cannot be opened.
// The signature has already been recognised by the caller (offset of the signature given).
std::unique_ptr<Archive> OpenRar4(Input& input, uint64_t signature_offset, const Limits& limits,
                                  Error& error, std::string& message);
std::unique_ptr<Archive> OpenRar5(Input& input, uint64_t signature_offset, const Limits& limits,
                                  Error& error, std::string& message);

}  // namespace unpack
