#include "net_support_server.h"

#include <ws2tcpip.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

struct WinsockUser {
    WinsockUser() {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockUser() { ::WSACleanup(); }
};

// Binds a loopback socket to a free port; the port, or 0.
SOCKET BindLoopback(int& port) {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (s == INVALID_SOCKET ||
        ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        port = 0;
        return s;
    }
    int size = sizeof(address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    port = ::ntohs(address.sin_port);
    return s;
}

}  // namespace

ScriptedServer::ScriptedServer(std::string reply, After after)
    : reply_(std::move(reply)), after_(after) {
    static WinsockUser winsock;
    listener_ = BindLoopback(port_);
    ::listen(listener_, 4);
    served_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
    ::SetEvent(stop_);
    ::closesocket(listener_);
    if (thread_.joinable()) {
        thread_.join();
    }
    ::CloseHandle(served_);
    ::CloseHandle(stop_);
}

std::string ScriptedServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool ScriptedServer::WaitServed(DWORD milliseconds) {
    return ::WaitForSingleObject(served_, milliseconds) == WAIT_OBJECT_0;
}

bool ScriptedServer::Connected() const {
    if (connected_.load()) {
        return true;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener_, &readable);
    timeval now{0, 0};
    return ::select(0, &readable, nullptr, nullptr, &now) > 0;
}

void ScriptedServer::Serve() {
    // Wait for a client until the server is destroyed (which also closes the listener).
    for (;;) {
        if (::WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) {
            ::SetEvent(served_);
            return;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener_, &readable);
        timeval slice{0, 100000};
        const int ready = ::select(0, &readable, nullptr, nullptr, &slice);
        if (ready > 0) {
            break;
        }
        if (ready < 0) {
            ::SetEvent(served_);
            return;
        }
    }
    // Marked before the accept, so that Connected() never misses the connection in between.
    connected_ = true;
    SOCKET peer = ::accept(listener_, nullptr, nullptr);
    if (peer == INVALID_SOCKET) {
        ::SetEvent(served_);
        return;
    }
    DWORD timeout = 5000;
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                 sizeof(timeout));
    // The request: its head, then as many bytes as its Content-Length says.
    size_t headEnd = std::string::npos;
    size_t want = 0;
    char buffer[65536];
    for (;;) {
        if (headEnd != std::string::npos && received_.size() >= headEnd + want) {
            break;
        }
        const int got = ::recv(peer, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            break;
        }
        received_.append(buffer, static_cast<size_t>(got));
        if (headEnd == std::string::npos) {
            const size_t end = received_.find("\r\n\r\n");
            if (end != std::string::npos) {
                headEnd = end + 4;
                const size_t length = received_.find("Content-Length: ");
                if (length != std::string::npos && length < headEnd) {
                    want = std::strtoul(received_.c_str() + length + 16, nullptr, 10);
                }
            }
        }
    }
    size_t sent = 0;
    while (sent < reply_.size()) {
        const int n = ::send(peer, reply_.data() + sent, static_cast<int>(reply_.size() - sent), 0);
        if (n <= 0) {
            break;
        }
        sent += static_cast<size_t>(n);
    }
    ::SetEvent(served_);
    if (after_ == After::Hold) {
        ::WaitForSingleObject(stop_, INFINITE);
    } else {
        ::shutdown(peer, SD_SEND);
        // Let the client read all that was sent: the socket goes once the client has closed its
        // end (or reset it, or stayed silent for the receive limit), never while reply bytes may
        // still be on their way.
        while (::recv(peer, buffer, sizeof(buffer), 0) > 0) {
        }
    }
    ::closesocket(peer);
}

int UnusedPort() {
    static WinsockUser winsock;
    int port = 0;
    SOCKET s = BindLoopback(port);
    ::closesocket(s);
    return port;
}

}  // namespace testsupport
