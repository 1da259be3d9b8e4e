// The HTTP face of the service: routes, logging, limits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base64.h"
#include "client_protocol.h"
#include "conversion_queue.h"
#include "http_server.h"
#include "multipart.h"
#include "settings.h"
#include "store.h"

namespace tomelo::service {

class Server {
public:
    Server(Store& store, Settings settings);

    // Binds the listening socket; with port 0 a free port is chosen. Fills in the public
    // address when the settings leave it empty. False when the address cannot be bound.
    bool Bind();
    int port() const { return settings_.port; }
    const Settings& settings() const { return settings_; }
    // Serves until Stop() is called (from any thread). Meanwhile a housekeeping thread removes
    // uploads that were not published within the upload lifetime, once at start and then
    // periodically, and the conversion queue turns published documents into books.
    bool Run();
    void Stop() { http_.Stop(); }
    // Removes the expired uploads (rows, then files) and files of the uploads folder that belong
    // to nothing and are older than the lifetime; how many files were removed.
    int SweepUploads();
    // Removes the files of the library folder that no book names and that are older than
    // kLibraryFileGrace (a book file is written just before its row), and expired sessions of
    // the account home page; how many files were removed.
    int SweepLibrary();
    static constexpr std::chrono::minutes kLibraryFileGrace{10};

private:
    void Routes();
    // A client request: the query and the client's address.
    using ClientHandler = ClientReply (Server::*)(std::string_view, const std::string&);
    void ClientRoute(const char* path, ClientHandler handler);
    ClientReply Register(std::string_view q, const std::string& source) {
        return protocol_.Register(q, source);
    }
    ClientReply Logout(std::string_view q, const std::string&) { return protocol_.Logout(q); }
    ClientReply Shelf(std::string_view q, const std::string&) { return protocol_.Shelf(q); }
    ClientReply Book(std::string_view q, const std::string&) { return protocol_.Book(q); }
    ClientReply Bookmarks(std::string_view q, const std::string&) {
        return protocol_.Bookmarks(q, MarkKind::Bookmark);
    }
    ClientReply Notes(std::string_view q, const std::string&) {
        return protocol_.Bookmarks(q, MarkKind::Note);
    }

    void Upload(const http::Request& req, http::Response& res);
    void SaveBook(const http::Request& req, http::Response& res);
    void UpdateCheck(const http::Request& req, http::Response& res);
    void PackageFile(const http::Request& req, http::Response& res);
    void Picture(const http::Request& req, http::Response& res);
    void HomePage(const http::Request& req, http::Response& res);
    // The account home page: what is public for anyone, the shelf and the documents with
    // their states for the account's own session (a sign-in form on the page itself).
    void AccountPage(const http::Request& req, http::Response& res);
    void AccountSignIn(const http::Request& req, http::Response& res);
    void PublicHomePage(const Account& account, const std::string& message, int status,
                        http::Response& res);
    std::optional<Account> HomeAccount(const http::Request& req);
    bool HasHomeSession(const http::Request& req, const Account& account);
    void RegisterPage(const http::Request& req, http::Response& res);
    void RegisterAccount(const http::Request& req, http::Response& res);
    void ReaderPage(const http::Request& req, http::Response& res);
    void ReaderXhtml(const http::Request& req, http::Response& res);
    void ReaderImage(const http::Request& req, http::Response& res);
    void ReaderCover(const http::Request& req, http::Response& res);

    void Housekeeping();

    Store& store_;
    Settings settings_;
    std::mutex housekeeping_mutex_;
    std::condition_variable housekeeping_wake_;
    bool stopping_ = false;
    ClientProtocol protocol_;
    ConversionQueue conversions_;
    http::Server http_;
};

std::string HtmlEscape(std::string_view text);

}  // namespace tomelo::service
