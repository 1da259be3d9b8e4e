// The updater under Wine: a stand-in program that finishes closing is waited for, one that keeps
// running is ended, the package replaces the program's files, the extractor is removed and the
// new program starts from the update folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "command_line.h"
#include "rar_writer.h"

namespace {
namespace fsys = std::filesystem;
using unpack::testing::WriterEntry;

fsys::path BuildFile(const char* unix_path) {
    return fsys::path(std::string("Z:") + unix_path);
}

std::string Read(const fsys::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const fsys::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary);
    out.write(data.data(), std::streamsize(data.size()));
}

// Waits for a file that another process writes while it runs on: polls until it has bytes. The
// bound only ends a test whose process never wrote it; it is generous for a loaded machine.
bool WaitForFile(const fsys::path& p, int ms = 60000) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (fsys::exists(p) && !Read(p).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

struct Process {
    HANDLE handle = nullptr;
    ~Process() {
        if (handle) {
            if (WaitForSingleObject(handle, 0) == WAIT_TIMEOUT) TerminateProcess(handle, 1);
            CloseHandle(handle);
        }
    }
};

bool Start(Process& p, const fsys::path& program, const std::vector<std::wstring>& args,
           const fsys::path& folder) {
    std::vector<std::wstring> all = {program.filename().wstring()};
    all.insert(all.end(), args.begin(), args.end());
    std::wstring line = package::CommandLine(all);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.wstring().c_str(), &si, &pi)) {
        return false;
    }
    CloseHandle(pi.hThread);
    p.handle = pi.hProcess;
    return true;
}

// Runs the updater as the program starts it: "Package.exe" in the update folder, which is the
// current folder, with the package name as the only argument (or none), and waits for it to end:
// it waits for the extractor itself, so what the extractor did is done when it returns.
constexpr DWORD kUpdaterStartFailed = DWORD(-1);
constexpr DWORD kUpdaterStillRunning = DWORD(-2);
DWORD RunUpdater(const fsys::path& update, const std::vector<std::wstring>& args) {
    Process p;
    if (!Start(p, update / "Package.exe", args, update)) return kUpdaterStartFailed;
    // A bound for a hung updater only: it usually ends within a few seconds.
    if (WaitForSingleObject(p.handle, 120000) != WAIT_OBJECT_0) return kUpdaterStillRunning;
    DWORD code = 1;
    GetExitCodeProcess(p.handle, &code);
    return code;
}

class Updater : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fsys::temp_directory_path() / ("package-test-" + std::to_string(GetTickCount()) +
                                               "-" + std::to_string(GetCurrentProcessId()));
        prog_ = root_ / "prog";
        update_ = prog_ / "Update";
        fsys::create_directories(update_);
        probe_ = Read(BuildFile(PACKAGE_PROBE));
        ASSERT_FALSE(probe_.empty());
        fsys::copy_file(BuildFile(PACKAGE_PROGRAM), update_ / "Package.exe");
        fsys::copy_file(BuildFile(UNPACK_PROGRAM), update_ / "UnPack.bin");
        Write(prog_ / "tomelo.exe", probe_);
        Write(prog_ / "data.txt", "old data");
    }
    void TearDown() override {
        std::error_code ec;
        fsys::remove_all(root_, ec);
    }
    void StartOldProgram(const std::vector<std::wstring>& args = {L"--wait"}) {
        ASSERT_TRUE(Start(old_, prog_ / "tomelo.exe", args, prog_));
        ASSERT_TRUE(WaitForFile(prog_ / "tomelo.exe.log"));
    }

    fsys::path root_, prog_, update_;
    std::string probe_;
    Process old_;
};

TEST_F(Updater, ReplacesTheProgramFilesAndStartsTheNewProgram) {
    StartOldProgram();
    const std::string new_program = probe_ + "NEW VERSION";  // bytes after the image are inert
    Write(update_ / "tomelo112.rar",
          unpack::testing::WriteRar5({{"tomelo.exe", new_program},
                                      {"data.txt", "new data"},
                                      {"lang", "", WriterEntry::Kind::Directory},
                                      {"lang/en.xml", "<lang/>"}}));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunUpdater(update_, {L"tomelo112.rar"}), 0u);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    std::printf("updater run: %lld ms\n", static_cast<long long>(ms));

    // The updater waited for the forced end of the old program.
    EXPECT_EQ(WaitForSingleObject(old_.handle, 60000), WAIT_OBJECT_0) << "old program still runs";
    EXPECT_EQ(Read(prog_ / "tomelo.exe"), new_program);
    EXPECT_EQ(Read(prog_ / "data.txt"), "new data");
    EXPECT_EQ(Read(prog_ / "lang" / "en.xml"), "<lang/>");
    EXPECT_FALSE(fsys::exists(update_ / "UnPack.bin"));
    EXPECT_TRUE(fsys::exists(update_ / "Package.exe"));
    EXPECT_TRUE(fsys::exists(update_ / "tomelo112.rar"));
    // The new program started without arguments, in the update folder (the updater does not
    // wait for it).
    ASSERT_TRUE(WaitForFile(update_ / "tomelo.exe.log"));
    EXPECT_EQ(Read(update_ / "tomelo.exe.log"), "\n");
}

TEST_F(Updater, WaitsForAProgramThatFinishesClosing) {
    // The program still saves for a moment after it started the updater.
    StartOldProgram({L"--linger", L"2500"});
    Write(update_ / "p.rar", unpack::testing::WriteRar5({{"data.txt", "new data"}}));
    EXPECT_EQ(RunUpdater(update_, {L"p.rar"}), 0u);
    EXPECT_TRUE(fsys::exists(prog_ / "tomelo.exe.ended")) << "the closing program was cut off";
    EXPECT_EQ(Read(prog_ / "data.txt"), "new data");
}

TEST_F(Updater, WithoutAnArgumentNothingIsTouched) {
    StartOldProgram();
    EXPECT_EQ(RunUpdater(update_, {}), 0u);
    // The updater has ended: whatever it would have done to the program is done.
    EXPECT_EQ(WaitForSingleObject(old_.handle, 0), WAIT_TIMEOUT) << "the program was ended";
    EXPECT_TRUE(fsys::exists(update_ / "UnPack.bin"));
    EXPECT_EQ(Read(prog_ / "data.txt"), "old data");
    EXPECT_FALSE(fsys::exists(update_ / "tomelo.exe.log"));
}

TEST_F(Updater, PackageNamesWithShellCharactersReachTheExtractorAsOneArgument) {
    const std::wstring names[] = {L"a.rar & echo pwned > pwned.txt", L"b.rar | echo pwned",
                                  L"-y.rar", L"c d.rar\" & echo pwned > pwned2.txt & \"",
                                  L"\\\\evil\\share\\x.rar\\"};
    for (const auto& name : names) {
        fsys::remove(update_ / "UnPack.bin.log");
        Write(update_ / "UnPack.bin", probe_);  // records its arguments
        ASSERT_EQ(RunUpdater(update_, {name}), 0u);
        // The updater waited for the extractor: its log is complete now.
        ASSERT_TRUE(fsys::exists(update_ / "UnPack.bin.log")) << "the extractor did not run";
        std::wstring expected = L"-y|x|--|" + name + L"|..\\\n";
        std::string got = Read(update_ / "UnPack.bin.log");
        std::wstring wide(got.begin(), got.end());
        EXPECT_EQ(wide, expected);
        EXPECT_FALSE(fsys::exists(update_ / "UnPack.bin"));
    }
    for (const char* f : {"pwned.txt", "pwned2.txt"}) {
        EXPECT_FALSE(fsys::exists(update_ / f));
        EXPECT_FALSE(fsys::exists(prog_ / f));
    }
}

TEST_F(Updater, APackageNameLikeASwitchIsUnpackedAsAName) {
    Write(update_ / "-t.rar", unpack::testing::WriteRar5({{"data.txt", "new data"}}));
    EXPECT_EQ(RunUpdater(update_, {L"-t.rar"}), 0u);
    EXPECT_EQ(Read(prog_ / "data.txt"), "new data");
}

TEST_F(Updater, EndsOnlyTheProgramOfItsOwnInstallation) {
    // Another installation's program of the same name runs beside this one.
    const fsys::path other = root_ / "other";
    fsys::create_directories(other);
    Write(other / "tomelo.exe", probe_);
    Process another;
    ASSERT_TRUE(Start(another, other / "tomelo.exe", {L"--wait"}, other));
    ASSERT_TRUE(WaitForFile(other / "tomelo.exe.log"));
    StartOldProgram();
    Write(update_ / "p.rar", unpack::testing::WriteRar5({{"data.txt", "new data"}}));
    EXPECT_EQ(RunUpdater(update_, {L"p.rar"}), 0u);
    EXPECT_EQ(WaitForSingleObject(old_.handle, 60000), WAIT_OBJECT_0) << "its own still runs";
    EXPECT_EQ(WaitForSingleObject(another.handle, 0), WAIT_TIMEOUT) << "the other one was ended";
    EXPECT_EQ(Read(prog_ / "data.txt"), "new data");
}

TEST(CommandLine, QuotesOnlyWhereNeeded) {
    EXPECT_EQ(package::CommandLine({L"UnPack.bin", L"-y", L"x", L"p.rar", L"..\\"}),
              L"UnPack.bin -y x p.rar ..\\");
    EXPECT_EQ(package::QuoteArgument(L"a b\\"), L"\"a b\\\\\"");
    EXPECT_EQ(package::QuoteArgument(L"say \"hi\""), L"\"say \\\"hi\\\"\"");
    EXPECT_EQ(package::QuoteArgument(L""), L"\"\"");
}

}  // namespace
