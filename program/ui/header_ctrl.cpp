#include "ui/header_ctrl.h"

CIHeaderCtrl::~CIHeaderCtrl() = default;

bool CIHeaderCtrl::AttachHeader(HWND header) {
    if (!Subclass(header)) {
        return false;
    }
    ::SetTimer(header, 1, 100, nullptr);
    return true;
}

std::wstring CIHeaderCtrl::FitText(const std::wstring& text, int width) {
    return FitHeaderText(text, width);
}

// Yields -1 unless the cursor is on an item proper; a divider between items reports a different
// flag and so counts as no item.
int CIHeaderCtrl::ItemUnderCursor() {
    const POINT cursor = ui::CursorClientPoint(Hwnd());
    HDHITTESTINFO hit{};
    hit.pt = cursor;
    const int item = static_cast<int>(Send(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    return (hit.flags & HHT_ONHEADER) ? item : -1;
}

// Polling also notices the cursor leaving the header, when no further mouse move reaches it.
// Repainting only on a change keeps the timer cheap.
void CIHeaderCtrl::Poll() {
    const int item = ItemUnderCursor();
    if (item != hotItem_) {
        hotItem_ = item;
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
    }
}

void CIHeaderCtrl::TextAttributes(HDC dc) {
    HFONT font = reinterpret_cast<HFONT>(Send(WM_GETFONT));
    ::SelectObject(dc, font != nullptr ? font : ui::SharedFont());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, palette::kBlack);
}

void CIHeaderCtrl::DrawItemText(HDC dc, int item, const RECT& rect) {
    wchar_t buffer[512] = {};
    HDITEMW info{};
    info.mask = HDI_TEXT;
    info.pszText = buffer;
    info.cchTextMax = 512;
    Send(HDM_GETITEMW, item, reinterpret_cast<LPARAM>(&info));
    // The text starts 4 pixels inside the item, while FitText gets the full item width; its margin
    // has to cover the inset.
    RECT box{rect.left + 4, 2, rect.right, rect.bottom};
    const std::wstring text = FitText(buffer, rect.right - rect.left);
    ::DrawTextW(dc, text.c_str(), -1, &box, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
}

void CIHeaderCtrl::DrawItems(HDC dc) {
    const int count = static_cast<int>(Send(HDM_GETITEMCOUNT));
    for (int item = 0; item < count; ++item) {
        RECT rect{};
        Send(HDM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&rect));
        // The frame must come before the text, because an override may fill the whole item here.
        DrawItemFrame(dc, rect);
        // TextAttributes selects a font and sets colours without undoing them, so each item's
        // changes are rolled back before the next.
        const int saved = ::SaveDC(dc);
        TextAttributes(dc);
        DrawItemText(dc, item, rect);
        ::RestoreDC(dc, saved);
    }
}

void CIHeaderCtrl::DrawBackground(HDC dc, const RECT& client) {
    ui::FillSolid(dc, client, palette::kLightHeaderBack);
}

void CIHeaderCtrl::DrawItemFrame(HDC dc, const RECT& rect) {
    ui::FrameSolid(dc, rect.left, rect.top - 1, rect.right - rect.left, rect.bottom - rect.top + 1,
                   palette::kLightHeaderItemFrame);
}

void CIHeaderCtrl::FillHotItem(HDC dc, const RECT& rect) {
    ui::FillSolid(dc, rect, palette::kLightHeaderHotItem);
}

void CIHeaderCtrl::Paint(HDC dc) {
    RECT client{};
    ::GetClientRect(Hwnd(), &client);
    ui::PaintOffscreen(dc, client.right, client.bottom, [&](HDC buffer) {
        DrawBackground(buffer, client);
        if (hotItem_ >= 0) {
            RECT rect{};
            // Items can be removed between two polls; the request then fails for a stale index and
            // nothing is highlighted.
            if (Send(HDM_GETITEMRECT, hotItem_, reinterpret_cast<LPARAM>(&rect))) {
                FillHotItem(buffer, rect);
            }
        }
        DrawItems(buffer);
    });
}

LRESULT CIHeaderCtrl::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    switch (message) {
        case WM_ERASEBKGND:
            // Claims the erase as done, since Paint covers the whole client area and a separate
            // erase would flicker.
            return 1;
        case WM_TIMER:
            // Only timer 1 belongs to this class; other timers go on to the header's own
            // procedure.
            if (wparam == 1) {
                Poll();
                return 0;
            }
            break;
        case WM_DESTROY:
            ::KillTimer(Hwnd(), 1);
            break;
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}

// ---- CeHeader ----

void CeHeader::TextAttributes(HDC dc) {
    CIHeaderCtrl::TextAttributes(dc);
    ::SetTextColor(dc, palette::kDarkHeaderText);
}

void CeHeader::DrawItemText(HDC dc, int item, const RECT& rect) {
    wchar_t buffer[256] = {};
    HDITEMW info{};
    info.mask = HDI_TEXT;
    info.pszText = buffer;
    info.cchTextMax = 256;
    Send(HDM_GETITEMW, item, reinterpret_cast<LPARAM>(&info));
    RECT box{rect.left + 4, rect.top, rect.right - 2, rect.bottom};
    const std::wstring text = FitText(buffer, rect.right - rect.left);
    ::DrawTextW(dc, text.c_str(), -1, &box, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
}

void CeHeader::DrawBackground(HDC dc, const RECT& client) {
    ui::FillSolid(dc, client, palette::kDarkHeaderBack);
}

void CeHeader::DrawItemFrame(HDC dc, const RECT& rect) {
    // Each item filled, one pixel of background between items; the item under the mouse
    // lighter.
    RECT hot{};
    const bool isHot = HotItem() >= 0 &&
                       Send(HDM_GETITEMRECT, HotItem(), reinterpret_cast<LPARAM>(&hot)) &&
                       hot.left == rect.left && hot.right == rect.right;
    ui::FillSolid(dc, RECT{rect.left, rect.top, rect.right - 1, rect.bottom},
                  isHot ? palette::kDarkHeaderHotItem : palette::kDarkHeaderItem);
}

void CeHeader::FillHotItem(HDC, const RECT&) {
    // Drawn with the item's own fill (DrawItemFrame).
}
