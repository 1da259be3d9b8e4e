// Starts tomelo-service on a free loopback port with a fresh demo data folder, and talks to it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tomelo::service::test {

class ServiceProcess {
public:
    // Creates a demo data folder in a new temporary folder and starts the service on it, with
    // the extra options given.
    explicit ServiceProcess(const std::vector<std::string>& extra_options = {});
    // Stops the service (SIGTERM) unless Stop() did, and removes the folder.
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& url() const { return url_; }
    int port() const { return port_; }
    const std::filesystem::path& data_dir() const { return data_dir_; }
    // Sends SIGTERM and waits; the exit status (-1 when it did not end normally).
    int Stop();
    // Kills the service outright (SIGKILL), as a crash or an operator would, and waits for it.
    void Kill();
    // Stops the service and starts it again on the same data folder with these options.
    bool Restart(const std::vector<std::string>& extra_options = {});
    // A folder for the test's own files, removed with the rest.
    std::filesystem::path scratch_dir() const { return temp_dir_; }
    // The service's log (standard error) so far.
    std::string Log() const;

private:
    bool Start(const std::vector<std::string>& extra_options);

    std::filesystem::path temp_dir_, data_dir_;
    pid_t pid_ = -1;
    std::string url_;
    int port_ = 0;
};

struct CommandResult {
    int status = -1;     // exit status, -1 when it did not end normally
    std::string output;  // standard output and standard error
};
// Runs tomelo-service with the arguments (no shell), `input` on its standard input.
CommandResult RunService(const std::vector<std::string>& args, const std::string& input = "");

// Percent-encoding of a form value: unreserved characters stay, every other byte is %XX.
std::string FormEscape(const std::string& text);

struct RawReply {
    int status = 0;
    std::string head;                            // status line and header lines
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

// Sends the bytes as they are over a new connection to 127.0.0.1:port and reads the reply up
// to the announced Content-Length (or until the connection closes).
RawReply RawExchange(int port, const std::string& request);
RawReply Post(int port, const std::string& path, const std::string& body,
              const std::string& content_type = "application/x-www-form-urlencoded",
              const std::string& extra_headers = "");
RawReply Get(int port, const std::string& path, const std::string& extra_headers = "");

// While it lives, the connections of this thread come from another loopback address (such as
// "127.0.0.2"): a second client machine as the service sees it.
class ScopedClientAddress {
public:
    explicit ScopedClientAddress(const std::string& address);
    ~ScopedClientAddress();
    ScopedClientAddress(const ScopedClientAddress&) = delete;
    ScopedClientAddress& operator=(const ScopedClientAddress&) = delete;

private:
    std::string previous_;
};

// Signs in on the account home page with the password: the "Cookie: ..." header line of its
// session, empty when the sign-in was refused.
std::string HomeSession(int port, const std::string& home_path, const std::string& password);
// The account home page of a user id as its owner sees it (signed in with the password).
RawReply OwnHomePage(int port, const std::string& userid, const std::string& password);

}  // namespace tomelo::service::test
