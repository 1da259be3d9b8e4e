// RAR 5 archive headers: main, file, service and end blocks; entries, checksums, solid chains.
#include <array>
#include <cstring>
#include <vector>

#include "archive.h"
#include "blake2sp.h"
#include "crc32.h"
#include "rar5_decoder.h"

namespace unpack {
namespace {

// Walks an archive's headers from front to back and unpacks entries on request. OpenRar5 returns
// an archive object once the first header after the signature has been accepted; Next then reads
// headers up to the next file entry, and Extract decodes that entry, hashing its bytes on the way
// to the sink and comparing size and checksums. Both share current_, so Extract needs a successful
// Next before it and works once per entry. A bad header is recorded in error_ and ends the walk,
// while trouble in one entry's data is returned from Extract and leaves error_ alone.
constexpr size_t kSignatureSize = 8;
constexpr uint64_t kMaxHeaderSize = 0x200000;
// Applies to link targets as well as entry names; a longer one makes the whole file header bad.
constexpr size_t kMaxNameSize = 8192;

enum HeaderType : uint64_t { kMain = 1, kFile = 2, kService = 3, kEncryption = 4, kEnd = 5 };

// Reads the fields of one header's bytes; every read is bounds-checked.
class FieldReader {
public:
    FieldReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Gathers seven bits per byte, lowest group first, until a byte without the 0x80 bit. The
    // bytes 0x96 0x01 give 0x16 + (1 << 7) = 150. On failure the bytes already read stay consumed
    // and value may be partial, so callers must give up on the header.
    bool VarInt(uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            if (pos_ >= size_) return false;
            uint8_t b = data_[pos_++];
            // The tenth byte lands at shift 63, where just its lowest bit still fits. If it also
            // has the continuation bit, the loop ends and the number is rejected.
            if (shift == 63 && (b & 0x7E) != 0) return false;  // more than 64 bits
            value |= uint64_t(b & 0x7F) << shift;
            if ((b & 0x80) == 0) return true;
        }
        return false;
    }
    bool U32(uint32_t& value) {
        // Written as a subtraction so that nothing can overflow; it cannot wrap because pos_ never
        // passes size_.
        if (size_ - pos_ < 4) return false;
        value = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 |
                uint32_t(data_[pos_ + 2]) << 16 | uint32_t(data_[pos_ + 3]) << 24;
        pos_ += 4;
        return true;
    }
    bool U64(uint64_t& value) {
        uint32_t lo, hi;
        if (!U32(lo) || !U32(hi)) return false;
        value = uint64_t(hi) << 32 | lo;
        return true;
    }
    // Hands out a pointer into the reader's own data without copying, so the result is valid only
    // while that buffer lives. count is compared with the bytes left before pos_ moves.
    bool Bytes(const uint8_t*& out, size_t count) {
        if (size_ - pos_ < count) return false;
        out = data_ + pos_;
        pos_ += count;
        return true;
    }
    size_t pos() const { return pos_; }
    size_t size() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

struct Header {
    uint64_t type = 0;
    uint64_t flags = 0;
    uint64_t data_size = 0;
    uint64_t data_offset = 0;   // in the archive
    std::vector<uint8_t> body;  // from the type field to the end of the header
    size_t fields_start = 0;    // where the type-specific fields begin in body
    size_t extra_start = 0;     // where the extra area begins in body
};

struct FileEntry {
    EntryInfo info;
    uint64_t data_offset = 0;
    uint64_t packed_size = 0;
    // When false, info.size is not to be relied on, and the size checks in ExtractEntry are
    // skipped.
    bool size_known = true;
    bool has_crc = false;
    uint32_t crc = 0;
    bool has_blake2 = false;
    std::array<uint8_t, 32> blake2{};
    uint64_t method = 0;
    uint64_t version = 0;
    bool solid = false;
    uint64_t dictionary = 0;
    bool split = false;
};

// Sits between the decoder and the caller's sink to count and checksum what passes through. With a
// null sink the bytes are dropped but still counted and hashed, so an entry can be verified
// without being written.
class HashingSink : public rar5::Decoder::Output {
public:
    explicit HashingSink(Sink* sink, bool blake2) : sink_(sink), use_blake2_(blake2) {}
    bool Write(const uint8_t* data, size_t length) override {
        crc_ = Crc32(crc_, data, length);
        // BLAKE2sp is computed only for entries that carry such a digest; the CRC is computed
        // regardless.
        if (use_blake2_) blake2_.Update(data, length);
        size_ += length;
        return sink_ == nullptr || sink_->Write(data, length);
    }
    uint32_t crc() const { return crc_; }
    // Finishes the hash, so call it once, after the last Write.
    std::array<uint8_t, 32> blake2() { return blake2_.Final(); }
    uint64_t size() const { return size_; }

private:
    Sink* sink_;
    bool use_blake2_;
    uint32_t crc_ = 0;
    Blake2sp blake2_;
    uint64_t size_ = 0;
};

class Rar5Archive : public Archive {
public:
    Rar5Archive(Input& input, const Limits& limits) : input_(input), limits_(limits) {}

    bool Open(uint64_t signature_offset) {
        // The first header begins directly behind the signature.
        position_ = signature_offset + kSignatureSize;
        Header h;
        if (!ReadHeader(h)) return false;
        if (h.type == kEncryption) {
            return Fail(Error::Encrypted,
                        "the archive is encrypted (its headers too); not supported");
        }
        if (h.type != kMain) return Fail(Error::Damaged, "the archive has no main header");
        // The reader stops at extra_start, so the type-specific fields cannot run into the extra
        // area.
        FieldReader r(h.body.data() + h.fields_start, h.extra_start - h.fields_start);
        uint64_t archive_flags;
        if (!r.VarInt(archive_flags)) return Fail(Error::Damaged, "bad main archive header");
        if (archive_flags & 0x0001) {
            return Fail(Error::Unsupported, "multi-volume archives are not supported");
        }
        return true;
    }

    bool Next(EntryInfo& info) override {
        if (error_ != Error::None || ended_) return false;
        // Has to run before current_ is overwritten by the next header. Stored entries are left
        // out because they never pass through the decoder and so add nothing to its state.
        if (have_current_ && !current_extracted_) {
            // Kept for a later solid entry, which needs this one's data decoded first.
            if (current_.method != 0 && !current_.info.encrypted &&
                current_.info.kind == EntryInfo::Kind::File) {
                skipped_.push_back(current_);
            }
        }
        have_current_ = false;
        for (;;) {
            if (position_ == input_.Size()) {
                ended_ = true;  // no end-of-archive block: accepted
                return false;
            }
            Header h;
            if (!ReadHeader(h)) return false;
            if (h.type == kEnd) {
                ended_ = true;
                return false;
            }
            if (h.type == kEncryption) {
                Fail(Error::Encrypted, "the archive is encrypted; not supported");
                return false;
            }
            // ReadHeader has already moved position_ past the block and its data, so continuing is
            // all it takes to skip one.
            if (h.type != kFile) continue;  // service blocks (comment, quick open, ...) skipped
            if (!ParseFile(h, current_)) return false;
            have_current_ = true;
            current_extracted_ = false;
            info = current_.info;
            return true;
        }
    }

    // Calling this without a current entry, or twice for the same one, sets error_, after which
    // Next returns false.
    Error Extract(Sink* sink) override {
        if (!have_current_ || current_extracted_) {
            return Fail(Error::Damaged, "no entry to extract"), Error::Damaged;
        }
        // Set before decoding, so an entry whose extraction fails still counts as extracted and
        // Next does not put it in skipped_.
        current_extracted_ = true;
        FileEntry& e = current_;
        // Directories, links and other special entries succeed without anything being written to
        // the sink.
        if (e.info.kind != EntryInfo::Kind::File) return Error::None;
        Error result = ExtractEntry(e, sink);
        return result;
    }

    Error error() const override { return error_; }
    std::string message() const override { return message_; }

private:
    bool Fail(Error error, std::string message) {
        error_ = error;
        message_ = std::move(message);
        return false;
    }

    // Unlike Fail, leaves error_ untouched: the message describes one entry, and Next can still go
    // on to the following ones.
    Error EntryError(Error error, const std::string& message) {
        entry_message_ = message;
        message_ = message;
        return error;
    }

    // Reads and verifies the block at position_, fills h, and moves position_ past the block's
    // data to the next header. The data itself is not read here, only checked to lie within the
    // input. On failure error_ is set and position_ stays where it was.
    bool ReadHeader(Header& h) {
        const uint64_t size = input_.Size();
        // Five bytes are the least a header can start with: four of CRC and one of size. Testing
        // position_ > size first keeps the subtraction from wrapping.
        if (position_ > size || size - position_ < 5) {
            return Fail(Error::Damaged, "the archive is truncated");
        }
        // Room for the CRC and up to three size bytes, which carry 21 bits and so reach 0x1FFFFF.
        // A size field that goes on longer runs out of bytes in VarInt and is refused. Near the
        // end of the input fewer than seven bytes are read.
        uint8_t head[7] = {};
        size_t head_size = size_t(std::min<uint64_t>(7, size - position_));
        if (!input_.ReadAt(position_, head, head_size)) {
            return Fail(Error::Damaged, "cannot read the archive");
        }
        uint32_t stored_crc = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 |
                              uint32_t(head[3]) << 24;
        FieldReader sr(head + 4, head_size - 4);
        uint64_t header_size;
        if (!sr.VarInt(header_size) || header_size == 0 || header_size > kMaxHeaderSize) {
            return Fail(Error::Damaged, "bad block header in the archive");
        }
        const size_t size_field = sr.pos();
        const uint64_t total = 4 + size_field + header_size;
        // Checked before the buffer is allocated, so a header that claims more bytes than remain
        // costs no memory.
        if (total > size - position_) return Fail(Error::Damaged, "the archive is truncated");
        std::vector<uint8_t> raw(size_t(size_field + header_size));
        if (!input_.ReadAt(position_ + 4, raw.data(), raw.size())) {
            return Fail(Error::Damaged, "cannot read the archive");
        }
        // The checksum covers the size field as well as the body, which is why raw starts right
        // after the four CRC bytes. No field of the body is parsed until it matches.
        if (Crc32(0, raw.data(), raw.size()) != stored_crc) {
            return Fail(Error::Damaged,
                        "a block header's checksum does not match: the archive is damaged");
        }
        h.body.assign(raw.begin() + ptrdiff_t(size_field), raw.end());
        FieldReader r(h.body.data(), h.body.size());
        uint64_t extra_size = 0;
        if (!r.VarInt(h.type) || !r.VarInt(h.flags)) {
            return Fail(Error::Damaged, "bad block header in the archive");
        }
        if ((h.flags & 0x0001) && !r.VarInt(extra_size)) {
            return Fail(Error::Damaged, "bad block header in the archive");
        }
        if ((h.flags & 0x0002) && !r.VarInt(h.data_size)) {
            return Fail(Error::Damaged, "bad block header in the archive");
        }
        h.fields_start = r.pos();
        if (extra_size > h.body.size() - h.fields_start) {
            return Fail(Error::Damaged, "bad block header in the archive");
        }
        // The extra area is the tail of the body, so its start is counted back from the end.
        // Without one, extra_start equals the body size and the area is empty.
        h.extra_start = h.body.size() - size_t(extra_size);
        h.data_offset = position_ + total;
        // total was checked against the remaining input, so data_offset is at most size and the
        // subtraction cannot wrap. This check in turn keeps the addition to position_ below from
        // overflowing.
        if (h.data_size > size - h.data_offset) {
            return Fail(Error::Damaged, "the archive is truncated");
        }
        position_ = h.data_offset + h.data_size;
        return true;
    }

    // Fills e from the fixed fields first and the extra records second, so a record can override
    // what the fields said, such as the time or the kind. Failure goes through Fail and therefore
    // ends the walk.
    bool ParseFile(const Header& h, FileEntry& e) {
        // The same object is reused for each entry; without the reset, a digest or link target of
        // the previous one would survive.
        e = FileEntry{};
        auto bad = [this] { return Fail(Error::Damaged, "bad file header in the archive"); };
        FieldReader r(h.body.data() + h.fields_start, h.extra_start - h.fields_start);
        uint64_t file_flags, unpacked, attributes, compression, host, name_size;
        if (!r.VarInt(file_flags) || !r.VarInt(unpacked) || !r.VarInt(attributes)) return bad();
        uint32_t mtime = 0;
        if ((file_flags & 0x0002) && !r.U32(mtime)) return bad();
        if ((file_flags & 0x0004) && !r.U32(e.crc)) return bad();
        e.has_crc = (file_flags & 0x0004) != 0;
        const uint8_t* name;
        if (!r.VarInt(compression) || !r.VarInt(host) || !r.VarInt(name_size) ||
            name_size > kMaxNameSize || !r.Bytes(name, size_t(name_size))) {
            return bad();
        }
        e.info.name.assign(reinterpret_cast<const char*>(name), size_t(name_size));
        e.info.size = unpacked;
        e.size_known = (file_flags & 0x0008) == 0;
        e.info.attributes = uint32_t(attributes);
        e.info.mtime = mtime;
        e.info.kind = (file_flags & 0x0001) ? EntryInfo::Kind::Directory : EntryInfo::Kind::File;
        e.data_offset = h.data_offset;
        e.packed_size = h.data_size;
        // One number packs four values: version in bits 0-5, solid in bit 6, method in bits 7-9
        // and the dictionary exponent in bits 10-13. For 0x1580 that gives version 0, not solid,
        // method 3 and exponent 5, so a dictionary of 0x20000 << 5, which is 4 MB.
        e.version = compression & 0x3F;
        e.solid = (compression & 0x40) != 0;
        e.method = (compression >> 7) & 7;
        e.dictionary = uint64_t(0x20000) << ((compression >> 10) & 0xF);
        e.split = (h.flags & 0x0018) != 0;
        // For this host the attributes hold a Unix mode, whose file type bits refine the kind. A
        // type of zero says nothing and leaves a plain file, and an entry already flagged as a
        // directory is not looked at again.
        if (host == 1 && e.info.kind == EntryInfo::Kind::File) {
            uint32_t type = uint32_t(attributes) & 0170000;
            if (type == 0120000)
                e.info.kind = EntryInfo::Kind::Link;
            else if (type == 0040000)
                e.info.kind = EntryInfo::Kind::Directory;
            else if (type != 0 && type != 0100000)
                e.info.kind = EntryInfo::Kind::Other;
        }
        // Extra area: records of size, type and data.
        FieldReader x(h.body.data() + h.extra_start, h.body.size() - h.extra_start);
        while (x.pos() < x.size()) {
            uint64_t record_size;
            const uint8_t* record;
            // A zero size is refused because a record needs at least its type. The size is
            // compared with what is left before the cast to size_t, so the cast cannot cut it down
            // to a smaller value that would pass.
            if (!x.VarInt(record_size) || record_size == 0 || record_size > x.size() - x.pos() ||
                !x.Bytes(record, size_t(record_size))) {
                return bad();
            }
            // A reader of its own keeps each record's fields inside that record. Since x has
            // already moved past it, unknown types and unread trailing fields are skipped without
            // further work.
            FieldReader rr(record, size_t(record_size));
            uint64_t type;
            if (!rr.VarInt(type)) return bad();
            if (type == 1) {
                e.info.encrypted = true;
            } else if (type == 2) {
                uint64_t hash_type;
                const uint8_t* digest;
                if (!rr.VarInt(hash_type)) return bad();
                // Other hash types are ignored, leaving has_blake2 false so that no comparison is
                // made for them.
                if (hash_type == 0) {
                    if (!rr.Bytes(digest, 32)) return bad();
                    std::memcpy(e.blake2.data(), digest, 32);
                    e.has_blake2 = true;
                }
            } else if (type == 3) {
                uint64_t time_flags;
                if (!rr.VarInt(time_flags)) return bad();
                // The modification time comes first after the flags, so any times behind it can
                // stay unread.
                if (time_flags & 0x2) {
                    if (time_flags & 0x1) {
                        uint32_t t;
                        if (!rr.U32(t)) return bad();
                        e.info.mtime = t;
                    } else {
                        uint64_t ft;
                        if (!rr.U64(ft)) return bad();
                        // Subtracts the epoch offset and turns ticks into seconds:
                        // 116444736010000000 becomes 1. Earlier times become 0, because the
                        // unsigned subtraction would otherwise wrap to a huge value.
                        e.info.mtime = ft >= 116444736000000000ull
                                           ? int64_t((ft - 116444736000000000ull) / 10000000)
                                           : 0;
                    }
                }
            } else if (type == 5) {
                uint64_t link_type, link_flags, target_size;
                const uint8_t* target;
                if (!rr.VarInt(link_type) || !rr.VarInt(link_flags) || !rr.VarInt(target_size) ||
                    target_size > kMaxNameSize || !rr.Bytes(target, size_t(target_size))) {
                    return bad();
                }
                // Replaces the kind found so far, so Extract writes no data for the entry and the
                // caller works from link_target.
                e.info.kind = EntryInfo::Kind::Link;
                e.info.link_target.assign(reinterpret_cast<const char*>(target),
                                          size_t(target_size));
                // Hard links and file copies name an earlier entry of the archive.
                e.info.link_is_copy = link_type == 4 || link_type == 5;
            }
        }
        return true;
    }

    // Refuses what cannot be decoded, then copies or decodes the data, then verifies it. The
    // checks come last, so the sink may already have received bytes when an error is returned, and
    // the caller must discard them.
    Error ExtractEntry(FileEntry& e, Sink* sink) {
        if (e.info.encrypted) {
            return EntryError(Error::Encrypted, "the entry is encrypted; not supported");
        }
        if (e.split) {
            return EntryError(
                Error::Unsupported,
                "the entry continues in another volume; multi-volume archives are not supported");
        }
        HashingSink out(sink, e.has_blake2);
        if (e.method == 0) {
            // Stored data is copied unchanged, so both sizes must be equal; this catches a
            // mismatch before anything is written.
            if (e.size_known && e.packed_size != e.info.size) {
                return EntryError(Error::Damaged, "a stored entry's sizes do not agree");
            }
            // Copies in pieces of at most 1 MB, so memory use does not grow with the entry.
            std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(e.packed_size, 1 << 20)));
            rar5::PackedSource source(input_, e.data_offset, e.packed_size);
            for (;;) {
                size_t n = source.Read(buffer.data(), buffer.size());
                // SIZE_MAX marks a failed read and 0 the end of the data; testing for failure
                // first keeps it from being used as a length.
                if (n == SIZE_MAX) return EntryError(Error::Damaged, "cannot read the archive");
                if (n == 0) break;
                if (!out.Write(buffer.data(), n)) {
                    return EntryError(Error::Write, "cannot write the output");
                }
            }
        } else {
            if (e.version != 0) {
                return EntryError(Error::Unsupported,
                                  "the entry uses a newer compression format; not supported");
            }
            // Tested before the decoder is called, so an entry over the limit is turned down
            // without decoding any of it.
            if (e.dictionary > limits_.max_dictionary) {
                return EntryError(Error::TooLarge,
                                  "the entry needs a dictionary of " +
                                      std::to_string(e.dictionary >> 20) +
                                      " MB, more than the limit of " +
                                      std::to_string(limits_.max_dictionary >> 20) + " MB");
            }
            if (e.solid) {
                // Entries skipped before this one belong to the same stream.
                for (FileEntry& earlier : skipped_) {
                    HashingSink discard(nullptr, false);
                    Error r = Decode(earlier, discard);
                    if (r != Error::None) {
                        skipped_.clear();
                        return r;
                    }
                }
            }
            skipped_.clear();
            Error r = Decode(e, out);
            if (r != Error::None) return r;
        }
        // Comes before the checksums, so output that is too short or too long is reported as
        // damage and not as a checksum error.
        if (e.size_known && out.size() != e.info.size) {
            return EntryError(Error::Damaged, "the entry's data does not match its size");
        }
        if (e.has_crc && out.crc() != e.crc) {
            return EntryError(Error::Checksum, "checksum error (CRC32) in the entry");
        }
        if (e.has_blake2 && out.blake2() != e.blake2) {
            return EntryError(Error::Checksum, "checksum error (BLAKE2sp) in the entry");
        }
        return Error::None;
    }

    // Runs one entry through decoder_, which is a member and not a local because a solid entry
    // continues from the state left by the one before it. The caller chooses the output and
    // compares the checksums.
    Error Decode(FileEntry& e, HashingSink& out) {
        rar5::PackedSource source(input_, e.data_offset, e.packed_size);
        std::string message;
        if (!e.solid) skipped_.clear();
        Error r =
            decoder_.Decode(source, e.solid, e.dictionary, e.info.size, e.size_known, out, message);
        if (r != Error::None) {
            // The same decoder serves later entries, so it is reset before the error is passed on.
            decoder_.Reset();
            return EntryError(r, message);
        }
        return Error::None;
    }

    // Held by reference, so the input must outlive the archive; the limits are copied.
    Input& input_;
    Limits limits_;
    uint64_t position_ = 0;
    Error error_ = Error::None;
    std::string message_;
    std::string entry_message_;
    bool ended_ = false;
    bool have_current_ = false;
    bool current_extracted_ = false;
    FileEntry current_;
    std::vector<FileEntry> skipped_;
    rar5::Decoder decoder_;
};

}  // namespace

// Returns null with error and message filled when the first header is refused, otherwise the
// archive with both cleared. Entries are not looked at yet, so damage further on shows up only in
// Next or Extract.
std::unique_ptr<Archive> OpenRar5(Input& input, uint64_t signature_offset, const Limits& limits,
                                  Error& error, std::string& message) {
    auto archive = std::make_unique<Rar5Archive>(input, limits);
    if (!archive->Open(signature_offset)) {
        error = archive->error();
        message = archive->message();
        return nullptr;
    }
    error = Error::None;
    message.clear();
    return archive;
}

}  // namespace unpack
