// CIWinApp: the application base of the program. Keeps the program folder and the command-line
// arguments, the single-instance identifiers, and offers the common helpers (resources, paths
// and files, display formats, device facts, shell services).
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/app.h"
#include "base/handles.h"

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
    static int SplitCommandLineText(const std::wstring& commandLine,
                                    std::vector<std::wstring>& target);
    // The folder of a program path: the text up to and including its last backslash.
    static std::wstring FolderOfProgram(const std::wstring& programPath);

    // Writes the raw bytes of a resource to a file (created or truncated); 1 on success, 0 when
    // the resource is missing or the file cannot be written.
    static int ExtractResourceToFile(WORD id, const wchar_t* type, const std::wstring& path,
                                     HMODULE module = nullptr);

    static std::wstring FileNameOfPath(const std::wstring& path, wchar_t separator,
                                       bool stripExtension);
    static std::wstring FileExtOfPath(const std::wstring& path);
    // Creates every folder whose path is a prefix of the argument ending before a backslash.
    static void CreateFolderPath(const std::wstring& path);
    // True when at least one entry matches (wildcards allowed).
    static bool FileExists(const std::wstring& path);
    // Size of the file in bytes; 0 when it does not exist or cannot be examined.
    static uint64_t FileLength(const std::wstring& path);

    // "512.0B", "1.5KB", "1,023.9KB", ...; "?" beyond the last unit.
    static std::wstring FormatByteSize(uint64_t count, std::initializer_list<const wchar_t*> units);
    // With the units "B" "KB" "MB" "GB" "TB".
    static std::wstring FormatByteSize(uint64_t count);
    // "999毫秒", "59秒", "3分20秒", "1天1小时", ...
    static std::wstring FormatDuration(int32_t milliseconds);
    // The local time in the strftime pattern; empty when it cannot be made or exceeds 127
    // characters.
    static std::wstring FormatNow(const wchar_t* pattern);

    // Hardware address of the first network adapter as six upper-case hex pairs joined by the
    // separator; empty when the adapters cannot be listed.
    static std::wstring MacAddressText(const wchar_t* separator);
    // "Microsoft Windows 7", "Microsoft Windows 10", ... of the running system.
    static std::wstring OsNameText();
    static std::wstring OsNameOfVersion(DWORD major, DWORD minor, DWORD build);
    static void ScreenSize(int& width, int& height);

    // Opens the file manager on the file's folder with the file selected.
    static bool ShowInFolder(const std::wstring& path);
    // The shell icon and type name of a file by its name and attributes (the file is not
    // opened); the caller destroys info.hIcon.
    static bool ShellFileIcon(const std::wstring& path, SHFILEINFOW& info, bool large);
    // The first file of a drop.
    static std::wstring DroppedFileName(HDROP drop);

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
