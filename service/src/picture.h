// Small RGB pictures drawn in code and written as PNG: demo covers, page pictures, avatars.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tomelo::service {

class Canvas {
public:
    Canvas(int width, int height, uint32_t rgb);
    int width() const { return width_; }
    int height() const { return height_; }
    void Fill(int x, int y, int w, int h, uint32_t rgb);
    void VerticalGradient(uint32_t top, uint32_t bottom);
    void Disc(int cx, int cy, int r, uint32_t rgb);
    // A PNG file of the picture (8-bit RGB).
    std::string Png() const;

private:
    void Set(int x, int y, uint32_t rgb);
    int width_, height_;
    std::vector<uint8_t> pixels_;
};

}  // namespace tomelo::service
