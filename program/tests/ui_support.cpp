/*
 * Gives toolkit tests exact colours to paint with, a parent window to paint in, simulated input,
 * and a way to read back the result. Strips and captures both go through a memory DC into a DIB,
 * so a test compares pixel values without depending on what covers the window. Input is sent
 * straight to the window procedure, while PumpUntil runs the queue for effects that arrive later.
 */
#include "ui_support.h"

#include "base/handles.h"
#include "support.h"
#include "ui/toolkit.h"

namespace uitest {

HBITMAP MakeStrip(int cellWidth, int cellHeight, const std::vector<COLORREF>& cells) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = cellWidth * static_cast<int>(cells.size());
    info.bmiHeader.biHeight = cellHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    tomelo::MemoryDc dc(::CreateCompatibleDC(nullptr));
    tomelo::SelectedObject selected(dc.Get(), bitmap);
    for (size_t i = 0; i < cells.size(); ++i) {
        RECT cell{static_cast<int>(i) * cellWidth, 0, static_cast<int>(i + 1) * cellWidth,
                  cellHeight};
        tomelo::UniqueBrush brush(::CreateSolidBrush(cells[i]));
        ::FillRect(dc.Get(), &cell, brush.Get());
    }
    ::GdiFlush();
    // The caller owns the bitmap and must delete it or hand it on.
    return bitmap;
}

void SetPixelOf(HBITMAP bitmap, int x, int y, COLORREF colour) {
    tomelo::MemoryDc dc(::CreateCompatibleDC(nullptr));
    tomelo::SelectedObject selected(dc.Get(), bitmap);
    ::SetPixelV(dc.Get(), x, y, colour);
    ::GdiFlush();
}

Host::Host(int width, int height) {
    Create(nullptr, L"ui test host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0,
           RECT{50, 50, 50 + width, 50 + height});
    ::SendMessageW(Hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)),
                   FALSE);
    ::UpdateWindow(Hwnd());
}

Host::~Host() = default;

Capture::Capture(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    width_ = client.right;
    height_ = client.bottom;
    void* bits = nullptr;
    tomelo::UniqueBitmap section(ui::CreateDib32(width_, height_, &bits));
    tomelo::MemoryDc dc(::CreateCompatibleDC(nullptr));
    {
        tomelo::SelectedObject selected(dc.Get(), section.Get());
        ::SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Get()),
                       PRF_CLIENT | PRF_ERASEBKGND);
        ::GdiFlush();
    }
    // Row 0 of the copy is the top row for At, so the section has to be laid out top-down.
    const auto* data = static_cast<const DWORD*>(bits);
    // Copied out because the section, and with it the bits, goes at the end of the constructor.
    pixels_.assign(data, data + static_cast<size_t>(width_) * height_);
}

COLORREF Capture::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        // No RGB value has its top byte set, so a point outside the capture can never match an
        // expected colour.
        return 0xFFFFFFFF;
    }
    const DWORD pixel = pixels_[static_cast<size_t>(y) * width_ + x];
    // The DIB holds 0x00RRGGBB and a COLORREF is 0x00BBGGRR, so red and blue change places.
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

void CursorTo(HWND window, int x, int y) {
    POINT point{x, y};
    ::ClientToScreen(window, &point);
    ::SetCursorPos(point.x, point.y);
}

void Mouse(HWND window, UINT message, int x, int y, WPARAM keys) {
    ::SendMessageW(window, message, keys, MAKELPARAM(x, y));
}

bool PumpUntil(const std::function<bool()>& condition, DWORD milliseconds) {
    // The condition is looked at after every message: a worker that keeps the queue busy must
    // not keep the wait from seeing it.
    const DWORD start = ::GetTickCount();
    while (!condition()) {
        // Unsigned subtraction keeps the elapsed time right when the tick count wraps to zero.
        if (::GetTickCount() - start > milliseconds) {
            return false;
        }
        MSG message;
        if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        } else {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
    return true;
}

}  // namespace uitest
