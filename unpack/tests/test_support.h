// Helpers of the extractor's tests: SHA-256, the fixture list, temporary folders, file trees,
// and running the console program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace unpack::testing {

std::string Sha256Hex(const std::string& data);
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& data);

// The shared fixtures folder (../shared/fixtures of the repository).
std::filesystem::path FixturesDir();

struct ExpectedArchive {
    std::string name;                          // file name under valid/
    std::string format;                        // "RAR4" or "RAR5"
    std::map<std::string, std::string> files;  // relative path ('/') -> SHA-256
};
// valid/ archives of rar/expected.json.
std::vector<ExpectedArchive> LoadExpected();

// Regular files below `root` (relative paths with '/') -> SHA-256. Anything that is neither a
// regular file nor a folder is listed with the value "special". Without `hash` regular files
// are listed with the value "file".
std::map<std::string, std::string> Tree(const std::filesystem::path& root, bool hash = true);

// A fresh folder removed at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

bool HaveRar4();

// Runs the console extractor with `args`; returns its exit status and its output.
struct ProgramResult {
    int status = -1;
    std::string output;
};
ProgramResult RunUnpack(const std::vector<std::string>& args);

}  // namespace unpack::testing
