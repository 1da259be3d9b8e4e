#include "server.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include "admin.h"
#include "book_file.h"
#include "crypto.h"
#include "form.h"
#include "multipart.h"
#include "reader_page.h"
#include "update/update_statement.h"

namespace tomelo::service {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";
// Book content is shown from our origin: no scripts, pictures from here only.
constexpr const char* kContentPolicy =
    "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; frame-src 'self'; "
    "form-action 'self'";

// Extensions of the documents the program uploads, and the formats of the book packer.
constexpr std::array<std::string_view, 22> kUploadTypes = {
    ".pdf",  ".doc", ".docx", ".xls", ".xlsx",     ".ppt", ".pptx", ".pps",
    ".ppsx", ".pot", ".potx", ".rtf", ".vsd",      ".odt", ".odp",  ".sxw",
    ".sxi",  ".etc", ".epub", ".md",  ".markdown", ".txt"};

std::mutex log_mutex;

void LogRequest(const httplib::Request& req, const httplib::Response& res) {
    // The path only: queries and bodies may carry account data.
    std::string length = res.get_header_value("Content-Length");
    std::lock_guard lock(log_mutex);
    std::fprintf(stderr, "%s %s %s %s %d %s\n", LocalTimeText(NowSeconds()).c_str(),
                 req.remote_addr.c_str(), req.method.c_str(), req.path.c_str(), res.status,
                 length.empty() ? "0" : length.c_str());
}

std::optional<int64_t> Number(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

void Page(httplib::Response& res, const std::string& title, const std::string& body,
          int status = 200) {
    res.status = status;
    res.set_header("Content-Security-Policy", kContentPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width, initial-scale=1\"><title>" +
            HtmlEscape(title) +
            "</title><style>body{font-family:sans-serif;background:#2b2b2b;"
            "color:#eee;margin:2em}a{color:#9cf}li{margin:.2em 0}</style></head>"
            "<body>\n<h1>" +
            HtmlEscape(title) + "</h1>\n" + body + "\n</body></html>\n",
        kHtml);
}

void Plain(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text + "\n", kText);
}

// Serves `length` bytes of a file from `offset`, after an optional prefix, with a known
// Content-Length.
bool ServeFile(httplib::Response& res, const std::filesystem::path& path, int64_t offset,
               int64_t length, const std::string& prefix, const char* content_type) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    auto handle = std::shared_ptr<int>(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    res.set_content_provider(
        size_t(int64_t(prefix.size()) + length), content_type,
        [handle, offset, prefix](size_t at, size_t count, httplib::DataSink& sink) {
            if (at < prefix.size()) {
                size_t n = std::min(count, prefix.size() - at);
                return sink.write(prefix.data() + at, n);
            }
            static thread_local std::vector<char> buffer(size_t(1) << 18);
            size_t want = std::min(count, buffer.size());
            ssize_t got =
                ::pread(*handle, buffer.data(), want, off_t(offset + int64_t(at - prefix.size())));
            if (got <= 0) return false;
            return sink.write(buffer.data(), size_t(got));
        });
    return true;
}

std::string CookieValue(const std::string& header, const std::string& name) {
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(pos, end - pos);
        size_t first = part.find_first_not_of(' ');
        if (first != std::string::npos) part = part.substr(first);
        if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}

std::string HomeAddress(const Settings& settings, int64_t account) {
    return settings.public_url + "/user/home.html/" +
           EncodeBase64(settings.home_marker + std::to_string(account));
}

std::string ReaderAddress(int64_t book, int page) {
    return "/reader/online.html?bookid=" + std::to_string(book) + "&page=" + std::to_string(page);
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string EncodeBase64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int j = 0; j < 4; ++j) {
            char c = text[i + j];
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                v[j] = 0;
                ++pad;
            } else if (pad || (v[j] = value(c)) < 0) {
                return std::nullopt;
            }
        }
        uint32_t n =
            uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        out += char(n >> 16 & 255);
        if (pad < 2) out += char(n >> 8 & 255);
        if (pad < 1) out += char(n & 255);
    }
    return out;
}

Server::Server(Store& store, Settings settings)
    : store_(store),
      settings_(std::move(settings)),
      protocol_(store_, settings_),
      conversions_(store_, settings_) {
    Routes();
}

bool Server::Bind() {
    if (settings_.port == 0) {
        int port = http_.bind_to_any_port(settings_.address);
        if (port <= 0) return false;
        settings_.port = port;
    } else if (!http_.bind_to_port(settings_.address, settings_.port)) {
        return false;
    }
    if (settings_.public_url.empty())
        settings_.public_url = "http://" + settings_.address + ":" + std::to_string(settings_.port);
    return true;
}

bool Server::Run() {
    {
        std::lock_guard lock(housekeeping_mutex_);
        stopping_ = false;
    }
    std::thread housekeeping(&Server::Housekeeping, this);
    conversions_.Start();
    bool served = http_.listen_after_bind();
    conversions_.Stop();
    {
        std::lock_guard lock(housekeeping_mutex_);
        stopping_ = true;
    }
    housekeeping_wake_.notify_all();
    housekeeping.join();
    return served;
}

void Server::Housekeeping() {
    // Often enough that an upload outlives its limit by at most half of it (at most 10 min).
    auto interval = std::chrono::seconds(std::clamp(settings_.upload_lifetime / 2, 1, 600));
    std::unique_lock lock(housekeeping_mutex_);
    while (!stopping_) {
        lock.unlock();
        SweepUploads();
        lock.lock();
        housekeeping_wake_.wait_for(lock, interval, [this] { return stopping_; });
    }
}

int Server::SweepUploads() {
    int64_t limit = NowSeconds() - settings_.upload_lifetime;
    int removed = 0;
    std::error_code ec;
    for (const auto& upload : store_.UploadsBefore(limit)) {
        // The row first, so that a publication racing with the sweep finds nothing.
        if (store_.DropUpload(upload.token) &&
            std::filesystem::remove(store_.uploads_dir() / upload.token, ec))
            ++removed;
    }
    // Files left by an interrupted upload: no row refers to them.
    auto cutoff = std::filesystem::file_time_type::clock::now() -
                  std::chrono::seconds(settings_.upload_lifetime);
    for (auto it = std::filesystem::directory_iterator(store_.uploads_dir(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code entry;
        if (!it->is_regular_file(entry) || entry) continue;
        auto written = it->last_write_time(entry);
        if (entry || written >= cutoff) continue;
        std::string name = it->path().filename().string();
        if (!store_.UploadFileInUse(name) && std::filesystem::remove(it->path(), entry)) ++removed;
    }
    if (removed) {
        std::lock_guard lock(log_mutex);
        std::fprintf(stderr, "%s removed %d unpublished upload(s)\n",
                     LocalTimeText(NowSeconds()).c_str(), removed);
    }
    return removed;
}

void Server::ClientRoute(const char* path, ClientReply (Server::*handler)(std::string_view)) {
    http_.Post(path, [this, handler](const httplib::Request& req, httplib::Response& res) {
        ClientReply reply = req.body.size() > settings_.max_client_query
                                ? ClientReply{kBadQuery, "101", {}, 0, 0}
                                : (this->*handler)(req.body);
        res.status = 200;
        if (reply.status == kBookFollows && !reply.book_file.empty()) {
            if (ServeFile(res, reply.book_file, reply.offset, reply.length, "305",
                          "application/octet-stream"))
                return;
            reply.body = "208";
        }
        res.set_content(reply.body, "application/octet-stream");
    });
}

void Server::Routes() {
    http_.new_task_queue = [threads = settings_.threads] {
        return new httplib::ThreadPool(size_t(threads));
    };
    http_.set_payload_max_length(settings_.max_body);
    http_.set_read_timeout(5);
    http_.set_write_timeout(30);
    http_.set_logger(LogRequest);
    http_.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty() || res.has_header("Content-Length"))
                return httplib::Server::HandlerResponse::Unhandled;
            res.set_content(std::to_string(res.status) + "\n", kText);
            return httplib::Server::HandlerResponse::Handled;
        }));
    http_.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
            try {
                if (error) std::rethrow_exception(error);
            } catch (const std::exception& e) {
                std::lock_guard lock(log_mutex);
                std::fprintf(stderr, "tomelo-service: internal error: %s\n", e.what());
            } catch (...) {
            }
            res.status = 500;
            res.set_content("500 internal error\n", kText);
        });

    ClientRoute("/client/register", &Server::Register);
    ClientRoute("/client/logout", &Server::Logout);
    ClientRoute("/client/bookshelf", &Server::Shelf);
    ClientRoute("/client/book", &Server::Book);
    ClientRoute("/client/bookmark", &Server::Bookmarks);
    ClientRoute("/client/booknote", &Server::Notes);

    using namespace std::placeholders;
    auto bind = [this](void (Server::*handler)(const httplib::Request&, httplib::Response&)) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            (this->*handler)(req, res);
        };
    };
    // The program ends its multipart body right after the closing boundary, without the line
    // break that the HTTP library's own multipart reader waits for. The upload's content type
    // is therefore moved aside before routing, so that the body arrives as it is and is read by
    // our own multipart reader. (The request object is not const; the hook just receives it so.)
    http_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        if (req.path == "/swfupload.do" && req.has_header("Content-Type")) {
            auto& request = const_cast<httplib::Request&>(req);
            std::string type = request.get_header_value("Content-Type");
            request.headers.erase("Content-Type");
            request.headers.emplace("X-Upload-Content-Type", type);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http_.Post("/swfupload.do", [this](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& reader) {
        std::string body;
        bool complete = reader([&body, this](const char* data, size_t length) {
            if (body.size() + length > settings_.max_body) return false;
            body.append(data, length);
            return true;
        });
        if (!complete) return Plain(res, 413, "413 the upload is too large");
        auto boundary = MultipartBoundary(req.get_header_value("X-Upload-Content-Type"));
        auto parts = boundary ? ParseMultipart(body, *boundary) : std::nullopt;
        Upload(parts ? &*parts : nullptr, res);
    });
    http_.Post("/savebook.do", bind(&Server::SaveBook));
    http_.Get("/software/update", bind(&Server::UpdateCheck));
    http_.Get("/software/package/([^/]+)", bind(&Server::PackageFile));
    http_.Get("/user/picture/([0-9a-f]+)", bind(&Server::Picture));
    http_.Get("/", bind(&Server::HomePage));
    http_.Get("/user/home.html/([A-Za-z0-9+/=]*)", bind(&Server::AccountPage));
    http_.Get("/user/userregister.html", bind(&Server::RegisterPage));
    http_.Post("/user/userregister.html", bind(&Server::RegisterAccount));
    http_.Get("/user/forgetpwd.html", [](const httplib::Request&, httplib::Response& res) {
        Page(res, "Forgotten password",
             "<p>Passwords are kept only as salted hashes, so nobody can tell you yours. Ask "
             "the operator of this service to set a new one:</p><pre>tomelo-service --data DIR "
             "--set-password NAME</pre><p><a href=\"/\">Back</a></p>");
    });
    http_.Get("/help/zaduzereziz.html", [](const httplib::Request&, httplib::Response& res) {
        Page(res, "Help",
             "<ul><li>Sign in with your account in the program; each account can be used on "
             "three machines. When all three are taken, the program lists them and lets you "
             "release one.</li><li>Synchronise the shelf to see your books; click a book to "
             "download it. Downloads can be paused and resumed.</li><li>Bookmarks and notes "
             "come from the service with each book.</li><li>Upload your own documents (PDF, "
             "Word, Excel, PowerPoint, Visio, OpenDocument, RTF) from the upload page; they are "
             "published under your account.</li></ul><p><a href=\"/\">Back</a></p>");
    });
    http_.Get("/reader/online.html", bind(&Server::ReaderPage));
    http_.Get("/reader/page.xhtml", bind(&Server::ReaderXhtml));
    http_.Get("/reader/image/([0-9]+)/([0-9]+)\\.png", bind(&Server::ReaderImage));
    http_.Get("/reader/cover/([0-9]+)", bind(&Server::ReaderCover));
}

void Server::Upload(const std::vector<FormPart>* parts, httplib::Response& res) {
    const FormPart* file = nullptr;
    for (size_t i = 0; parts && i < parts->size() && !file; ++i)
        if ((*parts)[i].name == "file") file = &(*parts)[i];
    if (!file) return Plain(res, 400, "400 a multipart body with a file part \"file\" is expected");
    std::string name = file->filename;
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (std::find(kUploadTypes.begin(), kUploadTypes.end(), ext) == kUploadTypes.end())
        return Plain(res, 415, "415 this kind of document is not accepted");
    std::string token = RandomToken(16) + ext;
    std::filesystem::path path = store_.uploads_dir() / token;
    {
        std::ofstream out(path, std::ios::binary);
        out.write(file->content.data(), std::streamsize(file->content.size()));
        if (!out) {
            std::filesystem::remove(path);
            return Plain(res, 500, "500 the upload could not be stored");
        }
    }
    if (!store_.AddUpload({token, int64_t(file->content.size()), NowSeconds()})) {
        std::filesystem::remove(path);
        return Plain(res, 500, "500 the upload could not be stored");
    }
    res.status = 200;
    res.set_content(token, kText);
}

void Server::SaveBook(const httplib::Request& req, httplib::Response& res) {
    std::string cookie = CookieValue(req.get_header_value("Cookie"), "__user");
    auto account =
        cookie.empty() || cookie.size() > 128 ? std::nullopt : store_.FindAccountByCookie(cookie);
    if (!account) return Plain(res, 403, "403 sign in first");
    auto parsed = ParseUrlEncodedForm(req.body);
    if (!parsed) return Plain(res, 400, "400 the form is not a well-formed UTF-8 urlencoded body");
    auto& form = *parsed;
    auto get = [&](const std::string& key) { return form.count(key) ? form[key] : std::string(); };
    std::string name = get("bookName"), share = get("shareStatus");
    if (name.empty() || (share != "0" && share != "1"))
        return Plain(res, 400, "400 the book name or the share status is missing");
    // The category fields: bookCategoryId, then level1category, level2category, ...
    std::string category_query;
    auto top = Number(get("bookCategoryId"));
    if (!top || !store_.FindCategory(*top)) return Plain(res, 400, "400 unknown category");
    category_query = "bookCategoryId=" + std::to_string(*top);
    for (int level = 1; form.count("level" + std::to_string(level) + "category"); ++level) {
        auto id = Number(form["level" + std::to_string(level) + "category"]);
        if (!id || !store_.FindCategory(*id)) return Plain(res, 400, "400 unknown category");
        category_query += "&level" + std::to_string(level) + "category=" + std::to_string(*id);
    }
    // "publishId=-1"; the publisher comes as a field of its own (older clients wrote it
    // straight after the -1).
    std::string publish = get("publishId");
    if (publish.rfind("-1", 0) != 0) return Plain(res, 400, "400 publishId is missing");
    std::string publisher = form.count("publisher") ? form["publisher"] : publish.substr(2);
    std::string temp = get("tempFile");
    auto upload = store_.TakeUpload(temp);
    if (!upload) {
        // The account published this name already (the program sends the publication again
        // when it never saw the reply): answered as then, and nothing is published twice.
        for (const Document& published : store_.Documents(account->id)) {
            if (temp.empty() || published.temp_file != temp) continue;
            res.status = 302;
            res.set_header("Location", HomeAddress(settings_, account->id));
            return res.set_content("already published\n", kText);
        }
        return Plain(res, 400, "400 unknown temporary file");
    }
    Document document;
    document.account_id = account->id;
    document.name = name;
    document.category_query = category_query;
    document.tags = get("tags");
    document.introduction = get("introduction");
    document.author = get("author");
    document.author_introduction = get("authorintroduction");
    document.publisher = publisher;
    document.temp_file = temp;
    document.shared = share == "0";  // the program sends 0 for a shared document
    if (!store_.AddDocument(document)) return Plain(res, 500, "500 the book could not be saved");
    conversions_.Notify();  // converted off the request path
    res.status = 302;
    res.set_header("Location", HomeAddress(settings_, account->id));
    res.set_content("published\n", kText);
}

void Server::UpdateCheck(const httplib::Request& req, httplib::Response& res) {
    if (!req.has_param("type") || !req.has_param("version"))
        return Plain(res, 400, "400 type and version are expected");
    if (req.get_param_value("type") != "win32")
        return Plain(res, 404, "404 no packages for this platform");
    std::string client = req.get_param_value("version");
    auto packages = store_.Packages();
    // The newest by number: a longer digit string is a larger number.
    auto newer = [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    };
    const Package* latest = nullptr;
    for (const auto& p : packages)
        if (!latest || newer(latest->version, p.version)) latest = &p;
    std::string version, url;
    if (latest) {
        version = latest->version;
        url = settings_.public_url + "/software/package/" + latest->file;
    } else {
        // Nothing to offer: answer the client's own version, which starts no update.
        version = Number(client) ? client : "0";
        url = settings_.public_url + "/software/package/";
    }
    res.set_content("<p>LastVersion:" + version + "</p><p>DownloadURL:" + url + "</p>", kHtml);
}

void Server::PackageFile(const httplib::Request& req, httplib::Response& res) {
    // A registered package, its signed statement or its detached signature, as they were given.
    std::string name = req.matches[1];
    std::string package_name = name;
    for (const std::string_view suffix :
         {std::string_view(".sig"), std::string_view(update::kStatementSuffix)}) {
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            package_name = name.substr(0, name.size() - suffix.size());
    }
    auto package = store_.FindPackageFile(package_name);
    if (!package) return Plain(res, 404, "404 no such package");
    std::filesystem::path path = store_.packages_dir() / name;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return Plain(res, 404, "404 no such package");
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    if (!ServeFile(res, path, 0, int64_t(size), "", "application/octet-stream"))
        return Plain(res, 404, "404 no such package");
}

void Server::Picture(const httplib::Request& req, httplib::Response& res) {
    auto picture = store_.Picture(req.matches[1]);
    if (!picture) return Plain(res, 404, "404 no such picture");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(picture->first, picture->second);
}

void Server::HomePage(const httplib::Request&, httplib::Response& res) {
    std::string body =
        "<p>A self-hosted book service for the Tomelo reader.</p><ul>"
        "<li><a href=\"/user/userregister.html\">Create an account</a></li>"
        "<li><a href=\"/help/zaduzereziz.html\">Help</a></li></ul><h2>Read online</h2><ul>";
    for (const auto& book : store_.PublicBooks()) {
        body += "<li><a href=\"" + ReaderAddress(book.id, 1) + "\">" + HtmlEscape(book.title) +
                "</a> — " + HtmlEscape(book.author) + " (" + HtmlEscape(book.category) + ")</li>";
    }
    Page(res, "Tomelo book service", body + "</ul>");
}

void Server::AccountPage(const httplib::Request& req, httplib::Response& res) {
    auto text = DecodeBase64(std::string(req.matches[1]));
    const std::string& marker = settings_.home_marker;
    std::optional<Account> account;
    if (text && text->rfind(marker, 0) == 0) {
        if (auto id = Number(text->substr(marker.size()))) account = store_.FindAccount(*id);
    }
    if (!account) return Page(res, "No such account", "<p><a href=\"/\">Back</a></p>", 404);
    std::string body = "<h2>Shelf</h2><ul>";
    for (const auto& book : store_.Shelf(account->id)) {
        // Books that are not public are read in the program only.
        body += "<li>" +
                (book.is_public ? "<a href=\"" + ReaderAddress(book.id, 1) + "\">" +
                                      HtmlEscape(book.title) + "</a>"
                                : HtmlEscape(book.title)) +
                " — " + HtmlEscape(book.author) + "</li>";
    }
    body += "</ul><h2>Published documents</h2><ul>";
    for (const auto& d : store_.Documents(account->id)) {
        std::string state;
        switch (d.state) {
            case DocumentState::Waiting:
                state = "waiting for conversion";
                break;
            case DocumentState::Converting:
                state = "converting";
                break;
            case DocumentState::OnShelf:
                state = d.shared ? "on your shelf, <a href=\"" + ReaderAddress(d.book_id, 1) +
                                       "\">read online</a>"
                                 : "on your shelf";
                break;
            case DocumentState::Failed:
                state = "could not be converted: " + HtmlEscape(d.reason);
                break;
            case DocumentState::NotConverted:
                state = "published, not converted: " + HtmlEscape(d.reason);
                break;
        }
        body += "<li class=\"document state" + std::to_string(int(d.state)) + "\">" +
                HtmlEscape(d.name) + (d.author.empty() ? "" : " — " + HtmlEscape(d.author)) +
                (d.shared ? " (shared)" : "") + ": " + state + "</li>";
    }
    Page(res, account->display_name, body + "</ul><p><a href=\"/\">Back</a></p>");
}

void Server::RegisterPage(const httplib::Request&, httplib::Response& res) {
    Page(res, "Create an account",
         "<form method=\"post\" action=\"/user/userregister.html\">"
         "<p><label>Account name (letters, digits, . _ - @) <input name=\"name\" "
         "maxlength=\"32\"></label></p><p><label>Display name <input name=\"display\" "
         "maxlength=\"64\"></label></p><p><label>Password (6 to 64 ASCII characters) <input "
         "name=\"password\" type=\"password\" maxlength=\"64\"></label></p>"
         "<p><button>Create</button></p></form>");
}

void Server::RegisterAccount(const httplib::Request& req, httplib::Response& res) {
    std::string name = req.get_param_value("name");
    std::string display = req.get_param_value("display");
    std::string password = req.get_param_value("password");
    bool name_ok = IsValidAccountName(name);
    bool password_ok = IsValidPassword(password);
    if (display.empty()) display = name;
    if (!name_ok || !password_ok || display.size() > 64) {
        return Page(res, "Create an account",
                    "<p>The name or the password does not meet the rules.</p>"
                    "<p><a href=\"/user/userregister.html\">Try again</a></p>",
                    400);
    }
    if (!store_.CreateAccount(name, Md5Hex(password), display, "", "")) {
        return Page(res, "Create an account",
                    "<p>That name is taken.</p><p><a href=\"/user/userregister.html\">Try "
                    "again</a></p>",
                    409);
    }
    Page(res, "Account created",
         "<p>Sign in with <b>" + HtmlEscape(name) + "</b> in the program.</p>");
}

void Server::ReaderPage(const httplib::Request& req, httplib::Response& res) {
    auto id = Number(req.get_param_value("bookid"));
    auto book = id ? store_.FindBook(*id) : std::nullopt;
    if (!book || !book->is_public) return Page(res, "No such book", "", 404);
    auto file = BookFile::Open(store_.library_dir() / book->file);
    if (!file) return Page(res, "This book cannot be opened", "", 404);
    ReaderView view;
    view.book_id = book->id;
    view.title = book->title;
    view.author = book->author;
    view.pages = file->PageCount();
    if (req.has_param("page")) {
        auto p = Number(req.get_param_value("page"));
        if (!p || *p < 1 || *p > view.pages) return Page(res, "No such page", "", 404);
        view.page = int(*p);
    }
    auto xhtml = file->PageXhtml(view.page, "/reader/image/" + std::to_string(book->id) + "/");
    auto body = xhtml ? XhtmlBody(*xhtml) : std::nullopt;
    if (!body) return Page(res, "This page cannot be read", "", 404);
    view.contents = file->Chapters();
    view.style_sheet = PageStyleSheet(file->Styles());
    view.page_markup = std::move(*body);
    res.set_header("Content-Security-Policy", kContentPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(ReaderHtml(view), kHtml);
}

void Server::ReaderXhtml(const httplib::Request& req, httplib::Response& res) {
    auto id = Number(req.get_param_value("bookid"));
    auto page = Number(req.get_param_value("page"));
    auto book = id ? store_.FindBook(*id) : std::nullopt;
    if (!book || !book->is_public || !page || *page > 65535)
        return Plain(res, 404, "404 no such page");
    auto file = BookFile::Open(store_.library_dir() / book->file);
    auto xhtml =
        file ? file->PageXhtml(int(*page), "/reader/image/" + std::to_string(book->id) + "/")
             : std::nullopt;
    if (!xhtml) return Plain(res, 404, "404 no such page");
    res.set_header("Content-Security-Policy", kContentPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(WithProgramColours(std::move(*xhtml)), "application/xhtml+xml; charset=utf-8");
}

void Server::ReaderImage(const httplib::Request& req, httplib::Response& res) {
    auto id = Number(req.matches[1]);
    auto index = Number(req.matches[2]);
    auto book = id ? store_.FindBook(*id) : std::nullopt;
    if (!book || !book->is_public || !index) return Plain(res, 404, "404 no such picture");
    auto file = BookFile::Open(store_.library_dir() / book->file);
    auto image = file ? file->Image(int(*index)) : std::nullopt;
    if (!image) return Plain(res, 404, "404 no such picture");
    res.set_header("Content-Security-Policy", kContentPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(*image, ImageContentType(*image));
}

void Server::ReaderCover(const httplib::Request& req, httplib::Response& res) {
    auto id = Number(req.matches[1]);
    auto book = id ? store_.FindBook(*id) : std::nullopt;
    if (!book || !book->is_public) return Plain(res, 404, "404 no such book");
    auto file = BookFile::Open(store_.library_dir() / book->file);
    std::string cover = file ? file->Cover() : std::string();
    if (cover.empty()) return Plain(res, 404, "404 no cover");
    res.set_header("Content-Security-Policy", kContentPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(cover, ImageContentType(cover));
}

}  // namespace tomelo::service
