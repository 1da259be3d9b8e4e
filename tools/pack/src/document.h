// The packer's model of a text: blocks of styled runs and pictures, headings that become the
// contents, and the pagination that turns it into a book.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "book_writer.h"

namespace tomelo::pack {

struct Run {
    std::string text;  // UTF-8
    bool bold = false;
    bool italic = false;
    bool monospace = false;
    std::optional<uint32_t> colour;  // 0xRRGGBB as written in CSS
};

struct Block {
    int heading = 0;  // 1-6 for a heading, 0 for a paragraph
    std::vector<Run> runs;
    int image = -1;           // a picture block: the image number
    bool page_break = false;  // starts a new page (a new chapter file)
};

struct ContentsEntry {
    std::string title;
    int level = 0;     // 0 for top level
    size_t block = 0;  // the block the entry points at
};

struct Document {
    std::string title, author;
    std::vector<Block> blocks;
    std::vector<ContentsEntry> contents;
    std::vector<std::string> images;  // picture files as stored
    std::string cover;                // picture file, or empty for a generated cover
};

struct PackOptions {
    size_t page_chars = 1800;     // text bytes per page, about
    size_t fragment_bytes = 512;  // longest text fragment
};

// Builds the book: pages of segments and fragments, the style table, the chapter list, the
// images and the cover (generated when the document has none).
writer::Book Paginate(const Document& document, const PackOptions& options);

// Width and height of a PNG, JPEG or GIF picture; 0, 0 when unknown.
std::pair<uint32_t, uint32_t> PictureSize(const std::string& bytes);

// True when the bytes are well-formed UTF-8.
bool IsUtf8(const std::string& text);

// Writes the book through a temporary file that is renamed into place, so that a failure leaves
// no partial file.
bool WriteBookFile(const std::string& path, const writer::Book& book, std::string* error);

}  // namespace tomelo::pack
