/*
 * Runs the real service binary for the tests and talks to it over plain sockets. A ServiceProcess
 * creates a temporary folder, initialises the data in it and starts the service on a port the
 * system picks; the port is learnt from the first line the service prints. Stop, Kill and Restart
 * act on the child process held in pid_, where -1 means that none runs, while the data and the log
 * outlast a restart. Post, Get and the home page helpers all go through RawExchange, which opens
 * one connection per request and returns the parsed reply.
 */
#include "service_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base64.h"

namespace tomelo::service::test {
namespace {

// The local address for this thread's connections; empty leaves the choice to the system. Being
// per thread, it lets parallel test threads appear as different clients.
thread_local std::string client_address;

// Header names are stored in lower case so that lookups do not depend on how the server writes
// them. The cast is needed because tolower is undefined for negative char values.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

ServiceProcess::ServiceProcess(const std::vector<std::string>& extra_options) {
    char pattern[] = "/tmp/tomelo-service-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    temp_dir_ = pattern;
    data_dir_ = temp_dir_ / "data";
    std::string init = std::string(TOMELO_SERVICE_BIN) + " --init " + data_dir_.string() +
                       " --password-iterations 2000 > /dev/null";
    if (std::system(init.c_str()) != 0) throw std::runtime_error("--init failed");

    if (!Start(extra_options)) {
        // The destructor does not run when a constructor throws, so the child has to be ended and
        // waited for here.
        Stop();
        throw std::runtime_error("the service did not start");
    }
}

// Stop does nothing after a Kill, so this also serves to start again after a crash. The port may
// differ afterwards, so callers have to ask for it anew.
bool ServiceProcess::Restart(const std::vector<std::string>& extra_options) {
    Stop();
    return Start(extra_options);
}

bool ServiceProcess::Start(const std::vector<std::string>& extra_options) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::string log = (temp_dir_ / "service.log").string();
        // Opened for appending, so Log returns the messages of every start of this object.
        freopen(log.c_str(), "a", stderr);
        std::vector<std::string> args = {
            TOMELO_SERVICE_BIN, "--data",  data_dir_.string(),      "--port", "0",
            "--max-body",       "1048576", "--password-iterations", "2000"};
        args.insert(args.end(), extra_options.begin(), extra_options.end());
        // The pointers refer to the strings in `args`, which must not change after this loop.
        // execv needs the null pointer as the end mark.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(TOMELO_SERVICE_BIN, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output that
        // the child inherited from the test program.
        _exit(127);
    }
    // With its own copy of the write end open, the parent would never see the end of the pipe if
    // the child died before printing a line.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const std::string prefix = "listening on ";
    // False means that the service ended or printed something else first. pid_ stays set, so Stop
    // can still collect the child.
    if (line.rfind(prefix, 0) != 0) return false;
    url_ = line.substr(prefix.size());
    port_ = std::atoi(url_.substr(url_.rfind(':') + 1).c_str());
    return true;
}

// Returns the service's exit code, or -1 when nothing was running or a signal ended it. Waiting
// has no time limit.
int ServiceProcess::Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// SIGKILL gives the service no chance to clean up, as in a crash. The wait removes the dead child,
// so its id is free when the next start comes.
void ServiceProcess::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

ServiceProcess::~ServiceProcess() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(temp_dir_, ec);
}

std::string ServiceProcess::Log() const {
    std::ifstream in(temp_dir_ / "service.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

CommandResult RunService(const std::vector<std::string>& args, const std::string& input) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        // The child must also drop its copy of in[1], or its standard input would never end, even
        // after the parent closes its own.
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        std::vector<std::string> all = {TOMELO_SERVICE_BIN};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(TOMELO_SERVICE_BIN, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (!input.empty()) (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    CommandResult result;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Works byte by byte, so a Chinese character becomes three escapes: 作 gives %E4%BD%9C, and a space
// gives %20. The bytes are unsigned to keep the shift within the 16 digits.
std::string FormEscape(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

RawReply RawExchange(int port, const std::string& request) {
    RawReply reply;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port of the local address stays 0, so the system picks a free one.
    if (!client_address.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, client_address.c_str(), &local.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(fd);
            return reply;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return reply;
    }
    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a connection closed by the service into an error instead of a SIGPIPE
        // that would end the test. A failed send only stops the sending; a reply already on its
        // way, such as a refusal, is still read.
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    std::string data;
    char buffer[65536];
    size_t head_end = std::string::npos;
    long long length = -1;
    for (;;) {
        // The reply is complete at head, four separator bytes and announced length: a head of 100
        // bytes and a length of 20 end at 124. Without a length, reading goes on until the service
        // closes.
        if (head_end != std::string::npos && length >= 0 &&
            data.size() >= head_end + 4 + size_t(length))
            break;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, size_t(n));
        if (head_end == std::string::npos &&
            (head_end = data.find("\r\n\r\n")) != std::string::npos) {
            reply.head = data.substr(0, head_end);
            size_t pos = reply.head.find("\r\n");
            // `pos` stands on the line break before each header line, so the status line is
            // skipped. A repeated header keeps its last value.
            while (pos != std::string::npos && pos < reply.head.size()) {
                size_t end = reply.head.find("\r\n", pos + 2);
                std::string line = reply.head.substr(
                    pos + 2, end == std::string::npos ? std::string::npos : end - pos - 2);
                size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string value = line.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(' '));
                    reply.headers[Lower(line.substr(0, colon))] = value;
                }
                pos = end;
            }
            if (reply.headers.count("content-length"))
                length = std::atoll(reply.headers["content-length"].c_str());
        }
    }
    close(fd);
    if (head_end == std::string::npos) return reply;
    // The three digits follow the nine characters of "HTTP/1.1 ".
    reply.status = std::atoi(reply.head.substr(9, 3).c_str());
    reply.body = data.substr(head_end + 4);
    if (length >= 0 && reply.body.size() > size_t(length)) reply.body.resize(size_t(length));
    return reply;
}

RawReply Post(int port, const std::string& path, const std::string& body,
              const std::string& content_type, const std::string& extra_headers) {
    // extra_headers is inserted as it is, so each header in it must end with its own line break.
    return RawExchange(port, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n" + extra_headers +
                                 "Content-Type: " + content_type + "\r\nConnection: close\r\n\r\n" +
                                 body);
}

RawReply Get(int port, const std::string& path, const std::string& extra_headers) {
    return RawExchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers +
                                 "Connection: close\r\n\r\n");
}

// Remembers the address set before, so these objects can be nested; each has to end on the thread
// that made it.
ScopedClientAddress::ScopedClientAddress(const std::string& address) : previous_(client_address) {
    client_address = address;
}

ScopedClientAddress::~ScopedClientAddress() {
    client_address = previous_;
}

std::string HomeSession(int port, const std::string& home_path, const std::string& password) {
    RawReply r = Post(port, home_path, "password=" + FormEscape(password));
    std::string cookie = r.headers["set-cookie"];
    if (r.status != 303 || cookie.empty()) return {};
    // Only the name and value go back to the service; attributes after the first semicolon are cut
    // off.
    return "Cookie: " + cookie.substr(0, cookie.find(';')) + "\r\n";
}

RawReply OwnHomePage(int port, const std::string& userid, const std::string& password) {
    const std::string path = "/user/home.html/" + EncodeBase64("TomeloID" + userid);
    // If the sign-in fails, the header is empty and the page is requested without a session.
    return Get(port, path, HomeSession(port, path, password));
}

}  // namespace tomelo::service::test
