// The chapter tree: the flat chapter list (pre-order, each entry with its depth) turned into
// nested BookChapter arrays, one host block of exactly child_count records per node.
//
// Built in two linear passes. The first finds each entry's parent with a stack of the open
// path: an entry lands under the nearest preceding entry of a lower level, so that levels that
// jump by more than one attach to the nearest existing ancestor. The second allocates each
// children array at its final size and places the entries in order.
#include <climits>

#include "book_internal.h"

namespace tomelo {

namespace {

constexpr uint32_t kRoot = UINT32_MAX;

struct FlatEntry {
    char* title;
    BookChapter* node;  // where the entry was placed in the tree
    uint32_t parent;
    uint32_t child_count;
    uint32_t placed;  // children placed so far
    uint16_t page;
    uint8_t level;
};

}  // namespace

void BuildChapterTree(const uint8_t* payload, size_t size, BookChapter** chapters,
                      uint32_t* count) {
    *chapters = nullptr;
    *count = 0;
    Cursor in(payload, size);
    uint32_t total = in.u32();
    // Every entry takes at least four bytes (page, level, NUL), which bounds what a damaged
    // count can make us allocate.
    if (!in.ok() || total == 0 || uint64_t(total) * 4 > in.remaining()) return;
    if (uint64_t(total) * sizeof(FlatEntry) > kMaxHostBlock) return;

    HostBlock flat_block(size_t(total) * sizeof(FlatEntry));
    auto* flat = reinterpret_cast<FlatEntry*>(flat_block.data());
    uint32_t parsed = 0;
    for (; parsed < total; ++parsed) {
        FlatEntry& e = flat[parsed];
        e.page = in.u16();
        e.level = in.u8();
        e.title = in.text();
        if (!in.ok()) break;
    }
    if (parsed < total) {
        for (uint32_t i = 0; i < parsed; ++i) HostFree(flat[i].title);
        return;
    }

    // Pass 1: parents and child counts. Levels strictly rise along the open path, so it never
    // holds more than 256 entries.
    uint32_t path[256];
    size_t depth = 0;
    uint32_t root_count = 0;
    for (uint32_t i = 0; i < total; ++i) {
        FlatEntry& e = flat[i];
        while (depth > 0 && flat[path[depth - 1]].level >= e.level) --depth;
        e.parent = depth > 0 ? path[depth - 1] : kRoot;
        e.child_count = 0;
        e.placed = 0;
        if (e.parent == kRoot)
            ++root_count;
        else
            ++flat[e.parent].child_count;
        path[depth++] = i;
    }

    // Pass 2: every parent precedes its children, so its node exists when they are placed.
    auto* top = HostAllocArray<BookChapter>(root_count);
    uint32_t top_placed = 0;
    for (uint32_t i = 0; i < total; ++i) {
        FlatEntry& e = flat[i];
        BookChapter* node;
        if (e.parent == kRoot) {
            node = &top[top_placed++];
        } else {
            FlatEntry& p = flat[e.parent];
            node = &p.node->children[p.placed++];
        }
        node->title = e.title;
        node->page = e.page;
        node->level = e.level;
        node->child_count = e.child_count;
        node->children = e.child_count ? HostAllocArray<BookChapter>(e.child_count) : nullptr;
        e.node = node;
    }
    *chapters = top;
    *count = root_count;
}

}  // namespace tomelo
