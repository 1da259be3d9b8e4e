#include "ui/split.h"

#include <windowsx.h>

CISplit::~CISplit() = default;

bool CISplit::CreateSplit(HWND parent, UINT id, int x, int y, int width, int height,
                          Orientation orientation) {
    orientation_ = orientation;
    if (!CreateControl(L"BUTTON", parent, L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0,
                       RECT{x, y, x + width, y + height}, id)) {
        return false;
    }
    AttachPos(Hwnd(), 0);
    // A vertical bar travels sideways, hence the west-east arrows. This overwrites a cursor given
    // earlier, so SetSplitCursor has to come after CreateSplit.
    cursor_ =
        ::LoadCursorW(nullptr, orientation == Orientation::Vertical ? IDC_SIZEWE : IDC_SIZENS);
    return true;
}

bool CISplit::SetPicture(UINT id, const wchar_t* type) {
    return SetPicture(ResourceStream(id, type));
}

bool CISplit::SetPicture(std::unique_ptr<StreamRecord> record) {
    const bool ok = picture_.Load(std::move(record));
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
    return ok;
}

bool CISplit::MoveBy(int d) {
    // The send is synchronous, so the address of the local d stays valid while the parent reads or
    // rewrites it. A reply of 0 refuses the move.
    if (::SendMessageW(::GetParent(Hwnd()), WM_USER, reinterpret_cast<WPARAM>(Hwnd()),
                       reinterpret_cast<LPARAM>(&d)) == 0) {
        return false;
    }
    total_ += d;
    if (orientation_ == Orientation::Vertical) {
        Offset(d, 0);
    } else {
        Offset(0, d);
    }
    ::InvalidateRect(::GetParent(Hwnd()), nullptr, TRUE);
    return true;
}

void CISplit::DrawContent(HDC dc, int width, int height) {
    if (picture_.IsNull()) {
        return;
    }
    const int pw = picture_.Width();
    const int ph = picture_.Height();
    if (orientation_ == Orientation::Vertical) {
        // The bottom pixel row is stretched over the full height, then the picture goes in the
        // middle: height 300 and picture height 40 put it at y 130.
        picture_.Draw(dc, RECT{0, 0, pw, height}, RECT{0, ph - 1, pw, ph});
        picture_.Draw(dc, 0, (height - ph) / 2);
    } else {
        picture_.Draw(dc, RECT{0, 0, width, ph}, RECT{0, 0, 1, ph});
        picture_.Draw(dc, (width - pw) / 2, 0);
    }
}

void CISplit::Paint(HDC dc) {
    const SIZE size = ui::ClientSize(Hwnd());
    ui::PaintOffscreen(dc, size.cx, size.cy, [&](HDC buffer) {
        ui::FillSolid(buffer, 0, 0, size.cx, size.cy, palette::kDialogBody);
        DrawContent(buffer, size.cx, size.cy);
    });
}

bool CISplit::HandleReflected(UINT message, WPARAM, LPARAM lparam, LRESULT& result) {
    return ui::HandleDrawItemMessage(message, lparam, result, [this](HDC dc) { Paint(dc); });
}

LRESULT CISplit::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    switch (message) {
        case WM_ERASEBKGND:
            // Paint covers the whole client area, so a separate erase would only flicker.
            return 1;
        case WM_SETCURSOR:
            if (cursor_ != nullptr) {
                ::SetCursor(cursor_);
                return TRUE;
            }
            break;
        case WM_LBUTTONDOWN:
            press_ = POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            pressed_ = true;
            ::SetCapture(Hwnd());
            return 0;
        case WM_LBUTTONUP: {
            if (pressed_) {
                pressed_ = false;
                // Capture can deliver points outside the bar, so the coordinates are signed: a
                // press at x 3 and a release at x -20 give d = -23.
                const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
                const int d =
                    orientation_ == Orientation::Vertical ? point.x - press_.x : point.y - press_.y;
                // A click without movement still asks the parent on a vertical bar, with d = 0; a
                // horizontal bar drops it.
                if (orientation_ == Orientation::Vertical || d != 0) {
                    MoveBy(d);
                }
            }
            if (::GetCapture() == Hwnd()) {
                ::ReleaseCapture();
            }
            return 0;
        }
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}
