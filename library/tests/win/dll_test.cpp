#include <gtest/gtest.h>
#include <windows.h>

TEST(Dll, Loads) {
    HMODULE dll = LoadLibraryW(L"tomelodll.dll");
    ASSERT_NE(dll, nullptr);
    FreeLibrary(dll);
}
