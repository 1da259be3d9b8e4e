/*
 * Splits the command line, notices a copy of the program that is already running and starts GDI+.
 * RegisterWake has to run before InitInstance, which only reads the message number and mutex
 * result stored there; without them the single-instance test is skipped. Names set after
 * RegisterWake have no effect on that test.
 */
#include "shell/iwinapp.h"

// clang-format off
#include <objidl.h>
#include <gdiplus.h>
// clang-format on
#include <iphlpapi.h>
#include <shlobj.h>

#include <cstdio>
#include <ctime>
#include <cwchar>
#include <memory>

CIWinApp::CIWinApp() = default;

CIWinApp::~CIWinApp() = default;

void CIWinApp::SetInstanceNames(std::wstring message, std::wstring mutex) {
    wakeMessageName_ = std::move(message);
    mutexName_ = std::move(mutex);
}

void CIWinApp::RegisterWake() {
    wakeMessage_ = ::RegisterWindowMessageW(wakeMessageName_.c_str());
    // The test below reads the last error that CreateMutexW left, so no other system call may come
    // between.
    instanceMutex_.Reset(::CreateMutexW(nullptr, FALSE, mutexName_.c_str()));
    mutexExisted_ = instanceMutex_.Valid() && ::GetLastError() == ERROR_ALREADY_EXISTS;
}

bool CIWinApp::InitInstance() {
    std::vector<std::wstring> arguments;
    SplitCommandLine(arguments);
    SetArguments(std::move(arguments));
    if (instanceMutex_.Valid() && wakeMessage_ != 0 && mutexExisted_) {
        std::vector<std::wstring> again;
        // A count of 1 is the program path alone; a start with further arguments goes on beside
        // the running copy.
        if (SplitCommandLine(again) == 1) {
            DWORD recipients = BSM_APPLICATIONS;
            ::BroadcastSystemMessageW(BSF_FORCEIFHUNG | BSF_POSTMESSAGE, &recipients, wakeMessage_,
                                      0, 0);
            return false;
        }
    }
    // A token of 0 means GDI+ has not been started, so a repeated call does not start it twice.
    if (gdiplusToken_ == 0) {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr);
    }
    return true;
}

void CIWinApp::SetArguments(std::vector<std::wstring> arguments) {
    argumentList_ = std::move(arguments);
    programFolder_ = argumentList_.empty() ? std::wstring() : FolderOfProgram(argumentList_[0]);
}

std::wstring CIWinApp::CommandLine() const {
    return ::GetCommandLineW();
}

int CIWinApp::SplitCommandLine(std::vector<std::wstring>& target) const {
    return SplitCommandLineText(CommandLine(), target);
}
