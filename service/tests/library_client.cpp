/*
 * Drives the request functions of tomelodll.h against a service on a local port and gathers what
 * they report in an Outcome. A LibraryClient method fills a fields struct and passes it to Run,
 * which hands the library a transport and a set of result handlers. The transport functions post
 * the query to the service and return the reply as a buffer or a stream; the handlers then copy
 * the decoded result into the Outcome. Both sides reach the port and the Outcome through
 * thread-local variables, so the callbacks must run on the calling thread before the request
 * returns.
 */
#include "library_client.h"

#include <cstring>

#include "book_file.h"
#include "service_process.h"
#include "tomelodll.h"

namespace tomelo::service::test {
namespace {

// The transport signatures have no room for a port, so Run leaves it here for Whole and Streamed.
thread_local int g_port = 0;
// Points at the local Outcome of Run and is null outside a request; a handler called later would
// dereference null.
thread_local Outcome* g_outcome = nullptr;

// A StreamSource over the payload of a reply; close destroys it.
struct ReplyStream {
    std::string bytes;
    size_t position = 0;
    // Returns 0 at the end, which a caller cannot tell from a zero byte. The cast keeps bytes from
    // 0x80 up positive.
    static int32_t ReadByte(void* h) {
        auto* s = static_cast<ReplyStream*>(h);
        return s->position < s->bytes.size() ? uint8_t(s->bytes[s->position++]) : 0;
    }
    // Gives what is left when less than `count` remains: with 10 bytes and position 8, asking for
    // 5 returns 2. At the end, or for a count of zero or less, it returns -1.
    static int32_t Read(void* h, void* buffer, int32_t count) {
        auto* s = static_cast<ReplyStream*>(h);
        if (count <= 0 || s->position >= s->bytes.size()) return -1;
        size_t n = std::min(size_t(count), s->bytes.size() - s->position);
        std::memcpy(buffer, s->bytes.data() + s->position, n);
        s->position += n;
        return int32_t(n);
    }
    // `offset` is a place in the caller's buffer, not in the stream; reading goes on from the
    // current position.
    static int32_t ReadAt(void* h, void* buffer, int32_t offset, int32_t count) {
        return Read(h, static_cast<char*>(buffer) + offset, count);
    }
    // A negative position becomes 0. One past the end is kept, and Read then returns -1.
    static int32_t Seek(void* h, int32_t position) {
        static_cast<ReplyStream*>(h)->position = size_t(position < 0 ? 0 : position);
        return position;
    }
    static int32_t Close(void* h) {
        delete static_cast<ReplyStream*>(h);
        return 0;
    }
};

// Returns the reply whole, status digits included. On a status other than 200 it returns -1 and
// leaves the output arguments untouched.
int32_t Whole(const char* path, const char* query, int32_t length, char** reply,
              int32_t* reply_length) {
    RawReply r = Post(g_port, path, std::string(query, size_t(length)));
    if (r.status != 200) return -1;
    // Ownership passes to the caller, so the buffer comes from the library's allocator rather than
    // new. The extra byte holds a terminating zero that `reply_length` does not count.
    char* buffer = static_cast<char*>(memory.allocate(int32_t(r.body.size() + 1)));
    std::memcpy(buffer, r.body.data(), r.body.size());
    buffer[r.body.size()] = '\0';
    *reply = buffer;
    *reply_length = int32_t(r.body.size());
    return 0;
}

// Splits the reply: "305" plus the book's bytes becomes status 305 and a stream that starts at the
// first byte of the book. A reply shorter than three bytes has no status and fails.
int32_t Streamed(const char* path, const char* query, int32_t length, StreamSource* reply) {
    RawReply r = Post(g_port, path, std::string(query, size_t(length)));
    if (r.status != 200 || r.body.size() < 3) return -1;
    // Freed by ReplyStream::Close, so whoever receives the StreamSource has to close it.
    auto* stream = new ReplyStream{r.body.substr(3)};
    *reply = StreamSource{stream,
                          std::atoi(r.body.substr(0, 3).c_str()),
                          ReplyStream::ReadByte,
                          ReplyStream::Read,
                          ReplyStream::ReadAt,
                          ReplyStream::Seek,
                          ReplyStream::Close};
    return 0;
}

int32_t RegistT(const char* q, int32_t n, char** r, int32_t* l) {
    return Whole("/client/register", q, n, r, l);
}
int32_t LogoutT(const char* q, int32_t n, char** r, int32_t* l) {
    return Whole("/client/logout", q, n, r, l);
}
int32_t ShelfT(const char* q, int32_t n, StreamSource* s) {
    return Streamed("/client/bookshelf", q, n, s);
}
int32_t BookT(const char* q, int32_t n, StreamSource* s) {
    return Streamed("/client/book", q, n, s);
}
int32_t MarkT(const char* q, int32_t n, StreamSource* s) {
    return Streamed("/client/bookmark", q, n, s);
}
int32_t NoteT(const char* q, int32_t n, StreamSource* s) {
    return Streamed("/client/booknote", q, n, s);
}

// The order must match the members of ServiceTransport. The last four functions share one
// signature, so swapping two of them would still compile.
const ServiceTransport kTransport{RegistT, LogoutT, ShelfT, BookT, MarkT, NoteT};

void Regist(void* r, const char* which) {
    auto* result = static_cast<RegistResult*>(r);
    g_outcome->callback = which;
    g_outcome->status = result->status;
    for (int i = 0; i < result->count; ++i) g_outcome->items.push_back(result->items[i]);
}

void Logout(void* r, const char* which) {
    g_outcome->callback = which;
    g_outcome->status = static_cast<LogoutResult*>(r)->status;
}

void Shelf(void* r, const char* which) {
    auto* result = static_cast<ShelfResult*>(r);
    g_outcome->callback = which;
    g_outcome->status = result->status;
    // Without a list the status is still recorded and the shelf gets no entries.
    if (!result->list) return;
    for (uint32_t i = 0; i < result->list->count; ++i) {
        const ShelfEntry& e = result->list->entries[i];
        g_outcome->shelf.push_back({e.bookid, e.pages, e.kind, e.title, e.author, e.category});
    }
}

// Serves both bookmarks and notes, whose results have the same form.
void Marks(void* r, const char* which) {
    auto* result = static_cast<MarkResult*>(r);
    g_outcome->callback = which;
    g_outcome->status = result->status;
    if (!result->list) return;
    for (uint32_t i = 0; i < result->list->count; ++i)
        g_outcome->marks.push_back({result->list->entries[i].page, result->list->entries[i].text});
}

void Book(void* r, const char* which) {
    auto* result = static_cast<BookResult*>(r);
    g_outcome->callback = which;
    g_outcome->status = result->status;
    // Without decoders there is no book to read, so only the callback and status are recorded.
    if (!result->decoders) return;
    uint16_t pages = 0;
    result->decoders->read_page_count(result->stream, result->fields, &pages);
    g_outcome->page_count = pages;
    uint8_t* cover = nullptr;
    int32_t length = 0;
    result->decoders->read_cover(result->stream, result->fields, &cover, &length);
    if (cover) {
        g_outcome->cover.assign(reinterpret_cast<char*>(cover), size_t(length));
        // The cover was allocated by the decoder and is released here, after its bytes have been
        // copied.
        memory.release(cover);
    }
}

// The handler is a template argument because lambdas that capture nothing can become plain
// function pointers. Each lambda adds the name of the callback that was called, which tests read
// from Outcome::callback.
template <void (*Handler)(void*, const char*)>
const ServiceResults kResults{[](void* r) { Handler(r, "succeeded"); },
                              [](void* r) { Handler(r, "refused"); },
                              [](void* r) { Handler(r, "other"); }};

// Sets the thread-local variables before the request and clears the Outcome pointer after it. The
// request struct points at `fields`, which must live until the call returns.
template <void (*Handler)(void*, const char*), typename Fields>
Outcome Run(int port, int32_t (*request)(const ServiceRequest*), const Fields& fields) {
    Outcome outcome;
    g_port = port;
    g_outcome = &outcome;
    ServiceRequest req{&kTransport, &kResults<Handler>, &fields};
    outcome.result = request(&req);
    g_outcome = nullptr;
    return outcome;
}

}  // namespace

// Installs the allocator before a request can be made, since Whole and Book go through `memory`.
LibraryClient::LibraryClient(int port) : port_(port) {
    InstallLibraryAllocator();
}

Outcome LibraryClient::Regist(const Device& device, const std::string& name,
                              const std::string& password, const std::string& version,
                              const std::string& devicetype) {
    RegistFields f{device.deviceid.c_str(), name.c_str(),          password.c_str(), "1920x1080",
                   devicetype.c_str(),      "Microsoft Windows 7", version.c_str()};
    // Inside the class, plain Regist would name this method, so the handler is qualified; ::regist
    // is the library's function.
    return Run<service::test::Regist>(port_, ::regist, f);
}

Outcome LibraryClient::Logout(const std::string& deviceid, const std::string& userid) {
    LogoutFields f{deviceid.c_str(), userid.c_str()};
    return Run<service::test::Logout>(port_, ::logout, f);
}

Outcome LibraryClient::Shelf(const Device& device) {
    ShelfFields f{device.deviceid.c_str(), device.userid.c_str(), "111"};
    return Run<service::test::Shelf>(port_, ::bookshelf, f);
}

// The id and location are passed on as text, unchecked, so a test can also send values that are
// not numbers.
Outcome LibraryClient::Book(const Device& device, const std::string& bookid,
                            const std::string& location) {
    BookFields f{device.deviceid.c_str(), device.userid.c_str(), "111", bookid.c_str(),
                 location.c_str()};
    return Run<service::test::Book>(port_, ::bookdownload, f);
}

Outcome LibraryClient::Bookmarks(const Device& device, const std::string& bookid) {
    MarkFields f{device.deviceid.c_str(), device.userid.c_str(), "111", bookid.c_str()};
    return Run<service::test::Marks>(port_, ::bookmark, f);
}

// Differs from Bookmarks only in the library function called.
Outcome LibraryClient::Notes(const Device& device, const std::string& bookid) {
    MarkFields f{device.deviceid.c_str(), device.userid.c_str(), "111", bookid.c_str()};
    return Run<service::test::Marks>(port_, ::booknote, f);
}

}  // namespace tomelo::service::test
