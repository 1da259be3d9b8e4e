// The Windows installer that the release makes (NSIS), in a fresh Wine prefix of its own (the
// CTest entry program_update_installer): a silent per-user installation, the program started
// from the Start-menu shortcut's target reaching its sign-in wizard, and a silent uninstallation
// that removes the program's files, the shortcuts and the uninstall entry.
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <shlobj.h>
#include <objbase.h>
// clang-format on

#include <string>

#include "ids.h"
#include "main_e2e_support.h"
#include "store/language.h"
#include "support.h"
#include "update_support.h"

namespace {

using testsupport::PathExists;

// The result ends with a backslash, so callers append names directly, and paths built from it can
// be compared with others that end the same way.
std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return std::wstring(path) + L"\\";
}

// Runs a program and waits for it; its exit code, or -1 when it did not start or end in time.
long RunAndWait(const std::wstring& program, const std::wstring& arguments) {
    // The program is quoted because its path may hold spaces, and it must come first since the
    // started program takes the first word as its own name. The line is a local string because
    // CreateProcessW may write into the buffer it is given.
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &process)) {
        return -1;
    }
    ::CloseHandle(process.hThread);
    // The preset covers the timeout: if the wait ends after three minutes without an exit, the
    // code stays 0xFFFFFFFF, which becomes -1 as a 32-bit long. The process is then left running
    // and just its handle is closed.
    DWORD code = DWORD(-1);
    if (::WaitForSingleObject(process.hProcess, 180000) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process.hProcess, &code);
    }
    ::CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

// The target and the working directory as the shortcut stores them; the folder may come without a
// closing backslash.
struct Shortcut {
    std::wstring target;
    std::wstring folder;
};
// Loads the .lnk through the shell link's IPersistFile side and then asks the link for its fields.
// COM must already be initialised on the calling thread. A missing working directory is no failure
// and leaves the folder as it was, while a missing target makes the result false.
bool ReadShortcut(const std::wstring& path, Shortcut& shortcut) {
    IShellLinkW* link = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link)))) {
        return false;
    }
    IPersistFile* file = nullptr;
    bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
              SUCCEEDED(file->Load(path.c_str(), STGM_READ));
    wchar_t text[MAX_PATH] = {};
    // GetPath also counts as succeeded when it found no path (S_FALSE), so the closing return
    // tests the target for being empty as well.
    if (ok && SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, 0))) {
        shortcut.target = text;
    }
    // Clears the target out of the shared buffer before it is used for the working directory.
    text[0] = L'\0';
    if (ok && SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) {
        shortcut.folder = text;
    }
    // The pointer is still null when QueryInterface failed. A failed Load leaves a reference that
    // has to be released all the same.
    if (file != nullptr) {
        file->Release();
    }
    link->Release();
    return ok && !shortcut.target.empty();
}

// Reads one string value of the per-user uninstall key. A missing key, a missing value, another
// type and a text too long for the buffer all give an empty string, so an empty result after the
// uninstallation stands for a removed entry.
std::wstring UninstallEntry(const wchar_t* value) {
    wchar_t text[1024] = {};
    // RegGetValueW counts in bytes, not characters, hence sizeof: 1024 characters are 2048 bytes,
    // the closing null included.
    DWORD size = sizeof(text);
    if (::RegGetValueW(HKEY_CURRENT_USER,
                       L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tomelo", value,
                       RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
        return {};
    }
    return text;
}

// The steps build on each other: the uninstallation needs the installed files, and the program
// started in between must have ended before its files are removed.
TEST(Installer, InstallsSilentlyRunsFromTheShortcutAndUninstalls) {
    // With no buffer the call returns the size it would need, so zero means that the variable is
    // not set. Without this guard a plain run of the suite would install into and uninstall from
    // the user's own prefix.
    if (::GetEnvironmentVariableW(L"TOMELO_INSTALLER_PREFIX", nullptr, 0) == 0) {
        GTEST_SKIP() << "runs in a Wine prefix of its own: ctest -R program_update_installer";
    }
    REQUIRE_FIXTURE();
    ASSERT_FALSE(updatetest::TheFixture().installer.empty())
        << "the fixture made no installer: makensis is missing (Debian package nsis)";
    // ReadShortcut creates its shell link through COM on this thread.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));

    const std::wstring folder = KnownFolder(CSIDL_LOCAL_APPDATA) + L"Programs\\Tomelo\\";
    const std::wstring menu = KnownFolder(CSIDL_PROGRAMS) + L"Tomelo\\";
    // Files left by an earlier run would let the checks after the installation pass even if the
    // installer had copied nothing.
    ASSERT_FALSE(PathExists(folder + L"tomelo.exe")) << "the prefix is not fresh";

    DWORD start = ::GetTickCount();
    // /S is the silent switch of NSIS and must be a capital letter; without it the installer would
    // open its pages and wait for input until the time runs out.
    ASSERT_EQ(RunAndWait(updatetest::TheFixture().installer, L"/S"), 0);
    std::printf("silent install: %lu ms\n", static_cast<unsigned long>(::GetTickCount() - start));
    for (const wchar_t* name : {L"tomelo.exe", L"tomelodll.dll", L"tomelo.xml", L"update-key.der",
                                L"lang\\English.xml", L"lang\\Chinese.xml", L"Uninstall.exe"}) {
        EXPECT_TRUE(PathExists(folder + name))
            << "not installed: " << std::string(name, name + wcslen(name));
    }
    EXPECT_EQ(UninstallEntry(L"DisplayName"), L"Tomelo");
    // The entry holds the folder without a closing backslash, while the folder variable has one.
    EXPECT_EQ(UninstallEntry(L"InstallLocation") + L"\\", folder);

    // The program from the shortcut's target and folder: a first start shows the wizard.
    Shortcut shortcut;
    ASSERT_TRUE(ReadShortcut(menu + L"Tomelo.lnk", shortcut));
    // Windows paths ignore case, so the shortcut's target and folder are compared without it.
    EXPECT_EQ(::lstrcmpiW(shortcut.target.c_str(), (folder + L"tomelo.exe").c_str()), 0);
    EXPECT_EQ(::lstrcmpiW((shortcut.folder + L"\\").c_str(), folder.c_str()), 0);
    EXPECT_TRUE(PathExists(menu + L"Uninstall Tomelo.lnk"));
    std::wstring line = L"\"" + shortcut.target + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // Started with the shortcut's working directory, as the shell would do it, so a wrong folder
    // in the shortcut can show up here.
    ASSERT_TRUE(::CreateProcessW(shortcut.target.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                                 nullptr, shortcut.folder.c_str(), &startup, &process));
    ::CloseHandle(process.hThread);
    LanguagePacks english;
    LanguagePacks chinese;
    updatetest::LoadPack(english, L"English.xml");
    updatetest::LoadPack(chinese, L"Chinese.xml");
    // Which language the first start picks is left open: the wizard counts as found under its
    // English or its Chinese title.
    const std::wstring titles[] = {english.LangText(Number(TextId::WizardTitle)),
                                   chinese.LangText(Number(TextId::WizardTitle))};
    HWND wizard = nullptr;
    e2e::WaitFor(
        [&] {
            for (HWND window : e2e::VisibleWindows(process.dwProcessId)) {
                const std::wstring title = e2e::WindowText(window);
                if (title == titles[0] || title == titles[1]) {
                    wizard = window;
                }
            }
            return wizard != nullptr;
        },
        60000);
    // A soft check, so that the program is still ended and the uninstallation still tested when no
    // wizard came. A program left running would hold its own file against removal.
    EXPECT_NE(wizard, nullptr) << "the installed program did not reach its wizard";
    if (wizard != nullptr) {
        e2e::SaveShot(wizard, L"installed-wizard");
    }
    ::TerminateProcess(process.hProcess, 0);
    ::WaitForSingleObject(process.hProcess, 10000);
    ::CloseHandle(process.hProcess);

    // A shelf folder of the user's stays; everything the installer put there goes.
    ::CreateDirectoryW((folder + L"shelf").c_str(), nullptr);
    testsupport::WriteBytes(folder + L"shelf\\kept.txt", "the user's");
    start = ::GetTickCount();
    // The uninstaller runs on from a copy of itself: wait for the files to go.
    ASSERT_EQ(RunAndWait(folder + L"Uninstall.exe", L"/S"), 0);
    // The entry and the menu folder are waited for along with Uninstall.exe, because the
    // uninstaller's exit code says nothing about how far its copy has come.
    EXPECT_TRUE(e2e::WaitFor(
        [&] {
            return !PathExists(folder + L"Uninstall.exe") && !PathExists(menu) &&
                   UninstallEntry(L"DisplayName").empty();
        },
        60000));
    std::printf("silent uninstall: %lu ms\n", static_cast<unsigned long>(::GetTickCount() - start));
    // Here lang is the folder itself, so a language file left inside it fails the check too. The
    // program folder is not in the list because the user's shelf keeps it in existence.
    for (const wchar_t* name : {L"tomelo.exe", L"tomelodll.dll", L"tomelo.xml", L"update-key.der",
                                L"lang", L"Uninstall.exe"}) {
        EXPECT_FALSE(PathExists(folder + name))
            << "left behind: " << std::string(name, name + wcslen(name));
    }
    EXPECT_FALSE(PathExists(menu + L"Tomelo.lnk"));
    EXPECT_FALSE(PathExists(menu));
    EXPECT_TRUE(UninstallEntry(L"DisplayName").empty());
    EXPECT_EQ(testsupport::ReadBytes(folder + L"shelf\\kept.txt"), "the user's");
    ::CoUninitialize();
}

}  // namespace
