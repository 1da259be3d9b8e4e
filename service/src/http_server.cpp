/*
 * Serves HTTP/1.1 with one network thread that runs the io_context and a pool of workers that runs
 * the route handlers. A connection passes through a fixed cycle: wait for a request, read and
 * check the head, read the body, hand the request to a worker, send the reply from the network
 * thread, then wait again or close. Routes live in one list that connections point into, so they
 * must all be registered before the server runs. The tables of open connections belong to the
 * network thread, and other threads reach them by posting to the io_context. Pending asynchronous
 * operations hold the shared pointers that keep a connection alive.
 */
#include "http_server.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <unordered_map>

#include "crypto.h"
#include "unique_fd.h"

namespace tomelo::service::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// ASCII-style comparison without regard to case, as header names need. The cast to uint8_t matters
// because std::tolower is undefined for negative values, which a plain char above 127 can have.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

// The -1 for a non-digit is what lets the decoders test and store both digits of an escape inside
// one condition.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" escapes of a path; "+" stays.
std::string DecodePath(std::string_view text) {
    // An escape that is cut short or has a bad digit is copied as it stands: "a%2Fb%zz" gives
    // "a/b%zz", and a trailing "%4" stays "%4".
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        int high = -1, low = -1;
        // The size test comes first so that both digits exist before they are read. For "%41" the
        // size is 3 and i + 2 is 2, so an escape at the very end still decodes.
        if (text[i] == '%' && i + 2 < text.size() && (high = HexValue(text[i + 1])) >= 0 &&
            (low = HexValue(text[i + 2])) >= 0) {
            out += char(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

const char* Reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        // A status without a phrase of its own still gets a word, which keeps the status line in
        // its usual three-part shape.
        default:
            return "Status";
    }
}

// The listen backlog: the system's maximum.
int ListenBacklog() {
    // The kernel cuts a larger backlog down to this value, so asking for more gains nothing. When
    // the file can't be read or holds no positive number, the compile-time constant serves.
    std::ifstream in("/proc/sys/net/core/somaxconn");
    int backlog = 0;
    if (in >> backlog && backlog > 0) return backlog;
    return SOMAXCONN;
}

// Each connection takes a descriptor: allow as many as the system lets this process have.
void RaiseDescriptorLimit() {
    rlimit limit{};
    // The soft limit goes up to the hard limit, which needs no privilege. A failure is ignored:
    // the server then runs with the descriptors it already has.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

// Works like DecodePath but also turns "+" into a space, as form encoding asks: "a+b%21" gives "a
// b!". Broken escapes stay in the text, so decoding never fails.
std::string DecodeQueryValue(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        int high = -1, low = -1;
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && (high = HexValue(text[i + 1])) >= 0 &&
                   (low = HexValue(text[i + 2])) >= 0) {
            out += char(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// ---- Request and response -------------------------------------------------------------------

std::string Request::get_header_value(std::string_view name) const {
    // The first header of that name wins when it is repeated. A missing header and one with an
    // empty value both give an empty string; has_header tells them apart.
    for (const auto& [key, value] : headers)
        if (SameName(key, name)) return value;
    return {};
}

bool Request::has_header(std::string_view name) const {
    for (const auto& header : headers)
        if (SameName(header.first, name)) return true;
    return false;
}

namespace {

// Calls `found(value)` for the fields of that name in a query text until it returns true.
template <typename Found>
bool FindField(std::string_view query, std::string_view name, Found found) {
    while (!query.empty()) {
        size_t amp = query.find('&');
        // Without a further "&", amp is npos and substr takes the rest; the next line then empties
        // the query, which ends the loop.
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // The first "=" divides name and value, so "k=a=b" has the value "a=b". The split comes
        // before decoding, so an escaped "%3D" or "%26" can't act as a separator.
        size_t equals = pair.find('=');
        // Names are compared after decoding and with case. A pair without "=" is all name, because
        // substr with npos takes the whole pair.
        if (DecodeQueryValue(pair.substr(0, equals)) != name) continue;
        if (found(equals == std::string_view::npos ? std::string()
                                                   : DecodeQueryValue(pair.substr(equals + 1))))
            return true;
    }
    return false;
}

// The query, then a form body.
template <typename Found>
bool FindParam(const Request& request, std::string_view name, Found found) {
    // The target is still encoded here, so the first "?" is the real start of the query and not
    // one from an escape.
    size_t question = request.target.find('?');
    if (question != std::string::npos &&
        FindField(std::string_view(request.target).substr(question + 1), name, found))
        return true;
    // Parameters after ";" such as a charset are cut off before the comparison. The body of an
    // upload goes to the multipart reader instead of request.body, so its fields are not found
    // here.
    std::string type = request.get_header_value("Content-Type");
    return SameName(type.substr(0, type.find(';')), "application/x-www-form-urlencoded") &&
           FindField(request.body, name, found);
}

}  // namespace

bool Request::has_param(std::string_view name) const {
    return FindParam(*this, name, [](const std::string&) { return true; });
}

std::string Request::get_param_value(std::string_view name) const {
    std::string value;
    // Returning true at the first hit stops the search. With "?q=a+b&q=c" the value for "q" is "a
    // b", and a "q" in the form body is not looked at.
    FindParam(*this, name, [&value](const std::string& v) {
        value = v;
        return true;
    });
    // Empty both for an absent field and for an empty one; has_param is the way to distinguish
    // them.
    return value;
}

void Response::set_header(std::string name, std::string value) {
    // Replaces an existing header whatever its case and keeps the spelling it had, so repeated
    // calls leave one header of a name. A header that must occur twice can't be set through here.
    for (auto& header : headers) {
        if (SameName(header.first, name)) {
            header.second = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

bool Response::has_header(std::string_view name) const {
    for (const auto& header : headers)
        if (SameName(header.first, name)) return true;
    return false;
}

std::string Response::get_header_value(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (SameName(key, name)) return value;
    return {};
}

void Response::set_content(std::string content, std::string content_type) {
    body = std::move(content);
    // Drops a file set earlier, since Reply sends the file after the body whenever a path is
    // present.
    file.clear();
    file_offset = file_length = 0;
    set_header("Content-Type", std::move(content_type));
}

bool Response::set_file(const std::filesystem::path& path, int64_t offset, int64_t length,
                        std::string prefix, std::string content_type) {
    // Tested before anything is changed, so on false the response is as it was and the handler can
    // answer differently. The file is opened later, in Reply.
    if (::access(path.c_str(), R_OK) != 0) return false;
    // The prefix becomes the body and goes out ahead of the file's bytes. The caller must pass a
    // range that lies within the file: the length is announced as given, and a file that ends
    // early closes the connection.
    body = std::move(prefix);
    file = path;
    file_offset = offset;
    file_length = length;
    set_header("Content-Type", std::move(content_type));
    return true;
}

// ---- The server -----------------------------------------------------------------------------

enum class BodyKind { None, Whole, Upload };

// One entry of the routing table. Entries are tried in the order they were added, and the first
// whose method and pattern both fit gets the request.
struct Server::Route {
    std::string method;
    std::regex pattern;
    Handler handler;
    // Decides how a body is treated: None still accepts a small one of up to 1024 bytes, Whole
    // collects it in memory, and Upload streams it to a file in `folder`.
    BodyKind body = BodyKind::None;
    uint64_t max_bytes = 0;
    // Fills the reply for a body over the bound; when empty, a plain 413 is sent.
    std::function<void(Response&)> too_large;
    std::filesystem::path folder;  // uploads
};

class Server::Impl {
public:
    explicit Impl(Limits l) : limits(l) {}

    Limits limits;
    // The hint 1 tells asio that a single thread runs this context. Other threads may still post
    // to it, which is how workers and Stop reach the network thread.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer accept_pause{io};
    std::unique_ptr<asio::thread_pool> workers;
    std::vector<Route> routes;
    bool bound = false;
    // Atomic because Stop sets it from its caller's thread while the accept handler reads it on
    // the network thread.
    std::atomic<bool> stopping{false};
    // Network thread only: open connections, in all and per client address.
    std::unordered_map<Connection*, std::weak_ptr<Connection>> live;
    // Raised in Run when a connection is accepted and lowered in Close, which erases an entry at
    // zero so that the map doesn't grow with every address ever seen.
    std::unordered_map<std::string, int> per_address;
    std::chrono::steady_clock::time_point last_refusal_log{};
};

// One client connection. Lives on the network thread; only the request handler runs on a
// worker, while the connection waits for it (nothing else touches the request meanwhile).
class Server::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Server& server, tcp::socket socket, std::string address)
        : server_(server),
          impl_(*server.impl_),
          socket_(std::move(socket)),
          timer_(impl_.io),
          buffer_(impl_.limits.head_bytes + 1024),
          address_(std::move(address)) {}

    void Start() {
        error_code ec;
        socket_.set_option(tcp::no_delay(true), ec);
        // SendFileSome calls sendfile on the raw socket. Without this mode a slow client would
        // block the network thread, and with it every other connection.
        socket_.non_blocking(true, ec);
        WaitForRequest();
    }

    // Ends the connection at once (network thread). Idempotent.
    void Close() {
        // Close can be reached from the timer, from failed operations and from Stop. The guard
        // keeps the address count from being lowered twice.
        if (closed_) return;
        closed_ = true;
        error_code ec;
        timer_.cancel();
        socket_.close(ec);
        impl_.live.erase(this);
        if (--impl_.per_address[address_] <= 0) impl_.per_address.erase(address_);
        // An open upload descriptor means the body never finished. FinishBody releases it before
        // the handler runs, so a file already handed over isn't deleted here.
        if (upload_file_fd_ && !request_.upload_file.empty()) {
            // A body cut short: its file is no one's.
            std::filesystem::remove(request_.upload_file, ec_fs_);
        }
    }

private:
    static constexpr size_t kPiece = 64 << 10;

    // Closes the connection after `seconds` unless the timer is set again first (a client that
    // stays idle, sends its head or body too slowly, or reads its reply too slowly).
    void Arm(int seconds) {
        // Cancelling can't recall a handler that is already queued as expired. The generation
        // number catches that one: if it was armed as 5 and the count is now 6, it does nothing.
        uint64_t generation = ++timer_generation_;
        timer_.expires_after(std::chrono::seconds(seconds));
        timer_.async_wait([self = shared_from_this(), generation](error_code ec) {
            if (ec || generation != self->timer_generation_ || self->closed_) return;
            self->Close();
        });
    }
    void Disarm() {
        ++timer_generation_;
        timer_.cancel();
    }

    void WaitForRequest() {
        request_ = Request();
        response_ = Response();
        parser_.reset();
        // Bytes of a following request may already be in the buffer. Waiting for the socket would
        // then hang, since nothing new needs to arrive.
        if (buffer_.size() > 0) return ReadHead();  // the next request came with the last one
        // An idle connection holds no buffer, only its socket and timer.
        buffer_.shrink_to_fit();
        Arm(impl_.limits.idle_seconds);
        // Waits for readability without reading, so no memory is tied up. A client that hangs up
        // also makes the socket readable; ReadHead then gets the end of stream and closes.
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
            if (self->closed_) return;
            if (ec) return self->Close();
            self->ReadHead();
        });
    }

    void ReadHead() {
        // A Beast parser handles a single message, so each request gets a new one, while buffer_
        // carries over whatever bytes are left.
        parser_.emplace();
        parser_->header_limit(uint32_t(impl_.limits.head_bytes));
        // Bounded per route below. (Not boost::none: Beast 1.74 compares a length with an empty
        // limit as larger, and refuses every body then.)
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        // One deadline for the whole head, not for each read, so sending it byte by byte doesn't
        // extend the time.
        Arm(impl_.limits.head_seconds);
        bhttp::async_read_header(socket_, buffer_, *parser_,
                                 [self = shared_from_this()](error_code ec, size_t) {
                                     if (!self->closed_) self->OnHead(ec);
                                 });
    }

    void OnHead(error_code ec) {
        // The client went away, so there is nobody to answer and nothing to log.
        if (ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
            return Close();
        if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)
            return Refuse(431);
        if (ec) return Refuse(400);
        auto& message = parser_->get();
        size_t lines = 0;
        for (auto it = message.begin(); it != message.end(); ++it) ++lines;
        if (lines > impl_.limits.head_lines) return Refuse(431);
        request_.method = std::string(message.method_string());
        request_.target = std::string(message.target());
        // The query is cut off before decoding, so an escaped "?" stays part of the path:
        // "/a%3Fb?x=1" gives "/a?b". Route patterns are matched against this decoded text.
        request_.path = DecodePath(request_.target.substr(0, request_.target.find('?')));
        // A "%00" decodes to a NUL, at which C file functions would end the path early, so such a
        // request goes no further.
        if (request_.path.find('\0') != std::string::npos) return Refuse(400);
        request_.remote_addr = address_;
        for (const auto& field : message)
            request_.headers.emplace_back(std::string(field.name_string()),
                                          std::string(field.value()));
        route_ = nullptr;
        for (const Route& route : impl_.routes) {
            std::smatch match;
            // A path that exists under another method counts as no match and ends as 404. The
            // pattern has to fit the whole path, not a part of it.
            if (route.method == request_.method &&
                std::regex_match(request_.path, match, route.pattern)) {
                route_ = &route;
                // Entry 0 is the whole path and the groups follow from 1; a group that took no
                // part is an empty string. The texts are copied, so they outlive the match.
                for (const auto& group : match) request_.matches.push_back(group.str());
                break;
            }
        }
        keep_alive_ = parser_->keep_alive();
        if (!route_) {
            // Nothing reads its body: answer and close when one comes.
            bool body = parser_->content_length().value_or(0) > 0 || parser_->chunked();
            return Reply(Status(404), body);
        }
        uint64_t limit = route_->body == BodyKind::None ? 1024 : route_->max_bytes;
        auto announced = parser_->content_length();
        // A length that is announced too large is refused before any of the body is read: 1025
        // bytes to a Get route gives 413. A chunked body announces nothing and is measured in
        // TakeBody as it arrives. An upload that is neither measured nor chunked gets 411.
        if ((announced && *announced > limit) ||
            (!announced && !parser_->chunked() && route_->body == BodyKind::Upload)) {
            Response res;
            if (route_->too_large) {
                route_->too_large(res);
            } else {
                res = Status(announced ? 413 : 411);
            }
            return Reply(std::move(res), true);
        }
        limit_ = limit;
        // Without a body the request goes straight to the handler, also on an upload route. Its
        // handler must therefore cope with an empty upload_file and no parts.
        if (parser_->is_done()) return Dispatch();
        // Comes before the "100 Continue", so a client isn't invited to send a body that can't be
        // stored. On false a reply is already on its way.
        if (route_->body == BodyKind::Upload && !StartUpload()) return;
        auto expect = message[bhttp::field::expect];
        if (SameName(std::string_view(expect.data(), expect.size()), "100-continue")) {
            // Kept in a member because the asynchronous write needs the text until it completes.
            continue_ = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(socket_, asio::buffer(continue_),
                              [self = shared_from_this()](error_code ec, size_t) {
                                  if (self->closed_) return;
                                  if (ec) return self->Close();
                                  self->ReadBody();
                              });
            return;
        }
        ReadBody();
    }

    // A plain reply of a status, with its text from the server's error body.
    Response Status(int status) {
        // Also called from a worker thread, in Dispatch, so the server's error body callback has
        // to bear calls from several threads at once.
        Response res;
        res.status = status;
        if (server_.error_body_) server_.error_body_(res);
        if (res.body.empty()) res.set_content(std::to_string(status) + "\n", "text/plain");
        return res;
    }

    // A request refused before any handler saw it; the connection closes after the reply.
    void Refuse(int status) { Reply(Status(status), true); }

    bool StartUpload() {
        std::string type = request_.get_header_value("Content-Type");
        auto boundary = MultipartBoundary(type);
        if (!boundary) {
            Reply(Status(400), true);
            return false;
        }
        std::error_code fs;
        // The partial file lies in the route's own folder, under a random name. O_EXCL makes the
        // open fail instead of reusing a file that exists.
        std::filesystem::path path = route_->folder / (".partial-" + RandomToken(12));
        upload_file_fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!upload_file_fd_) {
            Response res = Status(503);
            Reply(std::move(res), true);
            return false;
        }
        // Set after the open has succeeded, because Close removes the file by this name.
        request_.upload_file = path;
        // The first part named "file" goes to the file; other parts are kept whole, small.
        reader_.emplace(*boundary, [this](FormPart& part, size_t index, std::string_view content) {
            // The first part named "file" claims the descriptor by its index. A later part of the
            // same name is kept in memory and falls under the 64 KiB bound like the other fields.
            if (part.name == "file" && (!file_part_ || *file_part_ == index)) {
                file_part_ = index;
                return WriteUpload(content);
            }
            if (part.content.size() + content.size() > (64 << 10)) return false;
            part.content.append(content);
            return true;
        });
        return true;
    }

    bool WriteUpload(std::string_view content) {
        while (!content.empty()) {
            // write may take fewer bytes than offered, for instance as the disk fills, so the loop
            // drops what was written and goes on with the rest.
            ssize_t n = ::write(upload_file_fd_.get(), content.data(), content.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Tells TakeBody that the storage failed and not the client's data, which makes
                // the reply 503 instead of 400.
                upload_failed_ = true;
                return false;
            }
            content.remove_prefix(size_t(n));
            request_.upload_bytes += uint64_t(n);
        }
        return true;
    }

    void ReadBody() {
        if (!piece_) piece_.reset(new char[kPiece]);
        Arm(impl_.limits.stall_seconds);
        if (auto length = parser_->content_length(); length && !parser_->chunked()) {
            // A body of known length is read straight into the piece buffer, after what came
            // with the head.
            uint64_t left = *length - received_;
            if (buffer_.size() > 0) {
                // Takes no more than this body needs. With 10 bytes left and 25 in the buffer, 10
                // are taken and 15 stay for the next request.
                size_t n = size_t(std::min<uint64_t>(buffer_.size(), left));
                std::string_view piece(static_cast<const char*>(buffer_.data().data()), n);
                bool taken = TakeBody(piece);
                // The piece points into the buffer, so the bytes may be consumed only after
                // TakeBody has used them.
                buffer_.consume(n);
                if (!taken) return;
                left -= n;
            }
            if (left == 0) return FinishBody();
            socket_.async_read_some(
                asio::buffer(piece_.get(), size_t(std::min<uint64_t>(kPiece, left))),
                [self = shared_from_this()](error_code ec, size_t n) {
                    if (self->closed_) return;
                    if (ec) return self->Close();
                    if (self->TakeBody(std::string_view(self->piece_.get(), n))) self->ReadBody();
                });
            return;
        }
        // A chunked body goes through the parser.
        auto& body = parser_->get().body();
        // Set again before each read, because the parser moves the pointer and shrinks the size as
        // it fills the space.
        body.data = piece_.get();
        body.size = kPiece;
        bhttp::async_read_some(socket_, buffer_, *parser_,
                               [self = shared_from_this()](error_code ec, size_t) {
                                   if (self->closed_) return;
                                   // need_buffer means that the piece is full, which is the normal
                                   // end of a read into a buffer_body and no failure.
                                   if (ec == bhttp::error::need_buffer) ec = {};
                                   if (ec) return self->Close();
                                   // After the read, size is the space left over: with 5536 of
                                   // 65536 bytes still free, 60000 arrived.
                                   size_t got = kPiece - self->parser_->get().body().size;
                                   if (!self->TakeBody(std::string_view(self->piece_.get(), got)))
                                       return;
                                   // Asked after TakeBody, so that data arriving together with the
                                   // final chunk isn't lost.
                                   if (self->parser_->is_done()) return self->FinishBody();
                                   self->ReadBody();
                               });
    }

    // A piece of the body, against the route's bound; false when the request was answered
    // (refused) instead.
    bool TakeBody(std::string_view piece) {
        received_ += piece.size();
        if (received_ > limit_) {
            Response res;
            if (route_->too_large) {
                route_->too_large(res);
            } else {
                res = Status(413);
            }
            Reply(std::move(res), true);
            return false;
        }
        if (route_->body == BodyKind::Upload) {
            if (!reader_->Feed(piece)) {
                // A full disk is said as such; a body that breaks the layout is the client's.
                Reply(Status(upload_failed_ ? 503 : 400), true);
                return false;
            }
        } else {
            request_.body.append(piece);
        }
        return true;
    }

    void FinishBody() {
        piece_.reset();
        if (route_->body == BodyKind::Upload) {
            request_.parts = reader_->Finish();
            reader_.reset();
            // A late write error can show up at close, so its result counts. release comes first:
            // from here Close no longer deletes the file, and the handler that receives the
            // request has charge of it.
            if (::close(upload_file_fd_.release()) != 0) upload_failed_ = true;
            if (upload_failed_) return Reply(Status(503), true);
            // The file part, also one without content.
            bool has_file = false;
            for (size_t i = 0; request_.parts && i < request_.parts->size(); ++i)
                has_file |= (*request_.parts)[i].name == "file";
            // Without a part named "file" the empty partial file is removed, and the handler still
            // runs. An empty upload_file is its sign that nothing was uploaded.
            if (!has_file) {
                std::filesystem::remove(request_.upload_file, ec_fs_);
                request_.upload_file.clear();
            }
        }
        Dispatch();
    }

    // The route's handler on a worker; its reply then goes out from the network thread.
    void Dispatch() {
        // No deadline runs during the handler, so slow work isn't cut off by a limit meant for the
        // client.
        Disarm();
        asio::post(*impl_.workers, [self = shared_from_this()] {
            Response res;
            try {
                self->route_->handler(self->request_, res);
            } catch (const std::exception&) {
                // Replaces the whole response, so nothing the handler filled in before it threw
                // reaches the client.
                res = self->Status(500);
            }
            // The socket, the timer and the connection's state belong to the network thread, so
            // the reply goes back there. It is dropped if the connection was closed in the
            // meantime.
            asio::post(self->impl_.io, [self, res = std::move(res)]() mutable {
                if (!self->closed_) self->Reply(std::move(res), false);
            });
        });
    }

    // Sends the reply; `close` ends the connection after it (a body left unread, a refusal).
    void Reply(Response res, bool close) {
        // Only ever turns keeping alive off; a client that asked to close isn't overruled by a
        // `close` of false.
        if (close) keep_alive_ = false;
        response_ = std::move(res);
        if (!response_.file.empty()) {
            // The file may have gone since set_file checked it. As no header has been sent yet,
            // the reply can still become a 404.
            file_fd_.reset(::open(response_.file.c_str(), O_RDONLY | O_CLOEXEC));
            if (!file_fd_) {
                response_ = Status(404);
            } else {
                file_pos_ = off_t(response_.file_offset);
                // Copied now because file_length is overwritten below with the full announced
                // length, which would be too much to read from the file when there is a prefix.
                file_left_ = response_.file_length;
            }
        }
        out_ = "HTTP/1.1 " + std::to_string(response_.status) + " " + Reason(response_.status) +
               "\r\n";
        for (const auto& [name, value] : response_.headers) {
            // These two depend on the actual body and on keep_alive_, so values set by a handler
            // are left out and the server writes its own.
            if (SameName(name, "Content-Length") || SameName(name, "Connection")) continue;
            out_ += name + ": " + value + "\r\n";
        }
        out_ += "Content-Length: " + std::to_string(response_.content_length()) + "\r\n";
        if (!keep_alive_) out_ += "Connection: close\r\n";
        out_ += "\r\n";
        out_ += response_.body;
        // The body now lives in out_; the response keeps its announced length for the log.
        response_.file_length = response_.content_length();
        response_.body.clear();
        sent_ = 0;
        WriteSome();
    }

    void WriteSome() {
        if (sent_ == out_.size()) {
            out_.clear();
            out_.shrink_to_fit();
            return SendFileSome();
        }
        // Armed anew for each write, so the limit bounds a standstill and not the whole transfer;
        // a slow client that keeps reading isn't cut off here.
        Arm(impl_.limits.stall_seconds);
        socket_.async_write_some(asio::buffer(out_.data() + sent_, out_.size() - sent_),
                                 [self = shared_from_this()](error_code ec, size_t n) {
                                     if (self->closed_) return;
                                     if (ec) return self->Close();
                                     self->sent_ += n;
                                     self->WriteSome();
                                 });
    }

    // The file body with sendfile: no copy through this process, no buffer of its own.
    void SendFileSome() {
        // A few megabytes per turn, so that one download does not hold the others.
        for (int turn = 0; turn < 16 && file_left_ > 0; ++turn) {
            // Sixteen rounds of 256 KiB make at most 4 MiB per turn, so a 10 MiB file needs at
            // least three turns.
            size_t want = size_t(std::min<int64_t>(file_left_, 256 << 10));
            // sendfile advances file_pos_ itself, so a later turn resumes at the right place
            // without a seek.
            ssize_t n = ::sendfile(socket_.native_handle(), file_fd_.get(), &file_pos_, want);
            if (n > 0) {
                file_left_ -= n;
                continue;
            }
            // The socket's send buffer is full. Waiting until it is writable gives the thread back
            // to the other connections.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                Arm(impl_.limits.stall_seconds);
                socket_.async_wait(tcp::socket::wait_write,
                                   [self = shared_from_this()](error_code ec) {
                                       if (self->closed_) return;
                                       if (ec) return self->Close();
                                       self->SendFileSome();
                                   });
                return;
            }
            // The announced length can no longer be met, and closing is the one way left to tell
            // the client that the reply is incomplete.
            return Close();  // the file shrank, or the client went
        }
        if (file_left_ > 0) {
            // Posting puts the rest behind the handlers already queued. Calling the function
            // directly would keep the thread in this download.
            asio::post(impl_.io, [self = shared_from_this()] {
                if (!self->closed_) self->SendFileSome();
            });
            return;
        }
        file_fd_.reset();
        Finished();
    }

    void Finished() {
        if (server_.logger_) server_.logger_(request_, response_);
        if (keep_alive_) return WaitForRequest();
        // A lingering close: the reply reaches the client before the socket goes, also when
        // the client still sends a body nobody reads.
        error_code ec;
        // Closes the sending side only. Closing a socket with unread input can make TCP reset the
        // connection, and the client might then lose the reply.
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        Linger(0);
    }

    void Linger(size_t drained) {
        // Bounds what is thrown away. With full reads of 4096 bytes, 64 reads come to exactly 256
        // KiB and still pass; the 65th ends it.
        if (drained > (256 << 10)) return Close();
        if (!piece_) piece_.reset(new char[kPiece]);
        Arm(2);
        socket_.async_read_some(asio::buffer(piece_.get(), 4096),
                                [self = shared_from_this(), drained](error_code ec, size_t n) {
                                    if (self->closed_) return;
                                    if (ec) return self->Close();
                                    self->Linger(drained + n);
                                });
    }

    Server& server_;
    Impl& impl_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    uint64_t timer_generation_ = 0;
    beast::flat_buffer buffer_;
    std::string address_;
    bool closed_ = false;
    bool keep_alive_ = false;
    std::optional<bhttp::request_parser<bhttp::buffer_body>> parser_;
    const Route* route_ = nullptr;
    uint64_t limit_ = 0, received_ = 0;
    std::unique_ptr<char[]> piece_;  // only while a body arrives
    std::string continue_;
    Request request_;
    Response response_;
    std::string out_;
    size_t sent_ = 0;
    UniqueFd file_fd_;
    off_t file_pos_ = 0;
    int64_t file_left_ = 0;
    // An upload under way.
    std::optional<MultipartReader> reader_;
    UniqueFd upload_file_fd_;
    std::optional<size_t> file_part_;  // the number of the part written to the file
    bool upload_failed_ = false;
    std::error_code ec_fs_;
};

Server::Server(Limits limits) : impl_(std::make_unique<Impl>(limits)) {}

// Defaulted here, where Impl is a complete type, as destroying it requires.
Server::~Server() = default;

void Server::Get(const std::string& pattern, Handler handler) {
    // The zero bound isn't used for this kind: OnHead applies its fixed 1024 bytes instead.
    impl_->routes.push_back(
        {"GET", std::regex(pattern), std::move(handler), BodyKind::None, 0, nullptr, {}});
}

void Server::Post(const std::string& pattern, Handler handler, size_t body_bytes,
                  std::function<void(Response&)> too_large) {
    impl_->routes.push_back({"POST",
                             std::regex(pattern),
                             std::move(handler),
                             BodyKind::Whole,
                             body_bytes ? body_bytes : impl_->limits.body_bytes,
                             std::move(too_large),
                             {}});
}

void Server::Upload(const std::string& pattern, const std::filesystem::path& folder,
                    uint64_t max_bytes, Handler handler) {
    impl_->routes.push_back({"POST", std::regex(pattern), std::move(handler), BodyKind::Upload,
                             max_bytes, nullptr, folder});
}

std::optional<int> Server::Bind(const std::string& address, int port) {
    error_code ec;
    // Takes a numeric IPv4 or IPv6 address; a host name isn't resolved and gives nothing.
    auto ip = asio::ip::make_address(address, ec);
    if (ec) return std::nullopt;
    tcp::endpoint endpoint(ip, uint16_t(port));
    impl_->acceptor.open(endpoint.protocol(), ec);
    if (ec) return std::nullopt;
    // Lets a restarted server bind while old connections of the port are still in TIME_WAIT. Its
    // error is overwritten by the bind, whose result is the one that decides.
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    impl_->acceptor.bind(endpoint, ec);
    if (ec) return std::nullopt;
    impl_->acceptor.listen(ListenBacklog(), ec);
    if (ec) return std::nullopt;
    RaiseDescriptorLimit();
    impl_->bound = true;
    // Asked from the socket, so that with port 0 the caller learns which port the system chose.
    return impl_->acceptor.local_endpoint().port();
}

namespace {

// A connection over the cap of its address: a short refusal, then closed.
void RefuseConnection(tcp::socket& socket) {
    // The announced 28 is the body's length: 24 characters of text and two line ends of 2 each.
    // Change the text and the number must follow.
    static const char kBusy[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 28\r\nConnection: close\r\n\r\n"
        "503 too many connections\r\n\r\n";
    ::send(socket.native_handle(), kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    error_code ec;
    // The send is tried once without waiting and its result is ignored, so a refused client can't
    // hold up the accept loop.
    socket.close(ec);
}

}  // namespace

bool Server::Run(int workers) {
    // Bind must have succeeded first. Run then blocks its caller, whose thread becomes the network
    // thread, until Stop ends the loop.
    if (!impl_->bound) return false;
    impl_->workers = std::make_unique<asio::thread_pool>(size_t(std::max(1, workers)));
    // The handlers refer to this local function by reference. That holds because run() below
    // returns before `accept` goes out of scope.
    std::function<void()> accept = [this, &accept] {
        impl_->acceptor.async_accept([this, &accept](error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || impl_->stopping) return;
            if (ec) {
                // Out of descriptors: wait a moment rather than spin.
                impl_->accept_pause.expires_after(std::chrono::milliseconds(100));
                impl_->accept_pause.async_wait([&accept](error_code e) {
                    if (!e) accept();
                });
                return;
            }
            error_code peer;
            // A client may already be gone by now. The lookup then reports an error, and the
            // socket is closed without being counted.
            std::string address = socket.remote_endpoint(peer).address().to_string();
            if (peer) {
                socket.close(peer);
            } else if (impl_->per_address[address] >= impl_->limits.connections_per_address) {
                RefuseConnection(socket);
                auto now = std::chrono::steady_clock::now();
                // At most one line per ten seconds for all addresses together: of refusals at 0, 4
                // and 12 seconds, those at 0 and 12 are logged.
                if (now - impl_->last_refusal_log > std::chrono::seconds(10) && logger_) {
                    impl_->last_refusal_log = now;
                    Request request;
                    request.remote_addr = address;
                    request.method = "-";
                    request.path = "(connection refused: too many from this address)";
                    Response response;
                    response.status = 503;
                    logger_(request, response);
                }
            } else {
                ++impl_->per_address[address];
                auto connection = std::make_shared<Connection>(*this, std::move(socket), address);
                // The map holds a weak pointer, so it doesn't keep the connection alive; the
                // handlers started by Start do.
                impl_->live[connection.get()] = connection;
                connection->Start();
            }
            // One accept is pending at a time, and each handler starts the next, except when
            // stopping or during the pause after an error, whose timer restarts it.
            accept();
        });
    };
    asio::post(impl_->io, accept);
    impl_->io.run();
    // Stopped: every connection goes, then the workers finish what they hold.
    impl_->workers->join();
    return true;
}

void Server::Stop() {
    // Set before the post, so an accept that completes in between takes no new connection.
    impl_->stopping = true;
    asio::post(impl_->io, [this] {
        error_code ec;
        impl_->acceptor.close(ec);
        impl_->accept_pause.cancel();
        // Close erases from `live`, which would break an iteration over that map. Strong pointers
        // are collected first, and they also keep each connection in being while it closes.
        std::vector<std::shared_ptr<Connection>> open;
        for (auto& [raw, weak] : impl_->live)
            if (auto connection = weak.lock()) open.push_back(connection);
        for (auto& connection : open) connection->Close();
        impl_->io.stop();
    });
}

}  // namespace tomelo::service::http
