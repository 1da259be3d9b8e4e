// UnPack: a console RAR extractor.
//   UnPack <command> [-y] <archive> [<destination folder>\]
// Commands: x (extract with folders), l (list), t (test). Switches may come before or after the
// command: the updater runs "UnPack.bin -y x package.rar ..\".
#include <cstdio>
#include <string>
#include <vector>

#include "extract.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "fs.h"
#endif

namespace {

const char kUsage[] =
    "Usage: UnPack <command> [-y] <archive.rar> [<destination folder>\\]\n"
    "  x   extract files with their folders\n"
    "  l   list the archive's contents\n"
    "  t   test the archive's files\n"
    "  -y  overwrite existing files without asking\n";

// Sends normal lines to stdout and problems to stderr through one shared Print, so a caller can
// redirect the two apart.
class ConsoleReporter : public unpack::Reporter {
public:
    void Info(const std::string& line) override { Print(stdout, line); }
    void Problem(const std::string& line) override { Print(stderr, line); }

private:
    static void Print(FILE* stream, const std::string& line) {
#ifdef _WIN32
        // Unicode names reach a console window intact through WriteConsoleW.
        HANDLE h = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
        DWORD mode;
        // GetConsoleMode fails for a handle that is a file or a pipe, so redirected output falls
        // through to fwrite below and gets the line's bytes unconverted.
        if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
            std::wstring w = unpack::fs::Widen(line + "\n");
            DWORD written;
            WriteConsoleW(h, w.data(), DWORD(w.size()), &written, nullptr);
            return;
        }
#endif
        std::fwrite(line.data(), 1, line.size(), stream);
        std::fputc('\n', stream);
        // Flushed after each line, so that a program reading through a pipe sees progress while a
        // long extraction still runs.
        std::fflush(stream);
    }
};

// Sorts the arguments in one pass: switches set options, the first other argument is the command
// and the rest are operands. "-y x package.rar ..\" gives overwrite, command x and two operands.
// Usage errors return before Run opens anything.
int Main(const std::vector<std::string>& args) {
    ConsoleReporter reporter;
    unpack::Options options;
    std::string command;
    std::vector<std::string> operands;
    bool switches_done = false;
    for (const std::string& arg : args) {
        // After "--" a name that starts with '-' is taken as it is. The size check in the next
        // branch also lets a lone "-" through as an ordinary argument.
        if (!switches_done && arg == "--") {
            switches_done = true;
        } else if (!switches_done && arg.size() > 1 && arg[0] == '-') {
            if (arg == "-y" || arg == "-Y") {
                options.overwrite = true;
            } else {
                reporter.Problem("Unknown switch " + arg);
                std::fputs(kUsage, stderr);
                return unpack::kExitUsage;
            }
        } else if (command.empty()) {
            command = arg;
        } else {
            operands.push_back(arg);
        }
    }
    if (command == "x" || command == "X") {
        options.command = unpack::Command::Extract;
    } else if (command == "l" || command == "L") {
        options.command = unpack::Command::List;
    } else if (command == "t" || command == "T") {
        options.command = unpack::Command::Test;
    } else {
        if (!command.empty()) reporter.Problem("Unknown command " + command);
        std::fputs(kUsage, stderr);
        return unpack::kExitUsage;
    }
    // Only extraction takes a destination, so "l a.rar out" ends here with too many arguments.
    const size_t max_operands = options.command == unpack::Command::Extract ? 2 : 1;
    if (operands.empty() || operands.size() > max_operands) {
        reporter.Problem(operands.empty() ? "No archive given" : "Too many arguments");
        std::fputs(kUsage, stderr);
        return unpack::kExitUsage;
    }
    // Two operands can only mean extraction here, because the limit above has turned them away for
    // l and t.
    if (operands.size() == 2) options.destination = operands[1];
    return unpack::Run(operands[0], options, reporter);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    // Wide arguments become narrow strings here, so Main handles one string type on both
    // platforms; the program name is left out.
    for (int i = 1; i < argc; ++i) args.push_back(unpack::fs::Narrow(argv[i]));
    return Main(args);
}
#else
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return Main(args);
}
#endif
