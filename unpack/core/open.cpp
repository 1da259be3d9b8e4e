/*
 * Finds the archive signature and hands the input, with the offset found, to the reader for that
 * format. The search tries offset 0 first and scans further only when the input starts like an
 * executable. RAR4 input is passed on only in builds that define UNPACK_HAVE_RAR4.
 */
#include "open.h"

#include <cstring>
#include <vector>

namespace unpack {
namespace {

constexpr uint8_t kRar4Signature[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr uint8_t kRar5Signature[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
constexpr uint64_t kMaxPrefix = uint64_t(4) << 20;

// The signatures share six bytes and differ in the seventh, so a truncated RAR5 signature cannot
// pass as RAR4.
bool Match(const uint8_t* p, size_t available, Format& format) {
    if (available >= sizeof(kRar5Signature) &&
        std::memcmp(p, kRar5Signature, sizeof(kRar5Signature)) == 0) {
        format = Format::Rar5;
        return true;
    }
    if (available >= sizeof(kRar4Signature) &&
        std::memcmp(p, kRar4Signature, sizeof(kRar4Signature)) == 0) {
        format = Format::Rar4;
        return true;
    }
    return false;
}

}  // namespace

bool FindSignature(Input& input, Format& format, uint64_t& offset) {
    const uint64_t size = input.Size();
    uint8_t head[8] = {};
    size_t n = size_t(std::min<uint64_t>(size, sizeof(head)));
    if (n >= 7 && input.ReadAt(0, head, n) && Match(head, n, format)) {
        offset = 0;
        return true;
    }
    // A self-extracting archive starts with an executable ("MZ").
    if (n < 2 || head[0] != 'M' || head[1] != 'Z') return false;
    // Bounds where a chunk may start, not where it ends, so a match can lie slightly past 4 MiB.
    const uint64_t limit = std::min(size, kMaxPrefix);
    std::vector<uint8_t> chunk(1 << 16);
    for (uint64_t at = 0; at < limit;) {
        size_t want = size_t(std::min<uint64_t>(chunk.size(), size - at));
        if (!input.ReadAt(at, chunk.data(), want)) return false;
        for (size_t i = 0; i + 7 <= want; ++i) {
            if (chunk[i] == 'R' && Match(chunk.data() + i, want - i, format)) {
                offset = at + i;
                return true;
            }
        }
        if (want < chunk.size()) break;
        // Chunks overlap by seven bytes so that no signature is split. A RAR5 one at 65529 has
        // only seven bytes in the first chunk, but the next chunk starts there and sees all eight.
        at += want - 7;
    }
    return false;
}

std::unique_ptr<Archive> OpenArchive(Input& input, const Limits& limits, Error& error,
                                     std::string& message, Format* format_out) {
    Format format = Format::Unknown;
    uint64_t offset = 0;
    if (format_out) *format_out = Format::Unknown;
    if (!FindSignature(input, format, offset)) {
        error = Error::Damaged;
        message = "not a RAR archive";
        return nullptr;
    }
    // Set before the reader runs, so the caller learns the format even if opening fails.
    if (format_out) *format_out = format;
    if (format == Format::Rar5) return OpenRar5(input, offset, limits, error, message);
#ifdef UNPACK_HAVE_RAR4
    return OpenRar4(input, offset, limits, error, message);
#else
    error = Error::Unsupported;
    message = "RAR 1.5-4.x archives are not supported by this build";
    return nullptr;
#endif
}

}  // namespace unpack
