// The application object: one per process, with the start-up hook, the message loop and the
// per-user registry profile under HKCU\Software\<key>\<program name>\<section>.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace tomelo {

class App {
public:
    App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    virtual ~App();

    // The application object of the process (the most recently constructed one).
    static App* Current();

    HINSTANCE Instance() const { return instance_; }

    // Runs InitInstance; when it returns true, the message loop and then ExitInstance. Returns
    // the process exit code.
    int Main();

    // The start-up hook. Returning false ends the program without a message loop.
    virtual bool InitInstance() { return true; }
    virtual int ExitInstance() { return exitCode_; }
    // Pumps messages until WM_QUIT; returns its exit code. Each message is first offered to
    // PreTranslateMessage.
    virtual int Run();

    // The loop's first look at a message before it is translated and dispatched; true when the
    // message was consumed (an accelerator, a modeless dialog's keyboard navigation). The
    // default offers it to the message filters, then to the modeless dialogs. Messages of modal
    // loops (a modal dialog, a message box) get the same treatment through a message filter
    // hook, so a main window run modally still has its accelerators.
    virtual bool PreTranslateMessage(MSG& message);

    // A filter of the pre-translate step, identified by the number returned (for removal).
    using MessageFilter = std::function<bool(MSG& message)>;
    int AddMessageFilter(MessageFilter filter);
    void RemoveMessageFilter(int id);
    // Modeless dialogs whose keyboard navigation (IsDialogMessage) the loop serves.
    void AddModelessDialog(HWND dialog);
    void RemoveModelessDialog(HWND dialog);

    // The program name of the profile path: the module's file name without extension unless
    // set otherwise.
    const std::wstring& ProgramName() const { return programName_; }
    void SetProgramName(std::wstring name) { programName_ = std::move(name); }

    // Selects HKCU\Software\<key>\<program name> as the profile; until then profile reads give
    // their defaults and writes fail.
    void SetRegistryKey(const wchar_t* key);
    const std::wstring& RegistryKey() const { return registryKey_; }
    // HKCU-relative path of a section's key ("Software\<key>\<program name>\<section>").
    std::wstring ProfileKeyPath(const wchar_t* section) const;

    // Value names compare without regard to case, as the registry does.
    std::wstring GetProfileString(const wchar_t* section, const wchar_t* entry,
                                  const wchar_t* defaultValue = L"") const;
    // A null value deletes the entry; a null entry deletes the whole section.
    bool WriteProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* value);
    UINT GetProfileInt(const wchar_t* section, const wchar_t* entry, int defaultValue) const;
    bool WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value);

protected:
    int exitCode_ = 0;

private:
    HINSTANCE instance_;
    std::wstring programName_;
    std::wstring registryKey_;
    App* previous_;
    struct Filter {
        int id;
        MessageFilter filter;
    };
    std::vector<Filter> filters_;
    int nextFilterId_ = 0;
    std::vector<HWND> modeless_;
    HHOOK messageHook_ = nullptr;
    static LRESULT CALLBACK MessageFilterHook(int code, WPARAM wparam, LPARAM lparam);
};

}  // namespace tomelo
