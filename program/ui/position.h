// CIontrlPos: the position mix-in of every skinned control, its rectangle relative to its
// parent (or its own window), moved and sized through it.
#pragma once

#include <windows.h>

#include "ui/toolkit.h"

// A control's rectangle relative to its parent's client area (mode 0) or its own window
// (mode 1: screen position plus border width and caption height).
class CIontrlPos {
public:
    CIontrlPos() = default;
    virtual ~CIontrlPos() = default;

    void AttachPos(HWND control, int mode = 0);
    void Offset(int dx, int dy);
    void Grow(int dw, int dh);
    // Sets every value that is not -1, then moves the window there.
    void Place(int x, int y, int width, int height);
    // Whether the screen cursor lies strictly inside the recorded rectangle.
    bool CursorInside();
    // Asks for hover and leave reports (TME_HOVER, TME_LEAVE).
    bool TrackMouse(DWORD flags = TME_LEAVE);
    // The rectangle as of the last move through this mix-in (moves start from the window's
    // current place).
    const RECT& PosRect() const { return rect_; }

protected:
    void Refresh();
    void Apply();

    HWND control_ = nullptr;
    int mode_ = 0;
    RECT rect_{};
    int border_ = 0;
    int caption_ = 0;
};
