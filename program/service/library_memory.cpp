#include "service/library_memory.h"

#include <windows.h>

#include <new>

#include "tomelodll.h"

void* LibraryAllocate(int32_t size) {
    // The library never checks the result: a block must come back or the process ends.
    uint8_t* block = new (std::nothrow) uint8_t[size > 0 ? static_cast<size_t>(size) : 1];
    if (block == nullptr) {
        ::FatalAppExitW(0, L"Out of memory");
    }
    return block;
}

void LibraryRelease(void* block) {
    delete[] static_cast<uint8_t*>(block);
}

void InstallLibraryAllocator() {
    memory.allocate = LibraryAllocate;
    memory.release = LibraryRelease;
}
