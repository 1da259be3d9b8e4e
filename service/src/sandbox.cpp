#include "sandbox.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "unique_fd.h"

namespace tomelo::service {
namespace {

namespace fs = std::filesystem;

// The kernel's interface, declared here so that older system headers do not narrow it.
struct RulesetAttr {
    uint64_t handled_access_fs;
    uint64_t handled_access_net;  // ABI 4 on
};

struct __attribute__((packed)) PathBeneathAttr {
    uint64_t allowed_access;
    int32_t parent_fd;
};

constexpr int kRulePathBeneath = 1;
constexpr uint32_t kCreateRulesetVersion = 1;

constexpr uint64_t kExecute = 1ULL << 0;
constexpr uint64_t kWriteFile = 1ULL << 1;
constexpr uint64_t kReadFile = 1ULL << 2;
constexpr uint64_t kReadDir = 1ULL << 3;
constexpr uint64_t kRemoveDir = 1ULL << 4;
constexpr uint64_t kRemoveFile = 1ULL << 5;
constexpr uint64_t kMakeChar = 1ULL << 6;
constexpr uint64_t kMakeDir = 1ULL << 7;
constexpr uint64_t kMakeReg = 1ULL << 8;
constexpr uint64_t kMakeSock = 1ULL << 9;
constexpr uint64_t kMakeFifo = 1ULL << 10;
constexpr uint64_t kMakeBlock = 1ULL << 11;
constexpr uint64_t kMakeSym = 1ULL << 12;
constexpr uint64_t kRefer = 1ULL << 13;     // ABI 2
constexpr uint64_t kTruncate = 1ULL << 14;  // ABI 3
constexpr uint64_t kIoctlDev = 1ULL << 15;  // ABI 5
constexpr uint64_t kNetBindTcp = 1ULL << 0;
constexpr uint64_t kNetConnectTcp = 1ULL << 1;

// Everything that a ruleset of this ABI version can forbid on files.
uint64_t HandledFileAccess(int abi) {
    uint64_t access = kExecute | kWriteFile | kReadFile | kReadDir | kRemoveDir | kRemoveFile |
                      kMakeChar | kMakeDir | kMakeReg | kMakeSock | kMakeFifo | kMakeBlock |
                      kMakeSym;
    if (abi >= 2) access |= kRefer;
    if (abi >= 3) access |= kTruncate;
    if (abi >= 5) access |= kIoctlDev;
    return access;
}

// Allows `access` beneath `path`; a path that does not exist is passed over.
bool Allow(int ruleset, const fs::path& path, uint64_t access, std::string* why) {
    UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (fd.get() < 0) return errno == ENOENT || errno == ENOTDIR || errno == EACCES;
    PathBeneathAttr rule{access, fd.get()};
    // Rights that only folders have are refused on a file: keep those of a file then.
    if (!fs::is_directory(path))
        rule.allowed_access &= kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;
    if (syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0) != 0) {
        *why = "cannot allow " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

int SandboxAbi() {
    long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
    return abi < 0 ? 0 : int(abi);
}

bool EnterConversionSandbox(const fs::path& job_dir, const std::vector<std::string>& tools,
                            std::string* why) {
    const int abi = SandboxAbi();
    if (abi < 1) {
        *why = "the kernel offers no Landlock";
        return false;
    }
    const uint64_t handled = HandledFileAccess(abi);
    RulesetAttr attr{handled, abi >= 4 ? kNetBindTcp | kNetConnectTcp : 0};
    // Before ABI 4 the structure ends after the file rights.
    size_t size = abi >= 4 ? sizeof attr : sizeof attr.handled_access_fs;
    UniqueFd ruleset(int(syscall(SYS_landlock_create_ruleset, &attr, size, 0)));
    if (ruleset.get() < 0) {
        *why = std::string("cannot create a Landlock ruleset: ") + std::strerror(errno);
        return false;
    }
    const uint64_t read = kReadFile | kReadDir;
    const uint64_t run = read | kExecute;
    // Programs, libraries, their data and the font set-up; the kernel's views of this process.
    for (const char* system : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
                               "/var/cache/fontconfig", "/proc", "/sys/devices/system/cpu"}) {
        if (!Allow(ruleset.get(), system, run, why)) return false;
    }
    // Of /etc only what loaders, fonts and LibreOffice read; not the accounts' files.
    for (const char* config : {"/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d",
                               "/etc/fonts", "/etc/localtime", "/etc/libreoffice",
                               "/etc/alternatives", "/etc/nsswitch.conf", "/etc/mime.types"}) {
        if (!Allow(ruleset.get(), config, read, why)) return false;
    }
    for (const char* device : {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/random"}) {
        if (!Allow(ruleset.get(), device, read | kWriteFile, why)) return false;
    }
    // A tool outside those folders (an installation of its own): its folder, and the one above
    // it unless that is a top-level folder such as /tmp or /home.
    for (const std::string& tool : tools) {
        if (tool.empty()) continue;
        std::error_code ec;
        fs::path folder = fs::canonical(tool, ec).parent_path();
        if (ec) continue;
        if (!Allow(ruleset.get(), folder, run, why)) return false;
        fs::path above = folder.parent_path();
        if (std::distance(above.begin(), above.end()) > 2 && !Allow(ruleset.get(), above, run, why))
            return false;
    }
    if (!Allow(ruleset.get(), job_dir, handled, why)) return false;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        *why = std::string("cannot set no_new_privs: ") + std::strerror(errno);
        return false;
    }
    if (syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
        *why = std::string("cannot enter the Landlock ruleset: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace tomelo::service
