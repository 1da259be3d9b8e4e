/*
 * Lets the C decoders of tomelodll read a book from disk or from memory and copies what they
 * return into standard C++ types. Open and OpenBytes both end in a FILE stream, and Start wraps it
 * in a StreamSource whose callbacks receive the BookFile as their handle. Each query then runs one
 * decoder over that shared stream, copies the result and gives the decoder's memory back through
 * the allocator hook. InstallLibraryAllocator therefore has to run before any query.
 */
#include "book_file.h"

#include <cstdlib>
#include <cstring>

namespace tomelo::service {
namespace {

// The extra byte means that a request for 0 bytes still asks malloc for a real block. A negative
// size or exhausted memory ends the process, so a decoder does not get a null block from here.
void* Allocate(int32_t size) {
    if (size < 0) std::abort();
    void* block = std::malloc(size_t(size) + 1);
    if (!block) std::abort();
    return block;
}

void Release(void* block) {
    std::free(block);
}

// The fields record the decoders receive; they do not interpret it.
const ShelfFields kNoFields{"", "", ""};

int32_t IgnoreImage(const uint8_t*, int32_t, uint16_t) {
    return 0;
}

// Writes a chapter before its children, which gives reading order: a chapter at depth 0 is
// followed by its sections at depth 1. A missing title becomes an empty string.
void Flatten(const BookChapter* chapters, uint32_t count, int depth,
             std::vector<ChapterEntry>* out) {
    for (uint32_t i = 0; i < count; ++i) {
        out->push_back({chapters[i].title ? chapters[i].title : "", chapters[i].page, depth});
        Flatten(chapters[i].children, chapters[i].child_count, depth + 1, out);
    }
}

}  // namespace

void InstallLibraryAllocator() {
    memory = HostAllocator{Allocate, Release};
}

std::unique_ptr<BookFile> BookFile::Open(const std::filesystem::path& path) {
    std::unique_ptr<BookFile> book(new BookFile());
    book->file_ = std::fopen(path.c_str(), "rb");
    if (!book->file_) return nullptr;
    std::error_code ec;
    book->size_ = int64_t(std::filesystem::file_size(path, ec));
    // Returning early destroys `book`, whose destructor closes the stream opened above.
    if (ec) return nullptr;
    if (!book->Start()) return nullptr;
    return book;
}

std::unique_ptr<BookFile> BookFile::OpenBytes(std::string bytes) {
    std::unique_ptr<BookFile> book(new BookFile());
    book->bytes_ = std::move(bytes);
    if (book->bytes_.empty()) return nullptr;
    // The stream reads directly from bytes_, so that string must not change or move while the
    // stream is open.
    book->file_ = fmemopen(book->bytes_.data(), book->bytes_.size(), "rb");
    if (!book->file_) return nullptr;
    book->size_ = int64_t(book->bytes_.size());
    if (!book->Start()) return nullptr;
    return book;
}

bool BookFile::Start() {
    // The decoders address the file with 32-bit offsets.
    if (size_ > INT32_MAX) return false;
    // The source keeps the address of this object, so a BookFile has to stay where it was created;
    // the factories return a unique_ptr and copying is deleted.
    source_ = StreamSource{this, 0, ReadByte, Read, ReadAt, Seek, Close};
    bookdownloadstruct(&source_, &kNoFields, &decoders_);
    return true;
}

BookFile::~BookFile() {
    // Runs before the members are destroyed, so a memory stream is closed while bytes_ still
    // exists. file_ is null when opening failed or the bytes were empty.
    if (file_) std::fclose(file_);
}

// The end of the file reads as 0, which a decoder cannot tell from a stored zero byte.
int32_t BookFile::ReadByte(void* handle) {
    int c = std::fgetc(static_cast<BookFile*>(handle)->file_);
    return c == EOF ? 0 : c;
}

// Gives the number of bytes read, which may be less than `count`, or -1 when nothing was read.
int32_t BookFile::Read(void* handle, void* buffer, int32_t count) {
    if (count <= 0) return -1;
    size_t got = std::fread(buffer, 1, size_t(count), static_cast<BookFile*>(handle)->file_);
    return got == 0 ? -1 : int32_t(got);
}

// `offset` is a position in the buffer, not in the file; reading goes on from the current file
// position.
int32_t BookFile::ReadAt(void* handle, void* buffer, int32_t offset, int32_t count) {
    return Read(handle, static_cast<char*>(buffer) + offset, count);
}

int32_t BookFile::Seek(void* handle, int32_t position) {
    std::fseek(static_cast<BookFile*>(handle)->file_, position, SEEK_SET);
    return position;
}

// Does nothing because the BookFile owns the stream and later queries still need it.
int32_t BookFile::Close(void*) {
    return 0;
}

int BookFile::PageCount() {
    // Starts at 0, so a decoder that writes no count makes the book look empty.
    uint16_t count = 0;
    decoders_.read_page_count(&source_, &kNoFields, &count);
    return count;
}

std::vector<ChapterEntry> BookFile::Chapters() {
    BookChapter* chapters = nullptr;
    uint32_t count = 0;
    decoders_.read_chapters(&source_, &kNoFields, &chapters, &count);
    std::vector<ChapterEntry> entries;
    Flatten(chapters, count, 0, &entries);
    // The entries are copies by now. The array itself is released last because freeallbookchapter
    // still takes it as an argument.
    if (chapters) {
        freeallbookchapter(chapters, count);
        memory.release(chapters);
    }
    return entries;
}

std::vector<StyleEntry> BookFile::Styles() {
    BookStyle* styles = nullptr;
    uint16_t count = 0;
    decoders_.read_styles(&source_, &kNoFields, &styles, &count);
    std::vector<StyleEntry> entries;
    for (uint16_t i = 0; styles && i < count; ++i) {
        entries.push_back({styles[i].size, styles[i].colour, styles[i].italic != 0,
                           styles[i].font_name ? styles[i].font_name : ""});
    }
    if (styles) {
        freeallstyle(styles, count);
        memory.release(styles);
    }
    return entries;
}

std::optional<std::string> BookFile::PageXhtml(int page, const std::string& image_prefix) {
    // The count has 16 bits, so a page that passes this check fits the cast to uint16_t below.
    // Each call reads the page count again.
    if (page < 1 || page > PageCount()) return std::nullopt;
    char* text = nullptr;
    int32_t length = 0;
    decoders_.read_page_xhtml(&source_, &kNoFields, uint16_t(page), image_prefix.c_str(),
                              IgnoreImage, &text, &length);
    if (!text) return std::nullopt;
    // The text is copied by length, and a negative length counts as 0.
    std::string xhtml(text, size_t(length < 0 ? 0 : length));
    memory.release(text);
    return xhtml;
}

std::optional<std::string> BookFile::Image(int index) {
    // Picture numbers have 16 bits; without this check 65536 would wrap to picture 0.
    if (index < 0 || index > 65535) return std::nullopt;
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    decoders_.read_image(&source_, &kNoFields, uint16_t(index), &bytes, &length);
    if (!bytes) return std::nullopt;
    std::string image(reinterpret_cast<char*>(bytes), size_t(length < 0 ? 0 : length));
    memory.release(bytes);
    return image;
}

// A book without a cover gives an empty string, unlike Image, which returns nothing for a missing
// picture.
std::string BookFile::Cover() {
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    decoders_.read_cover(&source_, &kNoFields, &bytes, &length);
    if (!bytes) return {};
    std::string cover(reinterpret_cast<char*>(bytes), size_t(length < 0 ? 0 : length));
    memory.release(bytes);
    return cover;
}

// rfind with position 0 tests only the start of the bytes. Any XML declaration counts as SVG, and
// an SVG with leading white space ends up as application/octet-stream.
std::string ImageContentType(const std::string& bytes) {
    if (bytes.rfind("\x89PNG", 0) == 0) return "image/png";
    if (bytes.rfind("\xFF\xD8", 0) == 0) return "image/jpeg";
    if (bytes.rfind("GIF8", 0) == 0) return "image/gif";
    if (bytes.rfind("<svg", 0) == 0 || bytes.rfind("<?xml", 0) == 0) return "image/svg+xml";
    return "application/octet-stream";
}

}  // namespace tomelo::service
