// Scroll bar skins, splitter bars and the menu pictures.
#include <algorithm>

#include "art.h"
#include "palette.h"

namespace skin {

namespace {

using namespace pal;

enum class Part { Normal, Hot, Pressed };
enum class Direction { Up, Down, Left, Right };

// An arrow button of size n x n at (x, y): a rounded face one pixel inside, a triangle.
void ArrowButton(Canvas& c, int x, int y, int n, Direction d, Part part) {
    Color face = part == Part::Hot       ? Rgb(72, 72, 72)
                 : part == Part::Pressed ? Rgb(24, 24, 24)
                                         : Rgb(48, 48, 48);
    Color ink = part == Part::Hot ? kInkHover : part == Part::Pressed ? kAmber : Rgb(150, 150, 150);
    c.FillRect(x, y, n, n, kTrack);
    c.FillShapeIn(RoundRectShape(x + 1, y + 1, x + n - 1, y + n - 1, 2), face, x, y, n, n);
    if (part == Part::Pressed)
        c.FillShapeIn(Minus(RoundRectShape(x + 1, y + 1, x + n - 1, y + n - 1, 2),
                            RoundRectShape(x + 2, y + 2, x + n - 2, y + n - 2, 1)),
                      kAmberDeep, x, y, n, n);
    const double cx = x + n / 2.0, cy = y + n / 2.0, a = n * 0.2, b = n * 0.11;
    std::vector<std::pair<double, double>> tri;
    switch (d) {
        case Direction::Up:
            tri = {{cx - a - 0.5, cy + b + 0.5}, {cx + a + 0.5, cy + b + 0.5}, {cx, cy - b - 1}};
            break;
        case Direction::Down:
            tri = {{cx - a - 0.5, cy - b - 0.5}, {cx + a + 0.5, cy - b - 0.5}, {cx, cy + b + 1}};
            break;
        case Direction::Left:
            tri = {{cx + b + 0.5, cy - a - 0.5}, {cx + b + 0.5, cy + a + 0.5}, {cx - b - 1, cy}};
            break;
        case Direction::Right:
            tri = {{cx - b - 0.5, cy - a - 0.5}, {cx - b - 0.5, cy + a + 0.5}, {cx + b + 1, cy}};
            break;
    }
    c.FillShapeIn(PolygonShape(tri), ink, x, y, n, n);
}

Color ThumbFill(Part part) {
    return part == Part::Hot       ? Rgb(118, 118, 118)
           : part == Part::Pressed ? kAmber
                                   : Rgb(86, 86, 86);
}
Color ThumbEdge(Part part) {
    return part == Part::Hot       ? Rgb(140, 140, 140)
           : part == Part::Pressed ? kAmberLight
                                   : Rgb(104, 104, 104);
}

// A vertical thumb, `width` across and `length` along, its body from column `from` to `to`
// (exclusive) and one pixel short of both ends; everything else is track.
Canvas VerticalThumb(int width, int length, int from, int to, double radius, Part part) {
    Canvas t(width, length, kTrack);
    t.FillShape(RoundRectShape(from, 1, to, length - 1, radius), ThumbEdge(part));
    t.FillShape(RoundRectShape(from + 1, 2, to - 1, length - 2, std::max(radius - 1, 0.5)),
                ThumbFill(part));
    return t;
}

Canvas Rotated(const Canvas& src) {
    // Transposed: column x of the result is row x of the source.
    Canvas out(src.height(), src.width());
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) out.At(y, x) = src.At(x, y);
    return out;
}

}  // namespace

Canvas ScrollSkin() {
    // 64 x 96, laid out as the frame skin reads it (x, y, w, h):
    //   vertical arrows: up (0, 0 | 16 | 32), down (16, 0 | 16 | 32), 16 x 16, normal/hot/pressed
    //   horizontal arrows: left (0 | 16 | 32, 48), right (0 | 16 | 32, 64)
    //   tracks: vertical (48, 0, 16, 4), horizontal (48, 4, 4, 16); corner (48, 24, 16, 16)
    //   vertical thumb pieces at x 32, 17 wide: first cap y 0/12/24, last cap 4/16/28,
    //   middle 8/20/32 (normal/hot/pressed), each 4 high
    //   horizontal thumb pieces at y 80, 17 high: first cap x 0/12/24, last 4/16/28, middle 8/20/32
    // Column 48 is shared by the vertical thumb's last column and the tracks and corner, and
    // the horizontal thumb's 17th row lies below the picture: both are plain track, which the
    // thumb's margins are anyway.
    Canvas c(64, 96, kTrack);
    const Part parts[3] = {Part::Normal, Part::Hot, Part::Pressed};
    for (int k = 0; k < 3; ++k) {
        ArrowButton(c, 0, 16 * k, 16, Direction::Up, parts[k]);
        ArrowButton(c, 16, 16 * k, 16, Direction::Down, parts[k]);
        ArrowButton(c, 16 * k, 48, 16, Direction::Left, parts[k]);
        ArrowButton(c, 16 * k, 64, 16, Direction::Right, parts[k]);
        // A thumb of 12 along: first cap rows 0-3, middle 4-7, last cap 8-11.
        Canvas v = VerticalThumb(17, 12, 1, 13, 2.5, parts[k]);
        c.CopyPart(v, 0, 0, 17, 4, 32, 12 * k);      // first cap
        c.CopyPart(v, 0, 8, 17, 4, 32, 12 * k + 4);  // last cap
        c.CopyPart(v, 0, 4, 17, 4, 32, 12 * k + 8);  // middle
        Canvas h = Rotated(v);                       // 12 x 17
        c.CopyPart(h, 0, 0, 4, 16, 12 * k, 80);
        c.CopyPart(h, 8, 0, 4, 16, 12 * k + 4, 80);
        c.CopyPart(h, 4, 0, 4, 16, 12 * k + 8, 80);
    }
    // Tracks and the corner square are plain track; the corner carries a faint grip.
    c.FillRect(48, 0, 16, 4, kTrack);
    c.FillRect(48, 4, 4, 16, kTrack);
    c.FillRect(48, 24, 16, 16, kTrack);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j <= k; ++j)
            c.FillRect(59 - 3 * k + 3 * j, 29 + 3 * k, 2, 2, Rgb(62, 62, 62));
    c.FillRect(48, 0, 1, 40, kTrack);
    return c;
}

Canvas BarGrid() {
    // 117 x 39: nine columns of 13 x 13 cells, rows normal, hot, pressed.
    const int t = 13;
    Canvas c(9 * t, 3 * t, kTrack);
    const Part parts[3] = {Part::Normal, Part::Hot, Part::Pressed};
    for (int r = 0; r < 3; ++r) {
        int y = r * t;
        ArrowButton(c, 0 * t, y, t, Direction::Up, parts[r]);
        ArrowButton(c, 1 * t, y, t, Direction::Down, parts[r]);
        ArrowButton(c, 4 * t, y, t, Direction::Left, parts[r]);
        ArrowButton(c, 5 * t, y, t, Direction::Right, parts[r]);
        // Thumbs: caps are the first and last three pixels, the middle is tiled.
        Canvas v = VerticalThumb(t, t, 2, 11, 2, parts[r]);
        c.Copy(v, 2 * t, y);
        c.Copy(Rotated(v), 6 * t, y);
        // Tracks are taken from row 0 only; all rows carry the same plain track.
        c.FillRect(3 * t, y, t, t, kTrack);
        c.FillRect(7 * t, y, t, t, kTrack);
    }
    // Corner grips: row 0 for a corner on the right (dots toward the bottom right), row 1 for a
    // corner on the left (mirrored); row 2 repeats row 0.
    for (int r = 0; r < 3; ++r) {
        int y = r * t;
        bool left = r == 1;
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j <= k; ++j) {
                int dx = 9 - 3 * k + 3 * j;
                int x = left ? 8 * t + (t - 2 - dx) : 8 * t + dx;
                c.FillRect(x, y + 3 + 3 * k, 2, 2, Rgb(84, 84, 84));
                c.Set(x + 1, y + 4 + 3 * k, Rgb(40, 40, 40));
            }
    }
    return c;
}

namespace {

// The profile of a splitter bar across its thickness: dark edges, a slightly lighter middle.
Color SplitterProfile(int i, int n) {
    if (i == 0 || i == n - 1) return Rgb(22, 22, 22);
    return Rgb(36, 36, 36);
}

}  // namespace

Canvas SplitterVertical() {
    // 8 wide (the bar's width); the last row is the plain bar that fills its height, the grip
    // sits in the middle of the picture, which the bar centres vertically.
    Canvas c(8, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 8; ++x) c.At(x, y) = SplitterProfile(x, 8);
    for (int k = 0; k < 6; ++k) {
        int y = 13 + 4 * k;
        c.FillRect(3, y, 2, 2, Rgb(112, 112, 112));
        c.Set(4, y + 1, Rgb(64, 64, 64));
    }
    return c;
}

Canvas SplitterHorizontal() {
    // 9 high (the bar's height); the first column is the plain bar that fills its width.
    Canvas c(48, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 48; ++x) c.At(x, y) = SplitterProfile(y, 9);
    for (int k = 0; k < 6; ++k) {
        int x = 13 + 4 * k;
        c.FillRect(x, 3, 2, 2, Rgb(112, 112, 112));
        c.Set(x + 1, 4, Rgb(64, 64, 64));
    }
    return c;
}

Canvas MenuColumn() {
    // 23 x 562: the image column of the menus, one 23 x 22 cell per item position (the picture
    // is not a whole number of cells; every row of it looks the same, so the rest is harmless).
    Canvas c(23, 562, Rgb(34, 34, 34));
    c.FillRect(21, 0, 1, 562, Rgb(27, 27, 27));
    c.FillRect(22, 0, 1, 562, Rgb(52, 52, 52));
    return c;
}

Canvas MenuIcons(Symbol symbol) {
    // 54 x 18: highlighted, normal, grayed; black is transparent.
    std::vector<Canvas> cells;
    const Color inks[3] = {kAmberLight, kInk, Rgb(92, 92, 92)};
    const Color backs[3] = {Rgb(57, 57, 57), Rgb(34, 34, 34), Rgb(34, 34, 34)};
    for (int k = 0; k < 3; ++k) {
        Canvas cell(18, 18);
        Pen pen(cell, 1, 1);
        DrawSymbol(pen, symbol, inks[k]);
        cells.push_back(cell.Keyed(kKeyBlack, backs[k]));
    }
    return HStrip(cells);
}

}  // namespace skin
