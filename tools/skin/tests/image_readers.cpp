/*
 * Decodes bitmap, PNG, TIFF and icon bytes into images whose pixels run from the top row down, in
 * red, green, blue, alpha order. Each reader checks the header fields and sizes it depends on
 * before it allocates or copies pixels, and gives up at the first mismatch with a reason in the
 * caller's string. Multi-byte fields go through small helpers that do no range checks, so size
 * tests have to come before field reads. The icon reader hands embedded PNG data to the PNG reader
 * and decodes bitmap entries itself. No state is kept between calls.
 */
#include "image_readers.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace skintest {

namespace {

// Does no range check: the caller must know that at + 1 lies inside the buffer, and at + 3 for the
// 32-bit forms. Bytes 0x36 0x01 give 0x0136.
uint32_t Le16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t Le32(const Bytes& b, size_t at) {
    return Le16(b, at) | (static_cast<uint32_t>(Le16(b, at + 2)) << 16);
}
uint32_t Be32(const Bytes& b, size_t at) {
    // The top byte is widened to unsigned first, because a byte promotes to int and a value such
    // as 0x89 shifted by 24 would land in the sign bit.
    return (static_cast<uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// Gives every reader a one-line exit. T cannot be deduced from the arguments, so callers name it;
// a null why just drops the text.
template <class T>
std::optional<T> Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return std::nullopt;
}

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours, taking the one
// nearest to a + b - c. For 10, 20, 12 the estimate is 18 and the distances are 8, 2 and 6, so 20
// is returned. Ties must go to a, then b, then c, as PNG encoders assume the same order.
uint8_t Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

}  // namespace

std::optional<Image> ReadBmp(const Bytes& f, std::string* why) {
    // The two headers take 14 + 40 bytes, so this one test covers the fixed offsets read below.
    if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return Fail<Image>(why, "not a bitmap file");
    if (Le32(f, 2) != f.size()) return Fail<Image>(why, "file size field is wrong");
    uint32_t offset = Le32(f, 10);
    if (Le32(f, 14) != 40) return Fail<Image>(why, "not a BITMAPINFOHEADER");
    int32_t w = static_cast<int32_t>(Le32(f, 18)), h = static_cast<int32_t>(Le32(f, 22));
    // A negative height marks a top-down bitmap, which the row order used below does not handle.
    if (w <= 0 || h <= 0) return Fail<Image>(why, "not a bottom-up bitmap");
    if (Le16(f, 26) != 1 || Le16(f, 28) != 24) return Fail<Image>(why, "not 24 bits per pixel");
    if (Le32(f, 30) != 0) return Fail<Image>(why, "compressed");
    // Rows are padded to a multiple of four bytes: a width of 54 gives 162 bytes, and (162 + 3)
    // with the low two bits cleared is 164.
    size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    if (offset + stride * h != f.size()) return Fail<Image>(why, "pixel data size is wrong");
    Image img{w, h, false, std::vector<Pixel>(static_cast<size_t>(w) * h)};
    for (int y = 0; y < h; ++y) {
        // The file stores the bottom row first, so y = 0 reads the last stored row. Pixels lie as
        // blue, green, red, hence the reversed indexes below.
        size_t row = offset + stride * (h - 1 - y);
        for (int x = 0; x < w; ++x) {
            size_t p = row + static_cast<size_t>(x) * 3;
            img.pixels[static_cast<size_t>(y) * w + x] = {f[p + 2], f[p + 1], f[p], 255};
        }
    }
    return img;
}

std::optional<Image> ReadPng(const Bytes& f, std::string* why) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (f.size() < 8 || std::memcmp(f.data(), kSignature, 8) != 0)
        return Fail<Image>(why, "no PNG signature");
    size_t at = 8;
    uint32_t w = 0, h = 0;
    int colourType = -1;
    Bytes packed;
    bool ended = false;
    // A chunk has 12 bytes besides its data: length, type and CRC, four each. Stopping at IEND
    // leaves any trailing bytes for the final size test to reject.
    while (at + 12 <= f.size() && !ended) {
        uint32_t length = Be32(f, at);
        if (at + 12 + length > f.size()) return Fail<Image>(why, "chunk runs past the end");
        std::string type(f.begin() + at + 4, f.begin() + at + 8);
        // The CRC covers the type and the data but not the length field, so it starts at at + 4
        // and spans length + 4 bytes.
        uLong crc = crc32(0L, f.data() + at + 4, length + 4);
        if (crc != Be32(f, at + 8 + length)) return Fail<Image>(why, "bad CRC in " + type);
        const uint8_t* data = f.data() + at + 8;
        if (type == "IHDR") {
            if (length != 13) return Fail<Image>(why, "bad IHDR");
            Bytes d(data, data + 13);
            w = Be32(d, 0);
            h = Be32(d, 4);
            if (d[8] != 8 || d[10] != 0 || d[11] != 0 || d[12] != 0)
                return Fail<Image>(why, "not 8-bit, not interlaced");
            colourType = d[9];
            if (colourType != 2 && colourType != 6) return Fail<Image>(why, "not RGB or RGBA");
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks, so the pieces are joined in
            // file order and inflated once. Unlisted chunk types are passed over after their CRC
            // check.
            packed.insert(packed.end(), data, data + length);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    // A colour type still at -1 means that no IHDR was read.
    if (!ended || colourType < 0 || at != f.size()) return Fail<Image>(why, "incomplete PNG");
    const int bpp = colourType == 6 ? 4 : 3;
    const size_t rowBytes = static_cast<size_t>(w) * bpp;
    // Each row is preceded by a filter byte. A 27 by 27 RGBA picture needs (108 + 1) * 27 = 2943
    // bytes.
    uLongf rawSize = static_cast<uLongf>((rowBytes + 1) * h);
    Bytes raw(rawSize);
    // rawSize goes in as the buffer's capacity and comes back as the bytes written. A stream that
    // is too short still returns Z_OK, so the size is compared as well.
    if (uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) !=
            Z_OK ||
        rawSize != raw.size())
        return Fail<Image>(why, "image data does not inflate to its size");
    Image img{static_cast<int>(w), static_cast<int>(h), colourType == 6,
              std::vector<Pixel>(static_cast<size_t>(w) * h)};
    // The row above the first one counts as zeros.
    Bytes prev(rowBytes, 0), row(rowBytes);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* line = raw.data() + y * (rowBytes + 1);
        uint8_t filter = line[0];
        for (size_t i = 0; i < rowBytes; ++i) {
            // Filters work on whole pixels back, so a and c are bpp bytes to the left, and 0 in
            // the first pixel. row[i - bpp] is already restored because the loop runs left to
            // right.
            int a = i >= static_cast<size_t>(bpp) ? row[i - bpp] : 0;
            int b = prev[i];
            int c = i >= static_cast<size_t>(bpp) ? prev[i - bpp] : 0;
            int v = line[1 + i];
            switch (filter) {
                case 0:
                    break;
                case 1:
                    v += a;
                    break;
                case 2:
                    v += b;
                    break;
                case 3:
                    v += (a + b) / 2;
                    break;
                case 4:
                    v += Paeth(a, b, c);
                    break;
                default:
                    return Fail<Image>(why, "unknown filter");
            }
            // Sums wrap modulo 256: 200 + 100 = 300 is stored as 44.
            row[i] = static_cast<uint8_t>(v);
        }
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &row[static_cast<size_t>(x) * bpp];
            img.pixels[static_cast<size_t>(y) * w + x] = {p[0], p[1], p[2],
                                                          bpp == 4 ? p[3] : uint8_t{255}};
        }
        // The next row's filters refer to restored bytes, not to the filtered ones in raw.
        prev = row;
    }
    return img;
}

std::optional<Image> ReadTiff(const Bytes& f, std::string* why) {
    if (f.size() < 8 || f[0] != 'I' || f[1] != 'I' || Le16(f, 2) != 42)
        return Fail<Image>(why, "not a little-endian TIFF");
    uint32_t ifd = Le32(f, 4);
    if (ifd + 2 > f.size()) return Fail<Image>(why, "IFD past the end");
    uint32_t count = Le16(f, ifd);
    // Entries take 12 bytes each and are followed by the four-byte offset of the next directory.
    if (ifd + 2 + count * 12 + 4 > f.size()) return Fail<Image>(why, "IFD runs past the end");
    // Chunky layout is the default when its tag is absent, so planar starts at 1. The other fields
    // start at 0, which makes a missing compression or photometric tag fail below.
    uint32_t w = 0, h = 0, samples = 0, compression = 0, photometric = 0, planar = 1;
    uint32_t stripOffset = 0, stripBytes = 0, rowsPerStrip = 0, extra = 0, bitsCount = 0;
    uint32_t bitsAt = 0;
    uint32_t lastTag = 0;
    for (uint32_t k = 0; k < count; ++k) {
        size_t e = ifd + 2 + k * 12;
        uint32_t tag = Le16(f, e), type = Le16(f, e + 2), n = Le32(f, e + 4);
        // Strictly rising tags also rule out duplicates.
        if (tag <= lastTag) return Fail<Image>(why, "tags out of order");
        lastTag = tag;
        // A single 16-bit value (type 3) fills only the first two of the entry's four value bytes.
        // Otherwise all four are read, as a value or as an offset.
        uint32_t value = type == 3 && n == 1 ? Le16(f, e + 8) : Le32(f, e + 8);
        switch (tag) {
            case 256:
                w = value;
                break;
            case 257:
                h = value;
                break;
            case 258:
                bitsCount = n;
                // Two 16-bit values fit inside the entry itself. Three or four do not, so the
                // field then holds their file offset.
                bitsAt = n <= 2 ? static_cast<uint32_t>(e + 8) : value;
                break;
            case 259:
                compression = value;
                break;
            case 262:
                photometric = value;
                break;
            case 273:
                stripOffset = value;
                break;
            case 277:
                samples = value;
                break;
            case 278:
                rowsPerStrip = value;
                break;
            case 279:
                stripBytes = value;
                break;
            case 284:
                planar = value;
                break;
            case 338:
                extra = value;
                break;
            default:
                break;
        }
    }
    if (compression != 1 || photometric != 2 || planar != 1)
        return Fail<Image>(why, "not uncompressed chunky RGB");
    if (samples != 3 && !(samples == 4 && (extra == 1 || extra == 2)))
        return Fail<Image>(why, "not RGB or RGB with alpha");
    if (bitsCount != samples || bitsAt + 2 * samples > f.size())
        return Fail<Image>(why, "bits per sample missing");
    for (uint32_t s = 0; s < samples; ++s)
        if (Le16(f, bitsAt + 2 * s) != 8) return Fail<Image>(why, "not 8 bits per sample");
    // One strip must hold all rows. A 48 by 9 RGB picture needs exactly 48 * 9 * 3 = 1296 bytes.
    if (rowsPerStrip < h || stripBytes != w * h * samples ||
        static_cast<size_t>(stripOffset) + stripBytes > f.size())
        return Fail<Image>(why, "strip does not hold the image");
    Image img{static_cast<int>(w), static_cast<int>(h), samples == 4,
              std::vector<Pixel>(static_cast<size_t>(w) * h)};
    for (size_t i = 0; i < img.pixels.size(); ++i) {
        const uint8_t* p = f.data() + stripOffset + i * samples;
        img.pixels[i] = {p[0], p[1], p[2], samples == 4 ? p[3] : uint8_t{255}};
    }
    return img;
}

std::optional<std::vector<IconEntry>> ReadIco(const Bytes& f, std::string* why) {
    using Result = std::vector<IconEntry>;
    if (f.size() < 6 || Le16(f, 0) != 0 || Le16(f, 2) != 1) return Fail<Result>(why, "not an icon");
    uint32_t count = Le16(f, 4);
    // Rejecting an empty directory lets callers take the last entry without a check.
    if (count == 0 || 6 + count * 16 > f.size()) return Fail<Result>(why, "bad directory");
    Result entries;
    for (uint32_t k = 0; k < count; ++k) {
        size_t e = 6 + k * 16;
        // A size byte cannot hold 256, so 0 stands for it.
        int w = f[e] ? f[e] : 256, h = f[e + 1] ? f[e + 1] : 256;
        uint32_t size = Le32(f, e + 8), offset = Le32(f, e + 12);
        if (Le16(f, e + 6) != 32 || static_cast<size_t>(offset) + size > f.size())
            return Fail<Result>(why, "bad directory entry");
        Bytes blob(f.begin() + offset, f.begin() + offset + size);
        IconEntry entry;
        // Two bytes are enough to choose the branch; ReadPng checks the whole signature and leaves
        // its own reason in why.
        if (blob.size() >= 8 && blob[0] == 0x89 && blob[1] == 'P') {
            auto png = ReadPng(blob, why);
            if (!png) return std::nullopt;
            entry.png = true;
            entry.image = *png;
        } else {
            // The header's height counts the colour rows and the mask rows together, so it is
            // twice the icon's height.
            if (blob.size() < 40 || Le32(blob, 0) != 40 || static_cast<int>(Le32(blob, 4)) != w ||
                static_cast<int>(Le32(blob, 8)) != 2 * h || Le16(blob, 14) != 32)
                return Fail<Result>(why, "bad icon image header");
            // Mask rows hold one bit per pixel, padded to four bytes: a width of 48 gives 2 * 4 =
            // 8. A 16 by 16 image is 40 + 1024 + 64 = 1128 bytes.
            size_t maskStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
            size_t colour = static_cast<size_t>(w) * h * 4;
            if (blob.size() != 40 + colour + maskStride * h)
                return Fail<Result>(why, "icon image size is wrong");
            entry.image = {w, h, true, std::vector<Pixel>(static_cast<size_t>(w) * h)};
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    size_t p = 40 + (static_cast<size_t>(h - 1 - y) * w + x) * 4;
                    Pixel px{blob[p + 2], blob[p + 1], blob[p], blob[p + 3]};
                    size_t m = 40 + colour + static_cast<size_t>(h - 1 - y) * maskStride + x / 8;
                    // The leftmost pixel is the highest bit of its byte. A set bit must go with
                    // zero alpha, and a clear bit with any other alpha.
                    bool masked = (blob[m] >> (7 - x % 8)) & 1;
                    if (masked != (px.a == 0))
                        return Fail<Result>(why, "AND mask disagrees with the alpha");
                    entry.image.pixels[static_cast<size_t>(y) * w + x] = px;
                }
        }
        // Matters for PNG entries, whose size has not been compared with the directory yet.
        if (entry.image.width != w || entry.image.height != h)
            return Fail<Result>(why, "directory size differs from the image");
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace skintest
