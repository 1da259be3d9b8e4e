// Helpers of the toolkit tests: strips drawn in memory, a host window, pixel reads of what a
// window paints.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "base/window.h"

namespace uitest {

// A 24-bit DIB strip of cells laid out left to right, each filled with its colour.
HBITMAP MakeStrip(int cellWidth, int cellHeight, const std::vector<COLORREF>& cells);
// Sets one pixel of a DIB section.
void SetPixelOf(HBITMAP bitmap, int x, int y, COLORREF colour);

// A visible top-level window that hosts controls under test, at a fixed place on the screen.
class Host : public tomelo::Window {
public:
    explicit Host(int width = 400, int height = 300);
    ~Host() override;
};

// What a window paints for WM_PRINTCLIENT, as pixels (client size).
class Capture {
public:
    explicit Capture(HWND window);
    COLORREF At(int x, int y) const;
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    std::vector<DWORD> pixels_;
    int width_ = 0;
    int height_ = 0;
};

// Whether a pixel is light text on the dark skin: every channel at 160 or more (glyphs are
// smoothed, so few of their pixels are the text colour itself).
inline bool Bright(COLORREF pixel) {
    return GetRValue(pixel) >= 160 && GetGValue(pixel) >= 160 && GetBValue(pixel) >= 160 &&
           pixel != 0xFFFFFFFF;
}

// Moves the cursor to a client point of a window.
void CursorTo(HWND window, int x, int y);
// Sends a mouse message with a client point.
void Mouse(HWND window, UINT message, int x, int y, WPARAM keys = 0);
// Runs the thread's messages until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& condition, DWORD milliseconds = 3000);

}  // namespace uitest
