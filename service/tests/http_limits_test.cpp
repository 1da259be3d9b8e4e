// The HTTP layer under hostile and slow clients: bounded heads and bodies, uploads streamed to
// their file, the listen backlog, and idle, slow-head and slow-reader connections that hold
// nobody up (loopback only, a bounded run of some seconds).
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "hex_query.h"
#include "library_client.h"
#include "service_process.h"
#include "store.h"

namespace tomelo::service::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// A kilobyte figure of the service's /proc status ("VmRSS", "VmHWM").
long MemoryKb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// A connection to the service from a loopback address of its own; -1 when it failed.
int Connect(int port, const std::string& from = "127.0.0.1", int receive_buffer = 0) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(int));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What the service sent within `ms` milliseconds; "closed" when it closed the connection first.
std::string ReadFor(int fd, int ms) {
    std::string got;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (poll(&p, 1, std::max(left, 1)) <= 0) break;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return got + "closed";
        got.append(buffer, size_t(n));
    }
    return got;
}

TEST(HttpLimits, HeadsAreBoundedInBytesAndLines) {
    ServiceProcess service;
    const long before = MemoryKb(service.pid(), "VmRSS");
    auto head = [](int lines, size_t line_bytes) {
        std::string request = "GET / HTTP/1.1\r\nHost: x\r\n";
        for (int i = 0; i < lines; ++i)
            request += "X-" + std::to_string(i) + ": " + std::string(line_bytes, 'a') + "\r\n";
        return request + "Connection: close\r\n\r\n";
    };
    struct Case {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"90 short lines", head(90, 10), 200},
        {"150 short lines", head(150, 10), 431},
        {"one line of 100 KB", head(1, 100 << 10), 431},
        {"a flood of 200,000 lines", head(200000, 8), 431},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RawExchange(service.port(), c.request).status, c.status) << c.what;
    // The flood cost nothing that stays.
    EXPECT_LT(MemoryKb(service.pid(), "VmRSS") - before, 16 << 10);
    EXPECT_EQ(Get(service.port(), "/").status, 200);
}

TEST(HttpLimits, BodiesAreBoundedByTheirRoute) {
    ServiceProcess service;
    auto announce = [&](const std::string& method, const std::string& path, size_t length) {
        // Only the head: the service answers without waiting for a body beyond its bound.
        return RawExchange(service.port(), method + " " + path +
                                               " HTTP/1.1\r\nHost: x\r\n"
                                               "Content-Type: application/x-www-form-urlencoded\r\n"
                                               "Content-Length: " +
                                               std::to_string(length) + "\r\n\r\n");
    };
    EXPECT_EQ(announce("POST", "/savebook.do", 10 << 20).status, 413);
    EXPECT_EQ(announce("POST", "/user/userregister.html", 70 << 10).status, 413);
    EXPECT_EQ(announce("GET", "/", 1 << 20).status, 413);
    EXPECT_EQ(announce("POST", "/swfupload.do", 2 << 20).status, 413);  // over --max-body
    RawReply query = announce("POST", "/client/bookshelf", 5000);
    EXPECT_EQ(query.status, 200);
    EXPECT_EQ(query.body, "101");
    // A chunked body that grows past the bound is cut off the same way.
    std::string chunked =
        "POST /savebook.do HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 40; ++i) chunked += "1000\r\n" + std::string(4096, 'a') + "\r\n";
    EXPECT_EQ(RawExchange(service.port(), chunked + "0\r\n\r\n").status, 413);
}

TEST(HttpLimits, UploadsGoStraightToTheirFile) {
    ServiceProcess service({"--max-body", std::to_string(64 << 20)});
    const long before = MemoryKb(service.pid(), "VmHWM");
    const std::string boundary = "b0undary";
    const std::string content(40 << 20, 'p');
    std::vector<std::string> tokens(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < tokens.size(); ++i) {
        threads.emplace_back([&, i] {
            tokens[i] = Post(service.port(), "/swfupload.do",
                             "--" + boundary +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; "
                                 "filename=\"a.txt\"\r\n\r\n" +
                                 content + "\r\n--" + boundary + "--",
                             "multipart/form-data; boundary=" + boundary)
                            .body;
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& token : tokens) {
        ASSERT_THAT(token, ::testing::MatchesRegex("[0-9a-f]{32}\\.txt"));
        EXPECT_EQ(fs::file_size(service.data_dir() / "uploads" / token), content.size());
    }
    // 320 MB went through; the service's peak grew by a small part of it.
    EXPECT_LT(MemoryKb(service.pid(), "VmHWM") - before, 64 << 10);
    // A body cut off in the middle leaves no file behind.
    size_t files = std::distance(fs::directory_iterator(service.data_dir() / "uploads"), {});
    const std::string cut =
        "POST /swfupload.do HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
        "boundary=b\r\nContent-Length: 100000\r\n\r\n--b\r\nContent-Disposition: form-data; "
        "name=\"file\"; filename=\"a.txt\"\r\n\r\nonly this";
    int fd = Connect(service.port());
    send(fd, cut.data(), cut.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    close(fd);
    for (int i = 0; i < 50; ++i) {
        if (size_t(std::distance(fs::directory_iterator(service.data_dir() / "uploads"), {})) ==
            files)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(service.data_dir() / "uploads"), {})),
              files);
}

TEST(HttpLimits, TheListenBacklogIsTheSystemsMaximum) {
    ServiceProcess service;
    int somaxconn = 0;
    std::ifstream("/proc/sys/net/core/somaxconn") >> somaxconn;
    FILE* ss = popen(
        ("ss -Hltn 'sport = :" + std::to_string(service.port()) + "' 2>/dev/null").c_str(), "r");
    ASSERT_TRUE(ss);
    char line[512] = {};
    bool listed = fgets(line, sizeof line, ss) != nullptr;
    pclose(ss);
    if (!listed) GTEST_SKIP() << "ss lists no sockets here";
    char state[32];
    int queued = 0, backlog = 0;
    ASSERT_EQ(sscanf(line, "%31s %d %d", state, &queued, &backlog), 3) << line;
    EXPECT_EQ(backlog, somaxconn);
}

TEST(HttpLimits, IdleSlowAndGreedyClientsHoldNobodyUp) {
    ServiceProcess service;
    // Book 1 becomes 32 MB, so that slow readers of it stay attached.
    {
        ASSERT_EQ(service.Stop(), 0);
        std::string error;
        auto store = Store::Open(service.data_dir(), &error);
        auto book = store->FindBook(1);
        ASSERT_TRUE(book);
        std::ofstream(service.data_dir() / "library" / book->file, std::ios::binary)
            << std::string(32 << 20, 'z');
        ASSERT_TRUE(service.Restart());
    }
    Device device{"00-1A-2B-3C-4D-5E", ""};
    Outcome signin = LibraryClient(service.port()).Regist(device, "demo", "demo1234");
    ASSERT_EQ(signin.items.size(), 5u);
    device.userid = signin.items[0];
    const long before = MemoryKb(service.pid(), "VmRSS");

    // Six client machines: 300 idle connections, 30 heads sent a byte at a time, 30 readers
    // of a download that read a byte at a time.
    std::vector<int> idle, heads, readers;
    for (int i = 0; i < 300; ++i)
        idle.push_back(Connect(service.port(), "127.0.1." + std::to_string(1 + i / 60)));
    const std::string query = "deviceid=" + HexText(device.deviceid) +
                              "&userid=" + HexText(device.userid) + "&version=" + HexText("111") +
                              "&bookid=" + HexText("1") + "&location=" + HexText("0");
    const std::string download =
        "POST /client/book HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(query.size()) +
        "\r\n\r\n" + query;
    for (int i = 0; i < 30; ++i) {
        heads.push_back(Connect(service.port(), "127.0.2.1"));
        readers.push_back(Connect(service.port(), "127.0.2.2", 4096));
        send(readers.back(), download.data(), download.size(), MSG_NOSIGNAL);
    }
    for (int fd : idle) ASSERT_GE(fd, 0);
    std::atomic<bool> done{false};
    std::thread slow([&] {
        const std::string head = "GET / HTTP/1.1\r\nHost: x\r\n";
        for (size_t at = 0; !done; at = (at + 1) % head.size()) {
            char c;
            for (int fd : heads) send(fd, &head[at], 1, MSG_NOSIGNAL);
            for (int fd : readers) recv(fd, &c, 1, MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    // Meanwhile the shelf is answered at once, every time.
    Clock::duration slowest{};
    for (int i = 0; i < 40; ++i) {
        auto start = Clock::now();
        EXPECT_EQ(LibraryClient(service.port()).Shelf(device).status, 403);
        slowest = std::max(slowest, Clock::now() - start);
    }
    EXPECT_LT(slowest, std::chrono::seconds(1));
    // And they cost little.
    EXPECT_LT(MemoryKb(service.pid(), "VmRSS") - before, 24 << 10);

    // More connections from one machine than it may have: the surplus is refused at once.
    std::vector<int> greedy;
    for (int i = 0; i < 70; ++i) greedy.push_back(Connect(service.port(), "127.0.3.1"));
    int refused = 0;
    for (int fd : greedy) refused += ReadFor(fd, 50).find("503") != std::string::npos;
    EXPECT_EQ(refused, 6);

    // A head that never ends is cut off after its time (10 s from its first byte).
    auto start = Clock::now();
    EXPECT_THAT(ReadFor(heads[0], 15000), HasSubstr("closed"));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(12));
    done = true;
    slow.join();
    for (auto* list : {&idle, &heads, &readers, &greedy})
        for (int fd : *list) close(fd);
    EXPECT_EQ(LibraryClient(service.port()).Shelf(device).status, 403);
}

}  // namespace
}  // namespace tomelo::service::test
