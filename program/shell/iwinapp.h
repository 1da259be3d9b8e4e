// CIWinApp: the application base of the program. Keeps the program folder and the command-line
// arguments, the single-instance identifiers, and offers the common helpers (resources, paths
// and files, display formats, device facts, shell services).
#pragma once

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/app.h"
#include "base/handles.h"
#include "shell/helpers.h"

class CIWinApp : public tomelo::App {
public:
    CIWinApp();
    ~CIWinApp() override;

    // The running application base (null when none exists).
    static CIWinApp* Current() { return dynamic_cast<CIWinApp*>(tomelo::App::Current()); }

    // Argument list and program folder, the single-instance test and the graphics start. False
    // when another copy runs and this one was started without arguments (it has woken the
    // other copy then).
    bool InitInstance() override;
    // Registers the wake message and creates the single-instance mutex.
    void RegisterWake();

    const std::wstring& ProgramFolder() const { return programFolder_; }
    const std::vector<std::wstring>& ArgumentList() const { return argumentList_; }
    // Sets the argument list and derives the program folder from its first element.
    void SetArguments(std::vector<std::wstring> arguments);
    UINT RegisteredWakeMessage() const { return wakeMessage_; }
    bool InstanceMutexExisted() const { return mutexExisted_; }

    // Names of the wake message and the mutex ("vemoAppmsg", "vemoApp" unless changed before
    // RegisterWake).
    void SetInstanceNames(std::wstring message, std::wstring mutex);

    // The process command line (overridable for tests).
    virtual std::wstring CommandLine() const;
    // Splits the process command line into the list; the number of arguments, 0 on failure.
    int SplitCommandLine(std::vector<std::wstring>& target) const;

private:
    std::wstring programFolder_;
    std::vector<std::wstring> argumentList_;
    std::wstring wakeMessageName_ = L"vemoAppmsg";
    std::wstring mutexName_ = L"vemoApp";
    tomelo::KernelHandle instanceMutex_;
    bool mutexExisted_ = false;
    UINT wakeMessage_ = 0;
    ULONG_PTR gdiplusToken_ = 0;
};
