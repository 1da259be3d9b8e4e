#include "zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "utf8_path.h"

namespace tomelo::pack {

// One file of the table of contents with what reading it needs.
struct ZipReader::Item {
    ZipEntry entry;
    std::string raw_name;  // as stored, compared with the file's own header
    uint16_t flags = 0;
    uint32_t crc = 0;
    uint64_t offset = 0;  // of the file's own header
    uint64_t limit = 0;   // where the next file (or the table of contents) begins
    bool usable = false;  // its name is safe, so names can reach it
};

namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndRecord = 0x06054b50;
constexpr uint32_t kZip64EndRecord = 0x06064b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint64_t kLargestDirectory = uint64_t(64) << 20;
// Deflate cannot unpack to more than 1032 bytes per stored byte (a 258-byte match in two bits).
constexpr uint64_t kDeflateRatio = 1032;

constexpr uint16_t kFlagEncrypted = 1 << 0;
constexpr uint16_t kFlagStrongEncryption = 1 << 6;
constexpr uint16_t kFlagUtf8 = 1 << 11;

uint16_t U16(const char* p) {
    return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
}
uint32_t U32(const char* p) {
    return uint32_t(U16(p)) | uint32_t(U16(p + 2)) << 16;
}
uint64_t U64(const char* p) {
    return uint64_t(U32(p)) | uint64_t(U32(p + 4)) << 32;
}

// Whether [offset, offset + length) lies within [0, end).
bool Within(uint64_t offset, uint64_t length, uint64_t end) {
    return offset <= end && length <= end - offset;
}

bool ValidUtf8(std::string_view text) {
    static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    for (size_t i = 0; i < text.size();) {
        uint8_t c = uint8_t(text[i]);
        size_t more = c < 0x80             ? 0
                      : (c & 0xe0) == 0xc0 ? 1
                      : (c & 0xf0) == 0xe0 ? 2
                      : (c & 0xf8) == 0xf0 ? 3
                                           : 4;
        if (more == 4 || text.size() - i <= more) return false;
        uint32_t code = more ? c & (0x3f >> more) : c;
        for (size_t k = 1; k <= more; ++k) {
            uint8_t next = uint8_t(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            code = code << 6 | (next & 0x3f);
        }
        if (code < kLeast[more] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += more + 1;
    }
    return true;
}

uLong Crc(std::string_view bytes) {
    uLong crc = crc32(0, nullptr, 0);
    for (size_t done = 0; done < bytes.size();) {
        size_t step = std::min<size_t>(bytes.size() - done, size_t(1) << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + done), uInt(step));
        done += step;
    }
    return crc;
}

void AppendUtf8(uint32_t code, std::string* out) {
    if (code < 0x80) {
        *out += char(code);
    } else if (code < 0x800) {
        *out += char(0xc0 | code >> 6);
        *out += char(0x80 | (code & 0x3f));
    } else {
        *out += char(0xe0 | code >> 12);
        *out += char(0x80 | (code >> 6 & 0x3f));
        *out += char(0x80 | (code & 0x3f));
    }
}

// The upper half of the old DOS code page, in which names without the UTF-8 flag are written.
constexpr uint16_t kDosUpperHalf[128] = {
    0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7, 0x00ea, 0x00eb, 0x00e8, 0x00ef,
    0x00ee, 0x00ec, 0x00c4, 0x00c5, 0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9,
    0x00ff, 0x00d6, 0x00dc, 0x00a2, 0x00a3, 0x00a5, 0x20a7, 0x0192, 0x00e1, 0x00ed, 0x00f3, 0x00fa,
    0x00f1, 0x00d1, 0x00aa, 0x00ba, 0x00bf, 0x2310, 0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255d, 0x255c, 0x255b, 0x2510, 0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f,
    0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580,
    0x03b1, 0x00df, 0x0393, 0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4, 0x03a6, 0x0398, 0x03a9, 0x03b4,
    0x221e, 0x03c6, 0x03b5, 0x2229, 0x2261, 0x00b1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00f7, 0x2248,
    0x00b0, 0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2, 0x25a0, 0x00a0,
};

// A stored name as UTF-8: as it stands when it is valid UTF-8, else from the DOS
// code page. Nothing when it is flagged as UTF-8 and is not.
std::optional<std::string> NameText(const std::string& raw, uint16_t flags) {
    if (ValidUtf8(raw)) return raw;
    if (flags & kFlagUtf8) return std::nullopt;
    std::string text;
    for (char c : raw)
        AppendUtf8(uint8_t(c) < 0x80 ? uint8_t(c) : kDosUpperHalf[uint8_t(c) - 0x80], &text);
    return text;
}

// Whether a name could lead out of a folder or be read differently by another system if it were
// ever used as a path.
bool SafeName(std::string_view name) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return false;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(uint8_t(name[0]))) return false;
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string Megabytes(uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MB";
}

}  // namespace

ZipReader::ZipReader() = default;
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

std::optional<ZipReader> ZipReader::OpenFile(const std::string& path, std::string* reason,
                                             const ZipLimits& limits) {
    ZipReader reader;
    reader.file_ = std::make_unique<std::ifstream>(Utf8Path(path), std::ios::binary);
    if (!*reader.file_) {
        *reason = "it cannot be opened";
        return std::nullopt;
    }
    reader.file_->seekg(0, std::ios::end);
    std::streamoff size = reader.file_->tellg();
    if (size < 0) {
        *reason = "it cannot be read";
        return std::nullopt;
    }
    reader.size_ = uint64_t(size);
    if (!reader.Load(limits, reason)) return std::nullopt;
    return reader;
}

std::optional<ZipReader> ZipReader::OpenBytes(std::string bytes, std::string* reason,
                                              const ZipLimits& limits) {
    ZipReader reader;
    reader.bytes_ = std::move(bytes);
    reader.size_ = reader.bytes_.size();
    if (!reader.Load(limits, reason)) return std::nullopt;
    return reader;
}

bool ZipReader::ReadAt(uint64_t offset, uint64_t size, char* into) {
    if (!Within(offset, size, size_)) return false;
    if (!file_) {
        std::memcpy(into, bytes_.data() + offset, size_t(size));
        return true;
    }
    file_->clear();
    file_->seekg(std::streamoff(offset));
    file_->read(into, std::streamsize(size));
    return uint64_t(file_->gcount()) == size;
}

bool ZipReader::ReadAt(uint64_t offset, uint64_t size, std::string* into) {
    if (!Within(offset, size, size_)) return false;
    into->resize(size_t(size));
    return ReadAt(offset, size, into->data());
}

bool ZipReader::Load(const ZipLimits& limits, std::string* reason) {
    limits_ = limits;
    *reason = "not a zip archive";
    if (size_ < kEndRecordSize) return false;
    // The end record is the last of the file, followed only by its comment (of at most 64 KB).
    uint64_t tail_at = size_ - std::min<uint64_t>(size_, kEndRecordSize + 0xffff);
    std::string tail;
    if (!ReadAt(tail_at, size_ - tail_at, &tail)) return false;
    std::optional<uint64_t> exact, fitting;
    for (size_t i = tail.size() - kEndRecordSize + 1; i-- > 0;) {
        if (U32(tail.data() + i) != kEndRecord) continue;
        uint64_t comment_end = i + kEndRecordSize + U16(tail.data() + i + 20);
        if (comment_end == tail.size() && !exact) exact = tail_at + i;
        if (comment_end <= tail.size() && !fitting) fitting = tail_at + i;
    }
    if (!exact && !fitting) return false;
    return LoadDirectory(exact ? *exact : *fitting, reason);
}

bool ZipReader::LoadDirectory(uint64_t end_record, std::string* reason) {
    char end[kEndRecordSize];
    if (!ReadAt(end_record, kEndRecordSize, end)) return false;
    uint32_t disk = U16(end + 4), directory_disk = U16(end + 6);
    uint64_t here = U16(end + 8), count = U16(end + 10);
    uint64_t directory_size = U32(end + 12), directory_at = U32(end + 16);
    uint64_t directory_end = end_record;
    bool zip64 = here == 0xffff || count == 0xffff || directory_size == 0xffffffff ||
                 directory_at == 0xffffffff;
    char locator[20];
    if (zip64 && end_record >= sizeof locator &&
        ReadAt(end_record - sizeof locator, sizeof locator, locator) &&
        U32(locator) == kZip64Locator) {
        // The ZIP64 end record, between the table of contents and the locator, says it all.
        uint64_t record_at = U64(locator + 8);
        char record[56];
        if (U32(locator + 4) != 0 || U32(locator + 16) > 1 ||
            !Within(record_at, sizeof record, end_record - sizeof locator) ||
            !ReadAt(record_at, sizeof record, record) || U32(record) != kZip64EndRecord) {
            *reason = "its table of contents is damaged";
            return false;
        }
        disk = U32(record + 16);
        directory_disk = U32(record + 20);
        here = U64(record + 24);
        count = U64(record + 32);
        directory_size = U64(record + 40);
        directory_at = U64(record + 48);
        directory_end = record_at;
    }
    if (disk != 0 || directory_disk != 0 || here != count) {
        *reason = "it is split into several files";
        return false;
    }
    if (count > limits_.entries) {
        *reason = "it lists more than " + std::to_string(limits_.entries) + " files";
        return false;
    }
    *reason = "its table of contents is damaged";
    if (!Within(directory_at, directory_size, directory_end) ||
        directory_size > kLargestDirectory || count > directory_size / kCentralHeaderSize)
        return false;
    std::string directory;
    if (!ReadAt(directory_at, directory_size, &directory)) return false;

    items_.reserve(size_t(count));
    size_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (directory.size() - at < kCentralHeaderSize) return false;
        const char* h = directory.data() + at;
        if (U32(h) != kCentralHeader) return false;
        Item item;
        item.flags = U16(h + 8);
        item.entry.method = U16(h + 10);
        item.crc = U32(h + 16);
        item.entry.packed = U32(h + 20);
        item.entry.size = U32(h + 24);
        size_t name_length = U16(h + 28), extra_length = U16(h + 30), comment_length = U16(h + 32);
        uint32_t start_disk = U16(h + 34);
        item.offset = U32(h + 42);
        at += kCentralHeaderSize;
        if (directory.size() - at < name_length + extra_length + comment_length) return false;
        item.raw_name = directory.substr(at, name_length);
        std::string_view extra(directory.data() + at + name_length, extra_length);
        at += name_length + extra_length + comment_length;

        std::optional<std::string> decoded = NameText(item.raw_name, item.flags);
        if (!decoded) return false;
        std::string name = std::move(*decoded);
        for (size_t e = 0; e + 4 <= extra.size();) {
            uint16_t id = U16(extra.data() + e), length = U16(extra.data() + e + 2);
            if (extra.size() - e - 4 < length) return false;
            std::string_view field = extra.substr(e + 4, length);
            e += 4 + length;
            if (id == 0x0001) {
                // ZIP64: the 64-bit values of the fields that are all ones, in this order.
                size_t f = 0;
                for (uint64_t* value : {&item.entry.size, &item.entry.packed, &item.offset}) {
                    if (*value != 0xffffffff) continue;
                    if (field.size() - f < 8) return false;
                    *value = U64(field.data() + f);
                    f += 8;
                }
                if (start_disk == 0xffff) {
                    if (field.size() - f < 4) return false;
                    start_disk = U32(field.data() + f);
                }
            } else if (id == 0x7075 && field.size() > 5 && field[0] == 1 &&
                       !(item.flags & kFlagUtf8)) {
                // The UTF-8 name beside a DOS one, valid while the DOS name is the one it was
                // written for.
                std::string_view utf8 = field.substr(5);
                if (U32(field.data() + 1) == Crc(item.raw_name) && ValidUtf8(utf8))
                    name = std::string(utf8);
            }
        }
        if (start_disk != 0) {
            *reason = "it is split into several files";
            return false;
        }
        item.entry.name = std::move(name);
        item.entry.encrypted =
            (item.flags & (kFlagEncrypted | kFlagStrongEncryption)) || item.entry.method == 99;
        if (!Within(item.offset, kLocalHeaderSize + item.raw_name.size(), directory_at))
            return false;
        items_.push_back(std::move(item));
    }
    // The count given must be the whole table of contents.
    if (at != directory.size()) return false;

    // Each file's header and data lie before the next file's header: no two share bytes.
    std::vector<size_t> order(items_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [this](size_t a, size_t b) { return items_[a].offset < items_[b].offset; });
    for (size_t k = 0; k < order.size(); ++k) {
        Item& item = items_[order[k]];
        item.limit = k + 1 < order.size() ? items_[order[k + 1]].offset : directory_at;
        uint64_t least = kLocalHeaderSize + item.raw_name.size();
        if (!Within(item.offset, least, item.limit) ||
            !Within(item.offset + least, item.entry.packed, item.limit)) {
            *reason = "its files overlap";
            return false;
        }
    }

    for (size_t i = 0; i < items_.size(); ++i) {
        const std::string& name = items_[i].entry.name;
        if (!(items_[i].usable = SafeName(name))) continue;
        if (!index_.emplace(name, i).second) {
            *reason = "a file is in it twice: " + name;
            return false;
        }
    }
    reason->clear();
    return true;
}

std::vector<ZipEntry> ZipReader::Entries() const {
    std::vector<ZipEntry> entries;
    for (const Item& item : items_)
        if (item.usable) entries.push_back(item.entry);
    return entries;
}

const ZipEntry* ZipReader::Find(std::string_view name) const {
    auto found = index_.find(std::string(name));
    return found == index_.end() ? nullptr : &items_[found->second].entry;
}

std::optional<std::string> ZipReader::Read(std::string_view name, std::string* error) {
    auto found = index_.find(std::string(name));
    if (found == index_.end()) {
        *error = "missing file in the EPUB: " + std::string(name);
        return std::nullopt;
    }
    const Item& item = items_[found->second];
    const ZipEntry& entry = item.entry;
    if (entry.encrypted) {
        *error = "encrypted file in the EPUB: " + entry.name;
        return std::nullopt;
    }
    if (entry.method != 0 && entry.method != 8) {
        *error = "unsupported compression in the EPUB: " + entry.name;
        return std::nullopt;
    }
    if (entry.size > limits_.entry_bytes) {
        *error = "file too large in the EPUB: " + entry.name;
        return std::nullopt;
    }
    if (entry.size > limits_.total_bytes - std::min(unpacked_, limits_.total_bytes)) {
        *error = "the EPUB unpacks to more than " + Megabytes(limits_.total_bytes);
        return std::nullopt;
    }
    *error = "damaged file in the EPUB: " + entry.name;
    // The file's own header must describe the same file.
    char local[kLocalHeaderSize];
    if (!ReadAt(item.offset, kLocalHeaderSize, local) || U32(local) != kLocalHeader ||
        U16(local + 8) != entry.method ||
        (U16(local + 6) & kFlagEncrypted) != (item.flags & kFlagEncrypted))
        return std::nullopt;
    uint64_t name_length = U16(local + 26), extra_length = U16(local + 28);
    uint64_t data_at = item.offset + kLocalHeaderSize + name_length + extra_length;
    std::string local_name;
    if (name_length != item.raw_name.size() ||
        !ReadAt(item.offset + kLocalHeaderSize, name_length, &local_name) ||
        local_name != item.raw_name || !Within(data_at, entry.packed, item.limit))
        return std::nullopt;
    std::string out;
    if (!Unpack(item, data_at, &out) || Crc(out) != item.crc) return std::nullopt;
    unpacked_ += out.size();
    error->clear();
    return out;
}

bool ZipReader::Unpack(const Item& item, uint64_t data_at, std::string* out) {
    const ZipEntry& entry = item.entry;
    if (entry.method == 0) return entry.size == entry.packed && ReadAt(data_at, entry.packed, out);
    if (entry.size / kDeflateRatio > entry.packed) return false;  // a size no data can reach

    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&stream};

    // The output never grows past the declared size: one byte more is damage.
    out->resize(size_t(entry.size));
    char spare;
    std::string chunk;
    uint64_t fed = 0;
    size_t produced = 0;
    for (;;) {
        if (stream.avail_in == 0 && fed < entry.packed) {
            uint64_t step = std::min<uint64_t>(entry.packed - fed, uint64_t(1) << 18);
            if (file_) {
                if (!ReadAt(data_at + fed, step, &chunk)) return false;
                stream.next_in = reinterpret_cast<Bytef*>(chunk.data());
            } else {
                stream.next_in = reinterpret_cast<Bytef*>(bytes_.data() + data_at + fed);
            }
            stream.avail_in = uInt(step);
            fed += step;
        }
        bool full = produced == out->size();
        stream.next_out = reinterpret_cast<Bytef*>(full ? &spare : out->data() + produced);
        uInt room = full ? 1 : uInt(std::min<size_t>(out->size() - produced, size_t(1) << 30));
        stream.avail_out = room;
        int status = inflate(&stream, Z_NO_FLUSH);
        size_t made = room - stream.avail_out;
        if (full && made > 0) return false;  // more than declared
        produced += made;
        if (status == Z_STREAM_END) return produced == out->size();
        if (status != Z_OK) return false;  // damaged data, or the data ended before the stream
        if (made == 0 && stream.avail_in == 0 && fed == entry.packed) return false;
    }
}

}  // namespace tomelo::pack
