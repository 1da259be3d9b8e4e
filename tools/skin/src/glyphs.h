// Drawing in design units: a Pen maps a small design grid (usually 16 units) onto a canvas, and
// the glyph functions draw the program's symbols with it.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "canvas.h"

namespace skin {

class Pen {
public:
    // Design point (u, v) lands on pixel position (x + u * scale, y + v * scale).
    Pen(Canvas& canvas, double x, double y, double scale = 1.0, double extent = 16.0)
        : canvas_(canvas), x_(x), y_(y), scale_(scale), extent_(extent) {}

    Canvas& canvas() { return canvas_; }
    double scale() const { return scale_; }

    void Fill(const Shape& shape, Color c);
    void Line(double x0, double y0, double x1, double y1, double width, Color c);
    void ButtLine(double x0, double y0, double x1, double y1, double width, Color c);
    void Polyline(const std::vector<std::pair<double, double>>& points, double width, Color c);
    void Rect(double x0, double y0, double x1, double y1, Color c);
    void RoundRect(double x0, double y0, double x1, double y1, double r, Color c);
    // Outline of a rectangle whose outer edge is (x0, y0, x1, y1).
    void Box(double x0, double y0, double x1, double y1, double width, Color c);
    void RoundBox(double x0, double y0, double x1, double y1, double r, double width, Color c);
    void Circle(double cx, double cy, double r, Color c);
    void Ring(double cx, double cy, double r, double width, Color c);
    void Arc(double cx, double cy, double r, double a0, double a1, double width, Color c);
    void Poly(std::vector<std::pair<double, double>> points, Color c);

private:
    Canvas& canvas_;
    double x_, y_, scale_, extent_;
};

// One-colour symbols of buttons, tabs and menus, drawn in a 16-unit box.
enum class Symbol {
    Books,
    OpenBook,
    Upload,
    Download,
    Grid,
    Table,
    BookmarkAdd,
    Note,
    Contents,
    ZoomIn,
    ZoomOut,
    Magnifier,
    ChevronLeft,
    ChevronRight,
    ChevronUp,
    ChevronDown,
    Sort,
    Help,
    Close,
    Minus,
    Plus,
    Library,
    ListTree,
    Release,
    FindInBook,
    FoundList,
};

void DrawSymbol(Pen& pen, Symbol symbol, Color ink);

// Coloured icons of the list strips and message boxes, drawn in a 16-unit box.
enum class Icon {
    FolderOpen,
    FolderClosed,
    Page,
    Book,
    CategoryFolder,
    BookOpen,
    Waiting,
    Paused,
    Play,
    Tag,
    Star,
    Search,
    Device,
    BookmarkSelected,
    Bookmark,
    Note,
    Queued,
    Downloading,
    Uploading,
    Failed,
    Done,
    Warning,
    Info,
    Question,
    User,
    Lock,
    Cloud,
    Trash,
    Refresh,
    Gear,
    Home,
    Grid,
    List,
    DocPdf,
    DocWord,
    DocSheet,
    DocSlides,
    DocText,
    Archive,
    Picture,
    Link,
    Mail,
    Calendar,
    Key,
    Add,
    Remove,
    Flag,
    NotDownloaded,
    Error,
};

void DrawIcon(Pen& pen, Icon icon);

// The word mark: the program's name in its own geometric letters. The letter height (from the
// top of "l" to the baseline) is `height` pixels; returns the width drawn.
double WordmarkWidth(double height, double stroke);
double DrawWordmark(Canvas& canvas, double x, double baseline, double height, double stroke,
                    Color c);

}  // namespace skin
