// The update road with the real programs: tomelo.exe of this build (version 111) in a program
// folder laid out as an installation, against the fixture's tomelo-service, which offers the
// next version packaged by tomelo-package and signed by the service. The package is verified and
// handed to Package.exe, which waits for the program to end, unpacks with UnPack.bin and starts
// the new program. A tampered package and one signed with another key are refused: nothing is
// replaced and the old program keeps running.
#include <gtest/gtest.h>

#include <string>

#include "ids.h"
#include "main_e2e_support.h"
#include "support.h"
#include "update_support.h"

namespace {

using testsupport::PathExists;
using testsupport::ReadBytes;
using updatetest::TheFixture;

// A window of the program's message box: its buttons are 1.. (the update dialog has only its
// Cancel, 2), and it has none of the main window's tabs.
bool IsMessageBox(HWND window) {
    return ::GetDlgItem(window, 1) != nullptr &&
           ::GetDlgItem(window, ids::cmd::TabShelf) == nullptr;
}

// Puts the service's package file back as it was, whatever a test did to it.
class PackageRestorer {
public:
    explicit PackageRestorer(std::wstring path)
        : path_(std::move(path)), bytes_(ReadBytes(path_)) {}
    ~PackageRestorer() { testsupport::WriteBytes(path_, bytes_); }
    const std::string& Bytes() const { return bytes_; }

private:
    std::wstring path_;
    std::string bytes_;
};

bool IsMainWindow(HWND window) {
    return ::GetDlgItem(window, ids::cmd::TabShelf) != nullptr;
}

// How often the service log shows a GET of the path (the log names paths without queries).
int Requests(const std::string& path) {
    const std::string log = ReadBytes(TheFixture().state + L"service.log");
    const std::string needle = " GET " + path + " ";
    int count = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

class UpdateRoad : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_FIXTURE();
        updatetest::EndPrograms();
        e2e::ResetProfile();
        // A signed-in account: the program goes straight to the main window.
        e2e::SetProfileValue(L"Id", L"123456789");
        e2e::SetProfileValue(L"Name", L"Update test");
        folder_ = std::make_unique<e2e::ProgramFolder>(TheFixture().url);
        ASSERT_TRUE(testsupport::CopyTo(TheFixture().publisherKey, *folder_ / L"update-key.der"));
        oldProgram_ = ReadBytes(*folder_ / L"tomelo.exe");
        config_ = ReadBytes(*folder_ / L"tomelo.xml");
    }
    void TearDown() override {
        updatetest::EndPrograms();
        e2e::ResetProfile();
    }

    // Starts the program and accepts the update notice.
    void StartAndAccept(e2e::Program& program) {
        ASSERT_TRUE(program.Started());
        HWND notice = program.WaitWindow(IsMessageBox, 60000);
        ASSERT_NE(notice, nullptr) << "no update notice:\n" << program.Describe();
        e2e::SaveShot(notice, L"update-notice");
        e2e::Press(notice, 1);
        // The next box is another one.
        ASSERT_TRUE(e2e::WaitFor([notice] { return !::IsWindowVisible(notice); }, 30000));
    }

    std::wstring UpdateFolder() const { return *folder_ / L"Update\\"; }

    std::unique_ptr<e2e::ProgramFolder> folder_;
    std::string oldProgram_;
    std::string config_;
};

TEST_F(UpdateRoad, TheNewVersionIsVerifiedHandedOverAndRuns) {
    const std::string packagePath = "/software/package/tomelo" + TheFixture().version + ".rar";
    const int checksBefore = Requests("/software/update");
    const int downloadsBefore = Requests(packagePath);
    const std::string next = ReadBytes(testsupport::ExecutableFolder() + L"tomelo-next.exe");
    ASSERT_FALSE(next.empty());

    const DWORD start = ::GetTickCount();
    e2e::Program program(*folder_);
    StartAndAccept(program);
    // The old program closes by itself: its closing save runs, then the updater takes over.
    DWORD code = 1;
    ASSERT_TRUE(program.WaitExit(60000, &code)) << program.Describe();
    EXPECT_EQ(code, 0u);
    const DWORD ended = ::GetTickCount();
    std::printf("update road: notice to the old program's end in %lu ms\n",
                static_cast<unsigned long>(ended - start));

    // The new program runs from the program folder and shows its main window.
    DWORD newPid = 0;
    HWND main = nullptr;
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
            for (DWORD pid : updatetest::ProgramProcesses()) {
                for (HWND window : e2e::VisibleWindows(pid)) {
                    if (IsMainWindow(window)) {
                        newPid = pid;
                        main = window;
                        return true;
                    }
                }
            }
            return false;
        },
        90000))
        << "the new program did not start";
    std::printf("update road: the old program's end to the new main window in %lu ms\n",
                static_cast<unsigned long>(::GetTickCount() - ended));
    EXPECT_NE(newPid, program.Pid());
    EXPECT_EQ(ReadBytes(*folder_ / L"tomelo.exe"), next) << "the program was not replaced";
    EXPECT_EQ(ReadBytes(*folder_ / L"tomelo.xml"), config_) << "the settings were replaced";
    EXPECT_TRUE(PathExists(UpdateFolder() + L"tomelo" +
                           std::wstring(TheFixture().version.begin(), TheFixture().version.end()) +
                           L".rar"));
    EXPECT_TRUE(PathExists(UpdateFolder() + L"Package.exe"));
    EXPECT_FALSE(PathExists(UpdateFolder() + L"UnPack.bin"));

    // The new version checks and finds itself current: no second download, no notice.
    ASSERT_TRUE(
        e2e::WaitFor([&] { return Requests("/software/update") >= checksBefore + 2; }, 60000));
    ::Sleep(2000);
    EXPECT_EQ(Requests(packagePath), downloadsBefore + 1);
    for (HWND window : e2e::VisibleWindows(newPid)) {
        EXPECT_FALSE(IsMessageBox(window)) << "a box over the new program";
    }
    EXPECT_TRUE(::IsWindowVisible(main));
    EXPECT_FALSE(PathExists(UpdateFolder() + L"handed-over.txt"));
    e2e::SaveShot(main, L"update-new-version");
}

TEST_F(UpdateRoad, ARefusedPackageLeavesTheOldProgramRunning) {
    struct Case {
        const char* name;
        bool tamper;
        bool otherKey;
    };
    const Case cases[] = {{"tampered", true, false}, {"signed with another key", false, true}};
    const std::wstring package = TheFixture().package;
    const PackageRestorer restorer(package);
    const std::string& original = restorer.Bytes();
    ASSERT_FALSE(original.empty());
    for (const Case& c : cases) {
        std::string served = original;
        if (c.tamper) {
            served[served.size() / 3] ^= 0x01;
        }
        ASSERT_TRUE(testsupport::WriteBytes(package, served));
        ASSERT_TRUE(
            testsupport::CopyTo(c.otherKey ? TheFixture().otherKey : TheFixture().publisherKey,
                                *folder_ / L"update-key.der"));
        e2e::Program program(*folder_);
        StartAndAccept(program);
        // After the download the refusal is shown over the update dialog.
        HWND refusal = program.WaitWindow(IsMessageBox, 60000);
        ASSERT_NE(refusal, nullptr) << c.name << ":\n" << program.Describe();
        e2e::SaveShot(refusal,
                      std::wstring(L"update-refused-") + (c.tamper ? L"tampered" : L"key"));
        e2e::Press(refusal, 1);
        HWND main = program.WaitWindow(IsMainWindow, 30000);
        EXPECT_NE(main, nullptr) << c.name << ": the main window did not come back";
        ::Sleep(1000);
        EXPECT_TRUE(program.Running()) << c.name;
        EXPECT_EQ(ReadBytes(*folder_ / L"tomelo.exe"), oldProgram_) << c.name;
        EXPECT_FALSE(PathExists(UpdateFolder() + L"Package.exe")) << c.name;
        EXPECT_FALSE(PathExists(UpdateFolder() + L"UnPack.bin")) << c.name;
        EXPECT_FALSE(PathExists(
            UpdateFolder() + L"tomelo" +
            std::wstring(TheFixture().version.begin(), TheFixture().version.end()) + L".rar"))
            << c.name;
        // The program closes normally.
        if (main != nullptr) {
            ::PostMessageW(main, WM_CLOSE, 0, 0);
        }
        DWORD code = 1;
        EXPECT_TRUE(program.WaitExit(30000, &code)) << c.name << ":\n" << program.Describe();
        EXPECT_EQ(code, 0u) << c.name;
    }
}

TEST_F(UpdateRoad, AnOlderSignedPackageOfferedAsNewIsRefusedBeforeItIsFetched) {
    // A man in the middle answers the check with a huge version and points at an older package
    // that the service still offers with the publisher's signature; everything else passes
    // through to the service.
    updatetest::PathServer middle;
    middle.ForwardTo(TheFixture().url);
    middle.Answer("/software/update?type=win32&version=" TOMELO_TEST_CLIENT_VERSION,
                  updatetest::HttpReply(
                      200, "<p>LastVersion:9999999999</p><p>DownloadURL:" + TheFixture().url +
                               "/software/package/tomelo110.rar</p>"));
    e2e::ProgramFolder folder(middle.Url(""));
    ASSERT_TRUE(testsupport::CopyTo(TheFixture().publisherKey, folder / L"update-key.der"));
    const std::string oldPath = "/software/package/tomelo110.rar";
    const int statementsBefore = Requests(oldPath + ".statement");
    const int packagesBefore = Requests(oldPath);
    const std::string program = ReadBytes(folder / L"tomelo.exe");

    e2e::Program running(folder);
    StartAndAccept(running);
    HWND refusal = running.WaitWindow(IsMessageBox, 60000);
    ASSERT_NE(refusal, nullptr) << running.Describe();
    e2e::SaveShot(refusal, L"update-refused-older");
    e2e::Press(refusal, 1);
    HWND main = running.WaitWindow(IsMainWindow, 30000);
    ASSERT_NE(main, nullptr) << "the main window did not come back";
    ::Sleep(1000);
    EXPECT_TRUE(running.Running());
    EXPECT_EQ(ReadBytes(folder / L"tomelo.exe"), program);
    EXPECT_FALSE(PathExists(folder / L"marker.txt")) << "the old package was installed";
    EXPECT_FALSE(PathExists(folder / L"Update\\tomelo110.rar"));
    EXPECT_FALSE(PathExists(folder / L"Update\\Package.exe"));
    EXPECT_EQ(Requests(oldPath + ".statement"), statementsBefore + 1);
    EXPECT_EQ(Requests(oldPath), packagesBefore) << "the refused package was fetched";
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    DWORD code = 1;
    EXPECT_TRUE(running.WaitExit(30000, &code)) << running.Describe();
    EXPECT_EQ(code, 0u);
}

}  // namespace
