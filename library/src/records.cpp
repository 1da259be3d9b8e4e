// Shelf, bookmark and note payloads: a zlib stream read whole from a StreamSource, decoded into
// lists of host blocks.
#include "records.h"

#include <cstring>

#include "host.h"

namespace tomelo {

// Even a stream that delivers nothing gives true, with a block and a length of 0, so a caller must
// free the block after each true return.
bool ReadPayload(StreamSource* stream, size_t limit, uint8_t** bytes, size_t* length) {
    constexpr size_t kFirstRead = 128;
    *bytes = nullptr;
    *length = 0;
    if (!stream || !stream->read_at) return false;
    // Offsets and sizes travel to read_at as int32_t, and this cap keeps the casts below from
    // losing bits.
    if (limit > size_t(INT32_MAX)) limit = size_t(INT32_MAX);
    // The buffer doubles as it fills, so that a large payload is not copied over and over.
    size_t capacity = kFirstRead < limit ? kFirstRead : limit;
    size_t total = 0;
    uint8_t* buffer = static_cast<uint8_t*>(HostAlloc(capacity));
    for (;;) {
        if (total == capacity) {
            if (capacity >= limit) {
                HostFree(buffer);
                return false;
            }
            // Comparing with half the limit first keeps the doubling from passing the limit or
            // overflowing. With a limit of 300 the capacity goes 128, 256, 300.
            size_t larger = capacity > limit / 2 ? limit : capacity * 2;
            uint8_t* grown = static_cast<uint8_t*>(HostAlloc(larger));
            std::memcpy(grown, buffer, total);
            HostFree(buffer);
            buffer = grown;
            capacity = larger;
        }
        int32_t want = static_cast<int32_t>(capacity - total);
        int32_t got = stream->read_at(stream->handle, buffer, static_cast<int32_t>(total), want);
        // Zero and negative results both end the stream and keep what has been gathered, so a read
        // error midway is not reported here.
        if (got <= 0) break;
        // The count is clamped to what was asked for, so an oversized return value cannot push
        // total past the capacity.
        total += size_t(got > want ? want : got);
    }
    *bytes = buffer;
    *length = total;
    return true;
}

namespace {

// The inflated payload, or false when there is none (nothing read, too large, damaged).
bool InflatePayload(StreamSource* stream, uint8_t** inflated, size_t* inflated_length) {
    uint8_t* raw;
    size_t raw_length;
    *inflated = nullptr;
    *inflated_length = 0;
    if (!ReadPayload(stream, kMaxPayloadBytes, &raw, &raw_length)) return false;
    bool ok = InflateSection(raw, raw_length, inflated, inflated_length);
    HostFree(raw);
    return ok;
}

// Releases the texts but not the array, which stays with the caller. The pointers are cleared so
// that a later pass cannot free the same text again.
void FreeShelfEntries(ShelfEntry* entries, uint32_t count) {
    if (!entries) return;
    for (uint32_t i = 0; i < count; ++i) {
        HostFree(entries[i].title);
        entries[i].title = nullptr;
        HostFree(entries[i].author);
        entries[i].author = nullptr;
        HostFree(entries[i].category);
        entries[i].category = nullptr;
    }
}

void FreeMarkEntries(MarkEntry* entries, uint32_t count) {
    if (!entries) return;
    for (uint32_t i = 0; i < count; ++i) {
        HostFree(entries[i].text);
        entries[i].text = nullptr;
    }
}

// Smallest encoded entries: the fixed fields plus one NUL per text.
constexpr size_t kMinShelfEntry = 4 + 2 + 1 + 3;
constexpr size_t kMinMarkEntry = 2 + 1;

// A payload that ends before its count of entries yields an empty list, not a partial one.
void DecodeShelf(const uint8_t* bytes, size_t length, ShelfList* list) {
    Cursor in(bytes, length);
    uint16_t head = in.u16();
    uint32_t count = in.u32();
    // The count is checked against the bytes left before anything is allocated for it: with 50
    // bytes remaining, at most 5 entries of 10 bytes can follow, so a count of 6 is refused.
    if (!in.ok() || count > in.remaining() / kMinShelfEntry) return;
    ShelfEntry* entries = HostAllocArray<ShelfEntry>(count);
    // The failure path below frees the texts of all count entries, including those the loop never
    // reached, so their pointers must start as null.
    std::memset(entries, 0, sizeof(ShelfEntry) * count);
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        ShelfEntry& e = entries[i];
        e.bookid = in.u32();
        e.pages = in.u16();
        e.kind = in.u8();
        e.title = in.text();
        e.author = in.text();
        e.category = in.text();
    }
    if (!in.ok()) {
        FreeShelfEntries(entries, count);
        HostFree(entries);
        return;
    }
    // The list is filled in last, once every entry has decoded; until then the caller's zeroed
    // list stays untouched.
    list->head = head;
    list->count = count;
    list->entries = entries;
}

void DecodeMarks(const uint8_t* bytes, size_t length, MarkList* list) {
    Cursor in(bytes, length);
    uint16_t head = in.u16();
    // Marks carry a 16-bit count where the shelf has a 32-bit one, so a list holds at most 65535
    // entries.
    uint32_t count = in.u16();
    if (!in.ok() || count > in.remaining() / kMinMarkEntry) return;
    MarkEntry* entries = HostAllocArray<MarkEntry>(count);
    std::memset(entries, 0, sizeof(MarkEntry) * count);
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        entries[i].page = in.u16();
        entries[i].text = in.text();
    }
    if (!in.ok()) {
        FreeMarkEntries(entries, count);
        HostFree(entries);
        return;
    }
    list->head = head;
    list->count = count;
    list->entries = entries;
}

// Shared by bookmarks and notes. The list is reset first, so each early exit leaves it empty. The
// result is 0 either way, and a failure shows only as an empty list.
int32_t DecodeMarkPayload(StreamSource* stream, MarkList* list) {
    if (!list) return 0;
    *list = MarkList{};
    uint8_t* inflated;
    size_t length;
    if (!InflatePayload(stream, &inflated, &length)) return 0;
    DecodeMarks(inflated, length, list);
    HostFree(inflated);
    return 0;
}

}  // namespace
}  // namespace tomelo

extern "C" {

// Returns 0 whatever happens, so callers judge by the list. The second parameter is ignored.
TOMELO_API int32_t bookshelfstruct(StreamSource* stream, const void*, ShelfList* list) {
    if (!list) return 0;
    *list = ShelfList{};
    uint8_t* inflated;
    size_t length;
    if (!tomelo::InflatePayload(stream, &inflated, &length)) return 0;
    tomelo::DecodeShelf(inflated, length, list);
    tomelo::HostFree(inflated);
    return 0;
}

TOMELO_API int32_t bookmarkstruct(StreamSource* stream, const void*, MarkList* list) {
    return tomelo::DecodeMarkPayload(stream, list);
}

TOMELO_API int32_t booknotestruct(StreamSource* stream, const void*, MarkList* list) {
    return tomelo::DecodeMarkPayload(stream, list);
}

// Frees the texts before the array that points to them. Clearing entries makes a repeated call
// skip the texts; count keeps its old value and must not be used afterwards. The ShelfList itself
// belongs to the caller.
TOMELO_API void freebookshelfstruct(ShelfList* list) {
    if (!list) return;
    tomelo::FreeShelfEntries(list->entries, list->count);
    tomelo::HostFree(list->entries);
    list->entries = nullptr;
}

// Works for bookmark and note lists alike, since both decoders fill the same MarkList.
TOMELO_API void freebookmarkstruct(MarkList* list) {
    if (!list) return;
    tomelo::FreeMarkEntries(list->entries, list->count);
    tomelo::HostFree(list->entries);
    list->entries = nullptr;
}

#if !defined(_WIN32)
// One routine under two names; the Windows export table makes the same alias.
TOMELO_API void freebooknotestruct(MarkList* list) __attribute__((alias("freebookmarkstruct")));
#endif

}  // extern "C"
