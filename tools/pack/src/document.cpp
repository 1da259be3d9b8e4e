/*
 * Reads a source document with the reader its file extension selects, lays its blocks out as the
 * pages of a book, and stores that book on disk. Data passes from ReadDocument as a Document
 * through Paginate, which builds a writer::Book, to WriteBookFile, which encodes it. During layout
 * the runs share numbered styles and long text is cut into fragments, while a page number is noted
 * for each block so that the table of contents can be resolved once the pages exist.
 */
#include "document.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "formats.h"
#include "picture.h"
#include "utf8_path.h"

namespace tomelo::pack {
namespace {

// Styles are stored as Windows colour values (red in the lowest byte).
uint32_t ColourValue(uint32_t rgb) {
    // Red and blue change places and green stays: 0x1F3A5F becomes 0x5F3A1F.
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

// Gives equal looks the same number, in order of first use. A number is the position in styles_,
// and fragments already hold it, so entries may only be appended, never reordered or removed.
class StyleTable {
public:
    uint16_t For(int heading, const Run& run) {
        uint8_t size = heading == 1   ? 22
                       : heading == 2 ? 18
                       : heading == 3 ? 16
                       : heading      ? 14
                                      : 12;
        // Monospace wins over bold and heading. Bold has no field of its own in the style: it
        // shows only as the change to Arial, so a bold run inside a heading gets the same style as
        // a plain one.
        const char* font = run.monospace           ? "Courier New"
                           : (heading || run.bold) ? "Arial"
                                                   : "Times New Roman";
        uint32_t rgb = run.colour ? *run.colour : heading ? 0x1F3A5F : 0x000000;
        auto key = std::make_tuple(size, std::string(font), rgb, run.italic);
        auto found = index_.find(key);
        if (found != index_.end()) return found->second;
        uint16_t number = uint16_t(styles_.size());
        styles_.push_back({size, ColourValue(rgb), run.italic, font});
        index_.emplace(key, number);
        return number;
    }
    std::vector<writer::Style> styles() const { return styles_; }

private:
    std::vector<writer::Style> styles_;
    std::map<std::tuple<uint8_t, std::string, uint32_t, bool>, uint16_t> index_;
};

// Cuts text into pieces of at most `limit` bytes at character boundaries, preferring a space.
std::vector<std::string> Pieces(const std::string& text, size_t limit) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = std::min(text.size(), start + limit);
        if (end < text.size()) {
            // A space counts only in the second half of the piece, so that an early one does not
            // leave a tiny fragment. It stays with the piece before it, so the pieces joined give
            // the text back: with a limit of 10, "hello big world" becomes "hello big " and
            // "world". Without such a space the cut moves back over UTF-8 continuation bytes, but
            // keeps at least one byte so that the loop advances.
            size_t space = text.rfind(' ', end);
            if (space != std::string::npos && space > start + limit / 2) {
                end = space + 1;
            } else {
                while (end > start + 1 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
            }
        }
        pieces.push_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

// A hash of the title's bytes picks the background, so the same title gets the same cover each
// time.
std::string GeneratedCover(const std::string& title) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : title) hash = (hash ^ c) * 16777619u;
    // The mask adds at most 0x3F to each channel, so the result is at most 0x5F6F7F: no channel
    // carries into the next and the background stays dark.
    uint32_t colour = 0x203040 + (hash & 0x3F3F3F);
    service::Canvas canvas(300, 400, colour);
    canvas.VerticalGradient(colour, 0x101010);
    canvas.Fill(24, 24, 252, 3, 0xEEEEEE);
    canvas.Fill(24, 373, 252, 3, 0xEEEEEE);
    canvas.Fill(50, 110, 200, 70, 0xF4EFE6);
    canvas.Disc(150, 280, 45, 0xF4EFE6);
    return canvas.Png();
}

}  // namespace

bool IsUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        uint8_t c = uint8_t(text[i]);
        // The top bits of the lead byte give the length of the sequence, for example 0xE2 >> 4 is
        // 14, so three bytes. A stray continuation byte gives 0 and is refused, as is a sequence
        // cut off by the end of the text.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((uint8_t(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Takes width and height from the header without decoding the picture. The PNG fields are
// big-endian and the GIF ones little-endian; an unknown or too short file gives {0, 0}.
std::pair<uint32_t, uint32_t> PictureSize(const std::string& b) {
    auto u8 = [&](size_t i) { return i < b.size() ? uint32_t(uint8_t(b[i])) : 0u; };
    if (b.size() >= 24 && b.compare(0, 4, "\x89PNG") == 0)
        return {u8(16) << 24 | u8(17) << 16 | u8(18) << 8 | u8(19),
                u8(20) << 24 | u8(21) << 16 | u8(22) << 8 | u8(23)};
    if (b.size() >= 10 && b.compare(0, 4, "GIF8") == 0)
        return {u8(6) | u8(7) << 8, u8(8) | u8(9) << 8};
    if (b.size() >= 4 && u8(0) == 0xFF && u8(1) == 0xD8) {
        size_t i = 2;
        while (i + 9 < b.size()) {
            if (u8(i) != 0xFF) return {0, 0};
            uint8_t marker = uint8_t(u8(i + 1));
            uint32_t length = u8(i + 2) << 8 | u8(i + 3);
            // These markers are the JPEG frame headers; C4, C8 and CC lie in the same range but
            // carry no size. The frame stores height before width, hence the swapped offsets.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                marker != 0xCC)
                return {u8(i + 7) << 8 | u8(i + 8), u8(i + 5) << 8 | u8(i + 6)};
            // The length counts its own two bytes but not the two of the marker.
            i += 2 + length;
        }
    }
    return {0, 0};
}

writer::Book Paginate(const Document& document, const PackOptions& options) {
    writer::Book book;
    StyleTable styles;
    std::vector<int> block_page(document.blocks.size(), 1);
    writer::Page page;
    size_t page_chars = 0;
    // Moves the open page into the book and starts a fresh one with its count at zero. A page
    // without segments is not added, so a call too many leaves no blank page.
    auto new_page = [&] {
        if (page.segments.empty()) return;
        book.pages.push_back(std::move(page));
        page = writer::Page();
        page_chars = 0;
    };
    for (size_t b = 0; b < document.blocks.size(); ++b) {
        const Block& block = document.blocks[b];
        // Headings of level 1 and 2 open a page just as an explicit break does, but not while
        // nothing has been counted on the current one.
        if ((block.page_break || (block.heading && block.heading <= 2)) && page_chars > 0)
            new_page();
        if (block.image >= 0) {
            auto [w, h] = PictureSize(document.images[size_t(block.image)]);
            page_chars += options.page_chars / 4;  // a picture takes room on the page
            if (page_chars > options.page_chars && !page.segments.empty()) new_page();
            block_page[b] = int(book.pages.size()) + 1;
            page.segments.push_back({{writer::Fragment::Image(uint16_t(block.image), w, h)}});
            continue;
        }
        block_page[b] = int(book.pages.size()) + 1;
        writer::Segment segment;
        for (const Run& run : block.runs) {
            uint16_t style = styles.For(block.heading, run);
            for (const std::string& piece : Pieces(run.text, options.fragment_bytes)) {
                // The room is counted in bytes. With 100 allowed and 90 used, a piece of 20 closes
                // the started segment on the old page and continues on the next. The second
                // condition lets a piece larger than a page stand on an empty one.
                if (page_chars + piece.size() > options.page_chars && page_chars > 0) {
                    if (!segment.fragments.empty()) page.segments.push_back(std::move(segment));
                    segment = writer::Segment();
                    new_page();
                }
                segment.fragments.push_back(writer::Fragment::Text(style, piece));
                page_chars += piece.size();
            }
        }
        if (!segment.fragments.empty()) page.segments.push_back(std::move(segment));
    }
    // The last page is still open here and would be lost without this call. An empty document then
    // gets one blank page, so page 1 exists.
    new_page();
    if (book.pages.empty()) book.pages.emplace_back();
    // Page numbers are stored in 16 bits, so later pages are dropped and the chapter numbers below
    // are capped to match.
    if (book.pages.size() > 65535) book.pages.resize(65535);

    // Starting at -1 forces the first entry to level 0: levels 2, 3, 1 become 0, 1, 1.
    int previous_level = -1;
    for (const ContentsEntry& entry : document.contents) {
        // A level never climbs more than one step below the previous entry.
        int level = std::min(entry.level, previous_level + 1);
        previous_level = level;
        // An entry whose block lies past the last one points to the last page.
        int page_number =
            entry.block < block_page.size() ? block_page[entry.block] : int(book.pages.size());
        book.chapters.push_back(
            {uint16_t(std::min(page_number, 65535)), uint8_t(level), entry.title});
    }
    book.styles = styles.styles();
    // A document without text, such as one of pictures only, uses no style; the table still gets
    // one entry.
    if (book.styles.empty()) book.styles.push_back({12, 0, false, "Times New Roman"});
    for (const std::string& image : document.images)
        book.images.emplace_back(image.begin(), image.end());
    std::string cover = document.cover.empty() ? GeneratedCover(document.title) : document.cover;
    book.cover.assign(cover.begin(), cover.end());
    return book;
}

// The extension is compared in lower case, so "Book.EPUB" is read as an EPUB. Any other extension,
// or none, means plain text.
std::optional<Document> ReadDocument(const std::string& path, std::string* error) {
    std::string lower = PathUtf8(Utf8Path(path).extension());
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == ".epub") return ReadEpub(path, error);
    if (lower == ".md" || lower == ".markdown") return ReadMarkdown(path, error);
    return ReadText(path, error);
}

// Writes a temporary file beside the target and renames it into place, so a failed write leaves an
// existing book as it was. The process id in the name keeps two processes from writing to the same
// temporary file.
bool WriteBookFile(const std::string& path, const writer::Book& book, std::string* error) {
    writer::Bytes bytes = writer::WriteBook(book);
    const std::filesystem::path target = Utf8Path(path);
    const std::filesystem::path temp = Utf8Path(path + ".part-" + std::to_string(getpid()));
    std::error_code ignored;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Closing flushes what is still buffered, so the stream is checked only afterwards; a full
        // disk may show up only here.
        out.close();
        if (!out) {
            std::filesystem::remove(temp, ignored);
            *error = "cannot write " + path;
            return false;
        }
    }
    // Replaces a book file already there, on Windows too (where a plain rename would not).
    std::error_code failed;
    std::filesystem::rename(temp, target, failed);
    if (failed) {
        std::filesystem::remove(temp, ignored);
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace tomelo::pack
