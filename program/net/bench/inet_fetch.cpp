// The client side of the download benchmark.
//
//   inet_fetch URL QUERY FOLDER
//       downloads as the program's download transport does: one form POST through INet with
//       51,200-byte receives streamed into FOLDER\bench.~tomelo (the status digits first, then
//       every piece appended as it arrives), the worker's stop token watched, a progress report
//       per receive that keeps the book record's size, speed and remaining time and the view's
//       columns, and the rename to FOLDER\bench.tomelo when the whole book arrived.
//   inet_fetch --whole URL QUERY
//       the earlier way, for comparison: the same exchange with the body held whole in one
//       BodyBuffer of the announced size.
//   inet_fetch --bare URL QUERY
//       the platform's floor: the same request over a bare Winsock connection, the head read in
//       one receive, the body received in pieces of 51,200 bytes into one reused buffer.
//
// Prints one line: bytes=... status=... seconds=... peak_kb=... idle_kb=... (and reports=...)
// (seconds: the exchange alone; idle_kb: the working set just before it).
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <string>

#include "base/thread.h"
#include "net/http_head.h"
#include "net/inet.h"
#include "service/download.h"
#include "shell/shelf_record.h"
#include "shell/text.h"

namespace {

class Clock {
public:
    Clock() {
        ::QueryPerformanceFrequency(&frequency_);
        ::QueryPerformanceCounter(&start_);
    }
    double Seconds() const {
        LARGE_INTEGER now{};
        ::QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart - start_.QuadPart) /
               static_cast<double>(frequency_.QuadPart);
    }

private:
    LARGE_INTEGER frequency_{};
    LARGE_INTEGER start_{};
};

PROCESS_MEMORY_COUNTERS Memory() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
    return counters;
}

// The download list and shelf view of the benchmark: they only count what reaches them.
class CountingView : public DownloadView {
public:
    void ShowState(int32_t, TextId) override { ++calls; }
    void ShowTotal(int32_t, const std::wstring&) override { ++calls; }
    void ShowSpeed(int32_t, const std::wstring&) override { ++calls; }
    void ShowRemaining(int32_t, const std::wstring&) override { ++calls; }
    void Redraw(int32_t) override { ++calls; }
    long long calls = 0;
};

struct Transfer {
    ShelfRecord* record;
    DownloadView* view;
    int64_t held;
    long long reports = 0;
};

int32_t Progress(const void*, int32_t done, int32_t total, int32_t piece, void* userData) {
    auto& transfer = *static_cast<Transfer*>(userData);
    ++transfer.reports;
    return ReportDownloadProgress(*transfer.record, *transfer.view, transfer.held, done, total,
                                  piece);
}

int Transport(const std::string& url, const std::string& query, const std::wstring& folder) {
    const std::wstring partial = folder + L"\\bench.~tomelo";
    const std::wstring book = folder + L"\\bench.tomelo";
    ::DeleteFileW(partial.c_str());
    ::DeleteFileW(book.c_str());
    ShelfRecord record(1, 1, 1, L"bench", L"", L"");
    record.SetDownloadState(kDownloading);
    record.SetLastProgressTime(::GetTickCount());
    CountingView view;
    Transfer transfer{&record, &view, 0};
    const SIZE_T idle = Memory().WorkingSetSize;

    const Clock clock;
    BookReplySink sink(partial);
    tomelo::StopSource stop;  // a download's worker watches its stop token
    INet net;
    net.SetBodySink(&sink);
    net.SetStopToken(stop.Token());
    std::wstring head;
    std::wstring text;
    const int32_t received = net.Request(true, url.c_str(), query.c_str(), head, &transfer,
                                         Progress, 51200, text, nullptr);
    sink.Close();
    const bool whole = received > 3 && received == sink.Announced() && sink.Status() == 305;
    const bool renamed =
        whole && ::MoveFileExW(partial.c_str(), book.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    const double seconds = clock.Seconds();

    std::printf(
        "bytes=%d status=%d seconds=%.3f peak_kb=%llu idle_kb=%llu reports=%lld "
        "view_calls=%lld\n",
        received, HttpStatus(head), seconds,
        static_cast<unsigned long long>(Memory().PeakWorkingSetSize / 1024),
        static_cast<unsigned long long>(idle / 1024), transfer.reports, view.calls);
    return renamed ? 0 : 1;
}

int Whole(const std::string& url, const std::string& query) {
    const SIZE_T idle = Memory().WorkingSetSize;
    const Clock clock;
    BodyBuffer body;
    INet net;
    std::wstring head;
    std::wstring text;
    long long reports = 0;
    auto count = [](const void*, int32_t, int32_t, int32_t, void* reports) -> int32_t {
        ++*static_cast<long long*>(reports);
        return 1;
    };
    const int32_t received =
        net.Request(true, url.c_str(), query.c_str(), head, &reports, count, 51200, text, &body);
    const double seconds = clock.Seconds();
    std::printf("bytes=%d status=%d seconds=%.3f peak_kb=%llu idle_kb=%llu reports=%lld\n",
                received, HttpStatus(head), seconds,
                static_cast<unsigned long long>(Memory().PeakWorkingSetSize / 1024),
                static_cast<unsigned long long>(idle / 1024), reports);
    return received == body.length() && received > 0 ? 0 : 1;
}

int Bare(const std::string& url, const std::string& query) {
    UrlParts parts;
    if (!SplitUrl(url.c_str(), parts)) {
        return 2;
    }
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    const SIZE_T idle = Memory().WorkingSetSize;
    const Clock clock;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(static_cast<u_short>(parts.port));
    address.sin_addr.s_addr =
        ::inet_addr(parts.host == "LOCALHOST" ? "127.0.0.1" : parts.host.c_str());
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return 1;
    }
    std::string request = "POST " + parts.path +
                          " HTTP/1.1\r\nContent-Length: " + std::to_string(query.size()) +
                          "\r\nHost: " + parts.host +
                          "\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" + query;
    ::send(s, request.data(), static_cast<int>(request.size()), 0);

    static char buffer[51200];
    // The head and whatever body came with it in the first receive.
    std::string head;
    size_t end = std::string::npos;
    while (end == std::string::npos) {
        const int got = ::recv(s, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            return 1;
        }
        head.append(buffer, static_cast<size_t>(got));
        end = head.find("\r\n\r\n");
    }
    const int64_t announced = AnnouncedLength(head.c_str());
    int64_t received = static_cast<int64_t>(head.size() - (end + 4));
    while (received < announced) {
        const int got = ::recv(s, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            break;
        }
        received += got;
    }
    ::closesocket(s);
    const double seconds = clock.Seconds();
    std::printf("bytes=%lld status=%d seconds=%.3f peak_kb=%llu idle_kb=%llu\n",
                static_cast<long long>(received), ParseHttpStatus(head), seconds,
                static_cast<unsigned long long>(Memory().PeakWorkingSetSize / 1024),
                static_cast<unsigned long long>(idle / 1024));
    ::WSACleanup();
    return received == announced ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wcscmp(argv[1], L"--bare") == 0) {
        return Bare(WideToUtf8(argv[2]), WideToUtf8(argv[3]));
    }
    if (argc == 4 && std::wcscmp(argv[1], L"--whole") == 0) {
        return Whole(WideToUtf8(argv[2]), WideToUtf8(argv[3]));
    }
    if (argc == 4) {
        return Transport(WideToUtf8(argv[1]), WideToUtf8(argv[2]), argv[3]);
    }
    std::fprintf(stderr,
                 "usage: inet_fetch URL QUERY FOLDER | inet_fetch --bare|--whole URL QUERY\n");
    return 2;
}
