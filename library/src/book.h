// The book decoders behind the slots of BookDecoders.
#pragma once

#include "tomelodll.h"

namespace tomelo {

// Each decoder seeks the stream itself, so calls can come in any order, and sets its outputs even
// on failure. Blocks handed back come from the host allocator and are the caller's to release.
void ReadFirstWord(StreamSource* stream, const void* fields, uint16_t* word);
void ReadCover(StreamSource* stream, const void* fields, uint8_t** bytes, int32_t* length);
void ReadChapters(StreamSource* stream, const void* fields, BookChapter** chapters,
                  uint32_t* count);
void ReadStyles(StreamSource* stream, const void* fields, BookStyle** styles, uint16_t* count);
void ReadPageCount(StreamSource* stream, const void* fields, uint16_t* count);
// Pages count from 1, so page 0 comes back without segments.
void ReadPage(StreamSource* stream, const void* fields, uint16_t page_number, BookPage* page);
void ReadPageXhtml(StreamSource* stream, const void* fields, uint16_t page_number,
                   const char* image_prefix, SaveImageCallback save_image, char** text,
                   int32_t* length);
// Images count from 0, unlike pages.
void ReadImage(StreamSource* stream, const void* fields, uint16_t index, uint8_t** bytes,
               int32_t* length);

}  // namespace tomelo
