/*
 * Drives modal dialogs from inside their own message loops. Start arms a thread timer whose
 * callback reaches the running Script through g_script. A tick tries the front step, and a step
 * made by On finds the active frame, tells its page from its controls and acts once the fade-in is
 * over. Click posts its command, so the step returns before the dialog handles it, while Type has
 * its text in place on return. AnsweringMessages records what the dialogs ask and answers without
 * opening a window. Start has to precede the call that runs the modal loop, as that call blocks
 * until the dialog ends.
 */
#include "main_wizard_support.h"

#include "main/wizard.h"
#include "main_e2e_support.h"
#include "support.h"

namespace wiztest {

const char* PageName(Page page) {
    switch (page) {
        case Page::None:
            return "none";
        case Page::Terms:
            return "terms";
        case Page::Intro:
            return "introduction";
        case Page::SignIn:
            return "sign-in";
        case Page::Closing:
            return "closing";
        case Page::DeviceList:
            return "device list";
        default:
            return "other";
    }
}

namespace {

// Enabled matters as much as visible: a modal dialog disables the window it runs over, so the page
// beneath is passed by.
BOOL CALLBACK CollectFrame(HWND window, LPARAM found) {
    auto* result = reinterpret_cast<HWND*>(found);
    if (::IsWindowVisible(window) && ::IsWindowEnabled(window) &&
        ::GetDlgItem(window, CxSizeDlg::kCloseId) != nullptr) {
        *result = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND ActiveFrame() {
    HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), CollectFrame, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Unlike ActiveFrame this counts disabled frames too, so a page left visible beneath another one
// shows up in the number.
int CountFrames(Page kind) {
    struct Count {
        Page kind;
        int count;
    } count{kind, 0};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM data) {
            auto* c = reinterpret_cast<Count*>(data);
            if (::IsWindowVisible(window) && ::GetDlgItem(window, CxSizeDlg::kCloseId) != nullptr &&
                KindOf(window) == c->kind) {
                ++c->count;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count.count;
}

Page KindOf(HWND window) {
    if (window == nullptr) {
        return Page::None;
    }
    if (::GetDlgItem(window, CWizDlg::kTermsTextId) != nullptr) {
        return Page::Terms;
    }
    if (::GetDlgItem(window, CWiz2::kBackId) != nullptr) {
        return Page::SignIn;
    }
    if (::GetDlgItem(window, CDrvDlg::kFirstReleaseId) != nullptr) {
        return Page::DeviceList;
    }
    RECT rect{};
    ::GetWindowRect(window, &rect);
    // A window with none of the marker controls above is told by its width first, then by whether
    // it has a cancel button.
    if (rect.right - rect.left != CWizardPage::kWidth) {
        return Page::Other;
    }
    return ::GetDlgItem(window, IDCANCEL) != nullptr ? Page::Intro : Page::Closing;
}

bool FadedIn(HWND window) {
    return (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED) == 0;
}

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    // GetWindowTextW returns the count without the terminator: for "reader" 7 characters are
    // reserved and the text is cut back to 6.
    text.resize(
        static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Click(HWND window, int id) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(window, id)));
}

void Type(HWND window, int id, const std::wstring& text) {
    ::SendMessageW(::GetDlgItem(window, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// ---- Script ----

namespace {
Script* g_script = nullptr;
}

Script::Script(DWORD limitMilliseconds) : limit_(limitMilliseconds) {}

Script::~Script() {
    if (timer_ != 0) {
        ::KillTimer(nullptr, timer_);
    }
    if (g_script == this) {
        g_script = nullptr;
    }
}

Script& Script::Then(Step step) {
    steps_.emplace_back("step " + std::to_string(steps_.size() + 1), std::move(step));
    return *this;
}

Script& Script::On(Page page, std::function<void(HWND)> action) {
    steps_.emplace_back(std::string("step ") + std::to_string(steps_.size() + 1) + " on the " +
                            PageName(page) + " page",
                        [page, action]() {
                            HWND frame = ActiveFrame();
                            // A false result leaves the step at the front for the next tick, so a
                            // page still opening or fading in is simply waited for.
                            if (KindOf(frame) != page || !FadedIn(frame)) {
                                return false;
                            }
                            action(frame);
                            return true;
                        });
    return *this;
}

void Script::Start() {
    g_script = this;
    started_ = ::GetTickCount();
    // Without a window the system picks the timer's id, and the destructor needs that id to kill
    // it.
    timer_ = ::SetTimer(nullptr, 0, 10, OnTimer);
}

void CALLBACK Script::OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (g_script != nullptr) {
        g_script->Tick();
    }
}

void Script::Tick() {
    // An action that pumps messages can have this callback dispatched again; without the flag the
    // same front step would run a second time before it is removed.
    if (busy_) {
        return;
    }
    busy_ = true;
    // The unsigned difference stays right when the tick count wraps round to zero.
    if (!timedOut_ && ::GetTickCount() - started_ > limit_) {
        timedOut_ = true;
        HWND frame = ActiveFrame();
        // The name has to be taken before the steps are cleared. An empty queue here means that
        // the steps ran out but a dialog stayed open.
        stuck_ = (steps_.empty() ? std::string("after the last step") : steps_.front().first) +
                 ", with the " + PageName(KindOf(frame)) + " page active";
        steps_.clear();
    }
    if (timedOut_) {
        // Unwind: cancel whatever is open.
        if (HWND frame = ActiveFrame()) {
            Click(frame, IDCANCEL);
        }
    } else if (!steps_.empty() && steps_.front().second()) {
        steps_.pop_front();
    }
    busy_ = false;
}

// ---- AnsweringMessages ----

std::vector<std::wstring> AnsweringMessages::Texts() const {
    std::vector<std::wstring> texts;
    for (const Shown& entry : shown) {
        texts.push_back(entry.text);
    }
    return texts;
}

int AnsweringMessages::Show(HWND parent, const ServiceMessage& message) {
    shown.push_back(Shown{parent, KindOf(parent), message.text, message.icon, message.buttons});
    // Recorded before it is answered, so a step waiting on the size of shown also sees messages
    // that find no queued answer.
    if (answers.empty()) {
        return 1;
    }
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

// ---- shots ----

bool SaveShot(HWND window, const std::wstring& name) {
    ::RedrawWindow(window, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testsupport::PumpMessages(100);
    return !e2e::SaveShot(window, name).empty();
}

}  // namespace wiztest
