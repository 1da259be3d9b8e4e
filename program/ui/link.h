// CILink: a text link opened with the shell.
#pragma once

#include <windows.h>

#include <string>

#include "base/window.h"
#include "ui/position.h"
#include "ui/toolkit.h"

// A text link opened with the shell. Its background is a colour, or, with ui::kNoColour, its
// parent's background (as a transparent label's).
class CILink : public tomelo::Window, public CIontrlPos {
public:
    ~CILink() override;
    bool CreateLink(HWND parent, const std::wstring& text, int x, int y, int width, int height,
                    UINT id = 0xFFFF);
    void Setup(const std::wstring& target, COLORREF background, HFONT font, COLORREF hover,
               COLORREF normal);
    bool Hot() const { return hot_; }
    const std::wstring& Target() const { return target_; }
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    virtual void DrawContent(HDC dc, int width, int height);
    // Opens the target (the shell's "open" verb) and beeps.
    virtual void Open();

private:
    std::wstring target_;
    COLORREF background_ = palette::kDialogBody;
    HFONT font_ = nullptr;
    COLORREF hover_ = palette::kLinkHover;
    COLORREF normal_ = palette::kLinkNormal;
    bool hot_ = false;
};
