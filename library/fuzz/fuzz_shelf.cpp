// The shelf payload decoder over arbitrary bytes, read through a StreamSource in short pieces.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tomelodll.h"

namespace {

void* Allocate(int32_t size) {
    if (size < 0) abort();
    return malloc(size_t(size));
}

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t position;
};

// Delivers the bytes in pieces of at most 61 bytes, -1 at the end.
int32_t ReadAt(void* handle, void* buffer, int32_t offset, int32_t count) {
    auto* in = static_cast<Bytes*>(handle);
    size_t left = in->size - in->position;
    if (left == 0 || count <= 0) return -1;
    size_t n = left < size_t(count) ? left : size_t(count);
    if (n > 61) n = 61;
    memcpy(static_cast<uint8_t*>(buffer) + offset, in->data + in->position, n);
    in->position += n;
    return int32_t(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    memory.allocate = Allocate;
    memory.release = free;
    Bytes in{data, size, 0};
    StreamSource stream{&in, 403, nullptr, nullptr, ReadAt, nullptr, nullptr};
    ShelfFields fields{"", "", ""};
    ShelfList list;
    bookshelfstruct(&stream, &fields, &list);
    if (list.entries) {
        // Touch every text to let the sanitizer check its block.
        size_t sum = 0;
        for (uint32_t i = 0; i < list.count; ++i) {
            const ShelfEntry& e = list.entries[i];
            sum += strlen(e.title) + strlen(e.author) + strlen(e.category) + e.bookid;
        }
        if (sum == SIZE_MAX) abort();
    }
    freebookshelfstruct(&list);
    if (list.entries) abort();
    return 0;
}
