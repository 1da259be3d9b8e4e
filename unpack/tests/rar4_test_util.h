// Helpers of the RAR 1.5-4.x reader's tests: archives in memory, sinks, fixture paths.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "rar4_sha256.h"

namespace rar4_test {

inline std::string FixturePath(const std::string& relative) {
    return std::string(TOMELO_SHARED_FIXTURES) + "/rar/" + relative;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class MemoryInput final : public unpack::Input {
public:
    explicit MemoryInput(std::vector<uint8_t> data) : data_(std::move(data)) {}
    uint64_t Size() const override { return data_.size(); }
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        if (offset > data_.size() || length > data_.size() - offset) return false;
        std::memcpy(buffer, data_.data() + offset, length);
        return true;
    }

private:
    std::vector<uint8_t> data_;
};

class HashSink final : public unpack::Sink {
public:
    explicit HashSink(uint64_t limit = UINT64_MAX) : limit_(limit) {}
    bool Write(const uint8_t* data, size_t length) override {
        if (length > limit_ - size) return false;
        sha.Update(data, length);
        size += length;
        return true;
    }
    Sha256 sha;
    uint64_t size = 0;

private:
    uint64_t limit_;
};

struct Extracted {
    std::string name;
    uint64_t size = 0;
    std::string sha256;
    unpack::Error error = unpack::Error::None;
};

struct Outcome {
    unpack::Error open_error = unpack::Error::None;
    unpack::Error list_error = unpack::Error::None;  // from Next() at the end
    std::vector<Extracted> files;                    // every regular file, extracted
    std::vector<unpack::EntryInfo> entries;
};

// Opens the archive and extracts every regular file (`only`: just the one of that name),
// each into a sink that takes at most `limit` bytes.
inline Outcome ExtractAll(std::vector<uint8_t> bytes, const unpack::Limits& limits = {},
                          const std::string& only = {}, uint64_t limit = UINT64_MAX) {
    Outcome out;
    MemoryInput input(std::move(bytes));
    std::string message;
    auto archive = unpack::OpenRar4(input, 0, limits, out.open_error, message);
    if (!archive) return out;
    unpack::EntryInfo info;
    while (archive->Next(info)) {
        out.entries.push_back(info);
        if (info.kind != unpack::EntryInfo::Kind::File) continue;
        if (!only.empty() && info.name != only) continue;
        HashSink sink(limit);
        Extracted e;
        e.name = info.name;
        e.error = archive->Extract(&sink);
        e.size = sink.size;
        e.sha256 = sink.sha.HexDigest();
        out.files.push_back(e);
    }
    out.list_error = archive->error();
    return out;
}

}  // namespace rar4_test
