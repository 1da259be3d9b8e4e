// Icon strips, the tree glyphs, the program icon and the message icons.
#include <array>

#include "art.h"
#include "palette.h"

namespace skin {

namespace {

using namespace pal;

// The 47 images of the list strip, by index. The indices the views use: 0 expanded chapter,
// 1 collapsed chapter, 2 chapter without sub-chapters, 4 category node, 6 waiting or other
// state, 9 category row, 12 device and uploading, 13 selected bookmark, 14 bookmark,
// 17 downloading, 19 failed, 20 done; the others are spare symbols in the same style.
constexpr std::array<Icon, 47> kListIcons = {Icon::FolderOpen,
                                             Icon::FolderClosed,
                                             Icon::Page,
                                             Icon::Book,
                                             Icon::CategoryFolder,
                                             Icon::BookOpen,
                                             Icon::Waiting,
                                             Icon::Paused,
                                             Icon::Play,
                                             Icon::Tag,
                                             Icon::Star,
                                             Icon::Search,
                                             Icon::Device,
                                             Icon::BookmarkSelected,
                                             Icon::Bookmark,
                                             Icon::Note,
                                             Icon::Queued,
                                             Icon::Downloading,
                                             Icon::Uploading,
                                             Icon::Failed,
                                             Icon::Done,
                                             Icon::Warning,
                                             Icon::Info,
                                             Icon::Question,
                                             Icon::User,
                                             Icon::Lock,
                                             Icon::Cloud,
                                             Icon::Trash,
                                             Icon::Refresh,
                                             Icon::Gear,
                                             Icon::Home,
                                             Icon::Grid,
                                             Icon::List,
                                             Icon::DocPdf,
                                             Icon::DocWord,
                                             Icon::DocSheet,
                                             Icon::DocSlides,
                                             Icon::DocText,
                                             Icon::Archive,
                                             Icon::Picture,
                                             Icon::Link,
                                             Icon::Mail,
                                             Icon::Calendar,
                                             Icon::Key,
                                             Icon::Add,
                                             Icon::Remove,
                                             Icon::Flag};

// Draws the icon on a transparent canvas and lets Keyed make it opaque. Pixels too faint for
// Keyed's cut become the key colour, the rest are mixed with the background, so soft edges take on
// the view's own colour and not the key's.
Canvas IconCell(Icon icon, int size, double scale, Color key, Color background) {
    Canvas cell(size, size);
    // Centres the 16-unit icon box in the cell: size 18 at scale 1 leaves a margin of 1 pixel,
    // size 22 at scale 1.125 draws 18 pixels wide and leaves 2.
    double offset = (size - 16 * scale) / 2;
    Pen pen(cell, offset, offset, scale);
    DrawIcon(pen, icon);
    return cell.Keyed(key, background);
}

}  // namespace

// An icon's position in kListIcons is its image index: image k starts at x = 18 * k, and the whole
// strip is 846 x 18. Inserting or moving an entry shifts the indices the views rely on.
Canvas ListStrip() {
    std::vector<Canvas> cells;
    for (Icon icon : kListIcons)
        cells.push_back(IconCell(icon, 18, 1.0, kKeyMagenta, Rgb(30, 30, 30)));
    return HStrip(cells);
}

Canvas TableStateStrip() {
    // 110 x 22: 0 not downloaded, 1 downloaded, 2 downloading, 3 paused, 4 failed.
    std::vector<Canvas> cells;
    // The order here is the state number, so it must stay in step with the list above.
    for (Icon icon :
         {Icon::NotDownloaded, Icon::Done, Icon::Downloading, Icon::Paused, Icon::Failed})
        cells.push_back(IconCell(icon, 22, 1.125, kKeyMagenta, kListAlt));
    return HStrip(cells);
}

Canvas TreeGlyphs() {
    // 28 x 15: collapsed half, expanded half, on magenta (the tree's transparent colour).
    Canvas c(28, 15);
    // Each glyph has a half 14 pixels wide. This triangle points right and stays within x 0 to 14.
    c.FillShape(PolygonShape({{5, 3.5}, {10, 7.5}, {5, 11.5}}), Rgb(168, 168, 168));
    // The downward triangle belongs to the second half, which starts at x = 14.
    c.FillShape(PolygonShape({{16.5, 5}, {24.5, 5}, {20.5, 10.5}}), kAmber);
    // The slanted edges are mixed with the list colour before the empty pixels turn magenta, which
    // keeps a magenta fringe off them.
    return c.Keyed(kKeyMagenta, kList);
}

namespace {

// The program's emblem: an open book on an amber tile, in a 16-unit box.
void Emblem(Pen& p, bool detailed) {
    // The layers go from back to front. This tile is half a unit larger on each side than the next
    // one, which leaves it visible as a rim.
    p.Fill(RoundRectShape(0.5, 0.5, 15.5, 15.5, 3.2), kAmberDark);
    p.Fill(RoundRectShape(1, 1, 15, 15, 2.8), kAmber);
    // Cutting the same rounded tile at y = 8 gives the upper half its own tone and keeps the round
    // corners.
    p.Fill(Intersect(RoundRectShape(1, 1, 15, 15, 2.8), RectShape(0, 1, 16, 8)), Rgb(246, 162, 54));
    // Pages.
    p.Poly({{8, 5}, {2.5, 3.8}, {2.5, 12}, {8, 13.2}}, Rgb(252, 248, 238));
    p.Poly({{8, 5}, {13.5, 3.8}, {13.5, 12}, {8, 13.2}}, Rgb(230, 222, 206));
    // The underside of the book follows the lower page edges, 0.8 units thick.
    p.Poly({{2.5, 12}, {8, 13.2}, {13.5, 12}, {13.5, 12.8}, {8, 14}, {2.5, 12.8}},
           Rgb(120, 62, 10));
    p.Line(8, 5, 8, 13.2, 0.8, Rgb(120, 62, 10));
    // The text lines are 0.45 units wide, less than a pixel at small sizes, so callers ask for
    // them from 32 pixels up.
    if (detailed) {
        Color line = Rgb(176, 168, 152);
        for (int row = 0; row < 3; ++row) {
            // Rows lie at 6.4, 8.1 and 9.8. Each line drops by 0.65 towards the spine to match the
            // slope of the pages, and the right one mirrors the left about x = 8.
            double y = 6.4 + row * 1.7;
            p.Line(3.7, y - 0.3, 6.7, y + 0.35, 0.45, line);
            p.Line(12.3, y - 0.3, 9.3, y + 0.35, 0.45, line);
        }
        // A ribbon hanging from the right page.
        p.Poly({{10.6, 4.5}, {11.8, 4.2}, {11.8, 9.4}, {11.2, 8.7}, {10.6, 9.6}}, Rgb(150, 40, 30));
    }
}

}  // namespace

// Every size is drawn anew from the same 16-unit shapes, not scaled from another, and keeps its
// transparency.
std::vector<Canvas> ProgramIcon() {
    std::vector<Canvas> sizes;
    for (int n : {16, 24, 32, 48, 256}) {
        Canvas c(n, n);
        // One unit is n / 16 pixels: 1.5 at 24, 16 at 256.
        Pen pen(c, 0, 0, n / 16.0);
        Emblem(pen, n >= 32);
        sizes.push_back(c);
    }
    return sizes;
}

// Works like ProgramIcon but has no detail switch. The images are not keyed, so their soft edges
// keep partial alpha.
std::vector<Canvas> MessageIcon(Icon icon) {
    std::vector<Canvas> sizes;
    for (int n : {16, 32, 48}) {
        Canvas c(n, n);
        Pen pen(c, 0, 0, n / 16.0);
        DrawIcon(pen, icon);
        sizes.push_back(c);
    }
    return sizes;
}

// Also used by the pictures.
void DrawEmblem(Canvas& c, double x, double y, double size) {
    // The position is the top left corner of the emblem's box. Detail depends on the size in
    // pixels, so a 16-pixel emblem is plain and a 44-pixel one has text lines and the ribbon.
    Pen pen(c, x, y, size / 16.0);
    Emblem(pen, size >= 32);
}

}  // namespace skin
