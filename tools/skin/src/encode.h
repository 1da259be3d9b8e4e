// File formats of the skin: 24-bit BMP, PNG, baseline TIFF and ICO, written byte for byte the
// same on every run.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas.h"

namespace skin {

using Bytes = std::vector<uint8_t>;

// Bottom-up 24-bit BI_RGB bitmap file; the canvas's alpha is ignored.
Bytes EncodeBmp24(const Canvas& image);
// 8-bit RGBA (colour type 6) when withAlpha, else 8-bit RGB (colour type 2).
Bytes EncodePng(const Canvas& image, bool withAlpha);
// Little-endian, uncompressed, one strip; RGBA with unassociated alpha when withAlpha.
Bytes EncodeTiff(const Canvas& image, bool withAlpha);
// Icon file: every image 32-bit with an AND mask, except 256x256 which is stored as PNG.
Bytes EncodeIco(const std::vector<Canvas>& images);

}  // namespace skin
