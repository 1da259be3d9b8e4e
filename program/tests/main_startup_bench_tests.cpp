// Start-up benchmark (run with TOMELO_STARTUP_BENCH=1, skipped otherwise): the time from the
// start of tomelo.exe to its main window shown with the cached shelf loaded, the splash's own
// time left out, against a bare window program started the same way under the same Wine in the
// same run. Prints the medians and their ratio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ids.h"
#include "main_e2e_support.h"
#include "service_support.h"
#include "support.h"

namespace {

using e2e::Program;
using e2e::ProgramFolder;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from the process start to its started mark, less the time a splash (any window
// of the process before the main window) was on the screen.
double TimeToStarted(const std::wstring& exe, const std::wstring& folder, bool isProgram,
                     const wchar_t* arguments = nullptr) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (arguments != nullptr) {
        commandLine += L" ";
        commandLine += arguments;
    }
    LARGE_INTEGER frequency, start, now;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.c_str(), &startup, &info)) {
        return -1;
    }
    ::CloseHandle(info.hThread);
    auto elapsed = [&] {
        ::QueryPerformanceCounter(&now);
        return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) /
               static_cast<double>(frequency.QuadPart);
    };
    struct Search {
        DWORD pid;
        HWND main = nullptr;
        bool other = false;
    };
    double splashFirst = -1;
    double splashLast = -1;
    double started = -1;
    HWND main = nullptr;
    while (elapsed() < 60000) {
        Search search{info.dwProcessId};
        ::EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                if (owner != s->pid || !::IsWindowVisible(window)) {
                    return TRUE;
                }
                if (::GetPropW(window, L"TomeloStarted") != nullptr ||
                    ::GetDlgItem(window, ids::cmd::TabShelf) != nullptr) {
                    s->main = window;
                } else {
                    s->other = true;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        const double at = elapsed();
        if (isProgram && search.main == nullptr && search.other) {
            if (splashFirst < 0) {
                splashFirst = at;
            }
            splashLast = at;
        }
        if (search.main != nullptr && ::GetPropW(search.main, L"TomeloStarted") != nullptr) {
            started = at;
            main = search.main;
            break;
        }
        ::Sleep(5);
    }
    if (main != nullptr) {
        ::PostMessageW(main, WM_CLOSE, 0, 0);
    }
    if (::WaitForSingleObject(info.hProcess, 60000) != WAIT_OBJECT_0) {
        ::TerminateProcess(info.hProcess, 1);
    }
    ::CloseHandle(info.hProcess);
    if (started < 0) {
        return -1;
    }
    if (isProgram) {
        std::printf("  started at %.0f ms, splash from %.0f to %.0f ms\n", started, splashFirst,
                    splashLast);
    }
    return splashFirst < 0 ? started : started - (splashLast - splashFirst);
}

}  // namespace

TEST(StartupBenchmark, MainWindowAgainstABareWindowProgram) {
    wchar_t flag[8] = {};
    if (::GetEnvironmentVariableW(L"TOMELO_STARTUP_BENCH", flag, 8) == 0) {
        GTEST_SKIP() << "set TOMELO_STARTUP_BENCH=1 to run the start-up benchmark";
    }
    const testsupport::RunningService& service = testsupport::Service();
    ASSERT_FALSE(service.url.empty()) << service.problem;
    e2e::ResetProfile();
    ProgramFolder folder(service.url);
    ASSERT_TRUE(e2e::SignInProfile(folder, service.url, L"reader", L"reader-pass-1"));
    {
        // One run against the service leaves the cached shelf the measured starts load; then
        // the exit synchronisation is left out (no adapter), as it is no part of the start-up.
        Program first(folder);
        HWND window = first.WaitWindowWithChild(ids::cmd::TabShelf, 60000);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(e2e::WaitStarted(window));
        e2e::Command(window, ids::cmd::SyncShelf);
        ASSERT_TRUE(e2e::WaitFor([&] {
            return testsupport::PathExists(folder.UserFolder(e2e::ProfileValue(L"Id")) +
                                           L"shelf.res") &&
                   ::IsWindowEnabled(window);
        }));
        e2e::Command(window, ids::cmd::CloseWindow);
        ASSERT_TRUE(first.WaitExit(60000));
    }
    ::SetEnvironmentVariableW(L"TOMELO_NO_NETWORK_ADAPTER", L"1");
    const std::wstring bare = testsupport::ExecutableFolder() + L"bare_window.exe";
    std::vector<double> program, floor, platform;
    for (int run = 0; run < 5; ++run) {
        // Alternating, so that a disturbance of the machine falls on all three.
        floor.push_back(TimeToStarted(bare, folder.Path(), false));
        platform.push_back(TimeToStarted(bare, folder.Path(), false, L"--platform"));
        program.push_back(TimeToStarted(folder.Exe(), folder.Path(), true));
    }
    ::SetEnvironmentVariableW(L"TOMELO_NO_NETWORK_ADAPTER", nullptr);
    for (double value : program) {
        ASSERT_GT(value, 0) << "the program started every time";
    }
    for (double value : floor) {
        ASSERT_GT(value, 0) << "the bare window started every time";
    }
    const double programMedian = Median(program);
    const double floorMedian = Median(floor);
    const double platformMedian = Median(platform);
    std::printf(
        "start-up to the main window (splash left out): %.0f ms; bare window: %.0f ms (ratio "
        "%.2f); bare window with COM, MSXML, GDI+ and rich edit: %.0f ms (ratio %.2f)\n",
        programMedian, floorMedian, programMedian / floorMedian, platformMedian,
        programMedian / platformMedian);
}
