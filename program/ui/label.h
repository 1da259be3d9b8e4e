// CIStaticEx: the label, with its colours, alignment and tooltip.
#pragma once

#include <windows.h>

#include <string>

#include "base/window.h"
#include "ui/control_tip.h"
#include "ui/position.h"
#include "ui/toolkit.h"

// Label: text colour, optional background, alignment, optional tooltip. Without a background
// colour the label is transparent: it shows its parent's background under its text (the parent
// paints the piece under the label into the label's own painting, see PaintParentBackground), so
// it needs no help from a parent that clips its children. The toolkit's controls that share its
// box (a picture its text runs over, a link inside a long line) are painted into its picture too;
// other controls there are left out of its painting. It paints off-screen, in one copy.
class CIStaticEx : public tomelo::Window, public CIontrlPos {
public:
    ~CIStaticEx() override;
    bool CreateLabel(HWND parent, const std::wstring& text, int x, int y, int width, int height,
                     UINT id = 0xFFFF);
    bool AttachLabel(HWND label);
    void SetText(const std::wstring& text);
    void SetTextColour(COLORREF colour);
    // ui::kNoColour (the default) for a transparent label.
    void SetBackground(COLORREF colour) { background_ = colour; }
    bool Transparent() const { return background_ == ui::kNoColour; }
    // Whether a window is a CIStaticEx without a background colour.
    static bool IsTransparentLabel(HWND window);
    // -1 left, 0 centred, 1 right.
    void SetAlignment(int alignment) { alignment_ = alignment; }
    void SetRectMode(bool on) { rectMode_ = on; }
    bool SetTooltip(const wchar_t* text, COLORREF textColour = palette::kBlack,
                    COLORREF background = palette::kCaptionTipBack, int delay = 100);
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    // Called with the font, text colour and transparent mode already set and any background
    // filled.
    virtual void DrawContent(HDC dc, const RECT& client);

private:
    void InvalidateUnderLabel();
    COLORREF textColour_ = palette::kLabelText;
    COLORREF background_ = ui::kNoColour;
    int alignment_ = -1;
    bool rectMode_ = false;
    ControlTip tip_;
};
