/*
 * Draws a child window's scroll bars from a skin picture and handles the mouse on them, while the
 * platform's scroll state stays the source of range, page and position. Attaching subclasses the
 * control and lays a sibling bar window of the same size over it; window regions split the area
 * between the two. Messages to the control end in a sync that repaints changed bars, and presses
 * on the bar window become WM_HSCROLL or WM_VSCROLL messages. Press and hover state is shared by
 * the whole process. A scroll message may delete the skin, so code that continues after one looks
 * the skin up again.
 */
#include "ui/scroll_skin.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "base/handles.h"
#include "ui/bar_paint.h"
#include "ui/toolkit.h"

namespace ui {

namespace {

// The property holds the pointer to the window's skin and doubles as the sign that one is
// attached. Detach removes it before deleting the skin, so a lookup that no longer gives the same
// pointer means the members are gone.
constexpr wchar_t kSkinProperty[] = L"AZScrollBarSubclassPtr";
constexpr wchar_t kBarWindowClass[] = L"TomeloScrollSkinBars";
// The platform identifies a subclass by its procedure and this id together, so the calls that set
// and remove it must pass the same value.
constexpr UINT_PTR kSubclassId = 0x5C5C;
constexpr int kThumbThickness = 19;
// Matches the 4 pixels that the cap sources in the thumb tables measure along the bar; change them
// together.
constexpr int kCapLength = 4;
// How far a drag may stray from the bar before the thumb goes back: along it and across it.
constexpr int kDragSlackAlong = 48;
constexpr int kDragSlackAcross = 24;
// Changes made outside the control's own message handling (a caller of SetScrollPos or
// EnableScrollBar, another thread) send the control no message: the bar window looks at the
// platform's state every 100 ms (four numbers and two flags a bar; it repaints only on a change).
constexpr UINT_PTR kSyncTimer = 0xFFFC;
constexpr UINT kSyncPeriod = 100;

// ---- the skin surface ----

struct Source {
    // A corner and a size in picture pixels, unlike RECT, which holds two corners.
    int x, y, width, height;
};

// Normal, hot and pressed columns of each piece.
constexpr Source kVerticalArrows[2][3] = {
    {{0, 0, 16, 16}, {0, 16, 16, 16}, {0, 32, 16, 16}},
    {{16, 0, 16, 16}, {16, 16, 16, 16}, {16, 32, 16, 16}},
};
// The first index picks the arrow, 0 for the one at the start of the bar and 1 for the one at its
// end; the second is the state column.
constexpr Source kHorizontalArrows[2][3] = {
    {{0, 48, 16, 16}, {16, 48, 16, 16}, {32, 48, 16, 16}},
    {{0, 64, 16, 16}, {16, 64, 16, 16}, {32, 64, 16, 16}},
};
// The track sources are short slices that Copy stretches to the length of the piece, so they must
// look the same all along the bar.
constexpr Source kVerticalTrack{48, 0, 16, 4};
constexpr Source kHorizontalTrack{48, 4, 4, 16};
constexpr Source kCorner{48, 24, 16, 16};
// First cap, middle, last cap.
constexpr Source kVerticalThumb[3][3] = {
    {{32, 0, 17, 4}, {32, 12, 17, 4}, {32, 24, 17, 4}},
    {{32, 8, 17, 4}, {32, 20, 17, 4}, {32, 32, 17, 4}},
    {{32, 4, 17, 4}, {32, 16, 17, 4}, {32, 28, 17, 4}},
};
constexpr Source kHorizontalThumb[3][3] = {
    {{0, 80, 4, 17}, {12, 80, 4, 17}, {24, 80, 4, 17}},
    {{8, 80, 4, 17}, {20, 80, 4, 17}, {32, 80, 4, 17}},
    {{4, 80, 4, 17}, {16, 80, 4, 17}, {28, 80, 4, 17}},
};

// Bitmap 202 in a memory DC, shared by every skin for the life of the process.
class SkinSurface {
public:
    // The local static is built on first use, so the picture is loaded once; a failed load is not
    // tried again.
    static SkinSurface& Get() {
        static SkinSurface surface;
        return surface;
    }
    // Null when the picture or the DC could not be had, which PaintScrollPart takes as the order
    // to draw nothing.
    HDC Dc() const { return dc_.Get(); }
    // A source rectangle kept inside the picture (the horizontal thumb's 17th row lies below
    // it; that row is plain track).
    Source Clamp(Source source) const {
        source.width = std::min<int>(source.width, size_.cx - source.x);
        source.height = std::min<int>(source.height, size_.cy - source.y);
        return source;
    }

private:
    SkinSurface() : bitmap_(LoadSkinBitmap(kBitmapScrollSkin)), dc_(::CreateCompatibleDC(nullptr)) {
        if (bitmap_.Valid() && dc_.Valid()) {
            previous_ = ::SelectObject(dc_.Get(), bitmap_.Get());
            size_ = BitmapSize(bitmap_.Get());
        } else {
            dc_.Reset();
        }
    }
    ~SkinSurface() {
        // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
        // in before the members are destroyed.
        if (dc_.Valid() && previous_ != nullptr) {
            ::SelectObject(dc_.Get(), previous_);
        }
    }

    tomelo::UniqueBitmap bitmap_;
    tomelo::MemoryDc dc_;
    HGDIOBJ previous_ = nullptr;
    SIZE size_{0, 0};
};

void Copy(HDC target, int x, int y, int width, int height, const Source& source) {
    if (width <= 0 || height <= 0) {
        return;
    }
    const SkinSurface& surface = SkinSurface::Get();
    const Source clamped = surface.Clamp(source);
    // Clamping can leave nothing when the source starts at or beyond the picture's edge. A
    // negative size must not reach StretchBlt, which would read it as a mirrored copy.
    if (clamped.width <= 0 || clamped.height <= 0) {
        return;
    }
    ::StretchBlt(target, x, y, width, height, surface.Dc(), clamped.x, clamped.y, clamped.width,
                 clamped.height, SRCCOPY);
}

// ---- what the mouse does, for the whole process ----

struct PressState {
    // Null means that no bar is pressed; the other fields count only while this is set.
    ScrollSkin* skin = nullptr;
    int bar = SB_HORZ;
    int part = kScrollNone;
    int underMouse = kScrollNone;  // the pressed part while the mouse is on it, else none
    bool dragging = false;
    // The drag: the bar at the press, the thumb then, where the mouse took it, and what was
    // sent since.
    RECT barRect{};
    // Kept for the whole drag: when the mouse strays too far, the thumb returns here and the
    // control is scrolled back with it.
    int thumbStart = 0;
    int thumbLength = 0;
    // Distance from the thumb's start to the mouse at the press, so the thumb does not jump to the
    // pointer. With the thumb at 92 and the press at 100 it is 8, and moving the mouse to 110 puts
    // the thumb at 102.
    int grab = 0;
    int dragThumbStart = 0;
    // Tells whether lastSent holds a position yet, since 0 is itself a valid position.
    bool sent = false;
    int lastSent = 0;
};

struct HotState {
    ScrollSkin* skin = nullptr;
    int bar = -1;
    // The bar's rectangle when the hover began, in the control's window coordinates; HoverPoll
    // ends the hover when the cursor leaves it.
    RECT rect{};
    int part = kScrollNone;
};

// One press and one hover serve all skins, as there is one mouse. Both hold plain pointers, so
// Detach must clear them before its skin is deleted.
PressState g_press;
HotState g_hot;
ScrollSkin* g_lastMouse = nullptr;  // the skin that last had a mouse move or press

bool Vertical(int bar) {
    return bar == SB_VERT;
}

// The coordinate that counts for scrolling: y on the vertical bar, x on the horizontal one.
int Along(int bar, POINT point) {
    return Vertical(bar) ? point.y : point.x;
}

bool RegisterBarWindowClass(WNDPROC procedure) {
    static bool registered = false;
    if (registered) {
        return true;
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // With this style a double click arrives as its own message, so one on the corner square can
    // be passed to the control as a non-client double click. On a bar it is handled as another
    // press.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = procedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kBarWindowClass;
    // A class that already exists counts as success, as the windows can be created from it all the
    // same.
    registered = ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    return registered;
}

bool SameRect(const RECT& a, const RECT& b) {
    return ::EqualRect(&a, &b) != FALSE;
}

}  // namespace

// ---- painting one part ----

void PaintScrollPart(const ScrollPaintRequest& request) {
    const HDC dc = request.dc;
    if (dc == nullptr || SkinSurface::Get().Dc() == nullptr) {
        return;
    }
    const RECT& r = request.rect;
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    if (width <= 0 || height <= 0) {
        return;
    }
    // This mode drops surplus rows and columns instead of blending them when a piece is shrunk.
    // The DC belongs to the caller, so its former mode is put back at the end.
    const int mode = ::SetStretchBltMode(dc, COLORONCOLOR);
    // Columns are 0 normal, 1 hot and 2 pressed. An inactive part also gets column 0, so it looks
    // like a normal one.
    const int column = request.state == kScrollPressed ? 2 : (request.state == kScrollHot ? 1 : 0);
    const bool vertical = request.orientation == kScrollVertical;
    if (request.orientation == kScrollCorner) {
        Copy(dc, r.left, r.top, width, height, kCorner);
    } else {
        switch (request.part) {
            case kScrollFirstArrow:
            case kScrollSecondArrow: {
                const int arrow = request.part == kScrollFirstArrow ? 0 : 1;
                Copy(dc, r.left, r.top, width, height,
                     vertical ? kVerticalArrows[arrow][column] : kHorizontalArrows[arrow][column]);
                break;
            }
            case kScrollPageBefore:
            case kScrollPageAfter:
                Copy(dc, r.left, r.top, width, height,
                     vertical ? kVerticalTrack : kHorizontalTrack);
                break;
            case kScrollThumb: {
                // 19 pixels thick whatever the bar's thickness: two caps and the middle between.
                const SkinSurface& surface = SkinSurface::Get();
                const Source(&pieces)[3][3] = vertical ? kVerticalThumb : kHorizontalThumb;
                auto rect = [&](const Source& source) {
                    const Source clamped = surface.Clamp(source);
                    return RECT{clamped.x, clamped.y, clamped.x + clamped.width,
                                clamped.y + clamped.height};
                };
                ThumbSource thumb;
                thumb.dc = surface.Dc();
                thumb.first = rect(pieces[0][column]);
                thumb.middle = rect(pieces[1][column]);
                thumb.last = rect(pieces[2][column]);
                thumb.cap = kCapLength;
                thumb.thickness = kThumbThickness;
                DrawThumbPieces(dc, vertical, vertical ? r.top : r.left,
                                vertical ? r.bottom : r.right, vertical ? r.left : r.top, thumb);
                break;
            }
            default:
                break;
        }
    }
    ::SetStretchBltMode(dc, mode);
}

// ---- arithmetic and layout ----

int SkinMulDiv(int a, int b, int c) {
    // The layout meets a zero divisor when the page covers the whole range; the -1 returned here
    // is then raised to offset 0 by its clamp.
    if (c == 0) {
        return -1;
    }
    const long long product = static_cast<long long>(a) * b;
    long long quotient = product / c;
    const long long remainder = product % c;
    if (2 * std::llabs(remainder) >= std::llabs(static_cast<long long>(c))) {
        quotient += ((product < 0) != (c < 0)) ? -1 : 1;
    }
    return static_cast<int>(std::clamp<long long>(quotient, INT_MIN, INT_MAX));
}

// Turns a scroll state into pixels along the bar. With start 0, arrow 16, a track of 168, range 0
// to 99, page 10 and position 45, the thumb is 10 * 168 / 100 = 17 long, its offset is 45 * 151 /
// 90 = 76 after rounding, and it starts at 92.
ScrollBarLayout ScrollBarLayout::Of(int start, int end, int arrow, const SCROLLINFO& state,
                                    int minimumThumb) {
    ScrollBarLayout layout;
    layout.start = start;
    layout.end = end;
    layout.arrow = arrow;
    const int track = layout.Track();
    // Subtracting as unsigned keeps the widest range, INT_MIN to INT_MAX, from overflowing: it
    // gives 0xFFFFFFFF.
    const unsigned range = static_cast<unsigned>(state.nMax) - static_cast<unsigned>(state.nMin);
    // Beyond this limit range + 1 no longer fits an int. Such a bar gets offset 0, and no thumb
    // length if it has a page.
    const bool huge = range > 0x7FFFFFFEu;
    if (state.nPage != 0) {
        layout.thumbLength = huge ? 0
                                  : std::max(SkinMulDiv(static_cast<int>(state.nPage), track,
                                                        static_cast<int>(range) + 1),
                                             minimumThumb);
    } else {
        // Without a page there is no proportion to show, so the thumb is as long as an arrow.
        layout.thumbLength = arrow;
    }
    int offset = 0;
    if (!huge) {
        const long long page = state.nPage != 0 ? state.nPage : 1;
        // The number of steps the position can take: the last reachable one is nMax - page + 1,
        // which leaves a full page in view. For 0 to 99 with page 10 that is 90.
        const long long divisor = static_cast<long long>(range) - page + 1;
        offset = SkinMulDiv(state.nPos - state.nMin, track - layout.thumbLength,
                            static_cast<int>(std::clamp<long long>(divisor, INT_MIN, INT_MAX)));
        // Taking the maximum with 0 last matters when the minimum thumb is longer than the track:
        // the upper limit is negative then, and the thumb must still not start inside the first
        // arrow.
        offset = std::max(0, std::min(offset, track - layout.thumbLength));
    }
    layout.thumbStart = start + arrow + offset;
    return layout;
}

// The order of the tests is the rule here: arrows win over the thumb, and the thumb over the page
// areas around it.
int ScrollBarLayout::PartAt(int along) const {
    const int length = Length();
    if (along < start || along >= end) {
        return kScrollNone;
    }
    // On a bar too short for both arrows each takes half. With length 20 and arrow 16, pixels 0 to
    // 9 belong to the first arrow and 10 to 19 to the second; an odd length leaves one middle
    // pixel that belongs to neither.
    const int a = 2 * arrow < length ? arrow : length / 2;
    if (along < start + a) {
        return kScrollFirstArrow;
    }
    if (along >= end - a) {
        return kScrollSecondArrow;
    }
    // A thumb that fills the track or does not fit leaves nothing to drag or page, so the space
    // between the arrows is dead.
    if (thumbLength >= length - 2 * arrow) {
        return kScrollNone;
    }
    if (along >= thumbStart && along < thumbStart + thumbLength) {
        return kScrollThumb;
    }
    if (along < thumbStart) {
        return kScrollPageBefore;
    }
    if (along < end - a) {
        return kScrollPageAfter;
    }
    return kScrollNone;
}

// A negative arrowLength is a multiple of the system metric, so -1 means one system arrow and -2
// two; zero or more is a length in pixels. Thickness follows the same rule with its own metric.
int SkinnedBar::ArrowLength() const {
    const int metric =
        ::GetSystemMetrics(orientation == kScrollVertical ? SM_CYVSCROLL : SM_CXHSCROLL);
    return arrowLength < 0 ? -arrowLength * metric : arrowLength;
}

int SkinnedBar::Thickness() const {
    const int metric =
        ::GetSystemMetrics(orientation == kScrollVertical ? SM_CXVSCROLL : SM_CYHSCROLL);
    return thickness < 0 ? -thickness * metric : thickness;
}

bool SkinnedBar::Scrollable() const {
    // The page is unsigned, so both sides are widened before comparing; otherwise a negative nMax
    // would turn into a huge number. Range 0 to 9 with page 10 shows everything and is not
    // scrollable.
    return static_cast<long long>(state.nMax) >= static_cast<long long>(state.nPage) &&
           state.nMin < state.nMax && state.nMax != 0;
}

// ---- the skin of one window ----

ScrollSkin* FindScrollSkin(HWND window) {
    // Also the test for whether a skin survived a message: callers compare the result with this,
    // and the control's handle must have been copied beforehand.
    return window != nullptr ? static_cast<ScrollSkin*>(::GetPropW(window, kSkinProperty))
                             : nullptr;
}

ScrollSkin::ScrollSkin(HWND window) : window_(window) {
    horizontal_.orientation = kScrollHorizontal;
    vertical_.orientation = kScrollVertical;
}

ScrollSkin::~ScrollSkin() = default;

// Coordinates are relative to the control's window corner, not its client area, and serve the bar
// window unchanged because it has the same origin and size. With a 200 by 100 window, borders of
// 1, thickness 17 and both bars on the usual sides, the horizontal bar is 1, 82 to 182, 99 and the
// vertical one 182, 1 to 199, 82. A bar not shown gives an empty rectangle.
RECT ScrollSkin::BarRect(int bar) const {
    RECT window{};
    ::GetWindowRect(window_, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    const int horizontalThickness = horizontal_.Thickness();
    const int verticalThickness = vertical_.Thickness();
    RECT r{0, 0, 0, 0};
    if (bar == SB_HORZ) {
        if (!horizontal_.shown) {
            return r;
        }
        r.bottom = height - borders_.bottom;
        r.top = r.bottom - horizontalThickness;
        r.left = borders_.left;
        r.right = width - borders_.right;
        // The horizontal bar stops short of the vertical one, on whichever side that lies, and so
        // leaves the corner square free.
        if (vertical_.shown) {
            if (leftBar_) {
                r.left += verticalThickness;
            } else {
                r.right -= verticalThickness;
            }
        }
    } else {
        if (!vertical_.shown) {
            return r;
        }
        r.top = borders_.top;
        r.bottom = height - borders_.bottom - (horizontal_.shown ? horizontalThickness : 0);
        if (leftBar_) {
            r.left = borders_.left;
            r.right = r.left + verticalThickness;
        } else {
            r.right = width - borders_.right;
            r.left = r.right - verticalThickness;
        }
    }
    return r;
}

RECT ScrollSkin::CornerRect() const {
    if (!horizontal_.shown || !vertical_.shown) {
        return RECT{0, 0, 0, 0};
    }
    const RECT h = BarRect(SB_HORZ);
    const RECT v = BarRect(SB_VERT);
    // Takes its columns from the vertical bar and its rows from the horizontal one, so it follows
    // the vertical bar to the left side too.
    return RECT{v.left, h.top, v.right, h.bottom};
}

ScrollBarLayout ScrollSkin::Layout(int bar) const {
    const RECT r = BarRect(bar);
    const SkinnedBar& b = Bar(bar);
    return Vertical(bar)
               ? ScrollBarLayout::Of(r.top, r.bottom, b.ArrowLength(), b.state, b.minimumThumb)
               : ScrollBarLayout::Of(r.left, r.right, b.ArrowLength(), b.state, b.minimumThumb);
}

int ScrollSkin::PartAt(int bar, POINT point) const {
    const RECT r = BarRect(bar);
    // Layout does not look at whether the bar is shown, so an absent bar has to be ruled out
    // first.
    if (::IsRectEmpty(&r)) {
        return kScrollNone;
    }
    const bool inside = Vertical(bar) ? point.x >= r.left && point.x < r.right
                                      : point.y >= r.top && point.y < r.bottom;
    return inside ? Layout(bar).PartAt(Along(bar, point)) : kScrollNone;
}

// The platform's bars are the one truth: their scroll state, their disabled arrows and whether
// they are wanted (the window style).
bool ScrollSkin::ReadState() {
    // The result speaks of scroll state and flags only. A change of visibility is reported through
    // frameDirty_ instead, so a caller that cares about the frame must look at both.
    bool changed = false;
    const LONG style = ::GetWindowLongW(window_, GWL_STYLE);
    // Shown or hidden in a way the window hears nothing of (its parent, or its style set
    // directly): the bar window follows.
    const bool visible = (style & WS_VISIBLE) != 0;
    if (visible != visibleStyle_) {
        visibleStyle_ = visible;
        frameDirty_ = true;
    }
    for (int bar : {SB_HORZ, SB_VERT}) {
        SkinnedBar& b = MutableBar(bar);
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_ALL;
        if (!::GetScrollInfo(window_, bar, &info)) {
            // A window without scroll data counts as an all-zero range, which Scrollable refuses.
            info = SCROLLINFO{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
        }
        info.fMask = 0;
        info.nTrackPos = 0;
        unsigned flags = 0;
        if (style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) {
            flags |= SkinnedBar::kWanted;
        }
        SCROLLBARINFO bars{};
        bars.cbSize = sizeof(bars);
        if (::GetScrollBarInfo(window_, bar == SB_VERT ? OBJID_VSCROLL : OBJID_HSCROLL, &bars)) {
            // In rgstate, index 1 is the arrow button at the start and index 5 the one at the end.
            if (bars.rgstate[1] & STATE_SYSTEM_UNAVAILABLE) {
                flags |= SkinnedBar::kFirstDisabled;
            }
            if (bars.rgstate[5] & STATE_SYSTEM_UNAVAILABLE) {
                flags |= SkinnedBar::kSecondDisabled;
            }
        }
        if (flags != b.flags || info.nMin != b.state.nMin || info.nMax != b.state.nMax ||
            info.nPage != b.state.nPage || info.nPos != b.state.nPos) {
            b.flags = flags;
            b.state = info;
            changed = true;
        }
    }
    return changed;
}

void ScrollSkin::Sync() {
    // ReadState overwrites the stored state and gives one answer for both bars, so copies are
    // needed to tell which bar to repaint. When just the vertical position goes from 10 to 11, the
    // horizontal bar is left alone.
    const SCROLLINFO before[2] = {horizontal_.state, vertical_.state};
    const unsigned flagsBefore[2] = {horizontal_.flags, vertical_.flags};
    // ReadState must run first, because it can set frameDirty_ itself.
    if (!ReadState() && !frameDirty_) {
        return;
    }
    // The frame comes before the repainting: the bar window needs its new size and region before
    // its bars are invalidated.
    if (frameDirty_) {
        UpdateFrame();
    }
    for (int bar : {SB_HORZ, SB_VERT}) {
        const SkinnedBar& b = Bar(bar);
        const SCROLLINFO& old = before[bar == SB_VERT ? 1 : 0];
        if (b.flags != flagsBefore[bar == SB_VERT ? 1 : 0] || b.state.nMin != old.nMin ||
            b.state.nMax != old.nMax || b.state.nPage != old.nPage || b.state.nPos != old.nPos) {
            RepaintBar(bar);
        }
    }
}

// The non-client room: the control's own frame is computed without the scroll-bar styles (so
// the platform reserves nothing itself), then each wanted bar that fits takes its thickness.
LRESULT ScrollSkin::WithoutBarStyles(UINT message, WPARAM wparam, LPARAM lparam) {
    const LONG style = ::GetWindowLongW(window_, GWL_STYLE);
    if ((style & (WS_HSCROLL | WS_VSCROLL)) == 0) {
        return ::DefSubclassProc(window_, message, wparam, lparam);
    }
    // SetWindowLongW sends the style messages to the control at once. While the guard is up,
    // Handle swallows them, so neither the control nor frameDirty_ reacts to bars that seem to
    // vanish and return.
    styleGuard_ = true;
    ::SetWindowLongW(window_, GWL_STYLE, style & ~(WS_HSCROLL | WS_VSCROLL));
    const LRESULT result = ::DefSubclassProc(window_, message, wparam, lparam);
    ::SetWindowLongW(window_, GWL_STYLE, style);
    styleGuard_ = false;
    return result;
}

LRESULT ScrollSkin::CalcSize(WPARAM wparam, LPARAM lparam) {
    // With wparam set, lparam points to a structure whose first rectangle is the one to adjust;
    // otherwise it points to the rectangle itself.
    RECT* rect = wparam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0]
                        : reinterpret_cast<RECT*>(lparam);
    const RECT before = *rect;
    const LONG style = ::GetWindowLongW(window_, GWL_STYLE);
    const LRESULT result = WithoutBarStyles(WM_NCCALCSIZE, wparam, lparam);
    // On entry the rectangle was the whole window and now it is the client area without bars, so
    // the differences are the border widths. They are kept because BarRect places the bars inside
    // them: 0, 0, 200, 100 shrunk to 2, 2, 198, 98 gives 2 on each side.
    borders_ = RECT{rect->left - before.left, rect->top - before.top, before.right - rect->right,
                    before.bottom - rect->bottom};
    const int horizontalThickness = horizontal_.Thickness();
    const int verticalThickness = vertical_.Thickness();
    // A wanted bar is left out when the remaining room is less than its thickness, so the client
    // area never gets a negative size from it.
    horizontal_.shown = (style & WS_HSCROLL) && rect->bottom - rect->top >= horizontalThickness;
    if (horizontal_.shown) {
        rect->bottom -= horizontalThickness;
    }
    vertical_.shown = (style & WS_VSCROLL) && rect->right - rect->left >= verticalThickness;
    if (vertical_.shown) {
        if (leftBar_) {
            rect->left += verticalThickness;
        } else {
            rect->right -= verticalThickness;
        }
    }
    // Only marked here: the window does not have its new rectangle yet while this message is
    // answered, so UpdateFrame has to wait for a later sync.
    frameDirty_ = true;
    return result;
}

// Gives the control a region without its bars and lays the bar window over them.
void ScrollSkin::UpdateFrame() {
    // Cleared before the work, so that a change reported while the calls below run is not lost.
    frameDirty_ = false;
    if (barWindow_ == nullptr) {
        return;
    }
    RECT window{};
    ::GetWindowRect(window_, &window);
    const SIZE size{window.right - window.left, window.bottom - window.top};
    const RECT bars[3] = {BarRect(SB_HORZ), BarRect(SB_VERT), CornerRect()};
    const bool any = !::IsRectEmpty(&bars[0]) || !::IsRectEmpty(&bars[1]);
    const bool geometryChanged =
        !regionApplied_ || size.cx != appliedSize_.cx || size.cy != appliedSize_.cy ||
        !SameRect(bars[0], appliedBars_[0]) || !SameRect(bars[1], appliedBars_[1]) ||
        !SameRect(bars[2], appliedBars_[2]);
    if (geometryChanged) {
        // Recorded before the regions are set, because SetWindowRgn sends the control position
        // messages that mark the frame dirty and sync again from inside this call. The nested pass
        // then finds the geometry unchanged and does not set the regions once more.
        appliedSize_ = size;
        std::copy(std::begin(bars), std::end(bars), std::begin(appliedBars_));
        regionApplied_ = true;
        // The control's region is its whole rectangle minus the bars and the bar window's region
        // is just the bars, so neither draws over the other and a click reaches the one that shows
        // there. Without bars the control gets its full shape back.
        if (any) {
            HRGN control = ::CreateRectRgn(0, 0, size.cx, size.cy);
            HRGN shown = ::CreateRectRgn(0, 0, 0, 0);
            for (const RECT& r : bars) {
                if (!::IsRectEmpty(&r)) {
                    tomelo::UniqueRegion part(::CreateRectRgnIndirect(&r));
                    ::CombineRgn(shown, shown, part.Get(), RGN_OR);
                }
            }
            ::CombineRgn(control, control, shown, RGN_DIFF);
            // Both regions pass to the system.
            ::SetWindowRgn(barWindow_, shown, FALSE);
            ::SetWindowRgn(window_, control, TRUE);
        } else {
            ::SetWindowRgn(window_, nullptr, TRUE);
        }
    }
    // SetWindowPos takes a child's place in its parent's client coordinates, while GetWindowRect
    // gave screen coordinates.
    const HWND parent = ::GetParent(window_);
    POINT origin{window.left, window.top};
    ::MapWindowPoints(nullptr, parent, &origin, 1);
    const bool visible = any && (::GetWindowLongW(window_, GWL_STYLE) & WS_VISIBLE) != 0;
    UINT flags = SWP_NOACTIVATE | (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    // Placing the bar window behind the sibling above the control puts it directly above the
    // control. If it is there already the order is left alone, and if nothing is above the control
    // it goes to the top.
    HWND after = ::GetWindow(window_, GW_HWNDPREV);
    if (after == barWindow_) {
        flags |= SWP_NOZORDER;
    } else if (after == nullptr) {
        after = HWND_TOP;
    }
    ::SetWindowPos(barWindow_, after, origin.x, origin.y, size.cx, size.cy, flags);
    if (geometryChanged && visible) {
        // Painted at once: what the new place of a bar showed before must not stay until the
        // next paint comes round.
        ::InvalidateRect(barWindow_, nullptr, FALSE);
        ::UpdateWindow(barWindow_);
    }
}

// UpdateWindow paints before this returns, so a drag or a press shows at once even while the
// message queue is busy.
void ScrollSkin::RepaintBar(int bar) {
    if (barWindow_ == nullptr) {
        return;
    }
    const RECT r = BarRect(bar);
    if (::IsRectEmpty(&r)) {
        return;
    }
    ::InvalidateRect(barWindow_, &r, FALSE);
    ::UpdateWindow(barWindow_);
}

void ScrollSkin::PaintBars(HDC dc) {
    if (horizontal_.shown) {
        PaintBar(dc, SB_HORZ);
    }
    if (vertical_.shown) {
        PaintBar(dc, SB_VERT);
    }
    const RECT corner = CornerRect();
    if (!::IsRectEmpty(&corner)) {
        PaintScrollPart(ScrollPaintRequest{dc, corner, kScrollCorner, kScrollNone, kScrollNormal});
    }
}

void ScrollSkin::PaintBar(HDC dc, int bar) {
    const SkinnedBar& b = Bar(bar);
    const RECT r = BarRect(bar);
    const bool vertical = Vertical(bar);
    const ScrollBarLayout layout = Layout(bar);
    if (layout.Length() <= 0) {
        return;
    }
    const bool scrollable = b.Scrollable();
    const bool firstInactive = !scrollable || (b.flags & SkinnedBar::kFirstDisabled) != 0;
    const bool secondInactive = !scrollable || (b.flags & SkinnedBar::kSecondDisabled) != 0;
    // The hot look needs both the hover record and the last mouse message to belong to this skin,
    // so two skins cannot look hot at once.
    const bool hotHere =
        g_lastMouse == this && b.hotTracking == 2 && g_hot.skin == this && g_hot.bar == bar;
    const bool pressHere = g_press.skin == this && g_press.bar == bar;
    const bool dragging = pressHere && g_press.dragging;
    auto pressed = [&](int part) {
        // A pressed part looks pressed only while the mouse is on it; sliding off shows it
        // released although the press goes on.
        return pressHere && g_press.part == part && g_press.underMouse == part;
    };
    auto stateOf = [&](int part, bool inactive) {
        // Pressed wins over hot, and an inactive arrow does not turn hot.
        if (pressed(part)) {
            return kScrollPressed;
        }
        if (hotHere && g_hot.part == part && !inactive) {
            return kScrollHot;
        }
        return inactive ? kScrollInactive : kScrollNormal;
    };
    const bool bothDisabled =
        (b.flags & (SkinnedBar::kFirstDisabled | SkinnedBar::kSecondDisabled)) ==
        (SkinnedBar::kFirstDisabled | SkinnedBar::kSecondDisabled);
    BarPieces pieces;
    pieces.start = layout.start;
    pieces.end = layout.end;
    pieces.arrow = layout.arrow;
    // During a drag the thumb follows the mouse pixel by pixel. The layout's place would make it
    // jump, as it knows only whole scroll positions.
    pieces.thumbStart = dragging ? g_press.dragThumbStart : layout.thumbStart;
    pieces.thumbLength = layout.thumbLength;
    // The thumb goes away when there is nothing to scroll, when both arrows are disabled or when
    // it does not fit the track, so it needs no inactive look below.
    pieces.thumbShown = layout.thumbLength > 0 && layout.Track() >= layout.thumbLength &&
                        scrollable && !bothDisabled;
    ForEachBarPart(pieces, [&](int part, int from, int to) {
        int state = kScrollNormal;
        switch (part) {
            case kScrollFirstArrow:
                state = stateOf(part, firstInactive);
                break;
            case kScrollSecondArrow:
                state = stateOf(part, secondInactive);
                break;
            case kScrollThumb:
                // A dragged thumb stays pressed even with the mouse off the bar.
                state = dragging ? kScrollPressed : stateOf(part, false);
                break;
            default:  // the page parts: pressed or normal, never hot; all track without a thumb
                state = pieces.thumbShown && pressed(part) ? kScrollPressed : kScrollNormal;
                break;
        }
        const RECT piece =
            vertical ? RECT{r.left, from, r.right, to} : RECT{from, r.top, to, r.bottom};
        PaintScrollPart(ScrollPaintRequest{
            dc, piece, vertical ? kScrollVertical : kScrollHorizontal, part, state});
    });
}

// Timers bring no mouse position, so the cursor is read and moved into the same window coordinates
// that BarRect uses.
POINT ScrollSkin::CursorPoint() const {
    POINT cursor{};
    ::GetCursorPos(&cursor);
    RECT window{};
    ::GetWindowRect(window_, &window);
    return POINT{cursor.x - window.left, cursor.y - window.top};
}

// The high word of wparam holds 16 bits, so position 70000 arrives as 4464 and a control with a
// longer range has to ask the platform for the full value. The call waits for the control, which
// may detach its skin or be destroyed meanwhile.
void ScrollSkin::SendScroll(int bar, int code, int position) {
    ::SendMessageW(window_, Vertical(bar) ? WM_VSCROLL : WM_HSCROLL,
                   MAKEWPARAM(code, static_cast<WORD>(position)), 0);
}

// ---- the mouse on the bars ----

bool ScrollSkin::OnCorner(POINT point) const {
    const RECT corner = CornerRect();
    return ::PtInRect(&corner, point) != FALSE;
}

void ScrollSkin::PassCornerPress(UINT message, POINT point) {
    // The corner square is the window's own non-client area: the press goes to the window as
    // the platform sends it there, with the window's hit code for the point (the size box when
    // that code would name one of the bars the skin took over).
    RECT window{};
    ::GetWindowRect(window_, &window);
    const LPARAM screen = MAKELPARAM(window.left + point.x, window.top + point.y);
    // The screen point can be built from the control's own corner because the bar window lies
    // exactly over the control. WM_NCHITTEST then lets the control name the spot itself.
    WPARAM hit = static_cast<WPARAM>(::SendMessageW(window_, WM_NCHITTEST, 0, screen));
    if (hit == HTHSCROLL || hit == HTVSCROLL || hit == HTNOWHERE || hit == HTCLIENT ||
        hit == static_cast<WPARAM>(HTERROR) || hit == static_cast<WPARAM>(HTTRANSPARENT)) {
        hit = HTSIZE;
    }
    ::SendMessageW(window_, message - (WM_LBUTTONDOWN - WM_NCLBUTTONDOWN), hit, screen);
}

void ScrollSkin::PassFocusOn(HWND previous) {
    // Where the dialog's arrow keys were taking the focus: on past the bars in the direction it
    // came from (the bars lie just before their window in the z-order), else to the window.
    HWND next = nullptr;
    const HWND parent = ::GetParent(barWindow_);
    if (previous != nullptr && ::GetParent(previous) == parent) {
        // If the window losing the focus lies below the bars in the z-order, the focus was moving
        // backwards, so the search goes on to the previous item; otherwise to the next.
        bool fromBelow = false;
        for (HWND w = ::GetWindow(barWindow_, GW_HWNDNEXT); w != nullptr;
             w = ::GetWindow(w, GW_HWNDNEXT)) {
            if (w == previous) {
                fromBelow = true;
                break;
            }
        }
        next = ::GetNextDlgGroupItem(parent, barWindow_, fromBelow);
    }
    if (next == nullptr || next == barWindow_) {
        next = window_;
    }
    ::SetFocus(next);
}

void ScrollSkin::Press(POINT point) {
    // Disabled arrows and the thumb's place may have changed since the last sync, and the hit test
    // below depends on them.
    ReadState();
    if (!::IsWindowEnabled(window_)) {
        return;  // a disabled window takes no input, from its bars neither
    }
    int bar = -1;
    for (int candidate : {SB_HORZ, SB_VERT}) {
        const RECT r = BarRect(candidate);
        if (::PtInRect(&r, point)) {
            bar = candidate;
        }
    }
    if (bar < 0) {
        return;  // the corner
    }
    const int part = PartAt(bar, point);
    const SkinnedBar& b = Bar(bar);
    if ((part == kScrollFirstArrow && (b.flags & SkinnedBar::kFirstDisabled)) ||
        (part == kScrollSecondArrow && (b.flags & SkinnedBar::kSecondDisabled)) ||
        part == kScrollNone) {
        return;
    }
    // Set before the first scroll message, so that bars repainted while the control handles it
    // already show the part pressed.
    g_press = PressState{};
    g_press.skin = this;
    g_press.bar = bar;
    g_press.part = part;
    g_press.underMouse = part;
    const HWND window = window_;
    if (part == kScrollThumb) {
        // On a bar that cannot scroll the press is recorded and captured but sends no scroll step
        // and starts no drag.
        if (b.Scrollable()) {
            const ScrollBarLayout layout = Layout(bar);
            g_press.dragging = true;
            g_press.barRect = BarRect(bar);
            g_press.thumbStart = layout.thumbStart;
            g_press.thumbLength = layout.thumbLength;
            g_press.dragThumbStart = layout.thumbStart;
            g_press.grab = Along(bar, point) - layout.thumbStart;
        }
    } else if (b.Scrollable()) {
        // The part number is sent as the scroll code itself, so the values of the arrow and page
        // parts must stay equal to SB_LINEUP through SB_PAGEDOWN.
        SendScroll(bar, part);
        // The control may have dropped its skin while it scrolled. This object is deleted then, so
        // not even barWindow_ may be read.
        if (FindScrollSkin(window) != this) {
            return;
        }
        ::SetTimer(barWindow_, kScrollDelayTimer, 300, nullptr);
    }
    ::SetCapture(barWindow_);
    RepaintBar(bar);
}

void ScrollSkin::PressedMove(POINT point) {
    if (g_press.dragging) {
        Drag(point);
        return;
    }
    const int part = PartAt(g_press.bar, point);
    // Only the part that was pressed counts: sliding from one arrow to the other does not press
    // the second, while coming back to the first shows it pressed again.
    const int under = part == g_press.part ? part : kScrollNone;
    if (under != g_press.underMouse) {
        g_press.underMouse = under;
        RepaintBar(g_press.bar);
    }
}

void ScrollSkin::Drag(POINT point) {
    const int bar = g_press.bar;
    const bool vertical = Vertical(bar);
    RECT tracking = g_press.barRect;
    ::InflateRect(&tracking, vertical ? kDragSlackAcross : kDragSlackAlong,
                  vertical ? kDragSlackAlong : kDragSlackAcross);
    const int barStart = vertical ? g_press.barRect.top : g_press.barRect.left;
    const int barEnd = vertical ? g_press.barRect.bottom : g_press.barRect.right;
    const int arrow = Bar(bar).ArrowLength();
    const int trackStart = barStart + arrow;
    const int trackEnd = barEnd - arrow;
    int thumbStart = g_press.thumbStart;
    // Within 48 pixels along the bar and 24 across it the thumb follows the mouse. Farther out
    // thumbStart keeps the place from the press, and the position worked out below goes back with
    // it.
    if (::PtInRect(&tracking, point)) {
        thumbStart = Along(bar, point) - g_press.grab;
        thumbStart = std::max(trackStart, std::min(thumbStart, trackEnd - g_press.thumbLength));
    }
    if (thumbStart != g_press.dragThumbStart) {
        g_press.dragThumbStart = thumbStart;
        RepaintBar(bar);
    }
    const SCROLLINFO& state = Bar(bar).state;
    // Maps the thumb's free way to the scroll positions, the reverse of the layout. With a track
    // from 16 to 184, a thumb of 17, range 0 to 99 and page 10, the divisor is 151; a thumb at 102
    // gives 86 * 90 / 151 = 51, and at its far end, 167, it gives 90.
    const int divisor = (trackEnd - trackStart) - g_press.thumbLength;
    const int position =
        divisor > 0
            ? state.nMin + SkinMulDiv(thumbStart - trackStart,
                                      state.nMax - state.nMin - static_cast<int>(state.nPage) + 1,
                                      divisor)
            : state.nMin;
    // Several pixels often map to one position, so a move that changes nothing for the control is
    // not sent again.
    if (g_press.sent && position == g_press.lastSent) {
        return;
    }
    g_press.sent = true;
    g_press.lastSent = position;
    // The platform's position follows the thumb (without drawing), so that a control that asks
    // for the track position while it handles SB_THUMBTRACK reads this one.
    ::SetScrollPos(window_, bar, position, FALSE);
    SendScroll(bar, SB_THUMBTRACK, position);
}

void ScrollSkin::Release() {
    // The shared press is copied and cleared first. ReleaseCapture sends WM_CAPTURECHANGED to the
    // bar window, which would enter here a second time if the press still belonged to this skin.
    const PressState press = g_press;
    g_press = PressState{};
    const HWND window = window_;
    if (barWindow_ != nullptr) {
        ::KillTimer(barWindow_, kScrollDelayTimer);
        ::KillTimer(barWindow_, kScrollRepeatTimer);
        if (::GetCapture() == barWindow_) {
            ::ReleaseCapture();
        }
    }
    if (press.dragging) {
        // A click on the thumb that moved nothing ends at the position the control has.
        const int position = press.sent ? press.lastSent : ::GetScrollPos(window_, press.bar);
        SendScroll(press.bar, SB_THUMBPOSITION, position);
        if (FindScrollSkin(window) != this) {
            return;
        }
    }
    // Ends arrow and page presses as well as drags; after a drag it must follow SB_THUMBPOSITION,
    // as it does with the platform's bars.
    SendScroll(press.bar, SB_ENDSCROLL);
    if (FindScrollSkin(window) != this) {
        return;
    }
    ReadState();
    // Repainted even if the scroll state stayed the same, because the pressed look has to go.
    RepaintBar(press.bar);
}

void ScrollSkin::Repeat() {
    if (g_press.skin != this || g_press.dragging) {
        return;
    }
    const int bar = g_press.bar;
    // The part is looked up again on each tick, since the thumb moves under a resting mouse.
    // Holding the page area stops scrolling once the thumb reaches the cursor, and goes on if the
    // cursor moves back to the pressed part.
    const int part = PartAt(bar, CursorPoint());
    const int under = part == g_press.part ? part : kScrollNone;
    if (under != g_press.underMouse) {
        g_press.underMouse = under;
        RepaintBar(bar);
    }
    if (under == g_press.part) {
        SendScroll(bar, g_press.part);
    }
}

void ScrollSkin::HoverMove(POINT point) {
    if (!::IsWindowEnabled(window_)) {
        return;
    }
    int bar = -1;
    for (int candidate : {SB_HORZ, SB_VERT}) {
        const RECT r = BarRect(candidate);
        if (::PtInRect(&r, point)) {
            bar = candidate;
        }
    }
    // Only entering a bar is handled here; while the mouse stays on it, HoverPoll follows the
    // parts.
    if (bar < 0 || (g_hot.skin == this && g_hot.bar == bar)) {
        return;
    }
    const HotState old = g_hot;
    // Replaced before the old bar is repainted, so that the old one is already drawn without its
    // hot part.
    g_hot = HotState{this, bar, BarRect(bar), kScrollNone};
    if (old.skin != nullptr && old.skin != this && old.skin->barWindow_ != nullptr) {
        ::KillTimer(old.skin->barWindow_, kScrollHoverTimer);
        old.skin->RepaintBar(old.bar);
    } else if (old.skin == this) {
        RepaintBar(old.bar);
    }
    ::SetTimer(barWindow_, kScrollHoverTimer, 20, nullptr);
    RepaintBar(bar);
}

void ScrollSkin::HoverPoll() {
    // A drag keeps the hover as it is; the timer goes on and picks it up again after the release.
    if (g_press.dragging) {
        return;
    }
    if (g_hot.skin != this) {
        ::KillTimer(barWindow_, kScrollHoverTimer);
        return;
    }
    const POINT point = CursorPoint();
    // The bar window gets no move message once the mouse has left its region, so this 20 ms poll
    // is what ends the hot look.
    if (!::PtInRect(&g_hot.rect, point)) {
        ::KillTimer(barWindow_, kScrollHoverTimer);
        const int bar = g_hot.bar;
        g_hot = HotState{};
        RepaintBar(bar);
        return;
    }
    const int part = PartAt(g_hot.bar, point);
    if (part != g_hot.part) {
        g_hot.part = part;
        RepaintBar(g_hot.bar);
    }
}

// ---- message handling ----

LRESULT ScrollSkin::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_NCCALCSIZE:
            return CalcSize(wparam, lparam);
        case WM_NCPAINT: {
            // The window's border as the platform paints it, but without its bars: painted
            // with the scroll-bar styles on, the platform would draw its light bars where the
            // skin's go (a flash while the window is sized, until the skin's bars repaint).
            const HWND window = window_;
            const LRESULT result = WithoutBarStyles(message, wparam, lparam);
            // Inside another message of the control the sync is left to the outermost one.
            if (FindScrollSkin(window) == this && depth_ == 0) {
                Sync();
            }
            return result;
        }
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
            // The platform's own tracking of its bars never starts: the skin's bars take the
            // mouse (a press passed on from the corner square names no bar).
            if (wparam == HTHSCROLL || wparam == HTVSCROLL) {
                return 0;
            }
            break;
        case WM_STYLECHANGING:
        case WM_STYLECHANGED:
            // The skin's own momentary change is not the control's business.
            if (styleGuard_) {
                return 0;
            }
            if (message == WM_STYLECHANGED) {
                if (wparam == static_cast<WPARAM>(GWL_EXSTYLE)) {
                    leftBar_ = (reinterpret_cast<const STYLESTRUCT*>(lparam)->styleNew &
                                WS_EX_LEFTSCROLLBAR) != 0;
                }
                // Also WS_VISIBLE cleared or set directly, without a show message.
                frameDirty_ = true;
            }
            break;
        case WM_WINDOWPOSCHANGED:
        case WM_SHOWWINDOW:
            frameDirty_ = true;
            break;
        default:
            break;
    }
    const HWND window = window_;
    // Counts nested messages: a control that sends itself messages while it handles one is synced
    // once, at the end of the outermost, so half-made states are not painted.
    ++depth_;
    const LRESULT result = ::DefSubclassProc(window, message, wparam, lparam);
    // The depth counter is a member, so it may be lowered only if the skin still exists.
    if (FindScrollSkin(window) != this) {
        return result;  // detached meanwhile
    }
    --depth_;
    if (depth_ == 0) {
        Sync();
    }
    return result;
}

LRESULT CALLBACK ScrollSkin::SubclassProcedure(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam, UINT_PTR, DWORD_PTR data) {
    auto* skin = reinterpret_cast<ScrollSkin*>(data);
    // This is the last message a window gets, so the skin is released here and the message still
    // goes on to the control. The skin must not be used after Detach.
    if (message == WM_NCDESTROY) {
        skin->Detach(true);
        return ::DefSubclassProc(window, message, wparam, lparam);
    }
    return skin->Handle(message, wparam, lparam);
}

LRESULT ScrollSkin::HandleBarWindow(UINT message, WPARAM wparam, LPARAM lparam) {
    // A copy, because barWindow_ can be cleared or the whole skin deleted while a message is
    // handled.
    const HWND self = barWindow_;
    // Read as signed values: with the mouse captured, a point left of or above the window is
    // negative. Messages without a mouse position do not use it.
    const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    switch (message) {
        case WM_ERASEBKGND:
            // Claims the background as erased; the bars are drawn through a buffer, so erasing
            // first would only cause flicker.
            return 1;
        case WM_PAINT: {
            ReadState();
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(self, &ps);
            const SIZE size = ClientSize(self);
            PaintOffscreen(dc, size.cx, size.cy, [&](HDC buffer) { PaintBars(buffer); });
            ::EndPaint(self, &ps);
            return 0;
        }
        case WM_PRINTCLIENT:
            PaintBars(reinterpret_cast<HDC>(wparam));
            return 0;
        case WM_SETFOCUS:
            // The bars are part of their window, not a control of their own.
            PassFocusOn(reinterpret_cast<HWND>(wparam));
            return 0;
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL:
            // The wheel over the bars scrolls their window (not, as a plain window would pass it
            // on, the parent).
            return ::SendMessageW(window_, message, wparam, lparam);
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            g_lastMouse = this;
            if (OnCorner(point)) {
                PassCornerPress(message, point);
                return 0;
            }
            Press(point);
            return 0;
        case WM_MOUSEMOVE:
            g_lastMouse = this;
            if (g_press.skin == this) {
                PressedMove(point);
            } else {
                HoverMove(point);
            }
            return 0;
        case WM_LBUTTONUP:
            if (g_press.skin == this) {
                Release();
            } else if (OnCorner(point)) {
                PassCornerPress(message, point);
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Capture taken away (a message box, a window switch): the press ends here.
            if (g_press.skin == this && reinterpret_cast<HWND>(lparam) != self) {
                Release();
            }
            return 0;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK:
            // Consumed on a bar; on the corner square they are the window's.
            if (OnCorner(point)) {
                PassCornerPress(message, point);
            }
            return 0;
        // The delay timer fires once and is replaced by the repeat timer, so a held part sends its
        // first repeat about 355 ms after the press and further ones about every 55 ms.
        case WM_TIMER:
            if (wparam == kScrollHoverTimer) {
                HoverPoll();
            } else if (wparam == kScrollDelayTimer) {
                ::KillTimer(self, kScrollDelayTimer);
                ::SetTimer(self, kScrollRepeatTimer, 55, nullptr);
            } else if (wparam == kScrollRepeatTimer) {
                Repeat();
            } else if (wparam == kSyncTimer) {
                Sync();
            }
            return 0;
        default:
            return ::DefWindowProcW(self, message, wparam, lparam);
    }
}

LRESULT CALLBACK ScrollSkin::BarWindowProcedure(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
    // The pointer is stored after the window is created, so messages sent during creation find
    // null and get the default handling.
    auto* skin = reinterpret_cast<ScrollSkin*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY && skin != nullptr) {
        // The parent may destroy its children (this one too) before the control.
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (g_press.skin == skin) {
            g_press = PressState{};
        }
        if (g_hot.skin == skin) {
            g_hot = HotState{};
        }
        // The skin itself lives on with the control; without a bar window, UpdateFrame and
        // RepaintBar return at once.
        skin->barWindow_ = nullptr;
        skin = nullptr;
    }
    if (skin == nullptr || skin->barWindow_ != window) {
        if (message == WM_ERASEBKGND) {
            return 1;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    return skin->HandleBarWindow(message, wparam, lparam);
}

// ---- attaching ----

HRESULT AttachScrollSkin(HWND window) {
    if (window == nullptr || !::IsWindow(window)) {
        return E_INVALIDARG;
    }
    // Attaching twice is allowed: the existing skin is kept, hot tracking is turned on again and
    // the frame is repainted.
    if (ScrollSkin* skin = FindScrollSkin(window)) {
        skin->horizontal_.hotTracking = 2;
        skin->vertical_.hotTracking = 2;
        ::SendMessageW(window, WM_NCPAINT, 1, 0);
        return S_OK;
    }
    const HWND parent = ::GetParent(window);
    // The bar window becomes a sibling of the control, so the control must be a child with a
    // parent to share.
    if ((::GetWindowLongW(window, GWL_STYLE) & WS_CHILD) == 0 || parent == nullptr) {
        return E_INVALIDARG;
    }
    if (!RegisterBarWindowClass(&ScrollSkin::BarWindowProcedure)) {
        return E_OUTOFMEMORY;
    }
    auto* skin = new (std::nothrow) ScrollSkin(window);
    if (skin == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Created hidden and without size; UpdateFrame gives it its place and shows it once the bars
    // are known.
    skin->barWindow_ =
        ::CreateWindowExW(WS_EX_NOPARENTNOTIFY, kBarWindowClass, L"", WS_CHILD | WS_CLIPSIBLINGS, 0,
                          0, 0, 0, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (skin->barWindow_ == nullptr) {
        delete skin;
        return E_OUTOFMEMORY;
    }
    ::SetWindowLongPtrW(skin->barWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(skin));
    ::SetTimer(skin->barWindow_, kSyncTimer, kSyncPeriod, nullptr);
    skin->ReadState();
    // Must be known before the frame change below, whose WM_NCCALCSIZE goes through CalcSize and
    // takes the vertical bar's room from the side this names. That same message first fills the
    // borders and decides which bars are shown.
    skin->leftBar_ = (::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LEFTSCROLLBAR) != 0;
    ::SetPropW(window, kSkinProperty, skin);
    ::SetWindowSubclass(window, &ScrollSkin::SubclassProcedure, kSubclassId,
                        reinterpret_cast<DWORD_PTR>(skin));
    ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    skin->horizontal_.hotTracking = 2;
    skin->vertical_.hotTracking = 2;
    ::SendMessageW(window, WM_NCPAINT, 1, 0);
    // Lays the bar window over the control now instead of waiting for its next message or the
    // timer.
    skin->Sync();
    return S_OK;
}

HRESULT DetachScrollSkin(HWND window) {
    ScrollSkin* skin = FindScrollSkin(window);
    if (skin == nullptr) {
        return E_FAIL;
    }
    skin->Detach(false);
    return S_OK;
}

// The subclass and the property go first, so that calls to this skin still on the stack find it
// gone when they look it up. The shared mouse state is cleared next, while the pointers can still
// be compared.
void ScrollSkin::Detach(bool destroying) {
    const HWND window = window_;
    ::RemoveWindowSubclass(window, &ScrollSkin::SubclassProcedure, kSubclassId);
    ::RemovePropW(window, kSkinProperty);
    if (g_press.skin == this) {
        g_press = PressState{};
    }
    if (g_hot.skin == this) {
        g_hot = HotState{};
    }
    if (g_lastMouse == this) {
        g_lastMouse = nullptr;
    }
    if (barWindow_ != nullptr) {
        const HWND bars = barWindow_;
        // Cleared together with the window's stored pointer before DestroyWindow, so the messages
        // of the destruction no longer reach this skin. The window's timers end with it.
        barWindow_ = nullptr;
        ::SetWindowLongPtrW(bars, GWLP_USERDATA, 0);
        ::DestroyWindow(bars);
    }
    // What the steps after the deletion need is kept in locals, as no member may be read then.
    const bool restore = regionApplied_ && !destroying;
    delete this;
    // A living window gets its own bars back; one being destroyed keeps what it has.
    if (!destroying) {
        // Without the skin's region and subclass, the frame change that follows makes the platform
        // reserve room for its own bars again.
        if (restore) {
            ::SetWindowRgn(window, nullptr, TRUE);
        }
        ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                       SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

}  // namespace ui
