#include "ui/edit.h"

#include <cwchar>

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
    Grow(0, -2);
    return true;
}

void CIEdit::SetColours(COLORREF text, COLORREF background) {
    text_ = text;
    background_ = background;
    brush_.Reset(::CreateSolidBrush(background));
    ::InvalidateRect(Hwnd(), nullptr, TRUE);
}

bool CIEdit::Accepts(wchar_t c) const {
    if (filters_ & kLocked) {
        return false;
    }
    if ((filters_ & kFileName) && wcschr(L"\"*/:<>?\\|", c) != nullptr && c != 0) {
        return false;
    }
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
    const int cx = origin.x - window.left;
    const int cy = origin.y - window.top;
    const SIZE client = ui::ClientSize(Hwnd());
    HDC dc = ::GetWindowDC(Hwnd());
    ui::Frame3d(dc, cx - 3, cy - 4, client.cx + 6, client.cy + 6, 0x808080, 0xBEBEBE);
    ui::Frame3d(dc, cx - 2, cy - 3, client.cx + 4, client.cy + 4, ui::kWhite, ui::kWhite);
    ::ReleaseDC(Hwnd(), dc);
}

bool CIEdit::HandleReflected(UINT message, WPARAM wparam, LPARAM, LRESULT& result) {
    if (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORSTATIC) {
        HDC dc = reinterpret_cast<HDC>(wparam);
        ::SetTextColor(dc, text_);
        ::SetBkColor(dc, background_);
        result = reinterpret_cast<LRESULT>(brush_.Get());
        return true;
    }
    return false;
}

LRESULT CIEdit::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CHAR:
            if (!Accepts(static_cast<wchar_t>(wparam))) {
                return 0;
            }
            break;
        case WM_CONTEXTMENU:
            if (filters_ & kLocked) {
                return 0;
            }
            break;
        case WM_NCPAINT: {
            const LRESULT result = DefaultProc(message, wparam, lparam);
            PaintBorder();
            return result;
        }
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}
