// CUptDlg: the software update. Started by the main window once it has started; its worker asks
// the service whether a newer version exists. When one does, the dialog's window is made (only
// then), the user is told, the main window is hidden and this dialog shows the download of the
// package. The stored package is verified against the publisher's key installed with the
// program; only a verified package is handed to the updater, and only after the main window's
// closing save (StartPendingUpdater).
// Every failure is shown and the program keeps running; the next start checks again.
//
// Threading: the dialog lives on the window thread. The worker never touches it directly: its
// reports go through the wait dialog's link and tomelo::PostToUi/SendToUi, and it watches its
// stop token, which the destructor signals before it waits for the worker.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "base/thread.h"
#include "service/client.h"
#include "ui/label.h"
#include "ui/wait_dlg.h"

class CUptDlg : public CxWaitDlg {
public:
    // How the dialog shows a message: the program's message box by default. Returns the number
    // of the button pressed (from 1).
    using MessageFunction = std::function<int(HWND parent, const std::wstring& text, UINT icon,
                                              UINT beep, const std::vector<std::wstring>& buttons)>;

    // Where the worker ended.
    enum class Outcome {
        Running,    // still checking or downloading (or not started)
        NoUpdate,   // no newer version, no key installed, or the check failed
        Failed,     // the download or the preparation failed; the user was told
        Refused,    // the package failed its verification (its statement's signature, a signed
                    // version not above this one, another name or digest); it was deleted, the
                    // user was told, and it is not offered again in this run
        Ready,      // a verified package waits for the program to end
        Cancelled,  // the user cancelled; the program closes
    };

    // The service, the program folder and the texts come from the context; keyPath is the
    // publisher's public key (a DER file). Without a usable key no update is offered at all: a
    // package could never be verified.
    CUptDlg(ServiceContext service, std::wstring keyPath);
    ~CUptDlg() override;

    // Starts the check for the main window (one of the program's window objects: the worker's
    // steps run on its thread). The dialog's window, hidden, is created over it only once the
    // service offers a newer version. False when the worker could not start.
    bool Create(HWND mainWindow);

    // Window thread, called by the main window once its closing save is done: when a verified
    // package waits, notes its version as handed over and starts the updater, which waits for
    // this program to end before it replaces its files. True when the updater started.
    bool StartPendingUpdater();
    bool UpdatePending() const { return pending_; }

    Outcome LastOutcome() const { return outcome_; }
    // Waits for the worker to end (tests); true when it has.
    bool WaitWorker(DWORD milliseconds) const { return worker_.Wait(milliseconds); }
    void SetMessageFunction(MessageFunction show) { showMessage_ = std::move(show); }
    CIStaticEx& FileLabel() { return fileLabel_; }

protected:
    bool OnInitDialog() override;
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    struct Download;
    // Where the download ended.
    enum class Step { Verified, DownloadFailed, NotVerified, NotPrepared };

    unsigned RunUpdate(const tomelo::StopToken& stop);
    // Window thread: the hidden dialog's window, made at the first call; false when it cannot be.
    bool EnsureWindow();
    // True when a newer version is offered and the user has been told; the offer is filled.
    bool CheckForUpdate(const tomelo::StopToken& stop, std::string& version, std::string& address);
    // The publisher's signed statement of the package (refused unless its signed version is
    // above this program's), the package (refused unless it is the one the statement names, by
    // its name and digest), and the updater's files beside a verified package; version becomes
    // the signed version.
    Step DownloadAndVerify(const tomelo::StopToken& stop, const std::string& address,
                           std::wstring& packageName, std::string& version);
    void HeaderProgress(Download& download, const char* head);
    void DataProgress(Download& download, int32_t received, int32_t total);
    // Worker: shows a message over the dialog and gives the main window back.
    void FailOnWindowThread(const tomelo::StopToken& stop, TextId text, Outcome outcome);
    void AskCancel();
    int Show(HWND parent, const std::wstring& text, UINT icon, UINT beep,
             const std::vector<std::wstring>& buttons);
    std::wstring Text(TextId id) const { return service_.Text(id); }

    ServiceContext service_;
    std::wstring keyPath_;
    HWND mainWindow_ = nullptr;
    CIStaticEx fileLabel_;
    MessageFunction showMessage_;
    // Window thread only.
    bool pending_ = false;
    bool cancelled_ = false;
    std::wstring pendingPackage_;
    std::string pendingVersion_;
    std::atomic<Outcome> outcome_{Outcome::Running};
    tomelo::WorkerThread worker_;
};
