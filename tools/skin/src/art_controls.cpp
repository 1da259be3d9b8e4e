// Buttons, check boxes, radio buttons, tabs and progress bars.
#include <algorithm>
#include <array>
#include <string_view>

#include "art.h"
#include "palette.h"

namespace skin {

namespace {

using namespace pal;

// Button looks; a seven-cell strip holds, left to right, the shape cell and then the states
// 1 normal, 2 hover, 3 pressed, 4 disabled, 5 normal with focus, 6 hover with focus.
enum class Look { Normal, Hover, Pressed, Disabled, Focus, HoverFocus };
// The index is the cell number. Cell 0 reuses the normal look, so the numbered states begin at
// index 1.
constexpr std::array<Look, 7> kButtonCells = {Look::Normal,    Look::Normal,   Look::Hover,
                                              Look::Pressed,   Look::Disabled, Look::Focus,
                                              Look::HoverFocus};

// Check box and radio states; a nine-cell strip holds the shape cell and then 1 disabled,
// 2 normal, 3 hover, 4 pressed unticked and 5 to 8 the same ticked.
enum class Mark { Disabled, Normal, Hover, Pressed };
struct MarkCell {
    Mark mark;
    bool on;
};
// A ticked state sits four cells after its unticked twin: hover is cell 3 and ticked hover cell 7.
// Cell 0 is drawn like cell 2.
constexpr std::array<MarkCell, 9> kMarkCells = {
    MarkCell{Mark::Normal, false}, MarkCell{Mark::Disabled, false}, MarkCell{Mark::Normal, false},
    MarkCell{Mark::Hover, false},  MarkCell{Mark::Pressed, false},  MarkCell{Mark::Disabled, true},
    MarkCell{Mark::Normal, true},  MarkCell{Mark::Hover, true},     MarkCell{Mark::Pressed, true}};

// The returned function ignores x and captures by value, because it is called after this
// function's parameters are gone. Rows outside y0 to y1 are clamped to the end colours, and the
// two must differ. From 1 to 23, y = 12 gives 0.5, the even mix.
std::function<Color(double, double)> VerticalGradient(double y0, double y1, Color top,
                                                      Color bottom) {
    return [=](double, double y) {
        return Mix(top, bottom, std::clamp((y - y0) / (y1 - y0), 0.0, 1.0));
    };
}

// A rounded push-button face on a transparent canvas.
Canvas Face(int w, int h, Look look, double r) {
    // Painted from the outside in: the full shape in the edge colour, then the inner face one
    // pixel smaller, which leaves the edge as a border. Each inset also takes 1 off the radius, so
    // with r = 3 the outlines have radii 3, 2 and 1 and their corners stay concentric.
    Canvas c(w, h);
    Color edge = look == Look::Disabled ? Rgb(40, 40, 40) : kFaceEdge;
    c.FillShape(RoundRectShape(0, 0, w, h, r), edge);
    Shape inner = RoundRectShape(1, 1, w - 1, h - 1, r - 1);
    switch (look) {
        case Look::Normal:
        case Look::Focus:
            c.FillShapeWith(inner, VerticalGradient(1, h - 1, kFaceTop, kFaceBottom));
            break;
        case Look::Hover:
        case Look::HoverFocus:
            c.FillShapeWith(inner, VerticalGradient(1, h - 1, kFaceHoverTop, kFaceHoverBottom));
            break;
        case Look::Pressed:
            c.FillShapeWith(inner, VerticalGradient(1, h - 1, kFacePressedTop, kFacePressedBottom));
            break;
        case Look::Disabled:
            c.FillShape(inner, kFaceDisabled);
            break;
    }
    // The light line at the top makes the face look raised, so pressed and disabled faces go
    // without it. Intersecting with the inner shape keeps it off the rounded corners.
    if (look != Look::Pressed && look != Look::Disabled) {
        Color light =
            look == Look::Hover || look == Look::HoverFocus ? Rgb(122, 122, 122) : kFaceHighlight;
        c.FillShape(Intersect(inner, RectShape(0, 1, w, 2)), light);
    }
    // A one-pixel band just inside the edge. It is filled last so that it also covers the light
    // line along the top.
    Shape ring = Minus(inner, RoundRectShape(2, 2, w - 2, h - 2, r - 2));
    if (look == Look::Focus || look == Look::HoverFocus) c.FillShape(ring, kAmber);
    if (look == Look::Pressed) c.FillShape(ring, kAmberDark);
    return c;
}

// Normal and Focus fall to the default and share one ink; focus is shown by the outline drawn
// around the symbol.
Color InkOf(Look look) {
    switch (look) {
        case Look::Hover:
        case Look::HoverFocus:
            return kInkHover;
        case Look::Pressed:
            return kAmber;
        case Look::Disabled:
            return kInkDisabled;
        default:
            return kInk;
    }
}

// Draws a 16-unit symbol centred in a cell.
void CentredSymbol(Canvas& c, Symbol symbol, Color ink, double size = 16, int dy = 0) {
    double scale = size / 16.0;
    // Adding 0.5 before the cast rounds halves up, so the symbol starts on a whole pixel: a cell
    // 23 wide with size 16 gives 3.5 and then 4. The shift dy is applied after rounding.
    int x = static_cast<int>((c.width() - size) / 2 + 0.5);
    int y = static_cast<int>((c.height() - size) / 2 + 0.5) + dy;
    Pen pen(c, x, y, scale);
    DrawSymbol(pen, symbol, ink);
}

// Tiny pixel pictures of the caption buttons: X full ink, h half ink.
constexpr std::array<std::string_view, 8> kCloseGlyph = {
    "Xh....hX", "hXh..hXh", ".hXhhXh.", "..hXXh..", "..hXXh..", ".hXhhXh.", "hXh..hXh", "Xh....hX"};
constexpr std::array<std::string_view, 8> kMaximizeGlyph = {"XXXXXXXXX", "XXXXXXXXX", "X.......X",
                                                            "X.......X", "X.......X", "X.......X",
                                                            "X.......X", "XXXXXXXXX"};
constexpr std::array<std::string_view, 8> kMinimizeGlyph = {".........", ".........", ".........",
                                                            ".........", ".........", ".........",
                                                            "XXXXXXXXX", "XXXXXXXXX"};

}  // namespace

Canvas CaptionButtonStrip(CaptionGlyph glyph) {
    const auto& picture = glyph == CaptionGlyph::Close      ? kCloseGlyph
                          : glyph == CaptionGlyph::Maximize ? kMaximizeGlyph
                                                            : kMinimizeGlyph;
    // The first row sets the cell width, 8 for the close picture and 9 for the other two, so all
    // rows of a picture must have the same length.
    const int w = static_cast<int>(picture[0].size()), h = 8;
    std::vector<Canvas> cells;
    for (Look look : kButtonCells) {
        // The cell starts as solid caption colour, and a '.' in the picture leaves it showing.
        // Nothing is keyed here, unlike in the push-button strip.
        Canvas c(w, h, kCaption);
        // Focus brightens the glyph a little: the caption has no room for a ring.
        Color ink = look == Look::Hover        ? kAmberLight
                    : look == Look::HoverFocus ? Rgb(255, 222, 168)
                    : look == Look::Pressed    ? kAmber
                    : look == Look::Disabled   ? Rgb(100, 100, 100)
                    : look == Look::Focus      ? Rgb(246, 246, 246)
                                               : Rgb(200, 200, 200);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                char p = picture[y][x];
                if (p == 'X') c.At(x, y) = ink;
                // Half ink is a 0.42 mix towards the full ink, which softens the diagonals of the
                // close cross.
                if (p == 'h') c.At(x, y) = Mix(kCaption, ink, 0.42);
            }
        cells.push_back(c);
    }
    return HStrip(cells);
}

// Face() leaves the pixels outside its rounded outline transparent, and Keyed() then replaces that
// transparency with solid colours.
Canvas PushButtonStrip(int w, int h, Color background) {
    std::vector<Canvas> cells;
    // Pixels less than half covered by the face belong to the key, so the region that the
    // toolkit cuts from the black of cell 0 is the rounded face itself.
    for (Look look : kButtonCells)
        cells.push_back(Face(w, h, look, 3).Keyed(kKeyBlack, background, 128));
    return HStrip(cells);
}

// The push-button face plus a drop-down arrow. The arrow goes on before Keyed(), so its soft edges
// blend with the face and not with the key.
Canvas MenuButtonStrip(int w, int h, Color background) {
    std::vector<Canvas> cells;
    for (Look look : kButtonCells) {
        Canvas c = Face(w, h, look, 3);
        Color ink = look == Look::Disabled  ? kInkDisabled
                    : look == Look::Pressed ? kAmber
                                            : kAmberLight;
        // The arrow is placed from the right edge, whatever the width. For a cell of 80 x 24 the
        // centre is (68.5, 12.5), so the triangle runs from x 65 to 72 and from y 10.5 down to its
        // tip at 14.
        double cx = w - 11.5, cy = h / 2.0 + 0.5;
        c.FillShape(PolygonShape({{cx - 3.5, cy - 2}, {cx + 3.5, cy - 2}, {cx, cy + 1.5}}), ink);
        cells.push_back(c.Keyed(kKeyBlack, background, 128));
    }
    return HStrip(cells);
}

// The cells start filled with the background, so no keying is needed. Normal and disabled cells
// get no plate, only the symbol in its own ink.
Canvas SymbolButtonStrip(int w, int h, Symbol symbol, Color background) {
    std::vector<Canvas> cells;
    const double size = 16;
    for (Look look : kButtonCells) {
        Canvas c(w, h, background);
        if (look == Look::Hover || look == Look::HoverFocus)
            c.FillShape(RoundRectShape(0, 0, w, h, 3), Rgb(66, 66, 66));
        if (look == Look::Pressed) {
            c.FillShape(RoundRectShape(0, 0, w, h, 3), Rgb(30, 30, 30));
            c.FillShape(Minus(RoundRectShape(0, 0, w, h, 3), RoundRectShape(1, 1, w - 1, h - 1, 2)),
                        kAmberDeep);
        }
        // The outline is the full shape minus one a pixel smaller. For hover with focus it lies on
        // top of the hover plate, so this test must follow the one that paints the plate.
        if (look == Look::Focus || look == Look::HoverFocus)
            c.FillShape(Minus(RoundRectShape(0, 0, w, h, 3), RoundRectShape(1, 1, w - 1, h - 1, 2)),
                        kAmberDark);
        // The symbol comes last, since the plates above are opaque and would cover it.
        CentredSymbol(c, symbol, InkOf(look), size);
        cells.push_back(c);
    }
    return HStrip(cells);
}

// The box has its own size and position within the cell; the rest of the cell stays plain
// background.
Canvas CheckBoxStrip(int w, int h, int box, int bx, int by, Color background) {
    std::vector<Canvas> cells;
    for (MarkCell cell : kMarkCells) {
        Canvas c(w, h, background);
        Color border = cell.mark == Mark::Disabled ? Rgb(70, 70, 70)
                       : cell.mark == Mark::Normal ? Rgb(128, 128, 128)
                                                   : kAmber;
        Color well = cell.mark == Mark::Disabled  ? Rgb(48, 48, 48)
                     : cell.mark == Mark::Pressed ? Rgb(18, 18, 18)
                     : cell.mark == Mark::Hover   ? Rgb(36, 36, 36)
                                                  : Rgb(28, 28, 28);
        // The border is a filled box, and the well painted over it one pixel in leaves only a
        // frame. Hover and pressed share the amber border and differ in the well.
        c.FillShape(RoundRectShape(bx, by, bx + box, by + box, 2), border);
        c.FillShape(RoundRectShape(bx + 1, by + 1, bx + box - 1, by + box - 1, 1), well);
        if (cell.on) {
            Color tick = cell.mark == Mark::Disabled  ? Rgb(110, 110, 110)
                         : cell.mark == Mark::Hover   ? kAmberLight
                         : cell.mark == Mark::Pressed ? kAmberDark
                                                      : kAmber;
            // The tick is laid out on a 13-unit grid and scaled to the box: 13 pixels give a scale
            // of 1, and 26 would give 2.
            double s = box / 13.0;
            Pen pen(c, bx, by, s, 13);
            pen.Polyline({{3.2, 6.8}, {5.6, 9.2}, {10, 3.9}}, 2.1, tick);
        }
        cells.push_back(c);
    }
    return HStrip(cells);
}

// Drawn on a transparent canvas and keyed at the end, because the circle leaves the corners of the
// square cell uncovered.
Canvas RadioStrip(int n, Color background) {
    std::vector<Canvas> cells;
    const double r = n / 2.0;
    for (MarkCell cell : kMarkCells) {
        Canvas c(n, n);
        Color border = cell.mark == Mark::Disabled ? Rgb(70, 70, 70)
                       : cell.mark == Mark::Normal ? Rgb(128, 128, 128)
                                                   : kAmber;
        Color well = cell.mark == Mark::Disabled  ? Rgb(48, 48, 48)
                     : cell.mark == Mark::Pressed ? Rgb(18, 18, 18)
                                                  : Rgb(28, 28, 28);
        // Two discs make the ring. With n = 13 the radii are 6 and 4.9, so the ring is 1.1 pixels
        // wide, and the dot of a ticked cell has radius 2.73.
        c.FillShape(CircleShape(r, r, r - 0.5), border);
        c.FillShape(CircleShape(r, r, r - 1.6), well);
        if (cell.on) {
            Color dot = cell.mark == Mark::Disabled  ? Rgb(110, 110, 110)
                        : cell.mark == Mark::Hover   ? kAmberLight
                        : cell.mark == Mark::Pressed ? kAmberDark
                                                     : kAmber;
            c.FillShape(CircleShape(r, r, r * 0.42), dot);
        }
        cells.push_back(c.Keyed(kKeyBlack, background));
    }
    return HStrip(cells);
}

// Uses the check-box cell order, with the ticked cells standing for the selected tab.
Canvas ToolTabStrip(int w, int h, Symbol symbol, Color background) {
    std::vector<Canvas> cells;
    for (MarkCell cell : kMarkCells) {
        Canvas c(w, h, background);
        // Zero alpha means no plate. The unselected disabled and normal cells keep this value, and
        // the test after the switch then skips the fill.
        Color face = Rgba(0, 0, 0, 0);
        Color ink = kInk;
        switch (cell.mark) {
            case Mark::Disabled:
                face = cell.on ? Rgb(56, 56, 56) : face;
                ink = cell.on ? Rgb(116, 116, 116) : kInkDisabled;
                break;
            case Mark::Normal:
                face = cell.on ? Rgb(68, 68, 68) : face;
                ink = cell.on ? kAmber : kInk;
                break;
            case Mark::Hover:
                face = cell.on ? Rgb(78, 78, 78) : Rgb(62, 62, 62);
                ink = cell.on ? kAmberLight : kInkHover;
                break;
            case Mark::Pressed:
                face = Rgb(32, 32, 32);
                ink = kAmber;
                break;
        }
        if (face.a) c.FillShape(RoundRectShape(0, 0, w, h, 3), face);
        // The selected tab's underline is two rows high and leaves one row free below it: in a
        // cell 24 high it covers rows 21 and 22.
        if (cell.on)
            c.FillRect(3, h - 3, w - 6, 2, cell.mark == Mark::Disabled ? Rgb(96, 96, 96) : kAmber);
        // Raised by one pixel to clear the underline. The shift applies to unselected cells too,
        // so the symbol does not jump when the tab is selected.
        CentredSymbol(c, symbol, ink, 16, -1);
        cells.push_back(c);
    }
    return HStrip(cells);
}

Canvas PaneTabStrip(int w, int h, Symbol symbol, Color background) {
    std::vector<Canvas> cells;
    const double slant = 5;
    for (MarkCell cell : kMarkCells) {
        Canvas c(w, h);
        // These are the normal colours; the branches below replace both for the other three
        // states.
        Color fill = cell.on ? Rgb(58, 58, 58) : Rgb(40, 40, 40);
        Color ink = cell.on ? kAmber : Rgb(160, 160, 160);
        if (cell.mark == Mark::Hover) {
            fill = cell.on ? Rgb(66, 66, 66) : Rgb(50, 50, 50);
            ink = cell.on ? kAmberLight : kInkHover;
        } else if (cell.mark == Mark::Pressed) {
            fill = Rgb(30, 30, 30);
            ink = kAmber;
        } else if (cell.mark == Mark::Disabled) {
            fill = cell.on ? Rgb(50, 50, 50) : Rgb(36, 36, 36);
            ink = cell.on ? Rgb(116, 116, 116) : Rgb(84, 84, 84);
        }
        // A trapezoid with a rounded top: at w = 40 it spans 0 to 40 at the bottom and 5 to 35 at
        // the top. The rounded shape ends 4 units below the cell, so its lower edge cuts nothing
        // off.
        Shape outer = Intersect(PolygonShape({{0, h}, {slant, 1}, {w - slant, 1}, {w, h}}),
                                TopRoundRectShape(0, 1, w, h + 4, 4));
        // Inset at the top and sides but not at the bottom. Both shapes reach h, so no border line
        // closes the tab at its foot.
        Shape inner =
            Intersect(PolygonShape({{1.4, h}, {slant + 1, 2}, {w - slant - 1, 2}, {w - 1.4, h}}),
                      TopRoundRectShape(1, 2, w - 1, h + 4, 3));
        c.FillShape(outer, cell.on ? Rgb(84, 84, 84) : Rgb(64, 64, 64));
        c.FillShape(inner, fill);
        if (cell.on) {
            Color top = cell.mark == Mark::Disabled ? Rgb(100, 100, 100) : kAmber;
            c.FillShape(Intersect(inner, RectShape(0, 2, w, 4)), top);
        }
        // Integer division rounds down here, unlike in CentredSymbol: a cell 41 wide puts the
        // symbol at 12, not 13. The extra 1 sets it a pixel lower, away from the stripe at the
        // top.
        Pen pen(c, (w - 16) / 2, (h - 16) / 2 + 1);
        DrawSymbol(pen, symbol, ink);
        cells.push_back(c.Keyed(kKeyBlack, background));
    }
    return HStrip(cells);
}

// Rows of the bars: a dark border, a padding row, then the interior.
namespace {

Color BorderRow() { return Rgb(18, 18, 18); }
Color PaddingRow() { return Rgb(26, 26, 26); }
Color TrackColour(int row, int rows) {
    // A slightly recessed track: darker at the top.
    return row == 0 ? Rgb(24, 24, 24) : Mix(Rgb(34, 34, 34), Rgb(38, 38, 38), double(row) / rows);
}
// Row 0 is a highlight outside the gradient. Dividing by rows - 1 lets the last row reach the dark
// end: row 15 of 16 gives exactly 1. When rows is 1, row 0 returns before the division.
Color FillColour(int row, int rows) {
    if (row == 0) return Rgb(255, 212, 140);
    return Mix(Rgb(252, 178, 76), Rgb(208, 112, 20), double(row) / (rows - 1));
}

// One column of a bar image of height h: border, padding, interior of `kind`, padding, border.
enum class Column { Track, Fill };
// Every column of one kind is identical, so a bar can be widened by repeating a single column.
void BarColumn(Canvas& c, int x, Column kind) {
    const int h = c.height();
    c.Set(x, 0, BorderRow());
    c.Set(x, 1, PaddingRow());
    // The interior leaves out two rows at each end. For h = 20 these are rows 2 to 17, passed on
    // as 0 to 15 of 16.
    for (int y = 2; y < h - 2; ++y)
        c.Set(x, y, kind == Column::Fill ? FillColour(y - 2, h - 4) : TrackColour(y - 2, h - 4));
    c.Set(x, h - 2, PaddingRow());
    c.Set(x, h - 1, BorderRow());
}

// Left and right caps: border column, padding column, then interior columns.
void BarCaps(Canvas& c, int leftWidth, int rightWidth, Color outside) {
    // Call this after painting the middle: it repaints the cap columns as track and then lays the
    // border and padding columns over them.
    const int w = c.width(), h = c.height();
    for (int x = 0; x < leftWidth; ++x) BarColumn(c, x, Column::Track);
    for (int x = w - rightWidth; x < w; ++x) BarColumn(c, x, Column::Track);
    for (int y = 0; y < h; ++y) {
        c.Set(0, y, BorderRow());
        c.Set(w - 1, y, BorderRow());
        // The top and bottom rows are left out so that the padding column does not break the
        // border line.
        if (y > 0 && y < h - 1) {
            c.Set(1, y, PaddingRow());
            c.Set(w - 2, y, PaddingRow());
        }
    }
    // Rounded corners.
    for (int x : {0, w - 1})
        for (int y : {0, h - 1}) c.Set(x, y, Mix(outside, BorderRow(), 0.35));
}

}  // namespace

Canvas WaitBar() {
    // 272 x 20: caps of 4, column 4 is the filled part, column 267 the rest.
    Canvas c(272, 20, kBody);
    // Each half is 132 columns wide, 4 to 135 filled and 136 to 267 track, which leaves four
    // columns at each end for the caps.
    for (int x = 4; x < 136; ++x) BarColumn(c, x, Column::Fill);
    for (int x = 136; x < 268; ++x) BarColumn(c, x, Column::Track);
    BarCaps(c, 4, 4, kBody);
    return c;
}

Canvas UploadBar() {
    // 93 x 8: the first column is the done part, the last the remaining part.
    Canvas c(93, 8);
    // Row 0 is a highlight, and rows 1 to 7 run through the whole gradient as (y - 1) / 6 goes
    // from 0 to 1. The done part takes 46 columns and the rest 47, together 93.
    for (int y = 0; y < 8; ++y) {
        Color done =
            y == 0 ? Rgb(255, 206, 124) : Mix(Rgb(248, 168, 60), Rgb(200, 106, 18), (y - 1) / 6.0);
        Color rest =
            y == 0 ? Rgb(36, 36, 36) : Mix(Rgb(52, 52, 52), Rgb(44, 44, 44), (y - 1) / 6.0);
        c.FillRect(0, y, 46, 1, done);
        c.FillRect(46, y, 47, 1, rest);
    }
    return c;
}

Canvas EndlessBar() {
    // 38 x 20. Caps: columns 0-3 (border, padding, track, track) and 34-37 (track, track,
    // padding, border); column 11 and column 34 are plain track columns; the running marker is
    // the 30 x 13 area at (4, 3), four blocks with one-pixel gaps, and its last block (26, 3),
    // 8 x 13 with the gap at its right, is the segment of the smooth bar.
    Canvas c(38, 20, kBody);
    // The whole picture is track first, so the gaps between the blocks, such as column 11, stay
    // plain track.
    for (int x = 0; x < 38; ++x) BarColumn(c, x, Column::Track);
    BarCaps(c, 2, 2, kBody);
    struct Block {
        int x0, x1;
        double strength;
    };
    // Both ends are inclusive, so the gaps fall on columns 11, 18, 25 and 33. The strength grows
    // to the right, giving the marker a faded tail behind a full last block.
    for (Block b :
         {Block{4, 10, 0.35}, Block{12, 17, 0.55}, Block{19, 24, 0.8}, Block{26, 32, 1.0}}) {
        for (int y = 3; y < 16; ++y) {
            // The interior row is y - 2, as in BarColumn. Rows 3 to 15 therefore use 1 to 13 of
            // the gradient and leave out its bright row 0.
            Color fill = FillColour(y - 2, 16);
            for (int x = b.x0; x <= b.x1; ++x) {
                Color base = c.At(x, y);
                c.At(x, y) = Mix(base, fill, b.strength);
            }
        }
    }
    return c;
}

Canvas ShelfProgress() {
    // 80 x 16: the upper half is the empty bar, the lower half the fill.
    Canvas c(80, 16);
    // Three nested shapes, each a pixel smaller, give a slightly translucent edge, a lighter rim
    // and a dark well. Alpha is kept, as nothing here is keyed.
    c.FillShape(RoundRectShape(0, 0, 80, 8, 2), Rgba(10, 10, 10, 230));
    c.FillShape(RoundRectShape(1, 1, 79, 7, 1.5), Rgba(58, 58, 58, 255));
    c.FillShape(RoundRectShape(2, 2, 78, 6, 1), Rgba(26, 26, 26, 255));
    // The fill has square ends across the full width; rows 8 to 15 map to 0 to 7 of the gradient.
    for (int y = 8; y < 16; ++y) c.FillRect(0, y, 80, 1, FillColour(y - 8, 8));
    return c;
}

Canvas ShelfItemButton() {
    // 40 x 20: left half normal, right half while the item's menu is open.
    Canvas c(40, 20);
    // Both halves share one drawing, shifted by 20: the disc centres are at x 10 and 30. A radius
    // of 9.5 keeps each disc inside its own half.
    for (int half = 0; half < 2; ++half) {
        double x = half * 20;
        bool open = half == 1;
        c.FillShape(CircleShape(x + 10, 10, 9.5),
                    open ? Rgba(120, 64, 8, 240) : Rgba(14, 14, 14, 210));
        c.FillShape(RingShape(x + 10, 10, 9.5, 8.5), open ? kAmberLight : Rgba(150, 150, 150, 255));
        Color ink = open ? Rgb(255, 236, 200) : kAmberLight;
        // A downward triangle, 9 wide and 5 high; in the right half it runs from x 25.5 to 34.5.
        c.FillShape(PolygonShape({{x + 5.5, 8}, {x + 14.5, 8}, {x + 10, 13}}), ink);
    }
    return c;
}

}  // namespace skin
