// Writer of book files (".tomelo"): the container header and section index, the cover, the
// chapter list, the style table, the pages with their segments and fragments, and the images.
// Used by the tests, the fuzz seeds, the benchmark, the substitute service and the book packer.
//
// The high-level entry point is WriteBook. The pieces it is made of are public as well, so that
// tests can craft damaged files (a short index, a bad zlib stream, offsets past the end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tomelo::writer {

using Bytes = std::vector<uint8_t>;

// One entry of the chapter list, in reading order (a parent directly before its sub-chapters).
struct Chapter {
    uint16_t page = 1;  // start page, from 1
    uint8_t level = 0;  // 0 for a top-level chapter, 1 for its sub-chapters, ...
    std::string title;  // UTF-8
};

struct Style {
    uint8_t size = 12;
    uint32_t colour = 0;  // 24-bit value; stored most significant byte first
    bool italic = false;
    std::string font_name;  // UTF-8; may carry a subset tag ending in "+"
};

// A run of text in a style, or a picture.
struct Fragment {
    uint8_t type = 1;    // 0: image, any other value: text
    uint16_t index = 0;  // style number (text) or image number (image)
    std::string text;    // text fragments only, UTF-8 without NUL
    uint32_t width = 0;  // image fragments only
    uint32_t height = 0;

    static Fragment Text(uint16_t style, std::string text);
    static Fragment Image(uint16_t image, uint32_t width, uint32_t height);
};

// A paragraph.
struct Segment {
    std::vector<Fragment> fragments;
};

struct Page {
    std::vector<Segment> segments;
};

struct Book {
    uint16_t first_word = 0;
    uint8_t flags = 0;
    Bytes cover;  // stored as is
    std::vector<Chapter> chapters;
    std::vector<Style> styles;
    std::vector<Page> pages;    // page 1 first; at most 65535
    std::vector<Bytes> images;  // image 0 first; stored as is
};

// Section kind bytes written into the index (the reader does not interpret them).
enum SectionKind : uint8_t {
    kCoverKind = 1,
    kChaptersKind = 2,
    kStylesKind = 3,
    kPagesKind = 4,
    kImagesKind = 5,
};

// ---- Payloads (uncompressed) ----------------------------------------------------------------

Bytes EncodeChapters(const std::vector<Chapter>& chapters);
Bytes EncodeStyles(const std::vector<Style>& styles);
Bytes EncodePage(const Page& page);

// A zlib stream (header, deflate data, Adler-32 trailer) of the bytes.
Bytes Compress(const Bytes& bytes, int level = 6);

// ---- Sections -------------------------------------------------------------------------------

// The page section: the page count, then (offset, size) of each blob relative to the section
// start, then the blobs in order. The blobs are stored as given (normally compressed pages).
Bytes PageSection(const std::vector<Bytes>& blobs);
// The image section: two bytes (the image count; the reader skips them), the (offset, size)
// index relative to the section start, then the images in order.
Bytes ImageSection(const std::vector<Bytes>& images);

// ---- Container ------------------------------------------------------------------------------

struct IndexEntry {
    uint8_t kind = 0;
    uint32_t offset = 0;  // absolute
    uint32_t size = 0;
};

struct Section {
    uint8_t kind = 0;
    Bytes bytes;
};

// The header alone: first word, flags, entry count and the entries as given (at most 255).
Bytes WriteHeader(uint16_t first_word, uint8_t flags, const std::vector<IndexEntry>& entries);

// Header, index and the sections back to back in the given order; `layout` (optional) receives
// the index as written.
Bytes WriteContainer(uint16_t first_word, uint8_t flags, const std::vector<Section>& sections,
                     std::vector<IndexEntry>* layout = nullptr);

// The five sections of a book in index order: cover, chapters (compressed), styles
// (compressed), pages (each page compressed), images.
std::vector<Section> BookSections(const Book& book);

// A complete book file.
Bytes WriteBook(const Book& book, std::vector<IndexEntry>* layout = nullptr);

// Little-endian helpers for crafting files.
void PutU16(Bytes& out, uint16_t value);
void PutU32(Bytes& out, uint32_t value);
void PatchU32(Bytes& out, size_t at, uint32_t value);

}  // namespace tomelo::writer
