// A book file opened for reading: the stream over the file and the decoder table filled for it,
// with owners for what the decoders hand out (style table, page, chapter tree, picture bytes),
// each released through the library's free exports and the program's allocator.
//
// Opening order: the field record of the user (the decoders do not interpret it), the file
// opened read-only with a stream over it, bookdownloadstruct, then any decoder calls; the
// stream is closed when the object goes. Every object here lives on one thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "tomelodll.h"

namespace reader {

// The style table of a book (read_styles), released with freeallstyle and the array.
class BookStyles {
public:
    BookStyles() = default;
    BookStyles(const BookStyles&) = delete;
    BookStyles& operator=(const BookStyles&) = delete;
    ~BookStyles();

    uint16_t Count() const { return count_; }
    // Null past the table: a damaged page may name a style the table does not have.
    const BookStyle* At(uint16_t index) const { return index < count_ ? &styles_[index] : nullptr; }
    BookStyle** OutArray() { return &styles_; }
    uint16_t* OutCount() { return &count_; }

private:
    BookStyle* styles_ = nullptr;
    uint16_t count_ = 0;
};

// One decoded page (read_page), released with freepage.
class BookPageRecord {
public:
    BookPageRecord() = default;
    BookPageRecord(const BookPageRecord&) = delete;
    BookPageRecord& operator=(const BookPageRecord&) = delete;
    ~BookPageRecord();
    const BookPage& Page() const { return page_; }
    BookPage* Out() { return &page_; }

private:
    BookPage page_{};
};

// The chapter tree (read_chapters), released with freeallbookchapter and the array.
class BookChapters {
public:
    BookChapters() = default;
    BookChapters(const BookChapters&) = delete;
    BookChapters& operator=(const BookChapters&) = delete;
    ~BookChapters();
    const BookChapter* Chapters() const { return chapters_; }
    uint32_t Count() const { return count_; }
    BookChapter** OutArray() { return &chapters_; }
    uint32_t* OutCount() { return &count_; }

private:
    BookChapter* chapters_ = nullptr;
    uint32_t count_ = 0;
};

// Bytes of a picture (read_image or read_cover), released through the program's allocator.
class BookBytes {
public:
    BookBytes() = default;
    BookBytes(const BookBytes&) = delete;
    BookBytes& operator=(const BookBytes&) = delete;
    ~BookBytes();
    const uint8_t* Data() const { return bytes_; }
    int32_t Size() const { return bytes_ != nullptr && length_ > 0 ? length_ : 0; }
    uint8_t** OutBytes() { return &bytes_; }
    int32_t* OutLength() { return &length_; }
    // Gives the bytes back to the allocator now.
    void Release();

private:
    uint8_t* bytes_ = nullptr;
    int32_t length_ = 0;
};

class BookFile {
public:
    BookFile() = default;
    BookFile(const BookFile&) = delete;
    BookFile& operator=(const BookFile&) = delete;
    ~BookFile();

    // "<user folder><id>.tomelo".
    static std::wstring PathOf(const std::wstring& userFolder, int bookId);

    // Opens the file and fills the decoder table; false when the file cannot be opened.
    bool Open(const std::wstring& path);
    bool IsOpen() const { return open_; }
    void Close();

    // Each read is complete in itself; damaged or missing data gives an empty result.
    void ReadStyles(BookStyles& styles);
    void ReadPage(int pageNumber, BookPageRecord& page);
    void ReadChapters(BookChapters& chapters);
    void ReadImage(int index, BookBytes& bytes);
    // The page count section (for a record that names no page count).
    int ReadPageCount();

private:
    StreamSource stream_{};
    BookDecoders decoders_{};
    bool open_ = false;
};

}  // namespace reader
