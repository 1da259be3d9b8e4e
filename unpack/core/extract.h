// The extraction driver: lists, tests or extracts one archive into a destination folder.
#pragma once

#include <string>

#include "archive.h"

namespace unpack {

// Exit statuses of the extractor.
enum ExitStatus : int {
    kExitOk = 0,
    kExitWarning = 1,      // entries skipped: unsafe names, links, existing files without -y
    kExitDamaged = 2,      // damaged archive, or not an archive
    kExitChecksum = 3,     // data decoded but its checksum did not match
    kExitUnsupported = 4,  // multi-volume, unknown method, dictionary over the limit
    kExitEncrypted = 5,    // encrypted archive or entries
    kExitWrite = 6,        // a file or folder could not be written
    kExitUsage = 7,        // bad command line
    kExitOpen = 8,         // the archive file could not be opened
};

enum class Command { Extract, List, Test };

struct Options {
    Command command = Command::Extract;
    bool overwrite = false;   // -y: replace existing files without asking
    std::string destination;  // UTF-8; empty means the current folder
    Limits limits;
};

// Receives the extractor's output: progress lines and one line per problem.
class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void Info(const std::string& line) = 0;
    virtual void Problem(const std::string& line) = 0;
};

// Runs one command over the archive at `archive_path` (UTF-8) and returns the exit status.
int Run(const std::string& archive_path, const Options& options, Reporter& reporter);

}  // namespace unpack
