// Start-up benchmark (run with TOMELO_STARTUP_BENCH=1, skipped otherwise): the time from the
// start of tomelo.exe to its main window shown with the cached shelf loaded, the splash's own
// time left out, against a bare window program started the same way under the same Wine in the
// same run. Prints the medians and their ratio; then the same at cached shelves of 1,000, 5,000
// and 10,000 books (1,000 of them with a book file and its cover), each size alternating with
// the bare platform program, with the program's memory once it has started.
// clang-format off
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <psapi.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/com.h"
#include "book_writer.h"
#include "ids.h"
#include "main_e2e_support.h"
#include "payload_writer.h"
#include "service_support.h"
#include "shelf/bench/bench_support.h"
#include "store/shelf_document.h"
#include "support.h"
#include "ui/toolkit.h"

namespace {

using benchsupport::CoverPng;
using benchsupport::Median;
using benchsupport::ShelfItems;

using e2e::Program;
using e2e::ProgramFolder;
namespace writer = tomelo::writer;

// The program's memory once it has started, in bytes.
struct Memory {
    double privateBytes = 0;
    double workingSet = 0;
};

// Milliseconds from the process start to its started mark, less the time a splash (any window
// of the process before the main window) was on the screen.
double TimeToStarted(const std::wstring& exe, const std::wstring& folder, bool isProgram,
                     const wchar_t* arguments = nullptr, Memory* memory = nullptr) {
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
    if (main != nullptr && memory != nullptr) {
        PROCESS_MEMORY_COUNTERS_EX counters{};
        counters.cb = sizeof(counters);
        if (::GetProcessMemoryInfo(info.hProcess,
                                   reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                   sizeof(counters))) {
            // Wine leaves PrivateUsage of another process at 0; its commit charge (the
            // pagefile usage) is the same measure of the process's private memory.
            memory->privateBytes = static_cast<double>(
                counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage);
            memory->workingSet = static_cast<double>(counters.WorkingSetSize);
        }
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

// The first `covers` books of the synthetic shelf downloaded: a book file with its cover each,
// and their entries in the account's shelf document.
bool WriteDownloadedBooks(const std::wstring& programFolder, const std::wstring& account,
                          int covers) {
    const std::wstring folder = ShelfDocument::UserFolder(programFolder, account);
    std::vector<writer::Bytes> pictures;
    for (int variant = 0; variant < 8; ++variant) {
        pictures.push_back(CoverPng(variant));
    }
    ShelfDocument document;
    if (!document.OpenOrCreateShelf(programFolder, account)) {
        return false;
    }
    const std::wstring created = L"2024-05-01 10:00:00";
    const int downloaded = 0;
    for (int i = 0; i < covers; ++i) {
        writer::Book book;
        book.cover = pictures[static_cast<size_t>(i) % pictures.size()];
        writer::Page page;
        page.segments.push_back({{writer::Fragment::Text(0, "page")}});
        book.pages.push_back(page);
        book.styles.push_back(writer::Style{});
        const writer::Bytes file = writer::WriteBook(book);
        const std::string bytes(file.begin(), file.end());
        if (!testsupport::WriteBytes(folder + std::to_wstring(1000 + i) + L".tomelo", bytes)) {
            return false;
        }
        document.SetDownloadEntry(1000 + i, &created, &downloaded, &created);
    }
    return SUCCEEDED(document.SaveShelf({}, {}));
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
    Memory small;
    for (int run = 0; run < 5; ++run) {
        // Alternating, so that a disturbance of the machine falls on all three.
        floor.push_back(TimeToStarted(bare, folder.Path(), false));
        platform.push_back(TimeToStarted(bare, folder.Path(), false, L"--platform"));
        program.push_back(TimeToStarted(folder.Exe(), folder.Path(), true, nullptr, &small));
    }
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
    constexpr double kMb = 1024.0 * 1024.0;
    std::printf("  2 books: private bytes %.1f MB, working set %.1f MB\n", small.privateBytes / kMb,
                small.workingSet / kMb);

    // The large shelves: a synthetic cached shelf of each size, the first 1,000 books downloaded
    // with their covers; each size alternating with the bare platform program.
    ASSERT_TRUE(ui::EnsureGdiplus());
    const std::wstring account = e2e::ProfileValue(L"Id");
    const std::wstring cache = folder.UserFolder(account) + L"shelf.res";
    constexpr int kCovers = 1000;
    ASSERT_TRUE(WriteDownloadedBooks(folder.Path(), account, kCovers));
    for (const int books : {1000, 5000, 10000}) {
        const writer::Bytes payload = writer::ShelfPayload(1, ShelfItems(books));
        ASSERT_TRUE(testsupport::WriteBytes(cache, std::string(payload.begin(), payload.end())));
        std::vector<double> ours, floors;
        Memory memory;
        for (int run = 0; run < 3; ++run) {
            floors.push_back(TimeToStarted(bare, folder.Path(), false, L"--platform"));
            ours.push_back(TimeToStarted(folder.Exe(), folder.Path(), true, nullptr, &memory));
        }
        for (double value : ours) {
            ASSERT_GT(value, 0) << "the program started every time at " << books << " books";
        }
        const double median = Median(ours);
        const double floorAt = Median(floors);
        std::printf(
            "%d books (%d covers): start-up %.0f ms; bare platform program %.0f ms (ratio "
            "%.2f); against 2 books %.2f; private bytes %.1f MB, working set %.1f MB\n",
            books, kCovers, median, floorAt, median / floorAt, median / programMedian,
            memory.privateBytes / kMb, memory.workingSet / kMb);
    }
    ::SetEnvironmentVariableW(L"TOMELO_NO_NETWORK_ADAPTER", nullptr);
}
