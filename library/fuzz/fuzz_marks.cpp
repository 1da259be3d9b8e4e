// The bookmark and note payload decoders over arbitrary bytes, read through a StreamSource.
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

// Delivers the bytes in pieces of at most 97 bytes, -1 at the end.
int32_t ReadAt(void* handle, void* buffer, int32_t offset, int32_t count) {
    auto* in = static_cast<Bytes*>(handle);
    size_t left = in->size - in->position;
    if (left == 0 || count <= 0) return -1;
    size_t n = left < size_t(count) ? left : size_t(count);
    if (n > 97) n = 97;
    memcpy(static_cast<uint8_t*>(buffer) + offset, in->data + in->position, n);
    in->position += n;
    return int32_t(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    memory.allocate = Allocate;
    memory.release = free;
    MarkFields fields{"", "", "", ""};
    // The first byte picks the decoder: bookmarks or notes (the same layout, two exports).
    bool notes = size > 0 && (data[0] & 1);
    Bytes in{data + (size > 0), size - (size > 0), 0};
    StreamSource stream{&in, 405, nullptr, nullptr, ReadAt, nullptr, nullptr};
    MarkList list;
    if (notes) booknotestruct(&stream, &fields, &list);
    else bookmarkstruct(&stream, &fields, &list);
    if (list.entries) {
        size_t sum = 0;
        for (uint32_t i = 0; i < list.count; ++i) sum += strlen(list.entries[i].text);
        if (sum == SIZE_MAX) abort();
    }
    if (notes) freebooknotestruct(&list);
    else freebookmarkstruct(&list);
    if (list.entries) abort();
    return 0;
}
