/*
 * Provides what the test suites share: COM for the main thread, temporary folders, plain file
 * access, a message pump and a PNG made without a bitmap. COM is set up by an object registered
 * before the tests run, so a suite gets it by linking this code. A TempFolder creates its folder
 * when constructed and hands it to RemoveTree when destroyed. The file helpers report failure
 * through their return values and leave it to the test to assert. BombPng feeds its rows to zlib
 * one at a time and wraps the result with AppendChunk.
 */
#include <gtest/gtest.h>
#include <objbase.h>
#include <zlib.h>

#include <vector>

#include "support.h"

namespace testsupport {

namespace {

// COM for the main thread of every suite, as the program's start-up does.
class ComEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override { ::CoUninitialize(); }
};

// The variable exists to make the call run during static initialisation, ahead of RUN_ALL_TESTS.
// GoogleTest takes ownership of the object and deletes it.
const auto* const g_comEnvironment = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

}  // namespace

TempFolder::TempFolder() {
    wchar_t base[MAX_PATH];
    ::GetTempPathW(MAX_PATH, base);
    // Shared by the folders of this process, while the process id in the name keeps test programs
    // running side by side apart.
    static LONG counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::wstring candidate = std::wstring(base) + L"tomelo-test-" +
                                 std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(::InterlockedIncrement(&counter));
        // Creating the folder is also the test for a free name: it fails when the name exists, for
        // instance left by an earlier process with the same id, and the next number is tried. If
        // no attempt succeeds, path_ stays empty.
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate + L"\\";
            return;
        }
    }
}

TempFolder::~TempFolder() {
    // The check is essential: with an empty path RemoveTree would search for "*" and empty the
    // current directory.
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
    // The search handle is closed before the folder itself is removed, because an open search
    // keeps the folder in use.
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            // Following ".." would climb into the parent folder and delete there. In a do-while
            // loop, continue goes to the condition, so the next entry is still fetched.
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = base + name;
            // A folder must be empty before it can be removed, so its content goes first. A file
            // loses its attributes before the deletion, as DeleteFileW refuses read-only files.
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

// Replaces an existing file. The folder must already exist, and a write that stores fewer bytes
// than given counts as a failure.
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

// A file that cannot be opened and an empty one both give an empty string. Reading ends at the
// first read of zero bytes: 5000 bytes arrive as 4096, 904 and then 0.
std::string ReadBytes(const std::wstring& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        bytes.append(buffer, read);
    }
    ::CloseHandle(file);
    return bytes;
}

// True for folders as well as files.
bool PathExists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring ExecutableFolder() {
    wchar_t path[MAX_PATH * 2];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring text(path, length);
    // The + 1 keeps the backslash: "C:\bin\tests.exe" gives "C:\bin\".
    return text.substr(0, text.rfind(L'\\') + 1);
}

bool CopyTo(const std::wstring& from, const std::wstring& to) {
    return ::CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

// With 0 the queue is emptied once, without a sleep. The unsigned subtraction stays right when the
// tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 milliseconds.
void PumpMessages(DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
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

namespace {

// Writes length, type, data and checksum. The type must have four characters. The checksum covers
// type and data but not the length, so the start of the type is remembered, as an index because
// the string may move while it grows.
void AppendChunk(std::string& png, const char* type, const std::string& data) {
    // PNG numbers have their highest byte first: 13 becomes 00 00 00 0D.
    auto put32 = [&png](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            png.push_back(static_cast<char>(value >> shift));
        }
    };
    put32(static_cast<uint32_t>(data.size()));
    const size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data()) + typeAt,
                                      static_cast<uInt>(png.size() - typeAt))));
}

}  // namespace

std::string BombPng(uint32_t width, uint32_t height) {
    std::string png = "\x89PNG\r\n\x1A\n";
    std::string header;
    for (uint32_t value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            header.push_back(static_cast<char>(value >> shift));
        }
    }
    // The length is given because the zeros would otherwise end the string after its first byte.
    header.append("\x08\0\0\0\0", 5);  // 8 bits, grey, deflate, no filter, not laced
    AppendChunk(png, "IHDR", header);
    // Each row: filter byte 0 and width zeros, deflated row by row into one stream.
    z_stream zip{};
    deflateInit(&zip, 9);
    std::vector<Bytef> row(static_cast<size_t>(width) + 1, 0);
    std::string data;
    std::vector<Bytef> out(1 << 16);
    // One round more than there are rows: with a height of 2, rounds 0 and 1 feed the rows, and
    // round 2 has no input and finishes the stream.
    for (uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        zip.next_in = row.data();
        zip.avail_in = last ? 0 : static_cast<uInt>(row.size());
        // A completely filled output buffer means that more may be waiting, so deflate is called
        // again until some room is left.
        do {
            zip.next_out = out.data();
            zip.avail_out = static_cast<uInt>(out.size());
            deflate(&zip, last ? Z_FINISH : Z_NO_FLUSH);
            data.append(reinterpret_cast<const char*>(out.data()), out.size() - zip.avail_out);
        } while (zip.avail_out == 0);
    }
    deflateEnd(&zip);
    AppendChunk(png, "IDAT", data);
    AppendChunk(png, "IEND", {});
    return png;
}

}  // namespace testsupport
