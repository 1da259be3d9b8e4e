// clang-format off
#include "ui/control_tip.h"
#include <commctrl.h>
// clang-format on

#include "ui/toolkit.h"

ControlTip::~ControlTip() {
    Destroy();
}

void ControlTip::Destroy() {
    if (tip_ != nullptr) {
        ::DestroyWindow(tip_);
        tip_ = nullptr;
    }
}

bool ControlTip::Create(HWND control, const std::wstring& text, COLORREF textColour,
                        COLORREF background, int delay) {
    Destroy();
    control_ = control;
    tip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             ::GetParent(control), nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (tip_ == nullptr) {
        return false;
    }
    ::SendMessageW(tip_, TTM_SETTIPBKCOLOR, background, 0);
    ::SendMessageW(tip_, TTM_SETTIPTEXTCOLOR, textColour, 0);
    ::SendMessageW(tip_, TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(delay, 0));
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = ::GetParent(control);
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    std::wstring copy = text;
    tool.lpszText = copy.data();
    return ::SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != FALSE;
}

void ControlTip::SetText(const std::wstring& text) {
    if (tip_ == nullptr) {
        return;
    }
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = ::GetParent(control_);
    tool.uId = reinterpret_cast<UINT_PTR>(control_);
    std::wstring copy = text;
    tool.lpszText = copy.data();
    ::SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void ControlTip::Relay(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    if (tip_ == nullptr || !ui::IsMouseMessage(message)) {
        return;
    }
    MSG msg{control, message, wparam, lparam, static_cast<DWORD>(::GetMessageTime()), {}};
    ::GetCursorPos(&msg.pt);
    ::SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}
