/*
 * Keeps a control's rectangle in step with its window. Offset, Grow and Place all read the
 * window's current rectangle with Refresh, change it and write it back with Apply, so moves made
 * elsewhere are not undone. Without an attached control, nothing is moved.
 */
#include "ui/position.h"

#include "ui/toolkit.h"

void CIontrlPos::AttachPos(HWND control, int mode) {
    control_ = control;
    mode_ = mode;
    Refresh();
}

void CIontrlPos::Refresh() {
    if (control_ == nullptr) {
        return;
    }
    if (mode_ == 0) {
        rect_ = ui::RectInParent(control_);
        return;
    }
    RECT window{};
    ::GetWindowRect(control_, &window);
    POINT origin{0, 0};
    ::ClientToScreen(control_, &origin);
    // The client area's left offset is the border width, and its top offset less that border is
    // the caption height: offsets of 8 and 31 give 8 and 23.
    border_ = origin.x - window.left;
    caption_ = origin.y - window.top - border_;
    rect_ = window;
}

void CIontrlPos::Apply() {
    if (control_ != nullptr) {
        ::MoveWindow(control_, rect_.left, rect_.top, rect_.right - rect_.left,
                     rect_.bottom - rect_.top, TRUE);
    }
}

// The window is the one owner of the control's place: whoever moved it last (a layout, the
// control itself), the moves below start from where it is now.
void CIontrlPos::Offset(int dx, int dy) {
    Refresh();
    ::OffsetRect(&rect_, dx, dy);
    Apply();
}

// Left and top stay put; negative values shrink the control.
void CIontrlPos::Grow(int dw, int dh) {
    Refresh();
    rect_.right += dw;
    rect_.bottom += dh;
    Apply();
}

void CIontrlPos::Place(int x, int y, int width, int height) {
    Refresh();
    const int oldWidth = rect_.right - rect_.left;
    const int oldHeight = rect_.bottom - rect_.top;
    if (x != -1) {
        rect_.left = x;
    }
    if (y != -1) {
        rect_.top = y;
    }
    // Built from the old size, so a move alone doesn't stretch the control. As -1 means keep, it
    // can't be used as a coordinate.
    rect_.right = rect_.left + (width != -1 ? width : oldWidth);
    rect_.bottom = rect_.top + (height != -1 ? height : oldHeight);
    Apply();
}

bool CIontrlPos::CursorInside() {
    if (control_ == nullptr) {
        return false;
    }
    RECT window{};
    ::GetWindowRect(control_, &window);
    POINT cursor{};
    ::GetCursorPos(&cursor);
    // Leaves out the outermost pixel on each side: a window from 10 to 20 accepts x 11 to 18.
    return cursor.x > window.left && cursor.x < window.right - 1 && cursor.y > window.top &&
           cursor.y < window.bottom - 1;
}

bool CIontrlPos::TrackMouse(DWORD flags) {
    if (control_ == nullptr) {
        return false;
    }
    // A request is used up once its report arrives, so it has to be made again for the next one.
    TRACKMOUSEEVENT track{sizeof(track), flags, control_, HOVER_DEFAULT};
    return ::TrackMouseEvent(&track) != FALSE;
}
