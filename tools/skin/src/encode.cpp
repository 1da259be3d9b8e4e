/*
 * Turns finished canvases into BMP, PNG, TIFF and ICO files held in memory as byte vectors. Output
 * is appended front to back and never patched afterwards, so sizes and offsets are worked out
 * before the headers that carry them. The Put helpers fix the byte order: low byte first for BMP,
 * TIFF and ICO, high byte first for PNG. The ICO encoder reuses the BMP info header and the whole
 * PNG encoder. Nothing is kept between calls and no changing value such as a time stamp is
 * written.
 */
#include "encode.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace skin {

namespace {

// Low byte first; bits above 16 are dropped, so 0x12345 is written as 45 23.
void Put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void Put32BE(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// BITMAPINFOHEADER.
void PutInfoHeader(Bytes& out, int width, int height, int bits, uint32_t imageSize) {
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    // A positive height marks the rows as bottom-up, which is why both callers write their rows
    // from h - 1 down to 0.
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(bits));
    Put32(out, 0);  // BI_RGB
    Put32(out, imageSize);
    Put32(out, 2835);  // 72 dpi
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
}

// The length counts the data alone, while the CRC covers type and data but not the length. `start`
// is therefore taken after the length is written, and `type` has to point at four or more
// characters.
void PutChunk(Bytes& out, const char* type, const Bytes& data) {
    Put32BE(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + start, static_cast<uInt>(out.size() - start));
    Put32BE(out, static_cast<uint32_t>(crc));
}

// Picks whichever neighbour (a left, b above, c above left) lies closest to a + b - c. For a = 10,
// b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and b is returned. Ties go to
// a, then b; a decoder breaks them the same way, so the order of the tests must stay.
uint8_t Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

}  // namespace

Bytes EncodeBmp24(const Canvas& image) {
    const int w = image.width(), h = image.height();
    // Rows are padded to a multiple of four bytes: w = 5 needs 15, and (15 + 3) & ~3 gives 16.
    const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * static_cast<uint32_t>(h);
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, 14 + 40 + imageSize);
    Put32(out, 0);
    Put32(out, 14 + 40);
    PutInfoHeader(out, w, h, 24, imageSize);
    for (int y = h - 1; y >= 0; --y) {
        uint32_t written = 0;
        for (int x = 0; x < w; ++x) {
            const Color& c = image.At(x, y);
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
            written += 3;
        }
        for (; written < stride; ++written) out.push_back(0);
    }
    return out;
}

Bytes EncodePng(const Canvas& image, bool withAlpha) {
    const int w = image.width(), h = image.height();
    const int bpp = withAlpha ? 4 : 3;
    const size_t rowBytes = static_cast<size_t>(w) * bpp;
    Bytes raw;
    raw.reserve((rowBytes + 1) * h);
    // `prev` starts as zeros because PNG filters treat the row above the first one as zero.
    Bytes prev(rowBytes, 0), row(rowBytes), best, candidate(rowBytes);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Color& c = image.At(x, y);
            uint8_t* p = &row[static_cast<size_t>(x) * bpp];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            if (withAlpha) p[3] = c.a;
        }
        // Choose the filter with the smallest sum of absolute differences.
        long bestScore = -1;
        int bestType = 0;
        for (int type = 0; type <= 4; ++type) {
            long score = 0;
            for (size_t i = 0; i < rowBytes; ++i) {
                // Neighbours come from the unfiltered bytes one whole pixel back, so red is
                // predicted from red; left of the first pixel they count as 0.
                int a = i >= static_cast<size_t>(bpp) ? row[i - bpp] : 0;
                int b = prev[i];
                int c = i >= static_cast<size_t>(bpp) ? prev[i - bpp] : 0;
                int predictor = 0;
                switch (type) {
                    case 1:
                        predictor = a;
                        break;
                    case 2:
                        predictor = b;
                        break;
                    case 3:
                        predictor = (a + b) / 2;
                        break;
                    case 4:
                        predictor = Paeth(a, b, c);
                        break;
                    default:
                        break;
                }
                // The difference wraps modulo 256 and is scored as a signed byte: 5 - 10 is stored
                // as 251 and counts as 5, not 251.
                candidate[i] = static_cast<uint8_t>(row[i] - predictor);
                score += std::abs(static_cast<int8_t>(candidate[i]));
            }
            // A negative score means nothing has been tried yet. The strict comparison leaves a
            // tie with the lower filter number.
            if (bestScore < 0 || score < bestScore) {
                bestScore = score;
                bestType = type;
                best = candidate;
            }
        }
        raw.push_back(static_cast<uint8_t>(bestType));
        raw.insert(raw.end(), best.begin(), best.end());
        // The next row is predicted from the original bytes, which is what a decoder has at that
        // point, not from the filtered ones.
        prev = row;
    }
    // compressBound gives the worst-case size; compress2 then sets packedSize to the length really
    // used, and the resize drops the rest.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) !=
        Z_OK)
        throw std::runtime_error("zlib compression failed");
    packed.resize(packedSize);

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Put32BE(ihdr, static_cast<uint32_t>(w));
    Put32BE(ihdr, static_cast<uint32_t>(h));
    ihdr.push_back(8);
    ihdr.push_back(withAlpha ? 6 : 2);
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(0);
    PutChunk(out, "IHDR", ihdr);
    PutChunk(out, "IDAT", packed);
    PutChunk(out, "IEND", {});
    return out;
}

Bytes EncodeTiff(const Canvas& image, bool withAlpha) {
    const uint32_t w = static_cast<uint32_t>(image.width());
    const uint32_t h = static_cast<uint32_t>(image.height());
    const uint32_t samples = withAlpha ? 4 : 3;
    const uint32_t stripBytes = w * h * samples;

    // Layout: header (8), pixel strip, then the IFD and the values that do not fit in it.
    Bytes pixels;
    pixels.reserve(stripBytes);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Color& c = image.At(static_cast<int>(x), static_cast<int>(y));
            pixels.push_back(c.r);
            pixels.push_back(c.g);
            pixels.push_back(c.b);
            if (withAlpha) pixels.push_back(c.a);
        }
    const uint32_t stripOffset = 8;
    // For 3 x 1 RGB pixels the strip ends at 8 + 9 = 17, so the directory moves to 18 and one zero
    // byte fills the gap.
    uint32_t ifdOffset = stripOffset + stripBytes;
    if (ifdOffset & 1) ++ifdOffset;  // word alignment

    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    std::vector<Entry> entries;
    const uint16_t kShort = 3, kLong = 4, kRational = 5;
    // Has to equal the number of entries pushed below, since the offsets after the directory are
    // computed from it before the list is filled. With the directory at 18 and 14 entries, the
    // extra values start at 18 + 2 + 168 + 4 = 192.
    const uint32_t entryCount = withAlpha ? 15 : 14;
    const uint32_t extraOffset = ifdOffset + 2 + entryCount * 12 + 4;
    const uint32_t bitsOffset = extraOffset;                // samples shorts
    const uint32_t xresOffset = bitsOffset + samples * 2;   // 8 bytes
    const uint32_t yresOffset = xresOffset + 8;             // 8 bytes
    // TIFF wants directory entries in ascending tag order, so a new tag goes in at its sorted
    // place.
    entries.push_back({256, kLong, 1, w});                  // ImageWidth
    entries.push_back({257, kLong, 1, h});                  // ImageLength
    entries.push_back({258, kShort, samples, bitsOffset});  // BitsPerSample
    entries.push_back({259, kShort, 1, 1});                 // Compression: none
    entries.push_back({262, kShort, 1, 2});                 // PhotometricInterpretation: RGB
    entries.push_back({273, kLong, 1, stripOffset});        // StripOffsets
    entries.push_back({274, kShort, 1, 1});                 // Orientation: top-left
    entries.push_back({277, kShort, 1, samples});           // SamplesPerPixel
    entries.push_back({278, kLong, 1, h});                  // RowsPerStrip
    entries.push_back({279, kLong, 1, stripBytes});         // StripByteCounts
    entries.push_back({282, kRational, 1, xresOffset});     // XResolution
    entries.push_back({283, kRational, 1, yresOffset});     // YResolution
    entries.push_back({284, kShort, 1, 1});                 // PlanarConfiguration: chunky
    entries.push_back({296, kShort, 1, 2});                 // ResolutionUnit: inch
    if (withAlpha) entries.push_back({338, kShort, 1, 2});  // ExtraSamples: unassociated alpha

    Bytes out = {'I', 'I', 42, 0};
    Put32(out, ifdOffset);
    out.insert(out.end(), pixels.begin(), pixels.end());
    while (out.size() < ifdOffset) out.push_back(0);
    Put16(out, static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        Put16(out, e.tag);
        Put16(out, e.type);
        Put32(out, e.count);
        if (e.type == kShort && e.count == 1) {
            Put16(out, e.value);
            Put16(out, 0);
        } else {
            Put32(out, e.value);
        }
    }
    Put32(out, 0);  // no further IFD
    // These values must follow in the order bits, x resolution, y resolution, because bitsOffset,
    // xresOffset and yresOffset already point at them. Each resolution is a fraction, 72 / 1.
    for (uint32_t i = 0; i < samples; ++i) Put16(out, 8);
    Put32(out, 72);
    Put32(out, 1);
    Put32(out, 72);
    Put32(out, 1);
    return out;
}

Bytes EncodeIco(const std::vector<Canvas>& images) {
    // One blob per image in the same order, whichever branch makes it, so blobs[k] belongs to
    // images[k] in the directory loop.
    std::vector<Bytes> blobs;
    for (const Canvas& image : images) {
        const int w = image.width(), h = image.height();
        if (w >= 256) {
            blobs.push_back(EncodePng(image, true));
            continue;
        }
        const uint32_t maskStride = ((static_cast<uint32_t>(w) + 31) / 32) * 4;
        const uint32_t colourBytes = static_cast<uint32_t>(w * h * 4);
        const uint32_t maskBytes = maskStride * static_cast<uint32_t>(h);
        Bytes blob;
        // An icon bitmap states twice its height, because the colour rows and the mask rows are
        // counted together.
        PutInfoHeader(blob, w, h * 2, 32, colourBytes + maskBytes);
        for (int y = h - 1; y >= 0; --y)
            for (int x = 0; x < w; ++x) {
                const Color& c = image.At(x, y);
                blob.push_back(c.b);
                blob.push_back(c.g);
                blob.push_back(c.r);
                blob.push_back(c.a);
            }
        for (int y = h - 1; y >= 0; --y) {
            Bytes row(maskStride, 0);
            // A set bit marks a fully transparent pixel, leftmost pixel in the highest bit: x = 10
            // sets 0x20 in byte 1.
            for (int x = 0; x < w; ++x)
                if (image.At(x, y).a == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            blob.insert(blob.end(), row.begin(), row.end());
        }
        blobs.push_back(std::move(blob));
    }
    Bytes out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(images.size()));
    // The first blob follows the 6-byte header and the 16-byte entries: with two images it starts
    // at 38.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t k = 0; k < images.size(); ++k) {
        const int w = images[k].width(), h = images[k].height();
        out.push_back(static_cast<uint8_t>(w >= 256 ? 0 : w));
        out.push_back(static_cast<uint8_t>(h >= 256 ? 0 : h));
        out.push_back(0);  // colour count
        out.push_back(0);  // reserved
        Put16(out, 1);     // planes
        Put16(out, 32);    // bits per pixel
        Put32(out, static_cast<uint32_t>(blobs[k].size()));
        Put32(out, offset);
        offset += static_cast<uint32_t>(blobs[k].size());
    }
    for (const Bytes& blob : blobs) out.insert(out.end(), blob.begin(), blob.end());
    return out;
}

}  // namespace skin
