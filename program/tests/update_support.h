// Support of the update tests: the files the CTest fixture prepared (update_fixture.sh), a
// loopback HTTP peer that answers by path, a main window stand-in, and the running copies of the
// program found by their image name.
#pragma once

// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/window.h"
#include "store/language.h"

namespace updatetest {

// What the fixture made, as Windows paths; problem says why it is missing.
struct Fixture {
    std::string url;            // the service, "http://127.0.0.1:PORT"
    std::string version;        // the version the service offers
    std::wstring state;         // the fixture's folder
    std::wstring package;       // the offered package as the service stores it
    std::wstring oldPackage;    // an older version (110) it still offers, signed as such
    std::wstring publisherKey;  // the publisher's public key (DER)
    std::wstring otherKey;      // a key that signed only the small package
    std::wstring smallPackage;  // a small package signed by the other key
    std::wstring installer;     // the installer, empty without makensis
    std::string problem;
};
const Fixture& TheFixture();
#define REQUIRE_FIXTURE() \
    ASSERT_TRUE(updatetest::TheFixture().problem.empty()) << updatetest::TheFixture().problem

// A loopback HTTP peer that answers each request by its path (404 for an unknown one); for as
// many connections as come, until it is destroyed.
class PathServer {
public:
    PathServer();
    ~PathServer();
    PathServer(const PathServer&) = delete;
    PathServer& operator=(const PathServer&) = delete;

    // The whole reply (head and body) to a GET of the path. With hold, the reply is sent and
    // the connection then stays open and silent until Release() (a transfer that hangs).
    void Answer(const std::string& path, std::string reply, bool hold = false);
    // Hands every request of a path without an answer to the HTTP server at that address
    // ("http://127.0.0.1:PORT") and its reply back, as a man in the middle that changes only
    // what it answers itself.
    void ForwardTo(const std::string& address);
    void Release();
    std::string Url(const std::string& path) const;
    // The paths asked for, in order.
    std::vector<std::string> Requests();

private:
    void Serve();
    void Handle(SOCKET peer);
    void Forward(SOCKET peer, std::string request, int port);

    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::mutex lock_;
    std::map<std::string, std::pair<std::string, bool>> replies_;
    std::vector<std::string> requests_;
    int forwardPort_ = 0;
    HANDLE stop_ = nullptr;
    HANDLE release_ = nullptr;
    std::vector<std::thread> peers_;
    std::thread thread_;
};

// "HTTP/1.1 <status> X", a Content-Length, the extra head lines (each ending in CR LF), the body.
std::string HttpReply(int status, const std::string& body, const std::string& extraHead = "");

// A top-level window object standing in for the main window (the update's worker hands its
// steps to its thread): records the close requests.
class MainStandIn : public tomelo::Window {
public:
    MainStandIn();
    ~MainStandIn() override;
    int CloseRequests() const { return closeRequests_; }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    int closeRequests_ = 0;
};

// Loads a language pack of the build ("English.xml", "Chinese.xml").
bool LoadPack(LanguagePacks& packs, const wchar_t* file);

// The process ids of every running "tomelo.exe".
std::vector<DWORD> ProgramProcesses();
// Ends every running "tomelo.exe" (after a failed test).
void EndPrograms();

}  // namespace updatetest
