/*
 * Supplies the extractor with path, file and archive-input operations, written once over Win32 and
 * once over POSIX; joining paths and reading from memory are common to both. Input reads are all
 * or nothing: the range is checked against the known size, then partial system reads are repeated
 * until the request is filled. Output goes through Create, Write and Close, and a failed write is
 * remembered, so Close still reports it. LastError reads the system's per-thread error, so it
 * belongs directly after the call that failed.
 */
#include "fs.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace unpack::fs {

// Testing the offset first keeps the subtraction from wrapping. With size 10, offset 8 and length
// 4, 2 < 4 refuses the read; offset 10 with length 0 succeeds.
bool MemoryInput::ReadAt(uint64_t offset, void* buffer, size_t length) {
    if (offset > size_ || size_ - offset < length) return false;
    if (length > 0) std::memcpy(buffer, data_ + offset, length);
    return true;
}

// An empty base leaves the name relative to the current folder. On Windows a base ending in either
// slash gets no second separator.
std::string Join(const std::string& base, const std::string& name) {
    if (base.empty()) return name;
    char last = base.back();
    if (last == '/' || last == kSeparator) return base + name;
    return base + kSeparator + name;
}

#ifdef _WIN32

// The first conversion only measures, the second fills the buffer. Passing the explicit length
// keeps a terminator out of the count; a failed measurement gives an empty string.
std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr,
                            nullptr);
    }
    return out;
}

Type Probe(const std::string& path) {
    DWORD a = GetFileAttributesW(Widen(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return Type::None;
    // Tested before the directory bit, because a junction carries both attributes and would
    // otherwise pass as a plain folder.
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) return Type::Link;
    if (a & FILE_ATTRIBUTE_DIRECTORY) return Type::Directory;
    if (a & FILE_ATTRIBUTE_DEVICE) return Type::Other;
    return Type::File;
}

bool MakeDirectory(const std::string& path) {
    return CreateDirectoryW(Widen(path).c_str(), nullptr) != 0 ||
           GetLastError() == ERROR_ALREADY_EXISTS;
}

bool MoveOver(const std::string& from, const std::string& to) {
    std::wstring wf = Widen(from), wt = Widen(to);
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(wf.c_str(), wt.c_str(), flags)) return true;
    // A read-only target makes the replacing move fail, so the attribute is cleared and the move
    // tried once more. Folders are left alone.
    DWORD a = GetFileAttributesW(wt.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) &&
        !(a & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesW(wt.c_str(), a & ~DWORD(FILE_ATTRIBUTE_READONLY));
        if (MoveFileExW(wf.c_str(), wt.c_str(), flags)) return true;
    }
    return false;
}

bool Remove(const std::string& path) {
    return DeleteFileW(Widen(path).c_str()) != 0;
}

std::string LastError() {
    // Fetched first, since the calls below can overwrite it.
    DWORD code = GetLastError();
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system treats the argument as the address of a pointer, hence the
    // cast, and the text must go back through LocalFree.
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring w = n ? std::wstring(text, n) : L"error " + std::to_wstring(code);
    if (text) LocalFree(text);
    while (!w.empty() &&
           (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.')) {
        w.pop_back();
    }
    return Narrow(w);
}

OutputFile::~OutputFile() {
    if (handle_) CloseHandle(handle_);
}

bool OutputFile::Create(const std::string& path) {
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // INVALID_HANDLE_VALUE is not null, so storing it would make the destructor try to close it.
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = h;
    return true;
}

bool OutputFile::Write(const uint8_t* data, size_t length) {
    while (length > 0 && !failed_) {
        // WriteFile takes a 32-bit count, so large buffers go out in pieces of at most 1 GiB.
        DWORD chunk = length > 0x40000000 ? 0x40000000 : DWORD(length);
        DWORD written = 0;
        if (!WriteFile(handle_, data, chunk, &written, nullptr) || written == 0) {
            failed_ = true;
            break;
        }
        data += written;
        length -= written;
    }
    return !failed_;
}

bool OutputFile::Close() {
    if (!handle_) return !failed_;
    bool ok = CloseHandle(handle_) != 0;
    handle_ = nullptr;
    return ok && !failed_;
}

FileInput::~FileInput() {
    if (handle_) CloseHandle(handle_);
}

bool FileInput::Open(const std::string& path) {
    // Writers are not given sharing, so the size taken below holds while the archive is open.
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = h;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) return false;
    size_ = uint64_t(size.QuadPart);
    return true;
}

bool FileInput::ReadAt(uint64_t offset, void* buffer, size_t length) {
    if (offset > size_ || size_ - offset < length) return false;
    auto out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        // The OVERLAPPED structure carries the offset, split in two halves, so no separate seek is
        // needed: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
        OVERLAPPED at{};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD chunk = length > 0x40000000 ? 0x40000000 : DWORD(length);
        DWORD got = 0;
        if (!ReadFile(handle_, out, chunk, &got, &at) || got == 0) return false;
        out += got;
        offset += got;
        length -= got;
    }
    return true;
}

#else

Type Probe(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return Type::None;
    if (S_ISLNK(st.st_mode)) return Type::Link;
    if (S_ISDIR(st.st_mode)) return Type::Directory;
    if (S_ISREG(st.st_mode)) return Type::File;
    return Type::Other;
}

bool MakeDirectory(const std::string& path) {
    // EEXIST also arises for a file or link of that name, so Probe decides; even a link to a
    // folder is refused.
    return mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && Probe(path) == Type::Directory);
}

bool MoveOver(const std::string& from, const std::string& to) {
    // POSIX rename depends on the permissions of the folders, not of the target file, so no
    // read-only step is needed here.
    return rename(from.c_str(), to.c_str()) == 0;
}

bool Remove(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

std::string LastError() {
    return std::strerror(errno);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
}

bool OutputFile::Create(const std::string& path) {
    // O_EXCL with O_CREAT refuses any existing name, even a dangling link.
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

bool OutputFile::Write(const uint8_t* data, size_t length) {
    while (length > 0 && !failed_) {
        ssize_t n = write(fd_, data, length);
        // An interrupted call wrote nothing and is repeated; a short write just advances the
        // pointer.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            break;
        }
        data += n;
        length -= size_t(n);
    }
    return !failed_;
}

bool OutputFile::Close() {
    if (fd_ < 0) return !failed_;
    bool ok = close(fd_) == 0;
    // Cleared even when close fails, since a second close could hit a descriptor that has since
    // been reused.
    fd_ = -1;
    return ok && !failed_;
}

FileInput::~FileInput() {
    if (fd_ >= 0) close(fd_);
}

bool FileInput::Open(const std::string& path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A successful fstat leaves errno stale, so a value is set for LastError to describe.
        errno = EINVAL;
        return false;
    }
    size_ = uint64_t(st.st_size);
    return true;
}

bool FileInput::ReadAt(uint64_t offset, void* buffer, size_t length) {
    if (offset > size_ || size_ - offset < length) return false;
    auto out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        ssize_t n = pread(fd_, out, length, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before the size recorded in Open, which counts as failure.
        if (n <= 0) return false;
        out += n;
        offset += uint64_t(n);
        length -= size_t(n);
    }
    return true;
}

#endif

}  // namespace unpack::fs
