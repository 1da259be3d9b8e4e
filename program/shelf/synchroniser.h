// The window side of the shelf synchronisation: commands 32894 (shelf only) and 32934 (with the
// bookmark and note passes), the start-up load of the cached shelf and command 32880 (one book's
// bookmarks and notes), each run by a worker under a modal wait dialog. The worker's steps reach
// the dialog and the views only on the window thread; once the dialog is gone (done, or cancelled
// by the user) nothing touches it, and a cancelled worker goes on with the views alone.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/thread.h"
#include "service/shelf_sync.h"
#include "shelf/local_shelf.h"
#include "shelf/shelf_owner.h"

class CxWaitDlg;

namespace shelf {

class ShelfViews;

class ShelfSynchroniser {
public:
    explicit ShelfSynchroniser(ShelfViews& views);
    // Stops every worker (one that still runs after its dialog was cancelled too) and waits
    // for them, at most a few seconds; one that has not ended by then is terminated.
    ~ShelfSynchroniser();
    ShelfSynchroniser(const ShelfSynchroniser&) = delete;
    ShelfSynchroniser& operator=(const ShelfSynchroniser&) = delete;

    // The window's QuietSync: set at first, so that the start-up's synchronisation shows no
    // message about a failed exchange; the first shelf-only synchronisation outside the exit
    // clears it.
    bool QuietSync() const { return quiet_; }

    // Commands 32894 (shelfOnly) and 32934: the wait dialog runs modally until the worker
    // closes it or the user cancels it; then the views are refilled (for all kinds, with the
    // heading) and the owner told, except for the closing synchronisation (exiting).
    ShelfSyncOutcome Synchronise(bool shelfOnly, bool exiting = false);
    // The start-up load: the cached "shelf.res" decoded into the views with the covers and the
    // cached bookmarks and notes, under a wait dialog whose button is disabled. The worker starts
    // at once and the window waits dispatching its messages (its input disabled); the dialog
    // shows only once the load has taken showAfter milliseconds (0: at once). False when there
    // was no cache.
    //
    // Why 300 ms: a change within about a tenth of a second reads as the direct answer to an
    // action, a box that comes and goes within a few tenths is a flicker nobody can read, and a
    // second without a sign makes a person doubt the program. 300 ms keeps every load that feels
    // immediate free of a flash (a cached shelf of a few books loads in milliseconds) and shows a
    // long one well within that second.
    static constexpr DWORD kStartupDialogDelay = 300;
    bool LoadAtStartup(DWORD showAfter = kStartupDialogDelay);
    // The files converted into local books under a wait dialog (ShelfViews::AddLocalBooks).
    AddedBooks AddLocalBooks(const std::vector<std::wstring>& files, LocalShelfFile shelf,
                             const LocalBookConverter& converter);
    // Command 32880: the book's bookmarks and notes fetched under a wait dialog.
    void SyncBookMarks(int32_t bookId);

    // The exit watchdog's end of a worker that does not finish.
    void TerminateWorker();
    bool WorkerRunning() const;
    // The wait dialog of the running synchronisation (messages of the worker go over it), or
    // null.
    HWND WaitDialog() const { return dialog_; }

private:
    struct Run;
    class RunDialog;
    // Runs body on a worker under a wait dialog; the dialog's result. With showAfter > 0 the
    // worker starts at once and the dialog shows only when the work takes longer.
    INT_PTR RunUnderDialog(bool cancellable, const std::function<void(Run&)>& body,
                           DWORD showAfter = 0);
    void RetireFinished();

    ShelfViews& views_;
    bool quiet_ = true;
    HWND dialog_ = nullptr;
    std::unique_ptr<tomelo::WorkerThread> worker_;
    // Workers whose dialog was cancelled and that have not ended yet.
    std::vector<std::unique_ptr<tomelo::WorkerThread>> retired_;
};

}  // namespace shelf
