// CxSizeDlg: the skinned frame every dialog and the main window derive from. A borderless layered
// popup (template 102) with its own caption band, caption buttons, rounded top corners, caption
// dragging, optional resizing by 4-pixel edge bands with a 730x480 minimum, and a fade-in.
#pragma once

#include <windows.h>

#include <atomic>

#include "base/dialog.h"
#include "base/handles.h"
#include "base/thread.h"
#include "ui/button.h"
#include "ui/label.h"

namespace ui {

// The fade-in of a layered window: every 5 ms the opacity grows by 10 until it is opaque or
// 500 ms have passed; then the layered style is removed and the finished event is set.
class FadeIn {
public:
    FadeIn();
    FadeIn(const FadeIn&) = delete;
    FadeIn& operator=(const FadeIn&) = delete;
    ~FadeIn();
    // Notes the opening time and starts the thread on the window.
    bool Start(HWND window);
    // Sets the closing flag and waits until the thread has ended, still answering messages
    // that the thread sends to the window meanwhile.
    void Stop();
    bool Running() const { return thread_.Running(); }
    int Alpha() const { return alpha_; }
    DWORD OpeningTime() const { return openingTime_; }
    HANDLE FinishedEvent() const { return finished_.Get(); }

private:
    unsigned Run();
    HWND window_ = nullptr;
    std::atomic<int> alpha_{0};
    std::atomic<bool> closing_{false};
    DWORD openingTime_ = 0;
    tomelo::KernelHandle finished_;
    tomelo::WorkerThread thread_;
};

// Waits for a handle while dispatching the messages sent to this thread's windows.
void WaitAnsweringSentMessages(HANDLE handle);

// The region of a frame of outer size w x h: rounded top corners while restored, plain when
// maximized.
HRGN FrameRegion(int width, int height, bool restored);

}  // namespace ui

class CxSizeDlg : public tomelo::Dialog {
public:
    // The commands the frame takes, all of them: the clicks of its own caption buttons (by
    // these ids, from those buttons), and, from a menu or an accelerator, the commands of
    // IsFrameSystemCommand, which it turns into system commands. Every other command, also a
    // control's that shares one of these ids, goes on to the dialog's own handling (OK and
    // Cancel); a derived frame handles its commands before it calls this class.
    enum : int {
        kMinimizeId = 1000,
        kMaximizeId = 1001,
        kCloseId = 1002,
    };
    enum : int {
        kMinimumWidth = 730,
        kMinimumHeight = 480,
        kNoZone = -2,
    };

    explicit CxSizeDlg(UINT templateId = ui::kFrameTemplate);
    ~CxSizeDlg() override;

    // Places the caption buttons; false while the close button does not exist yet.
    virtual bool Layout(int width, int height);
    // The caption band, borders, corner pixels, outline and icon.
    void PaintFrame(int width, int height, HDC dc);
    void StartFadeIn();

    // The resize zone of a screen point in a frame's screen rectangle: the hit-test codes
    // 10 to 17, or kNoZone.
    static int ZoneAt(const RECT& frame, POINT cursor);
    // The maximized rectangle for a desktop and a taskbar.
    static RECT MaximizedRect(const RECT& desktop, const RECT& taskbar);

    void ToggleMaximize();
    int DragZone() const { return dragZone_; }
    void ResetDragZone() { dragZone_ = kNoZone; }
    bool IsRestored() const { return restored_ != 0; }
    bool IsResizable() const { return resizable_ != 0; }
    // The frame rectangle before the last maximize.
    const RECT& SavedRect() const { return savedRect_; }
    const ui::FadeIn& Fade() const { return fade_; }

    CIButton& CloseButton() { return closeButton_; }
    CIButton& MaximizeButton() { return maximizeButton_; }
    CIButton& MinimizeButton() { return minimizeButton_; }
    CIStaticEx& CaptionLabel() { return captionLabel_; }

    // A frame that serves as the main window keeps Enter and Escape from ending it:
    // SetKeysEndDialog(false). Its close button and the close message still reach OnCancel.

protected:
    bool OnInitDialog() override;
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    // Size (0xF000), move (0xF010), close (0xF060) and the ids 0x0010 to 0x001F.
    static bool IsFrameSystemCommand(UINT id);
    // Hands on a pick of the system menu opened from the caption icon: the frame's system
    // commands (and the 0x001x items) as system commands, other items as commands. False for
    // none (0).
    bool RouteSystemMenuCommand(UINT command);
    // Paints the whole background (default: the dialog body, inner frame lines, PaintFrame).
    virtual void PaintBackground(HDC dc, int width, int height);
    // The screen rectangles the maximize toggle reads.
    virtual RECT DesktopRect() const;
    virtual RECT TaskbarRect() const;

    // Set by a derived frame before it opens.
    int resizable_ = 0;

    HICON frameIcon_ = nullptr;
    tomelo::UniqueBitmap skinBitmap_;
    tomelo::UniqueFont linkFont_;

private:
    void OnMouseMove(WPARAM keys, POINT client);
    void ResizeByDrag(POINT client);
    void UpdateRegion();
    void SetZoneCursor();

    CIButton closeButton_;
    CIButton maximizeButton_;
    CIButton minimizeButton_;
    CIStaticEx captionLabel_;
    HCURSOR cursorWestEast_;
    HCURSOR cursorNorthSouth_;
    HCURSOR cursorNwSe_;
    HCURSOR cursorNeSw_;
    int dragZone_ = kNoZone;
    POINT anchor_{0, 0};
    int restored_ = 1;
    RECT savedRect_{};
    ui::FadeIn fade_;
};
