// The book decoders: the container (header, section index, whole sections, the page and image
// indexes) and the content records (chapter tree, style table, pages).
//
// Every decoder reads the header and the section index afresh and keeps nothing between calls.
// Whatever the bytes, no decoder reads or writes outside its buffers: a file with fewer than
// five sections, a page or image number out of range, an offset or size past the end of the
// stream, a damaged zlib stream or a payload cut short gives an empty result (no chapters, no
// styles, a page without segments, a null buffer with a length of 0).
#include "book.h"

#include <climits>

#include "book_internal.h"
#include "host.h"

namespace tomelo {

namespace {

constexpr int kCoverSection = 0;
constexpr int kChaptersSection = 1;
constexpr int kStylesSection = 2;
constexpr int kPagesSection = 3;
constexpr int kImagesSection = 4;
constexpr int kUsedSections = 5;

// Raw reads are done in one call up to this size; a larger stored size is read in growing
// steps, so that a damaged size never allocates more than twice what the stream delivers.
constexpr uint32_t kOneCallRead = 64u << 10;

struct SectionEntry {
    uint8_t kind;
    uint32_t offset;
    uint32_t size;
};

bool SeekTo(StreamSource* stream, uint64_t position) {
    if (position > uint64_t(INT32_MAX)) return false;
    return stream->seek(stream->handle, int32_t(position)) == int32_t(position);
}

uint8_t ReadU8(StreamSource* stream) {
    return static_cast<uint8_t>(stream->read_byte(stream->handle));
}

uint32_t ReadU32Bytes(StreamSource* stream) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(ReadU8(stream)) << (8 * i);
    return value;
}

// One call of the host's read; a short read is the data ending there.
int32_t ReadSome(StreamSource* stream, uint8_t* buffer, int32_t count) {
    if (count <= 0) return 0;
    int32_t got = stream->read(stream->handle, buffer, count);
    if (got < 0) return 0;
    return got > count ? count : got;
}

// Reads `size` bytes at the current position into a host block. Returns true only when all
// of them arrived; a zero size gives no block and true.
bool ReadExactly(StreamSource* stream, uint32_t size, HostBlock& out) {
    out.reset();
    if (size == 0) return true;
    if (size > uint32_t(INT32_MAX)) return false;
    uint32_t capacity = size <= kOneCallRead ? size : kOneCallRead;
    HostBlock block(capacity);
    uint32_t have = 0;
    for (;;) {
        int32_t got = ReadSome(stream, block.data() + have, int32_t(capacity - have));
        have += uint32_t(got);
        if (have == size) break;
        if (have < capacity) return false;  // the stream ended early
        uint32_t larger = capacity > size / 2 ? size : capacity * 2;
        block.grow(larger, have);
        capacity = larger;
    }
    out = std::move(block);
    return true;
}

// Entry `position` of the section index, read as the container describes: the section count
// at offset 3 by read_byte, then the 9-byte entries in one read.
bool ReadSectionEntry(StreamSource* stream, int position, SectionEntry* entry) {
    if (!SeekTo(stream, 3)) return false;
    uint32_t count = ReadU8(stream);
    if (count < kUsedSections) return false;
    HostBlock raw(9 * count);
    int32_t got = ReadSome(stream, raw.data(), int32_t(9 * count));
    if (got < 9 * (position + 1)) return false;
    const uint8_t* e = raw.data() + 9 * position;
    entry->kind = e[0];
    entry->offset =
        uint32_t(e[1]) | uint32_t(e[2]) << 8 | uint32_t(e[3]) << 16 | uint32_t(e[4]) << 24;
    entry->size =
        uint32_t(e[5]) | uint32_t(e[6]) << 8 | uint32_t(e[7]) << 16 | uint32_t(e[8]) << 24;
    return true;
}

// A whole section (cover, chapter list, style table) as stored.
bool ReadWholeSection(StreamSource* stream, int position, HostBlock& out) {
    SectionEntry entry;
    if (!ReadSectionEntry(stream, position, &entry)) return false;
    if (!SeekTo(stream, entry.offset)) return false;
    return ReadExactly(stream, entry.size, out);
}

// A whole compressed section, inflated. The raw bytes are released before returning.
bool InflateWholeSection(StreamSource* stream, int position, HostBlock& out) {
    out.reset();
    HostBlock raw;
    if (!ReadWholeSection(stream, position, raw) || raw.size() == 0) return false;
    uint8_t* inflated = nullptr;
    size_t length = 0;
    if (!InflateSection(raw.data(), raw.size(), &inflated, &length)) return false;
    out.adopt(inflated, length);
    return true;
}

// The blob named by entry `number` of the page or image index: seek to the entry, read its
// relative offset and size with read_byte, seek to the blob and read it.
bool ReadIndexedBlob(StreamSource* stream, uint32_t section_offset, uint32_t number,
                     HostBlock& out) {
    if (!SeekTo(stream, uint64_t(section_offset) + 2 + 8 * uint64_t(number))) return false;
    uint32_t relative = ReadU32Bytes(stream);
    uint32_t size = ReadU32Bytes(stream);
    if (!SeekTo(stream, uint64_t(section_offset) + relative)) return false;
    return ReadExactly(stream, size, out);
}

// The inflated record of page `number` (from 1); false for a number outside 1 ... P.
bool ReadPagePayload(StreamSource* stream, uint16_t number, HostBlock& out) {
    out.reset();
    SectionEntry entry;
    if (number == 0 || !ReadSectionEntry(stream, kPagesSection, &entry)) return false;
    if (!SeekTo(stream, entry.offset)) return false;
    uint32_t count = ReadU8(stream);
    count |= uint32_t(ReadU8(stream)) << 8;
    if (number > count) return false;
    HostBlock raw;
    if (!ReadIndexedBlob(stream, entry.offset, number - 1u, raw) || raw.size() == 0) return false;
    uint8_t* inflated = nullptr;
    size_t length = 0;
    if (!InflateSection(raw.data(), raw.size(), &inflated, &length)) return false;
    out.adopt(inflated, length);
    return true;
}

// Fragment records of one segment; false when the payload ends inside them.
bool ParseFragments(Cursor& in, BookSegment* segment) {
    uint16_t count = in.u16();
    // Every fragment takes at least four bytes (type, index, and a NUL or more).
    if (!in.ok() || size_t(count) * 4 > in.remaining()) return false;
    if (count == 0) return true;
    segment->fragments = HostAllocArray<BookFragment>(count);
    for (uint16_t i = 0; i < count; ++i) {
        BookFragment& f = segment->fragments[i];
        f = BookFragment{};
        f.type = in.u8();
        f.index = in.u16();
        if (f.type != 0) {
            f.text = in.text();
        } else {
            f.width = in.u32();
            f.height = in.u32();
        }
        // Count only complete fragments, so that freesegment releases exactly what exists.
        if (!in.ok()) {
            HostFree(f.text);
            f.text = nullptr;
            return false;
        }
        segment->fragment_count = uint16_t(i + 1);
    }
    return true;
}

bool ParsePage(const uint8_t* data, size_t size, BookPage* page) {
    Cursor in(data, size);
    uint16_t count = in.u16();
    if (!in.ok() || size_t(count) * 2 > in.remaining()) return false;
    if (count == 0) return true;
    page->segments = HostAllocArray<BookSegment>(count);
    for (uint16_t i = 0; i < count; ++i) {
        BookSegment& segment = page->segments[i];
        segment = BookSegment{};
        page->segment_count = uint16_t(i + 1);
        if (!ParseFragments(in, &segment)) return false;
    }
    return true;
}

}  // namespace

// ---- Container slots ------------------------------------------------------------------------

void ReadFirstWord(StreamSource* stream, const void*, uint16_t* word) {
    uint8_t bytes[2] = {0, 0};
    if (SeekTo(stream, 0)) ReadSome(stream, bytes, 2);
    *word = uint16_t(bytes[0] | bytes[1] << 8);
}

void ReadCover(StreamSource* stream, const void*, uint8_t** bytes, int32_t* length) {
    HostBlock cover;
    if (!ReadWholeSection(stream, kCoverSection, cover)) cover.reset();
    *length = int32_t(cover.size());
    *bytes = cover.release();
}

void ReadPageCount(StreamSource* stream, const void*, uint16_t* count) {
    *count = 0;
    SectionEntry entry;
    if (!ReadSectionEntry(stream, kPagesSection, &entry) || !SeekTo(stream, entry.offset)) return;
    uint16_t low = ReadU8(stream);
    uint16_t high = ReadU8(stream);
    *count = uint16_t(low + 256 * high);
}

void ReadImage(StreamSource* stream, const void*, uint16_t index, uint8_t** bytes,
               int32_t* length) {
    *bytes = nullptr;
    *length = 0;
    SectionEntry entry;
    if (!ReadSectionEntry(stream, kImagesSection, &entry)) return;
    // The blobs follow the index, so image 0's offset bounds the index: an entry beyond it
    // names no image.
    if (!SeekTo(stream, uint64_t(entry.offset) + 2)) return;
    uint32_t first_blob = ReadU32Bytes(stream);
    if (2 + 8 * (uint64_t(index) + 1) > first_blob) return;
    HostBlock image;
    if (!ReadIndexedBlob(stream, entry.offset, index, image)) return;
    *length = int32_t(image.size());
    *bytes = image.release();
}

// ---- Content records ------------------------------------------------------------------------

void ReadStyles(StreamSource* stream, const void*, BookStyle** styles, uint16_t* count) {
    *styles = nullptr;
    *count = 0;
    HostBlock payload;
    if (!InflateWholeSection(stream, kStylesSection, payload)) return;
    Cursor in(payload.data(), payload.size());
    uint16_t total = in.u16();
    in.seek(4);
    // Every style takes at least six bytes.
    if (!in.ok() || size_t(total) * 6 > in.remaining() || total == 0) return;
    BookStyle* table = HostAllocArray<BookStyle>(total);
    uint16_t filled = 0;
    for (; filled < total; ++filled) {
        BookStyle& s = table[filled];
        s = BookStyle{};
        s.size = in.u8();
        uint32_t b0 = in.u8(), b1 = in.u8(), b2 = in.u8();
        s.colour = b0 << 16 | b1 << 8 | b2;
        s.italic = in.u8();
        s.font_name = in.text();
        if (!in.ok()) break;
    }
    if (filled < total) {
        freeallstyle(table, filled);
        HostFree(table);
        return;
    }
    *styles = table;
    *count = total;
}

void ReadPage(StreamSource* stream, const void*, uint16_t page_number, BookPage* page) {
    *page = BookPage{};
    page->page_number = page_number;
    HostBlock payload;
    if (!ReadPagePayload(stream, page_number, payload)) return;
    if (!ParsePage(payload.data(), payload.size(), page)) {
        freepage(page);
        *page = BookPage{};
        page->page_number = page_number;
    }
}

void ReadChapters(StreamSource* stream, const void*, BookChapter** chapters, uint32_t* count) {
    *chapters = nullptr;
    *count = 0;
    HostBlock payload;
    if (!InflateWholeSection(stream, kChaptersSection, payload)) return;
    BuildChapterTree(payload.data(), payload.size(), chapters, count);
}

}  // namespace tomelo

// ---- Free functions -------------------------------------------------------------------------

extern "C" {

TOMELO_API void freefragment(BookFragment* fragment) {
    if (!fragment) return;
    if (fragment->type != 0) tomelo::HostFree(fragment->text);
    fragment->text = nullptr;
}

TOMELO_API void freesegment(BookSegment* segment) {
    if (!segment) return;
    if (segment->fragments) {
        for (uint16_t i = 0; i < segment->fragment_count; ++i) freefragment(&segment->fragments[i]);
        tomelo::HostFree(segment->fragments);
    }
    segment->fragments = nullptr;
    segment->fragment_count = 0;
}

TOMELO_API void freepage(BookPage* page) {
    if (!page) return;
    if (page->segments) {
        for (uint16_t i = 0; i < page->segment_count; ++i) freesegment(&page->segments[i]);
        tomelo::HostFree(page->segments);
    }
    page->segments = nullptr;
    page->segment_count = 0;
}

TOMELO_API void freebookchapter(BookChapter* chapter) {
    if (!chapter) return;
    tomelo::HostFree(chapter->title);
    chapter->title = nullptr;
    if (chapter->children) {
        freeallbookchapter(chapter->children, chapter->child_count);
        tomelo::HostFree(chapter->children);
    }
    chapter->children = nullptr;
    chapter->child_count = 0;
}

TOMELO_API void freeallbookchapter(BookChapter* chapters, uint32_t count) {
    if (!chapters) return;
    for (uint32_t i = 0; i < count; ++i) freebookchapter(&chapters[i]);
}

TOMELO_API void freestyle(BookStyle* style) {
    if (!style) return;
    tomelo::HostFree(style->font_name);
    style->font_name = nullptr;
}

TOMELO_API void freeallstyle(BookStyle* styles, uint32_t count) {
    if (!styles) return;
    for (uint32_t i = 0; i < count; ++i) freestyle(&styles[i]);
}

}  // extern "C"
