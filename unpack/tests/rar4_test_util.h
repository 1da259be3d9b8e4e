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

// A path that can't be opened gives an empty vector and no error, so callers can't tell a missing
// file from an empty one.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class MemoryInput final : public unpack::Input {
public:
    explicit MemoryInput(std::vector<uint8_t> data) : data_(std::move(data)) {}
    uint64_t Size() const override { return data_.size(); }
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override {
        // The offset is checked first, so the subtraction can't wrap, and offset + length, which
        // could overflow, is never formed. With 10 bytes, offset 8 and length 3 fail because 3 >
        // 2. Nothing is copied on failure.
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
        // `size` starts at 0 and grows here by no more than what is left, so `limit_ - size` can't
        // go below zero. A chunk that doesn't fit is refused whole: with limit 10 and size 8, a
        // 3-byte chunk leaves size and hash as they were.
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

// `size` and `sha256` describe the bytes the sink accepted, even when `error` is set, so a failed
// entry may carry the hash of partial output.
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
    // `input` is declared before `archive` and so outlives it. On a null archive the reason is in
    // `open_error`, and both lists stay empty.
    auto archive = unpack::OpenRar4(input, 0, limits, out.open_error, message);
    if (!archive) return out;
    unpack::EntryInfo info;
    while (archive->Next(info)) {
        // Recorded before the filters, so `entries` also lists folders, links and names that
        // `only` leaves out.
        out.entries.push_back(info);
        if (info.kind != unpack::EntryInfo::Kind::File) continue;
        if (!only.empty() && info.name != only) continue;
        // A new sink per file makes `limit` a bound on one file, not on the whole archive.
        HashSink sink(limit);
        Extracted e;
        e.name = info.name;
        // A failure is stored and the loop goes on, so one bad entry doesn't hide the results of
        // later ones.
        e.error = archive->Extract(&sink);
        e.size = sink.size;
        e.sha256 = sink.sha.HexDigest();
        out.files.push_back(e);
    }
    out.list_error = archive->error();
    return out;
}

}  // namespace rar4_test

namespace rar4_test {

// Bitwise CRC-32 in the reflected form, low bit first, with initial and final inversion. Empty
// input gives 0.
inline uint32_t TestCrc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    while (n--) {
        c ^= *p++;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// Writes RAR 1.5-4.x archives for the tests: block headers with their CRCs around packed data
// that the test provides.
struct EntrySpec {
    std::string name;
    std::vector<uint8_t> packed;
    // `size` and `crc` are written as given and never computed from `packed`, so a test must fill
    // them in, or can make them disagree with the data. The header takes the low 32 bits of
    // `size`.
    uint64_t size = 0;
    uint32_t crc = 0;
    uint8_t version = 20;
    uint8_t method = 0x30;
    uint16_t flags = 0;  // file header flags besides the long-block bit
    uint8_t host = 2;
    uint32_t attributes = 0x20;
    bool break_header_crc = false;
};

inline void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// `head` needs at least five bytes: type at 0, flags at 1-2, size at 3-4. It is taken by value
// because the size is patched into it.
inline void AppendBlock(std::vector<uint8_t>& out, std::vector<uint8_t> head, bool break_crc) {
    // head: type, flags, size placeholder, fields; the CRC covers all but itself.
    uint32_t size = uint32_t(head.size() + 2);
    // The size must be in place before the CRC is taken over it, and it counts the two CRC bytes
    // too. The main header's 11 bytes give 13.
    head[3] = uint8_t(size);
    head[4] = uint8_t(size >> 8);
    uint32_t crc = TestCrc32(head.data(), head.size()) & 0xFFFF;
    if (break_crc) crc ^= 1;
    Put16(out, crc);
    out.insert(out.end(), head.begin(), head.end());
}

inline std::vector<uint8_t> BuildArchive(const std::vector<EntrySpec>& entries,
                                         uint16_t main_flags = 0, bool end_block = true) {
    std::vector<uint8_t> out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    std::vector<uint8_t> main = {0x73};
    Put16(main, main_flags);
    Put16(main, 0);
    Put16(main, 0);
    Put32(main, 0);
    AppendBlock(out, main, false);
    for (const EntrySpec& e : entries) {
        std::vector<uint8_t> h = {0x74};
        Put16(h, e.flags | 0x8000);
        Put16(h, 0);
        // Taken from the real data, unlike `e.size`, since a reader needs it to find the next
        // block.
        Put32(h, uint32_t(e.packed.size()));
        Put32(h, uint32_t(e.size));
        h.push_back(e.host);
        Put32(h, e.crc);
        Put32(h, 0x5A2C6A21);  // a DOS time in 2025
        h.push_back(e.version);
        h.push_back(e.method);
        Put16(h, uint32_t(e.name.size()));
        Put32(h, e.attributes);
        h.insert(h.end(), e.name.begin(), e.name.end());
        AppendBlock(out, h, e.break_header_crc);
        // Packed data follows the block and counts in neither its size nor its CRC.
        out.insert(out.end(), e.packed.begin(), e.packed.end());
    }
    if (end_block) {
        std::vector<uint8_t> end = {0x7B};
        Put16(end, 0x4000);
        Put16(end, 0);
        AppendBlock(out, end, false);
    }
    return out;
}

// Most significant bit first, as the decoders read.
class BitWriter {
public:
    // Appends the low `bits` bits of `value`; an unfinished byte waits in `acc_`. Put(5, 3) then
    // Put(3, 5) gives 101 00011, the byte 0xA3.
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            acc_ = (acc_ << 1) | ((value >> i) & 1);
            if (++n_ == 8) {
                bytes_.push_back(uint8_t(acc_));
                acc_ = 0;
                n_ = 0;
            }
        }
    }
    std::vector<uint8_t> Finish() {
        while (n_) Put(0, 1);
        Put(0, 32);  // slack the decoder may peek at
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    uint32_t acc_ = 0;
    int n_ = 0;
};

// Canonical codes for code lengths: by length, then by symbol.
inline std::vector<std::pair<uint32_t, int>> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    // Pairs are {code, length}, the argument order of BitWriter::Put. Lengths {2, 1, 2} give
    // symbol 1 the code 0, symbol 0 the code 10 and symbol 2 the code 11. Length 0 keeps {0, 0},
    // meaning no code.
    std::vector<std::pair<uint32_t, int>> codes(lengths.size(), {0, 0});
    uint32_t code = 0;
    for (int len = 1; len < 16; ++len) {
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == len) codes[s] = {code++, len};
        code <<= 1;
    }
    return codes;
}

}  // namespace rar4_test
