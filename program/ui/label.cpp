#include "ui/label.h"

#include <vector>

#include "ui/button.h"
#include "ui/link.h"
#include "ui/picture.h"
#include "ui/toggle.h"

CIStaticEx::~CIStaticEx() {
    tip_.Destroy();
}

bool CIStaticEx::CreateLabel(HWND parent, const std::wstring& text, int x, int y, int width,
                             int height, UINT id) {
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
    // A static control without SS_NOTIFY lets mouse messages fall through to the window below, and
    // the tooltip would see none of them.
    ui::ChangeStyle(label, SS_NOTIFY);
    AttachPos(label, 0);
    return true;
}

void CIStaticEx::InvalidateUnderLabel() {
    // The label paints everything under its text itself (its parent's background when it has no
    // colour of its own): repainting the label is enough, also under a parent that clips it.
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

bool CIStaticEx::IsTransparentLabel(HWND window) {
    const auto* label = dynamic_cast<const CIStaticEx*>(tomelo::Window::FromHandle(window));
    return label != nullptr && label->Transparent();
}

namespace {

// A control of the toolkit that paints all of itself on WM_PRINTCLIENT (a picture, a link, a
// button, a check box, a label with its own background).
bool PaintsItsOwnPrint(HWND window) {
    tomelo::Window* object = tomelo::Window::FromHandle(window);
    if (object == nullptr) {
        return false;
    }
    if (const auto* label = dynamic_cast<const CIStaticEx*>(object)) {
        return !label->Transparent();
    }
    return dynamic_cast<CIPic*>(object) != nullptr || dynamic_cast<CILink*>(object) != nullptr ||
           dynamic_cast<CIButton*>(object) != nullptr ||
           dynamic_cast<CICheckBox*>(object) != nullptr;
}

}  // namespace

void CIStaticEx::SetText(const std::wstring& text) {
    ::SetWindowTextW(Hwnd(), text.c_str());
    tip_.SetText(text);
    InvalidateUnderLabel();
}

void CIStaticEx::SetTextColour(COLORREF colour) {
    textColour_ = colour;
    InvalidateUnderLabel();
}

bool CIStaticEx::SetTooltip(const wchar_t* text, COLORREF textColour, COLORREF background,
                            int delay) {
    return tip_.Create(Hwnd(), text != nullptr ? text : ui::WindowText(Hwnd()), textColour,
                       background, delay);
}

void CIStaticEx::Paint(HDC dc) {
    RECT client{};
    ::GetClientRect(Hwnd(), &client);
    const int saved = ::SaveDC(dc);
    // What shares a transparent label's box stays visible under it: the toolkit's controls are
    // painted into the label's picture (a picture its text runs over, a link inside a long
    // line), any other control is left out of the label's painting.
    std::vector<HWND> shown;
    if (Transparent()) {
        for (HWND sibling : ui::OverlappingSiblings(Hwnd())) {
            if (PaintsItsOwnPrint(sibling)) {
                shown.push_back(sibling);
            } else if (!IsTransparentLabel(sibling)) {
                ui::ExcludeSibling(Hwnd(), dc, sibling);
            }
        }
    }
    ui::PaintOffscreen(dc, client.right, client.bottom, [&](HDC buffer) {
        if (Transparent()) {
            ui::PaintParentBackground(Hwnd(), buffer);
            for (HWND sibling : shown) {
                ui::PrintSibling(Hwnd(), buffer, sibling);
            }
        } else {
            ui::FillSolid(buffer, client, background_);
        }
        tomelo::SelectedObject font(buffer, ui::WindowFont(Hwnd()));
        ::SetBkMode(buffer, TRANSPARENT);
        ::SetTextColor(buffer, textColour_);
        DrawContent(buffer, client);
    });
    ::RestoreDC(dc, saved);
}

void CIStaticEx::DrawContent(HDC dc, const RECT& client) {
    std::wstring text = ui::WindowText(Hwnd());
    RECT rect = client;
    if (rectMode_) {
        ::DrawTextW(dc, text.c_str(), -1, &rect, DT_LEFT | DT_TOP | DT_NOPREFIX);
        return;
    }
    const SIZE extent = ui::TextSize(dc, text);
    int x = 0;
    // With a client 100 wide and a text 40 wide, right gives x = 60 and centred gives 50 - 20 =
    // 30; a text 120 wide set right starts at -20 and loses its beginning.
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
