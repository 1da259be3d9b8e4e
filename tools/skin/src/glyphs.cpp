/*
 * Turns drawing calls on a small design grid into filled shapes on a canvas, and builds the
 * one-colour symbols, the coloured icons and the word mark from them. The Pen drawing methods
 * compose a Shape in design units and pass it to Pen::Fill, where those units become pixels.
 * DrawSymbol and DrawIcon keep no state: they pick a case and paint its parts in order, so the
 * order of calls decides what ends up on top. The word mark bypasses Pen and works in pixels, with
 * one routine for both measuring and drawing so that the two agree.
 */
#include "glyphs.h"

#include <cmath>

#include "palette.h"

namespace skin {

using Points = std::vector<std::pair<double, double>>;

// Maps backwards: the canvas asks about a pixel position, and the lambda converts it to design
// units before asking the original shape. The bounds go the other way, from design units to
// pixels, and must keep matching the lambda. The scale has to be positive: zero would divide by
// zero, and a negative one would swap the ends of the bounds.
void Pen::Fill(const Shape& shape, Color c) {
    double x = x_, y = y_, s = scale_;
    // The lambda holds copies of the shape and the pen's numbers, so it depends on neither the
    // caller's shape nor this Pen.
    Shape mapped{
        [shape, x, y, s](double px, double py) { return shape((px - x) / s, (py - y) / s); },
        {x + shape.bounds.x0 * s, y + shape.bounds.y0 * s, x + shape.bounds.x1 * s,
         y + shape.bounds.y1 * s}};
    // The box covers the pen's whole extent, not just this shape, with a margin of two pixels on
    // the left and top and more than one on the right and bottom. With x_ = 10.5, scale 1.5 and
    // extent 16, bx is 8 and size is 24 + 4 = 28, so the box ends at 36 while the design area ends
    // at 34.5. A drawing larger than 16 units needs a larger extent in the constructor.
    int bx = static_cast<int>(std::floor(x_)) - 2;
    int by = static_cast<int>(std::floor(y_)) - 2;
    int size = static_cast<int>(std::ceil(extent_ * scale_)) + 4;
    canvas_.FillShapeIn(mapped, c, bx, by, size, size, 8);
}

// The width is halved because the shape takes a radius. The round ends reach width / 2 beyond the
// given end points, which matters when a line has to stop short of something.
void Pen::Line(double x0, double y0, double x1, double y1, double width, Color c) {
    Fill(CapsuleShape(x0, y0, x1, y1, width / 2), c);
}

void Pen::ButtLine(double x0, double y0, double x1, double y1, double width, Color c) {
    Fill(BarShape(x0, y0, x1, y1, width / 2), c);
}

// Makes one capsule per pair of neighbouring points; the shared end points give round joints. All
// of them go into a single Fill, so overlapping joints are painted once. The path is not closed by
// itself: a closed outline must repeat its first point, as Symbol::Note does. Fewer than two
// points produce no capsules.
void Pen::Polyline(const Points& points, double width, Color c) {
    std::vector<Shape> parts;
    for (size_t i = 1; i < points.size(); ++i)
        parts.push_back(CapsuleShape(points[i - 1].first, points[i - 1].second, points[i].first,
                                     points[i].second, width / 2));
    Fill(Union(std::move(parts)), c);
}

void Pen::Rect(double x0, double y0, double x1, double y1, Color c) {
    Fill(RectShape(x0, y0, x1, y1), c);
}

void Pen::RoundRect(double x0, double y0, double x1, double y1, double r, Color c) {
    Fill(RoundRectShape(x0, y0, x1, y1, r), c);
}

// The wall grows inwards from the given edge: Box(0, 0, 10, 6, 1) cuts out (1, 1) to (9, 5). The
// middle is left unpainted, so the canvas shows through. Keep w below half the shorter side, or
// the inner rectangle turns inside out.
void Pen::Box(double x0, double y0, double x1, double y1, double w, Color c) {
    Fill(Minus(RectShape(x0, y0, x1, y1), RectShape(x0 + w, y0 + w, x1 - w, y1 - w)), c);
}

// The inner corner radius shrinks by the wall width so that the wall stays equally thick round the
// corner: r = 3 and w = 1 give an inner radius of 2. When the wall is thicker than the radius, the
// clamp gives square inner corners instead of a negative radius.
void Pen::RoundBox(double x0, double y0, double x1, double y1, double r, double w, Color c) {
    Fill(Minus(RoundRectShape(x0, y0, x1, y1, r),
               RoundRectShape(x0 + w, y0 + w, x1 - w, y1 - w, std::max(r - w, 0.0))),
         c);
}

void Pen::Circle(double cx, double cy, double r, Color c) { Fill(CircleShape(cx, cy, r), c); }

// Here r is the middle of the stroke, not its outer edge as in Box: r = 4.25 and w = 1.5 paint
// from radius 3.5 to 5. To fit a ring into a box, count r + w / 2.
void Pen::Ring(double cx, double cy, double r, double w, Color c) {
    Fill(RingShape(cx, cy, r + w / 2, r - w / 2), c);
}

// Angles are in degrees, with 0 to the right and 90 at the top of the screen, so they grow
// anticlockwise although y grows downwards. The radius is again the middle of the stroke.
void Pen::Arc(double cx, double cy, double r, double a0, double a1, double w, Color c) {
    Fill(ArcShape(cx, cy, r, a0, a1, w / 2), c);
}

void Pen::Poly(Points points, Color c) { Fill(PolygonShape(std::move(points)), c); }

namespace {

void QuestionMark(Pen& p, double cx, double top, double size, double w, Color c) {
    // Hook, stem and dot inside a box of the given height starting at `top`.
    double r = size * 0.22;
    // The centre sits half a stroke lower than the radius alone would need, so the outer edge of
    // the hook touches `top`.
    double cy = top + r + w / 2;
    p.Arc(cx, cy, r, -70, 170, w, c);
    // The point where the arc starts, at -70 degrees on the lower right; the stem must begin
    // exactly there. The sine is subtracted because y grows downwards. For size 9.2, top 3.6, w
    // 1.5 and cx 8, r is 2.024, cy 6.374, and the point is about (8.69, 8.28).
    double ex = cx + r * std::cos(-70 * 3.14159265358979 / 180);
    double ey = cy - r * std::sin(-70 * 3.14159265358979 / 180);
    p.Line(ex, ey, cx, ey + size * 0.14, w, c);
    // The stem runs from about 9.56 to 9.67 in that example, so it is very short. Its lower end
    // depends on size alone while its upper end also moves down with w / 2; a stroke above roughly
    // 0.19 of size would make it run upwards.
    p.Line(cx, ey + size * 0.14, cx, top + size * 0.66, w, c);
    p.Circle(cx, top + size * 0.9, w * 0.7, c);
}

// Shared by the three magnifier symbols. The handle starts 4.67 units from the lens centre, inside
// the ring's band of 3.5 to 5, and its round end reaches inwards to about 3.47. That joins it to
// the ring yet keeps the lens clear for the plus and minus, whose arms are 2.2 long.
void MagnifierBody(Pen& p, Color ink) {
    p.Ring(6.5, 6.5, 4.25, 1.5, ink);
    p.Line(9.8, 9.8, 13.6, 13.6, 2.4, ink);
}

}  // namespace

// Coordinates assume the 16-unit box of a default Pen, and all parts use the same ink, so gaps
// between parts carry the drawing. There is no default case: a value outside the enum draws
// nothing, and a new Symbol needs its own case here.
void DrawSymbol(Pen& p, Symbol symbol, Color ink) {
    switch (symbol) {
        case Symbol::Books:
            p.Rect(2, 4, 5, 14, ink);
            p.Rect(6, 2, 9, 14, ink);
            p.Poly({{10.2, 4.0}, {12.9, 3.2}, {15.2, 13.0}, {12.5, 13.8}}, ink);
            p.Rect(1, 14, 15, 15, ink);
            break;
        case Symbol::OpenBook:
            p.Polyline({{8, 4.5}, {1.5, 3}, {1.5, 12.5}, {8, 14}}, 1.3, ink);
            p.Polyline({{8, 4.5}, {14.5, 3}, {14.5, 12.5}, {8, 14}}, 1.3, ink);
            p.Line(8, 4.5, 8, 14, 1.3, ink);
            p.Line(3.5, 6.2, 6, 6.8, 1, ink);
            p.Line(3.5, 8.7, 6, 9.3, 1, ink);
            p.Line(12.5, 6.2, 10, 6.8, 1, ink);
            p.Line(12.5, 8.7, 10, 9.3, 1, ink);
            break;
        case Symbol::Upload:
            p.Line(8, 2.5, 8, 10.5, 1.6, ink);
            p.Polyline({{4.5, 6}, {8, 2.5}, {11.5, 6}}, 1.6, ink);
            p.Polyline({{2.5, 10}, {2.5, 13.5}, {13.5, 13.5}, {13.5, 10}}, 1.4, ink);
            break;
        // Same shaft and tray as Upload; the head alone moves, with its tip at y = 10.5 instead of
        // 2.5. Change the two cases together to keep them a pair.
        case Symbol::Download:
            p.Line(8, 2.5, 8, 10.5, 1.6, ink);
            p.Polyline({{4.5, 7}, {8, 10.5}, {11.5, 7}}, 1.6, ink);
            p.Polyline({{2.5, 10}, {2.5, 13.5}, {13.5, 13.5}, {13.5, 10}}, 1.4, ink);
            break;
        case Symbol::Grid:
            p.Rect(2, 2, 7, 7, ink);
            p.Rect(9, 2, 14, 7, ink);
            p.Rect(2, 9, 7, 14, ink);
            p.Rect(9, 9, 14, 14, ink);
            break;
        case Symbol::Table:
            for (int row = 0; row < 3; ++row) {
                // Rows start at 2.5, 6.5 and 10.5 and are 2 high, so the last one ends at 12.5.
                double y = 2.5 + row * 4;
                p.Rect(2, y, 4, y + 2, ink);
                p.Rect(6, y, 14, y + 2, ink);
            }
            break;
        case Symbol::BookmarkAdd:
            // The outline is cut out with Minus because a symbol has one colour and cannot paint
            // its middle with a background. The inner polygon repeats the notch, 1.3 in from the
            // sides and the top.
            p.Fill(
                Minus(PolygonShape({{2, 2}, {9, 2}, {9, 14.5}, {5.5, 11}, {2, 14.5}}),
                      PolygonShape({{3.3, 3.3}, {7.7, 3.3}, {7.7, 11.5}, {5.5, 9.3}, {3.3, 11.5}})),
                ink);
            p.ButtLine(12.5, 2.5, 12.5, 9.5, 1.6, ink);
            p.ButtLine(9, 6, 16, 6, 1.6, ink);
            break;
        case Symbol::Note:
            p.Polyline({{3, 2}, {10, 2}, {13, 5}, {13, 14}, {3, 14}, {3, 2}}, 1.2, ink);
            p.Polyline({{10, 2}, {10, 5}, {13, 5}}, 1, ink);
            p.Rect(5, 7, 11, 8, ink);
            p.Rect(5, 10, 11, 11, ink);
            break;
        case Symbol::Contents:
            p.Rect(2, 2.5, 14, 4.5, ink);
            p.Rect(5, 6.5, 14, 8.5, ink);
            p.Rect(5, 10.5, 14, 12.5, ink);
            p.Rect(2, 6.5, 3, 12.5, ink);
            break;
        case Symbol::ZoomIn:
            MagnifierBody(p, ink);
            p.ButtLine(4.3, 6.5, 8.7, 6.5, 1.3, ink);
            p.ButtLine(6.5, 4.3, 6.5, 8.7, 1.3, ink);
            break;
        case Symbol::ZoomOut:
            MagnifierBody(p, ink);
            p.ButtLine(4.3, 6.5, 8.7, 6.5, 1.3, ink);
            break;
        case Symbol::Magnifier:
            MagnifierBody(p, ink);
            break;
        // The chevrons come in mirrored pairs about the centre 8: the left tip at x = 5 answers
        // the right tip at x = 11, and the up and down ones swap y = 5.5 and 10.5. Edit both of a
        // pair.
        case Symbol::ChevronLeft:
            p.Polyline({{10, 3}, {5, 8}, {10, 13}}, 2, ink);
            break;
        case Symbol::ChevronRight:
            p.Polyline({{6, 3}, {11, 8}, {6, 13}}, 2, ink);
            break;
        case Symbol::ChevronUp:
            p.Polyline({{3, 10.5}, {8, 5.5}, {13, 10.5}}, 2, ink);
            break;
        case Symbol::ChevronDown:
            p.Polyline({{3, 5.5}, {8, 10.5}, {13, 5.5}}, 2, ink);
            break;
        case Symbol::Sort:
            p.Line(5, 3, 5, 13, 1.4, ink);
            p.Polyline({{2.5, 5.5}, {5, 3}, {7.5, 5.5}}, 1.4, ink);
            p.Line(11, 3, 11, 13, 1.4, ink);
            p.Polyline({{8.5, 10.5}, {11, 13}, {13.5, 10.5}}, 1.4, ink);
            break;
        case Symbol::Help:
            p.Ring(8, 8, 6.3, 1.3, ink);
            QuestionMark(p, 8, 3.6, 9.2, 1.5, ink);
            break;
        case Symbol::Close:
            p.Line(4, 4, 12, 12, 1.8, ink);
            p.Line(12, 4, 4, 12, 1.8, ink);
            break;
        case Symbol::Minus:
            p.ButtLine(3, 8, 13, 8, 2, ink);
            break;
        case Symbol::Plus:
            p.ButtLine(3, 8, 13, 8, 2, ink);
            p.ButtLine(8, 3, 8, 13, 2, ink);
            break;
        case Symbol::Library:
            // A shelf board with three books and a leaning one.
            p.Rect(1.5, 3, 4, 13, ink);
            p.Rect(5, 5, 7.5, 13, ink);
            p.Rect(8.5, 2, 11, 13, ink);
            p.Poly({{11.8, 5.2}, {13.6, 4.6}, {15.4, 12.6}, {13.6, 13.2}}, ink);
            p.Rect(0.5, 13.5, 15.5, 15, ink);
            break;
        case Symbol::ListTree:
            p.Rect(1, 2, 4, 5, ink);
            p.Rect(6, 3, 15, 4, ink);
            p.Rect(5, 7, 8, 10, ink);
            p.Rect(10, 8, 15, 9, ink);
            p.Rect(5, 12, 8, 15, ink);
            p.Rect(10, 13, 15, 14, ink);
            // The trunk begins at the bottom of the root box and ends at 14, level with the lower
            // edge of the last branch, so no stub hangs below it.
            p.Rect(2, 5, 3, 14, ink);
            p.Rect(3, 8, 5, 9, ink);
            p.Rect(3, 13, 5, 14, ink);
            break;
        case Symbol::Release:
            p.Line(4.5, 4.5, 11.5, 11.5, 2, ink);
            p.Line(11.5, 4.5, 4.5, 11.5, 2, ink);
            break;
        case Symbol::FindInBook:
            // An open book with a magnifier over its right page.
            p.Polyline({{6, 3.5}, {1, 2.5}, {1, 11.5}, {6, 12.5}}, 1.2, ink);
            // The right page stops at y = 5.5. Its round end reaches 6.1 and so meets the top of
            // the lens ring, whose outer radius is 3.7.
            p.Polyline({{6, 3.5}, {11, 2.5}, {11, 5.5}}, 1.2, ink);
            p.Line(6, 3.5, 6, 12.5, 1.2, ink);
            p.Ring(10.5, 9.5, 3, 1.4, ink);
            p.Line(12.7, 11.7, 15, 14, 2.2, ink);
            break;
        case Symbol::FoundList:
            // Lines found, with a magnifier.
            p.Rect(1, 2.5, 15, 4, ink);
            // The lower rows are shortened to leave room for the lens, whose outer edge reaches
            // left to x = 7.4.
            p.Rect(1, 6.5, 8, 8, ink);
            p.Rect(1, 10.5, 6, 12, ink);
            p.Ring(11, 9.8, 2.9, 1.4, ink);
            p.Line(13.1, 12, 15.2, 14.1, 2.1, ink);
            break;
    }
}

namespace {

// A document page with a folded corner, in paper colour with an outline.
void PageShape(Pen& p, Color paper, Color edge) {
    Points outline = {{3, 1.5}, {10, 1.5}, {13.5, 5}, {13.5, 15}, {3, 15}};
    // The outline comes from layering: the full page in the edge colour, then a smaller page in
    // the paper colour that leaves one unit showing at the sides, top and bottom. The fold goes
    // last, since the paper would otherwise cover part of it.
    p.Poly(outline, edge);
    p.Poly({{4, 2.5}, {9.5, 2.5}, {12.5, 5.5}, {12.5, 14}, {4, 14}}, paper);
    p.Poly({{9.5, 1.5}, {13.5, 5.5}, {9.5, 5.5}}, edge);
}

void DocWithBand(Pen& p, Color band, Color mark) {
    PageShape(p, pal::kPaper, Rgb(120, 120, 116));
    // The band starts at x = 2, one unit left of the page, so it stands out over the edge. The
    // marks must follow it, as they lie on top of it.
    p.Rect(2, 8, 11, 13, band);
    p.Rect(3, 9.5, 10, 10.5, mark);
    p.Rect(3, 11.5, 8, 12, mark);
}

void Circled(Pen& p, Color fill) { p.Circle(8, 8, 7, fill); }

// The back with its tab is painted first and stays visible above the front. The open front leans
// to the right: its bottom edge starts at x = 1 like the back, while its top edge runs to 15.5,
// past the back's 14.
void Folder(Pen& p, bool open) {
    const Color back = pal::kAmberDark;
    const Color front = pal::kAmber;
    p.Poly({{1, 3}, {6, 3}, {7.5, 4.5}, {14, 4.5}, {14, 13.5}, {1, 13.5}}, back);
    if (open) {
        p.Poly({{3.2, 7}, {15.5, 7}, {13.5, 13.5}, {1, 13.5}}, front);
        p.Line(4, 8.2, 14.2, 8.2, 0.8, pal::kAmberLight);
    } else {
        p.Rect(1, 6, 14, 13.5, front);
        p.Rect(1, 6, 14, 7, pal::kAmberLight);
    }
}

void Ribbon(Pen& p, Color fill, Color edge) {
    Points outer = {{3.5, 1}, {12.5, 1}, {12.5, 15}, {8, 11}, {3.5, 15}};
    p.Poly(outer, edge);
    // The notch lies 1.3 units above the outer one, not 1, because its edges are slanted: measured
    // across the slope, the border is then still about one unit wide, like the sides.
    p.Poly({{4.5, 2}, {11.5, 2}, {11.5, 12.8}, {8, 9.7}, {4.5, 12.8}}, fill);
}

void ArrowVertical(Pen& p, bool up, Color c, double w = 2.2) {
    if (up) {
        p.Line(8, 3, 8, 11.5, w, c);
        p.Polyline({{4, 7}, {8, 3}, {12, 7}}, w, c);
    } else {
        p.Line(8, 2, 8, 10.5, w, c);
        p.Polyline({{4, 6.5}, {8, 10.5}, {12, 6.5}}, w, c);
    }
}

}  // namespace

// Works like DrawSymbol but with fixed colours, so parts may cover one another: backgrounds and
// discs come first, marks after them. A value without a case draws nothing.
void DrawIcon(Pen& p, Icon icon) {
    using namespace pal;
    switch (icon) {
        case Icon::FolderOpen:
            Folder(p, true);
            break;
        case Icon::FolderClosed:
            Folder(p, false);
            break;
        case Icon::Page:
            PageShape(p, kPaper, Rgb(120, 120, 116));
            // The lines start at 6.5, 8.5, 10.5 and 12.5, between the fold, which ends at 5.5, and
            // the paper's lower edge at 14.
            for (int row = 0; row < 4; ++row) p.Rect(5, 6.5 + row * 2, 11, 7.5 + row * 2, kInkDim);
            break;
        case Icon::Book:
            p.RoundRect(3, 1.5, 13.5, 14.5, 1, kAmberDark);
            p.Rect(4.5, 1.5, 13.5, 13, kAmber);
            p.Rect(4.5, 13, 13.5, 14.5, kPaper);
            p.Rect(6.5, 4, 11.5, 5, kAmberLight);
            p.Rect(6.5, 6, 10, 6.8, kAmberLight);
            break;
        case Icon::CategoryFolder:
            Folder(p, false);
            p.Circle(10.5, 10, 2, kAmberDeep);
            p.Circle(10.5, 10, 0.9, kAmberLight);
            break;
        case Icon::BookOpen:
            p.Poly({{8, 4}, {1, 2.5}, {1, 13}, {8, 14.5}}, kPaper);
            p.Poly({{8, 4}, {15, 2.5}, {15, 13}, {8, 14.5}}, Rgb(206, 206, 200));
            p.Line(8, 4, 8, 14.5, 1, kAmberDark);
            for (int row = 0; row < 3; ++row) {
                p.Line(3, 6 + row * 2.4, 6, 6.6 + row * 2.4, 0.8, kInkDim);
                p.Line(13, 6 + row * 2.4, 10, 6.6 + row * 2.4, 0.8, kInkDim);
            }
            break;
        case Icon::Waiting:
            p.Circle(8, 8, 6.8, Rgb(150, 150, 150));
            // The face is painted over the larger disc instead of being left open, so the clock
            // keeps its dark face on any background.
            p.Circle(8, 8, 5.6, Rgb(58, 58, 58));
            p.Line(8, 8, 8, 4, 1.5, kPaper);
            p.Line(8, 8, 10.8, 9.6, 1.5, kPaper);
            break;
        case Icon::Paused:
            Circled(p, Rgb(150, 150, 150));
            p.Rect(5.2, 4.5, 7.2, 11.5, Rgb(40, 40, 40));
            p.Rect(8.8, 4.5, 10.8, 11.5, Rgb(40, 40, 40));
            break;
        case Icon::Play:
            Circled(p, kGreen);
            p.Poly({{6, 4.2}, {11.8, 8}, {6, 11.8}}, Rgb(240, 250, 240));
            break;
        case Icon::Tag:
            p.Poly({{1.5, 8}, {8, 1.5}, {14.5, 1.5}, {14.5, 8}, {8, 14.5}}, kAmber);
            // The hole is painted in the list background colour, not cut out, so it looks like a
            // hole on kList and shows as a dark dot on a lighter background.
            p.Circle(11.2, 4.8, 1.5, kList);
            p.Line(4.5, 8, 8, 4.5, 0.9, kAmberLight);
            break;
        case Icon::Star: {
            Points star;
            // Ten corners, 36 degrees apart, alternate between the outer radius 7.2 and the inner
            // 3.1. Starting at -90 puts the first at the top, (8, 1.4), because y grows downwards
            // here. The two lowest tips reach just 14.4, which is why the centre is at 8.6: the
            // star then spans 1.4 to 14.4, nearly centred in the box.
            for (int k = 0; k < 10; ++k) {
                double a = (-90 + k * 36) * 3.14159265358979 / 180;
                double r = k % 2 ? 3.1 : 7.2;
                star.push_back({8 + r * std::cos(a), 8.6 + r * std::sin(a)});
            }
            p.Poly(star, kAmber);
            break;
        }
        case Icon::Search:
            p.Ring(6.5, 6.5, 4.3, 1.8, kPaper);
            p.Line(9.8, 9.8, 14, 14, 2.6, kAmber);
            break;
        case Icon::Device:
            p.RoundRect(1, 2, 15, 12, 1, Rgb(150, 150, 150));
            p.Rect(2.5, 3.5, 13.5, 10.5, Rgb(34, 50, 70));
            p.Rect(6, 12, 10, 13.5, Rgb(120, 120, 120));
            p.Rect(4, 13.5, 12, 15, Rgb(150, 150, 150));
            p.Line(8, 9, 8, 5, 1.4, kAmber);
            p.Polyline({{6, 6.8}, {8, 4.8}, {10, 6.8}}, 1.4, kAmber);
            break;
        case Icon::BookmarkSelected:
            Ribbon(p, kAmber, kAmberLight);
            break;
        case Icon::Bookmark:
            Ribbon(p, Rgb(150, 150, 150), Rgb(200, 200, 200));
            break;
        case Icon::Note:
            p.Poly({{2, 2}, {14, 2}, {14, 10}, {10, 14}, {2, 14}}, Rgb(240, 206, 96));
            p.Poly({{10, 14}, {10, 10}, {14, 10}}, Rgb(196, 156, 50));
            p.Rect(4, 5, 12, 6, Rgb(120, 90, 30));
            p.Rect(4, 7.5, 11, 8.5, Rgb(120, 90, 30));
            break;
        case Icon::Queued:
            ArrowVertical(p, false, Rgb(170, 170, 170));
            p.Rect(3, 13, 13, 14.5, Rgb(170, 170, 170));
            break;
        case Icon::Downloading:
            ArrowVertical(p, false, kAmber, 2.4);
            p.Rect(3, 13, 13, 14.8, kAmberLight);
            break;
        case Icon::Uploading:
            ArrowVertical(p, true, kAmber, 2.4);
            p.Rect(3, 13, 13, 14.8, kAmberLight);
            break;
        case Icon::Failed:
            Circled(p, kRed);
            p.Line(5.3, 5.3, 10.7, 10.7, 1.9, Rgb(255, 240, 236));
            p.Line(10.7, 5.3, 5.3, 10.7, 1.9, Rgb(255, 240, 236));
            break;
        case Icon::Done:
            Circled(p, kGreen);
            p.Polyline({{4.6, 8.3}, {7, 10.7}, {11.6, 5.6}}, 1.9, Rgb(244, 255, 242));
            break;
        case Icon::Warning:
            p.Poly({{8, 1}, {15.5, 14.5}, {0.5, 14.5}}, kAmber);
            p.ButtLine(8, 5.5, 8, 10.3, 2, Rgb(40, 30, 20));
            p.Circle(8, 12.4, 1.1, Rgb(40, 30, 20));
            break;
        case Icon::Info:
            Circled(p, kBlue);
            p.Circle(8, 4.7, 1.2, Rgb(245, 250, 255));
            p.Rect(7, 7, 9, 12.5, Rgb(245, 250, 255));
            break;
        case Icon::Question:
            Circled(p, kAmber);
            QuestionMark(p, 8, 3.3, 9.6, 1.7, Rgb(40, 30, 20));
            break;
        case Icon::User:
            p.Circle(8, 5.2, 3.3, Rgb(190, 190, 190));
            // The shoulders are an ellipse cut off at y = 14.8. Its top at 9.2 leaves a gap of 0.7
            // below the head, which ends at 8.5.
            p.Fill(Intersect(EllipseShape(8, 15, 6.5, 5.8), RectShape(0, 0, 16, 14.8)),
                   Rgb(190, 190, 190));
            break;
        case Icon::Lock:
            p.Arc(8, 6.5, 3.2, 0, 180, 1.6, Rgb(170, 170, 170));
            // The legs continue the ends of the arc at 8 - 3.2 and 8 + 3.2. Their round ends reach
            // 8.8, below the top of the body, so the body has to be painted after them.
            p.Line(4.8, 6.5, 4.8, 8, 1.6, Rgb(170, 170, 170));
            p.Line(11.2, 6.5, 11.2, 8, 1.6, Rgb(170, 170, 170));
            p.RoundRect(3, 8, 13, 15, 1, kAmber);
            p.Rect(7.3, 10, 8.7, 13, kAmberDeep);
            break;
        case Icon::Cloud:
            p.Fill(Union({CircleShape(5.5, 9.5, 3.5), CircleShape(9.5, 7.5, 4.5),
                          CircleShape(12.5, 10.5, 2.8), RoundRectShape(2, 9, 15, 13.3, 2)}),
                   Rgb(180, 196, 214));
            break;
        case Icon::Trash:
            p.Rect(2.5, 3, 13.5, 4.5, Rgb(170, 170, 170));
            p.Rect(6, 1.5, 10, 3, Rgb(170, 170, 170));
            p.Poly({{3.5, 5.5}, {12.5, 5.5}, {11.7, 15}, {4.3, 15}}, Rgb(150, 150, 150));
            p.Rect(6.2, 7, 7.2, 13.5, Rgb(70, 70, 70));
            p.Rect(8.8, 7, 9.8, 13.5, Rgb(70, 70, 70));
            break;
        case Icon::Refresh:
            // Runs anticlockwise from the upper right to the lower right and leaves a quarter
            // open. The arrowhead below covers the start of the arc, near (12.5, 5.4); moving
            // either means moving both.
            p.Arc(8, 8, 5.2, 30, 300, 1.9, kGreen);
            p.Poly({{13.6, 2.2}, {13.8, 7.2}, {9, 6.2}}, kGreen);
            break;
        case Icon::Gear: {
            std::vector<Shape> parts = {CircleShape(8, 8, 5)};
            // Eight bars from the centre, 45 degrees apart, reach radius 7 and so stand 2 units
            // out of the disc as teeth, each 2.8 wide. The hole is subtracted after the union, or
            // the bars would fill it.
            for (int k = 0; k < 8; ++k) {
                double a = k * 45 * 3.14159265358979 / 180;
                parts.push_back(BarShape(8, 8, 8 + 7 * std::cos(a), 8 + 7 * std::sin(a), 1.4));
            }
            p.Fill(Minus(Union(std::move(parts)), CircleShape(8, 8, 2.2)), Rgb(170, 170, 170));
            break;
        }
        case Icon::Home:
            p.Poly({{8, 1.5}, {15, 8}, {13, 8}, {13, 14.5}, {3, 14.5}, {3, 8}, {1, 8}}, kAmber);
            p.Rect(6.5, 9.5, 9.5, 14.5, kAmberDeep);
            break;
        case Icon::Grid:
            for (int k = 0; k < 4; ++k) {
                // Column is k % 2 and row is k / 2, so k = 3 gives x = y = 8.5 and a cell ending
                // at 14.
                double x = 2 + (k % 2) * 6.5, y = 2 + (k / 2) * 6.5;
                p.Rect(x, y, x + 5.5, y + 5.5, k == 0 ? kAmber : Rgb(170, 170, 170));
            }
            break;
        case Icon::List:
            for (int row = 0; row < 3; ++row) {
                double y = 2.5 + row * 4.5;
                p.Rect(2, y, 4.5, y + 2.5, kAmber);
                p.Rect(6, y + 0.5, 14, y + 2, Rgb(170, 170, 170));
            }
            break;
        case Icon::DocPdf:
            DocWithBand(p, Rgb(196, 52, 44), Rgb(255, 220, 214));
            break;
        case Icon::DocWord:
            DocWithBand(p, Rgb(48, 104, 190), Rgb(214, 230, 255));
            break;
        case Icon::DocSheet:
            DocWithBand(p, Rgb(46, 140, 74), Rgb(214, 255, 226));
            break;
        case Icon::DocSlides:
            DocWithBand(p, Rgb(214, 104, 40), Rgb(255, 232, 214));
            break;
        case Icon::DocText:
            PageShape(p, kPaper, Rgb(120, 120, 116));
            for (int row = 0; row < 4; ++row)
                p.Rect(5, 6.5 + row * 2, 11, 7.2 + row * 2, Rgb(110, 110, 110));
            break;
        case Icon::Archive:
            p.RoundRect(2, 2, 14, 15, 1, Rgb(150, 120, 80));
            p.Rect(2, 6, 14, 7, Rgb(110, 86, 56));
            // The marks start at 2, 4, 6 and 8. The third falls exactly on the dark strip at 6 to
            // 7, so the strip has to be painted before them.
            for (int k = 0; k < 4; ++k) p.Rect(7, 2 + k * 2, 9, 3 + k * 2, Rgb(230, 210, 170));
            p.Rect(6.5, 9, 9.5, 12, Rgb(230, 210, 170));
            break;
        case Icon::Picture:
            p.Rect(1, 2.5, 15, 13.5, Rgb(200, 200, 200));
            p.Rect(2, 3.5, 14, 12.5, Rgb(60, 88, 120));
            p.Poly({{2, 12.5}, {6.5, 7}, {10, 11}, {11.5, 9.5}, {14, 12.5}}, kGreen);
            p.Circle(11.5, 6, 1.4, kAmberLight);
            break;
        case Icon::Link:
            // Both links are hollow, and their inner radius follows the rule of RoundBox: 3 - 1.6
            // = 1.4. They overlap between x = 6 and 10, where the second lies on top.
            p.Fill(Minus(RoundRectShape(1, 5, 10, 11, 3), RoundRectShape(2.6, 6.6, 8.4, 9.4, 1.4)),
                   kBlue);
            p.Fill(Minus(RoundRectShape(6, 5, 15, 11, 3), RoundRectShape(7.6, 6.6, 13.4, 9.4, 1.4)),
                   Rgb(140, 190, 236));
            break;
        case Icon::Mail:
            p.Rect(1, 3, 15, 13, kPaper);
            p.Polyline({{1.5, 3.8}, {8, 9}, {14.5, 3.8}}, 1.2, Rgb(120, 120, 116));
            break;
        case Icon::Calendar:
            p.Rect(1.5, 3, 14.5, 15, kPaper);
            p.Rect(1.5, 3, 14.5, 6.5, kRed);
            p.Rect(4, 1.5, 5.5, 4.5, Rgb(120, 120, 116));
            p.Rect(10.5, 1.5, 12, 4.5, Rgb(120, 120, 116));
            for (int k = 0; k < 6; ++k) {
                double x = 3.5 + (k % 3) * 3.5, y = 8 + (k / 3) * 3.2;
                p.Rect(x, y, x + 2, y + 2, Rgb(120, 120, 116));
            }
            break;
        case Icon::Key:
            p.Ring(5, 8, 3, 2, kAmber);
            p.ButtLine(7.8, 8, 15, 8, 2, kAmber);
            p.Rect(11.5, 8, 13, 11, kAmber);
            break;
        case Icon::Add:
            Circled(p, kGreen);
            p.ButtLine(4.5, 8, 11.5, 8, 2, Rgb(244, 255, 242));
            p.ButtLine(8, 4.5, 8, 11.5, 2, Rgb(244, 255, 242));
            break;
        case Icon::Remove:
            Circled(p, kRed);
            p.ButtLine(4.5, 8, 11.5, 8, 2, Rgb(255, 240, 236));
            break;
        case Icon::Flag:
            p.Rect(3, 1.5, 4.5, 15, Rgb(170, 170, 170));
            p.Poly({{4.5, 2}, {13.5, 2}, {11, 5.5}, {13.5, 9}, {4.5, 9}}, kAmber);
            break;
        case Icon::NotDownloaded:
            p.Circle(8, 8, 6.8, Rgb(120, 120, 120));
            p.Circle(8, 8, 5.5, Rgb(40, 40, 40));
            ArrowVertical(p, false, Rgb(190, 190, 190), 1.8);
            break;
        // Paints the same picture as Icon::Failed from its own copy of the calls, so a change to
        // one does not reach the other.
        case Icon::Error:
            Circled(p, kRed);
            p.Line(5.3, 5.3, 10.7, 10.7, 1.9, Rgb(255, 240, 236));
            p.Line(10.7, 5.3, 5.3, 10.7, 1.9, Rgb(255, 240, 236));
            break;
    }
}

namespace {

// Draws (or only measures, when canvas is null) "Tomelo".
double Wordmark(Canvas* canvas, double x, double baseline, double height, double stroke, Color c) {
    // The coordinates below are middles of strokes, moved in by hw so that the painted edges land
    // on the baseline and the letter top. With height 20, stroke 2 and baseline 20: yb = 19, yt =
    // 1, yx = 8.6, r = 5.2, cy = 13.8, gap = 2.8. A stroke above 0.31 of the height makes the
    // rings' inner radius r - hw negative.
    const double hw = stroke / 2;
    const double yb = baseline - hw;
    const double yt = baseline - height + hw;
    const double yx = baseline - height * 0.62 + hw;
    const double r = (yb - yx) / 2;
    const double cy = (yx + yb) / 2;
    const double gap = height * 0.14;
    std::vector<Shape> parts;
    // The left edge of the next letter. After each letter it advances by that letter's painted
    // width plus a gap; the T takes a reduced gap and the last letter none.
    double pen = x;
    // T
    double tw = height * 0.62;
    parts.push_back(CapsuleShape(pen + hw, yt, pen + tw - hw, yt, hw));
    parts.push_back(CapsuleShape(pen + tw / 2, yt, pen + tw / 2, yb, hw));
    pen += tw + gap * 0.6;
    // o
    parts.push_back(RingShape(pen + hw + r, cy, r + hw, r - hw));
    pen += 2 * r + stroke + gap;
    // m
    double ra = (height * 0.92 - stroke) / 4;
    double xl = pen + hw;
    parts.push_back(CapsuleShape(xl, yx, xl, yb, hw));
    parts.push_back(ArcShape(xl + ra, yx + ra, ra, 0, 180, hw));
    parts.push_back(CapsuleShape(xl + 2 * ra, yx + ra, xl + 2 * ra, yb, hw));
    parts.push_back(ArcShape(xl + 3 * ra, yx + ra, ra, 0, 180, hw));
    parts.push_back(CapsuleShape(xl + 4 * ra, yx + ra, xl + 4 * ra, yb, hw));
    pen += 4 * ra + stroke + gap;
    // e
    double ex = pen + hw + r;
    // The arc starts at the right end of the crossbar, goes over the top and stops at 318 degrees,
    // leaving an opening of 42 degrees under the bar.
    parts.push_back(ArcShape(ex, cy, r, 0, 318, hw));
    parts.push_back(CapsuleShape(ex - r, cy, ex + r, cy, hw));
    pen += 2 * r + stroke + gap;
    // l
    parts.push_back(CapsuleShape(pen + hw, yt, pen + hw, yb, hw));
    pen += stroke + gap;
    // o
    parts.push_back(RingShape(pen + hw + r, cy, r + hw, r - hw));
    pen += 2 * r + stroke;
    // Reached after pen has passed all letters, so measuring and drawing use the same advances.
    // The letters are filled as one union, which keeps strokes that cross within a letter from
    // being painted twice. The box starts a pixel outside the letters and ends more than a pixel
    // beyond them. In the example the width returned is 82.88.
    if (canvas) {
        int bx = static_cast<int>(std::floor(x)) - 1;
        int by = static_cast<int>(std::floor(baseline - height)) - 1;
        canvas->FillShapeIn(Union(std::move(parts)), c, bx, by,
                            static_cast<int>(std::ceil(pen - x)) + 3,
                            static_cast<int>(std::ceil(height)) + 3, 6);
    }
    return pen - x;
}

}  // namespace

double WordmarkWidth(double height, double stroke) {
    // Position and colour do not affect the width, so placeholders are passed; with no canvas
    // nothing is painted.
    return Wordmark(nullptr, 0, height, height, stroke, {});
}

double DrawWordmark(Canvas& canvas, double x, double baseline, double height, double stroke,
                    Color c) {
    return Wordmark(&canvas, x, baseline, height, stroke, c);
}

}  // namespace skin
