// A reader of ZIP archives (stored and deflated files) over zlib, for archives from outside.
//
// Whatever the bytes, it stays within its limits: the size of each file and the total it unpacks
// are capped while inflating (a declared size is only an upper bound that the data must meet
// exactly), the table of contents must agree with itself and with every file's own header, files
// may not overlap or appear twice, and CRCs are checked. Names are only ever looked up as they
// stand: a name that would leave a folder if it were used as a path ("../x", "/x", "C:x", one
// with a backslash or a NUL) is left out of the archive's names, so no lookup can reach it.
// Split, encrypted and otherwise compressed files are refused with a reason; ZIP64 sizes and
// offsets are read.
//
// Error texts speak of "the EPUB", the converter's only kind of ZIP archive.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tomelo::pack {

struct ZipLimits {
    // Largest file unpacked, and largest total unpacked by all reads of one reader.
    uint64_t entry_bytes = uint64_t(256) << 20;
    uint64_t total_bytes = uint64_t(1) << 30;
    // Most files one archive may list.
    uint64_t entries = 65536;
};

// One file of the archive as its table of contents describes it.
struct ZipEntry {
    std::string name;     // UTF-8 (names in the old DOS code page are converted)
    uint64_t size = 0;    // unpacked, as declared; a read gives exactly this many bytes or fails
    uint64_t packed = 0;  // as stored
    uint16_t method = 0;  // 0 stored, 8 deflated; others are refused on reading
    bool encrypted = false;
};

// Not thread-safe: one thread at a time (a read moves the file's position and adds to the total).
class ZipReader {
public:
    // Opens the archive at `path` (UTF-8) or held in `bytes`. Nothing when it is not one that can
    // be read, with `reason` in words ("not a zip archive", "its files overlap", ...).
    static std::optional<ZipReader> OpenFile(const std::string& path, std::string* reason,
                                             const ZipLimits& limits = {});
    static std::optional<ZipReader> OpenBytes(std::string bytes, std::string* reason,
                                              const ZipLimits& limits = {});

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    // The files that names can reach, in the order of the table of contents.
    std::vector<ZipEntry> Entries() const;
    // The file called exactly `name`; nullptr when there is none (or only one with an unsafe
    // name). The pointer lives as long as the reader.
    const ZipEntry* Find(std::string_view name) const;
    // The unpacked bytes of `name`. Nothing, with `error` ("missing file in the EPUB: NAME",
    // "damaged file in the EPUB: NAME", "file too large in the EPUB: NAME", ...), when it is
    // absent, damaged, over a limit, encrypted or compressed in another way.
    std::optional<std::string> Read(std::string_view name, std::string* error);

private:
    struct Item;
    ZipReader();
    bool ReadAt(uint64_t offset, uint64_t size, char* into);
    bool ReadAt(uint64_t offset, uint64_t size, std::string* into);
    bool Load(const ZipLimits& limits, std::string* reason);
    bool LoadDirectory(uint64_t end_record, std::string* reason);
    bool Unpack(const Item& item, uint64_t data_at, std::string* out);

    ZipLimits limits_;
    std::string bytes_;                    // the archive, when it came as bytes
    std::unique_ptr<std::ifstream> file_;  // the archive, when it came as a file
    uint64_t size_ = 0;
    uint64_t unpacked_ = 0;  // total given out so far
    std::vector<Item> items_;
    std::unordered_map<std::string, size_t> index_;  // usable names to items_
};

}  // namespace tomelo::pack
