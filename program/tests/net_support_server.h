// A scripted HTTP peer for the client's wire tests: listens on a free 127.0.0.1 port, accepts
// one connection, records the request (head and the body its Content-Length announces), sends
// the scripted reply bytes exactly as given and then closes or keeps the connection open.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <string>
#include <thread>

namespace testsupport {

class ScriptedServer {
public:
    enum class After {
        Close,  // close the connection after the reply
        Hold,   // keep it open (and silent) until the server is destroyed
    };

    explicit ScriptedServer(std::string reply, After after = After::Close);
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;
    ~ScriptedServer();

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string Url(const std::string& path) const;
    // Waits for the exchange to end on the server's side (reply sent, or held); false on time-out.
    bool WaitServed(DWORD milliseconds = 10000);
    // The request bytes received (valid after WaitServed).
    const std::string& Received() const { return received_; }
    bool Accepted() const { return accepted_.load(); }

private:
    void Serve();

    std::string reply_;
    After after_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::string received_;
    std::atomic<bool> accepted_{false};
    HANDLE served_ = nullptr;
    HANDLE stop_ = nullptr;
    std::thread thread_;
};

// A 127.0.0.1 port on which nothing listens.
int UnusedPort();

}  // namespace testsupport
