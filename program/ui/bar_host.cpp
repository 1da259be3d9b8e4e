/*
 * Puts bitmap-drawn scroll bars in place of a control's native ones. A host window takes the
 * control's place in its parent and holds a clipping container, into which the control moves, and
 * two SCROLLBAR windows that do their own painting and mouse tracking. The control owns the scroll
 * state: the host copies it to the bars on erase, after a forwarded scroll and on a timer, while
 * user input travels back as WM_HSCROLL and WM_VSCROLL. A subclass watches the control's frame
 * calculation, places the bars from it and posts the message that sizes the container.
 */
#include "ui/bar_host.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "ui/bar_paint.h"
#include "ui/toolkit.h"

namespace {

constexpr UINT_PTR kControlSubclassId = 0x42617248;  // "BarH"
constexpr UINT_PTR kRepeatTimer = 1;
// Milliseconds: a held press waits 500 before its first repeat, then sends one every 50, about 20
// a second.
constexpr UINT kRepeatDelay = 500;
constexpr UINT kRepeatPeriod = 50;
// Thumb caps drawn as they are; the rest of the thumb repeats the cell's middle.
constexpr int kThumbCap = 3;

// True as soon as one bit of the mask is set, so a mask of several bits does not test for all of
// them.
bool HasStyle(HWND window, LONG_PTR style) {
    return (::GetWindowLongPtrW(window, GWL_STYLE) & style) != 0;
}

bool HasExStyle(HWND window, LONG_PTR style) {
    return (::GetWindowLongPtrW(window, GWL_EXSTYLE) & style) != 0;
}

}  // namespace

namespace ui {

// Lays out one bar in pixels along its axis. With length 200, cell 16, range 0 to 99, page 10 and
// position 45, the track is 168, the thumb 10 * 168 / 100 = 16 and its offset 45 * (168 - 16) / 90
// = 76.
RebarGeometry RebarGeometry::Of(int length, int cell, int minimum, int maximum, int page,
                                int position) {
    RebarGeometry g;
    g.length = std::max(0, length);
    g.track = std::max(0, g.length - 2 * cell);
    // A bar too short for two whole arrows and a track splits its length between the arrows:
    // length 20 with cell 16 gives two arrows of 10.
    g.arrow = g.track == 0 ? g.length / 2 : cell;
    const int range = maximum - minimum + 1;
    // The number of steps the position can move; it is zero when the page covers the range exactly
    // and negative when the page is larger.
    const int scrollable = maximum - minimum - page + 1;
    // A track of 5 pixels or less cannot hold the 6 pixel minimum thumb. The range test keeps the
    // division below away from zero.
    if (g.track > 5 && scrollable != 0 && range > 0) {
        g.thumb = std::min(g.track, std::max(6, page * g.track / range));
    }
    if (scrollable != 0) {
        g.thumbOffset = (position - minimum) * (g.track - g.thumb) / scrollable;
    } else {
        // With nothing to scroll there is no position to map and the division above would be by
        // zero, so the offset is simply centred.
        g.thumbOffset = (g.track - g.thumb) / 2;
    }
    // Positions outside the range, or a negative scrollable count, would put the thumb off the
    // track. The thumb was limited to the track above, so the upper bound does not fall below
    // zero.
    g.thumbOffset = std::clamp(g.thumbOffset, 0, g.track - g.thumb);
    return g;
}

// Each part covers its first pixel but not its end. With arrow 16, offset 76 and thumb 16 on a
// length of 200, pixels 92 to 107 are the thumb, 91 pages back, 108 pages forward and 184 starts
// the second arrow. The arrows are tested first, so the later tests only see the track.
int RebarGeometry::PartAt(int c) const {
    if (c < 0 || c >= length) {
        return kPartNone;
    }
    if (c < arrow) {
        return kPartFirstArrow;
    }
    if (c >= length - arrow) {
        return kPartSecondArrow;
    }
    if (c < arrow + thumbOffset) {
        return kPartPageBefore;
    }
    if (thumb > 0 && c < arrow + thumbOffset + thumb) {
        return kPartThumb;
    }
    return kPartPageAfter;
}

// Reverses the offset formula: pixels moved become positions. With a track of 168, a thumb of 16
// and 90 steps, a move of 38 pixels from position 45 adds 38 * 90 / 152 = 22 and gives 67.
int RebarGeometry::DragPosition(const RebarGeometry& g, int start, int delta, int minimum,
                                int maximum, int page) {
    int position = start;
    // A thumb as long as its track has no room to move, so the start position is kept instead of
    // dividing by zero.
    if (g.track != g.thumb) {
        position = start + delta * (maximum - minimum - page + 1) / (g.track - g.thumb);
    }
    // The last reachable position shows the final page: 99 - 10 + 1 = 90 in the same example. The
    // inner max keeps the bounds in order when the page exceeds the range.
    return std::clamp(position, minimum, std::max(minimum, maximum - page + 1));
}

}  // namespace ui

// ---- CIRebar ----

CIRebar::CIRebar() {
    state_.cbSize = sizeof(state_);
}

CIRebar::~CIRebar() = default;

// The bar is created without WS_VISIBLE and as a single cell; the host gives it its place and
// length, and shows it, when the control's frame is calculated.
bool CIRebar::CreateBar(HWND host, bool vertical, int id) {
    vertical_ = vertical;
    const DWORD style = WS_CHILD | (vertical ? SBS_VERT : SBS_HORZ);
    return CreateControl(L"SCROLLBAR", host, L"", style, 0, RECT{0, 0, cell_, cell_},
                         static_cast<UINT>(id));
}

// The bitmap is nine cells wide: columns 0 to 3 serve the vertical bar, 4 to 7 the horizontal one
// and 8 the corner. A width of 144 gives 16 pixel cells; a width under 9 leaves the cell size as
// it was. Only the bar's thickness is changed here, its length stays.
void CIRebar::SetBitmap(HBITMAP bitmap) {
    bitmap_ = bitmap;
    const SIZE size = ui::BitmapSize(bitmap);
    if (size.cx >= 9) {
        cell_ = size.cx / 9;
    }
    RECT rect = ui::RectInParent(Hwnd());
    if (vertical_) {
        rect.right = rect.left + cell_;
    } else {
        rect.bottom = rect.top + cell_;
    }
    ::MoveWindow(Hwnd(), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

int CIRebar::Length() const {
    const SIZE client = ui::ClientSize(Hwnd());
    return vertical_ ? client.cy : client.cx;
}

// The coordinate is signed: with the mouse captured, a drag can go left of or above the bar and
// yield negative values.
int CIRebar::Along(LPARAM point) const {
    return vertical_ ? GET_Y_LPARAM(point) : GET_X_LPARAM(point);
}

ui::RebarGeometry CIRebar::Geometry() const {
    // During a drag the thumb follows the mouse rather than the last position received from the
    // control; -1 in trackPosition_ means no drag position is held.
    const int position = trackPosition_ >= 0 ? trackPosition_ : state_.nPos;
    return ui::RebarGeometry::Of(Length(), cell_, state_.nMin, state_.nMax,
                                 static_cast<int>(state_.nPage), position);
}

bool CIRebar::Drawable() const {
    if (bitmap_ == nullptr) {
        return false;
    }
    // A range of 0 to 99 with page 10 is drawn, one of 0 to 5 with page 6 is not, unless
    // alwaysDraw_ is set. A missing bitmap rules out drawing in either case.
    const bool scrolls = state_.nMax != state_.nMin && state_.nMax != 0 && state_.nPage != 0 &&
                         state_.nMax >= static_cast<int>(state_.nPage);
    return alwaysDraw_ || scrolls;
}

void CIRebar::DrawCell(HDC dc, int column, int row, int start, int length) {
    const int sx = column * cell_;
    const int sy = row * cell_;
    // Arrows normally have the cell's size and are copied unscaled; stretching is for the
    // shortened arrows of a bar that has no room for a track.
    if (length == cell_) {
        if (vertical_) {
            ui::BlitBitmap(dc, 0, start, cell_, cell_, bitmap_, sx, sy);
        } else {
            ui::BlitBitmap(dc, start, 0, cell_, cell_, bitmap_, sx, sy);
        }
    } else if (vertical_) {
        ui::StretchBitmap(dc, 0, start, cell_, length, bitmap_, sx, sy, cell_, cell_);
    } else {
        ui::StretchBitmap(dc, start, 0, length, cell_, bitmap_, sx, sy, cell_, cell_);
    }
}

// Picks the bitmap row: 0 at rest, 1 under the mouse, 2 pressed. A dragged thumb keeps row 2
// wherever the mouse goes, while a pressed arrow falls back to row 0 when the mouse slides off it.
// Nothing is shown as hot while a press lasts.
int CIRebar::RowOf(int part) const {
    if (part == ui::kPartThumb && Dragging()) {
        return 2;
    }
    if (part == pressed_ && pressed_ != ui::kPartNone && pressedInside_) {
        return 2;
    }
    return part == hot_ && pressed_ == ui::kPartNone ? 1 : 0;
}

void CIRebar::TileTrack(HDC dc, int from, int to) {
    const int column = vertical_ ? 3 : 7;
    for (int at = from; at < to; at += cell_) {
        // The last tile is cut off, not squeezed: from 16 to 60 with 16 pixel cells, the pieces
        // are 16, 16 and 12.
        const int piece = std::min(cell_, to - at);
        if (vertical_) {
            ui::BlitBitmap(dc, 0, at, cell_, piece, bitmap_, column * cell_, 0);
        } else {
            ui::BlitBitmap(dc, at, 0, piece, cell_, bitmap_, column * cell_, 0);
        }
    }
}

void CIRebar::DrawThumb(HDC dc, const ui::RebarGeometry& g, int row) {
    if (g.thumb <= 0) {
        return;
    }
    // The declaration order matters: locals are destroyed in reverse, so selected goes before the
    // DC it refers to.
    tomelo::MemoryDc source(::CreateCompatibleDC(dc));
    tomelo::SelectedObject selected(source.Get(), bitmap_);
    const int column = vertical_ ? 2 : 6;
    const int sx = column * cell_;
    const int sy = row * cell_;
    const RECT cell{sx, sy, sx + cell_, sy + cell_};
    // The cell's first and last 3 pixels are the caps; its middle repeats between them.
    const int middle = std::max(1, cell_ - 2 * kThumbCap);
    ui::ThumbSource thumb;
    thumb.dc = source.Get();
    thumb.first = cell;
    thumb.last = cell;
    thumb.middle = vertical_ ? RECT{sx, sy + kThumbCap, sx + cell_, sy + kThumbCap + middle}
                             : RECT{sx + kThumbCap, sy, sx + kThumbCap + middle, sy + cell_};
    thumb.cap = kThumbCap;
    thumb.thickness = cell_;
    thumb.tileMiddle = true;
    // The offset counts from the start of the track, so the first arrow's length is added to get a
    // position in the bar.
    const int start = g.arrow + g.thumbOffset;
    ui::DrawThumbPieces(dc, vertical_, start, start + g.thumb, 0, thumb);
}

// Everything is drawn to an offscreen buffer and copied over in one go. If the bar is not drawable
// or the buffer cannot be made, the window's pixels are left untouched.
void CIRebar::Paint(HDC dc) {
    if (!Drawable()) {
        return;
    }
    const SIZE client = ui::ClientSize(Hwnd());
    ui::Offscreen buffer(dc, client.cx, client.cy);
    if (!buffer.Valid()) {
        return;
    }
    HDC target = buffer.Dc();
    const ui::RebarGeometry g = Geometry();
    ui::BarPieces pieces;
    pieces.end = g.length;
    pieces.arrow = g.arrow;
    pieces.thumbStart = g.arrow + g.thumbOffset;
    pieces.thumbLength = g.thumb;
    pieces.thumbShown = true;  // a thumb of length 0 leaves the track in one piece
    ui::ForEachBarPart(pieces, [&](int part, int from, int to) {
        const int base = vertical_ ? 0 : 4;
        switch (part) {
            case ui::kBarFirstArrow:
            case ui::kBarSecondArrow:
                // The part number is used both as column offset and in RowOf, which compares it
                // with hot_ and pressed_. The kBar and kPart numbers of the arrows therefore have
                // to agree.
                DrawCell(target, base + part, RowOf(part), from, to - from);
                break;
            case ui::kBarThumb:
                DrawThumb(target, g, RowOf(ui::kPartThumb));
                break;
            default:
                TileTrack(target, from, to);
                break;
        }
    });
    buffer.CopyTo(dc);
}

// Invalidates the whole bar whichever part is given; the argument only serves to skip the call
// when there is no part.
void CIRebar::RepaintPart(int part) {
    if (part != ui::kPartNone) {
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
    }
}

// Sent, not posted: the host has forwarded the scroll and, for codes other than SB_THUMBTRACK,
// copied back the new position by the time this returns.
void CIRebar::Notify(int code, int position) {
    ::SendMessageW(::GetParent(Hwnd()), vertical_ ? WM_VSCROLL : WM_HSCROLL,
                   MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(Hwnd()));
}

// Capture is taken before the part is known, so the matching button release arrives here even if
// the mouse has left the bar. A thumb press only records where the drag began; other parts scroll
// at once and start the repeat timer.
void CIRebar::OnPress(LPARAM point) {
    ::SetCapture(Hwnd());
    const int along = Along(point);
    const int part = Geometry().PartAt(along);
    if (part == ui::kPartThumb) {
        pressed_ = ui::kPartThumb;
        grab_ = along;
        dragStart_ = state_.nPos;
        trackPosition_ = state_.nPos;
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
        return;
    }
    if (part == ui::kPartNone) {
        return;
    }
    // Set before Notify, because the host's reply can repaint the bar immediately and RowOf must
    // already see the press.
    pressed_ = part;
    pressedInside_ = true;
    // The part number itself goes out as the scroll code, so the arrow and page parts must keep
    // the values of SB_LINEUP, SB_LINEDOWN, SB_PAGEUP and SB_PAGEDOWN.
    Notify(part);
    RepaintPart(part);
    ::SetTimer(Hwnd(), kRepeatTimer, kRepeatDelay, nullptr);
}

void CIRebar::OnMove(LPARAM point) {
    // TrackMouseEvent reports one leave per request, so WM_MOUSELEAVE clears this flag and the
    // next move asks again.
    if (!leaveAsked_) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, Hwnd(), 0};
        leaveAsked_ = ::TrackMouseEvent(&track) != FALSE;
    }
    const int along = Along(point);
    if (Dragging()) {
        const ui::RebarGeometry start = ui::RebarGeometry::Of(
            Length(), cell_, state_.nMin, state_.nMax, static_cast<int>(state_.nPage), dragStart_);
        // The distance is measured from the point and position where the drag began, not from the
        // previous move, so rounding does not add up over a long drag.
        const int position =
            ui::RebarGeometry::DragPosition(start, dragStart_, along - grab_, state_.nMin,
                                            state_.nMax, static_cast<int>(state_.nPage));
        // Moves too small to change the position send nothing. Otherwise the thumb is repainted
        // first, so it keeps up with the mouse even when the control is slow to scroll.
        if (position != trackPosition_) {
            trackPosition_ = position;
            ::InvalidateRect(Hwnd(), nullptr, FALSE);
            ::UpdateWindow(Hwnd());
            Notify(SB_THUMBTRACK, position);
        }
        return;
    }
    if (pressed_ != ui::kPartNone) {
        // Sliding off the pressed part does not end the press: it suspends the repeats and
        // restores the resting look until the mouse returns.
        const bool inside = Geometry().PartAt(along) == pressed_;
        if (inside != pressedInside_) {
            pressedInside_ = inside;
            RepaintPart(pressed_);
        }
        return;
    }
    const int part = Geometry().PartAt(along);
    if (part != hot_) {
        const int previous = hot_;
        hot_ = part;
        RepaintPart(previous);
        RepaintPart(part);
    }
}

void CIRebar::OnRelease(LPARAM) {
    // ReleaseCapture sends WM_CAPTURECHANGED before returning, and that handler calls OnRelease
    // again while pressed_ is still set. The inner call finishes the press and resets the state,
    // so the outer one then finds nothing to do.
    if (::GetCapture() == Hwnd()) {
        ::ReleaseCapture();
    }
    ::KillTimer(Hwnd(), kRepeatTimer);
    if (Dragging()) {
        const int position = trackPosition_;
        // The drag position is dropped only after this call, when the host has copied the
        // control's new position into state_. Dropping it earlier would let a repaint show the
        // thumb at its old place.
        Notify(SB_THUMBPOSITION, position);
        trackPosition_ = -1;
        pressed_ = ui::kPartNone;
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
        return;
    }
    if (pressed_ != ui::kPartNone) {
        const int part = pressed_;
        pressed_ = ui::kPartNone;
        pressedInside_ = false;
        RepaintPart(part);
    }
}

LRESULT CIRebar::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    switch (message) {
        case WM_ERASEBKGND:
            // Claims the background as erased, since Paint covers the bar from its buffer and a
            // separate erase would flicker.
            return 1;
        case SBM_SETSCROLLINFO: {
            const auto* info = reinterpret_cast<const SCROLLINFO*>(lparam);
            if (info == nullptr) {
                return 0;
            }
            // Only the fields named in the mask are taken over, so a position update leaves range
            // and page alone. Values are stored unclamped; the geometry limits the thumb when
            // drawing.
            if (info->fMask & SIF_PAGE) {
                state_.nPage = info->nPage;
            }
            if (info->fMask & SIF_POS) {
                state_.nPos = info->nPos;
            }
            if (info->fMask & SIF_RANGE) {
                state_.nMin = info->nMin;
                state_.nMax = info->nMax;
            }
            if (wparam) {
                ::InvalidateRect(Hwnd(), nullptr, FALSE);
                ::UpdateWindow(Hwnd());
            }
            return state_.nPos;
        }
        case SBM_GETSCROLLINFO: {
            auto* info = reinterpret_cast<SCROLLINFO*>(lparam);
            if (info == nullptr) {
                return FALSE;
            }
            if (info->fMask & SIF_PAGE) {
                info->nPage = state_.nPage;
            }
            if (info->fMask & SIF_POS) {
                info->nPos = state_.nPos;
            }
            if (info->fMask & SIF_TRACKPOS) {
                // Outside a drag the tracking position is simply the current one.
                info->nTrackPos = trackPosition_ >= 0 ? trackPosition_ : state_.nPos;
            }
            if (info->fMask & SIF_RANGE) {
                info->nMin = state_.nMin;
                info->nMax = state_.nMax;
            }
            return TRUE;
        }
        case WM_LBUTTONDOWN:
            OnPress(lparam);
            return 0;
        case WM_MOUSEMOVE:
            OnMove(lparam);
            return 0;
        case WM_LBUTTONUP:
            OnRelease(lparam);
            return 0;
        case WM_LBUTTONDBLCLK:
            return 0;
        case WM_MOUSELEAVE:
            leaveAsked_ = false;
            if (hot_ != ui::kPartNone) {
                const int previous = hot_;
                hot_ = ui::kPartNone;
                RepaintPart(previous);
            }
            return 0;
        case WM_TIMER:
            if (wparam == kRepeatTimer) {
                // A held arrow or page press repeats, as the platform's bars do.
                ::SetTimer(Hwnd(), kRepeatTimer, kRepeatPeriod, nullptr);
                // The timer keeps running while the mouse is off the pressed part, but sends
                // nothing until it is back. Setting a timer under the same id replaces the 500
                // millisecond delay with the shorter period.
                if (pressed_ != ui::kPartNone && pressed_ != ui::kPartThumb && pressedInside_) {
                    Notify(pressed_);
                }
                return 0;
            }
            break;
        case WM_CAPTURECHANGED:
            // Losing the capture to another window ends the press like a release, so no repeat
            // timer or drag is left behind. A change that names this same window is ignored.
            if (reinterpret_cast<HWND>(lparam) != Hwnd() && pressed_ != ui::kPartNone) {
                OnRelease(0);
            }
            return 0;
        case SBM_SETPOS:
            state_.nPos = static_cast<int>(wparam);
            if (lparam) {
                ::InvalidateRect(Hwnd(), nullptr, FALSE);
            }
            return state_.nPos;
        case SBM_GETPOS:
            return state_.nPos;
        case SBM_SETRANGE:
        case SBM_SETRANGEREDRAW:
            state_.nMin = static_cast<int>(wparam);
            state_.nMax = static_cast<int>(lparam);
            ::InvalidateRect(Hwnd(), nullptr, FALSE);
            return 0;
        case SBM_GETRANGE:
            if (wparam != 0) {
                *reinterpret_cast<int*>(wparam) = state_.nMin;
            }
            if (lparam != 0) {
                *reinterpret_cast<int*>(lparam) = state_.nMax;
            }
            return 0;
        case SBM_ENABLE_ARROWS:
        // There is no separate disabled look, so enabling or disabling only leads to a repaint.
        case WM_ENABLE:
            ::InvalidateRect(Hwnd(), nullptr, FALSE);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            return 0;
        case WM_SETCURSOR:
            ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
            return TRUE;
        case WM_DESTROY:
            ::KillTimer(Hwnd(), kRepeatTimer);
            break;
        default:
            break;
    }
    // The platform's own drawing and mouse handling are left out completely.
    if ((message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_KEYDOWN) {
        return 0;
    }
    return DefaultProc(message, wparam, lparam);
}

// ---- CIBarWnd ----

CIBarWnd::~CIBarWnd() = default;

// Returns null unless the control is a live window with a parent. On success the host belongs to
// its window and deletes itself when that is destroyed, so callers must not delete it.
CIBarWnd* WrapInBarHost(HWND control, HBITMAP bitmap) {
    if (control == nullptr || !::IsWindow(control) || ::GetParent(control) == nullptr) {
        return nullptr;
    }
    auto* host = new CIBarWnd();
    if (!host->Wrap(control, bitmap)) {
        if (host->Hwnd() != nullptr) {
            // The control may already sit inside the host, and destroying the host would destroy
            // it too, so it is handed back first. If no window was created, no final message will
            // come and the object is deleted directly.
            host->GiveBack();
            ::DestroyWindow(host->Hwnd());  // deletes the object
        } else {
            delete host;
        }
        return nullptr;
    }
    return host;
}

// Builds the host around the control. The order counts: the host is placed beside the control
// while both share a parent, the bars get their bitmap, the control moves into the container, and
// only then is it subclassed and resized.
bool CIBarWnd::Wrap(HWND control, HBITMAP bitmap) {
    bitmap_ = bitmap;
    const SIZE size = ui::BitmapSize(bitmap);
    cell_ = size.cx >= 9 ? size.cx / 9 : 16;
    control_ = control;
    parent_ = ::GetParent(control);
    RECT rect = ui::RectInParent(control);
    // The host takes over the control's id, so a lookup by id in the old parent now finds the
    // host.
    const int id = static_cast<int>(::GetWindowLongPtrW(control, GWLP_ID));
    LONG_PTR style = ::GetWindowLongPtrW(control, GWL_STYLE);
    LONG_PTR exStyle = ::GetWindowLongPtrW(control, GWL_EXSTYLE);

    // A border of the control becomes the host's.
    DWORD hostStyle = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
    DWORD hostExStyle = 0;
    int shrinkX = 0;
    int shrinkY = 0;
    if (style & WS_BORDER) {
        style &= ~static_cast<LONG_PTR>(WS_BORDER);
        hostStyle |= WS_BORDER;
        // The border's two sides now take their room from the host. With 2 pixel edges, a 100
        // pixel wide control becomes 96 wide, exactly the client width of its 100 pixel host.
        shrinkX += 2 * ::GetSystemMetrics(SM_CXBORDER);
        shrinkY += 2 * ::GetSystemMetrics(SM_CYBORDER);
    }
    if (exStyle & WS_EX_CLIENTEDGE) {
        exStyle &= ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE);
        hostExStyle |= WS_EX_CLIENTEDGE;
        shrinkX += 2 * ::GetSystemMetrics(SM_CXEDGE);
        shrinkY += 2 * ::GetSystemMetrics(SM_CYEDGE);
    }
    ::SetWindowLongPtrW(control, GWL_STYLE, style);
    ::SetWindowLongPtrW(control, GWL_EXSTYLE, exStyle);

    if (!Create(parent_, L"CIBarWnd", hostStyle, hostExStyle, rect, static_cast<UINT_PTR>(id))) {
        return false;
    }
    // Keep the host where the control was in the tab order.
    ::SetWindowPos(Hwnd(), control, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    AttachPos(Hwnd(), 0);
    const SIZE client = ui::ClientSize(Hwnd());
    if (!container_.Create(Hwnd(), L"CIRebar", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                           RECT{0, 0, client.cx, client.cy}, kContainerId) ||
        !horizontal_.CreateBar(Hwnd(), false, kHorizontalBarId) ||
        !vertical_.CreateBar(Hwnd(), true, kVerticalBarId)) {
        return false;
    }
    horizontal_.SetBitmap(bitmap);
    vertical_.SetBitmap(bitmap);

    ::SetParent(control, container_.Hwnd());
    if (!::SetWindowSubclass(control, &CIBarWnd::ControlProcedure, kControlSubclassId,
                             reinterpret_cast<DWORD_PTR>(this))) {
        return false;
    }
    // From here the subclass is active, and the resize below with SWP_FRAMECHANGED forces a
    // WM_NCCALCSIZE, which places the bars for the first time. The timer then catches scroll
    // changes that come without an erase.
    subclassed_ = true;
    ::SetWindowPos(control, nullptr, 0, 0, rect.right - rect.left - shrinkX,
                   rect.bottom - rect.top - shrinkY, SWP_NOZORDER | SWP_FRAMECHANGED);
    ::SetTimer(Hwnd(), kPollTimer, kPollMilliseconds, nullptr);
    return true;
}

// The control handles each message first, because AfterControlMessage adjusts the rectangle that
// this handling produced. The host must outlive the subclass, since its raw pointer is the
// reference data.
LRESULT CALLBACK CIBarWnd::ControlProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                            UINT_PTR, DWORD_PTR data) {
    auto* host = reinterpret_cast<CIBarWnd*>(data);
    const LRESULT result = ::DefSubclassProc(window, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(window, &CIBarWnd::ControlProcedure, kControlSubclassId);
        // The control was destroyed on its own; clearing both fields turns later syncs, layouts
        // and GiveBack into no-ops.
        host->subclassed_ = false;
        host->control_ = nullptr;
        return result;
    }
    host->AfterControlMessage(message, wparam, lparam);
    return result;
}

void CIBarWnd::AfterControlMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCALCSIZE && wparam) {
        // The control's own bars keep a strip of only t pixels; the host bars take the place.
        auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        RECT& client = sizes->rgrc[0];
        // The native strip is resized to one cell. With a 17 pixel system bar and 16 pixel cells,
        // a borderless 200 pixel wide control has its client edge moved from 183 to 184, and the
        // host's bar fills 184 to 200. Cells larger than the system bar make this negative and
        // narrow the client.
        const int widen = ::GetSystemMetrics(SM_CXVSCROLL) - cell_;
        const bool vertical = HasStyle(control_, WS_VSCROLL);
        const bool horizontal = HasStyle(control_, WS_HSCROLL);
        const bool leftBar = HasExStyle(control_, WS_EX_LEFTSCROLLBAR);
        if (vertical) {
            (leftBar ? client.left : client.right) += leftBar ? -widen : widen;
        }
        if (horizontal) {
            client.bottom += widen;
        }
        if (vertical) {
            const int x = leftBar ? client.left - cell_ : client.right;
            ::MoveWindow(vertical_.Hwnd(), x, client.top, cell_, client.bottom - client.top, TRUE);
        }
        if (horizontal) {
            const int left = leftBar ? client.left : 0;
            ::MoveWindow(horizontal_.Hwnd(), left, client.bottom, client.right - left, cell_, TRUE);
        }
        corner_ = vertical && horizontal ? (leftBar ? kCornerLeft : kCornerRight) : kNoCorner;
        ::ShowWindow(vertical_.Hwnd(), vertical ? SW_SHOWNA : SW_HIDE);
        ::ShowWindow(horizontal_.Hwnd(), horizontal ? SW_SHOWNA : SW_HIDE);
        // The layout is posted because the control is still in the middle of its own size
        // calculation. It is skipped while forwarding_ is set, as the layout itself moves the
        // control and could otherwise keep triggering itself.
        if (!forwarding_) {
            ::PostMessageW(Hwnd(), kLayoutMessage, vertical ? 1 : 0, leftBar ? 1 : 0);
        }
        return;
    }
    // An erase often goes with changed content, so range, page and position are compared here. A
    // bar whose page is larger than its maximum is disabled and gets no mouse input.
    if (message == WM_ERASEBKGND && !forwarding_) {
        if (HasStyle(control_, WS_VSCROLL) && Differs(vertical_, SB_VERT)) {
            SyncBar(vertical_, SB_VERT, true);
            ::EnableWindow(vertical_.Hwnd(),
                           vertical_.State().nMax >= static_cast<int>(vertical_.State().nPage));
        }
        if (HasStyle(control_, WS_HSCROLL) && Differs(horizontal_, SB_HORZ)) {
            SyncBar(horizontal_, SB_HORZ, true);
            ::EnableWindow(horizontal_.Hwnd(),
                           horizontal_.State().nMax >= static_cast<int>(horizontal_.State().nPage));
        }
    }
}

// A control that is gone or gives no scroll information counts as unchanged, so callers leave the
// bar as it is.
bool CIBarWnd::Differs(const CIRebar& bar, int which) const {
    if (control_ == nullptr) {
        return false;
    }
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    if (!::GetScrollInfo(control_, which, &info)) {
        return false;
    }
    const SCROLLINFO& state = bar.State();
    return info.nMin != state.nMin || info.nMax != state.nMax || info.nPage != state.nPage ||
           info.nPos != state.nPos;
}

void CIBarWnd::SyncBar(CIRebar& bar, int which, bool repaint) {
    if (control_ == nullptr) {
        return;
    }
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    if (!::GetScrollInfo(control_, which, &info)) {
        return;
    }
    // Narrows the mask to the fields to be copied. State flows one way here, from control to bar;
    // the bar never writes to the control directly.
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    bar.Send(SBM_SETSCROLLINFO, repaint ? TRUE : FALSE, reinterpret_cast<LPARAM>(&info));
}

// Picks up scroll changes the control made by itself. Hidden bars are skipped, and so is a bar
// being dragged, whose thumb follows the mouse. Both bars are synced without repainting, then one
// redraw covers the host and its children.
void CIBarWnd::Poll() {
    bool changed = false;
    if (::IsWindowVisible(vertical_.Hwnd()) && !vertical_.Dragging() &&
        Differs(vertical_, SB_VERT)) {
        SyncBar(vertical_, SB_VERT, false);
        changed = true;
    }
    if (::IsWindowVisible(horizontal_.Hwnd()) && !horizontal_.Dragging() &&
        Differs(horizontal_, SB_HORZ)) {
        SyncBar(horizontal_, SB_HORZ, false);
        changed = true;
    }
    if (changed) {
        ::RedrawWindow(Hwnd(), nullptr, nullptr,
                       RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
}

// Sizes the container to what the bars leave free: a 200 by 100 host with both bars and 16 pixel
// cells gets 184 by 84. The control keeps its full size, so its native bars lie beyond the
// container's edge and are clipped away.
void CIBarWnd::LayoutContainer(bool vertical, bool leftBar) {
    if (control_ == nullptr) {
        return;
    }
    const SIZE client = ui::ClientSize(Hwnd());
    RECT area{0, 0, client.cx, client.cy};
    if (::IsWindowVisible(horizontal_.Hwnd())) {
        area.bottom -= cell_;
    }
    if (vertical) {
        (leftBar ? area.left : area.right) += leftBar ? cell_ : -cell_;
    }
    ::MoveWindow(container_.Hwnd(), area.left, area.top, std::max(0L, area.right - area.left),
                 std::max(0L, area.bottom - area.top), TRUE);
    RECT control = ui::RectInParent(control_);
    Guarded([&] {
        // A native bar on the left is hidden by shifting the control one cell left, out of the
        // container.
        return ::SetWindowPos(control_, nullptr, vertical && leftBar ? -cell_ : 0, 0,
                              control.right - control.left, control.bottom - control.top,
                              SWP_NOZORDER | SWP_NOACTIVATE);
    });
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

// Puts the control back into its old parent at the host's place. The subclass goes first, so the
// forced frame calculation gives the native bars their usual room again. A second call finds
// control_ null and does nothing.
void CIBarWnd::GiveBack() {
    ::KillTimer(Hwnd(), kPollTimer);
    if (control_ == nullptr) {
        return;
    }
    if (subclassed_) {
        ::RemoveWindowSubclass(control_, &CIBarWnd::ControlProcedure, kControlSubclassId);
        subclassed_ = false;
    }
    const RECT rect = ui::RectInParent(Hwnd());
    ::SetParent(control_, parent_);
    ::SetWindowPos(control_, Hwnd(), rect.left, rect.top, rect.right - rect.left,
                   rect.bottom - rect.top, SWP_NOACTIVATE | SWP_FRAMECHANGED);
    control_ = nullptr;
}

void CIBarWnd::PaintCorner(HDC dc) {
    if (bitmap_ == nullptr || corner_ == kNoCorner) {
        return;
    }
    const SIZE client = ui::ClientSize(Hwnd());
    // The corner image comes from the ninth column: row 0 for a corner at the right, row 1 for one
    // at the left.
    const int x = corner_ == kCornerRight ? client.cx - cell_ : 0;
    ui::BlitBitmap(dc, x, client.cy - cell_, cell_, cell_, bitmap_, 8 * cell_,
                   corner_ == kCornerRight ? 0 : cell_);
}

LRESULT CIBarWnd::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    // Only the corner is painted: the container and the bars cover the rest.
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { PaintCorner(dc); })) {
        return 0;
    }
    switch (message) {
        case kLayoutMessage:
            LayoutContainer(wparam != 0, lparam != 0);
            return 0;
        case WM_SIZE: {
            const LRESULT result = DefaultProc(message, wparam, lparam);
            const int width = LOWORD(lparam);
            const int height = HIWORD(lparam);
            // The control gets the whole client area, including the part under the bars. Its frame
            // calculation then places the bars and posts the layout. Empty sizes are ignored.
            if (width != 0 && height != 0 && control_ != nullptr) {
                ::SetWindowPos(control_, nullptr, 0, 0, width, height,
                               SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return result;
        }
        case WM_HSCROLL:
        case WM_VSCROLL: {
            HWND bar = reinterpret_cast<HWND>(lparam);
            if (control_ == nullptr || (bar != horizontal_.Hwnd() && bar != vertical_.Hwnd())) {
                break;
            }
            const int code = LOWORD(wparam);
            Guarded([&] {
                // The last argument is 0 because a window's own standard bars send no handle, and
                // the control should see the message as coming from them.
                return ::SendMessageW(control_, message, MAKEWPARAM(code, HIWORD(wparam)), 0);
            });
            // While the thumb is dragged the bar draws its own tracking position; after other
            // codes the control's resulting position is copied back at once.
            if (code != SB_THUMBTRACK) {
                SyncBar(bar == vertical_.Hwnd() ? vertical_ : horizontal_,
                        message == WM_VSCROLL ? SB_VERT : SB_HORZ, true);
            }
            return 0;
        }
        case WM_TIMER:
            if (wparam == kPollTimer) {
                Poll();
                return 0;
            }
            break;
        case WM_ERASEBKGND:
            return 1;
        case WM_NCPAINT:
            return 0;
        case WM_DESTROY: {
            const LRESULT result = DefaultProc(message, wparam, lparam);
            // WM_DESTROY reaches a window before its children are destroyed, so handing the
            // control back now keeps it from going down with the host.
            GiveBack();
            return result;
        }
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}

void CIBarWnd::OnFinalMessage() {
    // Requires a host made with new, as WrapInBarHost does; nothing may touch the object
    // afterwards.
    delete this;
}

LRESULT CIBarWnd::InnerWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORSCROLLBAR:
        case WM_DRAWITEM:
        case WM_MEASUREITEM: {
            // The control's notifications still reach the window it belonged to.
            HWND host = ::GetParent(Hwnd());
            HWND owner = host != nullptr ? ::GetParent(host) : nullptr;
            if (owner != nullptr) {
                // The result is passed back too, since the control uses it, for example the brush
                // returned for a WM_CTLCOLOR message.
                return ::SendMessageW(owner, message, wparam, lparam);
            }
            break;
        }
        case WM_ERASEBKGND:
            return 1;
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}
