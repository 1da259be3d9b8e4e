// CvemoApp: the program's application object. Makes sure one copy runs per desktop user, prepares
// the platform services, loads the configuration and the language pack, shows the splash, runs
// the sign-in wizard when no account is stored, opens the account's shelf document and runs the
// main window modally. Owns, for the whole run, what every window shares: configuration,
// language pack, session, shelf document and the skin surface of the scroll-bar skin.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/handles.h"
#include "service/client.h"
#include "service/session.h"
#include "shell/iwinapp.h"
#include "store/config.h"
#include "store/language.h"
#include "store/shelf_document.h"

class CVemoDlg;

class CvemoApp : public CIWinApp {
public:
    // The name of the program's registry key (HKCU\Software\Tomelo\<program>\...).
    static constexpr const wchar_t* kRegistryKey = L"Tomelo";

    // The start-up failures that have texts of their own (shown in the platform's plain box).
    static constexpr const wchar_t* kConfigFailedText = L"加载配置文件失败";
    static constexpr const wchar_t* kNoLanguageText = L"语言文件缺失,程序无法继续";
    static constexpr const wchar_t* kLanguageFailedText = L"加载语言失败";

    CvemoApp();
    ~CvemoApp() override;

    static CvemoApp* Current() { return dynamic_cast<CvemoApp*>(tomelo::App::Current()); }

    // The start-up sequence; runs the main window and always returns false (the process ends).
    bool InitInstance() override;

    ProgramConfig& Config() { return config_; }
    LanguagePacks& Languages() { return languages_; }
    AccountSession& Session() { return session_; }
    ShelfDocument& Shelf() { return shelf_; }
    // The account id the paths of this run use, fixed when the shelf document was opened (a
    // sign-out during the run does not move the files).
    const std::wstring& AccountId() const { return accountId_; }
    // "<program folder>shelf\<account id>\".
    std::wstring UserFolder() const;
    // What a service exchange needs; messages go to the given sink.
    ServiceContext MakeServiceContext(ServiceMessages* messages);

    // UI text n of the active pack.
    std::wstring Text(int number) const { return languages_.LangText(number); }

    bool FirstRun() const { return firstRun_; }
    void SetFirstRun(bool firstRun) { firstRun_ = firstRun; }
    // Memory DC with the scroll-bar skin bitmap selected.
    HDC SkinSurface() const { return skinSurface_.Get(); }
    CVemoDlg* MainWindow() const { return mainWindow_; }

    // How a start-up failure is shown (a test replaces the box with a recorder).
    using FailureReporter = std::function<void(const std::wstring& text)>;
    void SetFailureReporter(FailureReporter reporter) { failureReporter_ = std::move(reporter); }

private:
    void ReportFailure(const std::wstring& text);
    bool PrepareSkinSurface();
    void ReleaseSkinSurface();
    bool OpenAccountShelf();

    ProgramConfig config_;
    LanguagePacks languages_;
    AccountSession session_;
    ShelfDocument shelf_;
    std::wstring accountId_;
    bool firstRun_ = false;
    tomelo::MemoryDc skinSurface_;
    tomelo::UniqueBitmap skinBitmap_;
    HGDIOBJ skinPrevious_ = nullptr;
    CVemoDlg* mainWindow_ = nullptr;
    FailureReporter failureReporter_;
};
