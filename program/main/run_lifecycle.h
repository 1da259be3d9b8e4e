// The run of the main window from its first shown moment to its end, apart from the window: the
// post-start step (the cached shelf, the last book, the update check, the first run's
// synchronisation), the closing steps (transfers stopped and awaited, the shelf document saved,
// a last synchronisation under the exit watchdog), the hand-over to a waiting updater and the
// restart after a language switch. A close asked for while one runs is ignored.
//
// Window thread only; the watchdog is a timer of the window.
#pragma once

#include <windows.h>

#include <memory>

class CvemoApp;
class CUptDlg;
struct ServiceContext;

namespace mainwin {

// Whether the machine has a network adapter (the exit synchronisation needs one).
class NetworkAdapters {
public:
    virtual ~NetworkAdapters() = default;
    virtual bool Present() const = 0;
};

// The platform's adapters (the device identity's hardware address is not empty).
class PlatformAdapters : public NetworkAdapters {
public:
    bool Present() const override;
};

// What the run asks of its window.
class RunHost {
public:
    virtual ~RunHost() = default;
    virtual HWND Window() const = 0;
    // The window's service context (the update check reports through it).
    virtual ServiceContext& Service() = 0;
    // Post-start, first: the tray icon (after the window shows, not before).
    virtual void ShowTrayIcon() = 0;
    // Post-start: the cached shelf with its covers, marks and partial downloads.
    virtual void LoadCachedShelf() = 0;
    // Post-start: the last book opened in the reading view without switching to it.
    virtual void OpenLastBook() = 0;
    virtual void RelayoutPanes() = 0;
    virtual void FocusShelf() = 0;
    // The shelf synchronisation (shelf only), waited for under its wait dialog.
    virtual void Synchronise(bool shelfOnly) = 0;
    virtual bool ShelfEmpty() const = 0;
    // Asks whether to open the service's web site for an empty first shelf; true for yes.
    virtual bool OfferWebsite() = 0;
    virtual void OpenServicePage(const char* path) = 0;
    virtual void RenumberShelf() = 0;
    // Closing: the shelf view's tip worker stopped, the last book recorded when the reading view
    // shows, downloads paused and awaited (dispatching messages), uploads stopped.
    virtual void StopWorkers() = 0;
    virtual void RememberLastBook() = 0;
    virtual void SaveShelfDocument() = 0;
    // The shelf document and the upload lists written when they changed since the last save
    // (quietly: a failure is said at the close's save).
    virtual void SaveIfChanged() = 0;
    // The session's end: downloads paused and uploads stopped, waiting at most the time.
    virtual void PauseTransfers(DWORD milliseconds) = 0;
    virtual void RemoveTrayIcon() = 0;
    // The watchdog's end: the synchronisation worker is terminated.
    virtual void TerminateSynchronisation() = 0;
    virtual void EndRun() = 0;
};

class RunLifecycle {
public:
    RunLifecycle(CvemoApp& app, RunHost& host, std::unique_ptr<NetworkAdapters> adapters);
    ~RunLifecycle();

    // The end of the window's initialisation: the start tick taken, the post-start step posted.
    void Started();
    void PostStart();
    // The close request of the platform, the tray's Exit, the frame: the closing steps once.
    void Close();
    // The language switch: transfers stopped and the state saved, the program started again in
    // the new language (no exit synchronisation).
    void RestartForLanguage();
    // The window's timer; true when it was the run's (the watchdog, the saver).
    bool OnTimer(UINT_PTR id);
    // The session ends (log-off, shut-down): transfers paused and the state saved within the
    // time the system gives; the process may be ended at any moment after.
    void EndSession();
    // Set once the closing steps began; a synchronisation started then runs under the watchdog.
    bool Closing() const { return closing_; }
    // A synchronisation starts: under the watchdog while closing.
    void SynchronisationStarting();
    void SynchronisationEnded();
    DWORD StartTick() const { return startTick_; }
    CUptDlg* Update() const { return update_.get(); }

    static constexpr UINT_PTR kWatchdogTimer = 1;
    static constexpr UINT kWatchdogPeriod = 1000;
    static constexpr int kWatchdogLastTick = 6;
    // What the person changes (the page, the zoom, downloads, uploads) is written within this
    // time, not only at the close.
    static constexpr UINT_PTR kSaveTimer = 2;
    static constexpr UINT kSavePeriod = 2000;
    // Of the few seconds the system waits at a log-off, what the transfers may take.
    static constexpr DWORD kEndSessionWait = 2000;

private:
    void StartPendingUpdater();

    CvemoApp& app_;
    RunHost& host_;
    std::unique_ptr<NetworkAdapters> adapters_;
    std::unique_ptr<CUptDlg> update_;
    bool closing_ = false;
    int watchdogTicks_ = 0;
    DWORD startTick_ = 0;
};

}  // namespace mainwin
