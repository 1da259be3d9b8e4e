// local_convert_bench FILE [runs]: the program's conversion of a person's file into a book file
// (the local shelf's converter, the packer's code), timed under Wine. Prints the median and the
// fastest run in milliseconds, so that a run of the native packer on the same file in the same
// session gives the ratio (the native side is timed by its caller).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "shelf/local_shelf.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: local_convert_bench FILE [runs]\n");
        return 2;
    }
    const std::wstring source = argv[1];
    const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 9;
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring target =
        std::wstring(temp) + L"local-convert-" + std::to_wstring(::GetCurrentProcessId()) +
        L".tomelo";
    const shelf::LocalBookConverter convert =
        shelf::DefaultLocalBookConverter(shelf::LocalBookReasons{});
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        shelf::ConvertedBook book;
        std::wstring reason;
        LARGE_INTEGER start, end;
        ::QueryPerformanceCounter(&start);
        const bool made = convert(source, target, book, reason);
        ::QueryPerformanceCounter(&end);
        if (!made) {
            std::fprintf(stderr, "not converted: %ls\n", reason.c_str());
            return 1;
        }
        times.push_back(static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 /
                        static_cast<double>(frequency.QuadPart));
        ::DeleteFileW(target.c_str());
    }
    std::sort(times.begin(), times.end());
    std::printf("%ls: median %.1f ms, fastest %.1f ms, %d runs\n", source.c_str(),
                times[times.size() / 2], times.front(), runs);
    return 0;
}
