#include "ui/toolkit.h"

// clang-format off
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include "shell/text.h"

namespace ui {

namespace {

// Set once at start-up on the main thread, before any window of the toolkit exists.
std::function<std::wstring(int)>& TextSource() {
    // A function-local static is built on the first call, so it does not depend on the
    // initialisation order of other files.
    static std::function<std::wstring(int)> source;
    return source;
}

}  // namespace

void SetToolkitTextSource(std::function<std::wstring(int)> source) {
    TextSource() = std::move(source);
}

std::wstring ToolkitText(int number, const wchar_t* fallback) {
    if (TextSource()) {
        std::wstring text = TextSource()(number);
        // An empty text counts as missing, so a gap in the language pack shows the fallback
        // instead of a blank.
        if (!text.empty()) {
            return text;
        }
    }
    // A null fallback becomes an empty string, because building a wstring from null is undefined.
    return fallback != nullptr ? fallback : L"";
}

HINSTANCE SkinModule() {
    return ::GetModuleHandleW(nullptr);
}

HBITMAP LoadSkinBitmap(UINT id) {
    // Zero width and height without LR_DEFAULTSIZE keep the resource's own size. The caller owns
    // the bitmap and has to delete it.
    return static_cast<HBITMAP>(
        ::LoadImageW(SkinModule(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    if (bitmap == nullptr || ::GetObjectW(bitmap, sizeof(info), &info) == 0) {
        return {0, 0};
    }
    return {info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight};
}

HFONT SharedFont() {
    // Every caller gets this same handle, so none of them may delete it.
    static HFONT font = MakeFont(L"宋体", 12);
    return font;
}

// The caller owns the font. A face name longer than 31 characters is cut to fit LF_FACESIZE with
// its terminator.
HFONT MakeFont(const wchar_t* face, int height, bool underline, int weight) {
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfUnderline = underline ? TRUE : FALSE;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    ::lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    return ::CreateFontIndirectW(&font);
}

bool EnsureGdiplus() {
    // The lambda runs once and its result is kept, so a failed start is not tried again.
    static const bool started = [] {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        // Kept for the life of the process: images may be destroyed during its exit.
        return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    }();
    return started;
}

int NarrowLength(const std::wstring& text) {
    return static_cast<int>(
        WideToMultiByte(NarrowCodePage() == 0 ? CP_ACP : NarrowCodePage(), text).size());
}

std::wstring NarrowPrefix(const std::wstring& text, int count) {
    // Whole characters only: a double-byte character that does not fit is left out.
    const UINT page = NarrowCodePage() == 0 ? CP_ACP : NarrowCodePage();
    std::wstring result;
    int used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        size_t length = 1;
        // A surrogate pair is measured and copied as one character, so the cut cannot fall between
        // its halves.
        if (IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size()) {
            length = 2;
        }
        const int bytes = static_cast<int>(
            WideToMultiByte(page, std::wstring_view(text.data() + i, length)).size());
        // Stops at the first character that does not fit, even if a later one would. Under 936,
        // "A中B" with count 2 gives "A": one byte used, and the next character needs two.
        if (used + bytes > count) {
            break;
        }
        used += bytes;
        result.append(text, i, length);
        // The loop adds the remaining one, so a pair advances i by two.
        i += length - 1;
    }
    return result;
}

HBITMAP CreateDib32(int width, int height, void** bits) {
    // Returns without writing bits, so callers have to check the bitmap before using the pixel
    // pointer.
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first. Rows of 32-bit pixels need no padding, so pixel
    // (x, y) is at index y * width + x: (3, 2) at width 10 is 23.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    // The pixels belong to the bitmap and go away when it is deleted.
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bits != nullptr) {
        *bits = bitmap != nullptr ? pixels : nullptr;
    }
    return bitmap;
}

HIMAGELIST MaskedImageList(HBITMAP strip, int cellWidth, int cellHeight, COLORREF transparent) {
    if (strip == nullptr || cellWidth <= 0 || cellHeight <= 0) {
        return nullptr;
    }
    const SIZE size = BitmapSize(strip);
    // The strip's width gives the initial room: 160 pixels with 16-pixel cells make 10, and a
    // strip narrower than two cells makes 1. The list copies the images, so the strip stays the
    // caller's.
    HIMAGELIST list = ImageList_Create(cellWidth, cellHeight, ILC_COLOR32 | ILC_MASK,
                                       size.cx / cellWidth > 1 ? size.cx / cellWidth : 1, 4);
    if (list != nullptr) {
        ImageList_AddMasked(list, strip, transparent);
    }
    return list;
}

POINT MessagePoint(LPARAM lparam) {
    // The casts to short keep the sign of points left of or above the client area: 0xFFFB becomes
    // -5, not 65531.
    return {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
}

HFONT WindowFont(HWND window) {
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
    // A control using the system font answers null. Neither handle is the caller's to delete.
    return font != nullptr ? font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

std::wstring WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    // One extra place holds the terminator. The reported length may exceed the real one, so the
    // text is then trimmed to the count copied.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

// Bits are removed before others are added, so a bit in both ends up set. The window is not
// repainted here.
void ChangeStyle(HWND window, LONG_PTR add, LONG_PTR remove) {
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    ::SetWindowLongPtrW(window, GWL_STYLE, (style & ~remove) | add);
}

bool IsMouseMessage(UINT message) {
    // Non-client mouse messages and WM_MOUSELEAVE lie outside this range.
    return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST;
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
    // An opaque text call without text fills the rectangle in the background colour, so no brush
    // has to be made and deleted.
    const COLORREF old = ::SetBkColor(dc, colour);
    ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    ::SetBkColor(dc, old);
}

void FillSolid(HDC dc, int x, int y, int width, int height, COLORREF colour) {
    const RECT rect{x, y, x + width, y + height};
    FillSolid(dc, rect, colour);
}

void FrameSolid(HDC dc, int x, int y, int width, int height, COLORREF colour) {
    Frame3d(dc, x, y, width, height, colour, colour);
}

void Frame3d(HDC dc, int x, int y, int width, int height, COLORREF topLeft, COLORREF bottomRight) {
    if (width <= 0 || height <= 0) {
        return;
    }
    // The top and left lines stop one pixel short, giving the top-right and bottom-left corners to
    // the other colour. In a 10 x 5 frame at 0, 0 the top covers x 0 to 8 and the right edge is x
    // 9.
    FillSolid(dc, x, y, width - 1, 1, topLeft);
    FillSolid(dc, x, y, 1, height - 1, topLeft);
    FillSolid(dc, x + width - 1, y, 1, height, bottomRight);
    FillSolid(dc, x, y + height - 1, width, 1, bottomRight);
}

SIZE TextSize(HDC dc, const std::wstring& text) {
    SIZE size{0, 0};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

void DrawTextAt(HDC dc, int x, int y, const std::wstring& text) {
    ::TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

void BlitBitmap(HDC dc, int x, int y, int width, int height, HBITMAP bitmap, int sourceX,
                int sourceY, COLORREF key) {
    if (bitmap == nullptr || width <= 0 || height <= 0) {
        return;
    }
    tomelo::MemoryDc source(::CreateCompatibleDC(dc));
    // Declared after the DC, so it is destroyed first, while the DC still exists. The bitmap must
    // not be selected into another DC meanwhile.
    tomelo::SelectedObject selected(source.Get(), bitmap);
    // A real COLORREF has a zero top byte, so kNoColour cannot clash with a key colour.
    if (key == kNoColour) {
        ::BitBlt(dc, x, y, width, height, source.Get(), sourceX, sourceY, SRCCOPY);
    } else {
        ::TransparentBlt(dc, x, y, width, height, source.Get(), sourceX, sourceY, width, height,
                         key);
    }
}

void StretchBitmap(HDC dc, int x, int y, int width, int height, HBITMAP bitmap, int sourceX,
                   int sourceY, int sourceWidth, int sourceHeight) {
    if (bitmap == nullptr || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) {
        return;
    }
    tomelo::MemoryDc source(::CreateCompatibleDC(dc));
    tomelo::SelectedObject selected(source.Get(), bitmap);
    // COLORONCOLOR drops surplus pixels instead of combining them; the target's own mode is put
    // back afterwards.
    const int oldMode = ::SetStretchBltMode(dc, COLORONCOLOR);
    ::StretchBlt(dc, x, y, width, height, source.Get(), sourceX, sourceY, sourceWidth, sourceHeight,
                 SRCCOPY);
    ::SetStretchBltMode(dc, oldMode);
}

Offscreen::Offscreen(HDC reference, int width, int height)
    : width_(width < 1 ? 1 : width), height_(height < 1 ? 1 : height) {
    dc_.Reset(::CreateCompatibleDC(reference));
    // Made from the reference DC, because a new memory DC holds a monochrome bitmap and would
    // yield a monochrome buffer. Sizes below 1 were raised to 1, so an empty client area still
    // gets a buffer.
    bitmap_.Reset(::CreateCompatibleBitmap(reference, width_, height_));
    if (Valid()) {
        previous_ = ::SelectObject(dc_.Get(), bitmap_.Get());
    }
}

Offscreen::~Offscreen() {
    // The old bitmap goes back before the members are destroyed: bitmap_ goes before dc_, and GDI
    // does not delete a bitmap still selected into a DC.
    if (previous_ != nullptr) {
        ::SelectObject(dc_.Get(), previous_);
    }
}

void Offscreen::CopyTo(HDC target, int x, int y) const {
    if (Valid()) {
        ::BitBlt(target, x, y, width_, height_, dc_.Get(), 0, 0, SRCCOPY);
    }
}

void PaintParentBackground(HWND child, HDC dc) {
    const HWND parent = ::GetParent(child);
    if (parent == nullptr || dc == nullptr) {
        return;
    }
    POINT origin{0, 0};
    ::MapWindowPoints(child, parent, &origin, 1);
    const SIZE size = ClientSize(child);
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, 0, 0, size.cx, size.cy);
    ::OffsetViewportOrgEx(dc, -origin.x, -origin.y, nullptr);
    if (::SendMessageW(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0) {
        ::SendMessageW(parent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    }
    ::RestoreDC(dc, saved);
}

void PaintClippedOffscreen(HDC dc, int width, int height, const std::function<void(HDC)>& paint) {
    RECT box{0, 0, width, height};
    RECT clip{};
    const int kind = ::GetClipBox(dc, &clip);
    if (kind == NULLREGION) {
        return;
    }
    if (kind != ERROR && !::IntersectRect(&box, &box, &clip)) {
        return;
    }
    Offscreen buffer(dc, box.right - box.left, box.bottom - box.top);
    if (!buffer.Valid()) {
        return;
    }
    ::SetViewportOrgEx(buffer.Dc(), -box.left, -box.top, nullptr);
    paint(buffer.Dc());
    ::SetViewportOrgEx(buffer.Dc(), 0, 0, nullptr);
    ::BitBlt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, buffer.Dc(), 0, 0,
             SRCCOPY);
}

std::vector<HWND> OverlappingSiblings(HWND window) {
    std::vector<HWND> siblings;
    const HWND parent = ::GetParent(window);
    if (parent == nullptr) {
        return siblings;
    }
    RECT own{};
    ::GetWindowRect(window, &own);
    for (HWND sibling = ::GetWindow(parent, GW_CHILD); sibling != nullptr;
         sibling = ::GetWindow(sibling, GW_HWNDNEXT)) {
        RECT other{};
        RECT common{};
        if (sibling != window && ::IsWindowVisible(sibling) && ::GetWindowRect(sibling, &other) &&
            ::IntersectRect(&common, &own, &other)) {
            siblings.insert(siblings.begin(), sibling);  // the first child is the top one
        }
    }
    return siblings;
}

namespace {

// A sibling's client origin in a window's client coordinates.
POINT SiblingOrigin(HWND window, HWND sibling) {
    POINT origin{0, 0};
    ::MapWindowPoints(sibling, window, &origin, 1);
    return origin;
}

}  // namespace

void ExcludeSibling(HWND window, HDC dc, HWND sibling) {
    RECT rect{};
    ::GetWindowRect(sibling, &rect);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    ::ExcludeClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
}

void PrintSibling(HWND window, HDC dc, HWND sibling) {
    const POINT origin = SiblingOrigin(window, sibling);
    const SIZE size = ClientSize(sibling);
    const int saved = ::SaveDC(dc);
    ::OffsetViewportOrgEx(dc, origin.x, origin.y, nullptr);
    ::IntersectClipRect(dc, 0, 0, size.cx, size.cy);
    ::SendMessageW(sibling, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    ::RestoreDC(dc, saved);
}

SIZE ClientSize(HWND window) {
    RECT rect{};
    ::GetClientRect(window, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

POINT CursorClientPoint(HWND window) {
    POINT point{};
    ::GetCursorPos(&point);
    ::ScreenToClient(window, &point);
    return point;
}

RECT RectInParent(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    HWND parent = ::GetParent(window);
    // GetParent also returns the owner of a popup, so WS_CHILD is checked too; other windows keep
    // screen coordinates. The rectangle is mapped as two points.
    if (parent != nullptr && (::GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) {
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    }
    return rect;
}

}  // namespace ui
