// Larger pictures: the splash, the wizard banner, the main window's pieces, the guide, the
// shelf pictures.
#include <algorithm>
#include <cmath>

#include "art.h"
#include "palette.h"

namespace skin {

namespace {

using namespace pal;

// Signed distance from (x, y) to a rounded rectangle (negative inside).
double RoundRectDistance(double x, double y, double x0, double y0, double x1, double y1, double r) {
    double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    double hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
    double qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - r;
}

// A soft shadow around a rounded rectangle, fading over `spread` pixels.
void SoftShadow(Canvas& c, double x0, double y0, double x1, double y1, double r, double spread,
                int maxAlpha) {
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            double d = RoundRectDistance(x + 0.5, y + 0.5, x0, y0, x1, y1, r);
            if (d > spread) continue;
            double t = d <= 0 ? 1.0 : 1.0 - d / spread;
            c.Blend(x, y, Rgba(0, 0, 0, static_cast<int>(std::lround(maxAlpha * t * t))));
        }
}

// A row of book spines standing on a board, from x0 to x1 with the board at `floor`.
void BookRow(Canvas& c, double x0, double x1, double floor, double tallest, unsigned seed) {
    const Color tones[] = {Rgb(70, 70, 70), Rgb(84, 84, 84), Rgb(58, 58, 58), Rgb(96, 92, 88),
                           kAmberDark,      Rgb(76, 76, 76), Rgb(64, 60, 56), Rgb(104, 104, 104)};
    double x = x0;
    unsigned state = seed;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    while (x < x1 - 6) {
        double w = 6 + next() % 7;
        double h = tallest * (0.62 + (next() % 38) / 100.0);
        if (x + w > x1) break;
        Color tone = tones[next() % 8];
        bool lean = next() % 9 == 0 && x + w + 8 < x1;
        if (lean) {
            double lx = x + 2;
            c.FillShape(PolygonShape({{lx, floor},
                                      {lx + w, floor},
                                      {lx + w + h * 0.3, floor - h * 0.95},
                                      {lx + h * 0.3, floor - h * 0.95}}),
                        tone);
            x += w + h * 0.3 + 3;
            continue;
        }
        c.FillShape(RoundRectShape(x, floor - h, x + w, floor, 1), tone);
        c.FillShape(RectShape(x + 1, floor - h + 4, x + w - 1, floor - h + 5),
                    Mix(tone, kText, 0.25));
        c.FillShape(RectShape(x + 1, floor - 7, x + w - 1, floor - 6), Mix(tone, kText, 0.25));
        x += w + 1;
    }
    c.FillShape(RectShape(x0 - 4, floor, x1 + 4, floor + 3), Rgb(92, 76, 60));
    c.FillShape(RectShape(x0 - 4, floor + 3, x1 + 4, floor + 4), Rgb(40, 34, 28));
}

}  // namespace

Canvas Splash() {
    const int w = 480, h = 300;
    Canvas c(w, h);
    const double x0 = 18, y0 = 14, x1 = w - 18, y1 = h - 22, r = 14;
    SoftShadow(c, x0, y0 + 5, x1, y1 + 5, r, 16, 120);
    Shape card = RoundRectShape(x0, y0, x1, y1, r);
    c.FillShape(card, Rgb(76, 76, 76));
    c.FillShapeWith(RoundRectShape(x0 + 1, y0 + 1, x1 - 1, y1 - 1, r - 1), [&](double, double y) {
        return Mix(Rgb(56, 56, 56), Rgb(30, 30, 30), (y - y0) / (y1 - y0));
    });
    // A warm glow behind the emblem.
    c.FillShapeWith(Intersect(card, CircleShape(104, 128, 96)), [](double x, double y) {
        double d = std::min(std::hypot(x - 104, y - 128) / 96, 1.0);
        return Rgba(238, 146, 38, static_cast<int>(std::lround(46 * (1 - d) * (1 - d))));
    });
    const double height = 58, stroke = 8.5, emblem = 112, gap = 34;
    const double ww = WordmarkWidth(height, stroke);
    const double left = x0 + ((x1 - x0) - (emblem + gap + ww)) / 2;
    const double textX = left + emblem + gap;
    DrawEmblem(c, std::round(left), 72, emblem);
    DrawWordmark(c, textX, 150, height, stroke, Rgb(242, 242, 242));
    c.FillShape(RoundRectShape(textX, 168, textX + ww, 172, 2), kAmber);
    c.FillShape(RoundRectShape(textX, 180, textX + ww * 0.55, 183, 1.5), Rgb(96, 96, 96));
    // A shelf along the bottom of the card.
    Canvas shelf(w, h);
    BookRow(shelf, x0 + 26, x1 - 26, y1 - 22, 40, 7u);
    c.Draw(shelf, 0, 0);
    return c;
}

Canvas WizardBanner() {
    const int w = 488, h = 71;
    Canvas c(w, h);
    c.GradientV(0, 0, w, h, Rgb(58, 58, 58), Rgb(34, 34, 34));
    c.FillShapeWith(CircleShape(40, 36, 60), [](double x, double y) {
        double d = std::min(std::hypot(x - 40, y - 36) / 60, 1.0);
        return Rgba(238, 146, 38, static_cast<int>(std::lround(40 * (1 - d) * (1 - d))));
    });
    DrawEmblem(c, 16, 13, 44);
    DrawWordmark(c, 74, 48, 30, 4.5, Rgb(240, 240, 240));
    BookRow(c, 300, 476, 60, 44, 3u);
    c.FillRect(0, h - 2, w, 1, kAmberDark);
    c.FillRect(0, h - 1, w, 1, Rgb(22, 22, 22));
    c.FillRect(0, 0, w, 1, Rgb(72, 72, 72));
    return c.Flatten(kBody);
}

Canvas Logo() {
    const double height = 12, stroke = 2.1;
    int w = static_cast<int>(std::ceil(21 + WordmarkWidth(height, stroke) + 2));
    Canvas c(w, 20);
    DrawEmblem(c, 1, 2, 16);
    DrawWordmark(c, 21, 16, height, stroke, Rgb(238, 238, 238));
    return c.Flatten(kCaption);
}

Canvas HeaderBand() {
    // 8 x 50: the band under the caption that carries the tabs and tool buttons; stretched
    // across the window. Flat in the rows where the buttons sit (they are drawn on kHeader).
    Canvas c(8, 50, kHeader);
    c.FillRect(0, 0, 8, 1, Rgb(36, 36, 36));
    c.FillRect(0, 1, 8, 1, Rgb(58, 58, 58));
    c.FillRect(0, 47, 8, 1, Rgb(40, 40, 40));
    c.FillRect(0, 48, 8, 1, Rgb(26, 26, 26));
    c.FillRect(0, 49, 8, 1, kAmberDeep);
    return c;
}

Canvas PaneTabBand() {
    // 8 x 41: the strip behind the left pane's two tabs; the tabs stand on its last row.
    Canvas c(8, 41, kPane);
    c.FillRect(0, 40, 8, 1, Rgb(84, 84, 84));
    return c;
}

Canvas LastBookPanel() {
    // 184 x 96: the panel behind the last book's cover, title and author.
    Canvas c(184, 96);
    c.FillShape(RoundRectShape(0, 0, 184, 96, 4), Rgb(58, 58, 58));
    c.FillShapeWith(RoundRectShape(1, 1, 183, 95, 3),
                    [](double, double y) { return Mix(Rgb(38, 38, 38), Rgb(26, 26, 26), y / 96); });
    c.FillShape(Intersect(RoundRectShape(1, 1, 183, 95, 3), RectShape(1, 1, 4, 95)), kAmber);
    Canvas ribbon(16, 16);
    Pen pen(ribbon, 0, 0);
    DrawIcon(pen, Icon::BookmarkSelected);
    c.Draw(ribbon, 184 - 22, 0);
    return c.Flatten(kBody);
}

Canvas AccountFrame() {
    // 44 x 44: frame of the account picture, with a figure for accounts without a picture.
    Canvas c(44, 44);
    c.FillShape(RoundRectShape(0, 0, 44, 44, 5), Rgb(90, 90, 90));
    c.FillShape(RoundRectShape(1, 1, 43, 43, 4), Rgb(30, 30, 30));
    c.FillShape(RoundRectShape(2, 2, 42, 42, 3), Rgb(52, 52, 52));
    Pen pen(c, 6, 6, 2);
    pen.Circle(8, 5.6, 3.2, Rgb(120, 120, 120));
    pen.Fill(Intersect(EllipseShape(8, 15.5, 6.4, 6.2), RectShape(0, 0, 16, 16)),
             Rgb(120, 120, 120));
    c.FillShape(Minus(RoundRectShape(0, 0, 44, 44, 5), RoundRectShape(1, 1, 43, 43, 4)),
                Rgb(90, 90, 90));
    return c.Flatten(kHeader);
}

Canvas AccountPlate() {
    // 140 x 22: the plate behind the account name.
    Canvas c(140, 22);
    c.FillShape(RoundRectShape(0, 0, 140, 22, 4), Rgb(64, 64, 64));
    c.FillShape(RoundRectShape(1, 1, 139, 21, 3), Rgb(30, 30, 30));
    c.FillShape(Intersect(RoundRectShape(1, 1, 139, 21, 3), RectShape(1, 1, 139, 2)),
                Rgb(22, 22, 22));
    return c.Flatten(kHeader);
}

Canvas PageField() {
    // 27 x 22: the left end of the page number field.
    Canvas c(27, 22);
    c.FillShape(RoundRectShape(0, 0, 40, 22, 4), Rgb(64, 64, 64));
    c.FillShape(RoundRectShape(1, 1, 39, 21, 3), Rgb(24, 24, 24));
    Pen pen(c, 2, 5, 0.75);
    pen.Poly({{3, 1.5}, {10, 1.5}, {13.5, 5}, {13.5, 15}, {3, 15}}, Rgb(150, 150, 150));
    pen.Poly({{4.3, 2.8}, {9.5, 2.8}, {12.2, 5.5}, {12.2, 13.7}, {4.3, 13.7}}, Rgb(24, 24, 24));
    return c.Flatten(kHeader);
}

Canvas SearchPicture() {
    // 20 x 20: the magnifier beside the search box.
    Canvas c(20, 20);
    Pen pen(c, 2, 2);
    DrawSymbol(pen, Symbol::Magnifier, kInk);
    return c.Flatten(kHeader);
}

namespace {

void Keycap(Canvas& c, double x, double y, double w, double h, Symbol symbol, bool accent) {
    c.FillShape(RoundRectShape(x, y + 2, x + w, y + h + 2, 5), Rgb(14, 14, 14));
    c.FillShape(RoundRectShape(x, y, x + w, y + h, 5), Rgb(96, 96, 96));
    c.FillShapeWith(RoundRectShape(x + 1, y + 1, x + w - 1, y + h - 1, 4), [=](double, double py) {
        return Mix(Rgb(78, 78, 78), Rgb(56, 56, 56), (py - y) / h);
    });
    double size = std::min(w, h) * 0.55;
    Pen pen(c, x + (w - size) / 2, y + (h - size) / 2, size / 16);
    DrawSymbol(pen, symbol, accent ? kAmberLight : kText);
}

void Card(Canvas& c, double x, double y, double w, double h) {
    c.FillShape(RoundRectShape(x, y, x + w, y + h, 6), Rgb(62, 62, 62));
    c.FillShape(RoundRectShape(x + 1, y + 1, x + w - 1, y + h - 1, 5), Rgb(33, 33, 33));
}

void PageSheet(Canvas& c, double x, double y, double w, double h, double fold) {
    c.FillShape(
        PolygonShape({{x, y}, {x + w - fold, y}, {x + w, y + fold}, {x + w, y + h}, {x, y + h}}),
        Rgb(220, 218, 210));
    c.FillShape(PolygonShape({{x + w - fold, y}, {x + w, y + fold}, {x + w - fold, y + fold}}),
                Rgb(170, 166, 156));
    for (int k = 0; k < 6; ++k) {
        double ly = y + 10 + k * 7;
        if (ly > y + h - 8) break;
        c.FillShape(RectShape(x + 6, ly, x + w - (k % 3 == 2 ? 20 : 8), ly + 2),
                    Rgb(150, 148, 140));
    }
}

}  // namespace

Canvas GuidePicture() {
    // 425 x 260: how to read: keys turn pages, the wheel scrolls, zoom, bookmarks and notes.
    const int w = 425, h = 260;
    Canvas c(w, h, kBody);
    const double cw = 204, ch = 122;
    // Turning pages with the arrow keys.
    Card(c, 4, 4, cw, ch);
    PageSheet(c, 72, 22, 64, 84, 12);
    Keycap(c, 18, 46, 40, 36, Symbol::ChevronLeft, false);
    Keycap(c, 150, 46, 40, 36, Symbol::ChevronRight, true);
    // Scrolling with the wheel.
    Card(c, 217, 4, cw, ch);
    {
        double mx = 272, my = 20;
        c.FillShape(RoundRectShape(mx, my, mx + 54, my + 88, 27), Rgb(110, 110, 110));
        c.FillShape(RoundRectShape(mx + 2, my + 2, mx + 52, my + 86, 25), Rgb(64, 64, 64));
        c.FillShape(RectShape(mx + 26, my + 2, mx + 28, my + 38), Rgb(110, 110, 110));
        c.FillShape(RectShape(mx + 2, my + 38, mx + 52, my + 40), Rgb(110, 110, 110));
        c.FillShape(RoundRectShape(mx + 22, my + 12, mx + 32, my + 30, 5), kAmber);
        Pen up(c, mx - 30, my + 14, 1.4);
        DrawSymbol(up, Symbol::ChevronUp, kText);
        Pen down(c, mx - 30, my + 50, 1.4);
        DrawSymbol(down, Symbol::ChevronDown, kText);
        PageSheet(c, mx + 74, my + 6, 44, 60, 9);
        c.FillShape(RoundRectShape(mx + 124, my + 6, mx + 128, my + 66, 2), Rgb(60, 60, 60));
        c.FillShape(RoundRectShape(mx + 124, my + 14, mx + 128, my + 34, 2), kAmber);
    }
    // Zooming.
    Card(c, 4, 134, cw, ch);
    Keycap(c, 22, 176, 40, 36, Symbol::Minus, false);
    Keycap(c, 146, 176, 40, 36, Symbol::Plus, true);
    {
        Pen lens(c, 76, 158, 3.6);
        DrawSymbol(lens, Symbol::ZoomIn, kText);
    }
    // Bookmarks and notes beside the page.
    Card(c, 217, 134, cw, ch);
    PageSheet(c, 246, 150, 70, 92, 12);
    {
        Canvas ribbon(32, 32);
        Pen pen(ribbon, 0, 0, 2);
        DrawIcon(pen, Icon::BookmarkSelected);
        c.Draw(ribbon, 296, 142);
        Canvas note(40, 40);
        Pen notePen(note, 0, 0, 2.5);
        DrawIcon(notePen, Icon::Note);
        c.Draw(note, 340, 176);
        Pen plus(c, 352, 150, 1.2);
        DrawSymbol(plus, Symbol::BookmarkAdd, kAmberLight);
    }
    return c;
}

Canvas DefaultCover() {
    // 84 x 112: the cover of a book that has none.
    const int w = 84, h = 112;
    Canvas c(w, h);
    Shape cover = RoundRectShape(0, 0, w, h, 3);
    c.FillShapeWith(
        cover, [](double, double y) { return Mix(Rgb(66, 60, 54), Rgb(38, 35, 32), y / 112); });
    c.FillShape(Intersect(cover, RectShape(0, 0, 9, h)), kAmberDeep);
    c.FillShape(Intersect(cover, RectShape(9, 0, 10, h)), Rgb(30, 26, 22));
    c.FillShape(Intersect(cover, RectShape(10, 0, 11, h)), Rgb(88, 80, 70));
    Pen pen(c, 27, 22, 2.25);
    DrawSymbol(pen, Symbol::OpenBook, kAmber);
    c.FillShape(RoundRectShape(22, 70, 72, 74, 2), Rgb(200, 196, 188));
    c.FillShape(RoundRectShape(28, 80, 66, 83, 1.5), Rgb(140, 136, 128));
    c.FillShape(Intersect(cover, RectShape(10, 98, w, 100)), kAmberDark);
    return c;
}

Canvas CoverFrame() {
    // 27 x 27, drawn as a nine-part frame with 9-pixel corners around a cover: a thin dark line
    // against the cover and a soft shadow that falls away from it; the centre is empty.
    Canvas c(27, 27);
    for (int y = 0; y < 27; ++y)
        for (int x = 0; x < 27; ++x) {
            double px = x + 0.5, py = y + 0.5;
            double d = RoundRectDistance(px, py, 9, 9, 18, 18, 0.5);
            if (d <= 0) continue;
            double t = std::max(0.0, 1.0 - d / 8.5);
            c.Set(x, y, Rgba(0, 0, 0, static_cast<int>(std::lround(150 * t * t))));
        }
    c.Frame(8, 8, 11, 11, Rgba(12, 12, 12, 220));
    c.FillRect(9, 9, 9, 9, Rgba(0, 0, 0, 0));
    return c;
}

Canvas SelectionImage() {
    // 130 x 180, the size of a grid item: a warm rounded highlight.
    const int w = 130, h = 180;
    Canvas c(w, h);
    Shape outer = RoundRectShape(1, 1, w - 1, h - 1, 7);
    Shape inner = RoundRectShape(3, 3, w - 3, h - 3, 5);
    c.FillShape(Minus(outer, inner), Rgba(238, 146, 38, 210));
    c.FillShapeWith(inner, [](double, double y) {
        return Rgba(238, 146, 38, static_cast<int>(std::lround(64 - 40 * y / 180)));
    });
    return c;
}

}  // namespace skin
