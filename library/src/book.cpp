// Placeholder: the book decoders are being written.
#include "book.h"

namespace tomelo {
void ReadFirstWord(StreamSource*, const void*, uint16_t* word) { *word = 0; }
void ReadCover(StreamSource*, const void*, uint8_t** bytes, int32_t* length) { *bytes = nullptr; *length = 0; }
void ReadChapters(StreamSource*, const void*, BookChapter** chapters, uint32_t* count) { *chapters = nullptr; *count = 0; }
void ReadStyles(StreamSource*, const void*, BookStyle** styles, uint16_t* count) { *styles = nullptr; *count = 0; }
void ReadPageCount(StreamSource*, const void*, uint16_t* count) { *count = 0; }
void ReadPage(StreamSource*, const void*, uint16_t, BookPage* page) { *page = BookPage{}; }
void ReadPageXhtml(StreamSource*, const void*, uint16_t, const char*, SaveImageCallback, char** text, int32_t* length) { *text = nullptr; *length = 0; }
void ReadImage(StreamSource*, const void*, uint16_t, uint8_t** bytes, int32_t* length) { *bytes = nullptr; *length = 0; }
}  // namespace tomelo

extern "C" {
TOMELO_API void freefragment(BookFragment*) {}
TOMELO_API void freesegment(BookSegment*) {}
TOMELO_API void freepage(BookPage*) {}
TOMELO_API void freebookchapter(BookChapter*) {}
TOMELO_API void freeallbookchapter(BookChapter*, uint32_t) {}
TOMELO_API void freestyle(BookStyle*) {}
TOMELO_API void freeallstyle(BookStyle*, uint32_t) {}
}
