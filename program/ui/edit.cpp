/*
 * Gives an edit control its own text colours, frame and typing rules. Creating and attaching both
 * force a frame recalculation, whose WM_NCCALCSIZE reserves room for the border that WM_NCPAINT
 * later draws. Colours take a separate path, through the control-colour messages that reach
 * HandleReflected. Multi-line edits skip the border steps and keep the default frame handling.
 */
#include "ui/edit.h"

#include <cwchar>

CIEdit::~CIEdit() = default;

bool CIEdit::CreateEdit(HWND parent, UINT id, int x, int y, int width, int height, DWORD style) {
    if (!CreateControl(L"EDIT", parent, L"", WS_CHILD | style, 0, RECT{x, y, x + width, y + height},
                       id)) {
        return false;
    }
    ::SendMessageW(Hwnd(), WM_SETFONT, ::SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    FrameChanged();
    AttachPos(Hwnd(), 0);
    return true;
}

bool CIEdit::AttachEdit(HWND edit) {
    if (!Subclass(edit)) {
        return false;
    }
    // The edit worked out its client area before it was subclassed, so it must recalculate to make
    // room for the border.
    FrameChanged();
    AttachPos(edit, 0);
    Grow(0, -2);
    return true;
}

void CIEdit::SetColours(COLORREF text, COLORREF background) {
    text_ = text;
    background_ = background;
    // HandleReflected hands this brush out for painting, so it stays a member and changes together
    // with the background colour.
    brush_.Reset(::CreateSolidBrush(background));
    ::InvalidateRect(Hwnd(), nullptr, TRUE);
}

bool CIEdit::Accepts(wchar_t c) const {
    if (filters_ & kLocked) {
        return false;
    }
    // wcschr also matches the list's terminating zero, so character 0 has to be excluded
    // explicitly.
    if ((filters_ & kFileName) && wcschr(L"\"*/:<>?\\|", c) != nullptr && c != 0) {
        return false;
    }
    // Backspace arrives as character 8 and passes, so typed digits can still be deleted.
    if ((filters_ & kDigits) && !(c >= L'0' && c <= L'9') && c >= 20) {
        return false;
    }
    return true;
}

namespace {

// Must match PaintBorder, which draws one line at offset 0 and another at offset 1.
constexpr int kBorder = 2;

}  // namespace

bool CIEdit::SingleLine() const {
    return (::GetWindowLongW(Hwnd(), GWL_STYLE) & ES_MULTILINE) == 0;
}

int CIEdit::BorderWidth() const {
    return SingleLine() ? kBorder : 0;
}

void CIEdit::FrameChanged() {
    ::SetWindowPos(Hwnd(), nullptr, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CIEdit::SetBorderColours(COLORREF outerTopLeft, COLORREF outerBottomRight,
                              COLORREF innerTopLeft, COLORREF innerBottomRight) {
    border_[0] = outerTopLeft;
    border_[1] = outerBottomRight;
    border_[2] = innerTopLeft;
    border_[3] = innerBottomRight;
    ::RedrawWindow(Hwnd(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

void CIEdit::PaintBorder(HDC dc) {
    RECT window{};
    ::GetWindowRect(Hwnd(), &window);
    const int w = window.right - window.left;
    const int h = window.bottom - window.top;
    ui::Frame3d(dc, 0, 0, w, h, border_[0], border_[1]);
    ui::Frame3d(dc, 1, 1, w - 2, h - 2, border_[2], border_[3]);
}

bool CIEdit::HandleReflected(UINT message, WPARAM wparam, LPARAM, LRESULT& result) {
    // A read-only or disabled edit asks with WM_CTLCOLORSTATIC, so both messages get the same
    // colours.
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
            // The edit's own menu can cut or paste without a WM_CHAR, so a locked edit must not
            // open it.
            if (filters_ & kLocked) {
                return 0;
            }
            break;
        case WM_NCCALCSIZE:
            if (SingleLine()) {
                // The client area is the window less the border, whatever frame the edit was
                // made with.
                RECT* rect = wparam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0]
                                    : reinterpret_cast<RECT*>(lparam);
                ::InflateRect(rect, -kBorder, -kBorder);
                // A window narrower than 4 pixels would turn inside out: width 3 gives left 2 and
                // right 1, so right becomes 2.
                if (rect->right < rect->left) {
                    rect->right = rect->left;
                }
                if (rect->bottom < rect->top) {
                    rect->bottom = rect->top;
                }
                return 0;
            }
            break;
        case WM_NCPAINT:
            if (SingleLine()) {
                HDC dc = ::GetWindowDC(Hwnd());
                PaintBorder(dc);
                ::ReleaseDC(Hwnd(), dc);
                return 0;
            }
            break;
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}
