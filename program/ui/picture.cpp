/*
 * Wraps two static controls that paint themselves, one for a bitmap and one for an icon. WM_PAINT
 * goes through HandleMessage to Paint and on to the virtual DrawContent, and AttachPos records the
 * control's place after creation and after each resize made here.
 */
#include "ui/picture.h"

CIPic::~CIPic() = default;

bool CIPic::CreatePic(HWND parent, int x, int y, UINT id) {
    // Starts at 1 by 1 pixel; SetBitmap gives the real size.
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
    // The previous bitmap is given up even if the new one is null; the window then keeps its old
    // size.
    bitmap_.Reset(bitmap);
    if (!bitmap_) {
        return false;
    }
    const SIZE size = ui::BitmapSize(bitmap);
    ::SetWindowPos(Hwnd(), nullptr, 0, 0, size.cx, size.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The resize above bypassed the position mix-in, so its rectangle is read again.
    AttachPos(Hwnd(), 0);
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
    return true;
}

void CIPic::Paint(HDC dc) {
    DrawContent(dc);
}

void CIPic::DrawContent(HDC dc) {
    const SIZE size = ui::BitmapSize(bitmap_.Get());
    ui::BlitBitmap(dc, 0, 0, size.cx, size.cy, bitmap_.Get(), 0, 0);
}

LRESULT CIPic::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    if (message == WM_ERASEBKGND) {
        // Suppresses the background fill to avoid flicker.
        return 1;
    }
    return DefaultProc(message, wparam, lparam);
}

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
        // Without an icon from SetIcon, the one held by the static control itself is used, scaled
        // to the client area.
        icon = reinterpret_cast<HICON>(::SendMessageW(Hwnd(), STM_GETICON, 0, 0));
    }
    if (icon != nullptr) {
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
