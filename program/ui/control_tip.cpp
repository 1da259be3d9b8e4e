// clang-format off
#include "ui/control_tip.h"
#include <commctrl.h>
// clang-format on

#include "ui/toolkit.h"

ControlTip::~ControlTip() {
    Destroy();
}

void ControlTip::Destroy() {
    tip_.Destroy();  // nothing when the system has already destroyed it with its owner
}

bool ControlTip::Create(HWND control, const std::wstring& text, COLORREF textColour,
                        COLORREF background, int delay) {
    // A second call replaces the former tooltip, so one object owns at most one window.
    Destroy();
    // Kept because SetText has to name the same tool later.
    control_ = control;
    if (!tip_.CreateControl(TOOLTIPS_CLASSW, ::GetParent(control), nullptr,
                            WS_POPUP | TTS_ALWAYSTIP, WS_EX_TOPMOST, RECT{0, 0, 0, 0}, 0)) {
        return false;
    }
    const HWND tip = tip_.Hwnd();
    ::SendMessageW(tip, TTM_SETTIPBKCOLOR, background, 0);
    ::SendMessageW(tip, TTM_SETTIPTEXTCOLOR, textColour, 0);
    ::SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(delay, 0));
    TOOLINFOW tool{};
    // The V2 size leaves out the last, reserved field, so older common controls accept the
    // structure too.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // With this flag uId holds a window handle, and the whole control is the tool.
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = ::GetParent(control);
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    // lpszText is not const, so a writable copy is lent for the length of the send.
    std::wstring copy = text;
    tool.lpszText = copy.data();
    return ::SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != FALSE;
}

void ControlTip::SetText(const std::wstring& text) {
    if (!Exists()) {
        return;
    }
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND;
    // hwnd and uId together identify the tool; they must match what Create registered.
    tool.hwnd = ::GetParent(control_);
    tool.uId = reinterpret_cast<UINT_PTR>(control_);
    std::wstring copy = text;
    tool.lpszText = copy.data();
    ::SendMessageW(Handle(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void ControlTip::Relay(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    // The tool is added without TTF_SUBCLASS, so the tooltip learns of mouse messages through this
    // relay.
    if (!Exists() || !ui::IsMouseMessage(message)) {
        return;
    }
    MSG msg{control, message, wparam, lparam, static_cast<DWORD>(::GetMessageTime()), {}};
    ::GetCursorPos(&msg.pt);
    ::SendMessageW(Handle(), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}
