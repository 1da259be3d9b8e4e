// The few file-system operations the extractor needs, over UTF-8 paths (UTF-16 on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archive.h"

namespace unpack::fs {

#ifdef _WIN32
constexpr char kSeparator = '\\';
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
#else
constexpr char kSeparator = '/';
#endif

enum class Type { None, File, Directory, Link, Other };

// What is at `path`, without following a final link (reparse points count as links).
Type Probe(const std::string& path);
std::string Join(const std::string& base, const std::string& name);
bool MakeDirectory(const std::string& path);
// Replaces `to` with `from` in one rename; read-only targets are made writable first.
bool MoveOver(const std::string& from, const std::string& to);
bool Remove(const std::string& path);
// The last system error as one line of text.
std::string LastError();

// A new file, created exclusively (an existing file or link of that name is an error).
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    bool Create(const std::string& path);
    bool Write(const uint8_t* data, size_t length);
    bool Close();  // flushes; false when a write failed

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    bool failed_ = false;
};

// The archive file, read at any offset.
class FileInput : public Input {
public:
    FileInput() = default;
    ~FileInput() override;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;
    bool Open(const std::string& path);
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override;

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    uint64_t size_ = 0;
};

// An archive held in memory (tests, fuzzing).
class MemoryInput : public Input {
public:
    MemoryInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override;

private:
    const uint8_t* data_;
    size_t size_;
};

}  // namespace unpack::fs
