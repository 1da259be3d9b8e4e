#include "ui/wait_dlg.h"

#include <commctrl.h>

#include <atomic>

namespace {

std::atomic<bool> g_programClosing{false};
// Private message: end the dialog with the result in wparam.
constexpr UINT kFinishMessage = WM_APP + 0x57;

}  // namespace

CxWaitDlg::CxWaitDlg() : ready_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CxWaitDlg::~CxWaitDlg() = default;

void CxWaitDlg::SetProgramClosing(bool closing) {
    g_programClosing = closing;
}

bool CxWaitDlg::OnInitDialog() {
    CxSizeDlg::OnInitDialog();
    HWND frame = Hwnd();
    CloseButton().Enable(false);
    const HFONT font = reinterpret_cast<HFONT>(Send(WM_GETFONT));

    if (cancel_.CreateButton(frame, kCancelId, ui::ToolkitText(39, L"Cancel"), 200, 43, 97, 20)) {
        cancel_.Send(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        cancel_.SetImages(ui::kWhite, ui::kBitmapButton, ui::kBlack);
    }
    // The label stops short of the Cancel button.
    if (label_.CreateLabel(frame, ui::ToolkitText(109, L"Please wait..."), 20, 46, 178, 20)) {
        label_.SetTextColour(ui::kWhite);
    }
    if (bar_.CreateBar(frame, 20, 75, 259, 22, 0xFFFF, PBS_SMOOTH)) {
        bar_.Send(PBM_SETSTEP, 1);
        bar_.SetBarImage(ui::kBitmapWaitBar);
        bar_.SetTextFont(ui::MakeFont(ui::ToolkitText(10, L"SimSun").c_str(), 12));
    }
    if (endless_.CreateEndless(frame, 20, 75, 259, 22)) {
        endless_.Start();
    }
    ::ShowWindow(endless_.Hwnd(), indeterminate_ ? SW_SHOW : SW_HIDE);
    ::ShowWindow(bar_.Hwnd(), indeterminate_ ? SW_HIDE : SW_SHOW);
    ::SetWindowTextW(endless_.Hwnd(), L"");
    ::SetEvent(ready_.Get());

    int width = 300;
    int height = 110;
    if (g_programClosing) {
        width = height = 0;
    }
    RECT area{};
    HWND parent = ::GetParent(frame);
    if (parent != nullptr && ::IsWindowVisible(parent) && !::IsIconic(parent)) {
        ::GetWindowRect(parent, &area);
    } else {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    ::SetWindowPos(frame, nullptr, area.left + (area.right - area.left - width) / 2,
                   area.top + (area.bottom - area.top - height) / 2, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    StartFadeIn();
    return true;
}

void CxWaitDlg::SetProgress(int position, int range) {
    ::SendMessageW(bar_.Hwnd(), PBM_SETRANGE32, 0, range);
    ::SendMessageW(bar_.Hwnd(), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void CxWaitDlg::SetText(const std::wstring& text) {
    ::SendMessageW(label_.Hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void CxWaitDlg::PostFinish(INT_PTR result) {
    ::PostMessageW(Hwnd(), kFinishMessage, static_cast<WPARAM>(result), 0);
}

LRESULT CxWaitDlg::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case kFinishMessage:
            EndDialog(static_cast<INT_PTR>(wparam));
            return 0;
        case WM_CLOSE:
            EndDialog(IDCANCEL);
            return 0;
        case WM_DESTROY:
            endless_.StopAnimation();
            break;
        default:
            break;
    }
    return CxSizeDlg::HandleMessage(message, wparam, lparam);
}
