// A book file of the library opened for the decoders of tomelodll.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tomelodll.h"

namespace tomelo::service {

// Points the library's allocator hook at the C heap; call once before any decoder runs.
void InstallLibraryAllocator();

struct ChapterEntry {
    std::string title;  // UTF-8
    int page = 1;
    int depth = 0;
};

struct StyleEntry {
    int size = 12;
    uint32_t colour = 0;  // the stored value: a Windows colour (red in the lowest byte)
    bool italic = false;
    std::string font_name;  // UTF-8, as stored (a subset tag may precede a "+")
};

class BookFile {
public:
    static std::unique_ptr<BookFile> Open(const std::filesystem::path& path);
    // A book held in memory (the bytes are kept by the object).
    static std::unique_ptr<BookFile> OpenBytes(std::string bytes);
    ~BookFile();
    BookFile(const BookFile&) = delete;
    BookFile& operator=(const BookFile&) = delete;

    int PageCount();
    // The contents tree flattened in reading order, with the depth of each entry.
    std::vector<ChapterEntry> Chapters();
    std::vector<StyleEntry> Styles();
    // Page n (from 1) as an XHTML document whose pictures are named prefix + number + ".png".
    std::optional<std::string> PageXhtml(int page, const std::string& image_prefix);
    std::optional<std::string> Image(int index);
    std::string Cover();

private:
    BookFile() = default;
    static int32_t ReadByte(void* handle);
    static int32_t Read(void* handle, void* buffer, int32_t count);
    static int32_t ReadAt(void* handle, void* buffer, int32_t offset, int32_t count);
    static int32_t Seek(void* handle, int32_t position);
    static int32_t Close(void* handle);

    // Fills the decoder table; false when the file is too large for the decoders.
    bool Start();

    std::string bytes_;  // the book when it is held in memory
    FILE* file_ = nullptr;
    int64_t size_ = 0;
    StreamSource source_{};
    BookDecoders decoders_{};
};

// Content type of picture bytes by their signature.
std::string ImageContentType(const std::string& bytes);

}  // namespace tomelo::service
