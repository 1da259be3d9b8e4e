/*
 * Rasterises shapes in software onto a pixel canvas with alpha. A shape is an inside test plus a
 * bounding box; FillArea samples the test in the pixels around the box, and Blend composites the
 * paint colour by the share of samples hit. The box must enclose everything the test accepts,
 * since points well outside it are never sampled. Rectangles, lines and copies instead replace
 * pixels, alpha included. Flatten and Keyed turn a finished canvas into an opaque image, and the
 * strip functions join equal cells into one.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace skin {

namespace {

// Rounds first, then limits the result, so 300 gives 255 and -3 gives 0. The long literals match
// the type lround returns, as std::clamp needs a single type.
uint8_t Clamp8(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

double Distance(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

// Distance from (px, py) to the segment (x0, y0)-(x1, y1), and the position t along it.
double SegmentDistance(double px, double py, double x0, double y0, double x1, double y1,
                       double* along = nullptr) {
    double dx = x1 - x0, dy = y1 - y0;
    double len2 = dx * dx + dy * dy;
    // A segment of zero length takes t = 0, which avoids dividing by zero and measures the
    // distance to its start point.
    double t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0.0;
    // Handed out before clamping, because BarShape has to see values below 0 or above 1 to
    // recognise points past the ends.
    if (along) *along = t;
    t = std::clamp(t, 0.0, 1.0);
    return Distance(px, py, x0 + t * dx, y0 + t * dy);
}

}  // namespace

// Alpha is mixed like the colours. t itself is not limited, only the resulting channels: 56 to 30
// at t = 0.5 gives 43.
Color Mix(Color a, Color b, double t) {
    return {Clamp8(a.r + (b.r - a.r) * t), Clamp8(a.g + (b.g - a.g) * t),
            Clamp8(a.b + (b.b - a.b) * t), Clamp8(a.a + (b.a - a.a) * t)};
}

// The right and bottom edges are excluded, so two rectangles that share an edge never both claim a
// sample on it.
Shape RectShape(double x0, double y0, double x1, double y1) {
    return {[=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; },
            {x0, y0, x1, y1}};
}

Shape RoundRectShape(double x0, double y0, double x1, double y1, double r) {
    return {[=](double x, double y) {
                if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
                // Finds the nearest point of the rectangle inset by r; only in the corners can it
                // be farther than r away. r must not exceed half the width or height, or the clamp
                // limits would cross.
                double cx = std::clamp(x, x0 + r, x1 - r);
                double cy = std::clamp(y, y0 + r, y1 - r);
                return Distance(x, y, cx, cy) <= r;
            },
            {x0, y0, x1, y1}};
}

Shape TopRoundRectShape(double x0, double y0, double x1, double y1, double r) {
    return {[=](double x, double y) {
                if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
                // Below the top r units the full width counts, which leaves the bottom corners
                // square.
                if (y >= y0 + r) return true;
                double cx = std::clamp(x, x0 + r, x1 - r);
                return Distance(x, y, cx, y0 + r) <= r;
            },
            {x0, y0, x1, y1}};
}

Shape CircleShape(double cx, double cy, double radius) {
    return {[=](double x, double y) { return Distance(x, y, cx, cy) <= radius; },
            {cx - radius, cy - radius, cx + radius, cy + radius}};
}

Shape EllipseShape(double cx, double cy, double rx, double ry) {
    return {[=](double x, double y) {
                // Scales both axes to a unit circle, so neither radius may be zero.
                double u = (x - cx) / rx, v = (y - cy) / ry;
                return u * u + v * v <= 1.0;
            },
            {cx - rx, cy - ry, cx + rx, cy + ry}};
}

Shape RingShape(double cx, double cy, double outer, double inner) {
    return {[=](double x, double y) {
                double d = Distance(x, y, cx, cy);
                return d <= outer && d >= inner;
            },
            {cx - outer, cy - outer, cx + outer, cy + outer}};
}

Shape PolygonShape(std::vector<std::pair<double, double>> points) {
    // Starts inside out so that the first point sets all four sides. With no points it stays that
    // way and FillArea finds no pixels to visit.
    Box box{1e9, 1e9, -1e9, -1e9};
    for (auto [px, py] : points) {
        box.x0 = std::min(box.x0, px);
        box.y0 = std::min(box.y0, py);
        box.x1 = std::max(box.x1, px);
        box.y1 = std::max(box.y1, py);
    }
    Shape shape;
    shape.bounds = box;
    shape.inside = [points = std::move(points)](double x, double y) {
        bool inside = false;
        size_t n = points.size();
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            auto [xi, yi] = points[i];
            auto [xj, yj] = points[j];
            // Even-odd rule: each edge crossed to the right of the point flips the result.
            // Comparing with > at both ends counts a shared vertex once and skips horizontal
            // edges, so the division below never meets zero.
            if ((yi > y) != (yj > y)) {
                double xc = xi + (y - yi) * (xj - xi) / (yj - yi);
                if (x < xc) inside = !inside;
            }
        }
        return inside;
    };
    return shape;
}

static Box SegmentBox(double x0, double y0, double x1, double y1, double hw) {
    return {std::min(x0, x1) - hw, std::min(y0, y1) - hw, std::max(x0, x1) + hw,
            std::max(y0, y1) + hw};
}

// The distance is taken to the clamped segment, which rounds the ends with radius hw.
Shape CapsuleShape(double x0, double y0, double x1, double y1, double hw) {
    return {[=](double x, double y) { return SegmentDistance(x, y, x0, y0, x1, y1) <= hw; },
            SegmentBox(x0, y0, x1, y1, hw)};
}

Shape BarShape(double x0, double y0, double x1, double y1, double hw) {
    return {[=](double x, double y) {
                double t = 0;
                double d = SegmentDistance(x, y, x0, y0, x1, y1, &t);
                // Rejecting t outside 0 to 1 cuts the ends off square, unlike CapsuleShape.
                return t >= 0.0 && t <= 1.0 && d <= hw;
            },
            SegmentBox(x0, y0, x1, y1, hw)};
}

// Angles are in degrees, with 0 to the right and growing counter-clockwise on screen; the sine is
// subtracted because y runs downwards. a1 is expected to be at least a0.
Shape ArcShape(double cx, double cy, double r, double a0, double a1, double hw) {
    constexpr double kDeg = std::numbers::pi / 180.0;
    double ex0 = cx + r * std::cos(a0 * kDeg), ey0 = cy - r * std::sin(a0 * kDeg);
    double ex1 = cx + r * std::cos(a1 * kDeg), ey1 = cy - r * std::sin(a1 * kDeg);
    Shape shape;
    // Covers the full circle whatever the angles are, which is larger than needed but simple.
    shape.bounds = {cx - r - hw, cy - r - hw, cx + r + hw, cy + r + hw};
    shape.inside = [=](double x, double y) {
        double angle = std::atan2(cy - y, x - cx) / kDeg;
        // Bring the angle into [a0, a0 + 360).
        while (angle < a0) angle += 360.0;
        while (angle >= a0 + 360.0) angle -= 360.0;
        // With a0 = 300 and a1 = 420, a point at 30 degrees has become 390 and lies in the span.
        // Points beyond a1 can only belong to the round caps at the two ends.
        if (angle <= a1) return std::abs(Distance(x, y, cx, cy) - r) <= hw;
        return Distance(x, y, ex0, ey0) <= hw || Distance(x, y, ex1, ey1) <= hw;
    };
    return shape;
}

Shape Union(std::vector<Shape> parts) {
    Box box{1e9, 1e9, -1e9, -1e9};
    for (const Shape& p : parts) {
        box.x0 = std::min(box.x0, p.bounds.x0);
        box.y0 = std::min(box.y0, p.bounds.y0);
        box.x1 = std::max(box.x1, p.bounds.x1);
        box.y1 = std::max(box.y1, p.bounds.y1);
    }
    // Checks each part's box first to spare the costlier inside test.
    return {[parts = std::move(parts)](double x, double y) {
                for (const auto& p : parts)
                    if (p.bounds.x0 <= x && x <= p.bounds.x1 && p.bounds.y0 <= y &&
                        y <= p.bounds.y1 && p(x, y))
                        return true;
                return false;
            },
            box};
}

Shape Minus(Shape a, Shape b) {
    // Removing b can only shrink a, so a's box still fits. It is copied before a is moved into the
    // lambda.
    Box box = a.bounds;
    return {
        [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) && !b(x, y); },
        box};
}

Shape Intersect(Shape a, Shape b) {
    // Shapes that lie apart give an inverted box, and no point passes both tests.
    Box box{std::max(a.bounds.x0, b.bounds.x0), std::max(a.bounds.y0, b.bounds.y0),
            std::min(a.bounds.x1, b.bounds.x1), std::min(a.bounds.y1, b.bounds.y1)};
    return {[a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) && b(x, y); },
            box};
}

Canvas::Canvas(int width, int height, Color fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

void Canvas::Fill(Color c) { std::fill(pixels_.begin(), pixels_.end(), c); }

void Canvas::FillRect(int x, int y, int w, int h, Color c) {
    // Clipping the loop limits up front keeps At within the canvas without a test per pixel.
    for (int j = std::max(y, 0); j < std::min(y + h, height_); ++j)
        for (int i = std::max(x, 0); i < std::min(x + w, width_); ++i) At(i, j) = c;
}

void Canvas::Set(int x, int y, Color c) {
    // Points off the canvas are ignored, so callers may draw across its edges.
    if (Inside(x, y)) At(x, y) = c;
}

void Canvas::Frame(int x, int y, int w, int h, Color c) { Frame3D(x, y, w, h, c, c); }

void Canvas::Frame3D(int x, int y, int w, int h, Color tl, Color br) {
    if (w <= 0 || h <= 0) return;
    HLine(x, y, w, tl);
    VLine(x, y, h, tl);
    HLine(x, y + h - 1, w, br);
    VLine(x + w - 1, y, h, br);
    // Settles the two corners where the colours meet: top right takes br, bottom left takes tl.
    Set(x + w - 1, y, br);
    Set(x, y + h - 1, tl);
}

void Canvas::GradientV(int x, int y, int w, int h, Color top, Color bottom) {
    // Dividing by h - 1 makes the last row exactly the bottom colour; a single row takes the top
    // colour and avoids dividing by zero.
    for (int j = 0; j < h; ++j)
        FillRect(x, y + j, w, 1, Mix(top, bottom, h > 1 ? double(j) / (h - 1) : 0.0));
}

void Canvas::GradientH(int x, int y, int w, int h, Color left, Color right) {
    for (int i = 0; i < w; ++i)
        FillRect(x + i, y, 1, h, Mix(left, right, w > 1 ? double(i) / (w - 1) : 0.0));
}

void Canvas::Copy(const Canvas& src, int x, int y) {
    CopyPart(src, 0, 0, src.width(), src.height(), x, y);
}

void Canvas::CopyPart(const Canvas& src, int sx, int sy, int w, int h, int x, int y) {
    // Transparent source pixels overwrite too. Positions outside the source leave the target as it
    // was.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (src.Inside(sx + i, sy + j)) Set(x + i, y + j, src.At(sx + i, sy + j));
}

// Source-over compositing on colours not multiplied by alpha; coverage scales the source's alpha.
void Canvas::Blend(int x, int y, Color c, double coverage) {
    if (!Inside(x, y) || coverage <= 0) return;
    double sa = c.a / 255.0 * std::min(coverage, 1.0);
    Color& d = At(x, y);
    double da = d.a / 255.0;
    double oa = sa + da * (1 - sa);
    // Both sides are fully transparent here, and the division by oa below would fail.
    if (oa <= 0) {
        d = Rgba(0, 0, 0, 0);
        return;
    }
    // Dividing by oa restores the plain colour: opaque white at coverage 0.5 over an empty pixel
    // stays 255 with alpha 128, not a grey.
    auto mixc = [&](uint8_t s, uint8_t t) { return Clamp8((s * sa + t * da * (1 - sa)) / oa); };
    d = {mixc(c.r, d.r), mixc(c.g, d.g), mixc(c.b, d.b), Clamp8(oa * 255.0)};
}

void Canvas::BlendRect(int x, int y, int w, int h, Color c) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) Blend(i, j, c);
}

// Blends where Copy would replace, so the target shows through transparent source pixels.
void Canvas::Draw(const Canvas& src, int x, int y) {
    for (int j = 0; j < src.height(); ++j)
        for (int i = 0; i < src.width(); ++i) Blend(x + i, y + j, src.At(i, j));
}

void Canvas::FillShape(const Shape& shape, Color c, int samples) {
    FillShapeIn(shape, c, 0, 0, width_, height_, samples);
}

void Canvas::FillShapeIn(const Shape& shape, Color c, int bx, int by, int bw, int bh, int samples) {
    FillArea(
        shape, [c](double, double) { return c; }, bx, by, bw, bh, samples);
}

void Canvas::FillShapeWith(const Shape& shape, const std::function<Color(double, double)>& paint,
                           int samples) {
    FillArea(shape, paint, 0, 0, width_, height_, samples);
}

void Canvas::FillArea(const Shape& shape, const std::function<Color(double, double)>& paint, int bx,
                      int by, int bw, int bh, int samples) {
    // samples counts the steps per axis and must be at least 1.
    const double step = 1.0 / samples;
    // The range is limited by the caller's area, the canvas and the shape's box, which gets one
    // spare pixel on each side.
    const int x0 = std::max({bx, 0, static_cast<int>(std::floor(shape.bounds.x0)) - 1});
    const int y0 = std::max({by, 0, static_cast<int>(std::floor(shape.bounds.y0)) - 1});
    const int x1 = std::min({bx + bw, width_, static_cast<int>(std::ceil(shape.bounds.x1)) + 1});
    const int y1 = std::min({by + bh, height_, static_cast<int>(std::ceil(shape.bounds.y1)) + 1});
    for (int j = y0; j < y1; ++j) {
        for (int i = x0; i < x1; ++i) {
            int hits = 0;
            for (int sj = 0; sj < samples; ++sj)
                for (int si = 0; si < samples; ++si)
                    if (shape(i + (si + 0.5) * step, j + (sj + 0.5) * step)) ++hits;
            // The paint is asked once, at the pixel's centre, and not at all where nothing was
            // hit. With samples = 4, 8 hits of 16 give coverage 0.5.
            if (hits) Blend(i, j, paint(i + 0.5, j + 0.5), double(hits) / (samples * samples));
        }
    }
}

Canvas Canvas::Crop(int x, int y, int w, int h) const {
    // Parts of the rectangle outside this canvas keep the new canvas's initial fill.
    Canvas out(w, h);
    out.CopyPart(*this, x, y, w, h, 0, 0);
    return out;
}

Canvas Canvas::Flatten(Color background) const {
    // Forcing the background's alpha to 255 makes every result pixel opaque.
    Canvas out(width_, height_, WithAlpha(background, 255));
    out.Draw(*this, 0, 0);
    return out;
}

Canvas Canvas::Keyed(Color key, Color background, int cut) const {
    Canvas out = Flatten(background);
    // Decides by the original alpha, since after Flatten all pixels are opaque. With cut = 128,
    // alpha 100 becomes the key and alpha 200 keeps its mix with the background.
    for (size_t k = 0; k < pixels_.size(); ++k)
        if (pixels_[k].a < cut) out.pixels_[k] = WithAlpha(key, 255);
    return out;
}

Canvas HStrip(const std::vector<Canvas>& cells) {
    if (cells.empty()) return {};
    // The first cell sets the size for all. A wider one would be partly overwritten by its
    // neighbour, a taller one cut off.
    int w = cells[0].width(), h = cells[0].height();
    Canvas out(w * static_cast<int>(cells.size()), h);
    for (size_t k = 0; k < cells.size(); ++k) out.Copy(cells[k], static_cast<int>(k) * w, 0);
    return out;
}

Canvas VStrip(const std::vector<Canvas>& cells) {
    if (cells.empty()) return {};
    int w = cells[0].width(), h = cells[0].height();
    Canvas out(w, h * static_cast<int>(cells.size()));
    // Cell k starts at row k * h, so all cells need the first one's size here too.
    for (size_t k = 0; k < cells.size(); ++k) out.Copy(cells[k], 0, static_cast<int>(k) * h);
    return out;
}

}  // namespace skin
