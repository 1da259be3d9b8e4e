// clang-format off
#include "ui/link.h"
#include <shellapi.h>
// clang-format on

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

// The font stays a plain handle that the link does not delete, so the caller must keep it alive
// while the link can paint; null falls back to the window's own font.
void CILink::Setup(const std::wstring& target, COLORREF background, HFONT font, COLORREF hover,
                   COLORREF normal) {
    target_ = target;
    background_ = background;
    font_ = font;
    hover_ = hover;
    normal_ = normal;
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CILink::Paint(HDC dc) {
    const SIZE size = ui::ClientSize(Hwnd());
    ui::PaintOffscreen(dc, size.cx, size.cy,
                       [&](HDC buffer) { DrawContent(buffer, size.cx, size.cy); });
}

void CILink::DrawContent(HDC dc, int width, int height) {
    if (background_ == ui::kNoColour) {
        ui::PaintParentBackground(Hwnd(), dc);
    } else {
        ui::FillSolid(dc, 0, 0, width, height, background_);
    }
    tomelo::SelectedObject font(dc, font_ != nullptr ? font_ : ui::WindowFont(Hwnd()));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, hot_ ? hover_ : normal_);
    ui::DrawTextAt(dc, 0, 0, ui::WindowText(Hwnd()));
}

// An empty target skips the shell call, but the beep sounds either way.
void CILink::Open() {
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
            // DrawContent covers the whole client area, so erasing it first would add nothing but
            // flicker.
            return 1;
        case WM_SETCURSOR:
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            // TRUE ends the cursor handling here; passed on, the message would let the default
            // procedure put the class cursor back over the hand.
            return TRUE;
        case WM_MOUSEMOVE:
            // The first move over the link asks for WM_MOUSELEAVE. One leave uses the request up
            // and clears hot_, so the next entry asks again.
            if (!hot_) {
                hot_ = true;
                TrackMouse(TME_LEAVE);
                ::InvalidateRect(Hwnd(), nullptr, FALSE);
            }
            break;
        case WM_MOUSELEAVE:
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
