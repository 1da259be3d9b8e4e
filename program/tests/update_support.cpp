/*
 * Gives the update tests their surroundings: the prepared paths and addresses, a small HTTP server
 * on the loopback address, a window that counts close requests, and control over running copies of
 * the program. The fixture is read once, on first use, and a problem is kept as text for the tests
 * to report. The server accepts on one thread and handles each connection on another; these share
 * the replies, the request list and the forwarding port under one lock. Two events end the accept
 * loop and let held connections go, and destruction depends on setting both before joining the
 * threads.
 */
#include "update_support.h"

#include <tlhelp32.h>
#include <ws2tcpip.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "support.h"

namespace updatetest {
namespace {

// Wine shows the Unix root as drive Z:, so "/tmp/a" becomes "Z:\tmp\a". Bytes are widened one at a
// time, which fits ASCII paths; the step through unsigned char keeps a high byte from being
// sign-extended.
std::wstring WindowsPath(const std::string& unixPath) {
    std::wstring path = L"Z:";
    for (char c : unixPath) {
        path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    return path;
}

Fixture ReadFixture() {
    Fixture fixture;
    char state[1024] = {};
    if (::GetEnvironmentVariableA("TOMELO_UPDATE_STATE", state, sizeof(state)) == 0) {
        fixture.problem =
            "TOMELO_UPDATE_STATE is not set: run these tests through CTest, whose "
            "fixture program_update_start prepares the service and the packages";
        return fixture;
    }
    fixture.state = WindowsPath(state) + L"\\";
    const std::string text = testsupport::ReadBytes(fixture.state + L"update.env");
    // Reads key=value lines. The first '=' splits a line, so a value may contain more of them;
    // lines without one and unknown keys are skipped, a repeated key keeps its last value, and the
    // last line needs no newline.
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            const std::string key = line.substr(0, equals);
            const std::string value = line.substr(equals + 1);
            if (key == "url") fixture.url = value;
            if (key == "version") fixture.version = value;
            if (key == "package") fixture.package = WindowsPath(value);
            if (key == "oldpackage") fixture.oldPackage = WindowsPath(value);
            // An empty value must be skipped here, because WindowsPath would turn it into "Z:" and
            // the installer would look present.
            if (key == "installer" && !value.empty()) fixture.installer = WindowsPath(value);
        }
        at = end + 1;
    }
    fixture.publisherKey = fixture.state + L"keys\\publisher-key.der";
    fixture.otherKey = fixture.state + L"other-keys\\publisher-key.der";
    fixture.smallPackage = fixture.state + L"other\\packages\\small.rar";
    if (fixture.url.empty() || fixture.package.empty()) {
        fixture.problem =
            "the update fixture wrote no service address to " + std::string(state) + "/update.env";
    }
    return fixture;
}

struct WinsockUser {
    WinsockUser() {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockUser() { ::WSACleanup(); }
};

// send may take only part of the bytes, so the loop continues from what was sent. A failure ends
// it silently, since a client may hang up in the middle of a reply.
void SendAll(SOCKET peer, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = ::send(peer, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) {
            return;
        }
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

const Fixture& TheFixture() {
    static const Fixture fixture = ReadFixture();
    return fixture;
}

std::string HttpReply(int status, const std::string& body, const std::string& extraHead) {
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHead + "\r\n" +
           body;
}

PathServer::PathServer() {
    // Being static, this starts Winsock with the first server and keeps it up for later ones until
    // the process ends.
    static WinsockUser winsock;
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // The bind used port 0, so the system picked a free port; it has to be read back before Url()
    // can name it.
    int size = sizeof(address);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ::ntohs(address.sin_port);
    ::listen(listener_, 8);
    // Both events are manual-reset: once set they stay set, so one Release() frees all held
    // connections, and a later held reply no longer waits.
    stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    release_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this] { Serve(); });
}

// The accept thread is joined first because it appends to peers_; only then is the list stable
// enough to walk. Setting release_ beforehand matters too, as a held connection waits on it
// without a time limit and its join would hang.
PathServer::~PathServer() {
    ::SetEvent(stop_);
    ::SetEvent(release_);
    thread_.join();
    for (std::thread& peer : peers_) {
        peer.join();
    }
    ::closesocket(listener_);
    ::CloseHandle(stop_);
    ::CloseHandle(release_);
}

// The path is matched exactly, query included. A second answer for the same path replaces the
// first.
void PathServer::Answer(const std::string& path, std::string reply, bool hold) {
    std::lock_guard<std::mutex> guard(lock_);
    replies_[path] = {std::move(reply), hold};
}

void PathServer::ForwardTo(const std::string& address) {
    std::lock_guard<std::mutex> guard(lock_);
    forwardPort_ = std::atoi(address.substr(address.rfind(':') + 1).c_str());
}

void PathServer::Release() {
    ::SetEvent(release_);
}

std::string PathServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> PathServer::Requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

void PathServer::Serve() {
    while (::WaitForSingleObject(stop_, 0) != WAIT_OBJECT_0) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener_, &readable);
        // Waiting in slices of 50 ms lets the loop notice stop_ soon; a plain blocking accept
        // would keep the destructor waiting for another client.
        timeval slice{0, 50000};
        if (::select(0, &readable, nullptr, nullptr, &slice) <= 0) {
            continue;
        }
        SOCKET peer = ::accept(listener_, nullptr, nullptr);
        if (peer != INVALID_SOCKET) {
            peers_.emplace_back([this, peer] { Handle(peer); });
        }
    }
}

void PathServer::Handle(SOCKET peer) {
    DWORD timeout = 5000;
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                 sizeof(timeout));
    std::string request;
    char buffer[16384];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const int got = ::recv(peer, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            break;
        }
        request.append(buffer, static_cast<size_t>(got));
    }
    // "GET /path HTTP/1.1"
    const size_t from = request.find(' ');
    // A request line without two spaces yields an empty path, which is still recorded and looked
    // up like any other.
    const size_t to = from == std::string::npos ? from : request.find(' ', from + 1);
    const std::string path =
        to == std::string::npos ? std::string() : request.substr(from + 1, to - from - 1);
    std::string reply = HttpReply(404, "not here");
    bool hold = false;
    int forward = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(path);
        const auto found = replies_.find(path);
        if (found != replies_.end()) {
            reply = found->second.first;
            hold = found->second.second;
        } else {
            // A stored answer takes precedence; forwarding applies only to paths without one.
            forward = forwardPort_;
        }
    }
    if (forward != 0) {
        Forward(peer, std::move(request), forward);
        ::closesocket(peer);
        return;
    }
    SendAll(peer, reply);
    if (hold) {
        ::WaitForSingleObject(release_, INFINITE);
    } else {
        ::shutdown(peer, SD_SEND);
        // Reads until the client closes or the 5 second timeout strikes. Closing with unread input
        // could reset the connection and lose the end of the reply.
        while (::recv(peer, buffer, sizeof(buffer), 0) > 0) {
        }
    }
    ::closesocket(peer);
}

void PathServer::Forward(SOCKET peer, std::string request, int port) {
    // The whole request: its head, and the body its length announces.
    const size_t headEnd = request.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        return;
    }
    // Header names may come in any letter case, so the search runs on a lowered copy. It holds the
    // head only, so a body with the same words cannot match; the 15 below is the length of
    // "content-length:".
    std::string lower = request.substr(0, headEnd);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t length = lower.find("content-length:");
    const size_t bodySize =
        length == std::string::npos ? 0 : std::strtoul(lower.c_str() + length + 15, nullptr, 10);
    char buffer[16384];
    // Part of the body may have arrived with the head, so the total size is compared, with 4 for
    // the blank line's CR LF CR LF.
    while (request.size() < headEnd + 4 + bodySize) {
        const int got = ::recv(peer, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            return;
        }
        request.append(buffer, static_cast<size_t>(got));
    }
    // One exchange per connection, so that the reply ends with it.
    request.insert(headEnd + 2, "Connection: close\r\n");
    SOCKET service = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    address.sin_port = ::htons(static_cast<u_short>(port));
    if (::connect(service, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        SendAll(service, request);
        // Relays until the service closes its side, which the added Connection: close asks for;
        // without it this loop could wait on an idle connection.
        for (int got; (got = ::recv(service, buffer, sizeof(buffer), 0)) > 0;) {
            SendAll(peer, std::string(buffer, static_cast<size_t>(got)));
        }
    }
    ::closesocket(service);
    ::shutdown(peer, SD_SEND);
}

MainStandIn::MainStandIn() {
    Create(nullptr, L"main", WS_OVERLAPPEDWINDOW, 0, RECT{100, 100, 850, 590});
    ::ShowWindow(Hwnd(), SW_SHOWNOACTIVATE);
}

MainStandIn::~MainStandIn() = default;

LRESULT MainStandIn::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    // The request is counted and goes no further, so the window stays open for the test to
    // inspect.
    if (message == WM_CLOSE) {
        ++closeRequests_;
        return 0;
    }
    return tomelo::Window::HandleMessage(message, wparam, lparam);
}

bool LoadPack(LanguagePacks& packs, const wchar_t* file) {
    return packs.LoadPack(testsupport::ExecutableFolder() + L"lang\\" + file);
}

std::vector<DWORD> ProgramProcesses() {
    std::vector<DWORD> found;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return found;
    }
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (::lstrcmpiW(entry.szExeFile, L"tomelo.exe") == 0) {
            found.push_back(entry.th32ProcessID);
        }
    }
    ::CloseHandle(snapshot);
    return found;
}

// Matches by image name alone, so copies started from other folders end too. Termination is
// asynchronous, hence the wait of up to 10 seconds before a caller touches the program's files; a
// process that cannot be opened is passed over.
void EndPrograms() {
    for (DWORD pid : ProgramProcesses()) {
        HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (process != nullptr) {
            ::TerminateProcess(process, 99);
            ::WaitForSingleObject(process, 10000);
            ::CloseHandle(process);
        }
    }
}

}  // namespace updatetest
