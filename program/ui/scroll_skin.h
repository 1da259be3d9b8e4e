// The frame scroll-bar skin: a control with the platform's standard bars in its non-client area
// (a multi-line edit box, a tree, a rich edit) shows dark bars painted from the skin surface
// (bitmap 202) instead, with hot and pressed parts, and clicks and drags on them become the very
// scroll messages the platform's bars would send.
//
// How it works, and why it is sound on every platform (x64 included): nothing is patched. The
// control keeps its platform bars and calls the platform's scroll-bar functions as before; the
// platform's state (range, page, position, disabled arrows, whether a bar is shown) stays the
// one truth, and the skin reads it. Two windows share the control's rectangle:
//   - the control gets a window region that leaves out its bars, so whatever the platform draws
//     for them (SetScrollInfo with redraw, the default non-client painting) never reaches the
//     screen: no grey flash, whoever calls and from whatever thread;
//   - a bar window of ours (a sibling just above the control, with the bars as its region)
//     paints the skinned bars and takes the mouse on them.
// After every message the control handles (and every 100 ms, for calls made from outside it),
// the skin compares the platform's bar state with what it shows and repaints what changed. While
// the thumb is dragged the skin moves the platform's position along (without redraw), so a control
// that asks for the track position of a SB_THUMBTRACK (the rich edit does) reads the dragged one.
//
// Window thread only; one press and one hot bar at a time for the whole process.
#pragma once

#include <windows.h>

namespace ui {

// The parts of a bar, numbered as the scroll codes a press on them sends.
enum ScrollPart : int {
    kScrollNone = -1,
    kScrollFirstArrow = 0,   // SB_LINEUP
    kScrollSecondArrow = 1,  // SB_LINEDOWN
    kScrollPageBefore = 2,   // SB_PAGEUP
    kScrollPageAfter = 3,    // SB_PAGEDOWN
    kScrollThumb = 5,
};

// How a part is painted.
enum ScrollPaintState : int {
    kScrollPressed = 1,
    kScrollInactive = 4,
    kScrollNormal = 32,
    kScrollHot = 64,
};

enum ScrollOrientation : int {
    kScrollHorizontal = 0,
    kScrollVertical = 1,
    kScrollCorner = 3,
};

// Timers of the skin (on its bar window).
constexpr UINT_PTR kScrollHoverTimer = 0xFFFFFFF2;  // 20 ms hover poll
constexpr UINT_PTR kScrollDelayTimer = 0xFFFD;      // 300 ms before the first repeat
constexpr UINT_PTR kScrollRepeatTimer = 0xFFFE;     // 55 ms repeat

struct ScrollPaintRequest {
    HDC dc = nullptr;
    RECT rect{};
    int orientation = kScrollHorizontal;
    int part = kScrollNone;  // ignored for the corner
    int state = kScrollNormal;
};

// Paints one part from the skin surface: arrows, track and corner stretched from their source
// rectangles, the thumb 19 pixels thick from its two caps and stretched middle. Plain copies.
void PaintScrollPart(const ScrollPaintRequest& request);

// a × b / c with a 64-bit intermediate, rounded to the nearest, halves away from zero; −1 when c
// is 0.
int SkinMulDiv(int a, int b, int c);

// A bar along its length: [start, end) with arrows of `arrow` pixels at both ends.
struct ScrollBarLayout {
    int start = 0;
    int end = 0;
    int arrow = 0;
    int thumbLength = 0;
    int thumbStart = 0;

    // The thumb for a scroll state; minimumThumb applies to bars with a page.
    static ScrollBarLayout Of(int start, int end, int arrow, const SCROLLINFO& state,
                              int minimumThumb);
    int Length() const { return end - start; }
    int Track() const { return Length() - 2 * arrow; }
    // The part at a coordinate along the bar (kScrollNone outside it).
    int PartAt(int along) const;
};

// One bar of a skinned window: the platform's state as the skin last read it.
struct SkinnedBar {
    enum : unsigned { kFirstDisabled = 1, kSecondDisabled = 2, kWanted = 8 };
    unsigned flags = 0;
    bool shown = false;  // the last size computation made room for it
    SCROLLINFO state{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
    int arrowLength = -1;  // negative: that many times the platform's arrow size
    int thickness = -1;    // negative: that many times the platform's bar thickness
    int orientation = kScrollHorizontal;
    int hotTracking = 0;  // 2: the part under the mouse is drawn hot
    int minimumThumb = 6;

    int ArrowLength() const;
    int Thickness() const;
    // Something to scroll: maximum ≥ page, minimum < maximum and maximum ≠ 0.
    bool Scrollable() const;
};

class ScrollSkin;

// Skins a window with standard scroll bars (a child control). Attaching again only turns hot
// tracking on. S_OK, or E_INVALIDARG for a window that is not a child, E_OUTOFMEMORY when the
// bar window cannot be made (the window then keeps the platform's bars).
HRESULT AttachScrollSkin(HWND window);
// Gives the window its platform bars back; E_FAIL for a window without a skin. Runs by itself
// when the window is destroyed.
HRESULT DetachScrollSkin(HWND window);
// The skin of a window, or null.
ScrollSkin* FindScrollSkin(HWND window);

class ScrollSkin {
public:
    HWND Window() const { return window_; }
    // The window that shows the bars (hidden while no bar is shown).
    HWND BarWindow() const { return barWindow_; }
    // SB_HORZ or SB_VERT.
    const SkinnedBar& Bar(int bar) const { return bar == SB_VERT ? vertical_ : horizontal_; }
    bool LeftBar() const { return leftBar_; }
    // In window coordinates (the bar window's client coordinates); empty when not shown.
    RECT BarRect(int bar) const;
    RECT CornerRect() const;
    ScrollBarLayout Layout(int bar) const;
    // The part of a bar under a point in window coordinates.
    int PartAt(int bar, POINT point) const;
    // Reads the platform's state of both bars and repaints the bars that changed.
    void Sync();

private:
    friend HRESULT AttachScrollSkin(HWND);
    friend HRESULT DetachScrollSkin(HWND);

    explicit ScrollSkin(HWND window);
    ~ScrollSkin();
    // Removes the skin and deletes it; a window being destroyed keeps its region and frame.
    void Detach(bool destroying);
    SkinnedBar& MutableBar(int bar) { return bar == SB_VERT ? vertical_ : horizontal_; }
    bool ReadState();
    // Lets the window's procedure handle a message with its scroll-bar styles taken away for
    // the moment (the style guard set meanwhile).
    LRESULT WithoutBarStyles(UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT CalcSize(WPARAM wparam, LPARAM lparam);
    void UpdateFrame();
    void PaintBars(HDC dc);
    void PaintBar(HDC dc, int bar);
    void RepaintBar(int bar);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT HandleBarWindow(UINT message, WPARAM wparam, LPARAM lparam);
    void Press(POINT point);
    void PressedMove(POINT point);
    void Drag(POINT point);
    void Release();
    void HoverMove(POINT point);
    bool OnCorner(POINT point) const;
    // A button message of the bar window on the corner square, passed to the window as its
    // non-client message.
    void PassCornerPress(UINT message, POINT point);
    void PassFocusOn(HWND previous);
    void HoverPoll();
    void Repeat();
    void SendScroll(int bar, int code, int position = 0);
    POINT CursorPoint() const;

    static LRESULT CALLBACK SubclassProcedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam, UINT_PTR id, DWORD_PTR data);
    static LRESULT CALLBACK BarWindowProcedure(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam);

    HWND window_;
    HWND barWindow_ = nullptr;
    SkinnedBar horizontal_;
    SkinnedBar vertical_;
    bool leftBar_ = false;
    RECT borders_{0, 0, 0, 0};  // what the control's own frame takes off each side
    bool styleGuard_ = false;
    bool visibleStyle_ = false;  // WS_VISIBLE as last read
    int depth_ = 0;
    bool frameDirty_ = true;
    RECT appliedBars_[3]{};  // horizontal, vertical, corner as last given to the regions
    SIZE appliedSize_{-1, -1};
    bool regionApplied_ = false;
};

}  // namespace ui
