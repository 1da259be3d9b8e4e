// The client side of the download benchmark: posts a query through INet into a BodyBuffer, as
// the program's book download does (51,200-byte receives and a progress callback per receive),
// and prints the bytes, the time and the process's peak memory.
//   inet_fetch URL QUERY [OUTPUT]
#include <psapi.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "net/inet.h"
#include "shell/text.h"

namespace {

struct Progress {
    int64_t reports = 0;
};

int32_t CountProgress(const void*, int32_t, int32_t, int32_t, void* userData) {
    ++static_cast<Progress*>(userData)->reports;
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: inet_fetch URL QUERY [OUTPUT]\n");
        return 2;
    }
    const std::string url = WideToUtf8(argv[1]);
    const std::string query = WideToUtf8(argv[2]);
    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
    LARGE_INTEGER end{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);

    INet net;
    BodyBuffer body;
    std::wstring head;
    std::wstring text;
    Progress progress;
    const int32_t received = net.Request(true, url.c_str(), query.c_str(), head, &progress,
                                         CountProgress, 51200, text, &body);
    ::QueryPerformanceCounter(&end);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
                           static_cast<double>(frequency.QuadPart);

    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
    std::printf("bytes=%d announced=%d status=%d seconds=%.3f peak_kb=%llu reports=%lld\n",
                received, body.length(), HttpStatus(head), seconds,
                static_cast<unsigned long long>(counters.PeakWorkingSetSize / 1024),
                static_cast<long long>(progress.reports));
    if (argc > 3 && SaveBody(argv[3], body) != 1) {
        std::fprintf(stderr, "cannot write the output\n");
        return 1;
    }
    return received == body.length() && received > 0 ? 0 : 1;
}
