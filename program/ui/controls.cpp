/*
 * Gives standard Win32 controls a skinned look: buttons, check boxes, radio groups, labels,
 * pictures, icons and links replace the platform's painting, while edits change colours, border
 * and accepted keys. An image control first gets its window, by creation or subclassing, and then
 * a strip bitmap cut into equal cells. Mouse messages or a polling timer choose a state number,
 * which is the column of the cell to paint. WM_PAINT and the owner-draw request that the parent
 * reflects back end in the same Paint method. CIontrlPos holds the stored rectangle used for
 * moving, and ControlTip lives on the mouse messages its owner relays.
 */
#include "ui/controls.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <vector>

namespace {

// Timer ids are counted per window, so the check boxes and radio buttons can share this one.
constexpr UINT_PTR kHoverTimer = 1;
// In milliseconds: a hover look can lag the cursor by about a tenth of a second.
constexpr UINT kHoverPeriod = 100;

// The coordinates are signed. While the mouse is captured a point left of the window can be -1,
// which LOWORD would turn into 65535.
POINT MessagePoint(LPARAM lparam) {
    return {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
}

// A window that was not given a font answers null, and the stock font steps in. The handle is
// borrowed in both cases, so callers select it but must not delete it.
HFONT WindowFont(HWND window) {
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
    return font != nullptr ? font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

std::wstring WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    // One character more than the length, for the terminator that GetWindowTextW writes. The
    // resize then cuts the string to the count really copied, because the reported length may be
    // larger than the text.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(::GetWindowTextW(window, text.data(), length + 1));
    return text;
}

// Bits are removed before others are added. Button types are numbers in the low four bits, not
// flags: BS_GROUPBOX (7) merely or-ed with BS_OWNERDRAW (0xB) would give 0xF, so callers remove
// BS_TYPEMASK in the same step.
void AddStyle(HWND window, LONG_PTR add, LONG_PTR remove = 0) {
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    ::SetWindowLongPtrW(window, GWL_STYLE, (style & ~remove) | add);
}

bool IsMouseMessage(UINT message) {
    // Both ends count, so wheel messages are included. WM_MOUSELEAVE lies outside this range.
    return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST;
}

}  // namespace

// ---- CIontrlPos ----

void CIontrlPos::AttachPos(HWND control, int mode) {
    // The rectangle is read at once and then goes stale if other code resizes the window; Refresh
    // or another AttachPos must follow, or the next Apply puts the old place and size back.
    control_ = control;
    mode_ = mode;
    Refresh();
}

void CIontrlPos::Refresh() {
    if (control_ == nullptr) {
        return;
    }
    // Mode 0 stores the rectangle in the parent's client coordinates, which MoveWindow expects for
    // a child. Other modes store screen coordinates, as a top-level window needs, and measure the
    // frame as well.
    if (mode_ == 0) {
        rect_ = ui::RectInParent(control_);
        return;
    }
    RECT window{};
    ::GetWindowRect(control_, &window);
    POINT origin{0, 0};
    ::ClientToScreen(control_, &origin);
    border_ = origin.x - window.left;
    // The space above the client area less one border. With the window at (100, 100) and the
    // client origin at (108, 131), border_ is 8 and caption_ is 31 - 8 = 23; a menu bar would
    // count as caption too.
    caption_ = origin.y - window.top - border_;
    rect_ = window;
}

void CIontrlPos::Apply() {
    if (control_ != nullptr) {
        ::MoveWindow(control_, rect_.left, rect_.top, rect_.right - rect_.left,
                     rect_.bottom - rect_.top, TRUE);
    }
}

// Moves relative to the stored rectangle, not to where the window is at this moment.
void CIontrlPos::Offset(int dx, int dy) {
    ::OffsetRect(&rect_, dx, dy);
    Apply();
}

// Only the right and bottom edges move, so the top left corner stays; negative values shrink the
// control.
void CIontrlPos::Grow(int dw, int dh) {
    rect_.right += dw;
    rect_.bottom += dh;
    Apply();
}

// An argument of -1 keeps the present value, so -1 cannot be used as a real coordinate. The old
// size is taken before the edges change: with left 10 and right 60, Place(30, -1, -1, -1) gives
// left 30 and right 80.
void CIontrlPos::Place(int x, int y, int width, int height) {
    const int oldWidth = rect_.right - rect_.left;
    const int oldHeight = rect_.bottom - rect_.top;
    if (x != -1) {
        rect_.left = x;
    }
    if (y != -1) {
        rect_.top = y;
    }
    rect_.right = rect_.left + (width != -1 ? width : oldWidth);
    rect_.bottom = rect_.top + (height != -1 ? height : oldHeight);
    Apply();
}

bool CIontrlPos::CursorInside() {
    if (control_ == nullptr) {
        return false;
    }
    RECT window{};
    ::GetWindowRect(control_, &window);
    POINT cursor{};
    ::GetCursorPos(&cursor);
    // A rim one pixel wide counts as outside: for a window from 0 to 10, x must be between 1 and
    // 8.
    return cursor.x > window.left && cursor.x < window.right - 1 && cursor.y > window.top &&
           cursor.y < window.bottom - 1;
}

bool CIontrlPos::TrackMouse(DWORD flags) {
    if (control_ == nullptr) {
        return false;
    }
    // Each request is used up once its message has been posted, so callers have to ask again when
    // the mouse next moves over the control.
    TRACKMOUSEEVENT track{sizeof(track), flags, control_, HOVER_DEFAULT};
    return ::TrackMouseEvent(&track) != FALSE;
}

// ---- CImageListEx ----

bool CImageListEx::LoadStrip(UINT bitmapId, int rows, int columns) {
    return LoadStrip(ui::LoadSkinBitmap(bitmapId), rows, columns);
}

bool CImageListEx::LoadStrip(HBITMAP bitmap, int rows, int columns) {
    // The bitmap is handed over before the arguments are checked, so strip_ has already changed
    // when the call returns false.
    strip_.Reset(bitmap);
    const SIZE size = ui::BitmapSize(bitmap);
    if (bitmap == nullptr || rows <= 0 || columns <= 0) {
        // A cell size of zero means "no images": CIButton then leaves painting to the platform,
        // and CellBitmap returns null.
        rows_ = columns_ = cellWidth_ = cellHeight_ = 0;
        return false;
    }
    rows_ = rows;
    columns_ = columns;
    // Whole-number division ignores left-over pixels: a strip 100 wide with 7 columns gives cells
    // of 14, and the last 2 pixels are unused.
    cellWidth_ = size.cx / columns;
    cellHeight_ = size.cy / rows;
    return true;
}

// Row and column count from zero and are not checked; column 3 of cells 20 wide is read from x =
// 60.
void CImageListEx::DrawCell(HDC dc, int row, int column, COLORREF key, int x, int y) const {
    ui::BlitBitmap(dc, x, y, cellWidth_, cellHeight_, strip_.Get(), column * cellWidth_,
                   row * cellHeight_, key);
}

HBITMAP CImageListEx::CellBitmap(HDC reference, int row, int column) const {
    if (!strip_ || cellWidth_ <= 0) {
        return nullptr;
    }
    // Made for the reference DC, because a fresh memory DC holds a monochrome bitmap and would
    // yield a monochrome cell. The caller owns the result.
    HBITMAP cell = ::CreateCompatibleBitmap(reference, cellWidth_, cellHeight_);
    tomelo::MemoryDc dc(::CreateCompatibleDC(reference));
    {
        // The inner block ends the selection before the cell is returned; a bitmap still selected
        // into one DC cannot be selected into another.
        tomelo::SelectedObject selected(dc.Get(), cell);
        DrawCell(dc.Get(), row, column, ui::kNoColour, 0, 0);
    }
    return cell;
}

// ---- region ----

HRGN RegionFromCell(HBITMAP bitmap, const RECT& cell, COLORREF key) {
    // Each row is split into runs of pixels that do not match the key. Every run becomes a
    // rectangle one pixel high, and a single call turns the whole list into a region, which the
    // caller owns.
    const int width = cell.right - cell.left;
    const int height = cell.bottom - cell.top;
    if (bitmap == nullptr || width <= 0 || height <= 0) {
        return nullptr;
    }
    // The cell as top-down 32-bit pixels.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // Negative height puts the top row first, and 32-bit rows have no padding, so pixel (x, y) is
    // simply at y * width + x.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    tomelo::UniqueBitmap copy(
        ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!copy) {
        return nullptr;
    }
    {
        tomelo::MemoryDc target(::CreateCompatibleDC(nullptr));
        tomelo::SelectedObject selected(target.Get(), copy.Get());
        // Drawing into the section converts whatever colour depth the source has to the one layout
        // that the scan reads. It also moves the cell's corner to (0, 0).
        ui::BlitBitmap(target.Get(), 0, 0, width, height, bitmap, cell.left, cell.top);
    }
    ::GdiFlush();
    // GDI may batch drawing calls, so the memory is read only after the flush above; earlier it
    // could still lack the picture.
    const auto* pixels = static_cast<const DWORD*>(bits);
    const int low[3] = {GetRValue(key), GetGValue(key), GetBValue(key)};
    int high[3];
    for (int i = 0; i < 3; ++i) {
        // A channel matches from the key's value up to twice that value, capped at 255. For the
        // key RGB(100, 0, 200) that means red 100 to 200, green exactly 0 and blue 200 to 255; a
        // black key matches pure black alone.
        high[i] = low[i] * 2 > 255 ? 255 : low[i] * 2;
    }
    auto keyed = [&](DWORD pixel) {
        // A pixel in the section is 0x00RRGGBB, while a COLORREF has red in the low byte. Using
        // GetRValue here would swap red and blue.
        const int c[3] = {static_cast<int>((pixel >> 16) & 0xFF),
                          static_cast<int>((pixel >> 8) & 0xFF), static_cast<int>(pixel & 0xFF)};
        for (int i = 0; i < 3; ++i) {
            if (c[i] < low[i] || c[i] > high[i]) {
                return false;
            }
        }
        return true;
    };
    std::vector<RECT> runs;
    for (int y = 0; y < height; ++y) {
        int x = 0;
        // In a row of six pixels where 0, 1 and 4 match the key, this yields the runs 2 to 4 and 5
        // to 6, with the right end excluded.
        while (x < width) {
            while (x < width && keyed(pixels[y * width + x])) {
                ++x;
            }
            const int start = x;
            while (x < width && !keyed(pixels[y * width + x])) {
                ++x;
            }
            // When a row ends in key pixels, start has reached the width and there is no run to
            // store.
            if (x > start) {
                runs.push_back(RECT{start, y, x, y + 1});
            }
        }
    }
    // RGNDATA is a header followed directly by its rectangles, so one byte buffer holds both.
    std::vector<BYTE> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
    auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
    header->dwSize = sizeof(RGNDATAHEADER);
    header->iType = RDH_RECTANGLES;
    header->nCount = static_cast<DWORD>(runs.size());
    header->nRgnSize = static_cast<DWORD>(runs.size() * sizeof(RECT));
    header->rcBound = RECT{0, 0, width, height};
    // A cell made up wholly of key pixels has no runs, and so nothing to copy behind the header.
    if (!runs.empty()) {
        memcpy(data.data() + sizeof(RGNDATAHEADER), runs.data(), runs.size() * sizeof(RECT));
    }
    return ::ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()),
                             reinterpret_cast<const RGNDATA*>(data.data()));
}

// ---- ControlTip ----

ControlTip::~ControlTip() {
    Destroy();
}

void ControlTip::Destroy() {
    if (tip_ != nullptr) {
        ::DestroyWindow(tip_);
        // The cleared handle makes a repeated Destroy do nothing and lets SetText and Relay return
        // early.
        tip_ = nullptr;
    }
}

bool ControlTip::Create(HWND control, const std::wstring& text, COLORREF textColour,
                        COLORREF background, int delay) {
    Destroy();
    control_ = control;
    // For a popup window the parent argument names the owner, so the tooltip stays above the
    // control's parent and is destroyed together with it.
    tip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             ::GetParent(control), nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (tip_ == nullptr) {
        return false;
    }
    ::SendMessageW(tip_, TTM_SETTIPBKCOLOR, background, 0);
    ::SendMessageW(tip_, TTM_SETTIPTEXTCOLOR, textColour, 0);
    ::SendMessageW(tip_, TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(delay, 0));
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = ::GetParent(control);
    // The control's handle serves as the tool's id, as TTF_IDISHWND announces; SetText builds the
    // same hwnd and uId pair to find the tool again.
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    std::wstring copy = text;
    tool.lpszText = copy.data();
    // If the tool cannot be added, the result is false but the tooltip window remains until the
    // next Create or Destroy.
    return ::SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != FALSE;
}

void ControlTip::SetText(const std::wstring& text) {
    if (tip_ == nullptr) {
        return;
    }
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = ::GetParent(control_);
    tool.uId = reinterpret_cast<UINT_PTR>(control_);
    std::wstring copy = text;
    tool.lpszText = copy.data();
    ::SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void ControlTip::Relay(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    if (tip_ == nullptr || !IsMouseMessage(message)) {
        return;
    }
    // The time is that of the message the thread fetched last, so Relay belongs inside the
    // handling of the message it passes on. The cursor position is in screen coordinates, as MSG
    // requires.
    MSG msg{control, message, wparam, lparam, static_cast<DWORD>(::GetMessageTime()), {}};
    ::GetCursorPos(&msg.pt);
    ::SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

// ---- CIButton ----

CIButton::~CIButton() {
    tip_.Destroy();
}

bool CIButton::CreateButton(HWND parent, UINT id, const std::wstring& text, int x, int y, int width,
                            int height, DWORD style) {
    // WS_VISIBLE is not added, so the button stays hidden unless the style asks for it. A new
    // control does not take over its parent's font either, which is why the font is sent on below.
    if (!CreateControl(L"BUTTON", parent, text.c_str(), WS_CHILD | BS_OWNERDRAW | style, 0,
                       RECT{x, y, x + width, y + height}, id)) {
        return false;
    }
    ::SendMessageW(Hwnd(), WM_SETFONT, ::SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    AttachPos(Hwnd(), 0);
    return true;
}

bool CIButton::SetImages(COLORREF textColour, UINT bitmapId, COLORREF key) {
    return SetImages(textColour, ui::LoadSkinBitmap(bitmapId), key);
}

bool CIButton::SetImages(COLORREF textColour, HBITMAP strip, COLORREF key) {
    // One row with a column for each look. Paint uses state_ directly as the column, so the state
    // constants and the order of the pictures must stay in step.
    if (!LoadStrip(strip, 1, 7)) {
        return false;
    }
    return FinishImages(textColour, key);
}

bool CIButton::FinishImages(COLORREF textColour, COLORREF key) {
    textColour_ = textColour;
    key_ = key;
    AddStyle(Hwnd(), BS_OWNERDRAW, BS_TYPEMASK);
    // The outline comes from column 0 alone and serves all states; whatever another cell draws
    // outside it is clipped.
    region_.Reset(RegionFromCell(Strip(), RECT{0, 0, CellWidth(), CellHeight()}, key));
    // Without a region the button stays rectangular, and ComputeState tests the client rectangle
    // instead.
    if (region_) {
        // The window takes its own copy; ours answers the cursor test.
        HRGN windowRegion = ::CreateRectRgn(0, 0, 0, 0);
        ::CombineRgn(windowRegion, region_.Get(), nullptr, RGN_COPY);
        // Once the call succeeds the system owns the region; only a refused one is still ours to
        // delete.
        if (!::SetWindowRgn(Hwnd(), windowRegion, TRUE)) {
            ::DeleteObject(windowRegion);
        }
    }
    AttachPos(Hwnd(), 0);
    ::SetWindowPos(Hwnd(), nullptr, 0, 0, CellWidth(), CellHeight(),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The window has just taken the size of a cell, so the stored rectangle is read again;
    // otherwise a later Offset or Place would bring the old size back.
    AttachPos(Hwnd(), 0);
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
    return true;
}

bool CIButton::SetTooltip(const wchar_t* text, COLORREF textColour, COLORREF background,
                          int delay) {
    // Null stands for the button's own caption, while an empty string is passed on as it is.
    return tip_.Create(Hwnd(), text != nullptr ? text : WindowText(Hwnd()), textColour, background,
                       delay);
}

void CIButton::Enable(bool enable) {
    const bool enabled = ::IsWindowEnabled(Hwnd()) != FALSE;
    if (enabled == enable) {
        return;
    }
    if (!enable) {
        // The platform takes the focus away from a window it disables; the button keeps its
        // focus look for when it comes back.
        keepFocusWhileDisabled_ = focus_;
        // Set before the window is disabled: a WM_KILLFOCUS arriving during that call leaves
        // focus_ alone only if it finds kDisabled together with the kept focus flag.
        state_ = kDisabled;
        ::EnableWindow(Hwnd(), FALSE);
        focus_ = keepFocusWhileDisabled_;
    } else {
        ::EnableWindow(Hwnd(), TRUE);
        if (keepFocusWhileDisabled_) {
            HWND current = ::GetFocus();
            // The focus is taken back only if nothing or just the parent holds it. If the user has
            // moved on to another control, the button gives up its focus look instead.
            if (current == nullptr || current == ::GetParent(Hwnd())) {
                ::SetFocus(Hwnd());
            } else {
                focus_ = false;
            }
        }
        keepFocusWhileDisabled_ = false;
        state_ = focus_ ? kFocus : kNormal;
    }
    // Keeps the two in step, so that the next UpdateState compares against what is shown now.
    previous_ = state_;
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CIButton::SetCursorResource(UINT cursorId) {
    // The skin's resources come first, then the system cursors with the same number. Cursors from
    // LoadCursorW are shared and need no freeing.
    cursor_ = ::LoadCursorW(ui::SkinModule(), MAKEINTRESOURCEW(cursorId));
    if (cursor_ == nullptr) {
        cursor_ = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(cursorId));
    }
}

// Takes a point in client coordinates. Disabled outranks everything, and pressed counts only while
// the cursor is inside: dragging a held, focused button's cursor away gives kFocus, and returning
// gives kPressed again.
int CIButton::ComputeState(POINT cursor) const {
    if (!::IsWindowEnabled(Hwnd())) {
        return kDisabled;
    }
    bool inside;
    if (region_) {
        inside = ::PtInRegion(region_.Get(), cursor.x, cursor.y) != FALSE;
    } else {
        RECT client{};
        ::GetClientRect(Hwnd(), &client);
        inside = ::PtInRect(&client, cursor) != FALSE;
    }
    if (inside) {
        return pressed_ ? kPressed : (focus_ ? kHoverFocus : kHover);
    }
    return focus_ ? kFocus : kNormal;
}

void CIButton::UpdateState() {
    state_ = ComputeState(ui::CursorClientPoint(Hwnd()));
    // Mouse moves arrive constantly; repainting only on a change of state avoids needless drawing.
    if (state_ != previous_) {
        previous_ = state_;
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
    }
}

void CIButton::Paint(HDC dc) {
    const SIZE size = ui::ClientSize(Hwnd());
    // Image and text are composed off screen and copied in one go, so no half-drawn button becomes
    // visible.
    ui::Offscreen buffer(dc, size.cx, size.cy);
    if (!buffer.Valid()) {
        return;
    }
    DrawCell(buffer.Dc(), 0, state_, ui::kNoColour, 0, 0);
    DrawContent(buffer.Dc(), size.cx, size.cy);
    buffer.CopyTo(dc);
}

void CIButton::DrawContent(HDC dc, int width, int height) {
    if (align_ == Align::None) {
        return;
    }
    const std::wstring text = WindowText(Hwnd());
    if (text.empty()) {
        return;
    }
    tomelo::SelectedObject font(dc, WindowFont(Hwnd()));
    ::SetBkMode(dc, TRANSPARENT);
    const SIZE extent = ui::TextSize(dc, text);
    // Both halves are rounded down on their own: a height of 25 and a text height of 14 give 12 -
    // 7 = 5.
    const int y = height / 2 - extent.cy / 2;
    const int x = align_ == Align::Left ? 4 : width / 2 - extent.cx / 2;
    if (::IsWindowEnabled(Hwnd())) {
        ::SetTextColor(dc, textColour_);
        ui::DrawTextAt(dc, x, y, text);
    } else {
        ::SetTextColor(dc, ui::kWhite);
        // The white copy, one pixel right and down, has to come first; the grey text drawn over it
        // then looks engraved.
        ui::DrawTextAt(dc, x + 1, y + 1, text);
        ::SetTextColor(dc, 0x808080);
        ui::DrawTextAt(dc, x, y, text);
    }
}

bool CIButton::HandleReflected(UINT message, WPARAM, LPARAM lparam, LRESULT& result) {
    if (message == WM_DRAWITEM) {
        auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        // A hidden button draws nothing but still reports the request as handled.
        if (::IsWindowVisible(Hwnd())) {
            Paint(item->hDC);
        }
        result = TRUE;
        return true;
    }
    return false;
}

LRESULT CIButton::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    // Relayed before the switch, because some cases return early.
    tip_.Relay(Hwnd(), message, wparam, lparam);
    switch (message) {
        case WM_PAINT:
        case WM_PRINTCLIENT:
            // Until a strip is loaded the platform's own procedure paints the button.
            if (CellWidth() <= 0) {
                break;
            }
            // Worked out afresh at paint time, so cases such as WM_MOUSELEAVE only need to
            // invalidate and the correct look follows here.
            state_ = ComputeState(ui::CursorClientPoint(Hwnd()));
            previous_ = state_;
            ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); });
            return 0;
        case WM_ERASEBKGND:
            // Claims the background as erased; erasing before the buffered copy would cause
            // flicker.
            return 1;
        case WM_MOUSEMOVE:
            TrackMouse(TME_HOVER | TME_LEAVE);
            UpdateState();
            break;
        case WM_MOUSELEAVE:
            ::InvalidateRect(Hwnd(), nullptr, FALSE);
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            pressed_ = true;
            state_ = previous_ = kPressed;
            ::InvalidateRect(Hwnd(), nullptr, FALSE);
            break;
        case WM_LBUTTONUP:
            pressed_ = false;
            // Assumes that the cursor is still over the button. If the release came from outside,
            // the next WM_PAINT works out the true state.
            state_ = previous_ = focus_ ? kHoverFocus : kHover;
            ::InvalidateRect(Hwnd(), nullptr, FALSE);
            break;
        case WM_CAPTURECHANGED:
            // When capture is lost without a button release, no WM_LBUTTONUP comes to clear the
            // flag, and the button would look pressed at the next hover.
            pressed_ = false;
            break;
        case WM_SETFOCUS:
            focus_ = true;
            ::InvalidateRect(Hwnd(), nullptr, FALSE);
            break;
        case WM_KILLFOCUS:
            // Focus lost because Enable(false) disabled the button is not recorded, so that
            // Enable(true) can bring it back.
            if (state_ != kDisabled || !keepFocusWhileDisabled_) {
                focus_ = false;
            }
            ::InvalidateRect(Hwnd(), nullptr, FALSE);
            break;
        case WM_SETCURSOR:
            if (cursor_ != nullptr) {
                ::SetCursor(cursor_);
                // TRUE ends the cursor handling; the default procedure would set the class cursor
                // again.
                return TRUE;
            }
            break;
        case WM_DESTROY:
            // The tooltip goes while the button's window still exists, and the message then
            // continues to the default procedure.
            tip_.Destroy();
            break;
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}

// ---- CICheckBox ----

CICheckBox::~CICheckBox() = default;

bool CICheckBox::CreateBox(HWND parent, UINT id, const std::wstring& text, int x, int y, int width,
                           int height) {
    if (!CreateControl(L"BUTTON", parent, text.c_str(), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0,
                       RECT{x, y, x + width, y + height}, id)) {
        return false;
    }
    ::SendMessageW(Hwnd(), WM_SETFONT, ::SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    return true;
}

bool CICheckBox::SetImages(UINT bitmapId, bool ticked, COLORREF textColour, COLORREF background) {
    return SetImages(ui::LoadSkinBitmap(bitmapId), ticked, textColour, background);
}

bool CICheckBox::SetImages(HBITMAP strip, bool ticked, COLORREF textColour, COLORREF background) {
    AttachPos(Hwnd(), 0);
    // Columns 1 to 4 are the unticked looks: disabled, normal, hover and pressed. Columns 5 to 8
    // repeat them ticked, so adding 4 to a state ticks it.
    if (!LoadStrip(strip, 1, 9)) {
        return false;
    }
    return Finish(ticked, textColour, background);
}

bool CICheckBox::Finish(bool ticked, COLORREF textColour, COLORREF background) {
    textColour_ = textColour;
    background_ = background;
    ticked_ = ticked;
    state_ = ticked ? 6 : 2;
    AddStyle(Hwnd(), BS_OWNERDRAW, BS_TYPEMASK);
    ::SetTimer(Hwnd(), kHoverTimer, kHoverPeriod, nullptr);
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
    return true;
}

bool CICheckBox::InsideWindow(POINT screen) const {
    RECT window{};
    ::GetWindowRect(Hwnd(), &window);
    return ::PtInRect(&window, screen) != FALSE;
}

void CICheckBox::Show(int state) {
    // Poll calls this on each timer tick, so an unchanged state must not cause a repaint.
    if (state != state_) {
        state_ = state;
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
    }
}

// The timer stands in for mouse tracking: it notices the cursor leaving, and also a window that
// other code has enabled or disabled.
void CICheckBox::Poll() {
    POINT cursor{};
    ::GetCursorPos(&cursor);
    int state = InsideWindow(cursor) ? 3 : 2;
    // Disabled outranks hover. A ticked box under the cursor shows 3 + 4 = 7, and a ticked
    // disabled one 1 + 4 = 5.
    if (!::IsWindowEnabled(Hwnd())) {
        state = 1;
    }
    Show(ticked_ ? state + 4 : state);
}

void CICheckBox::SetCheck(bool ticked) {
    ticked_ = ticked;
    // Hover is ignored here; if the cursor is over the box, the next Poll corrects the picture.
    const int state = ::IsWindowEnabled(Hwnd()) ? 2 : 1;
    Show(ticked ? state + 4 : state);
}

void CICheckBox::Paint(HDC dc) {
    const SIZE size = ui::ClientSize(Hwnd());
    ui::Offscreen buffer(dc, size.cx, size.cy);
    if (!buffer.Valid()) {
        return;
    }
    // The cell covers only part of the control, so the whole buffer needs the background colour
    // first.
    ui::FillSolid(buffer.Dc(), 0, 0, size.cx, size.cy, background_);
    DrawCell(buffer.Dc(), 0, state_, ui::kNoColour, 0, 0);
    tomelo::SelectedObject font(buffer.Dc(), WindowFont(Hwnd()));
    ::SetBkMode(buffer.Dc(), TRANSPARENT);
    ::SetTextColor(buffer.Dc(), ::IsWindowEnabled(Hwnd()) ? textColour_ : 0x808080);
    // The text starts 3 pixels after the image. Its top is a fixed 5 pixels above the middle,
    // whatever the font: y is 5 in a box 20 high.
    ui::DrawTextAt(buffer.Dc(), CellWidth() + 3, size.cy / 2 - 5, WindowText(Hwnd()));
    buffer.CopyTo(dc);
}

bool CICheckBox::HandleReflected(UINT message, WPARAM, LPARAM lparam, LRESULT& result) {
    return ui::HandleDrawItemMessage(message, lparam, result, [this](HDC dc) { Paint(dc); });
}

LRESULT CICheckBox::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_TIMER:
            if (wparam == kHoverTimer) {
                Poll();
                return 0;
            }
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            ::KillTimer(Hwnd(), kHoverTimer);
            // The timer has been stopped so that Poll cannot replace the pressed picture while the
            // button is held. The picture still shows the tick as it was before the press.
            Show(ticked_ ? 8 : 4);
            // The tick changes on the press, not on the release, so BM_GETCHECK reports the new
            // value while the button is still down.
            ticked_ = !ticked_;
            break;
        case WM_LBUTTONUP: {
            // The message gives client coordinates, but InsideWindow compares with the window's
            // rectangle on the screen.
            POINT point = MessagePoint(lparam);
            ::ClientToScreen(Hwnd(), &point);
            if (!InsideWindow(point)) {
                // A release outside cancels the click: an unticked box became ticked on the press
                // and is unticked again here. The hover picture shown next lasts until the
                // restarted timer polls.
                ticked_ = !ticked_;
            }
            Show(ticked_ ? 7 : 3);
            ::SetTimer(Hwnd(), kHoverTimer, kHoverPeriod, nullptr);
            break;
        }
        case BM_GETCHECK:
            // An owner-drawn button keeps no check state of its own, so the check messages are
            // answered from ticked_. That lets IsDlgButtonChecked and CheckDlgButton work as
            // usual.
            return ticked_ ? BST_CHECKED : BST_UNCHECKED;
        case BM_SETCHECK:
            // Anything but BST_CHECKED, including the indeterminate value, clears the tick.
            SetCheck(wparam == BST_CHECKED);
            return 0;
        case WM_DESTROY:
            ::KillTimer(Hwnd(), kHoverTimer);
            break;
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}

// ---- CIRadBtn / CIRadArr ----

CIRadBtn::~CIRadBtn() = default;

bool CIRadBtn::Selected() const {
    // No button stores a flag of its own. Comparing with the group's one index means that two
    // buttons cannot be selected together.
    return group_ != nullptr && group_->selected_ == index_;
}

void CIRadBtn::Show(int state) {
    if (state != state_) {
        state_ = state;
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
    }
}

void CIRadBtn::Poll() {
    POINT cursor{};
    ::GetCursorPos(&cursor);
    RECT window{};
    ::GetWindowRect(Hwnd(), &window);
    // The numbering is that of CICheckBox: 1 disabled, 2 normal, 3 hover, 4 pressed, and 4 more
    // when selected.
    int state = ::PtInRect(&window, cursor) ? 3 : 2;
    if (!::IsWindowEnabled(Hwnd())) {
        state = 1;
    }
    Show(Selected() ? state + 4 : state);
}

void CIRadBtn::Paint(HDC dc) {
    // Strip, colours and key all belong to the group, so a button without one has nothing to draw
    // with.
    if (group_ == nullptr) {
        return;
    }
    const SIZE size = ui::ClientSize(Hwnd());
    ui::Offscreen buffer(dc, size.cx, size.cy);
    if (!buffer.Valid()) {
        return;
    }
    ui::FillSolid(buffer.Dc(), 0, 0, size.cx, size.cy, group_->background_);
    group_->strip_.DrawCell(buffer.Dc(), 0, state_, group_->key_, 0, 0);
    tomelo::SelectedObject font(buffer.Dc(), WindowFont(Hwnd()));
    ::SetBkMode(buffer.Dc(), TRANSPARENT);
    ::SetTextColor(buffer.Dc(), ::IsWindowEnabled(Hwnd()) ? group_->textColour_ : 0x808080);
    // The text position is fixed at (16, 1) and does not follow the cell width, so a wider picture
    // would run under the text.
    ui::DrawTextAt(buffer.Dc(), 16, 1, WindowText(Hwnd()));
    buffer.CopyTo(dc);
}

bool CIRadBtn::HandleReflected(UINT message, WPARAM, LPARAM lparam, LRESULT& result) {
    return ui::HandleDrawItemMessage(message, lparam, result, [this](HDC dc) { Paint(dc); });
}

LRESULT CIRadBtn::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_TIMER:
            if (wparam == kHoverTimer) {
                Poll();
                return 0;
            }
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            ::KillTimer(Hwnd(), kHoverTimer);
            // The press changes only the picture; unlike the check box, the selection waits for
            // the release.
            Show(Selected() ? 8 : 4);
            break;
        case WM_LBUTTONUP: {
            POINT point = MessagePoint(lparam);
            RECT client{};
            ::GetClientRect(Hwnd(), &client);
            // Point and rectangle are both in client coordinates here, so nothing is converted. A
            // release outside leaves the group's choice as it was.
            if (::PtInRect(&client, point) && group_ != nullptr) {
                group_->Select(index_);
                // Select has just given this button the plain selected look, 6; the cursor is over
                // it, so the hover look replaces that.
                Show(7);
            } else {
                Show(Selected() ? 6 : 2);
            }
            ::SetTimer(Hwnd(), kHoverTimer, kHoverPeriod, nullptr);
            break;
        }
        case BM_GETCHECK:
            return Selected() ? BST_CHECKED : BST_UNCHECKED;
        case WM_DESTROY:
            ::KillTimer(Hwnd(), kHoverTimer);
            break;
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}

bool CIRadArr::Bind(HWND dialog, const std::vector<int>& ids) {
    buttons_.clear();
    for (size_t i = 0; i < ids.size(); ++i) {
        auto button = std::make_unique<CIRadBtn>();
        HWND control = ::GetDlgItem(dialog, ids[i]);
        // All or nothing: one missing or refused control drops the buttons bound so far.
        if (control == nullptr || !button->Subclass(control)) {
            buttons_.clear();
            return false;
        }
        // The button keeps a plain pointer to the group, so the group must stay at its address as
        // long as its buttons live.
        button->group_ = this;
        // The index is the place in ids, not the control id: for the ids 1001 and 1005 the buttons
        // are 0 and 1.
        button->index_ = static_cast<int>(i);
        button->AttachPos(control, 0);
        buttons_.push_back(std::move(button));
    }
    return true;
}

bool CIRadArr::Init(UINT bitmapId, COLORREF key, int selected) {
    return Init(ui::LoadSkinBitmap(bitmapId), key, selected);
}

bool CIRadArr::Init(HBITMAP strip, COLORREF key, int selected) {
    if (!strip_.LoadStrip(strip, 1, 9)) {
        return false;
    }
    return Finish(key, selected);
}

bool CIRadArr::Finish(COLORREF key, int selected) {
    key_ = key;
    // Only buttons that are already bound get the owner-draw style and the timer, so Bind has to
    // come before Init.
    for (auto& button : buttons_) {
        AddStyle(button->Hwnd(), BS_OWNERDRAW, BS_TYPEMASK);
        ::SetTimer(button->Hwnd(), kHoverTimer, kHoverPeriod, nullptr);
    }
    Select(selected);
    return true;
}

void CIRadArr::Select(int index) {
    // An index that no button has, such as -1, leaves the whole group unselected.
    selected_ = index;
    for (auto& button : buttons_) {
        const int base = ::IsWindowEnabled(button->Hwnd()) ? 2 : 1;
        // An enabled button gets 6 if chosen and 2 if not; a disabled one gets 5 or 1. Hover is
        // left to the next Poll.
        button->Show(button->index_ == index ? base + 4 : base);
        ::InvalidateRect(button->Hwnd(), nullptr, FALSE);
    }
}

// ---- CIEdit ----

CIEdit::~CIEdit() = default;

bool CIEdit::CreateEdit(HWND parent, UINT id, int x, int y, int width, int height, DWORD style) {
    if (!CreateControl(L"EDIT", parent, L"", WS_CHILD | style, 0, RECT{x, y, x + width, y + height},
                       id)) {
        return false;
    }
    ::SendMessageW(Hwnd(), WM_SETFONT, ::SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    AttachPos(Hwnd(), 0);
    return true;
}

bool CIEdit::AttachEdit(HWND edit) {
    if (!Subclass(edit)) {
        return false;
    }
    AttachPos(edit, 0);
    // The stored rectangle must be read first, since Grow works on it; an attached edit ends up
    // two pixels lower in height.
    Grow(0, -2);
    return true;
}

void CIEdit::SetColours(COLORREF text, COLORREF background) {
    text_ = text;
    background_ = background;
    // The brush is a member because HandleReflected hands its handle to the system, which uses it
    // after that call has returned and does not delete it.
    brush_.Reset(::CreateSolidBrush(background));
    ::InvalidateRect(Hwnd(), nullptr, TRUE);
}

bool CIEdit::Accepts(wchar_t c) const {
    if (filters_ & kLocked) {
        return false;
    }
    // wcschr also finds the terminating zero, so without the last test a zero character would
    // count as forbidden.
    if ((filters_ & kFileName) && wcschr(L"\"*/:<>?\\|", c) != nullptr && c != 0) {
        return false;
    }
    // Codes below 20 pass although they are not digits, so Backspace (8) keeps working.
    if ((filters_ & kDigits) && !(c >= L'0' && c <= L'9') && c >= 20) {
        return false;
    }
    return true;
}

void CIEdit::PaintBorder() {
    if (::GetWindowLongW(Hwnd(), GWL_STYLE) & ES_MULTILINE) {
        return;
    }
    RECT window{};
    ::GetWindowRect(Hwnd(), &window);
    POINT origin{0, 0};
    ::ClientToScreen(Hwnd(), &origin);
    // A window DC starts at the window's corner, not the client's, so the frames are shifted by
    // this distance.
    const int cx = origin.x - window.left;
    const int cy = origin.y - window.top;
    const SIZE client = ui::ClientSize(Hwnd());
    HDC dc = ::GetWindowDC(Hwnd());
    // With the client area 100 by 20 at offset (5, 5), the outer frame starts at (2, 1) and
    // measures 106 by 26; the white one inside it starts at (3, 2) and measures 104 by 24.
    ui::Frame3d(dc, cx - 3, cy - 4, client.cx + 6, client.cy + 6, 0x808080, 0xBEBEBE);
    ui::Frame3d(dc, cx - 2, cy - 3, client.cx + 4, client.cy + 4, ui::kWhite, ui::kWhite);
    ::ReleaseDC(Hwnd(), dc);
}

bool CIEdit::HandleReflected(UINT message, WPARAM wparam, LPARAM, LRESULT& result) {
    // A read-only or disabled edit asks with WM_CTLCOLORSTATIC; answering both keeps its colours
    // the same in every mode.
    if (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORSTATIC) {
        HDC dc = reinterpret_cast<HDC>(wparam);
        ::SetTextColor(dc, text_);
        ::SetBkColor(dc, background_);
        // The background colour set above lies only behind the characters; the returned brush
        // fills the rest.
        result = reinterpret_cast<LRESULT>(brush_.Get());
        return true;
    }
    return false;
}

LRESULT CIEdit::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CHAR:
            if (!Accepts(static_cast<wchar_t>(wparam))) {
                // Returning without the default procedure swallows the character.
                return 0;
            }
            break;
        case WM_CONTEXTMENU:
            // The platform's edit menu offers cut and paste, which a locked field must not allow.
            if (filters_ & kLocked) {
                return 0;
            }
            break;
        case WM_NCPAINT: {
            // The platform draws its border first, as it would otherwise paint over the frames.
            const LRESULT result = DefaultProc(message, wparam, lparam);
            PaintBorder();
            return result;
        }
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}

// ---- CIStaticEx ----

CIStaticEx::~CIStaticEx() {
    tip_.Destroy();
}

bool CIStaticEx::CreateLabel(HWND parent, const std::wstring& text, int x, int y, int width,
                             int height, UINT id) {
    // Without SS_NOTIFY a static lets mouse messages fall through to its parent, and the tooltip
    // would have nothing to relay.
    if (!CreateControl(L"STATIC", parent, text.c_str(), WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0,
                       RECT{x, y, x + width, y + height}, id)) {
        return false;
    }
    ::SendMessageW(Hwnd(), WM_SETFONT, ::SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    AttachPos(Hwnd(), 0);
    return true;
}

bool CIStaticEx::AttachLabel(HWND label) {
    if (!Subclass(label)) {
        return false;
    }
    AddStyle(label, SS_NOTIFY);
    AttachPos(label, 0);
    return true;
}

void CIStaticEx::InvalidateUnderLabel() {
    HWND parent = ::GetParent(Hwnd());
    if (parent != nullptr) {
        // A label without a background colour draws only its text, so the parent has to repaint
        // the area below, or the old text would show through the new.
        const RECT rect = ui::RectInParent(Hwnd());
        ::InvalidateRect(parent, &rect, TRUE);
    }
    ::InvalidateRect(Hwnd(), nullptr, TRUE);
}

void CIStaticEx::SetText(const std::wstring& text) {
    ::SetWindowTextW(Hwnd(), text.c_str());
    // The tooltip takes the label's text even if SetTooltip had given it a different one.
    tip_.SetText(text);
    InvalidateUnderLabel();
}

void CIStaticEx::SetTextColour(COLORREF colour) {
    textColour_ = colour;
    InvalidateUnderLabel();
}

bool CIStaticEx::SetTooltip(const wchar_t* text, COLORREF textColour, COLORREF background,
                            int delay) {
    return tip_.Create(Hwnd(), text != nullptr ? text : WindowText(Hwnd()), textColour, background,
                       delay);
}

void CIStaticEx::Paint(HDC dc) {
    RECT client{};
    ::GetClientRect(Hwnd(), &client);
    tomelo::SelectedObject font(dc, WindowFont(Hwnd()));
    // kNoColour leaves the parent's pixels in place, which makes the label look transparent.
    if (background_ != ui::kNoColour) {
        ui::FillSolid(dc, client, background_);
    }
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, textColour_);
    DrawContent(dc, client);
}

void CIStaticEx::DrawContent(HDC dc, const RECT& client) {
    std::wstring text = WindowText(Hwnd());
    RECT rect = client;
    // This mode honours line breaks, shows "&" as it stands and ignores alignment_.
    if (rectMode_) {
        ::DrawTextW(dc, text.c_str(), -1, &rect, DT_LEFT | DT_TOP | DT_NOPREFIX);
        return;
    }
    const SIZE extent = ui::TextSize(dc, text);
    int x = 0;
    // 1 aligns right, 0 centres, and other values stay left. A text 30 wide in a label of 100
    // starts at 70, 35 or 0.
    if (alignment_ == 1) {
        x = client.right - extent.cx;
    } else if (alignment_ == 0) {
        x = client.right / 2 - extent.cx / 2;
    }
    ui::DrawTextAt(dc, x, 0, text);
}

LRESULT CIStaticEx::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    tip_.Relay(Hwnd(), message, wparam, lparam);
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_SETTEXT: {
            // The platform static paints on its own when its text changes.
            const LRESULT result = ::DefWindowProcW(Hwnd(), message, wparam, lparam);
            // Text can also arrive from outside, for instance through SetDlgItemTextW, and needs
            // the same repaint as in SetText.
            InvalidateUnderLabel();
            return result;
        }
        case WM_DESTROY:
            tip_.Destroy();
            break;
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}

// ---- CIPic ----

CIPic::~CIPic() = default;

bool CIPic::CreatePic(HWND parent, int x, int y, UINT id) {
    // One pixel square is only a start; SetBitmap gives the control the size of its picture.
    if (!CreateControl(L"STATIC", parent, L"", WS_CHILD | WS_VISIBLE, 0, RECT{x, y, x + 1, y + 1},
                       id)) {
        return false;
    }
    AttachPos(Hwnd(), 0);
    return true;
}

bool CIPic::SetBitmap(UINT bitmapId) {
    return SetBitmap(ui::LoadSkinBitmap(bitmapId));
}

bool CIPic::SetBitmap(HBITMAP bitmap) {
    bitmap_.Reset(bitmap);
    // A null bitmap drops the former picture and returns false, but the window keeps its size.
    if (!bitmap_) {
        return false;
    }
    const SIZE size = ui::BitmapSize(bitmap);
    ::SetWindowPos(Hwnd(), nullptr, 0, 0, size.cx, size.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Read again because the resize has made the stored rectangle out of date.
    AttachPos(Hwnd(), 0);
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
    return true;
}

void CIPic::Paint(HDC dc) {
    DrawContent(dc);
}

void CIPic::DrawContent(HDC dc) {
    // The picture is drawn at its own size, never scaled to the window.
    const SIZE size = ui::BitmapSize(bitmap_.Get());
    ui::BlitBitmap(dc, 0, 0, size.cx, size.cy, bitmap_.Get(), 0, 0);
}

LRESULT CIPic::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    if (message == WM_ERASEBKGND) {
        return 1;
    }
    return DefaultProc(message, wparam, lparam);
}

// ---- CIcon ----

CIcon::~CIcon() = default;

bool CIcon::CreateIcon(HWND parent, int x, int y, int size, UINT id) {
    if (!CreateControl(L"STATIC", parent, L"", WS_CHILD | WS_VISIBLE, 0,
                       RECT{x, y, x + size, y + size}, id)) {
        return false;
    }
    AttachPos(Hwnd(), 0);
    return true;
}

void CIcon::Paint(HDC dc) {
    DrawContent(dc);
}

void CIcon::DrawContent(HDC dc) {
    HICON icon = icon_;
    if (icon == nullptr) {
        // Falls back on the icon the static itself holds, such as one set with STM_SETICON or by a
        // dialog template.
        icon = reinterpret_cast<HICON>(::SendMessageW(Hwnd(), STM_GETICON, 0, 0));
    }
    if (icon != nullptr) {
        // The icon is stretched to the client area, so the control's size decides how large it
        // appears.
        const SIZE size = ui::ClientSize(Hwnd());
        ::DrawIconEx(dc, 0, 0, icon, size.cx, size.cy, 0, nullptr, DI_NORMAL);
    }
}

LRESULT CIcon::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    return DefaultProc(message, wparam, lparam);
}

// ---- CILink ----

CILink::~CILink() = default;

bool CILink::CreateLink(HWND parent, const std::wstring& text, int x, int y, int width, int height,
                        UINT id) {
    if (!CreateControl(L"STATIC", parent, text.c_str(), WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0,
                       RECT{x, y, x + width, y + height}, id)) {
        return false;
    }
    AttachPos(Hwnd(), 0);
    return true;
}

void CILink::Setup(const std::wstring& target, COLORREF background, HFONT font, COLORREF hover,
                   COLORREF normal) {
    target_ = target;
    background_ = background;
    // Only the handle is kept, so the font must exist as long as the link paints. Null selects the
    // window's own font.
    font_ = font;
    hover_ = hover;
    normal_ = normal;
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CILink::Paint(HDC dc) {
    const SIZE size = ui::ClientSize(Hwnd());
    ui::Offscreen buffer(dc, size.cx, size.cy);
    if (!buffer.Valid()) {
        return;
    }
    DrawContent(buffer.Dc(), size.cx, size.cy);
    buffer.CopyTo(dc);
}

void CILink::DrawContent(HDC dc, int width, int height) {
    ui::FillSolid(dc, 0, 0, width, height, background_);
    tomelo::SelectedObject font(dc, font_ != nullptr ? font_ : WindowFont(Hwnd()));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, hot_ ? hover_ : normal_);
    ui::DrawTextAt(dc, 0, 0, WindowText(Hwnd()));
}

void CILink::Open() {
    // The "open" verb leaves it to the shell to choose the program registered for the target. With
    // an empty target only the beep below remains.
    if (!target_.empty()) {
        ::ShellExecuteW(nullptr, L"open", target_.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    ::MessageBeep(MB_ICONINFORMATION);
}

LRESULT CILink::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_SETCURSOR:
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            // TRUE keeps the default procedure from replacing the hand with the class cursor.
            return TRUE;
        case WM_MOUSEMOVE:
            // Tracking and repainting are needed only on entry; further moves over a hot link
            // change nothing.
            if (!hot_) {
                hot_ = true;
                TrackMouse(TME_LEAVE);
                ::InvalidateRect(Hwnd(), nullptr, FALSE);
            }
            break;
        case WM_MOUSELEAVE:
            // The leave message has used up the tracking request; clearing the flag lets the next
            // move make a new one.
            hot_ = false;
            ::InvalidateRect(Hwnd(), nullptr, FALSE);
            break;
        case WM_LBUTTONUP:
            Open();
            break;
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}
