/*
 * Turns a Book held in memory into the bytes of a book file, working from the inside out.
 * Chapters, styles and single pages are first encoded as plain little-endian records and
 * compressed, while the cover and images go in untouched. Pages and images are then gathered into
 * sections with an index of their own, and the container puts a header and an absolute index in
 * front of all sections. Sizes must be known before offsets can be written, so each layer is built
 * whole before the one around it. Oversized books and zlib failures are reported by exceptions.
 */
#include "book_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace tomelo::writer {

Fragment Fragment::Text(uint16_t style, std::string text) {
    Fragment f;
    f.type = 1;
    f.index = style;
    f.text = std::move(text);
    return f;
}

Fragment Fragment::Image(uint16_t image, uint32_t width, uint32_t height) {
    Fragment f;
    f.type = 0;
    f.index = image;
    f.width = width;
    f.height = height;
    return f;
}

// Low byte first: 0x1234 is stored as 34 12.
void PutU16(Bytes& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void PutU32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// Overwrites four bytes in place and never grows the buffer; at() throws std::out_of_range when
// they do not all lie inside it.
void PatchU32(Bytes& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.at(at + i) = uint8_t(value >> (8 * i));
}

namespace {

// The NUL is the only end mark, with no length stored, so a NUL inside the text would cut it short
// for a reader.
void PutText(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// (offset, size) index relative to the section start, then the blobs.
Bytes IndexedSection(uint16_t head, const std::vector<Bytes>& blobs) {
    Bytes out;
    PutU16(out, head);
    // The first blob follows the 2-byte head and 8 index bytes per blob. Blobs of 3 and 5 bytes
    // give 2 + 16 = 18, so the index holds (18, 3) and (21, 5) and the section is 26 bytes long.
    size_t offset = 2 + 8 * blobs.size();
    for (const Bytes& blob : blobs) {
        PutU32(out, uint32_t(offset));
        PutU32(out, uint32_t(blob.size()));
        offset += blob.size();
    }
    for (const Bytes& blob : blobs) out.insert(out.end(), blob.begin(), blob.end());
    return out;
}

}  // namespace

Bytes EncodeChapters(const std::vector<Chapter>& chapters) {
    Bytes out;
    PutU32(out, uint32_t(chapters.size()));
    for (const Chapter& c : chapters) {
        PutU16(out, c.page);
        out.push_back(c.level);
        PutText(out, c.title);
    }
    return out;
}

Bytes EncodeStyles(const std::vector<Style>& styles) {
    Bytes out;
    PutU16(out, uint16_t(styles.size()));
    PutU16(out, 0);
    for (const Style& s : styles) {
        out.push_back(s.size);
        // The colour goes high byte first, unlike the other numbers here: 0x336699 becomes 33 66
        // 99.
        out.push_back(uint8_t(s.colour >> 16));
        out.push_back(uint8_t(s.colour >> 8));
        out.push_back(uint8_t(s.colour));
        out.push_back(s.italic ? 1 : 0);
        PutText(out, s.font_name);
    }
    return out;
}

Bytes EncodePage(const Page& page) {
    Bytes out;
    PutU16(out, uint16_t(page.segments.size()));
    for (const Segment& segment : page.segments) {
        PutU16(out, uint16_t(segment.fragments.size()));
        for (const Fragment& f : segment.fragments) {
            out.push_back(f.type);
            PutU16(out, f.index);
            // The type decides what follows the index: a text or two 32-bit sizes. Fields
            // belonging to the other form are dropped silently.
            if (f.type != 0) {
                PutText(out, f.text);
            } else {
                PutU32(out, f.width);
                PutU32(out, f.height);
            }
        }
    }
    return out;
}

Bytes Compress(const Bytes& bytes, int level) {
    // compressBound gives the worst-case size. compress2 then replaces length with the size really
    // used, and the buffer is cut to it.
    uLongf length = compressBound(uLong(bytes.size()));
    Bytes out(length);
    int rc = compress2(out.data(), &length, bytes.data(), uLong(bytes.size()), level);
    if (rc != Z_OK) throw std::runtime_error("zlib compress2 failed");
    out.resize(length);
    return out;
}

Bytes PageSection(const std::vector<Bytes>& blobs) {
    return IndexedSection(uint16_t(blobs.size()), blobs);
}

Bytes ImageSection(const std::vector<Bytes>& images) {
    return IndexedSection(uint16_t(images.size()), images);
}

Bytes WriteHeader(uint16_t first_word, uint8_t flags, const std::vector<IndexEntry>& entries) {
    Bytes out;
    PutU16(out, first_word);
    out.push_back(flags);
    // The count is a single byte, so the caller has to keep to 255 entries; 256 would be written
    // as 0.
    out.push_back(uint8_t(entries.size()));
    for (const IndexEntry& e : entries) {
        out.push_back(e.kind);
        PutU32(out, e.offset);
        PutU32(out, e.size);
    }
    return out;
}

Bytes WriteContainer(uint16_t first_word, uint8_t flags, const std::vector<Section>& sections,
                     std::vector<IndexEntry>* layout) {
    if (sections.size() > 255) throw std::invalid_argument("more than 255 sections");
    std::vector<IndexEntry> entries;
    // The header takes 4 bytes and each entry 9 (kind, offset, size), so with two sections the
    // first one starts at 22.
    size_t offset = 4 + 9 * sections.size();
    for (const Section& s : sections) {
        entries.push_back({s.kind, uint32_t(offset), uint32_t(s.bytes.size())});
        offset += s.bytes.size();
    }
    // Offsets were narrowed to 32 bits in the loop above, but the sum is kept in size_t, and
    // throwing here discards the entries before they are written.
    if (offset > 0x7fffffffu) throw std::invalid_argument("book larger than 2 GB");
    Bytes out = WriteHeader(first_word, flags, entries);
    out.reserve(offset);
    for (const Section& s : sections) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    // Moved only after the header has been written from the entries; when an exception is thrown,
    // the caller's layout stays as it was.
    if (layout) *layout = std::move(entries);
    return out;
}

std::vector<Section> BookSections(const Book& book) {
    // The page count is stored in 16 bits by PageSection, which does not check it.
    if (book.pages.size() > 0xffff) throw std::invalid_argument("more than 65535 pages");
    std::vector<Bytes> blobs;
    blobs.reserve(book.pages.size());
    for (const Page& page : book.pages) blobs.push_back(Compress(EncodePage(page)));
    std::vector<Section> sections;
    // An empty part still gets its section, so the index has five entries in this order even for
    // an empty book.
    sections.push_back({kCoverKind, book.cover});
    sections.push_back({kChaptersKind, Compress(EncodeChapters(book.chapters))});
    sections.push_back({kStylesKind, Compress(EncodeStyles(book.styles))});
    sections.push_back({kPagesKind, PageSection(blobs)});
    sections.push_back({kImagesKind, ImageSection(book.images)});
    return sections;
}

Bytes WriteBook(const Book& book, std::vector<IndexEntry>* layout) {
    return WriteContainer(book.first_word, book.flags, BookSections(book), layout);
}

}  // namespace tomelo::writer
