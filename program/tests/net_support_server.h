// A scripted HTTP peer for the client's wire tests: listens on a free 127.0.0.1 port, accepts
// one connection, records the request (head and the body its Content-Length announces), sends
// the scripted reply bytes exactly as given and then closes or keeps the connection open. Its
// thread waits for a client until the server is destroyed; no step depends on a fixed delay.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <string>
#include <thread>

namespace testsupport {

class ScriptedServer {
public:
    enum class After {
        Close,  // close the connection after the reply, once the client has closed its end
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
    // The bound only ends a test whose exchange never happens.
    bool WaitServed(DWORD milliseconds = 60000);
    // The request bytes received (valid after WaitServed).
    const std::string& Received() const { return received_; }
    // Whether a client has connected: accepted, or waiting in the listener's queue. Exact as soon
    // as the client's connect has returned, whether or not the server's thread has run since.
    bool Connected() const;

private:
    void Serve();

    std::string reply_;
    After after_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::string received_;
    std::atomic<bool> connected_{false};
    HANDLE served_ = nullptr;
    HANDLE stop_ = nullptr;
    std::thread thread_;
};

// A 127.0.0.1 port on which nothing listens.
int UnusedPort();

}  // namespace testsupport
