/*
 * Runs a small modal wait dialog on the window thread while a worker on another thread reports
 * through a shared state block. Progress and text reports are stored under a lock and fetched by
 * one queued ApplyPending call; other requests travel as closures that look the dialog up again by
 * its window handle. OnInitDialog builds the controls, publishes the window and then signals
 * readiness, so a worker should wait for that before it reports. The endings handled here all pass
 * through MarkClosed, whose first caller fixes the result and wakes waiting workers.
 */
#include "ui/wait_dlg.h"

#include <commctrl.h>

#include <utility>

#include "base/ui_thread.h"

namespace {

// Read once per dialog, in OnInitDialog, so a change affects dialogs opened later and not one
// already on screen.
std::atomic<bool> g_programClosing{false};

}  // namespace

// What the dialog and its workers share. The reports wait here until the window thread takes
// them, so that a fast worker queues one hand-off, not one per report.
struct CxWaitDlg::Link::State {
    tomelo::KernelHandle ready{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    tomelo::KernelHandle closed{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // Non-null only from the end of OnInitDialog until MarkClosed. Worker threads read it without
    // the lock, hence the atomic.
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> ended{false};
    std::atomic<INT_PTR> result{0};

    // Guards the fields below. flushQueued is true while an ApplyPending call is on its way, and
    // each pending flag tells whether its value was set since the last one ran.
    std::mutex lock;
    bool flushQueued = false;
    bool progressPending = false;
    int position = 0;
    int range = 0;
    bool textPending = false;
    std::wstring text;
    bool barTextPending = false;
    std::wstring barText;
};

// ---- the link ----

bool CxWaitDlg::Link::WaitReady(DWORD milliseconds, const tomelo::StopToken& stop) const {
    if (!state_) {
        return false;
    }
    // With several handles signalled the wait returns the lowest index, so a dialog that opened
    // and then ended still yields the ready event; the ended check below turns that into false. A
    // token without an event shortens the wait to the first two handles.
    HANDLE handles[3] = {state_->ready.Get(), state_->closed.Get(), stop.Event()};
    const DWORD count = handles[2] != nullptr ? 3 : 2;
    const DWORD waited = ::WaitForMultipleObjects(count, handles, FALSE, milliseconds);
    return waited == WAIT_OBJECT_0 && !state_->ended;
}

// The event belongs to the shared state, so the handle is valid only while a link or the dialog
// still holds that state.
HANDLE CxWaitDlg::Link::ReadyEvent() const {
    return state_ ? state_->ready.Get() : nullptr;
}

// A default-constructed link counts as closed, so a worker that polls this stops instead of
// working for no dialog.
bool CxWaitDlg::Link::Closed() const {
    return !state_ || state_->ended;
}

INT_PTR CxWaitDlg::Link::Result() const {
    return state_ ? state_->result.load() : 0;
}

bool CxWaitDlg::Link::Post(std::function<void(CxWaitDlg&)> work) const {
    if (!state_ || state_->ended) {
        return false;
    }
    const HWND window = state_->window;
    // Only the handle is captured, not the dialog: it may be gone when the closure runs, and the
    // lookup then gives null and the work is dropped. A true return therefore does not prove that
    // the work ran.
    return tomelo::PostToUi(window, [window, work = std::move(work)]() {
        if (auto* dialog = dynamic_cast<CxWaitDlg*>(tomelo::Window::FromHandle(window))) {
            work(*dialog);
        }
    });
}

bool CxWaitDlg::Link::Send(std::function<void(CxWaitDlg&)> work,
                           const tomelo::StopToken& stop) const {
    if (!state_ || state_->ended) {
        return false;
    }
    const HWND window = state_->window;
    // Set only after work has returned, so a missing dialog leaves it false.
    bool ran = false;
    tomelo::SendToUi(
        window,
        [window, &work, &ran]() {
            if (auto* dialog = dynamic_cast<CxWaitDlg*>(tomelo::Window::FromHandle(window))) {
                work(*dialog);
                ran = true;
            }
        },
        stop);
    return ran;
}

void CxWaitDlg::Link::SetProgress(int position, int range) const {
    if (!state_) {
        return;
    }
    bool queue = false;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->progressPending = true;
        state_->position = position;
        state_->range = range;
        // Only the report that finds the flag clear queues a call. Reports of 1, 2 and 3 out of 10
        // made before the window thread runs queue one ApplyPending, which shows 3 of 10.
        queue = !std::exchange(state_->flushQueued, true);
    }
    // The guard is released first because ApplyPending and the failure branch lock the same
    // non-recursive mutex. When the post fails the flag is cleared, or later reports would count
    // on a call that never comes.
    if (queue && !Post([](CxWaitDlg& dialog) { dialog.ApplyPending(); })) {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->flushQueued = false;
    }
}

void CxWaitDlg::Link::SetText(const std::wstring& text) const {
    if (!state_) {
        return;
    }
    bool queue = false;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->textPending = true;
        state_->text = text;
        // The flag is shared with the progress and bar text reports, so a text set while one of
        // them is queued rides along in the same ApplyPending.
        queue = !std::exchange(state_->flushQueued, true);
    }
    if (queue && !Post([](CxWaitDlg& dialog) { dialog.ApplyPending(); })) {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->flushQueued = false;
    }
}

void CxWaitDlg::Link::SetBarText(const std::wstring& text) const {
    if (!state_) {
        return;
    }
    bool queue = false;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->barTextPending = true;
        state_->barText = text;
        queue = !std::exchange(state_->flushQueued, true);
    }
    if (queue && !Post([](CxWaitDlg& dialog) { dialog.ApplyPending(); })) {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->flushQueued = false;
    }
}

void CxWaitDlg::Link::SetCancelEnabled(bool enabled) const {
    Post([enabled](CxWaitDlg& dialog) { dialog.EnableCancel(enabled); });
}

void CxWaitDlg::Link::SetIndeterminate(bool endless) const {
    Post([endless](CxWaitDlg& dialog) { dialog.SetIndeterminate(endless); });
}

void CxWaitDlg::Link::Finish(INT_PTR result) const {
    Post([result](CxWaitDlg& dialog) {
        // The reports that came before the end are shown first.
        dialog.ApplyPending();
        // Marked before EndDialog, so that the IDCANCEL mark made during WM_DESTROY finds the
        // dialog already ended and leaves this result alone.
        dialog.MarkClosed(result);
        dialog.EndDialog(result);
    });
}

// ---- the dialog ----

CxWaitDlg::CxWaitDlg(UINT templateId)
    : CxSizeDlg(templateId), state_(std::make_shared<Link::State>()) {}

CxWaitDlg::~CxWaitDlg() {
    // A dialog that never opened releases its worker too.
    MarkClosed(IDCANCEL);
}

void CxWaitDlg::SetProgramClosing(bool closing) {
    g_programClosing = closing;
}

HANDLE CxWaitDlg::ReadyEvent() const {
    return state_->ready.Get();
}

bool CxWaitDlg::Closed() const {
    return state_->ended;
}

void CxWaitDlg::MarkClosed(INT_PTR result) {
    if (state_->ended.exchange(true)) {
        return;
    }
    // Stored before the closed event is signalled, so a thread woken by that event reads the final
    // result.
    state_->result = result;
    state_->window = nullptr;
    ::SetEvent(state_->closed.Get());
}

void CxWaitDlg::ApplyPending() {
    bool progress, text, barText;
    int position, range;
    std::wstring label, onBar;
    {
        // Flags and values are taken under one lock: a report that arrives afterwards finds
        // flushQueued clear and queues its own call. The controls are updated once the lock is
        // released, so workers do not wait for drawing.
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->flushQueued = false;
        progress = std::exchange(state_->progressPending, false);
        position = state_->position;
        range = state_->range;
        text = std::exchange(state_->textPending, false);
        label = std::move(state_->text);
        barText = std::exchange(state_->barTextPending, false);
        onBar = std::move(state_->barText);
    }
    if (progress) {
        bar_.SetRange(0, range);
        bar_.SetPos(position);
    }
    if (text) {
        label_.SetText(label);
    }
    if (barText) {
        ::SetWindowTextW(bar_.Hwnd(), onBar.c_str());
    }
}

void CxWaitDlg::EnableCancel(bool enabled) {
    cancel_.Enable(enabled);
}

void CxWaitDlg::SetIndeterminate(bool endless) {
    indeterminate_ = endless;
    // Before the window exists only the choice is stored; OnInitDialog applies it through
    // ShowBars.
    if (Hwnd() != nullptr) {
        ShowBars();
    }
}

void CxWaitDlg::ShowBars() {
    // The hidden endless bar stops drawing its marker.
    endless_.ShowMarker(indeterminate_);
    ::ShowWindow(endless_.Hwnd(), indeterminate_ ? SW_SHOW : SW_HIDE);
    ::ShowWindow(bar_.Hwnd(), indeterminate_ ? SW_HIDE : SW_SHOW);
}

bool CxWaitDlg::OnInitDialog() {
    CxSizeDlg::OnInitDialog();
    HWND frame = Hwnd();
    CloseButton().Enable(false);
    const HFONT font = reinterpret_cast<HFONT>(Send(WM_GETFONT));

    if (cancel_.CreateButton(frame, kCancelId, ui::ToolkitText(39, L"Cancel"), 200, 43, 97, 20)) {
        cancel_.Send(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        cancel_.SetImages(palette::kWhite, ui::kBitmapButton, palette::kBlack);
    }
    // The label stops short of the Cancel button.
    if (label_.CreateLabel(frame, ui::ToolkitText(109, L"Please wait..."), 20, 46, 178, 20)) {
        label_.SetTextColour(palette::kWhite);
        // On the body colour, so that a new text paints over the old one whole.
        label_.SetBackground(palette::kDialogBody);
    }
    if (bar_.CreateBar(frame, 20, 75, 259, 22, 0xFFFF, PBS_SMOOTH)) {
        bar_.Send(PBM_SETSTEP, 1);
        bar_.SetBarImage(ui::kBitmapWaitBar);
        bar_.SetTextFont(ui::MakeFont(ui::ToolkitText(10, L"SimSun").c_str(), 12));
    }
    // Both bars occupy the same rectangle, and ShowBars keeps one of them visible.
    if (endless_.CreateEndless(frame, 20, 75, 259, 22)) {
        endless_.Start();
    }
    ShowBars();
    ::SetWindowTextW(endless_.Hwnd(), L"");
    // Published after the controls exist and before the ready event, so a worker woken by the
    // event can post at once.
    state_->window = frame;
    ::SetEvent(state_->ready.Get());

    int width = 300;
    int height = 110;
    if (g_programClosing) {
        width = height = 0;
    }
    RECT area{};
    HWND parent = ::GetParent(frame);
    // A hidden or minimised parent gives no useful place on screen, so the work area stands in for
    // it. A parent spanning x from 100 to 900 puts the 300 wide dialog at 100 + (800 - 300) / 2 =
    // 350.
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

LRESULT CxWaitDlg::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CLOSE:
            MarkClosed(IDCANCEL);
            EndDialog(IDCANCEL);
            return 0;
        case WM_COMMAND:
            // Cancel (or Escape, which the dialog manager sends as Cancel's command).
            if (LOWORD(wparam) == kCancelId && HIWORD(wparam) == BN_CLICKED) {
                // Escape arrives without a click on the button, so the disabled state has to be
                // checked here too.
                if (!::IsWindowEnabled(cancel_.Hwnd())) {
                    return 0;  // the work cannot be cancelled now
                }
                MarkClosed(IDCANCEL);
                EndDialog(IDCANCEL);
                return 0;
            }
            break;
        // Covers a window destroyed without Cancel, close or Finish; after one of those the mark
        // changes nothing.
        case WM_DESTROY:
            MarkClosed(IDCANCEL);
            endless_.StopAnimation();
            break;
        default:
            break;
    }
    return CxSizeDlg::HandleMessage(message, wparam, lparam);
}
