// Small independent readers of the skin's file formats, strict about what the program's
// loaders rely on; they return nothing for anything else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skintest {

struct Pixel {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Pixel&) const = default;
};

struct Image {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    std::vector<Pixel> pixels;
    const Pixel& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

using Bytes = std::vector<uint8_t>;

// 24-bit bottom-up BI_RGB bitmap file.
std::optional<Image> ReadBmp(const Bytes& file, std::string* why = nullptr);
// 8-bit RGB or RGBA PNG, not interlaced; checks every chunk's CRC.
std::optional<Image> ReadPng(const Bytes& file, std::string* why = nullptr);
// Little-endian baseline TIFF, uncompressed, chunky RGB or RGBA, one strip.
std::optional<Image> ReadTiff(const Bytes& file, std::string* why = nullptr);

struct IconEntry {
    bool png = false;
    Image image;
};
// Icon file of 32-bit images (with AND masks that agree with the alpha) or PNG images.
std::optional<std::vector<IconEntry>> ReadIco(const Bytes& file, std::string* why = nullptr);

}  // namespace skintest
