// ControlTip: the tooltip a control owns.
#pragma once

#include <windows.h>

#include <string>

#include "base/window.h"

// A tooltip owned by one control, for its parent, with the control as its only tool. The system
// destroys the tooltip with the parent (its owner); the tip notices, so that it never destroys a
// window that is already gone (or a later window that got its handle).
class ControlTip {
public:
    ControlTip() = default;
    ControlTip(const ControlTip&) = delete;
    ControlTip& operator=(const ControlTip&) = delete;
    ~ControlTip();
    bool Create(HWND control, const std::wstring& text, COLORREF textColour, COLORREF background,
                int delay);
    void SetText(const std::wstring& text);
    void Relay(HWND control, UINT message, WPARAM wparam, LPARAM lparam);
    bool Exists() const { return tip_.Hwnd() != nullptr; }
    HWND Handle() const { return tip_.Hwnd(); }
    void Destroy();

private:
    // The tooltip window, subclassed: its binding ends when the window goes, whoever ends it.
    class TipWindow : public tomelo::Window {};
    TipWindow tip_;
    HWND control_ = nullptr;
};
