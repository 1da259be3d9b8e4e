// The export frame: the allocator hook and the decoder table.
#include "book.h"
#include "tomelodll.h"

extern "C" {

// Both functions must be set before a decoder runs, since HostAlloc calls straight through them;
// filling the table below needs no allocator.
TOMELO_API HostAllocator memory = {nullptr, nullptr};

// The stream is not touched, and the result is 0 even for a null table.
TOMELO_API int32_t bookdownloadstruct(StreamSource*, const void*, BookDecoders* decoders) {
    if (!decoders) return 0;
    decoders->read_first_word = tomelo::ReadFirstWord;
    decoders->read_cover = tomelo::ReadCover;
    decoders->read_chapters = tomelo::ReadChapters;
    decoders->read_styles = tomelo::ReadStyles;
    decoders->read_page_count = tomelo::ReadPageCount;
    decoders->read_page = tomelo::ReadPage;
    decoders->read_page_xhtml = tomelo::ReadPageXhtml;
    decoders->read_image = tomelo::ReadImage;
    return 0;
}

}  // extern "C"
