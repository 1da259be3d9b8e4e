// What every skinned class shares: the resource numbers of the skin, the language hook for the
// few texts the toolkit shows itself, the shared font, bitmap loading and small drawing helpers
// (off-screen buffers, solid fills and frames, narrow text lengths).
#pragma once

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <functional>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/thread.h"
#include "base/ui_thread.h"
#include "base/window.h"
#include "palette.h"
#include "resource.h"
#include "skin/skin.h"

namespace ui {

// Skin resources used by the toolkit, by their numbers in the resource headers.
enum SkinResource : UINT {
    kIconProgram = IDI_PROGRAM,
    kBitmapCaptionClose = IDB_CAPTION_CLOSE,
    kBitmapCaptionMaximize = IDB_CAPTION_MAXIMIZE,
    kBitmapCaptionMinimize = IDB_CAPTION_MINIMIZE,
    kBitmapMenuColumn = IDB_MENU_COLUMN,
    kBitmapListIcons = IDB_LIST_ICONS,
    kBitmapFrameSkin = IDB_BAR_GRID,
    kBitmapTreeGlyphs = IDB_TREE_GLYPHS,
    kBitmapButton = IDB_BUTTON,
    kBitmapWaitBar = IDB_WAIT_BAR,
    kBitmapEndlessBar = IDB_ENDLESS_BAR,
    kBitmapScrollSkin = IDB_SCROLL_SKIN,
    kFrameTemplate = IDD_FRAME,
    kUpdateTemplate = IDD_FRAME_HIDDEN,  // the frame again, not shown when it is created
};

// "No colour" for optional colour arguments.
constexpr COLORREF kNoColour = 0xFFFFFFFF;

// Where the toolkit takes the UI texts it shows itself (caption, Cancel, wait text, fonts): the
// program passes the active language pack's lookup once it is loaded, e.g.
// [&packs](int n) { return packs.LangText(n); }. Empty leaves the built-in English texts.
void SetToolkitTextSource(std::function<std::wstring(int)> source);
// UI text number n of that pack, or the fallback when there is no pack or no such text.
std::wstring ToolkitText(int number, const wchar_t* fallback);

// The module the skin resources come from (the program's own).
HINSTANCE SkinModule();
// A skin bitmap as a DIB section; null when the resource is missing.
HBITMAP LoadSkinBitmap(UINT id);
// Size of a bitmap; {0, 0} for none.
SIZE BitmapSize(HBITMAP bitmap);

// The toolkit's shared font: "宋体", 12 pixels high.
HFONT SharedFont();
// A font by face and pixel height (negative: character height).
HFONT MakeFont(const wchar_t* face, int height, bool underline = false, int weight = FW_NORMAL);

// Starts GDI+ once for the process (the image classes and splitters need it).
bool EnsureGdiplus();

// Length of a text in bytes of the narrow code page (a Chinese character counts two under 936).
int NarrowLength(const std::wstring& text);
// The first count bytes of the narrow form of a text, back as UTF-16.
std::wstring NarrowPrefix(const std::wstring& text, int count);

void FillSolid(HDC dc, const RECT& rect, COLORREF colour);
void FillSolid(HDC dc, int x, int y, int width, int height, COLORREF colour);
// One-pixel frame of x, y, width, height.
void FrameSolid(HDC dc, int x, int y, int width, int height, COLORREF colour);
// A one-pixel 3-D frame: top and left in one colour, bottom and right in another.
void Frame3d(HDC dc, int x, int y, int width, int height, COLORREF topLeft, COLORREF bottomRight);
// Text size of a string in the selected font.
SIZE TextSize(HDC dc, const std::wstring& text);
void DrawTextAt(HDC dc, int x, int y, const std::wstring& text);

// A top-down 32-bit DIB section (BI_RGB) and its pixels; null when it cannot be made.
HBITMAP CreateDib32(int width, int height, void** bits);
// An image list of 32-bit cells with a mask, cut from a strip with a transparent colour.
HIMAGELIST MaskedImageList(HBITMAP strip, int cellWidth, int cellHeight, COLORREF transparent);

// Small facts of windows that controls share.
POINT MessagePoint(LPARAM lparam);
// The window's font, else the default GUI font.
HFONT WindowFont(HWND window);
std::wstring WindowText(HWND window);
// Adds (and removes) style bits.
void ChangeStyle(HWND window, LONG_PTR add, LONG_PTR remove = 0);
bool IsMouseMessage(UINT message);

// Copies one bitmap's part to a DC, optionally leaving out a key colour.
void BlitBitmap(HDC dc, int x, int y, int width, int height, HBITMAP bitmap, int sourceX,
                int sourceY, COLORREF key = kNoColour);
// Stretches a bitmap's part into a destination rectangle.
void StretchBitmap(HDC dc, int x, int y, int width, int height, HBITMAP bitmap, int sourceX,
                   int sourceY, int sourceWidth, int sourceHeight);

// An off-screen bitmap compatible with a DC, selected into a memory DC for one drawing.
class Offscreen {
public:
    Offscreen(HDC reference, int width, int height);
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;
    ~Offscreen();
    bool Valid() const { return dc_.Valid() && bitmap_.Valid(); }
    HDC Dc() const { return dc_.Get(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Copies the whole buffer to (x, y) of the target.
    void CopyTo(HDC target, int x = 0, int y = 0) const;

private:
    tomelo::MemoryDc dc_;
    tomelo::UniqueBitmap bitmap_;
    HGDIOBJ previous_ = nullptr;
    int width_;
    int height_;
};

// Paints through an off-screen bitmap of width x height: paint(buffer DC), then one copy to the
// target, of the rows from fromY down (a list keeps its header's rows).
template <typename PaintFunction>
void PaintOffscreen(HDC dc, int width, int height, PaintFunction paint, int fromY = 0) {
    Offscreen buffer(dc, width, height);
    if (!buffer.Valid()) {
        return;
    }
    paint(buffer.Dc());
    ::BitBlt(dc, 0, fromY, buffer.Width(), buffer.Height() - fromY, buffer.Dc(), 0, fromY, SRCCOPY);
}

// Paints what a child window's parent shows under the child into a DC in the child's client
// coordinates (an off-screen buffer of the child's size, or the child's own DC): the parent gets
// WM_ERASEBKGND with the DC moved to its own coordinates and clipped to the child, and, when it
// does not erase, WM_PRINTCLIENT. So a control without a background of its own shows its parent's
// skinned background even when the parent clips its children. A parent that paints on neither
// message (a platform window of a class without a brush) leaves the DC as it was. Window thread.
void PaintParentBackground(HWND child, HDC dc);
// Paints a window's background through an off-screen buffer the size of what the DC can show
// (its clip box within width x height): paint(buffer DC, in the window's coordinates), then one
// copy. For a parent's WM_ERASEBKGND and WM_PRINTCLIENT, so that a child asking for the piece
// under it costs a piece, not the whole window.
void PaintClippedOffscreen(HDC dc, int width, int height, const std::function<void(HDC)>& paint);
// The visible siblings of a window that overlap it, from the bottom of the z-order to the top.
std::vector<HWND> OverlappingSiblings(HWND window);
// Leaves a sibling's rectangle out of a DC in a window's client coordinates.
void ExcludeSibling(HWND window, HDC dc, HWND sibling);
// Paints a sibling's client area (WM_PRINTCLIENT) into a DC in a window's client coordinates, at
// the sibling's place.
void PrintSibling(HWND window, HDC dc, HWND sibling);

// Client size of a window.
SIZE ClientSize(HWND window);
// The cursor position in a window's client coordinates.
POINT CursorClientPoint(HWND window);
// A window's rectangle in its parent's client coordinates.
RECT RectInParent(HWND window);

// The paint entry every self-painting control shares: WM_PAINT through BeginPaint, WM_PRINTCLIENT
// with the DC it brings. Returns true when the message was one of the two.
template <typename PaintFunction>
bool HandlePaintMessage(HWND window, UINT message, WPARAM wparam, PaintFunction paint) {
    if (message == WM_PAINT) {
        tomelo::PaintDc dc(window);
        paint(dc.Get());
        return true;
    }
    if (message == WM_PRINTCLIENT) {
        paint(reinterpret_cast<HDC>(wparam));
        return true;
    }
    return false;
}

// The owner-draw request that a control gets reflected from its parent: paints into the DC it
// brings. Returns true (with the result set) when the message was WM_DRAWITEM.
template <typename PaintFunction>
bool HandleDrawItemMessage(UINT message, LPARAM lparam, LRESULT& result, PaintFunction paint) {
    if (message != WM_DRAWITEM) return false;
    paint(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)->hDC);
    result = TRUE;
    return true;
}

// A worker's way to a window or control object of the toolkit. It keeps only the window handle
// (taken on the window thread, before the worker starts) and hands every call to the window's
// thread, where the object is looked up again from the handle: a call after the window or its
// object has gone does nothing, so the worker never touches a destroyed object.
template <typename T>
class UiLink {
public:
    UiLink() = default;
    explicit UiLink(const T& object) : window_(object.Hwnd()) {}
    explicit UiLink(HWND window) : window_(window) {}
    HWND Window() const { return window_; }

    // Queues work(object) for the window's thread; false when the window is gone.
    bool Post(std::function<void(T&)> work) const {
        const HWND window = window_;
        return tomelo::PostToUi(window, [window, work = std::move(work)]() {
            if (T* object = Find(window)) {
                work(*object);
            }
        });
    }
    // Runs work(object) on the window's thread and waits for it; false when it did not run (the
    // window went, or the stop came first).
    bool Send(std::function<void(T&)> work, const tomelo::StopToken& stop = {}) const {
        const HWND window = window_;
        bool ran = false;
        const bool handed = tomelo::SendToUi(
            window,
            [window, &work, &ran]() {
                if (T* object = Find(window)) {
                    work(*object);
                    ran = true;
                }
            },
            stop);
        return handed && ran;
    }

private:
    static T* Find(HWND window) { return dynamic_cast<T*>(tomelo::Window::FromHandle(window)); }
    HWND window_ = nullptr;
};

}  // namespace ui
