// A small RGBA raster with anti-aliased shape filling, enough to draw the program's skin.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace skin {

struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Color&) const = default;
};

constexpr Color Rgb(int r, int g, int b) {
    return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 255};
}
constexpr Color Rgba(int r, int g, int b, int a) {
    return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
            static_cast<uint8_t>(a)};
}
constexpr Color WithAlpha(Color c, int a) { return Rgba(c.r, c.g, c.b, a); }

// Linear mix of two colours, t = 0 gives a, t = 1 gives b (alpha mixed too).
Color Mix(Color a, Color b, double t);

struct Box {
    double x0, y0, x1, y1;
};

// A region of the plane: whether a point (pixel units, pixel (i, j) covers [i, i+1) x [j, j+1))
// lies inside, and a box that holds every point inside.
struct Shape {
    std::function<bool(double x, double y)> inside;
    Box bounds;
    bool operator()(double x, double y) const { return inside(x, y); }
};

// Shapes.
Shape RectShape(double x0, double y0, double x1, double y1);
Shape RoundRectShape(double x0, double y0, double x1, double y1, double radius);
// Rounded only at the top corners.
Shape TopRoundRectShape(double x0, double y0, double x1, double y1, double radius);
Shape CircleShape(double cx, double cy, double radius);
Shape EllipseShape(double cx, double cy, double rx, double ry);
Shape RingShape(double cx, double cy, double outer, double inner);
Shape PolygonShape(std::vector<std::pair<double, double>> points);
// A segment with round caps, half width hw.
Shape CapsuleShape(double x0, double y0, double x1, double y1, double hw);
// A segment with square (butt) ends, half width hw.
Shape BarShape(double x0, double y0, double x1, double y1, double hw);
// An arc of the circle (cx, cy, r) from angle a0 to a1 (degrees, counter-clockwise with y up,
// i.e. 0 = east, 90 = north), stroked with half width hw and round caps.
Shape ArcShape(double cx, double cy, double r, double a0, double a1, double hw);
Shape Union(std::vector<Shape> parts);
Shape Minus(Shape a, Shape b);
Shape Intersect(Shape a, Shape b);

class Canvas {
public:
    Canvas() = default;
    Canvas(int width, int height, Color fill = Rgba(0, 0, 0, 0));

    int width() const { return width_; }
    int height() const { return height_; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    Color& At(int x, int y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    const Color& At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    const std::vector<Color>& pixels() const { return pixels_; }

    // Replacing operations (no blending).
    void Fill(Color c);
    void FillRect(int x, int y, int w, int h, Color c);
    void Set(int x, int y, Color c);
    void HLine(int x, int y, int w, Color c) { FillRect(x, y, w, 1, c); }
    void VLine(int x, int y, int h, Color c) { FillRect(x, y, 1, h, c); }
    // One-pixel outline of the rectangle (x, y, w, h).
    void Frame(int x, int y, int w, int h, Color c);
    // Outline with top/left in one colour and bottom/right in another.
    void Frame3D(int x, int y, int w, int h, Color topLeft, Color bottomRight);
    void GradientV(int x, int y, int w, int h, Color top, Color bottom);
    void GradientH(int x, int y, int w, int h, Color left, Color right);
    void Copy(const Canvas& src, int x, int y);
    void CopyPart(const Canvas& src, int sx, int sy, int w, int h, int x, int y);

    // Blending operations (source over).
    void Blend(int x, int y, Color c, double coverage = 1.0);
    void BlendRect(int x, int y, int w, int h, Color c);
    void Draw(const Canvas& src, int x, int y);
    // Fills a shape with anti-aliasing (samples per pixel side given).
    void FillShape(const Shape& shape, Color c, int samples = 6);
    // As FillShape, with the colour taken from a function of the position.
    void FillShapeWith(const Shape& shape, const std::function<Color(double, double)>& paint,
                       int samples = 6);
    // Fills a shape only inside the given pixel box (faster for large canvases).
    void FillShapeIn(const Shape& shape, Color c, int bx, int by, int bw, int bh, int samples = 6);

    Canvas Crop(int x, int y, int w, int h) const;
    // Every pixel with alpha below 255 composited over an opaque colour.
    Canvas Flatten(Color background) const;
    // Pixels with an alpha below `cut` become the key colour, the others are flattened over
    // the given background (so anti-aliased edges blend into what they will be drawn on).
    Canvas Keyed(Color key, Color background, int cut = 1) const;

private:
    void FillArea(const Shape& shape, const std::function<Color(double, double)>& paint, int bx,
                  int by, int bw, int bh, int samples);

    int width_ = 0;
    int height_ = 0;
    std::vector<Color> pixels_;
};

// Horizontal strip of canvases of equal size, left to right.
Canvas HStrip(const std::vector<Canvas>& cells);
// Vertical strip, top to bottom.
Canvas VStrip(const std::vector<Canvas>& cells);

}  // namespace skin
