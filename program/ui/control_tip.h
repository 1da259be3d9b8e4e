// ControlTip: the tooltip a control owns.
#pragma once

#include <windows.h>

#include <string>

// A tooltip owned by one control, for its parent, with the control as its only tool.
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
    bool Exists() const { return tip_ != nullptr; }
    HWND Handle() const { return tip_; }
    void Destroy();

private:
    HWND tip_ = nullptr;
    HWND control_ = nullptr;
};
