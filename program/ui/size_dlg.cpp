/*
 * Gives a dialog its own caption, borders, edge sizing and maximize toggle, and fades its window
 * in from a worker thread. OnInitDialog builds the caption controls; after that WM_SIZE drives
 * both their placement and the window's region. Mouse moves without a button record the edge under
 * the cursor in dragZone_, the next press stores the anchor and takes the capture, and later moves
 * resize from those two. Hit testing, the region and the toggle share restored_, so it has to
 * change before a call that resizes the window. The fade's worker uses the window, so it is
 * stopped when the window is destroyed.
 */
#include "ui/size_dlg.h"

#include <windowsx.h>

#include <algorithm>
#include <string>

#include "base/ui_thread.h"

namespace ui {

// Manual reset: once Run has set the event it stays set, so repeated Stop calls (WM_DESTROY, then
// the destructors) get past the wait.
FadeIn::FadeIn() : finished_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

FadeIn::~FadeIn() {
    Stop();
}

// The window must already have WS_EX_LAYERED, since SetLayeredWindowAttributes fails without it.
// Returns false and changes nothing for a null window or a thread that counts as started.
bool FadeIn::Start(HWND window) {
    if (thread_.Started() || window == nullptr) {
        return false;
    }
    // What Run reads is set before the thread starts. The event is reset too, or Stop could take
    // the end of an earlier run for the end of this one.
    window_ = window;
    alpha_ = 0;
    closing_ = false;
    openingTime_ = ::GetTickCount();
    ::ResetEvent(finished_.Get());
    return thread_.Start([this]() { return Run(); });
}

// Raises the opacity by 10 a pass: 25 passes give 10 to 250, and the 26th reaches 260, which fails
// the 254 test and ends the fade at 255. A request to close ends it early and leaves the opacity
// and the layered style as they are.
unsigned FadeIn::Run() {
    while (!closing_) {
        ::Sleep(5);
        // Tested again because Stop may have been called during the sleep; this pass then leaves
        // the window alone.
        if (closing_) {
            break;
        }
        // Zero only on the first pass: the window and its children are marked for painting before
        // they begin to show.
        if (alpha_ == 0) {
            ::RedrawWindow(window_, nullptr, nullptr,
                           RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
        }
        alpha_ += 10;
        // After 500 ms the fade jumps to opaque, however slow the passes were. The unsigned
        // difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 it gives 32.
        if (alpha_ <= 254 && ::GetTickCount() - openingTime_ <= 500) {
            ::SetLayeredWindowAttributes(window_, 0, static_cast<BYTE>(alpha_.load()), LWA_ALPHA);
            continue;
        }
        alpha_ = 255;
        ::SetLayeredWindowAttributes(window_, 0, 255, LWA_ALPHA);
        // The style is the window thread's: read and changed there, so that a style set there
        // meanwhile (accepting files, topmost) stays. Dropped when the window is already going.
        const HWND window = window_;
        // The lambda holds its own copy of the handle and nothing of this object, which may be
        // gone when it runs.
        tomelo::PostToUi(window, [window]() {
            const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
            ::SetWindowLongPtrW(window, GWL_EXSTYLE, style & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
            ::RedrawWindow(window, nullptr, nullptr,
                           RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
        });
        break;
    }
    ::SetEvent(finished_.Get());
    return 0;
}

// Waits for the handle while still serving messages sent from other threads. A plain wait would
// deadlock if the thread being waited for were itself blocked in a send to a window of this one.
void WaitAnsweringSentMessages(HANDLE handle) {
    for (;;) {
        const DWORD result =
            ::MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_SENDMESSAGE);
        // With one handle, WAIT_OBJECT_0 + 1 means that a sent message is waiting. Any other
        // result ends the wait, a failure included, so a bad handle cannot cause an endless loop.
        if (result != WAIT_OBJECT_0 + 1) {
            return;
        }
        MSG message;
        // Peeking dispatches the messages sent from other threads.
        ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// Can be called at any time and more than once. The flag is set first, so the worker leaves at its
// next check instead of finishing the fade.
void FadeIn::Stop() {
    closing_ = true;
    if (thread_.Started()) {
        // The worker's calls on the window may need this thread to answer, so the event is awaited
        // with sent messages served. The thread itself is joined only after that, when it has no
        // window calls left to make.
        WaitAnsweringSentMessages(finished_.Get());
        thread_.Wait();
    }
}

// The caller owns the region returned, which may be null. When restored, the extra 20 pixels of
// height push the lower round corners below the window: a 300 pixel high window gets a region down
// to about 320, so only its top corners look rounded.
HRGN FrameRegion(int width, int height, bool restored) {
    if (restored) {
        return ::CreateRoundRectRgn(0, 0, width + 1, height + 20, 9, 9);
    }
    return ::CreateRectRgn(0, 0, width, height);
}

}  // namespace ui

namespace {

// A corner belongs to two of these four groups, so dragging HTTOPLEFT changes both the width and
// the height in ResizeByDrag.
bool IsLeftZone(int zone) {
    return zone == HTLEFT || zone == HTTOPLEFT || zone == HTBOTTOMLEFT;
}
bool IsRightZone(int zone) {
    return zone == HTRIGHT || zone == HTTOPRIGHT || zone == HTBOTTOMRIGHT;
}
bool IsTopZone(int zone) {
    return zone == HTTOP || zone == HTTOPLEFT || zone == HTTOPRIGHT;
}
bool IsBottomZone(int zone) {
    return zone == HTBOTTOM || zone == HTBOTTOMLEFT || zone == HTBOTTOMRIGHT;
}

}  // namespace

CxSizeDlg::CxSizeDlg(UINT templateId)
    : tomelo::Dialog(templateId),
      cursorWestEast_(::LoadCursorW(nullptr, IDC_SIZEWE)),
      cursorNorthSouth_(::LoadCursorW(nullptr, IDC_SIZENS)),
      cursorNwSe_(::LoadCursorW(nullptr, IDC_SIZENWSE)),
      cursorNeSw_(::LoadCursorW(nullptr, IDC_SIZENESW)) {}

CxSizeDlg::~CxSizeDlg() {
    fade_.Stop();
}

bool CxSizeDlg::OnInitDialog() {
    HWND frame = Hwnd();
    // Children are left out of the frame's painting: a window with many of them must not
    // flicker when it is sized.
    ui::ChangeStyle(frame, WS_CLIPCHILDREN);
    // The position here is a placeholder; Layout moves the caption controls into place at the end
    // of OnInitDialog.
    if (closeButton_.CreateButton(frame, kCloseId, L"", 0, 0, 10, 10, WS_VISIBLE)) {
        closeButton_.SetImages(palette::kWhite, ui::kBitmapCaptionClose, palette::kBlack);
        closeButton_.SetTooltip(L"Close", palette::kCaptionTipText, palette::kCaptionTipBack, 100);
    }
    if (resizable_) {
        if (maximizeButton_.CreateButton(frame, kMaximizeId, L"", 0, 0, 10, 10, WS_VISIBLE)) {
            maximizeButton_.SetImages(palette::kWhite, ui::kBitmapCaptionMaximize, palette::kBlack);
            maximizeButton_.SetTooltip(L"Maximize", palette::kCaptionTipText,
                                       palette::kCaptionTipBack, 100);
        }
        if (minimizeButton_.CreateButton(frame, kMinimizeId, L"", 0, 0, 10, 10, WS_VISIBLE)) {
            minimizeButton_.SetImages(palette::kWhite, ui::kBitmapCaptionMinimize, palette::kBlack);
            minimizeButton_.SetTooltip(L"Minimize", palette::kCaptionTipText,
                                       palette::kCaptionTipBack, 100);
        }
    }
    captionLabel_.CreateLabel(frame, ui::ToolkitText(1, L"Tomelo"), 27, 5, 13, 10);
    captionLabel_.SetTextColour(palette::kCaptionText);
    // LR_SHARED leaves the icon owned by the system, as the stock icon of the fallback is, so
    // frameIcon_ must not be destroyed.
    frameIcon_ = static_cast<HICON>(::LoadImageW(
        ui::SkinModule(), MAKEINTRESOURCEW(ui::kIconProgram), IMAGE_ICON, 16, 16, LR_SHARED));
    if (frameIcon_ == nullptr) {
        frameIcon_ = ::LoadIconW(nullptr, IDI_APPLICATION);
    }
    skinBitmap_.Reset(ui::LoadSkinBitmap(ui::kBitmapFrameSkin));
    linkFont_.Reset(ui::MakeFont(L"Microsoft Sans Serif", 15, true));
    const SIZE client = ui::ClientSize(frame);
    Layout(client.cx, client.cy);
    UpdateRegion();
    return true;
}

// Everything placed here sits in the caption, so the height is not needed. Returns false while the
// close button has no window, and WM_SIZE then leaves the region alone too. At width 400 the
// buttons start at 382, 366 and 350.
bool CxSizeDlg::Layout(int width, int) {
    if (closeButton_.Hwnd() == nullptr) {
        return false;
    }
    ::MoveWindow(closeButton_.Hwnd(), width - 18, 8, 10, 10, TRUE);
    if (resizable_) {
        ::MoveWindow(maximizeButton_.Hwnd(), width - 34, 8, 10, 10, TRUE);
        ::MoveWindow(minimizeButton_.Hwnd(), width - 50, 8, 10, 10, TRUE);
        ::InvalidateRect(maximizeButton_.Hwnd(), nullptr, FALSE);
        ::InvalidateRect(minimizeButton_.Hwnd(), nullptr, FALSE);
    }
    if (captionLabel_.Hwnd() != nullptr) {
        // The caption box grows to its text, up to the caption buttons.
        int textWidth = 13;
        {
            // The text is measured in the label's own font, or in the shared font when the label
            // reports none. The inner block gives the DC back before the label is moved.
            tomelo::WindowDc dc(captionLabel_.Hwnd());
            HFONT font = reinterpret_cast<HFONT>(captionLabel_.Send(WM_GETFONT));
            tomelo::SelectedObject selected(dc.Get(), font != nullptr ? font : ui::SharedFont());
            // One more character than the text leaves room for the terminator; the resize below
            // then cuts the string to what was really copied.
            std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(captionLabel_.Hwnd())) + 1,
                              L'\0');
            text.resize(
                ::GetWindowTextW(captionLabel_.Hwnd(), text.data(), static_cast<int>(text.size())));
            textWidth = std::max(13, static_cast<int>(ui::TextSize(dc.Get(), text).cx) + 2);
        }
        // Leaves a gap of 6 pixels before the leftmost button. At width 400 the limit is 317 and
        // the label ends at 344, before the minimize button at 350; without the two extra buttons
        // it is 349, ending at 376 before the close button at 382.
        const int limit = width - 27 - (resizable_ ? 56 : 24);
        ::MoveWindow(captionLabel_.Hwnd(), 27, 5, std::max(13, std::min(textWidth, limit)), 14,
                     TRUE);
    }
    ::InvalidateRect(closeButton_.Hwnd(), nullptr, FALSE);
    return true;
}

void CxSizeDlg::UpdateRegion() {
    RECT window{};
    ::GetWindowRect(Hwnd(), &window);
    HRGN region =
        ui::FrameRegion(window.right - window.left, window.bottom - window.top, restored_ != 0);
    // Once SetWindowRgn succeeds the system owns the region and it must not be touched again; only
    // a refused one is deleted here.
    if (region != nullptr && !::SetWindowRgn(Hwnd(), region, TRUE)) {
        ::DeleteObject(region);
    }
}

// Fills a caption band 21 pixels high and borders 4 pixels wide, leaving the inside alone. The
// four small fills thicken the outline at the two top corners, where the rounded region cuts off
// the straight frame.
void CxSizeDlg::PaintFrame(int w, int h, HDC dc) {
    ui::FillSolid(dc, RECT{0, 0, w, 21}, palette::kCaptionBand);
    ui::FillSolid(dc, RECT{0, 21, 4, h}, palette::kCaptionBand);
    ui::FillSolid(dc, RECT{w - 4, 21, w, h}, palette::kCaptionBand);
    ui::FillSolid(dc, RECT{4, h - 4, w - 4, h}, palette::kCaptionBand);
    ui::FillSolid(dc, 1, 2, 1, 2, palette::kFrameOutline);
    ui::FillSolid(dc, 2, 1, 2, 1, palette::kFrameOutline);
    ui::FillSolid(dc, w - 4, 1, 2, 1, palette::kFrameOutline);
    ui::FillSolid(dc, w - 2, 2, 1, 2, palette::kFrameOutline);
    ui::FrameSolid(dc, 0, 0, w, h, palette::kFrameOutline);
    if (frameIcon_ != nullptr) {
        ::DrawIconEx(dc, 7, 4, frameIcon_, 16, 16, 0, nullptr, DI_NORMAL);
    }
}

void CxSizeDlg::PaintBackground(HDC dc, int w, int h) {
    ui::FillSolid(dc, RECT{0, 0, w, h}, palette::kDialogBody);
    // Lies directly inside the borders: for 300 by 200 it covers x 4 to 295 and y 21 to 195, with
    // the shadow line one pixel further in.
    ui::FrameSolid(dc, 4, 21, w - 8, h - 25, palette::kFrameOutline);
    ui::FrameSolid(dc, 5, 22, w - 10, h - 27, palette::kFrameShadow);
    PaintFrame(w, h, dc);
}

void CxSizeDlg::StartFadeIn() {
    fade_.Start(Hwnd());
}

// Takes the frame and the point in the same coordinates. Corners are tested before edges, since a
// corner point also lies on two edges. The edge tests for right, top and bottom are strict: with
// f.right at 100, x 97 to 99 gives HTRIGHT, while 96 counts only within a corner.
int CxSizeDlg::ZoneAt(const RECT& f, POINT p) {
    const bool left = p.x >= f.left && p.x < f.left + 4;
    const bool right = p.x >= f.right - 4 && p.x < f.right;
    const bool top = p.y >= f.top && p.y < f.top + 4;
    const bool bottom = p.y >= f.bottom - 4 && p.y < f.bottom;
    if (left && top) {
        return HTTOPLEFT;
    }
    if (right && top) {
        return HTTOPRIGHT;
    }
    if (right && bottom) {
        return HTBOTTOMRIGHT;
    }
    if (left && bottom) {
        return HTBOTTOMLEFT;
    }
    if (left) {
        return HTLEFT;
    }
    if (p.x > f.right - 4 && p.x < f.right) {
        return HTRIGHT;
    }
    if (p.y > f.top && p.y < f.top + 4) {
        return HTTOP;
    }
    if (p.y > f.bottom - 4 && p.y < f.bottom) {
        return HTBOTTOM;
    }
    return kNoZone;
}

RECT CxSizeDlg::MaximizedRect(const RECT& desktop, const RECT& taskbar) {
    // Adds the space above and below the taskbar. On a desktop 1080 high with the taskbar from
    // 1040 to 1080 this is 1040 + 0 + 2 = 1042.
    const int height = (taskbar.top - desktop.top) + (desktop.bottom - taskbar.bottom) + 2;
    return RECT{0, 0, desktop.right - desktop.left, height};
}

RECT CxSizeDlg::DesktopRect() const {
    RECT rect{};
    ::GetWindowRect(::GetDesktopWindow(), &rect);
    return rect;
}

RECT CxSizeDlg::TaskbarRect() const {
    RECT rect{};
    HWND taskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr);
    if (taskbar == nullptr || !::GetWindowRect(taskbar, &rect)) {
        // No taskbar: an empty band at the bottom of the desktop.
        const RECT desktop = DesktopRect();
        return RECT{desktop.left, desktop.bottom, desktop.right, desktop.bottom};
    }
    return rect;
}

void CxSizeDlg::ToggleMaximize() {
    if (restored_) {
        // Set before ShowWindow, which sends WM_SIZE at once, and that handler picks the region's
        // shape from restored_. The rectangle is also saved first, while the window still has its
        // restored size.
        restored_ = 0;
        ::GetWindowRect(Hwnd(), &savedRect_);
        ::ShowWindow(Hwnd(), SW_SHOWMAXIMIZED);
        const RECT taskbar = TaskbarRect();
        const RECT desktop = DesktopRect();
        const RECT target = MaximizedRect(desktop, taskbar);
        ::MoveWindow(Hwnd(), target.left, target.top, target.right - target.left,
                     target.bottom - target.top, TRUE);
    } else {
        restored_ = 1;
        ::ShowWindow(Hwnd(), SW_RESTORE);
        ::MoveWindow(Hwnd(), savedRect_.left, savedRect_.top, savedRect_.right - savedRect_.left,
                     savedRect_.bottom - savedRect_.top, TRUE);
    }
    UpdateRegion();
}

// Takes the result of the window menu, where 0 means that it was closed without a pick. The
// message is posted, so the command runs only after the current handler has returned.
bool CxSizeDlg::RouteSystemMenuCommand(UINT command) {
    if (command == 0) {
        return false;
    }
    // The frame's system commands go back to it as system commands (as a pick of the window
    // menu would arrive); any other item is a command of its own.
    const bool system = IsFrameSystemCommand(command) || command >= 0xF000;
    ::PostMessageW(Hwnd(), system ? WM_SYSCOMMAND : WM_COMMAND, command, 0);
    return true;
}

bool CxSizeDlg::IsFrameSystemCommand(UINT id) {
    // The mask accepts 0x0010 to 0x001F, so 0x0015 passes and 0x0020 does not.
    return (id & 0xFFF0) == 0x0010 || id == SC_SIZE || id == SC_MOVE || id == SC_CLOSE;
}

void CxSizeDlg::SetZoneCursor() {
    HCURSOR cursor;
    switch (dragZone_) {
        case HTLEFT:
        case HTRIGHT:
            cursor = cursorWestEast_;
            break;
        case HTTOP:
        case HTBOTTOM:
            cursor = cursorNorthSouth_;
            break;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT:
            cursor = cursorNwSe_;
            break;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT:
            cursor = cursorNeSw_;
            break;
        default:
            cursor = ::LoadCursorW(nullptr, IDC_ARROW);
            break;
    }
    ::SetCursor(cursor);
}

// Resizes only with the button down, a zone chosen and the capture held. With the button down but
// no capture the zone stays as it was, so a press begun elsewhere and pulled across an edge does
// not pick one up.
void CxSizeDlg::OnMouseMove(WPARAM keys, POINT client) {
    if ((keys & MK_LBUTTON) && dragZone_ != kNoZone && ::GetCapture() == Hwnd()) {
        ResizeByDrag(client);
        return;
    }
    if (keys & MK_LBUTTON) {
        return;
    }
    int zone = kNoZone;
    if (resizable_ && restored_) {
        RECT frame{};
        ::GetWindowRect(Hwnd(), &frame);
        POINT screen = client;
        ::ClientToScreen(Hwnd(), &screen);
        zone = ZoneAt(frame, screen);
    }
    // Kept for the messages that follow: WM_LBUTTONDOWN starts a drag only if a zone was recorded
    // here, and WM_SETCURSOR reads it as well.
    dragZone_ = zone;
    SetZoneCursor();
}

// p and anchor_ are client coordinates, so dx is positive when the mouse has moved left and dy
// when it has moved up.
void CxSizeDlg::ResizeByDrag(POINT p) {
    RECT frame{};
    ::GetWindowRect(Hwnd(), &frame);
    const int w = frame.right - frame.left;
    const int h = frame.bottom - frame.top;
    int dx = anchor_.x - p.x;
    int dy = anchor_.y - p.y;
    int left = frame.left;
    int top = frame.top;
    int newWidth = w;
    int newHeight = h;
    if (IsLeftZone(dragZone_)) {
        // Limiting dx rather than the width keeps the right edge still. If the minimum were 200, a
        // width of 205 with dx -10 would get dx -5, and the left edge would move by 5.
        if (w + dx < kMinimumWidth) {
            dx = kMinimumWidth - w;
        }
        newWidth = w + dx;
        // The anchor stays as it is, because the client origin moves with the left edge: from
        // anchor 2 to x -8 the window grows by 10, and the same mouse position reads as 2 again.
        left -= dx;
    }
    if (IsRightZone(dragZone_)) {
        newWidth = w - dx;
        if (newWidth < kMinimumWidth) {
            newWidth = kMinimumWidth;
        } else if (newWidth > kMinimumWidth) {
            // Here the origin does not move, so the anchor follows the mouse, or the same distance
            // would be added again on the next move. At the minimum width it stays, and the edge
            // waits until the mouse has come back past it.
            anchor_.x = p.x;
        }
    }
    if (IsTopZone(dragZone_)) {
        if (h + dy < kMinimumHeight) {
            dy = kMinimumHeight - h;
        }
        newHeight = h + dy;
        top -= dy;
    }
    if (IsBottomZone(dragZone_)) {
        newHeight = h - dy;
        if (newHeight < kMinimumHeight) {
            newHeight = kMinimumHeight;
        } else if (newHeight > kMinimumHeight) {
            anchor_.y = p.y;
        }
    }
    ::SetWindowPos(Hwnd(), nullptr, left, top, newWidth, newHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    // Only the frame's own pixels: a child repaints itself when the layout moved or sized it.
    ::RedrawWindow(Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
}

LRESULT CxSizeDlg::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_ERASEBKGND:
        case WM_PRINTCLIENT: {
            // Painted off-screen and copied once, only the part the DC shows: a transparent
            // child asks for the piece under it this way (ui::PaintParentBackground).
            const SIZE client = ui::ClientSize(Hwnd());
            if (client.cx > 13) {
                ui::PaintClippedOffscreen(
                    reinterpret_cast<HDC>(wparam), client.cx, client.cy,
                    [&](HDC buffer) { PaintBackground(buffer, client.cx, client.cy); });
            }
            // Reports the background as erased, so that no default erase follows and flickers.
            return 1;
        }
        case WM_SIZE:
            if (Layout(LOWORD(lparam), HIWORD(lparam))) {
                UpdateRegion();
            }
            ::InvalidateRect(Hwnd(), nullptr, TRUE);
            break;
        case WM_NCHITTEST: {
            POINT screen{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            POINT client = screen;
            ::ScreenToClient(Hwnd(), &client);
            RECT frame{};
            ::GetWindowRect(Hwnd(), &frame);
            // Resizable edges win over the caption, so the top 4 pixels can still start a sizing
            // drag.
            const bool onZone = resizable_ && restored_ && ZoneAt(frame, screen) != kNoZone;
            if ((!restored_ || !onZone) && client.y <= 20) {
                // Over the caption the mouse sends non-client moves, which do not reach
                // OnMouseMove, so a zone left from an edge would otherwise stay set.
                dragZone_ = kNoZone;
                SetZoneCursor();
                return HTCAPTION;
            }
            return DefaultProc(message, wparam, lparam);
        }
        case WM_NCLBUTTONDBLCLK:
            if (resizable_ && wparam == HTCAPTION) {
                POINT client{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
                ::ScreenToClient(Hwnd(), &client);
                if (client.y <= 20) {
                    ToggleMaximize();
                    // Ends here, because the default handling could maximize the window by itself
                    // without saving savedRect_ or changing restored_.
                    return 0;
                }
            }
            break;
        case WM_NCLBUTTONDOWN:
            if (wparam == HTCAPTION) {
                POINT client{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
                ::ScreenToClient(Hwnd(), &client);
                // The caption's icon area: the icon is drawn at x 7 to 22 and y 4 to 19. The menu
                // opens just below the caption, and TrackPopupMenu returns only when it has
                // closed.
                if (client.x >= 0 && client.x < 25 && client.y >= 0 && client.y < 20) {
                    POINT at{0, 20};
                    ::ClientToScreen(Hwnd(), &at);
                    const UINT command = ::TrackPopupMenu(::GetSystemMenu(Hwnd(), FALSE),
                                                          TPM_LEFTBUTTON | TPM_RETURNCMD, at.x,
                                                          at.y, 0, Hwnd(), nullptr);
                    RouteSystemMenuCommand(command);
                    // Then the press's own handling (a drag of the caption while the button is
                    // still held).
                    if ((::GetKeyState(VK_LBUTTON) & 0x8000) == 0) {
                        return 0;
                    }
                }
            }
            break;
        case WM_COMMAND: {
            const HWND control = reinterpret_cast<HWND>(lparam);
            // A menu command has a null control and a high word of 0, which equals BN_CLICKED.
            // Without the null test it would match the minimize and maximize buttons of a dialog
            // that is not resizable, whose handles are null.
            if (HIWORD(wparam) == BN_CLICKED && control != nullptr) {
                if (control == closeButton_.Hwnd()) {
                    Send(WM_CLOSE);
                    return 0;
                }
                if (control == minimizeButton_.Hwnd()) {
                    ::ShowWindow(Hwnd(), SW_MINIMIZE);
                    return 0;
                }
                if (control == maximizeButton_.Hwnd()) {
                    ToggleMaximize();
                    return 0;
                }
            }
            // A menu's or an accelerator's size, move or close, or an item of the 0x0010-0x001F
            // range (the about item): the frame's system command.
            if (control == nullptr && IsFrameSystemCommand(LOWORD(wparam))) {
                Send(WM_SYSCOMMAND, LOWORD(wparam), 0);
                return 0;
            }
            break;
        }
        case WM_SYSCOMMAND:
            // The system uses the low four bits of the command itself, so they are masked off
            // before comparing.
            if ((wparam & 0xFFF0) == SC_MINIMIZE) {
                ::ShowWindow(Hwnd(), SW_MINIMIZE);
                return 0;
            }
            if ((wparam & 0xFFF0) == SC_RESTORE) {
                ::ShowWindow(Hwnd(), SW_RESTORE);
                return 0;
            }
            break;
        case WM_MOUSEMOVE:
            OnMouseMove(wparam, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
            return 0;
        case WM_LBUTTONDOWN:
            if (dragZone_ != kNoZone) {
                // The capture keeps the moves coming when the mouse leaves the window, which
                // happens at once when an edge is pulled outwards.
                anchor_ = POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
                ::SetCapture(Hwnd());
                return 0;
            }
            break;
        case WM_LBUTTONUP:
            if (::GetCapture() == Hwnd()) {
                ::ReleaseCapture();
            }
            break;
        case WM_SETCURSOR:
            if (dragZone_ != kNoZone && LOWORD(lparam) == HTCLIENT) {
                SetZoneCursor();
                // TRUE stops further processing, which would put the class cursor back over the
                // sizing cursor.
                return TRUE;
            }
            break;
        case WM_DESTROY:
            // Stopped while the handle is still valid, so the worker cannot use it after the
            // window has gone.
            fade_.Stop();
            break;
        default:
            break;
    }
    return tomelo::Dialog::HandleMessage(message, wparam, lparam);
}
