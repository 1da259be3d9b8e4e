// CIButton: the image button, seven cells of a strip, a region cut from the first.
#pragma once

#include <windows.h>

#include <string>

#include "base/handles.h"
#include "base/window.h"
#include "ui/control_tip.h"
#include "ui/image_strip.h"
#include "ui/position.h"
#include "ui/toolkit.h"

// Image button over a platform button: seven cells, a region cut from cell 0.
class CIButton : public tomelo::Window, public CIontrlPos, public CImageListEx {
public:
    enum State {
        kNormal = 1,
        kHover = 2,
        kPressed = 3,
        kDisabled = 4,
        kFocus = 5,
        kHoverFocus = 6
    };
    enum class Align { Centre, Left, None };

    CIButton() = default;
    ~CIButton() override;

    // Creates a child button and subclasses it.
    bool CreateButton(HWND parent, UINT id, const std::wstring& text, int x, int y, int width,
                      int height, DWORD style = WS_VISIBLE | WS_TABSTOP);
    bool SetImages(COLORREF textColour, UINT bitmapId, COLORREF key = palette::kBlack);
    // The same with a strip the button takes over.
    bool SetImages(COLORREF textColour, HBITMAP strip, COLORREF key = palette::kBlack);
    bool SetTooltip(const wchar_t* text, COLORREF textColour = palette::kBlack,
                    COLORREF background = palette::kCaptionTipBack, int delay = 100);
    void Enable(bool enable);
    void SetAlign(Align align) { align_ = align; }
    void SetCursorResource(UINT cursorId);
    void SetTextColour(COLORREF colour) { textColour_ = colour; }

    int ButtonState() const { return state_; }
    bool HasFocusFlag() const { return focus_; }
    HRGN Region() const { return region_.Get(); }
    const ControlTip& Tip() const { return tip_; }

    // Draws the current cell and caption (also what WM_PRINTCLIENT draws).
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
    virtual void DrawContent(HDC dc, int width, int height);
    // The state the button should show now (Algorithm of the hover and press looks).
    int ComputeState(POINT cursor) const;
    void UpdateState();

private:
    bool FinishImages(COLORREF textColour, COLORREF key);
    int state_ = kNormal;
    int previous_ = kNormal;
    bool focus_ = false;
    bool pressed_ = false;
    bool keepFocusWhileDisabled_ = false;
    COLORREF textColour_ = palette::kWhite;
    COLORREF key_ = palette::kBlack;
    tomelo::UniqueRegion region_;
    Align align_ = Align::Centre;
    HCURSOR cursor_ = nullptr;
    ControlTip tip_;
};
