/*
 * Carries one run of the program from start to end inside InitInstance. Later steps lean on
 * earlier ones: the configuration supplies the code page and the network settings and takes part
 * in loading the language pack, the session supplies the account id, and that id names the shelf
 * the main window works on. A failure in this chain leaves the block early, yet the clean-up below
 * it still runs. The service contexts handed out here point into this object, so they must not
 * outlive it.
 */
#include "main/app.h"

#include <commctrl.h>
#include <objbase.h>

#include "ids.h"
#include "main/main_window.h"
#include "main/startup_hooks.h"
#include "net/net_settings.h"
#include "service/library_memory.h"
#include "shell/helpers.h"
#include "shell/text.h"
#include "ui/toolkit.h"
#include "ui/wait_dlg.h"

CvemoApp::CvemoApp() : session_(*this) {}

CvemoApp::~CvemoApp() {
    ReleaseSkinSurface();
}

std::wstring CvemoApp::UserFolder() const {
    return ShelfDocument::UserFolder(ProgramFolder(), accountId_);
}

ServiceContext CvemoApp::MakeServiceContext(ServiceMessages* messages) {
    ServiceContext context;
    context.baseAddress = WideToAnsi(config_.ServiceAddress().c_str());
    context.programFolder = ProgramFolder();
    context.session = &session_;
    context.texts = &languages_;
    context.messages = messages;
    context.device = CurrentDeviceIdentity();
    return context;
}

void CvemoApp::ReportFailure(const std::wstring& text) {
    if (failureReporter_) {
        failureReporter_(text);
        return;
    }
    ::MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK);
}

bool CvemoApp::PrepareSkinSurface() {
    tomelo::WindowDc screen(nullptr);
    skinSurface_.Reset(::CreateCompatibleDC(screen.Get()));
    skinBitmap_.Reset(ui::LoadSkinBitmap(IDB_SCROLL_SKIN));
    if (!skinSurface_.Valid() || !skinBitmap_.Valid()) {
        return false;
    }
    skinPrevious_ = ::SelectObject(skinSurface_.Get(), skinBitmap_.Get());
    return true;
}

void CvemoApp::ReleaseSkinSurface() {
    // GDI does not delete a bitmap that is still selected into a DC, so the previous object goes
    // back first and the two handles are reset after it. The null test lets the destructor call
    // this again after InitInstance has done so.
    if (skinSurface_.Valid() && skinPrevious_ != nullptr) {
        ::SelectObject(skinSurface_.Get(), skinPrevious_);
        skinPrevious_ = nullptr;
    }
    skinBitmap_.Reset();
    skinSurface_.Reset();
}

bool CvemoApp::OpenAccountShelf() {
    // The id is fixed before the shelf opens, because UserFolder builds its path from the same
    // member.
    accountId_ = ShelfDocument::TrimmedId(session_.UserId());
    return shelf_.OpenOrCreateShelf(ProgramFolder(), accountId_);
}

bool CvemoApp::InitInstance() {
    // Platform preparation: failures here are not fatal.
    INITCOMMONCONTROLSEX common{sizeof(common), 0xFF};
    ::InitCommonControlsEx(&common);
    RegisterWake();
    if (!CIWinApp::InitInstance()) {
        // Another copy runs and has been woken; a start with arguments goes on regardless.
        if (ArgumentList().size() == 1) {
            return false;
        }
    }
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const HMODULE richEdit = ::LoadLibraryW(L"riched20.dll");
    ui::EnsureGdiplus();
    InstallLibraryAllocator();
    PrepareSkinSurface();
    SetRegistryKey(kRegistryKey);
    session_.LoadSessionValues();

    bool ran = false;
    // The loop runs once; it is there so that break can skip the remaining steps and still reach
    // the clean-up.
    do {
        if (!config_.LoadConfig(ProgramFolder())) {
            ReportFailure(kConfigFailedText);
            break;
        }
        SetNarrowCodePage(config_.NarrowCodePage());
        ApplyNetworkSettings(config_);
        if (languages_.ListLanguages(ProgramFolder()) == 0) {
            ReportFailure(kNoLanguageText);
            break;
        }
        if (!languages_.LoadLanguage(ProgramFolder(), config_)) {
            ReportFailure(kLanguageFailedText);
            break;
        }
        ui::SetToolkitTextSource([this](int number) { return languages_.LangText(number); });

        startup::RunSplash(*this);

        if (session_.NeedsSignIn()) {
            firstRun_ = true;
            if (!startup::RunSignIn(*this)) {
                break;  // the wizard was cancelled
            }
        }
        if (!OpenAccountShelf()) {
            ReportFailure(startup::ShelfFailedText());
            break;
        }

        auto window = std::make_unique<CVemoDlg>(*this);
        mainWindow_ = window.get();
        window->DoModal(nullptr);
        ran = true;
        CxWaitDlg::SetProgramClosing(true);
        mainWindow_ = nullptr;
        window.reset();
        shelf_.CloseShelf();
    } while (false);
    (void)ran;

    // The text source captured this object, so it is taken away before the object can go.
    ui::SetToolkitTextSource(nullptr);
    ReleaseSkinSurface();
    if (richEdit != nullptr) {
        ::FreeLibrary(richEdit);
    }
    // S_FALSE, given when COM was already initialised on this thread, also passes SUCCEEDED and
    // needs its matching call.
    if (SUCCEEDED(com)) {
        ::CoUninitialize();
    }
    return false;
}
