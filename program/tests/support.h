// Helpers shared by the program's test suites.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace testsupport {

// A fresh folder under the temporary folder, removed with its content at the end. Its path ends
// with a backslash.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + name; }

private:
    std::wstring path_;
};

void RemoveTree(const std::wstring& folder);
bool WriteBytes(const std::wstring& path, const std::string& bytes);
std::string ReadBytes(const std::wstring& path);
// PNG bytes of a black 8-bit grey picture of any size, written without a bitmap: its rows of
// zeros deflate about a thousandfold (12000 x 12000 pixels in some 140 KB), a picture bomb.
std::string BombPng(uint32_t width, uint32_t height);
bool PathExists(const std::wstring& path);
// Folder of the test executable, ending with a backslash (the build's bin folder).
std::wstring ExecutableFolder();
// Copies a file; false on failure.
bool CopyTo(const std::wstring& from, const std::wstring& to);
// Dispatches the thread's pending messages, for up to the given time.
void PumpMessages(DWORD milliseconds = 0);
// True when the process runs under the Simplified Chinese locale (ANSI code page 936).
bool ChineseLocale();

}  // namespace testsupport

// Skips a test unless the locale is Simplified Chinese; under the zh_CN run it fails instead.
#define REQUIRE_ZH_CN_LOCALE()                                                        \
    do {                                                                              \
        if (!testsupport::ChineseLocale()) {                                          \
            if (::GetEnvironmentVariableW(L"TOMELO_EXPECT_ZH_CN", nullptr, 0) != 0) { \
                FAIL() << "the zh_CN run did not get code page 936: " << ::GetACP();  \
            }                                                                         \
            GTEST_SKIP() << "needs LANG=zh_CN.UTF-8";                                 \
        }                                                                             \
    } while (false)

#ifndef EXPECT_FAILED
#define EXPECT_FAILED(expr) EXPECT_TRUE(FAILED(expr))
#define ASSERT_SUCCEEDED(expr) ASSERT_TRUE(SUCCEEDED(expr))
#endif
