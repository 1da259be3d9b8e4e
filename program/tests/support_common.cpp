/*
 * Implements the helpers that the test suites share: temporary folders, raw file access, message
 * pumping and COM for the main thread. A temporary folder makes its directory in the constructor
 * and passes its path to the recursive removal in the destructor. The COM environment registers
 * itself during static initialisation, so a suite has no set-up call to make.
 */
#include <gtest/gtest.h>
#include <objbase.h>

#include "support.h"

namespace testsupport {

namespace {

// COM for the main thread of every suite, as the program's start-up does.
class ComEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override { ::CoUninitialize(); }
};

// The initialiser does the registering before the tests run. The framework owns the object and
// deletes it, so nothing here may.
const auto* const g_comEnvironment = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

}  // namespace

TempFolder::TempFolder() {
    wchar_t base[MAX_PATH];
    ::GetTempPathW(MAX_PATH, base);
    // Shared by all instances and raised atomically, while the process id keeps test programs
    // running side by side apart.
    static LONG counter = 0;
    // Creating a directory that exists fails, so a leftover folder just leads to the next number.
    // After 1000 failures the path stays empty.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::wstring candidate = std::wstring(base) + L"tomelo-test-" +
                                 std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(::InterlockedIncrement(&counter));
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate + L"\\";
            return;
        }
    }
}

TempFolder::~TempFolder() {
    // With an empty path the removal would search for a bare * and clear the current directory.
    if (!path_.empty()) {
        RemoveTree(path_);
    }
}

void RemoveTree(const std::wstring& folder) {
    std::wstring base = folder;
    if (!base.empty() && base.back() != L'\\') {
        base += L'\\';
    }
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((base + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = base + name;
            // Subfolders are emptied first, because RemoveDirectoryW takes only empty ones.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(path.c_str());
            }
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(base.c_str());
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const BOOL ok =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == bytes.size();
}

std::string ReadBytes(const std::wstring& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    // At the end of the file ReadFile succeeds with zero bytes, which ends the loop.
    while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        bytes.append(buffer, read);
    }
    ::CloseHandle(file);
    return bytes;
}

bool PathExists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring ExecutableFolder() {
    wchar_t path[MAX_PATH * 2];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring text(path, length);
    // Keeps the backslash: C:\bin\t.exe gives C:\bin\.
    return text.substr(0, text.rfind(L'\\') + 1);
}

bool CopyTo(const std::wstring& from, const std::wstring& to) {
    return ::CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

void PumpMessages(DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    // Runs at least once, so the default 0 empties the queue and returns without sleeping. The
    // unsigned difference stays right when the tick count wraps.
    do {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (milliseconds != 0) {
            ::Sleep(5);
        }
    } while (::GetTickCount() - start < milliseconds);
}

bool ChineseLocale() {
    return ::GetACP() == 936;
}

}  // namespace testsupport
