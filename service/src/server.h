// The HTTP face of the service: routes, logging, limits.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base64.h"
#include "client_protocol.h"
#include "conversion_queue.h"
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
    void Stop();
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

    void Upload(const std::vector<FormPart>* parts, const httplib::Request& req,
                httplib::Response& res);
    void SaveBook(const httplib::Request& req, httplib::Response& res);
    void UpdateCheck(const httplib::Request& req, httplib::Response& res);
    void PackageFile(const httplib::Request& req, httplib::Response& res);
    void Picture(const httplib::Request& req, httplib::Response& res);
    void HomePage(const httplib::Request& req, httplib::Response& res);
    // The account home page: what is public for anyone, the shelf and the documents with
    // their states for the account's own session (a sign-in form on the page itself).
    void AccountPage(const httplib::Request& req, httplib::Response& res);
    void AccountSignIn(const httplib::Request& req, httplib::Response& res);
    void PublicHomePage(const Account& account, const std::string& message, int status,
                        httplib::Response& res);
    std::optional<Account> HomeAccount(const httplib::Request& req);
    bool HasHomeSession(const httplib::Request& req, const Account& account);
    void RegisterPage(const httplib::Request& req, httplib::Response& res);
    void RegisterAccount(const httplib::Request& req, httplib::Response& res);
    void ReaderPage(const httplib::Request& req, httplib::Response& res);
    void ReaderXhtml(const httplib::Request& req, httplib::Response& res);
    void ReaderImage(const httplib::Request& req, httplib::Response& res);
    void ReaderCover(const httplib::Request& req, httplib::Response& res);

    void Housekeeping();

    Store& store_;
    Settings settings_;
    std::mutex housekeeping_mutex_;
    std::condition_variable housekeeping_wake_;
    bool stopping_ = false;
    std::atomic<bool> run_finished_{false};
    ClientProtocol protocol_;
    ConversionQueue conversions_;
    httplib::Server http_;
};

std::string HtmlEscape(std::string_view text);

}  // namespace tomelo::service
