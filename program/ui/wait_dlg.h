// CxWaitDlg: the modal wait dialog of long operations, with a determinate bar or an endless one.
// The dialog runs on the window thread; the worker that does the work drives it through a Link,
// which is safe from any thread and outlives the dialog: every change is handed to the window
// thread (tomelo::PostToUi), and once the dialog has ended the link's calls do nothing.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/handles.h"
#include "base/thread.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/progress.h"
#include "ui/size_dlg.h"

class CxWaitDlg : public CxSizeDlg {
public:
    enum : int { kCancelId = 2 };

    // The worker's side of a wait dialog. Copies share one dialog.
    class Link {
    public:
        Link() = default;
        // Waits until the dialog is open (true), or has ended or will never open (false), up to
        // the time or a stop.
        bool WaitReady(DWORD milliseconds = INFINITE,
                       const tomelo::StopToken& stop = tomelo::StopToken()) const;
        // Set once the dialog is open (manual reset: every waiter sees it).
        HANDLE ReadyEvent() const;
        // Whether the dialog has ended (Cancel, the close message, Finish) or never opened: the
        // worker's sign to stop.
        bool Closed() const;
        // The result the dialog ended with (IDCANCEL for Cancel); 0 while it runs.
        INT_PTR Result() const;

        // The bar and the text. Reports coalesce: however fast they come, the window thread
        // applies the latest one.
        void SetProgress(int position, int range) const;
        // The text of the label.
        void SetText(const std::wstring& text) const;
        // The text drawn on the determinate bar.
        void SetBarText(const std::wstring& text) const;
        void SetCancelEnabled(bool enabled) const;
        // Switches between the endless bar (true) and the determinate one.
        void SetIndeterminate(bool endless) const;
        // Ends the dialog with a result (IDOK when the work is done).
        void Finish(INT_PTR result = IDOK) const;
        // Runs work on the dialog's thread and waits for it (a question asked over the dialog);
        // false when it did not run: the dialog had ended, or the stop came first.
        bool Send(std::function<void(CxWaitDlg&)> work,
                  const tomelo::StopToken& stop = tomelo::StopToken()) const;

    private:
        friend class CxWaitDlg;
        struct State;
        explicit Link(std::shared_ptr<State> state) : state_(std::move(state)) {}
        bool Post(std::function<void(CxWaitDlg&)> work) const;
        std::shared_ptr<State> state_;
    };

    // From the frame template (102), or another one such as the update dialog's (112).
    explicit CxWaitDlg(UINT templateId = ui::kFrameTemplate);
    ~CxWaitDlg() override;

    // The worker's link; take it on the window thread before the worker starts.
    Link GetLink() const { return Link(state_); }

    // Chosen before the dialog opens: false a determinate bar, true the endless bar. Once it is
    // open, switches the bars (window thread).
    void SetIndeterminate(bool endless);
    bool Indeterminate() const { return indeterminate_; }
    HANDLE ReadyEvent() const;
    bool Closed() const;

    // Forwarded to the link: from any thread while this object lives.
    void SetProgress(int position, int range) { GetLink().SetProgress(position, range); }
    void SetText(const std::wstring& text) { GetLink().SetText(text); }
    void PostFinish(INT_PTR result = IDOK) { GetLink().Finish(result); }

    // Window thread: enables or disables Cancel.
    void EnableCancel(bool enabled);

    // When the program is shutting down, wait dialogs open with no size.
    static void SetProgramClosing(bool closing);

    CIButton& CancelButton() { return cancel_; }
    CIStaticEx& Label() { return label_; }
    CxWaitPrg& Bar() { return bar_; }
    CDGProgCtrl& EndlessBar() { return endless_; }

protected:
    bool OnInitDialog() override;
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    // Marks the dialog ended (its link's calls then do nothing).
    void MarkClosed(INT_PTR result);
    void ShowBars();
    void ApplyPending();

    CIButton cancel_;
    CIStaticEx label_;
    CxWaitPrg bar_;
    CDGProgCtrl endless_;
    bool indeterminate_ = false;
    std::shared_ptr<Link::State> state_;
};
