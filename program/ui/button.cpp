#include "ui/button.h"

CIButton::~CIButton() {
    tip_.Destroy();
}

bool CIButton::CreateButton(HWND parent, UINT id, const std::wstring& text, int x, int y, int width,
                            int height, DWORD style) {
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
    if (!LoadStrip(strip, 1, 7)) {
        return false;
    }
    return FinishImages(textColour, key);
}

bool CIButton::FinishImages(COLORREF textColour, COLORREF key) {
    textColour_ = textColour;
    key_ = key;
    ui::ChangeStyle(Hwnd(), BS_OWNERDRAW, BS_TYPEMASK);
    region_.Reset(RegionFromCell(Strip(), RECT{0, 0, CellWidth(), CellHeight()}, key));
    if (region_) {
        // The window takes its own copy; ours answers the cursor test.
        HRGN windowRegion = ::CreateRectRgn(0, 0, 0, 0);
        ::CombineRgn(windowRegion, region_.Get(), nullptr, RGN_COPY);
        // After a successful call the system owns the region handle, so it is deleted here only on
        // failure.
        if (!::SetWindowRgn(Hwnd(), windowRegion, TRUE)) {
            ::DeleteObject(windowRegion);
        }
    }
    AttachPos(Hwnd(), 0);
    ::SetWindowPos(Hwnd(), nullptr, 0, 0, CellWidth(), CellHeight(),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    AttachPos(Hwnd(), 0);
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
    return true;
}

bool CIButton::SetTooltip(const wchar_t* text, COLORREF textColour, COLORREF background,
                          int delay) {
    return tip_.Create(Hwnd(), text != nullptr ? text : ui::WindowText(Hwnd()), textColour,
                       background, delay);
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
        // Set before the window is disabled: a WM_KILLFOCUS arriving during the call then finds
        // kDisabled with the kept flag and leaves focus_ alone.
        state_ = kDisabled;
        ::EnableWindow(Hwnd(), FALSE);
        focus_ = keepFocusWhileDisabled_;
    } else {
        ::EnableWindow(Hwnd(), TRUE);
        if (keepFocusWhileDisabled_) {
            // The button takes the focus back only when no window of this thread holds it or the
            // parent does; otherwise the current holder keeps it and the button drops its focus
            // look.
            HWND current = ::GetFocus();
            if (current == nullptr || current == ::GetParent(Hwnd())) {
                ::SetFocus(Hwnd());
            } else {
                focus_ = false;
            }
        }
        keepFocusWhileDisabled_ = false;
        state_ = focus_ ? kFocus : kNormal;
    }
    previous_ = state_;
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CIButton::SetCursorResource(UINT cursorId) {
    cursor_ = ::LoadCursorW(ui::SkinModule(), MAKEINTRESOURCEW(cursorId));
    if (cursor_ == nullptr) {
        // A null module selects the system's own cursors, so an id such as 32649 (the hand) works
        // when the skin module has no cursor with that id.
        cursor_ = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(cursorId));
    }
}

// The disabled look wins over the rest, and a press shows only while the cursor is inside. With
// pressed_ and focus_ set, the result is kPressed (3) inside, kFocus (5) once dragged off and 3
// again on return.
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
    if (state_ != previous_) {
        previous_ = state_;
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
    }
}

void CIButton::Paint(HDC dc) {
    const SIZE size = ui::ClientSize(Hwnd());
    ui::PaintOffscreen(dc, size.cx, size.cy, [&](HDC buffer) {
        // The state value doubles as the cell number, so the enum values must stay in step with
        // the strip's order.
        DrawCell(buffer, 0, state_, ui::kNoColour, 0, 0);
        DrawContent(buffer, size.cx, size.cy);
    });
}

void CIButton::DrawContent(HDC dc, int width, int height) {
    if (align_ == Align::None) {
        return;
    }
    const std::wstring text = ui::WindowText(Hwnd());
    if (text.empty()) {
        return;
    }
    tomelo::SelectedObject font(dc, ui::WindowFont(Hwnd()));
    ::SetBkMode(dc, TRANSPARENT);
    const SIZE extent = ui::TextSize(dc, text);
    const int y = height / 2 - extent.cy / 2;
    const int x = align_ == Align::Left ? 4 : width / 2 - extent.cx / 2;
    if (::IsWindowEnabled(Hwnd())) {
        ::SetTextColor(dc, textColour_);
        ui::DrawTextAt(dc, x, y, text);
    } else {
        ::SetTextColor(dc, palette::kButtonDisabledShadow);
        ui::DrawTextAt(dc, x + 1, y + 1, text);
        ::SetTextColor(dc, palette::kButtonDisabledText);
        ui::DrawTextAt(dc, x, y, text);
    }
}

bool CIButton::HandleReflected(UINT message, WPARAM, LPARAM lparam, LRESULT& result) {
    if (message == WM_DRAWITEM) {
        auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        if (::IsWindowVisible(Hwnd())) {
            Paint(item->hDC);
        }
        result = TRUE;
        return true;
    }
    return false;
}

LRESULT CIButton::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    tip_.Relay(Hwnd(), message, wparam, lparam);
    switch (message) {
        case WM_PAINT:
        case WM_PRINTCLIENT:
            if (CellWidth() <= 0) {
                break;
            }
            // The focus and leave cases invalidate without touching state_, so their new look is
            // worked out here; previous_ follows so that the next mouse move compares with what
            // was drawn.
            state_ = ComputeState(ui::CursorClientPoint(Hwnd()));
            previous_ = state_;
            ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); });
            return 0;
        case WM_ERASEBKGND:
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
            state_ = previous_ = focus_ ? kHoverFocus : kHover;
            ::InvalidateRect(Hwnd(), nullptr, FALSE);
            break;
        case WM_CAPTURECHANGED:
            // Capture can be taken away without a WM_LBUTTONUP; the flag would then stay set and
            // show the pressed look on the next hover.
            pressed_ = false;
            break;
        case WM_SETFOCUS:
            focus_ = true;
            ::InvalidateRect(Hwnd(), nullptr, FALSE);
            break;
        case WM_KILLFOCUS:
            if (state_ != kDisabled || !keepFocusWhileDisabled_) {
                focus_ = false;
            }
            ::InvalidateRect(Hwnd(), nullptr, FALSE);
            break;
        case WM_SETCURSOR:
            if (cursor_ != nullptr) {
                ::SetCursor(cursor_);
                // TRUE stops further cursor handling, which would put the class cursor back.
                return TRUE;
            }
            break;
        case WM_DESTROY:
            tip_.Destroy();
            break;
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}
