/*
 * Answers the HTTP requests of the reader program and of web browsers with handlers that share one
 * Store, while a housekeeping thread and the document conversions run beside them. The constructor
 * sets up the routes. Bind then fixes the port and the public address from which redirects and
 * download links are built, so it belongs before Run, which blocks until the HTTP loop ends. A
 * document arrives in two requests: Upload keeps the file and returns a token, and SaveBook trades
 * that token for a Document row and wakes the conversions. Handlers clear the noted storage
 * failure before they store anything, so that a refusal can be told apart from a full disk or a
 * broken database.
 */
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
#include "log.h"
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

void LogRequest(const http::Request& req, const http::Response& res) {
    // The path only: queries and bodies may carry account data.
    LogLine(req.remote_addr + " " + req.method + " " + req.path + " " + std::to_string(res.status) +
            " " + std::to_string(res.content_length()));
}

// Reads a whole non-negative decimal number. Empty text, a plus sign, blanks and trailing
// characters all give nothing, so callers need a single check for absent and malformed input.
std::optional<int64_t> Number(const std::string& text) {
    // Eighteen digits reach at most 999999999999999999, which is below the int64_t maximum of
    // about 9.22e18, so a text of accepted length cannot overflow.
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit and still reports success, so "12a"
    // is caught by comparing the end pointer. It also accepts a minus sign, so "-5" is caught by
    // the sign of the value.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// The title is escaped here, twice over for its two places, but the body goes in as markup.
// Callers must therefore pass every stored or client-sent text in the body through HtmlEscape
// themselves.
void Page(http::Response& res, const std::string& title, const std::string& body,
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

// Adds a line break to the text, which suits messages but not replies that a program reads back
// exactly, such as the token that Upload returns.
void Plain(http::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text + "\n", kText);
}

// Serves `length` bytes of a file from `offset`, after an optional prefix, with a known
// Content-Length; the file goes out from the file itself.
bool ServeFile(http::Response& res, const std::filesystem::path& path, int64_t offset,
               int64_t length, const std::string& prefix, const char* content_type) {
    // False lets the caller choose another answer: ClientRoute falls back to a "208" body and
    // PackageFile to a 404.
    return res.set_file(path, offset, length, prefix, content_type);
}

// Splits the Cookie header at semicolons and returns the value of the first cookie with this name.
// With "a=1; __user=x" and the name "__user", the second part loses its leading blank and gives
// "x". A missing cookie and an empty value both give an empty string, which callers treat as no
// cookie.
std::string CookieValue(const std::string& header, const std::string& name) {
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(pos, end - pos);
        size_t first = part.find_first_not_of(' ');
        if (first != std::string::npos) part = part.substr(first);
        // The "=" is part of the comparison, so that a cookie whose name merely begins with the
        // wanted name does not match.
        if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
        // After the last part this lies beyond the end of the header, which ends the loop.
        pos = end + 1;
    }
    return {};
}

// A request whose work the database or the disk could not store: the reason is logged and
// the client told to try again later.
void CannotStore(const std::string& what, http::Response& res) {
    // The callers clear the noted failure before their storage work, so the reason read here is
    // not one left over from earlier. When none was noted, the general text stands in.
    std::string reason =
        StorageFailure().empty() ? std::string("database error") : StorageFailure();
    LogLine(what + " not stored: " + reason + "; answered 503");
    res.set_header("Retry-After", "300");
    Page(res, "Please try again later",
         "<p>The service cannot store anything at the moment (" + HtmlEscape(reason) +
             "). Nothing was changed; please try again later.</p><p><a href=\"/\">Back</a></p>",
         503);
}

// The cookie of the account home page's own sign-in, sent back to the home pages only.
constexpr const char* kHomeCookie = "__home";
// 604800 seconds. Used both as the cookie's Max-Age and as the lifetime of the stored session, so
// that the two run out together.
constexpr int kHomeSessionSeconds = 7 * 24 * 3600;

// Builds the cookie for signing in and for signing out: an empty value with a max_age of 0 makes
// the browser drop it. The name and Path must stay the same in both cases, or the browser would
// keep the old cookie. Secure is added just for an https public address, because a browser does
// not send such a cookie over plain http.
std::string HomeCookieHeader(const Settings& settings, const std::string& value, int max_age) {
    bool secure = settings.public_url.rfind("https://", 0) == 0;
    return std::string(kHomeCookie) + "=" + value +
           "; Path=/user/home.html/; Max-Age=" + std::to_string(max_age) +
           "; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "");
}

// The last part of the address is the Base64 form of the marker followed by the account number.
// With a marker "m-" and account 7, "m-7" becomes "bS03". HomeAccount undoes this, so the two must
// change together, and changing the marker invalidates addresses handed out before.
std::string HomeAddress(const Settings& settings, int64_t account) {
    return settings.public_url + "/user/home.html/" +
           EncodeBase64(settings.home_marker + std::to_string(account));
}

// The 65536 bytes hold about 7281 characters of nine bytes each. The upload route and the client
// routes are registered with limits of their own.
http::Limits HttpLimits(const Settings& settings) {
    http::Limits limits;
    limits.connections_per_address = settings.connections_per_address;
    // Form bodies carry texts percent-encoded (a Chinese character takes nine bytes).
    limits.body_bytes = 64 << 10;
    return limits;
}

// Relative to the host, so the link works under whichever name the browser reached the service.
// ReaderPage reads both parameters.
std::string ReaderAddress(int64_t book, int page) {
    return "/reader/online.html?bookid=" + std::to_string(book) + "&page=" + std::to_string(page);
}

// A published document and where it stands, as a list item of the account home page.
std::string DocumentItem(const Document& d) {
    // Holds finished markup, since one state contains a link. That is why the reason is escaped
    // where it is added and the whole is not escaped again below.
    std::string state;
    switch (d.state) {
        case DocumentState::Waiting:
            state = "waiting for conversion";
            break;
        case DocumentState::Converting:
            state = "converting";
            break;
        case DocumentState::OnShelf:
            // The link is given for shared documents alone, because ReaderPage answers 404 for a
            // book that is not public.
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
    // The class name carries the number of the state, so reordering the enumerators of
    // DocumentState changes which class a style rule would match.
    return "<li class=\"document state" + std::to_string(int(d.state)) + "\">" +
           HtmlEscape(d.name) + (d.author.empty() ? "" : " — " + HtmlEscape(d.author)) +
           (d.shared ? " (shared)" : "") + ": " + state + "</li>";
}

}  // namespace

// Works byte by byte. The bytes of a multi-byte UTF-8 character are all 0x80 or higher, so they
// pass unchanged. Both kinds of quotes are replaced, which makes the result usable inside
// attribute values too. Text must be escaped once: a second pass would escape the ampersands of
// the first.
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

// The parameter is moved into settings_, so everything after it reads the member. Members are
// built in the order in which the class declares them, whatever the order here, so settings_ has
// to be declared ahead of the members built from it.
Server::Server(Store& store, Settings settings)
    : store_(store),
      settings_(std::move(settings)),
      protocol_(store_, settings_),
      conversions_(store_, settings_),
      http_(HttpLimits(settings_)) {
    Routes();
}

// Takes over the port that was really bound, which can differ from the configured one, and only
// then fills in an empty public_url, since that address contains the port. When binding fails, the
// settings stay as they were.
bool Server::Bind() {
    auto port = http_.Bind(settings_.address, settings_.port);
    if (!port) return false;
    settings_.port = *port;
    if (settings_.public_url.empty())
        settings_.public_url = "http://" + settings_.address + ":" + std::to_string(settings_.port);
    return true;
}

// Blocks until the HTTP loop returns and passes on its result. The helpers start before the loop
// and are stopped after it, so that requests have the conversions at hand while they are served.
bool Server::Run() {
    {
        // Must happen before the thread starts: a value of true left from an earlier run would end
        // the housekeeping loop at once.
        std::lock_guard lock(housekeeping_mutex_);
        stopping_ = false;
    }
    std::thread housekeeping(&Server::Housekeeping, this);
    conversions_.Start();
    bool served = http_.Run(settings_.threads);
    conversions_.Stop();
    {
        // The flag changes under the mutex that the housekeeping thread holds between testing it
        // and going to sleep. Without the lock, the notification could fall into that gap and the
        // thread would sleep out its interval.
        std::lock_guard lock(housekeeping_mutex_);
        stopping_ = true;
    }
    housekeeping_wake_.notify_all();
    // A std::thread that is destroyed while still joinable ends the whole program, so the join has
    // to come before the return. It waits for a sweep that is under way.
    housekeeping.join();
    return served;
}

// Sweeps once at the start, then after each interval. A lifetime of 400 s gives 200 s, 3600 s
// would give 1800 s and is cut to 600 s, and 1 s would give 0 and is raised to 1 s, which keeps
// the loop from spinning.
void Server::Housekeeping() {
    // Often enough that an upload outlives its limit by at most half of it (at most 10 min).
    auto interval = std::chrono::seconds(std::clamp(settings_.upload_lifetime / 2, 1, 600));
    std::unique_lock lock(housekeeping_mutex_);
    while (!stopping_) {
        // The mutex is released during the sweeps, so that Run can set stopping_ without waiting
        // for file and database work.
        lock.unlock();
        SweepUploads();
        SweepLibrary();
        lock.lock();
        // The predicate covers early wake-ups without cause and a stop requested during the sweep:
        // in that case the wait returns at once.
        housekeeping_wake_.wait_for(lock, interval, [this] { return stopping_; });
    }
}

// Works in two passes: first uploads whose row is too old, then old files in the folder that have
// no row. The result counts removed files, so a dropped row whose file was already gone does not
// add to it.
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
    // An error in the walk itself ends it through ec. Errors on a single file go to a variable of
    // their own, so that one unreadable entry is passed over and the rest are still visited.
    for (auto it = std::filesystem::directory_iterator(store_.uploads_dir(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code entry;
        if (!it->is_regular_file(entry) || entry) continue;
        auto written = it->last_write_time(entry);
        // Young files are left alone because a request body lies in this folder before its row
        // exists: Upload adds the row after renaming the file.
        if (entry || written >= cutoff) continue;
        std::string name = it->path().filename().string();
        // Age alone does not decide: a file that the store still reports as in use stays.
        if (!store_.UploadFileInUse(name) && std::filesystem::remove(it->path(), entry)) ++removed;
    }
    if (removed) LogLine("removed " + std::to_string(removed) + " unpublished upload(s)");
    return removed;
}

// Uses the same walk as SweepUploads, with the grace period protecting files whose row is still to
// be written. Being called on the same timer, it also drops expired home page sessions, which the
// returned count leaves out.
int Server::SweepLibrary() {
    // A book file is written before its row; a file that no row names after a while is what
    // an add or a conversion left when it was killed in between.
    auto cutoff = std::filesystem::file_time_type::clock::now() - kLibraryFileGrace;
    int removed = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(store_.library_dir(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code entry;
        if (!it->is_regular_file(entry) || entry) continue;
        auto written = it->last_write_time(entry);
        if (entry || written >= cutoff) continue;
        if (!store_.LibraryFileInUse(it->path().filename().string()) &&
            std::filesystem::remove(it->path(), entry))
            ++removed;
    }
    if (removed) LogLine("removed " + std::to_string(removed) + " library file(s) of no book");
    store_.DropExpiredWebSessions(NowSeconds());
    return removed;
}

// Joins a handler that knows nothing of HTTP to a path: it gets the raw body and the sender's
// address and returns a ClientReply. The HTTP status is 200 whatever the outcome, since the
// program's result code travels in the body.
void Server::ClientRoute(const char* path, ClientHandler handler) {
    // A query over the limit is malformed, answered as every malformed query is.
    auto too_long = [](http::Response& res) {
        res.status = 200;
        res.set_content("101", "application/octet-stream");
    };
    http_.Post(
        path,
        [this, handler](const http::Request& req, http::Response& res) {
            ClientReply reply = (this->*handler)(req.body, req.remote_addr);
            res.status = 200;
            // For a book, the body is the three characters "305" followed directly by the
            // requested stretch of the file, so a stretch of 1000 bytes makes a body of 1003. The
            // file part may start at an offset, which is how a paused download goes on.
            if (reply.status == kBookFollows && !reply.book_file.empty()) {
                if (ServeFile(res, reply.book_file, reply.offset, reply.length, "305",
                              "application/octet-stream"))
                    return;
                // Reached when the book file could not be served; the reply then carries a code
                // and no file bytes.
                reply.body = "208";
            }
            res.set_content(reply.body, "application/octet-stream");
        },
        settings_.max_client_query, too_long);
}

// The handlers capture `this`, so the Server must stay at its address for as long as http_ holds
// them.
void Server::Routes() {
    http_.set_logger(LogRequest);
    http_.set_error_body(
        [](http::Response& res) { res.set_content(std::to_string(res.status) + "\n", kText); });

    ClientRoute("/client/register", &Server::Register);
    ClientRoute("/client/logout", &Server::Logout);
    ClientRoute("/client/bookshelf", &Server::Shelf);
    ClientRoute("/client/book", &Server::Book);
    ClientRoute("/client/bookmark", &Server::Bookmarks);
    ClientRoute("/client/booknote", &Server::Notes);

    // Turns a pointer to a member function into a callable that http_ can keep. The handler is
    // copied into the inner lambda because the parameter is gone once bind returns.
    auto bind = [this](void (Server::*handler)(const http::Request&, http::Response&)) {
        return [this, handler](const http::Request& req, http::Response& res) {
            (this->*handler)(req, res);
        };
    };
    // The upload's file part is written to a file of the uploads folder as it arrives.
    http_.Upload("/swfupload.do", store_.uploads_dir(), settings_.max_body, bind(&Server::Upload));
    http_.Post("/savebook.do", bind(&Server::SaveBook));
    http_.Get("/software/update", bind(&Server::UpdateCheck));
    // The pattern takes a single path segment, so the captured name contains no slash when
    // PackageFile appends it to the packages folder.
    http_.Get("/software/package/([^/]+)", bind(&Server::PackageFile));
    http_.Get("/user/picture/([0-9a-f]+)", bind(&Server::Picture));
    http_.Get("/", bind(&Server::HomePage));
    // The slash is a Base64 character and so is allowed inside the captured part. An empty part
    // matches as well and ends in HomeAccount as an unknown account.
    http_.Get("/user/home.html/([A-Za-z0-9+/=]*)", bind(&Server::AccountPage));
    http_.Post("/user/home.html/([A-Za-z0-9+/=]*)", bind(&Server::AccountSignIn));
    http_.Get("/user/userregister.html", bind(&Server::RegisterPage));
    http_.Post("/user/userregister.html", bind(&Server::RegisterAccount));
    http_.Get("/user/forgetpwd.html", [](const http::Request&, http::Response& res) {
        Page(res, "Forgotten password",
             "<p>Passwords are kept only as salted hashes, so nobody can tell you yours. Ask "
             "the operator of this service to set a new one:</p><pre>tomelo-service --data DIR "
             "--set-password NAME</pre><p><a href=\"/\">Back</a></p>");
    });
    // HomePage links to this path, so the two have to change together.
    http_.Get("/help/zaduzereziz.html", [](const http::Request&, http::Response& res) {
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

// Accepts one document, moves it to its lasting name and answers with the token that SaveBook
// later expects as tempFile. Whatever step fails, the body's file is removed on return.
void Server::Upload(const http::Request& req, http::Response& res) {
    // The body's file, which this handler takes over: renamed to the upload's name, or removed.
    struct Leftover {
        std::filesystem::path path;
        // Runs on each return path. An empty path means that there is nothing to remove, which is
        // how the success path below lets go of the file.
        ~Leftover() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove(path, ec);
        }
    } leftover{req.upload_file};
    // An upload that comes with the program's session cookie belongs to that session; one
    // without goes with the address it came from (see TakeUpload).
    std::string cookie = CookieValue(req.get_header_value("Cookie"), "__user");
    // A missing cookie is accepted, but one that is too long or belongs to no account is refused
    // and not treated as missing. The length is tested first, which spares the database lookup.
    if (!cookie.empty() && (cookie.size() > 128 || !store_.FindAccountByCookie(cookie)))
        return Plain(res, 403, "403 sign in first");
    const FormPart* file = nullptr;
    // Takes the first part named "file" and ignores later ones. The test of req.parts covers a
    // request that brought no parts at all.
    for (size_t i = 0; req.parts && i < req.parts->size() && !file; ++i)
        if ((*req.parts)[i].name == "file") file = &(*req.parts)[i];
    if (!file || req.upload_file.empty())
        return Plain(res, 400, "400 a multipart body with a file part \"file\" is expected");
    std::string name = file->filename;
    // The last dot decides: "Report.PDF" gives ".pdf", while "a.pdf.exe" gives ".exe" and is
    // refused. A name without a dot gives an empty extension, which is not in the list either.
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    // tolower is undefined for negative values other than EOF, and a char of a UTF-8 name can be
    // negative, hence the unsigned char.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (std::find(kUploadTypes.begin(), kUploadTypes.end(), ext) == kUploadTypes.end())
        return Plain(res, 415, "415 this kind of document is not accepted");
    // The token is also the file's name, and SweepUploads relies on that. Of the client's file
    // name just the extension goes in, and by now that is one of kUploadTypes, so the name cannot
    // lead out of the folder.
    std::string token = RandomToken(16) + ext;
    std::filesystem::path path = store_.uploads_dir() / token;
    ClearStorageFailure();
    std::error_code ec;
    std::filesystem::rename(req.upload_file, path, ec);
    if (ec) {
        NoteStorageFailure("the upload's file could not be stored: " + ec.message());
        return CannotStore("upload", res);
    }
    // The file has its new name now, so the guard must follow it: if the row cannot be added, the
    // renamed file is the one to remove.
    leftover.path = path;
    // The cookie and the address are stored with the token because SaveBook has to present them
    // again to take the upload.
    if (!store_.AddUpload(
            {token, int64_t(req.upload_bytes), NowSeconds(), cookie, req.remote_addr}))
        return CannotStore("upload", res);
    // The row refers to the file from here on. Without this line the destructor would delete the
    // upload just accepted.
    leftover.path.clear();
    res.status = 200;
    res.set_content(token, kText);
}

// Checks the account and all form fields before it takes the upload, so that a form refused with
// 400 leaves the upload in place for another try.
void Server::SaveBook(const http::Request& req, http::Response& res) {
    std::string cookie = CookieValue(req.get_header_value("Cookie"), "__user");
    auto account =
        cookie.empty() || cookie.size() > 128 ? std::nullopt : store_.FindAccountByCookie(cookie);
    if (!account) return Plain(res, 403, "403 sign in first");
    auto parsed = ParseUrlEncodedForm(req.body);
    if (!parsed) return Plain(res, 400, "400 the form is not a well-formed UTF-8 urlencoded body");
    auto& form = *parsed;
    // The count test keeps operator[] from adding an empty entry, which would make a later
    // form.count report a field that was never sent.
    auto get = [&](const std::string& key) { return form.count(key) ? form[key] : std::string(); };
    std::string name = get("bookName"), share = get("shareStatus");
    if (name.empty() || (share != "0" && share != "1"))
        return Plain(res, 400, "400 the book name or the share status is missing");
    // The category fields: bookCategoryId, then level1category, level2category, ...
    std::string category_query;
    auto top = Number(get("bookCategoryId"));
    if (!top || !store_.FindCategory(*top)) return Plain(res, 400, "400 unknown category");
    category_query = "bookCategoryId=" + std::to_string(*top);
    // Stops at the first missing level, so level3category without level2category is ignored. The
    // text is rebuilt from parsed numbers: category 3 with level1category "012" gives
    // "bookCategoryId=3&level1category=12", and no client text gets into it.
    for (int level = 1; form.count("level" + std::to_string(level) + "category"); ++level) {
        auto id = Number(form["level" + std::to_string(level) + "category"]);
        if (!id || !store_.FindCategory(*id)) return Plain(res, 400, "400 unknown category");
        category_query += "&level" + std::to_string(level) + "category=" + std::to_string(*id);
    }
    // "publishId=-1"; the publisher comes as a field of its own (older clients wrote it
    // straight after the -1).
    std::string publish = get("publishId");
    if (publish.rfind("-1", 0) != 0) return Plain(res, 400, "400 publishId is missing");
    // A publisher field wins even when it is empty. Without one, a publishId of "-1North" gives
    // "North" and a plain "-1" gives an empty publisher.
    std::string publisher = form.count("publisher") ? form["publisher"] : publish.substr(2);
    std::string temp = get("tempFile");
    ClearStorageFailure();
    auto upload = store_.TakeUpload(temp, cookie, req.remote_addr);
    // No upload can mean a storage failure or an unknown token. This test has to come first, or a
    // client would be told that its token is wrong when a later retry could succeed.
    if (!upload && !StorageFailure().empty()) return CannotStore("publication", res);
    if (!upload) {
        // The account published this name already (the program sends the publication again
        // when it never saw the reply): answered as then, and nothing is published twice.
        for (const Document& published : store_.Documents(account->id)) {
            // An empty token is skipped so that it cannot match a document whose temp_file is
            // empty.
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
    // Kept with the document so that the loop above recognises the same publication when it is
    // sent again.
    document.temp_file = temp;
    document.shared = share == "0";  // the program sends 0 for a shared document
    if (!store_.AddDocument(document)) return CannotStore("publication", res);
    // Comes after the row is stored, so that the woken conversions can find the document.
    conversions_.Notify();  // converted off the request path
    res.status = 302;
    res.set_header("Location", HomeAddress(settings_, account->id));
    res.set_content("published\n", kText);
}

void Server::UpdateCheck(const http::Request& req, http::Response& res) {
    if (!req.has_param("type") || !req.has_param("version"))
        return Plain(res, 400, "400 type and version are expected");
    if (req.get_param_value("type") != "win32")
        return Plain(res, 404, "404 no packages for this platform");
    std::string client = req.get_param_value("version");
    auto packages = store_.Packages();
    // The newest by number: a longer digit string is a larger number.
    auto newer = [](const std::string& a, const std::string& b) {
        // Plain text order would put "99" after "100"; comparing the lengths first puts it before.
        // Strings of equal length compare digit by digit, where text order and number order agree.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    };
    // Points into packages, which must stay unchanged while the pointer is in use. It remains null
    // when no package is registered.
    const Package* latest = nullptr;
    for (const auto& p : packages)
        if (!latest || newer(latest->version, p.version)) latest = &p;
    // The version goes into an HTML reply unescaped. With no package on offer it is the client's
    // own text, and Number decides whether it is sent back: anything but a plain number is
    // replaced by "0", so no markup from the query reaches the reply.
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

void Server::PackageFile(const http::Request& req, http::Response& res) {
    // A registered package, its signed statement or its detached signature, as they were given.
    std::string name = req.matches[1];
    // Finds the package that a side file belongs to: "7.rar.sig" leads to "7.rar", while "7.rar"
    // stays as it is. Both suffixes are compared with the full requested name.
    std::string package_name = name;
    for (const std::string_view suffix :
         {std::string_view(".sig"), std::string_view(update::kStatementSuffix)}) {
        // The size must be greater, not equal, so that a request for the bare suffix does not turn
        // into an empty package name.
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            package_name = name.substr(0, name.size() - suffix.size());
    }
    // This lookup guards the path built below: a name that does not lead to a registered package
    // ends here, before the file system is touched.
    auto package = store_.FindPackageFile(package_name);
    if (!package) return Plain(res, 404, "404 no such package");
    std::filesystem::path path = store_.packages_dir() / name;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    // Also the answer for a registered package that has no signature or statement file beside it.
    if (ec) return Plain(res, 404, "404 no such package");
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    if (!ServeFile(res, path, 0, int64_t(size), "", "application/octet-stream"))
        return Plain(res, 404, "404 no such package");
}

void Server::Picture(const http::Request& req, http::Response& res) {
    auto picture = store_.Picture(req.matches[1]);
    if (!picture) return Plain(res, 404, "404 no such picture");
    // Makes the browser keep to the stored content type, which is the second half of the pair, and
    // not guess one from the bytes.
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(picture->first, picture->second);
}

void Server::HomePage(const http::Request&, http::Response& res) {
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

// The reverse of HomeAddress: decodes, strips the marker and reads the rest as the account number.
// Bad Base64, a missing marker, a malformed number and an unknown account all give nothing, and
// the callers answer each with the same 404.
std::optional<Account> Server::HomeAccount(const http::Request& req) {
    auto text = DecodeBase64(std::string(req.matches[1]));
    const std::string& marker = settings_.home_marker;
    if (!text || text->rfind(marker, 0) != 0) return std::nullopt;
    auto id = Number(text->substr(marker.size()));
    return id ? store_.FindAccount(*id) : std::nullopt;
}

// The cookie's path covers the home pages of all accounts, so a browser signed in to one sends its
// token to the others too. Comparing the session's owner with the account in the address is what
// keeps those pages closed to it.
bool Server::HasHomeSession(const http::Request& req, const Account& account) {
    std::string token = CookieValue(req.get_header_value("Cookie"), kHomeCookie);
    if (token.empty() || token.size() > 128) return false;
    auto owner = store_.WebSessionAccount(token, NowSeconds());
    return owner && *owner == account.id;
}

void Server::AccountPage(const http::Request& req, http::Response& res) {
    auto account = HomeAccount(req);
    if (!account) return Page(res, "No such account", "<p><a href=\"/\">Back</a></p>", 404);
    // The address is no secret: without the account's own session only what is public shows.
    if (!HasHomeSession(req, *account)) return PublicHomePage(*account, "", 200, res);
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
    for (const auto& d : store_.Documents(account->id)) body += DocumentItem(d);
    body +=
        "</ul><form method=\"post\"><input type=\"hidden\" name=\"signout\" value=\"1\">"
        "<p><button>Sign out of this page</button></p></form><p><a href=\"/\">Back</a></p>";
    // Keeps the private page out of caches, so that it does not reappear from there after signing
    // out.
    res.set_header("Cache-Control", "no-store");
    Page(res, account->display_name, body);
}

// Shown to visitors without a session, and again with a message and an error status when a sign-in
// fails. Its form names no action, so it posts to the address of the page itself, where
// AccountSignIn picks it up.
void Server::PublicHomePage(const Account& account, const std::string& message, int status,
                            http::Response& res) {
    std::string body = "<h2>Shared books</h2><ul>";
    for (const auto& d : store_.Documents(account.id)) {
        // Other states are skipped here because the link needs the book that belongs to the
        // document.
        if (!d.shared || d.state != DocumentState::OnShelf) continue;
        auto book = store_.FindBook(d.book_id);
        // A document marked as shared is not enough: the book must still exist and be public, or
        // the link would lead to a 404.
        if (!book || !book->is_public) continue;
        body += "<li><a href=\"" + ReaderAddress(book->id, 1) + "\">" + HtmlEscape(book->title) +
                "</a>" + (book->author.empty() ? "" : " — " + HtmlEscape(book->author)) + "</li>";
    }
    // Shared documents are public from their publication on: their states too.
    body += "</ul><h2>Published documents</h2><ul>";
    // The second walk lists shared documents in every state, so one that is on the shelf appears
    // in both lists.
    for (const auto& d : store_.Documents(account.id))
        if (d.shared) body += DocumentItem(d);
    body += "</ul><h2>Your shelf and documents</h2>" +
            (message.empty() ? "" : "<p><strong>" + HtmlEscape(message) + "</strong></p>") +
            "<form method=\"post\"><p><label>Password of this account <input name=\"password\" "
            "type=\"password\" maxlength=\"64\" autocomplete=\"current-password\"></label> "
            "<button>Sign in</button></p></form><p><a href=\"/\">Back</a></p>";
    res.set_header("Cache-Control", "no-store");
    Page(res, account.display_name, body, status);
}

void Server::AccountSignIn(const http::Request& req, http::Response& res) {
    auto account = HomeAccount(req);
    if (!account) return Page(res, "No such account", "<p><a href=\"/\">Back</a></p>", 404);
    auto form = ParseUrlEncodedForm(req.body);
    if (!form) return PublicHomePage(*account, "The form could not be read.", 400, res);
    // Status 303 makes the browser fetch the page with GET, so that reloading it does not send the
    // password again.
    auto back = [&] {
        res.status = 303;
        res.set_header("Location", req.path);
        res.set_content("see the page\n", kText);
    };
    // Handled ahead of the account checks, so that signing out also works for a disabled or locked
    // account.
    if (form->count("signout")) {
        std::string token = CookieValue(req.get_header_value("Cookie"), kHomeCookie);
        // Removes the stored session as well: clearing the browser's cookie alone would leave the
        // token valid until it expires.
        if (!token.empty() && token.size() <= 128) store_.DropWebSession(token);
        res.set_header("Set-Cookie", HomeCookieHeader(settings_, "", 0));
        return back();
    }
    // The same count of wrong passwords per account and address as the program's sign-in.
    const std::string& source = req.remote_addr;
    int64_t now = NowSeconds();
    if (account->disabled) return PublicHomePage(*account, "This account is disabled.", 403, res);
    // Tested before the password, so that during a lock even the right password is refused and
    // guesses learn nothing. The lock ends in the very second it names.
    if (store_.SignInLockedUntil(account->id, source) > now)
        return PublicHomePage(*account,
                              "Too many wrong passwords from your address: try again in a few "
                              "minutes.",
                              403, res);
    ClearStorageFailure();
    std::string password = (*form)["password"];
    // An empty or overlong password skips the check but still counts as a failure. The store gets
    // the MD5 hex form, as it does in RegisterAccount; the two must agree, or new accounts could
    // not sign in here.
    if (password.empty() || password.size() > 64 ||
        !store_.CheckPassword(*account, Md5Hex(password))) {
        if (!store_.RecordSignInFailure(account->id, source, now, settings_.max_sign_in_failures,
                                        settings_.lock_seconds))
            return CannotStore("sign-in of " + account->name, res);
        return PublicHomePage(*account, "Wrong password.", 403, res);
    }
    std::string token = RandomToken(24);
    // The cookie goes out only after the session is stored; otherwise the browser would hold a
    // token that no lookup finds.
    if (!store_.ClearSignInFailures(account->id, source) ||
        !store_.AddWebSession(account->id, token, now + kHomeSessionSeconds))
        return CannotStore("sign-in of " + account->name, res);
    res.set_header("Set-Cookie", HomeCookieHeader(settings_, token, kHomeSessionSeconds));
    back();
}

// The maxlength values merely guide the browser; RegisterAccount applies the rules again to
// whatever arrives.
void Server::RegisterPage(const http::Request&, http::Response& res) {
    Page(res, "Create an account",
         "<form method=\"post\" action=\"/user/userregister.html\">"
         "<p><label>Account name (letters, digits, . _ - @) <input name=\"name\" "
         "maxlength=\"32\"></label></p><p><label>Display name <input name=\"display\" "
         "maxlength=\"64\"></label></p><p><label>Password (6 to 64 ASCII characters) <input "
         "name=\"password\" type=\"password\" maxlength=\"64\"></label></p>"
         "<p><button>Create</button></p></form>");
}

void Server::RegisterAccount(const http::Request& req, http::Response& res) {
    std::string name = req.get_param_value("name");
    std::string display = req.get_param_value("display");
    std::string password = req.get_param_value("password");
    bool name_ok = IsValidAccountName(name);
    bool password_ok = IsValidPassword(password);
    // Happens after the name was checked but before the length test, so an account without a
    // display name shows its account name.
    if (display.empty()) display = name;
    // The size counts bytes, not characters: 21 Chinese characters of three bytes each make 63 and
    // fit, 22 make 66 and are refused.
    if (!name_ok || !password_ok || display.size() > 64) {
        return Page(res, "Create an account",
                    "<p>The name or the password does not meet the rules.</p>"
                    "<p><a href=\"/user/userregister.html\">Try again</a></p>",
                    400);
    }
    ClearStorageFailure();
    if (!store_.CreateAccount(name, Md5Hex(password), display, "", "")) {
        // CreateAccount returns false for a taken name and for a failed write alike. The noted
        // failure tells them apart, which is why it was cleared just before.
        if (!StorageFailure().empty()) return CannotStore("account " + name, res);
        return Page(res, "Create an account",
                    "<p>That name is taken.</p><p><a href=\"/user/userregister.html\">Try "
                    "again</a></p>",
                    409);
    }
    Page(res, "Account created",
         "<p>Sign in with <b>" + HtmlEscape(name) + "</b> in the program.</p>");
}

// Private books get the same answer as unknown ones, so the reply does not reveal that such a book
// exists. A request without a page parameter shows page 1.
void Server::ReaderPage(const http::Request& req, http::Response& res) {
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
        // The range is checked on the 64-bit value, before the cast to int below could cut it
        // short.
        if (!p || *p < 1 || *p > view.pages) return Page(res, "No such page", "", 404);
        view.page = int(*p);
    }
    // The prefix is put in front of the page's picture addresses and has to match the ReaderImage
    // route in Routes.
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

// Gives the library's XHTML of one page without the reader layout. ReaderPage gets its colours
// from PageStyleSheet; here the style sheet inside the document is rewritten instead.
void Server::ReaderXhtml(const http::Request& req, http::Response& res) {
    auto id = Number(req.get_param_value("bookid"));
    auto page = Number(req.get_param_value("page"));
    auto book = id ? store_.FindBook(*id) : std::nullopt;
    // The upper bound keeps the later cast to int exact.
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

void Server::ReaderImage(const http::Request& req, http::Response& res) {
    auto id = Number(req.matches[1]);
    auto index = Number(req.matches[2]);
    auto book = id ? store_.FindBook(*id) : std::nullopt;
    // Pictures have addresses of their own that can be requested directly, so the public check is
    // repeated here and not left to the page that shows them.
    if (!book || !book->is_public || !index) return Plain(res, 404, "404 no such picture");
    auto file = BookFile::Open(store_.library_dir() / book->file);
    auto image = file ? file->Image(int(*index)) : std::nullopt;
    if (!image) return Plain(res, 404, "404 no such picture");
    res.set_header("Content-Security-Policy", kContentPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    // The type is derived from the picture's bytes, so the ".png" in the address does not decide
    // it.
    res.set_content(*image, ImageContentType(*image));
}

void Server::ReaderCover(const http::Request& req, http::Response& res) {
    auto id = Number(req.matches[1]);
    auto book = id ? store_.FindBook(*id) : std::nullopt;
    if (!book || !book->is_public) return Plain(res, 404, "404 no such book");
    auto file = BookFile::Open(store_.library_dir() / book->file);
    // An empty string stands both for a book that cannot be opened and for one without a cover,
    // and both end in the 404 below.
    std::string cover = file ? file->Cover() : std::string();
    if (cover.empty()) return Plain(res, 404, "404 no cover");
    res.set_header("Content-Security-Policy", kContentPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(cover, ImageContentType(cover));
}

}  // namespace tomelo::service
