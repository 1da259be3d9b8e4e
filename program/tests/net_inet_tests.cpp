// The HTTP client on the wire: request heads and bodies byte for byte, and how replies of every
// shape are read, against a scripted peer in this process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/thread.h"
#include "net/inet.h"
#include "net/net_settings.h"
#include "net_support_server.h"
#include "shell/text.h"
#include "store/config.h"
#include "support.h"

namespace {

using testsupport::ScriptedServer;

// Turns a text back into bytes through the system's ANSI code page, so that it can be compared
// with the raw reply. The bodies compared this way are plain ASCII, which survives the trip
// unchanged.
std::string Narrow(const std::wstring& text) {
    return WideToMultiByte(CP_ACP, text);
}

// Scheme and host come back in upper case, while the path keeps its case and its query. A missing
// scheme counts as HTTP, a missing path as "/", and a missing port as 80, for https as well.
TEST(InetUrl, SplitsSchemeHostPortAndPath) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://h:8080/client/book", "HTTP", "H", 8080, "/client/book"},
        {"http://127.0.0.1", "HTTP", "127.0.0.1", 80, "/"},
        {"HtTp://Service.Example-1.org/Software/update?type=win32&version=111", "HTTP",
         "SERVICE.EXAMPLE-1.ORG", 80, "/Software/update?type=win32&version=111"},
        {"localhost/a/B", "HTTP", "LOCALHOST", 80, "/a/B"},
        {"https://host/x", "HTTPS", "HOST", 80, "/x"},
        {"http:/single/x", "HTTP", "", 80, "/single/x"},
    };
    for (const Case& c : cases) {
        UrlParts parts;
        const bool ok = SplitUrl(c.url, parts);
        // Success is expected exactly when the row has a host. For "http:/single/x" the split
        // fails, yet the parts are still filled, and the checks below compare them too.
        EXPECT_EQ(ok, c.host[0] != '\0') << c.url;
        EXPECT_EQ(parts.scheme, c.scheme) << c.url;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
    }
    UrlParts parts;
    // A port must lie between 1 and 65535; 0, 65536 and a colon with nothing after it make the
    // split fail.
    EXPECT_FALSE(SplitUrl("http://h:0/", parts));
    EXPECT_FALSE(SplitUrl("http://h:65536/", parts));
    EXPECT_FALSE(SplitUrl("http://h:/", parts));
    // Over-long parts are cut, never overrun.
    EXPECT_TRUE(SplitUrl(("http://" + std::string(300, 'a') + "/" + std::string(2000, 'p')).c_str(),
                         parts));
    // 300 characters of host are cut to 255, and the path of 2001, slash included, to 1023.
    // Cutting does not count as failure.
    EXPECT_EQ(parts.host.size(), 255u);
    EXPECT_EQ(parts.path.size(), 1023u);
}

// Three readers of a raw reply head. Each reports what it cannot read as 0 or as an empty text and
// not through a separate error.
TEST(InetHead, StatusLengthAndFileName) {
    EXPECT_EQ(HttpStatus(L"HTTP/1.1 200 OK\r\n\r\n"), 200);
    EXPECT_EQ(HttpStatus(L"HTTP/1.1 302 Found\r\n"), 302);
    // Only an upper-case "HTTP/1.1" is recognised, so a 1.0 reply reads as status 0 even though it
    // says 200.
    EXPECT_EQ(HttpStatus(L"HTTP/1.0 200 OK\r\n\r\n"), 0);
    EXPECT_EQ(HttpStatus(L"http/1.1 200 OK\r\n"), 0);
    EXPECT_EQ(HttpStatus(L""), 0);
    // A number too large for the result gives 0 and not a wrapped value.
    EXPECT_EQ(HttpStatus(L"HTTP/1.1 99999999999999 x"), 0);

    EXPECT_EQ(HeadContentLength("HTTP/1.1 200 OK\r\nContent-Length: 42\r\n\r\n"), 42);
    // The header name is matched with its case, so the lower-case form counts as no length at all.
    EXPECT_EQ(HeadContentLength("HTTP/1.1 200 OK\r\ncontent-length: 42\r\n\r\n"), 0);
    // The first of two lengths wins, and the space after the colon may be missing.
    EXPECT_EQ(HeadContentLength("Content-Length:7\r\nContent-Length: 9\r\n"), 7);
    EXPECT_EQ(HeadContentLength("Content-Length: -5\r\n"), 0);
    // This length does not fit into 32 bits and is treated like a missing one.
    EXPECT_EQ(HeadContentLength("Content-Length: 99999999999\r\n"), 0);
    EXPECT_EQ(HeadContentLength(nullptr), 0);

    EXPECT_EQ(HeadFileName("Content-Disposition: attachment; filename=tomelo112.rar\r\n"),
              L"tomelo112.rar");
    // The name ends at the first space and quotes are not interpreted, so "a b.rar" in quotes
    // gives the opening quote and the letter a.
    EXPECT_EQ(HeadFileName("Content-Disposition: attachment; filename=\"a b.rar\"\r\n"), L"\"a");
    EXPECT_EQ(HeadFileName("HTTP/1.1 200 OK\r\n\r\n"), L"");
    EXPECT_EQ(HeadFileName(("filename=" + std::string(3000, 'x')).c_str()).size(), 1023u);
}

TEST(InetSettings, TimeoutsComeFromTheConfiguration) {
    testsupport::TempFolder folder;
    ASSERT_TRUE(testsupport::WriteBytes(
        folder / L"tomelo.xml",
        "<?xml version=\"1.0\"?><tomelo connecttimeout=\"3\" receivetimeout=\"abc\"/>"));
    ProgramConfig config;
    ASSERT_TRUE(config.LoadConfig(folder.Path()));
    const INet::Timeouts timeouts = NetworkTimeouts(config);
    // The attribute counts seconds and the timeouts milliseconds, so 3 becomes 3000.
    EXPECT_EQ(timeouts.connect, 3000u);
    // A value that is not a number leaves the default. Comparing with a default-constructed object
    // keeps the test right if that default changes.
    EXPECT_EQ(timeouts.receive, INet::Timeouts{}.receive);
}

// ---- Requests on the wire ------------------------------------------------------------------

TEST(InetWire, GetHeadByteForByte) {
    // The URL has no path, so "/" is requested. The head carries the upper-case host without its
    // port, and the body text handed to a GET does not go out.
    ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    INet net;
    std::wstring head = L"untouched";
    std::wstring body;
    const std::string url = "http://localhost:" + std::to_string(server.Port());
    // The result is the number of body bytes received, here the five of "hello".
    ASSERT_EQ(
        net.Request(false, url.c_str(), "ignored", head, nullptr, nullptr, 100000, body, nullptr),
        5);
    // The received bytes are compared only once the server reports the exchange as served.
    ASSERT_TRUE(server.WaitServed());
    EXPECT_EQ(server.Received(), "GET / HTTP/1.1\r\nHost: LOCALHOST\r\n\r\n");
    EXPECT_EQ(head, L"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
    EXPECT_EQ(body, L"hello");
    EXPECT_EQ(HttpStatus(head), 200);
}

TEST(InetWire, FormPostWithExtraHeaderByteForByte) {
    ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n304");
    INet net;
    // The text goes into the head as it is, between the length and the host, so it has to bring
    // its own line end.
    net.SetExtraHeader("Cookie: __user=abc\r\n");
    std::wstring head, body;
    const std::string url = server.Url("/client/Logout?x=1");
    ASSERT_EQ(net.Request(true, url.c_str(), "deviceid=30&userid=31", head, nullptr, nullptr,
                          100000, body, nullptr),
              3);
    ASSERT_TRUE(server.WaitServed());
    // The announced 21 bytes are the form text: 11 for "deviceid=30", 1 for the ampersand and 9
    // for "userid=31".
    EXPECT_EQ(server.Received(),
              "POST /client/Logout?x=1 HTTP/1.1\r\n"
              "Content-Length: 21\r\n"
              "Cookie: __user=abc\r\n"
              "Host: 127.0.0.1\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n"
              "\r\n"
              "deviceid=30&userid=31");
    EXPECT_EQ(body, L"304");
}

// Passed as the user data of RecordProgress, so a test can see each call afterwards and choose
// where the transfer stops.
struct ProgressLog {
    std::vector<std::vector<int32_t>> calls;  // done, total, piece
    int32_t stopAt = -1;                      // stop when done reaches this
    const void* data = nullptr;
};

int32_t RecordProgress(const void* data, int32_t done, int32_t total, int32_t piece,
                       void* userData) {
    auto* log = static_cast<ProgressLog*>(userData);
    log->calls.push_back({done, total, piece});
    log->data = data;
    // Returning 0 stops the transfer. The count has to hit stopAt exactly, so tests pick a
    // multiple of the piece size; the default of -1 matches no count.
    return done == log->stopAt ? 0 : 1;
}

TEST(InetWire, MultipartBodyByteForByteWithProgressPieces) {
    testsupport::TempFolder folder;
    // The content holds a line end followed by two dashes, much like the start of a delimiter, and
    // must still go out unchanged.
    const std::string content = "0123456789abcdefghij\r\n--x";  // 25 bytes
    ASSERT_TRUE(testsupport::WriteBytes(folder / L"report.docx", content));
    ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nTMP.docx");
    INet net;
    std::wstring head, body;
    ProgressLog log;
    const std::string url = server.Url("/swfupload.do");
    // The pieces are 10 bytes long and the boundary happens to have 10 characters as well; the two
    // numbers are unrelated.
    ASSERT_EQ(net.PostFile(url.c_str(), folder / L"report.docx", "BOUNDARY42", head, &log,
                           RecordProgress, 10, body, nullptr),
              8);
    ASSERT_TRUE(server.WaitServed());
    // The file is announced as "a.docx" although it is called report.docx: only the extension is
    // passed on. The closing delimiter has no line end after it.
    const std::string part =
        "--BOUNDARY42\r\n"
        "Content-Type: application/octet-stream\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"a.docx\"\r\n\r\n" +
        content + "\r\n--BOUNDARY42--";
    // The length is worked out from the boundary's 10 characters, the 5 of ".docx" and the 25 file
    // bytes. Here that makes 14 + 40 + 66 + 25 + 16 = 161: delimiter line, type line, disposition
    // with the blank line, content and closing delimiter.
    EXPECT_EQ(static_cast<int64_t>(part.size()), MultipartBodyLength(10, 5, 25));
    EXPECT_EQ(server.Received(),
              "POST /swfupload.do HTTP/1.1\r\n"
              "Content-Length: " +
                  std::to_string(part.size()) +
                  "\r\n"
                  "Host: 127.0.0.1\r\n"
                  "Content-Type: multipart/form-data; boundary=BOUNDARY42\r\n"
                  "\r\n" +
                  part);
    EXPECT_EQ(body, L"TMP.docx");
    // Pieces of 10, 10 and 5 file bytes, then the 8 bytes of the reply in pieces of at most 10.
    ASSERT_GE(log.calls.size(), 4u);
    // The upload reports file bytes only: the total is 25 and not the 161 of the whole body.
    EXPECT_EQ(log.calls[0], (std::vector<int32_t>{10, 25, 10}));
    EXPECT_EQ(log.calls[1], (std::vector<int32_t>{20, 25, 10}));
    EXPECT_EQ(log.calls[2], (std::vector<int32_t>{25, 25, 5}));
    // How many calls the reply takes depends on how it arrives, so only the last one is compared:
    // 8 of 8 bytes.
    EXPECT_EQ(log.calls.back()[0], 8);
    EXPECT_EQ(log.calls.back()[1], 8);
    // One more byte of extension, one more byte announced.
    EXPECT_EQ(MultipartBodyLength(10, 5, 25) - MultipartBodyLength(10, 4, 25), 1);
}

TEST(InetWire, UploadStoppedOrUnreadableFailsWithEmptyTexts) {
    testsupport::TempFolder folder;
    ASSERT_TRUE(testsupport::WriteBytes(folder / L"x.pdf", std::string(100, 'p')));
    {
        ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        INet net;
        std::wstring head = L"old", body = L"old";
        ProgressLog log;
        // With pieces of 40 bytes the first call already reports 40 and stops the upload, so
        // exactly one call is recorded.
        log.stopAt = 40;
        const std::string url = server.Url("/swfupload.do");
        EXPECT_EQ(net.PostFile(url.c_str(), folder / L"x.pdf", "B", head, &log, RecordProgress, 40,
                               body, nullptr),
                  0);
        EXPECT_EQ(log.calls.size(), 1u);
        // A failed upload empties both texts, unlike a failed Request, which leaves them as they
        // were.
        EXPECT_EQ(head, L"");
        EXPECT_EQ(body, L"");
    }
    {
        // A file that cannot be read fails before anything goes out.
        ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        INet net;
        std::wstring head = L"old", body = L"old";
        const std::string url = server.Url("/swfupload.do");
        EXPECT_EQ(net.PostFile(url.c_str(), folder / L"missing.pdf", "B", head, nullptr, nullptr,
                               100000, body, nullptr),
                  0);
        EXPECT_EQ(head, L"");
        EXPECT_EQ(body, L"");
        // The server saw no connection at all, so the file has to be opened before the client
        // connects.
        EXPECT_FALSE(server.Connected());
    }
}

TEST(InetWire, PostFileWithoutABoundaryIsRefused) {
    testsupport::TempFolder folder;
    ASSERT_TRUE(testsupport::WriteBytes(folder / L"x.pdf", "pdf"));
    // Without the cast the second element would have the type nullptr_t, and the element type of
    // the list could not be deduced.
    for (const char* boundary : {"", static_cast<const char*>(nullptr)}) {
        ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        INet net;
        std::wstring head = L"old", body = L"old";
        const std::string url = server.Url("/swfupload.do");
        EXPECT_EQ(net.PostFile(url.c_str(), folder / L"x.pdf", boundary, head, nullptr, nullptr,
                               100000, body, nullptr),
                  0);
        // This refusal comes before the texts are touched, so they keep their old values, unlike
        // those of an upload that fails later.
        EXPECT_EQ(head, L"old");
        EXPECT_EQ(body, L"old");
        EXPECT_FALSE(server.Connected()) << "nothing goes out, not even as a GET";
    }
}

// ---- Replies -------------------------------------------------------------------------------

TEST(InetReply, ShapesOfReplies) {
    // The result counts the bytes that arrived, while bufferLength is the announced size. They
    // differ when the peer closes early: 5 bytes of 10 give the result 5 and a buffer of 10.
    struct Case {
        const char* name;
        std::string reply;
        int32_t result;
        int32_t bufferLength;
        std::string body;
        int status;
    } cases[] = {
        {"bare LF head", "HTTP/1.1 200 OK\nContent-Length: 4\n\n403x", 4, 4, "403x", 200},
        {"mixed line ends", "HTTP/1.1 200 OK\r\nX: y\nContent-Length: 2\r\n\nab", 2, 2, "ab", 200},
        {"lower-case length", "HTTP/1.1 200 OK\r\ncontent-length: 4\r\n\r\nbody", 0, 0, "", 200},
        {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0, 0, "", 200},
        {"more than announced", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n305abcdef", 3, 3,
         "305", 200},
        {"closed mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n305ab", 5, 10, "305ab",
         200},
        {"HTTP/1.0 status line", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n403", 3, 3, "403", 0},
        {"length with a space before the colon", "HTTP/1.1 200 OK\r\nContent-Length : 3\r\n\r\n403",
         0, 0, "", 200},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\n403", 0, 0, "", 200},
        {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-Le", 0, 0, "", 200},
        {"nothing at all", "", 0, 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each reply is read twice, since the body goes either into the buffer or into the text,
        // and the result must be the same both ways.
        for (const bool withBuffer : {true, false}) {
            ScriptedServer server(c.reply);
            INet net;
            BodyBuffer buffer;
            std::wstring head, body;
            const std::string url = server.Url("/client/bookshelf");
            const int32_t result = net.Request(true, url.c_str(), "q=1", head, nullptr, nullptr,
                                               51200, body, withBuffer ? &buffer : nullptr);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(HttpStatus(head), c.status);
            if (withBuffer) {
                EXPECT_EQ(buffer.length(), c.bufferLength);
                // Only the first result bytes are compared, because a buffer sized for the
                // announced length can be partly unfilled.
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()),
                                      static_cast<size_t>(result)),
                          c.body);
                EXPECT_EQ(body, L"");  // the body is held once, in the buffer
            } else {
                EXPECT_EQ(Narrow(body), c.body);
            }
        }
    }
}

// Stops a download after three of ten bytes. It also checks that the head callback gets the
// complete head and the same user data as the progress callback.
TEST(InetReply, ProgressStopsADownloadAndHeadCallbackSeesTheHead) {
    ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789");
    INet net;
    // The callback captures nothing, so it can only write to static variables. Those keep their
    // values when the test is repeated in one process, hence the clearing below.
    static std::string seenHead;
    static void* seenData = nullptr;
    seenHead.clear();
    net.SetHeadCallback([](const char* head, void* userData) {
        seenHead = head;
        seenData = userData;
    });
    BodyBuffer buffer;
    std::wstring head, body;
    ProgressLog log;
    log.stopAt = 3;
    const std::string url = server.Url("/client/book");
    EXPECT_EQ(net.Request(true, url.c_str(), "q", head, &log, RecordProgress, 1, body, &buffer), 3);
    // The buffer keeps the announced size of 10 although three bytes arrived. Only the result of
    // Request tells how many of its bytes are valid.
    EXPECT_EQ(buffer.length(), 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 3), "012");
    EXPECT_EQ(buffer.Prefix(3), L"012");
    EXPECT_EQ(log.calls.size(), 3u);
    EXPECT_EQ(log.calls[2], (std::vector<int32_t>{3, 10, 1}));
    // While a buffer is filled, the progress callback gets the start of that buffer and not the
    // start of the latest piece.
    EXPECT_EQ(log.data, buffer.data());
    EXPECT_EQ(seenHead, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
    EXPECT_EQ(seenData, &log);
}

// Three failures before any reply: a refused port, a scheme other than http and a name that cannot
// be resolved. Each returns 0 and leaves the caller's head text as it was.
TEST(InetReply, FailuresReturnZeroAndLeaveTheTexts) {
    // A refused port.
    {
        INet net;
        std::wstring head = L"old", body = L"old";
        const std::string url =
            "http://127.0.0.1:" + std::to_string(testsupport::UnusedPort()) + "/client/register";
        EXPECT_EQ(
            net.Request(true, url.c_str(), "q", head, nullptr, nullptr, 100000, body, nullptr), 0);
        EXPECT_EQ(head, L"old");
        EXPECT_EQ(body, L"old");
    }
    // Another scheme: nothing is sent.
    {
        ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        INet net;
        std::wstring head = L"old", body = L"old";
        // SplitUrl accepts this address, so the refusal has to come from Request itself.
        const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
        EXPECT_EQ(
            net.Request(false, url.c_str(), nullptr, head, nullptr, nullptr, 100000, body, nullptr),
            0);
        EXPECT_FALSE(server.Connected());
        EXPECT_EQ(head, L"old");
    }
    // A name that does not resolve.
    {
        INet net;
        std::wstring head = L"old", body = L"old";
        // The top-level name "invalid" is reserved and never resolves, so the test does not depend
        // on the network it runs in.
        EXPECT_EQ(net.Request(false, "http://no-such-host.invalid/", nullptr, head, nullptr,
                              nullptr, 100000, body, nullptr),
                  0);
        EXPECT_EQ(head, L"old");
    }
}

TEST(InetReply, SilentServerTimesOut) {
    // The server accepts and then holds the connection open without sending, so only the receive
    // limit can end the request.
    ScriptedServer server("", ScriptedServer::After::Hold);
    INet net;
    net.SetTimeouts({2000, 500});
    std::wstring head = L"old", body;
    const std::string url = server.Url("/client/register");
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(net.Request(true, url.c_str(), "q", head, nullptr, nullptr, 100000, body, nullptr),
              0);
    // The unsigned difference stays right even if the tick counter wraps around in between.
    const DWORD elapsed = ::GetTickCount() - start;
    // The limit is 500 ms. The lower bound leaves room for the coarse steps of the tick counter,
    // the upper one for a busy machine.
    EXPECT_GE(elapsed, 400u);
    EXPECT_LT(elapsed, 5000u);
    EXPECT_EQ(HttpStatus(head), 0);
    // The connection was made, so the time ran out in the receive and not in the connect.
    EXPECT_TRUE(server.Connected());
}

TEST(InetReply, SilentServerMidBodyKeepsWhatArrived) {
    ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n305abc",
                          ScriptedServer::After::Hold);
    INet net;
    net.SetTimeouts({2000, 500});
    BodyBuffer buffer;
    std::wstring head, body;
    const std::string url = server.Url("/client/book");
    // A timeout after part of the body is not a failure: the six bytes that arrived are counted,
    // out of 100 announced.
    EXPECT_EQ(net.Request(true, url.c_str(), "q", head, nullptr, nullptr, 51200, body, &buffer), 6);
    EXPECT_EQ(buffer.length(), 100);
    EXPECT_EQ(HttpStatus(head), 200);
}

// Collects a streamed body; stops after a number of bytes when asked to.
class CollectingSink : public BodySink {
public:
    // Gets the status and the announced length ahead of the body. Returning false refuses the body
    // and makes the request return 0.
    bool Begin(int httpStatus, int32_t announced) override {
        status = httpStatus;
        length = announced;
        return accept;
    }
    bool Write(const uint8_t* bytes, int32_t count) override {
        bytes_.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
        ++writes;
        // A negative stopAfter sets no limit. Otherwise the piece that reaches the limit is still
        // kept whole, and the false returned for it ends the transfer.
        return stopAfter < 0 || static_cast<int32_t>(bytes_.size()) < stopAfter;
    }
    const std::string& Bytes() const { return bytes_; }
    bool accept = true;
    int32_t stopAfter = -1;
    // The value -1 shows that Begin was not called, since neither a status nor a length reads as
    // negative.
    int status = -1;
    int32_t length = -1;
    int writes = 0;

private:
    std::string bytes_;
};

// The announced length alone decides. The first reply announces 67108865 bytes, one more than 64
// MiB, but carries only three, and it must be refused without storing any of them.
TEST(InetBody, ABodyHeldInMemoryIsReadOnlyUpToItsBound) {
    struct Case {
        const char* name;
        int32_t limit;  // 0: the default
        std::string reply;
        int32_t result;
    } cases[] = {
        {"beyond the default", 0, "HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\nabc", 0},
        {"beyond a bound of 3", 3, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd", 0},
        {"at a bound of 3", 3, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool withBuffer : {true, false}) {
            ScriptedServer server(c.reply);
            INet net;
            // Zero leaves the limit untouched, so that row tests the default of a new INet.
            if (c.limit != 0) net.SetHeldBodyLimit(c.limit);
            BodyBuffer buffer;
            std::wstring head, body;
            const std::string url = server.Url("/client/bookshelf");
            EXPECT_EQ(net.Request(true, url.c_str(), "q=1", head, nullptr, nullptr, 51200, body,
                                  withBuffer ? &buffer : nullptr),
                      c.result);
            // In the case at the bound the buffer holds 3 bytes; in the refused cases it must
            // still be empty.
            EXPECT_EQ(buffer.length(), withBuffer ? c.result : 0) << "nothing was allocated";
            EXPECT_EQ(Narrow(body), !withBuffer && c.result > 0 ? "abc" : "");
        }
    }
}

TEST(InetBody, AStreamedBodyArrivesPieceByPieceThroughTheSink) {
    const std::string content(150000, 'b');
    {
        ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 150000\r\n\r\n" + content);
        INet net;
        CollectingSink sink;
        // Only the address is handed over, so the sink has to live until the request has returned.
        net.SetBodySink(&sink);
        std::wstring head, body = L"old";
        ProgressLog log;
        const std::string url = server.Url("/client/book");
        EXPECT_EQ(
            net.Request(true, url.c_str(), "q", head, &log, RecordProgress, 51200, body, nullptr),
            150000);
        EXPECT_EQ(sink.status, 200);
        EXPECT_EQ(sink.length, 150000);
        EXPECT_EQ(sink.Bytes(), content);
        // Pieces of at most 51200 bytes need three writes for 150000: twice 51200 makes 102400,
        // and 47600 remain. More are possible when the data arrives in smaller parts.
        EXPECT_GE(sink.writes, 3) << "no piece above the receive size";
        EXPECT_EQ(body, L"") << "the body is not held as text as well";
        // With a sink there is no buffer to point to, so the progress callback gets null.
        EXPECT_EQ(log.data, nullptr);
        // The size of the last piece depends on how the data arrived, so it is compared with
        // itself and only the two totals are really checked.
        EXPECT_EQ(log.calls.back(), (std::vector<int32_t>{150000, 150000, log.calls.back()[2]}));
    }
    {
        // The sink stops the transfer: the bytes so far count.
        ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789");
        INet net;
        CollectingSink sink;
        sink.stopAfter = 3;
        net.SetBodySink(&sink);
        std::wstring head, body;
        const std::string url = server.Url("/client/book");
        // With pieces of one byte the sink stops at the third, and those three bytes are the
        // result.
        EXPECT_EQ(net.Request(true, url.c_str(), "q", head, nullptr, nullptr, 1, body, nullptr), 3);
        EXPECT_EQ(sink.Bytes(), "012");
    }
    {
        // A refused body fails the exchange.
        ScriptedServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnone");
        INet net;
        CollectingSink sink;
        sink.accept = false;
        net.SetBodySink(&sink);
        std::wstring head, body;
        const std::string url = server.Url("/client/book");
        EXPECT_EQ(net.Request(true, url.c_str(), "q", head, nullptr, nullptr, 51200, body, nullptr),
                  0);
        // The sink was asked although the status is 404, so the decision about an error reply lies
        // with the sink and not with the client.
        EXPECT_EQ(sink.status, 404);
        EXPECT_EQ(sink.Bytes(), "");
    }
}

// The server sends six of 100 bytes and goes silent. A second thread waits until they have arrived
// and then requests the stop, which must end the receive long before its limit.
TEST(InetReply, AStopEndsAWaitingReceiveAtOnce) {
    ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n305abc",
                          ScriptedServer::After::Hold);
    tomelo::StopSource stop;
    INet net;
    // The receive limit is 60 s, so a stop that did not interrupt the wait would show clearly in
    // the elapsed time.
    net.SetTimeouts({2000, 60000});
    net.SetStopToken(stop.Token());
    BodyBuffer buffer;
    std::wstring head, body;
    const std::string url = server.Url("/client/book");
    // Once the six bytes have arrived the client waits for the rest; then the stop comes.
    tomelo::KernelHandle arrived(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    auto progress = [](const void*, int32_t done, int32_t, int32_t, void* event) -> int32_t {
        // The six bytes may come in more than one part, so the event is set only when all of them
        // are in.
        if (done >= 6) {
            ::SetEvent(static_cast<HANDLE>(event));
        }
        return 1;
    };
    // Declared after the stop source and the event its function refers to, so it is destroyed
    // before them.
    tomelo::WorkerThread stopper;
    ASSERT_TRUE(stopper.Start([&] {
        ::WaitForSingleObject(arrived.Get(), 60000);
        stop.RequestStop();
        return 0u;
    }));
    const DWORD start = ::GetTickCount();
    // A stop in the middle of the body counts like a timeout there: the result is the six bytes
    // already received.
    EXPECT_EQ(
        net.Request(true, url.c_str(), "q", head, arrived.Get(), progress, 51200, body, &buffer),
        6);
    EXPECT_LT(::GetTickCount() - start, 5000u) << "not the 60 s receive limit";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 6), "305abc");

    // Stopped before it starts: nothing is sent.
    ScriptedServer unused("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    const std::string second = unused.Url("/");
    // The same client is used again and still holds the token whose stop was requested, so this
    // request ends before it connects.
    EXPECT_EQ(
        net.Request(false, second.c_str(), nullptr, head, nullptr, nullptr, 51200, body, nullptr),
        0);
    EXPECT_FALSE(unused.Connected()) << "stopped before it starts: nothing is sent";
}

// SaveBody returns 1 when the file was written and 0 when it could not be, here because the folder
// does not exist.
TEST(InetBody, SaveBodyWritesTheWholeBuffer) {
    testsupport::TempFolder folder;
    BodyBuffer buffer;
    ASSERT_TRUE(buffer.allocate(4));
    std::memcpy(buffer.data(), "\x89PNG", 4);
    EXPECT_EQ(SaveBody(folder / L"face.user", buffer), 1);
    EXPECT_EQ(testsupport::ReadBytes(folder / L"face.user"), "\x89PNG");
    EXPECT_EQ(SaveBody(folder / L"no-folder\\face.user", buffer), 0);
    // Clearing brings the buffer back to null data and length 0. A negative size is then refused,
    // and the prefix of an empty buffer is an empty text, however many characters are asked for.
    buffer.clear();
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.length(), 0);
    EXPECT_FALSE(buffer.allocate(-1));
    EXPECT_EQ(buffer.Prefix(3), L"");
}

}  // namespace
