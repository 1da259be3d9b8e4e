/*
 * Drives the exported request functions against a fake service and checks the query they send, how
 * they decode the reply and which result callback runs. Run passes a request to the library, which
 * calls a fake transport; that records the query and hands back the prepared reply, and the
 * callback then records its name and lets the test inspect the result. regist and logout get a
 * whole reply in a host block, the other requests get a stream. The fixture's FakeService is
 * shared through one global pointer, so it must be set before a request runs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "payload_writer.h"
#include "test_host.h"
#include "tomelodll.h"

namespace {

using tomelo::test::CountingAllocator;
using tomelo::test::MemoryStream;
namespace w = tomelo::writer;

// A fake service behind the transport slots: records the query, answers with a prepared reply
// and records which result callback ran.
struct FakeService {
    // The answer.
    int32_t transport_result = 0;
    std::string whole_reply;
    bool terminator = true;  // false: a reply block of exactly its length, to catch over-reads
    std::unique_ptr<MemoryStream> stream = std::make_unique<MemoryStream>(std::vector<uint8_t>{});
    int32_t stream_status = 0;
    // Runs inside the callback, while the result and what it points to are still alive.
    std::function<void(void*)> inspect;

    // What happened.
    int transport_calls = 0;
    std::string query;
    int32_t query_length = -1;
    std::vector<std::string> outcomes;
};

// The transport and result functions take no context argument, so they find the running test's
// service through this pointer.
FakeService* fake = nullptr;
char not_a_host_block;

void Record(const char* query, int32_t length) {
    ++fake->transport_calls;
    fake->query_length = length;
    fake->query.assign(query, size_t(length));
    // The query must be NUL-terminated, with the terminator left out of the length.
    EXPECT_EQ(query[length], '\0');
}

// Serves both whole-reply slots. The reply block comes from the host allocator and passes to the
// library, which has to release it whether or not it recognises the code.
int32_t WholeTransport(const char* query, int32_t length, char** reply, int32_t* reply_length) {
    Record(query, length);
    if (fake->transport_result == -1) {
        *reply = &not_a_host_block;  // releasing this aborts the counting allocator
        return -1;
    }
    const std::string& body = fake->whole_reply;
    // terminator adds 1 or 0 to the size. An empty reply without a terminator still gives a
    // zero-sized block that must be released.
    char* block = static_cast<char*>(memory.allocate(int32_t(body.size() + fake->terminator)));
    memcpy(block, body.data(), body.size());
    if (fake->terminator) block[body.size()] = '\0';
    *reply = block;
    *reply_length = int32_t(body.size());
    return 0;
}

// The reply is a copy of the source whose handle still points at the MemoryStream, so reads and
// closes made through it show up in that stream's counters. It is filled in even when the
// transport reports failure, so that a wrong read or close would be counted.
int32_t StreamTransport(const char* query, int32_t length, StreamSource* reply) {
    Record(query, length);
    *reply = *fake->stream->source();
    // Changes the copy only; the status in the MemoryStream's own source stays 0.
    reply->status = fake->stream_status;
    return fake->transport_result;
}

// Records the outcome before inspecting, so the callback is counted even if a check inside inspect
// fails and returns early.
void Succeeded(void* result) {
    fake->outcomes.push_back("succeeded");
    if (fake->inspect) fake->inspect(result);
}
void Refused(void* result) {
    fake->outcomes.push_back("refused");
    if (fake->inspect) fake->inspect(result);
}
void Other(void* result) {
    fake->outcomes.push_back("other");
    if (fake->inspect) fake->inspect(result);
}

// The first two slots answer with whole replies and the last four with streams.
const ServiceTransport kTransport = {WholeTransport,  WholeTransport,  StreamTransport,
                                     StreamTransport, StreamTransport, StreamTransport};
const ServiceResults kResults = {Succeeded, Refused, Other};

class Requests : public ::testing::Test {
protected:
    Requests() { fake = &service; }
    // This body runs before the members are destroyed, so the counting hooks are still installed
    // for the leak check that covers each test of the fixture.
    ~Requests() override {
        fake = nullptr;
        EXPECT_EQ(CountingAllocator::live_blocks(), 0) << "the library leaked";
    }

    // Clears the call count and the outcomes only. The prepared answer and inspect stay from one
    // call to the next, so a test that changes the reply must also replace an inspect that no
    // longer fits.
    int32_t Run(int32_t (*request)(const ServiceRequest*), const void* fields) {
        service.transport_calls = 0;
        service.outcomes.clear();
        ServiceRequest r{&kTransport, &kResults, fields};
        return request(&r);
    }
    // The one outcome of the last call, "" when no callback ran.
    std::string Outcome() const {
        // More than one recorded outcome means that a single request ran two callbacks.
        EXPECT_LE(service.outcomes.size(), 1u);
        return service.outcomes.empty() ? "" : service.outcomes[0];
    }

    CountingAllocator allocator;
    FakeService service;
};

// ---- The query text --------------------------------------------------------------------------

const RegistFields kRegist = {"00-1A-2B-3C-4D-5E", "\xd5\xc5\xc8\xfd", "abc", "1024x768",
                              "PC",                "Microsoft Windows XP", "111"};
const LogoutFields kLogout = {"00-1A-2B-3C-4D-5E", "42"};
const ShelfFields kShelf = {"00-1A", "7", "111"};
const BookFields kBook = {"00-1A", "7", "111", "12", "0"};
const MarkFields kMark = {"00-1A", "7", "111", "12"};

// Each value is sent as two lower-case hex digits per byte: "00-1A" is the bytes 30 30 2d 31 41
// and goes out as 30302d3141. An empty value keeps its name and the equals sign.
TEST_F(Requests, WriteEachQueryAsLowerCaseHexInItsOrder) {
    // The password goes as the hex of the hex MD5 digest of "abc"; the user name bytes of
    // 0x80 and above are hex-encoded like any byte.
    const std::string regist_query =
        "deviceid=30302d31412d32422d33432d34442d3545&username=d5c5c8fd&password=" +
        w::HexText("900150983cd24fb0d6963f7d28e17f72") +
        "&resolution=3130323478373638&devicetype=5043"
        "&os=4d6963726f736f66742057696e646f7773205850&version=313131";
    const LogoutFields empty_device = {"", "42"};
    const struct {
        const char* name;
        int32_t (*request)(const ServiceRequest*);
        const void* fields;
        std::string query;
    } cases[] = {
        {"regist", regist, &kRegist, regist_query},
        {"logout", logout, &kLogout, "deviceid=30302d31412d32422d33432d34442d3545&userid=3432"},
        {"logout, empty deviceid", logout, &empty_device, "deviceid=&userid=3432"},
        {"bookshelf", bookshelf, &kShelf, "deviceid=30302d3141&userid=37&version=313131"},
        {"bookdownload", bookdownload, &kBook,
         "deviceid=30302d3141&userid=37&version=313131&bookid=3132&location=30"},
        {"bookmark", bookmark, &kMark, "deviceid=30302d3141&userid=37&version=313131&bookid=3132"},
        {"booknote", booknote, &kMark, "deviceid=30302d3141&userid=37&version=313131&bookid=3132"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both reply forms are prepared because the table mixes whole-reply and stream requests.
        service.whole_reply = "999";
        service.stream_status = 999;
        EXPECT_EQ(Run(c.request, c.fields), -1);  // an unrecognised code: no callback
        EXPECT_EQ(service.transport_calls, 1);
        EXPECT_EQ(service.query, c.query);
        EXPECT_EQ(service.query_length, int32_t(c.query.size()));
    }
}

// The values become 6000 and 1400 hex digits, which a small fixed buffer could not hold. The 0xff
// bytes also catch sign extension where char is signed: each must give ff and nothing longer.
TEST_F(Requests, SendLongValuesWhole) {
    const std::string device(3000, 'a');
    const std::string user(700, '\xff');
    const MarkFields fields = {device.c_str(), user.c_str(), "111", "1"};
    // 404 is a code that bookmark recognises without needing a payload, so the request returns 0.
    service.stream_status = 404;
    EXPECT_EQ(Run(bookmark, &fields), 0);
    auto pairs = w::ParseQuery(service.query);
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 4u);
    EXPECT_EQ((*pairs)[0], std::make_pair(std::string("deviceid"), device));
    EXPECT_EQ((*pairs)[1], std::make_pair(std::string("userid"), user));
}

// ---- Sign-in and sign-out ---------------------------------------------------------------------

TEST_F(Requests, RegistDispatchesEveryCodeOfItsTable) {
    service.whole_reply = "";
    // Tries all codes from 0 to 999, so the neighbours of each range are covered as well: 303 must
    // succeed and 304 must run no callback.
    for (int code = 0; code < 1000; ++code) {
        service.whole_reply = w::StatusDigits(code);
        int32_t rc = Run(regist, &kRegist);
        std::string expected;
        if (code >= 301 && code <= 303) expected = "succeeded";
        else if (code == 401) expected = "other";
        else if ((code >= 101 && code <= 107) || (code >= 201 && code <= 203)) expected = "refused";
        EXPECT_EQ(Outcome(), expected) << code;
        EXPECT_EQ(rc, expected.empty() ? -1 : 0) << code;
    }
}

struct RegistCase {
    const char* name;
    std::string reply;
    bool terminator;
    std::string outcome;
    // The exact strings expected in the result; empty means that items must be null and count 0.
    std::vector<std::string> items;
};

TEST_F(Requests, RegistDecodesItsFields) {
    const std::string long_name(300, 'n');
    // A success reply gives five items whatever it holds: missing ones are empty strings and a
    // sixth field is dropped. A space separates fields, so two in a row make an empty one, and an
    // odd last digit is ignored: "616" gives "a". A machine list has no fixed length; here it
    // yields seven items. There a letter counts from 0, so "2d" is 2 * 16 + 3 = 35, which is '#',
    // and "foo", sent as 66 6f 6f, comes out as "fee".
    const RegistCase cases[] = {
        {"five fields",
         w::RegistReplyBody(301, {"42", "x", "cookie=1", "张三", "http://127.0.0.1/face.png"}),
         true, "succeeded", {"42", "x", "cookie=1", "张三", "http://127.0.0.1/face.png"}},
        {"three fields only", "302 3432 78 636f", true, "succeeded", {"42", "x", "co", "", ""}},
        {"digits alone", "303", false, "succeeded", {"", "", "", "", ""}},
        {"a long field", w::RegistReplyBody(301, {"1", long_name}), true, "succeeded",
         {"1", long_name, "", "", ""}},
        {"upper-case hex", "301 4A4b", true, "succeeded", {"JK", "", "", "", ""}},
        {"empty first field", "301  3432", true, "succeeded", {"", "42", "", "", ""}},
        {"lone last character", "301 616", false, "succeeded", {"a", "", "", "", ""}},
        {"more fields than expected", "301 31 32 33 34 35 36", true, "succeeded",
         {"1", "2", "3", "4", "5"}},
        // The machine list values letters from 'a': "2d" is '#', "6f" is 'e', "7A" is 'p'.
        {"machine list",
         w::RegistReplyBody(401, {"42", "00-1A-2B", "PC", "00-1A-2C", "foo", ""}) + " 7A", true,
         "other", {"42", "00#1A#2B", "PC", "00#1A#2C", "fee", "", "p"}},
        {"refused", "104 3432", true, "refused", {}},
    };
    for (const RegistCase& c : cases) {
        SCOPED_TRACE(c.name);
        service.whole_reply = c.reply;
        service.terminator = c.terminator;
        std::vector<std::string> items;
        int32_t count = -1;
        int32_t status = -1;
        bool items_null = false;
        // Captures this pass's locals by reference, so it must be replaced before the next Run;
        // each pass does that here.
        service.inspect = [&](void* result) {
            auto* r = static_cast<RegistResult*>(result);
            status = r->status;
            count = r->count;
            items_null = r->items == nullptr;
            // The texts are copied because the library has freed its blocks by the time Run
            // returns, as the live_blocks check below confirms. Empty fields must be pointers to
            // "" and not null, since a string is built from each.
            for (int32_t i = 0; i < r->count; ++i) items.push_back(r->items[i]);
        };
        EXPECT_EQ(Run(regist, &kRegist), 0);
        EXPECT_EQ(Outcome(), c.outcome);
        EXPECT_EQ(status, std::stoi(c.reply.substr(0, 3)));
        EXPECT_EQ(count, int32_t(c.items.size()));
        EXPECT_EQ(items_null, c.items.empty());
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(CountingAllocator::live_blocks(), 0);
    }
}

TEST_F(Requests, RegistReleasesAnUnrecognisedOrShortReplyWithoutACallback) {
    // The status needs three real digits. In "4&1" the '&' lies ten below '0', so unchecked
    // arithmetic would give 400 - 100 + 1 = 301 and report a success. 304 is well formed but
    // belongs to logout.
    for (const char* reply : {"", "3", "30", "209", "304", "4&1 3432", "x01", "-01"}) {
        SCOPED_TRACE(reply);
        service.whole_reply = reply;
        // Without a terminator, a reply shorter than three characters has nothing after it that
        // may be read.
        service.terminator = false;
        EXPECT_EQ(Run(regist, &kRegist), -1);
        EXPECT_EQ(Outcome(), "");
        EXPECT_EQ(CountingAllocator::live_blocks(), 0);
    }
}

// logout has its own table: 304 succeeds here, while 301, a success for regist, runs no callback.
TEST_F(Requests, LogoutDispatchesWithTheReplyLength) {
    const struct {
        std::string reply;
        std::string outcome;
    } cases[] = {
        {"304", "succeeded"},     {"304 released", "succeeded"}, {"101", "refused"},
        {"108", "refused"},       {"204 busy", "refused"},       {"301", ""},
        {"30", ""},               {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        service.whole_reply = c.reply;
        LogoutResult seen{-1, -1};
        service.inspect = [&](void* result) { seen = *static_cast<LogoutResult*>(result); };
        EXPECT_EQ(Run(logout, &kLogout), c.outcome.empty() ? -1 : 0);
        EXPECT_EQ(Outcome(), c.outcome);
        if (!c.outcome.empty()) {
            EXPECT_EQ(seen.status, std::stoi(c.reply.substr(0, 3)));
            // The length covers the whole reply and not just the code: "304 released" gives 12.
            EXPECT_EQ(seen.length, int32_t(c.reply.size()));
        }
    }
}

TEST_F(Requests, WholeReplyTransportFailureReleasesNothing) {
    // With this result the transport leaves a pointer to a block the host never allocated, so the
    // requests must return without touching the reply.
    service.transport_result = -1;
    EXPECT_EQ(Run(regist, &kRegist), -1);
    EXPECT_EQ(Run(logout, &kLogout), -1);
    EXPECT_EQ(Outcome(), "");
}

// ---- Stream requests --------------------------------------------------------------------------

struct StreamRequest {
    const char* name;
    int32_t (*request)(const ServiceRequest*);
    const void* fields;
    // The status codes that lead to each callback; a code found in none of these three fields must
    // give -1 and no callback.
    int32_t succeeded;
    int32_t other;  // 0: none
    std::vector<int32_t> refused;
};

const StreamRequest kStreamRequests[] = {
    {"bookshelf", bookshelf, &kShelf, 403, 402, {101, 107, 108, 205}},
    {"bookdownload", bookdownload, &kBook, 305, 0, {101, 107, 108, 110, 205, 206, 207, 208}},
    {"bookmark", bookmark, &kMark, 405, 404, {101, 107, 108, 110, 205}},
    {"booknote", booknote, &kMark, 407, 406, {101, 107, 108, 110, 205}},
};

TEST_F(Requests, StreamRequestsDispatchEveryCodeAndAlwaysCloseTheReply) {
    for (const StreamRequest& r : kStreamRequests) {
        for (int code = 0; code < 1000; ++code) {
            // A new stream for each code keeps close_calls per request. It has no bytes, so a
            // success code must still run its callback when the payload is empty.
            service.stream = std::make_unique<MemoryStream>(std::vector<uint8_t>{});
            service.stream_status = code;
            int32_t rc = Run(r.request, r.fields);
            std::string expected;
            // Code 0 is among those tried, so a 0 in the other column has to be ruled out first;
            // otherwise bookdownload would be expected to run a callback for status 0.
            if (code == r.succeeded) expected = "succeeded";
            else if (r.other && code == r.other) expected = "other";
            else if (std::count(r.refused.begin(), r.refused.end(), code)) expected = "refused";
            ASSERT_EQ(Outcome(), expected) << r.name << ' ' << code;
            ASSERT_EQ(rc, expected.empty() ? -1 : 0) << r.name << ' ' << code;
            // The reply is closed exactly once, even for a code that runs no callback.
            ASSERT_EQ(service.stream->close_calls(), 1) << r.name << ' ' << code;
        }
    }
}

// 405 would be a success for bookmark, but the failed transport takes precedence: the status is
// not acted on and the stream is neither read nor closed.
TEST_F(Requests, StreamTransportFailureLeavesTheStreamAlone) {
    service.transport_result = -1;
    service.stream_status = 405;
    for (const StreamRequest& r : kStreamRequests) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Run(r.request, r.fields), -1);
        EXPECT_EQ(Outcome(), "");
        EXPECT_EQ(service.stream->close_calls(), 0);
        EXPECT_EQ(service.stream->read_calls(), 0);
    }
}

TEST_F(Requests, BookshelfHandsTheDecodedListToTheCallbackAfterClosing) {
    service.stream = std::make_unique<MemoryStream>(
        w::ShelfPayload(3, {{11, 100, 4, "书名", "作者", "小说"}, {12, 5, 1, "B", "", ""}}));
    service.stream_status = 403;
    std::vector<std::string> titles;
    // Starts at -1, so a callback that never ran cannot pass for one that saw no close.
    int closes_seen = -1;
    service.inspect = [&](void* result) {
        auto* r = static_cast<ShelfResult*>(result);
        EXPECT_EQ(r->status, 403);
        ASSERT_NE(r->list, nullptr);
        EXPECT_EQ(r->list->head, 3);
        for (uint32_t i = 0; i < r->list->count; ++i) titles.push_back(r->list->entries[i].title);
        closes_seen = service.stream->close_calls();
    };
    EXPECT_EQ(Run(bookshelf, &kShelf), 0);
    EXPECT_EQ(titles, (std::vector<std::string>{"书名", "B"}));
    // The close count was taken inside the callback: the list is decoded and the stream closed
    // before the caller sees the result, so the list cannot depend on the stream.
    EXPECT_EQ(closes_seen, 1);

    // 402 and the refusals carry no list.
    for (int32_t code : {402, 205}) {
        service.stream = std::make_unique<MemoryStream>(std::vector<uint8_t>{});
        service.stream_status = code;
        // Replaces the earlier inspect, which requires a list and status 403.
        service.inspect = [&](void* result) {
            EXPECT_EQ(static_cast<ShelfResult*>(result)->list, nullptr);
        };
        EXPECT_EQ(Run(bookshelf, &kShelf), 0);
    }
}

TEST_F(Requests, MarksAndNotesCarryTheirFieldsAndList) {
    for (bool notes : {false, true}) {
        SCOPED_TRACE(notes ? "booknote" : "bookmark");
        service.stream = std::make_unique<MemoryStream>(w::MarkPayload(0, {{9, "页九"}}));
        service.stream_status = notes ? 407 : 405;
        std::vector<std::string> texts;
        service.inspect = [&](void* result) {
            auto* r = static_cast<MarkResult*>(result);
            // Compares addresses: the result carries the caller's own fields pointer, not a copy.
            EXPECT_EQ(r->fields, &kMark);
            ASSERT_NE(r->list, nullptr);
            for (uint32_t i = 0; i < r->list->count; ++i) texts.push_back(r->list->entries[i].text);
        };
        EXPECT_EQ(Run(notes ? booknote : bookmark, &kMark), 0);
        EXPECT_EQ(texts, std::vector<std::string>{"页九"});

        // The stream is left as the first call used it, already read and closed, because these
        // codes carry no list to decode.
        service.stream_status = notes ? 406 : 404;
        service.inspect = [&](void* result) {
            auto* r = static_cast<MarkResult*>(result);
            EXPECT_EQ(r->fields, &kMark);
            EXPECT_EQ(r->list, nullptr);
        };
        EXPECT_EQ(Run(notes ? booknote : bookmark, &kMark), 0);
        EXPECT_EQ(Outcome(), "other");
    }
}

// Unlike the list requests, bookdownload leaves the decoding to the callback, so the stream must
// stay open until that returns. The bytes 34 12 read low byte first give 0x1234.
TEST_F(Requests, BookdownloadReadsThroughTheTableWhileTheStreamIsOpen) {
    service.stream = std::make_unique<MemoryStream>(std::vector<uint8_t>{0x34, 0x12, 0, 0});
    service.stream_status = 305;
    uint16_t word = 0;
    int closes_seen = -1;
    service.inspect = [&](void* result) {
        auto* r = static_cast<BookResult*>(result);
        EXPECT_EQ(r->status, 305);
        EXPECT_EQ(r->fields, &kBook);
        ASSERT_NE(r->decoders, nullptr);
        ASSERT_NE(r->stream, nullptr);
        closes_seen = service.stream->close_calls();
        r->decoders->read_first_word(r->stream, r->fields, &word);
    };
    EXPECT_EQ(Run(bookdownload, &kBook), 0);
    // Taken inside the callback, where the stream is still open; the count of 1 below shows that
    // it is closed once the callback has returned.
    EXPECT_EQ(closes_seen, 0);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(service.stream->close_calls(), 1);

    service.stream_status = 207;
    service.inspect = [&](void* result) {
        auto* r = static_cast<BookResult*>(result);
        EXPECT_EQ(r->status, 207);
        // A refusal offers no decoders, so a callback must check the status before using the
        // table.
        EXPECT_EQ(r->decoders, nullptr);
    };
    EXPECT_EQ(Run(bookdownload, &kBook), 0);
    EXPECT_EQ(Outcome(), "refused");
}

TEST_F(Requests, MissingTransportSlotOrRequestIsNoReply) {
    // Value initialisation sets each slot to null, and the request must notice that before calling
    // through it.
    const ServiceTransport none{};
    ServiceRequest r{&none, &kResults, &kMark};
    EXPECT_EQ(bookmark(&r), -1);
    EXPECT_EQ(regist(nullptr), -1);
    EXPECT_EQ(service.transport_calls, 0);
}

}  // namespace
