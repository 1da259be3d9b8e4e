// The service's HTTP/1.1 server: one event-driven network thread (Boost.Asio, with Boost.Beast's
// request parser) holds every connection, and a small pool of worker threads runs the request
// handlers, which may block on the database or the disk. A connection that waits, sends its head
// slowly or reads its reply slowly therefore costs no thread and only a few hundred bytes (its
// socket, a timer and the part of a head that has come); book and package files go out with
// sendfile from the file itself.
//
// Bounds: the time a connection may stay idle between requests, the time for a whole request
// head, the time without progress while a body arrives or a reply leaves, the head's bytes and
// lines (431 beyond them), every body by its route (413 beyond it; an upload is streamed into
// its file, never held in memory), the connections of one client address, and the listen
// backlog (the system's maximum).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "multipart.h"

namespace tomelo::service::http {

struct Request {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // without the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // the body of a route that reads its body whole
    std::string remote_addr;
    // The route pattern's match of the path: the whole path, then each group.
    std::vector<std::string> matches;
    // An upload route: the parts of the multipart body, the file part's content not among
    // them but in `upload_file` (a file of the upload folder that the handler takes over or
    // removes), `upload_bytes` long. `upload_file` is empty when the body had no file part.
    std::optional<std::vector<FormPart>> parts;
    std::filesystem::path upload_file;
    uint64_t upload_bytes = 0;

    // The first header of that name (case ignored); empty when none.
    std::string get_header_value(std::string_view name) const;
    bool has_header(std::string_view name) const;
    // The fields of the query, then of a form body ("+" a space, "%XX" a byte); the first
    // value of a name.
    bool has_param(std::string_view name) const;
    std::string get_param_value(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A file body: `file_length` bytes of the file from `file_offset`, after `body` (a prefix).
    std::filesystem::path file;
    int64_t file_offset = 0;
    int64_t file_length = 0;

    void set_header(std::string name, std::string value);
    bool has_header(std::string_view name) const;
    std::string get_header_value(std::string_view name) const;
    void set_content(std::string content, std::string content_type);
    // The reply's body is `prefix` followed by `length` bytes of the file from `offset`; false
    // when the file cannot be opened (the response is then unchanged).
    bool set_file(const std::filesystem::path& path, int64_t offset, int64_t length,
                  std::string prefix, std::string content_type);
    // The length announced in Content-Length.
    int64_t content_length() const { return int64_t(body.size()) + file_length; }
};

using Handler = std::function<void(const Request&, Response&)>;

struct Limits {
    size_t head_bytes = 16 << 10;  // request line and header lines together
    size_t head_lines = 100;       // header lines
    int idle_seconds = 15;         // between requests on a kept connection
    int head_seconds = 10;         // from a head's first byte to its end
    int stall_seconds = 30;        // without progress while a body arrives or a reply leaves
    int connections_per_address = 64;
    size_t body_bytes = 64 << 10;  // a route's body unless it says otherwise
};

class Server {
public:
    explicit Server(Limits limits = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Routes, matched in order on the whole path. A GET route reads no body (a request with one
    // beyond 1 KB gets 413). A POST route reads a body of at most `body_bytes` whole (0: the
    // limit of the settings); beyond it the request gets `too_large` (413 when none is given)
    // and the connection closes.
    void Get(const std::string& pattern, Handler handler);
    void Post(const std::string& pattern, Handler handler, size_t body_bytes = 0,
              std::function<void(Response&)> too_large = nullptr);
    // A POST route for multipart uploads of at most `max_bytes`: the file part's content is
    // written to a new file of `folder` as it arrives (see Request::parts).
    void Upload(const std::string& pattern, const std::filesystem::path& folder, uint64_t max_bytes,
                Handler handler);
    // The reply to a request no route takes: the status and its text.
    void set_error_body(std::function<void(Response&)> fill) { error_body_ = std::move(fill); }
    // Called on the network thread after each reply went out (or was cut short).
    void set_logger(std::function<void(const Request&, const Response&)> log) {
        logger_ = std::move(log);
    }

    // Binds and listens; port 0 picks a free port. The port, or nothing.
    std::optional<int> Bind(const std::string& address, int port);
    // Serves on this thread with `workers` handler threads until Stop(); false when not bound.
    bool Run(int workers);
    // Ends Run() from any thread, also before Run() started.
    void Stop();

private:
    struct Route;
    class Connection;
    class Impl;
    std::unique_ptr<Impl> impl_;
    std::function<void(Response&)> error_body_;
    std::function<void(const Request&, const Response&)> logger_;
};

// Percent-decoding of a query value: "+" is a space; a "%" without two hex digits stays.
std::string DecodeQueryValue(std::string_view text);

}  // namespace tomelo::service::http
