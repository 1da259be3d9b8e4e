/*
 * Turns a book path into a stream, has the library fill a table of decoder functions for it, and
 * forwards each read to the matching table entry. BookFile keeps the stream, the table and the
 * open flag, while results land in owner objects whose destructors give the memory back. Open has
 * to succeed first: until then a read calls no decoder.
 */
#include "reader/book_file.h"

#include <algorithm>

#include "service/library_memory.h"
#include "service/streams.h"

namespace reader {

namespace {

// The decoders take the user's field record for uniformity and do not read it.
const BookFields kNoFields{"", "", "", "", ""};

}  // namespace

BookStyles::~BookStyles() {
    if (styles_ != nullptr) {
        freeallstyle(styles_, count_);
        LibraryRelease(styles_);
    }
}

BookPageRecord::~BookPageRecord() {
    freepage(&page_);
}

BookChapters::~BookChapters() {
    if (chapters_ != nullptr) {
        freeallbookchapter(chapters_, count_);
        LibraryRelease(chapters_);
    }
}

BookBytes::~BookBytes() {
    Release();
}

void BookBytes::Release() {
    if (bytes_ != nullptr) {
        LibraryRelease(bytes_);
        bytes_ = nullptr;
    }
    length_ = 0;
}

BookFile::~BookFile() {
    Close();
}

std::wstring BookFile::PathOf(const std::wstring& userFolder, int bookId) {
    return userFolder + std::to_wstring(bookId) + L".tomelo";
}

bool BookFile::Open(const std::wstring& path) {
    // Closing first lets one object serve several books in turn; a failed open then leaves it
    // closed instead of on the old book.
    Close();
    StreamSource stream{};
    if (!OpenFileStream(path, stream)) {
        return false;
    }
    stream_ = stream;
    decoders_ = BookDecoders{};
    bookdownloadstruct(&stream_, &kNoFields, &decoders_);
    open_ = true;
    return true;
}

void BookFile::Close() {
    if (open_ && stream_.close != nullptr && stream_.handle != nullptr) {
        stream_.close(stream_.handle);
    }
    // Clearing the handle keeps the destructor from closing the same stream again after an
    // explicit Close.
    stream_ = StreamSource{};
    open_ = false;
}

void BookFile::ReadStyles(BookStyles& styles) {
    // An owner that is already filled is left alone, since overwriting its pointer would lose the
    // earlier table.
    if (open_ && decoders_.read_styles != nullptr && *styles.OutArray() == nullptr) {
        decoders_.read_styles(&stream_, &kNoFields, styles.OutArray(), styles.OutCount());
    }
}

void BookFile::ReadPage(int pageNumber, BookPageRecord& page) {
    // The decoder takes 16 bits, so without the range check page 65537 would wrap to page 1.
    if (open_ && decoders_.read_page != nullptr && pageNumber >= 1 && pageNumber <= 0xFFFF) {
        freepage(page.Out());
        decoders_.read_page(&stream_, &kNoFields, static_cast<uint16_t>(pageNumber), page.Out());
    }
}

void BookFile::ReadChapters(BookChapters& chapters) {
    if (open_ && decoders_.read_chapters != nullptr && *chapters.OutArray() == nullptr) {
        decoders_.read_chapters(&stream_, &kNoFields, chapters.OutArray(), chapters.OutCount());
    }
}

void BookFile::ReadImage(int index, BookBytes& bytes) {
    // Done before the checks, so that a rejected index yields no bytes instead of the previous
    // picture.
    bytes.Release();
    if (open_ && decoders_.read_image != nullptr && index >= 0 && index <= 0xFFFF) {
        decoders_.read_image(&stream_, &kNoFields, static_cast<uint16_t>(index), bytes.OutBytes(),
                             bytes.OutLength());
    }
}

int BookFile::ReadPageCount() {
    uint16_t count = 0;
    if (open_ && decoders_.read_page_count != nullptr) {
        decoders_.read_page_count(&stream_, &kNoFields, &count);
    }
    return count;
}

}  // namespace reader
