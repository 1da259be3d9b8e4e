// Reader of RAR 1.5-4.x archives: block headers, file entries, names, and extraction through
// the decoder with a CRC32 check of every file.
#include <cstring>
#include <string>
#include <vector>

#include "archive.h"
#include "crc32.h"
#include "rar4/unpacker.h"

namespace unpack {
namespace rar4 {
namespace {

constexpr uint8_t kSignature[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};

enum BlockType : uint8_t {
    kMarkHead = 0x72,
    kMainHead = 0x73,
    kFileHead = 0x74,
    kNewSubHead = 0x7A,
    kEndArcHead = 0x7B,
};

constexpr uint16_t kMainVolume = 0x0001;
constexpr uint16_t kMainComment = 0x0002;
constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kMainPassword = 0x0080;

constexpr uint16_t kFileSplitBefore = 0x0001;
constexpr uint16_t kFileSplitAfter = 0x0002;
constexpr uint16_t kFilePassword = 0x0004;
constexpr uint16_t kFileComment = 0x0008;
constexpr uint16_t kFileSolid = 0x0010;
// Bits 5 to 7 hold a dictionary step from 0 to 6. The seventh value, all bits set, marks a
// directory instead, so kFileDirectory equals the mask and has to be compared after masking.
constexpr uint16_t kFileDictMask = 0x00E0;
constexpr uint16_t kFileDirectory = 0x00E0;
constexpr uint16_t kFileLarge = 0x0100;
constexpr uint16_t kFileUnicode = 0x0200;
// Set on blocks other than files that carry data after their header. The data size is then the
// four bytes at offset 7, which Next needs to step over the block.
constexpr uint16_t kLongBlock = 0x8000;

constexpr uint8_t kMethodStore = 0x30;
constexpr uint8_t kMethodBest = 0x35;

uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
// Each byte is widened before its shift, because p[3] << 24 on a plain int could reach the sign
// bit.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Does not check cp: callers pass values up to 0x10FFFF with surrogates already replaced. For
// example 0xE9 becomes the bytes C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string Utf16ToUtf8(const std::vector<uint16_t>& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t c = in[i];
        // A high and a low surrogate form one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The size test has to precede the look at the next unit. A surrogate
        // without its partner has no UTF-8 form and becomes U+FFFD.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
            in[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Strict check that lets DecodeName choose between UTF-8 and Latin-1. An empty range counts as
// valid.
bool IsUtf8(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        uint8_t c = p[i];
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte, so a sequence cut off by the end is
        // refused before it is read.
        if (i + extra >= n) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Smallest code point for each count of extra bytes, which rejects overlong forms: C0 AF
        // decodes to 0x2F, below the 0x80 that two bytes require. Surrogates and values past
        // 0x10FFFF fail as well.
        static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
        i += extra + 1;
    }
    return true;
}

// The Unicode form of a name: after the narrow name and a zero byte, a compact encoding of
// UTF-16 units that refers back to the narrow name for runs of equal characters.
std::vector<uint16_t> DecodeUnicodeName(const uint8_t* narrow, size_t narrow_size,
                                        const uint8_t* enc, size_t enc_size) {
    std::vector<uint16_t> out;
    // Bounds the output. The run cases test it again for each unit, because a single length byte
    // can produce up to 129 units.
    const size_t max_out = 4096;
    if (enc_size == 0) return out;
    size_t pos = 0;
    // High byte shared by the units of case 1 and by corrected runs, so text from one script needs
    // one byte per character.
    const uint32_t high = enc[pos++];
    uint32_t flags = 0;
    int flag_bits = 0;
    while (pos < enc_size && out.size() < max_out) {
        if (flag_bits == 0) {
            flags = enc[pos++];
            flag_bits = 8;
        }
        // Each flag byte holds four 2-bit cases, highest first: 0x1B selects 0, 1, 2, 3 in turn.
        // The 0xFF mask at the end of the loop keeps flags >> 6 within 0 to 3. When the input
        // stops in the middle of a case, the units decoded so far are returned.
        switch (flags >> 6) {
            case 0:
                if (pos >= enc_size) return out;
                out.push_back(enc[pos++]);
                break;
            case 1:
                if (pos >= enc_size) return out;
                out.push_back(uint16_t(enc[pos++] + (high << 8)));
                break;
            case 2:
                if (pos + 1 >= enc_size) return out;
                out.push_back(uint16_t(enc[pos] | (enc[pos + 1] << 8)));
                pos += 2;
                break;
            default: {
                if (pos >= enc_size) return out;
                uint32_t length = enc[pos++];
                // The high bit announces a correction byte added to each narrow byte, modulo 256,
                // before the shared high byte is applied. Length byte 0x83 thus covers 3 + 2 = 5
                // units.
                if (length & 0x80) {
                    if (pos >= enc_size) return out;
                    uint32_t correction = enc[pos++];
                    for (length = (length & 0x7F) + 2; length > 0; --length) {
                        // The output length doubles as the index into the narrow name, since both
                        // forms run in step. The run has to stop where the narrow name ends.
                        if (out.size() >= narrow_size || out.size() >= max_out) return out;
                        out.push_back(
                            uint16_t(((narrow[out.size()] + correction) & 0xFF) + (high << 8)));
                    }
                } else {
                    for (length += 2; length > 0; --length) {
                        if (out.size() >= narrow_size || out.size() >= max_out) return out;
                        out.push_back(narrow[out.size()]);
                    }
                }
                break;
            }
        }
        flags = (flags << 2) & 0xFF;
        flag_bits -= 2;
    }
    return out;
}

// Prefers the Unicode form and falls back to the narrow name when the flag is clear, no zero byte
// separates the two forms, or decoding yields nothing. An empty field gives an empty name.
std::string DecodeName(const uint8_t* name, size_t size, bool unicode) {
    std::string out;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(name, 0, size));
    size_t narrow_size = zero ? size_t(zero - name) : size;
    if (unicode && zero) {
        std::vector<uint16_t> wide =
            DecodeUnicodeName(name, narrow_size, zero + 1, size - narrow_size - 1);
        // Cuts the name at its first zero unit. Shrinking the vector to i also ends the loop.
        for (size_t i = 0; i < wide.size(); ++i)
            if (wide[i] == 0) wide.resize(i);
        if (!wide.empty()) out = Utf16ToUtf8(wide);
    }
    if (out.empty()) {
        if (IsUtf8(name, narrow_size)) {
            out.assign(reinterpret_cast<const char*>(name), narrow_size);
        } else {
            // A name in an unknown single-byte code page: keep the bytes as Latin-1.
            for (size_t i = 0; i < narrow_size; ++i) AppendUtf8(out, name[i]);
        }
    }
    // Works on bytes after conversion, which is sound because in UTF-8 the byte 0x5C occurs only
    // as the backslash itself.
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// Returns 0 for a zero stamp or an impossible month or day. The fields are taken as they stand,
// without a time zone shift, and seconds come in steps of two. For example 0x5A210000 is
// 2025-01-01 00:00:00, which gives 20089 days or 1735689600.
int64_t DosTimeToUnix(uint32_t t) {
    if (t == 0) return 0;
    int sec = int(t & 0x1F) * 2;
    int min = int((t >> 5) & 0x3F);
    int hour = int((t >> 11) & 0x1F);
    int day = int((t >> 16) & 0x1F);
    int mon = int((t >> 21) & 0x0F);
    int year = int((t >> 25) & 0x7F) + 1980;
    if (mon < 1 || mon > 12 || day < 1) return 0;
    // Days from 1970-01-01 to the civil date.
    int y = year - (mon <= 2);
    int era = y / 400;
    int yoe = y - era * 400;
    // Years are counted from March here, so the leap day comes last and month lengths follow one
    // formula: March starts at day 0, April at 31, May at 61.
    int doy = (153 * (mon + (mon > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 the number from 0000-03-01 to
    // 1970-01-01.
    int64_t days = int64_t(era) * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + min * 60 + sec;
}

// Lets RunPending decode skipped entries purely for the decoder state they leave behind.
class NullSink final : public Sink {
public:
    bool Write(const uint8_t*, size_t) override { return true; }
};

// Walks the blocks forward once. Next selects an entry and Extract may then be called for it once.
// A compressed entry passed over is queued in pending_, because later solid entries build on its
// output, and it is decoded only when one of them is wanted. The input is held by reference and
// must outlive this object.
class Rar4Archive final : public Archive {
public:
    Rar4Archive(Input& input, uint64_t pos, const Limits& limits, bool main_solid)
        : input_(input), pos_(pos), limits_(limits), main_solid_(main_solid) {}

    bool Next(EntryInfo& info) override;
    Error Extract(Sink* sink) override;
    Error error() const override { return error_; }
    std::string message() const override { return message_; }

private:
    // Holds everything decoding needs, including the data offset, so that a copy in pending_ stays
    // usable after the walk has moved on.
    struct Entry {
        std::string name;
        EntryInfo::Kind kind = EntryInfo::Kind::File;
        uint64_t data_offset = 0;
        uint64_t packed = 0;
        uint64_t size = 0;
        uint64_t dictionary = 0;
        uint32_t crc = 0;
        uint32_t attributes = 0;
        int64_t mtime = 0;
        int version = 0;
        int method = 0;
        bool solid = false;
        bool encrypted = false;
        bool split = false;
    };

    // Returns false so that Next can leave with it directly; Report does the same for Extract by
    // handing back the code.
    bool Fail(Error e, const std::string& msg) {
        error_ = e;
        message_ = msg;
        return false;
    }
    Error Report(Error e, const std::string& msg) {
        error_ = e;
        message_ = msg;
        return e;
    }
    bool ReadFileHeader(const uint8_t* h, size_t head_size, uint16_t flags, Entry& e);
    // Tells whether an entry goes through the decoder. Those that do not, such as directories,
    // stored files and entries with both sizes zero, neither extend nor restart a solid run.
    bool Compressed(const Entry& e) const {
        return e.kind != EntryInfo::Kind::Directory && e.method != kMethodStore &&
               (e.packed != 0 || e.size != 0);
    }
    // Why `e` cannot be decoded at all, or None.
    Error Refusal(const Entry& e, std::string& why) const;
    Error Decode(const Entry& e, Sink* sink, std::string& why);
    Error RunPending(std::string& why);
    Error ExtractStored(const Entry& e, Sink* sink, std::string& why);

    Input& input_;
    // Offset of the next block header. It is moved past an entry's data before the entry is handed
    // out, so extraction does not affect the walk.
    uint64_t pos_;
    Limits limits_;
    bool main_solid_;
    // Once set, Next returns false on every call. Because Next clears the error first, a failure
    // is visible only until the following call.
    bool ended_ = false;
    bool have_current_ = false;
    bool extracted_ = false;
    // Updated when Next leaves an entry, so ReadFileHeader sees whether a compressed entry came
    // before the one it is parsing.
    bool seen_compressed_ = false;
    Entry current_;
    std::vector<Entry> pending_;  // compressed entries skipped in the current solid run
    // Failure that blocks the current solid run. Later solid entries report it without decoding,
    // until a compressed entry that is not solid clears it.
    Error chain_error_ = Error::None;
    std::string chain_why_;
    // Created on the first decode and then kept, since a solid entry continues from the state the
    // previous one left.
    std::unique_ptr<Unpacker> unpacker_;
    Error error_ = Error::None;
    std::string message_;
};

// Parses a header of head_size bytes at h and returns false if its fixed part, large-size fields
// or name do not fit. The header checksum is left to Next.
bool Rar4Archive::ReadFileHeader(const uint8_t* h, size_t head_size, uint16_t flags, Entry& e) {
    if (head_size < 32) return false;
    uint64_t packed = Le32(h + 7);
    uint64_t size = Le32(h + 11);
    const uint8_t host = h[15];
    e.crc = Le32(h + 16);
    e.mtime = DosTimeToUnix(Le32(h + 20));
    e.version = h[24];
    e.method = h[25];
    const size_t name_size = Le16(h + 26);
    e.attributes = Le32(h + 28);
    size_t off = 32;
    // Large files have the high halves of both sizes between the fixed part and the name, which
    // moves the name from offset 32 to 40.
    if (flags & kFileLarge) {
        if (head_size < 40) return false;
        packed |= uint64_t(Le32(h + 32)) << 32;
        size |= uint64_t(Le32(h + 36)) << 32;
        off = 40;
    }
    if (off + name_size > head_size) return false;
    e.packed = packed;
    e.size = size;
    e.name = DecodeName(h + off, name_size, (flags & kFileUnicode) != 0);
    e.encrypted = (flags & kFilePassword) != 0;
    e.split = (flags & (kFileSplitBefore | kFileSplitAfter)) != 0;
    e.solid = (flags & kFileSolid) != 0;
    if ((flags & kFileDictMask) == kFileDirectory) {
        e.kind = EntryInfo::Kind::Directory;
        e.dictionary = 0;
    } else {
        // Bits 0x60 are step 3, giving 0x10000 << 3 = 512 KB; the largest step, 6, gives 4 MB.
        e.dictionary = uint64_t(0x10000) << ((flags & kFileDictMask) >> 5);
        if (host == 3 || host == 5) {  // Unix, BeOS: the attributes are a file mode
            switch (e.attributes & 0xF000) {
                case 0x4000:
                    e.kind = EntryInfo::Kind::Directory;
                    break;
                case 0xA000:
                    e.kind = EntryInfo::Kind::Link;
                    break;
                case 0x8000:
                // A mode without type bits is taken for a regular file.
                case 0:
                    e.kind = EntryInfo::Kind::File;
                    break;
                default:
                    e.kind = EntryInfo::Kind::Other;
                    break;
            }
        } else if (host <= 2 && (e.attributes & 0x10)) {  // MS-DOS, OS/2, Windows
            // 0x10 is the directory bit of DOS attributes; it catches directories not marked
            // through the dictionary bits.
            e.kind = EntryInfo::Kind::Directory;
        } else {
            e.kind = EntryInfo::Kind::File;
        }
    }
    // Archives of RAR 1.5 mark solid runs in the main header only.
    if (!e.solid && main_solid_ && e.version < 20 && seen_compressed_) e.solid = true;
    return true;
}

bool Rar4Archive::Next(EntryInfo& info) {
    error_ = Error::None;
    message_.clear();
    if (ended_) return false;
    // The entry being left was not extracted, so it is queued in case a later solid entry depends
    // on it. One that is not solid starts a new run, which makes everything queued before it
    // unnecessary.
    if (have_current_ && !extracted_ && Compressed(current_)) {
        if (!current_.solid) {
            pending_.clear();
            chain_error_ = Error::None;
        }
        // After a failure nothing later in the run can be decoded, so queueing more would be
        // pointless.
        if (chain_error_ == Error::None) {
            pending_.push_back(current_);
            // Bounded memory: a long run of skipped entries is decoded as it goes.
            if (pending_.size() >= 4096) chain_error_ = RunPending(chain_why_);
        }
    }
    if (have_current_ && Compressed(current_)) seen_compressed_ = true;
    have_current_ = false;

    const uint64_t total = input_.Size();
    std::vector<uint8_t> head;
    for (;;) {
        if (pos_ >= total) {
            ended_ = true;
            return false;
        }
        if (total - pos_ < 7) {
            ended_ = true;
            return Fail(Error::Damaged, "the archive is truncated");
        }
        uint8_t base[7];
        if (!input_.ReadAt(pos_, base, 7)) {
            ended_ = true;
            return Fail(Error::Damaged, "the archive could not be read");
        }
        const uint16_t head_crc = Le16(base);
        const uint8_t type = base[2];
        const uint16_t flags = Le16(base + 3);
        const size_t head_size = Le16(base + 5);
        // The size includes these seven bytes, so a smaller one is impossible. The test also
        // guarantees that each pass of the loop moves forward.
        if (head_size < 7) {
            ended_ = true;
            return Fail(Error::Damaged, "the archive has a damaged header");
        }
        // Comparing with the remaining bytes avoids a sum that could overflow, and keeps total -
        // head_end below from wrapping.
        if (head_size > total - pos_) {
            ended_ = true;
            return Fail(Error::Damaged, "the archive is truncated");
        }
        head.resize(head_size);
        if (!input_.ReadAt(pos_, head.data(), head_size)) {
            ended_ = true;
            return Fail(Error::Damaged, "the archive could not be read");
        }
        const uint64_t head_end = pos_ + head_size;
        uint64_t data_size = 0;
        // In file and sub-block headers the size field is present whatever kLongBlock says, and
        // kFileLarge adds its high half.
        if (type == kFileHead || type == kNewSubHead) {
            if (head_size < 32) {
                ended_ = true;
                return Fail(Error::Damaged, "the archive has a damaged file header");
            }
            data_size = Le32(head.data() + 7);
            if ((flags & kFileLarge) && head_size >= 40)
                data_size |= uint64_t(Le32(head.data() + 32)) << 32;
        } else if ((flags & kLongBlock) && head_size >= 11) {
            data_size = Le32(head.data() + 7);
        }
        if (data_size > total - head_end) {
            ended_ = true;
            return Fail(Error::Damaged, "the archive is truncated");
        }
        pos_ = head_end + data_size;

        if (type == kEndArcHead) {
            ended_ = true;
            return false;
        }
        if (type != kFileHead) continue;  // comments, service data, recovery records

        // The stored checksum is the low 16 bits of a CRC32 over the header without its own two
        // bytes. A mismatch is tolerated only when kFileComment is set.
        uint16_t crc = uint16_t(Crc32(0, head.data() + 2, head_size - 2) & 0xFFFF);
        Entry e;
        if (!ReadFileHeader(head.data(), head_size, flags, e) ||
            (crc != head_crc && !(flags & kFileComment))) {
            ended_ = true;
            return Fail(Error::Damaged, "the archive has a damaged file header");
        }
        e.data_offset = head_end;
        current_ = std::move(e);
        have_current_ = true;
        extracted_ = false;
        info = EntryInfo();
        info.name = current_.name;
        info.kind = current_.kind;
        info.size = current_.kind == EntryInfo::Kind::Directory ? 0 : current_.size;
        info.encrypted = current_.encrypted;
        info.attributes = current_.attributes;
        info.mtime = current_.mtime;
        return true;
    }
}

// The order decides which reason is reported: an entry both encrypted and split counts as
// encrypted. Stored entries leave before the version and dictionary tests, which concern only the
// decoder.
Error Rar4Archive::Refusal(const Entry& e, std::string& why) const {
    if (e.encrypted) {
        why = "it is encrypted";
        return Error::Encrypted;
    }
    if (e.split) {
        why = "it continues in another volume; multi-volume archives are not supported";
        return Error::Unsupported;
    }
    if (e.method == kMethodStore) return Error::None;
    if (e.method < kMethodStore || e.method > kMethodBest || !Unpacker::KnownVersion(e.version)) {
        // The version is printed as major and minor digits: 29 becomes "2.9".
        why = "it uses an unknown compression method (" + std::to_string(e.version / 10) + "." +
              std::to_string(e.version % 10) + ")";
        return Error::Unsupported;
    }
    if (e.dictionary > limits_.max_dictionary) {
        why =
            "its dictionary (" + std::to_string(e.dictionary >> 10) + " KB) is larger than allowed";
        return Error::TooLarge;
    }
    return Error::None;
}

// Calls Refusal itself because queued entries arrive here without having been checked. Checksum is
// returned only after the decoder has finished without an error of its own, which is why callers
// treat it more mildly than other failures.
Error Rar4Archive::Decode(const Entry& e, Sink* sink, std::string& why) {
    Error refusal = Refusal(e, why);
    if (refusal != Error::None) return refusal;
    if (!unpacker_) unpacker_ = std::make_unique<Unpacker>(limits_);
    Unpacker::Result r = unpacker_->Decode(input_, e.data_offset, e.packed, e.size, e.version,
                                           e.dictionary, e.solid, sink);
    if (r.error != Error::None) {
        why = r.why;
        return r.error;
    }
    if (r.crc != e.crc) {
        why = "checksum error";
        return Error::Checksum;
    }
    return Error::None;
}

// Decodes the queue in archive order and empties it on every way out. A checksum mismatch does not
// stop the run, as the decoder still reached the end of that entry. It can leave text in why, so
// only the returned code tells success.
Error Rar4Archive::RunPending(std::string& why) {
    NullSink null;
    for (const Entry& e : pending_) {
        Error err = Decode(e, &null, why);
        if (err != Error::None && err != Error::Checksum) {
            pending_.clear();
            why = "an earlier entry of the solid run cannot be decoded: " + why;
            return err;
        }
    }
    pending_.clear();
    return Error::None;
}

// Copies in pieces of at most 64 KB: 150000 bytes go as 65536, 65536 and 18928. With a null sink
// the data is only checked. An empty file skips the loop and passes if its recorded CRC is 0.
Error Rar4Archive::ExtractStored(const Entry& e, Sink* sink, std::string& why) {
    if (e.packed != e.size) {
        why = "the stored size does not match";
        return Error::Damaged;
    }
    std::vector<uint8_t> buf(size_t(1) << 16);
    uint32_t crc = 0;
    uint64_t left = e.size;
    uint64_t at = e.data_offset;
    while (left) {
        size_t n = left < buf.size() ? size_t(left) : buf.size();
        if (!input_.ReadAt(at, buf.data(), n)) {
            why = "the archive could not be read";
            return Error::Damaged;
        }
        crc = Crc32(crc, buf.data(), n);
        if (sink && !sink->Write(buf.data(), n)) {
            why = "the output could not be written";
            return Error::Write;
        }
        at += n;
        left -= n;
    }
    if (crc != e.crc) {
        why = "checksum error";
        return Error::Checksum;
    }
    return Error::None;
}

Error Rar4Archive::Extract(Sink* sink) {
    if (!have_current_) return Report(Error::Unsupported, "there is no current entry");
    if (extracted_) return Report(Error::Unsupported, current_.name + ": already extracted");
    // Set before any work, so a failed attempt also uses up the entry.
    extracted_ = true;
    const Entry& e = current_;
    if (e.kind == EntryInfo::Kind::Directory) return Error::None;
    std::string why;
    Error err = Refusal(e, why);
    if (err == Error::None) {
        if (!Compressed(e)) {
            err = e.method == kMethodStore ? ExtractStored(e, sink, why) : Error::None;
        } else {
            // An entry that is not solid needs nothing before it and drops the queue. A solid one
            // either inherits the run's failure or first has the skipped entries decoded.
            if (!e.solid) {
                pending_.clear();
                chain_error_ = Error::None;
            } else if (chain_error_ != Error::None) {
                err = chain_error_;
                why = chain_why_;
            } else {
                err = RunPending(why);
            }
            pending_.clear();
            if (err == Error::None) err = Decode(e, sink, why);
            // Remembers the failure for the rest of the run. A checksum error is left out, so
            // later solid entries are still attempted.
            if (err != Error::None && err != Error::Checksum && e.solid &&
                chain_error_ == Error::None) {
                chain_error_ = err;
                chain_why_ = why;
            }
        }
    }
    if (err != Error::None) return Report(err, e.name + ": " + why);
    return Error::None;
}

}  // namespace
}  // namespace rar4

// Checks the signature and main header, then returns an archive positioned at the first block
// after them. On failure it returns null with error and message set.
std::unique_ptr<Archive> OpenRar4(Input& input, uint64_t signature_offset, const Limits& limits,
                                  Error& error, std::string& message) {
    using namespace rar4;
    error = Error::None;
    message.clear();
    const uint64_t total = input.Size();
    uint8_t sig[7];
    // The offset is compared with the total first, so that the subtraction cannot wrap. Room is
    // required for the signature and one minimal block header.
    if (signature_offset > total || total - signature_offset < 7 + 7 ||
        !input.ReadAt(signature_offset, sig, 7) || std::memcmp(sig, kSignature, 7) != 0) {
        error = Error::Damaged;
        message = "not a RAR archive or truncated";
        return nullptr;
    }
    uint64_t pos = signature_offset + 7;
    uint8_t base[7];
    if (!input.ReadAt(pos, base, 7)) {
        error = Error::Damaged;
        message = "the archive could not be read";
        return nullptr;
    }
    const uint8_t type = base[2];
    const uint16_t flags = Le16(base + 3);
    const size_t head_size = Le16(base + 5);
    if (type != kMainHead) {
        // Some writers leave the main header out: the blocks follow the signature directly.
        return std::make_unique<Rar4Archive>(input, pos, limits, false);
    }
    if (head_size < 13 || head_size > total - pos) {
        error = Error::Damaged;
        message = "the archive has a damaged main header";
        return nullptr;
    }
    std::vector<uint8_t> head(head_size);
    if (!input.ReadAt(pos, head.data(), head_size)) {
        error = Error::Damaged;
        message = "the archive could not be read";
        return nullptr;
    }
    uint16_t crc = uint16_t(Crc32(0, head.data() + 2, head_size - 2) & 0xFFFF);
    if (crc != Le16(head.data()) && !(flags & kMainComment)) {
        error = Error::Damaged;
        message = "the archive has a damaged main header";
        return nullptr;
    }
    // Flags are judged after the checksum, so a header that fails it is reported as damaged, not
    // as encrypted or multi-volume.
    if (flags & kMainPassword) {
        error = Error::Encrypted;
        message = "the archive is encrypted (its file names are hidden by a password)";
        return nullptr;
    }
    if (flags & kMainVolume) {
        error = Error::Unsupported;
        message = "multi-volume archives are not supported";
        return nullptr;
    }
    pos += head_size;
    // The solid flag is passed on for old entries that do not carry one themselves.
    return std::make_unique<Rar4Archive>(input, pos, limits, (flags & kMainSolid) != 0);
}

}  // namespace unpack
