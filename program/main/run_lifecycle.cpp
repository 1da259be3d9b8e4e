#include "main/run_lifecycle.h"

#include "ids.h"
#include "main/app.h"
#include "shell/helpers.h"
#include "store/language.h"
#include "update/package_signature.h"
#include "update/upt_dlg.h"

namespace mainwin {

namespace {

// The window property set once the post-start step is over: those who drive the window from
// outside (the tests, a tool) wait for it; nothing of the program reads it.
constexpr const wchar_t* kStartedProperty = L"TomeloStarted";

}  // namespace

bool PlatformAdapters::Present() const {
    // A test run may stand for a machine without a network adapter.
    wchar_t value[8] = {};
    if (::GetEnvironmentVariableW(L"TOMELO_NO_NETWORK_ADAPTER", value, 8) > 0 && value[0] == L'1') {
        return false;
    }
    return !MacAddressText(L"-").empty();
}

RunLifecycle::RunLifecycle(CvemoApp& app, RunHost& host, std::unique_ptr<NetworkAdapters> adapters)
    : app_(app), host_(host), adapters_(std::move(adapters)) {}

RunLifecycle::~RunLifecycle() {
    if (HWND window = host_.Window(); window != nullptr && ::IsWindow(window)) {
        ::RemovePropW(window, kStartedProperty);
    }
}

void RunLifecycle::Started() {
    startTick_ = ::GetTickCount();
    ::SetTimer(host_.Window(), kSaveTimer, kSavePeriod, nullptr);
    ::PostMessageW(host_.Window(), WM_COMMAND, ids::cmd::PostStart, 0);
}

void RunLifecycle::PostStart() {
    host_.ShowTrayIcon();
    host_.LoadCachedShelf();
    host_.OpenLastBook();
    host_.RelayoutPanes();
    // The update check; its dialog is made only for an offer.
    update_ = std::make_unique<CUptDlg>(
        host_.Service(), update::PublisherKeyPath(app_.ProgramFolder(),
                                 app_.Config().Setting(update::kKeySetting, L"")));
    update_->Create(host_.Window());
    host_.FocusShelf();
    if (app_.FirstRun()) {
        // The first run after a sign-in: the account's shelf comes from the service at once.
        host_.Synchronise(true);
        app_.SetFirstRun(false);
        if (host_.ShelfEmpty() && host_.OfferWebsite()) {
            host_.OpenServicePage("");
        }
    }
    host_.RenumberShelf();
    ::SetPropW(host_.Window(), kStartedProperty, reinterpret_cast<HANDLE>(1));
}

void RunLifecycle::SynchronisationStarting() {
    if (closing_) {
        // The exit synchronisation runs under the watchdog: the process ends on its seventh
        // tick whatever the worker does.
        watchdogTicks_ = 0;
        ::SetTimer(host_.Window(), kWatchdogTimer, kWatchdogPeriod, nullptr);
    }
}

void RunLifecycle::SynchronisationEnded() {
    if (closing_) {
        ::KillTimer(host_.Window(), kWatchdogTimer);
    }
}

void RunLifecycle::Close() {
    if (closing_) {
        return;  // a second close (a click, the tray's Exit) while the first one waits
    }
    closing_ = true;
    ::KillTimer(host_.Window(), kSaveTimer);
    // Transfers stop first: what is saved then is their state as it stays.
    host_.StopWorkers();
    host_.RememberLastBook();
    host_.SaveShelfDocument();
    ::ShowWindow(host_.Window(), SW_HIDE);
    host_.RemoveTrayIcon();
    if (adapters_ && adapters_->Present()) {
        // The account is synchronised before the program ends, under the watchdog. Its removals
        // (books that left the shelf, the last book) change the shelf document after the save
        // above: it is saved again, or the next start would show them downloaded.
        host_.Synchronise(true);
        host_.SaveShelfDocument();
    }
    // A verified update waits for the program's end: the updater starts once the shelf document
    // is saved for the last time (it waits for this process to end before it replaces files).
    StartPendingUpdater();
    host_.EndRun();
}

void RunLifecycle::RestartForLanguage() {
    if (closing_) {
        return;
    }
    closing_ = true;
    ::KillTimer(host_.Window(), kSaveTimer);
    // Unlike a bare restart, the run's reading positions, download entries and queued uploads
    // are saved and transfers stopped first (the exit synchronisation is left out).
    host_.StopWorkers();
    host_.RememberLastBook();
    host_.SaveShelfDocument();
    ::ShowWindow(host_.Window(), SW_HIDE);
    host_.RemoveTrayIcon();
    LanguagePacks::StartRestart(app_.ProgramFolder());
    host_.EndRun();
}

void RunLifecycle::EndSession() {
    if (closing_) {
        return;  // the closing steps save
    }
    host_.PauseTransfers(kEndSessionWait);
    host_.RememberLastBook();
    host_.SaveIfChanged();
}

bool RunLifecycle::OnTimer(UINT_PTR id) {
    if (id == kSaveTimer) {
        if (!closing_) {
            host_.SaveIfChanged();
        }
        return true;
    }
    if (id != kWatchdogTimer) {
        return false;
    }
    if (watchdogTicks_ == kWatchdogLastTick) {
        host_.TerminateSynchronisation();
        host_.RemoveTrayIcon();
        StartPendingUpdater();
        ::ExitProcess(0);
    }
    ++watchdogTicks_;
    return true;
}

void RunLifecycle::StartPendingUpdater() {
    if (update_) {
        update_->StartPendingUpdater();
    }
}

}  // namespace mainwin
