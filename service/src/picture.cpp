/*
 * Draws into a memory buffer of three bytes per pixel, row by row from the top, and packs it as a
 * PNG file. The shapes all write through Set, which drops points outside the picture, so they may
 * overhang its edges. Png leaves the pixels unchanged and can be called between drawing steps.
 */
#include "picture.h"

#include <zlib.h>

namespace tomelo::service {
namespace {

// PNG numbers have their high byte first.
void Put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char(v >> shift & 255);
}

// The length counts the data alone, while the CRC covers the type and the data.
void Chunk(std::string& out, const char* type, const std::string& data) {
    Put32(out, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    Put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

}  // namespace

Canvas::Canvas(int width, int height, uint32_t rgb)
    : width_(width), height_(height), pixels_(size_t(width) * height * 3) {
    Fill(0, 0, width, height, rgb);
}

void Canvas::Set(int x, int y, uint32_t rgb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = &pixels_[(size_t(y) * width_ + x) * 3];
    p[0] = uint8_t(rgb >> 16);
    p[1] = uint8_t(rgb >> 8);
    p[2] = uint8_t(rgb);
}

void Canvas::Fill(int x, int y, int w, int h, uint32_t rgb) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) Set(i, j, rgb);
}

void Canvas::VerticalGradient(uint32_t top, uint32_t bottom) {
    for (int y = 0; y < height_; ++y) {
        uint32_t rgb = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            int a = int(top >> shift & 255), b = int(bottom >> shift & 255);
            // Each channel is interpolated on its own: from 0 to 100 over 3 rows gives 0, 50 and
            // 100. A one-row picture divides by 1 and keeps the top colour.
            rgb |= uint32_t(a + (b - a) * y / (height_ > 1 ? height_ - 1 : 1)) << shift;
        }
        Fill(0, y, width_, 1, rgb);
    }
}

void Canvas::Disc(int cx, int cy, int r, uint32_t rgb) {
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) Set(x, y, rgb);
}

std::string Canvas::Png() const {
    std::string raw;
    raw.reserve(pixels_.size() + size_t(height_));
    for (int y = 0; y < height_; ++y) {
        // PNG expects a filter byte before each row, hence the extra height_ bytes reserved above.
        raw += char(0);  // no filter
        raw.append(reinterpret_cast<const char*>(&pixels_[size_t(y) * width_ * 3]),
                   size_t(width_) * 3);
    }
    uLongf length = compressBound(uLong(raw.size()));
    std::string packed(length, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
              reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
    // compress2 has replaced the upper bound in length with the real size; the rest is padding.
    packed.resize(length);
    std::string png("\x89PNG\r\n\x1A\n", 8);
    std::string header;
    Put32(header, uint32_t(width_));
    Put32(header, uint32_t(height_));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", "");
    return png;
}

}  // namespace tomelo::service
