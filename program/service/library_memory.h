// The program's allocator for tomelodll: every block the library hands out comes from here.
#pragma once

#include <cstdint>

// Stores the allocator pair in the library's `memory` hook; call once before the first export.
void InstallLibraryAllocator();
// The pair itself: a block of at least size bytes (never null: the process ends when memory is
// exhausted), and its release.
void* LibraryAllocate(int32_t size);
void LibraryRelease(void* block);
