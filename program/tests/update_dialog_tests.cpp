// The update dialog in this process, over a stand-in main window and a loopback peer that
// answers by path: what starts an update and what does not, a refused download, refused
// packages, the package named by the reply head handed to the updater in a folder with spaces,
// and a cancelled download. Pictures of the dialog while it downloads, in both languages.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "main_e2e_support.h"
#include "support.h"
#include "ui/toolkit.h"
#include "update/upt_dlg.h"
#include "update_support.h"

namespace {

using testsupport::PathExists;
using testsupport::ReadBytes;
using updatetest::HttpReply;
using updatetest::PathServer;
using updatetest::TheFixture;

const std::string kCheckPath = "/software/update?type=win32&version=111";

std::string Offer(const std::string& version, const std::string& address) {
    return HttpReply(200, "<p>LastVersion:" + version + "</p><p>DownloadURL:" + address + "</p>");
}

// Runs this thread's messages (the dialog lives here) until the condition holds.
bool PumpUntil(const std::function<bool()>& condition, DWORD milliseconds = 60000) {
    const DWORD start = ::GetTickCount();
    while (!condition()) {
        if (::GetTickCount() - start > milliseconds) {
            return false;
        }
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

class UpdateDialog : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_FIXTURE();
        ASSERT_TRUE(updatetest::LoadPack(texts_, L"English.xml"));
        // A program folder with spaces in its path, as under "Program Files".
        programFolder_ = temp_.Path() + L"Program Files x\\Tomelo 1\\";
        ASSERT_EQ(::SHCreateDirectoryExW(nullptr, programFolder_.c_str(), nullptr), ERROR_SUCCESS);
    }

    std::wstring Text(TextId id) const { return texts_.LangText(Number(id)); }
    std::wstring UpdateFolder() const { return programFolder_ + L"Update\\"; }

    // A dialog over the stand-in main window, against the peer, with the key; every message it
    // shows is recorded and answered from answers_ (1 when empty).
    std::unique_ptr<CUptDlg> Open(const std::wstring& key) {
        ServiceContext context;
        context.baseAddress = server_.Url("");
        context.programFolder = programFolder_;
        context.texts = &texts_;
        auto dialog = std::make_unique<CUptDlg>(context, key);
        dialog->SetMessageFunction(
            [this](HWND, const std::wstring& text, UINT, UINT, const std::vector<std::wstring>&) {
                shown_.push_back(text);
                if (answers_.empty()) {
                    return 1;
                }
                const int answer = answers_.front();
                answers_.erase(answers_.begin());
                return answer;
            });
        EXPECT_TRUE(dialog->Create(main_.Hwnd()));
        return dialog;
    }

    // Waits until the worker has ended, the dialog's thread answering it meanwhile.
    void Finish(CUptDlg& dialog) {
        ASSERT_TRUE(PumpUntil([&] { return dialog.WaitWorker(0); })) << "the worker runs on";
        PumpUntil([] { return false; }, 100);  // what the worker posted last
    }

    testsupport::TempFolder temp_;
    std::wstring programFolder_;
    LanguagePacks texts_;
    PathServer server_;
    updatetest::MainStandIn main_;
    std::vector<std::wstring> shown_;
    std::vector<int> answers_;
};

TEST_F(UpdateDialog, NoNewerVersionOrNoKeyStartsNothing) {
    struct Case {
        const char* name;
        std::string reply;  // empty: no check reply at all (404)
        bool key;
        size_t requests;
    };
    const Case cases[] = {
        {"same version", Offer("111", server_.Url("/p/tomelo111.rar")), true, 1},
        {"older version", Offer("110", server_.Url("/p/tomelo110.rar")), true, 1},
        {"1000 sorts before 111", Offer("1000", server_.Url("/p/tomelo1000.rar")), true, 1},
        {"no reply", "", true, 1},
        {"a reply without the fields", HttpReply(200, "<p>maintenance</p>"), true, 1},
        {"no publisher key", Offer("112", server_.Url("/p/tomelo112.rar")), false, 0},
    };
    for (const Case& c : cases) {
        server_.Answer(kCheckPath, c.reply.empty() ? HttpReply(404, "") : c.reply);
        const size_t before = server_.Requests().size();
        shown_.clear();
        auto dialog = Open(c.key ? TheFixture().publisherKey : temp_.Path() + L"missing.der");
        Finish(*dialog);
        EXPECT_EQ(dialog->LastOutcome(), CUptDlg::Outcome::NoUpdate) << c.name;
        EXPECT_EQ(server_.Requests().size() - before, c.requests) << c.name;
        EXPECT_TRUE(shown_.empty()) << c.name;
        EXPECT_EQ(dialog->Hwnd(), nullptr) << c.name << ": no window is made without an offer";
        EXPECT_TRUE(::IsWindowVisible(main_.Hwnd())) << c.name;
        EXPECT_EQ(main_.CloseRequests(), 0) << c.name;
        EXPECT_FALSE(PathExists(UpdateFolder())) << c.name;
    }
}

TEST_F(UpdateDialog, AVersionThatDidNotTakeIsNotHandedOverAgainAtTheNextStart) {
    // The last hand-over was of 112, yet this program still runs 111 and is offered 112 again:
    // this start runs on (no restart loop), the one after it tries again.
    server_.Answer(kCheckPath, Offer("112", server_.Url("/software/package/tomelo112.rar")));
    ASSERT_EQ(::SHCreateDirectoryExW(nullptr, UpdateFolder().c_str(), nullptr), ERROR_SUCCESS);
    ASSERT_TRUE(testsupport::WriteBytes(UpdateFolder() + L"handed-over.txt", "112"));
    auto first = Open(TheFixture().publisherKey);
    Finish(*first);
    EXPECT_EQ(first->LastOutcome(), CUptDlg::Outcome::NoUpdate);
    EXPECT_TRUE(shown_.empty());
    EXPECT_FALSE(PathExists(UpdateFolder() + L"handed-over.txt"));
    auto second = Open(TheFixture().publisherKey);
    Finish(*second);
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[0], Text(TextId::UpdateAvailable));
}

TEST_F(UpdateDialog, ARefusedDownloadIsShownAndTheProgramRunsOn) {
    // The package's statement is there; the package address answers 404.
    server_.Answer(kCheckPath, Offer("112", server_.Url("/software/package/tomelo112.rar")));
    server_.Answer("/software/package/tomelo112.rar.statement",
                   HttpReply(200, ReadBytes(TheFixture().package + L".statement")));
    auto dialog = Open(TheFixture().publisherKey);
    Finish(*dialog);
    EXPECT_EQ(dialog->LastOutcome(), CUptDlg::Outcome::Failed);
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[0], Text(TextId::UpdateAvailable));
    EXPECT_EQ(shown_[1], Text(TextId::UpdateDownloadFailed));
    EXPECT_FALSE(PathExists(UpdateFolder())) << "nothing is written below Update";
    EXPECT_EQ(main_.CloseRequests(), 0);
    EXPECT_TRUE(::IsWindowVisible(main_.Hwnd()));
    EXPECT_FALSE(::IsWindowVisible(dialog->Hwnd()));
    EXPECT_FALSE(dialog->UpdatePending());
    EXPECT_FALSE(dialog->StartPendingUpdater());
}

TEST_F(UpdateDialog, APackageThatFailsItsVerificationIsDeletedAndNeverHandedOver) {
    const std::string package = ReadBytes(TheFixture().package);
    const std::string statement = ReadBytes(TheFixture().package + L".statement");
    const std::string oldPackage = ReadBytes(TheFixture().oldPackage);
    const std::string oldStatement = ReadBytes(TheFixture().oldPackage + L".statement");
    ASSERT_GT(package.size(), 1000u);
    ASSERT_FALSE(statement.empty());
    ASSERT_FALSE(oldStatement.empty());
    std::string tampered = package;
    tampered[tampered.size() / 2] ^= 0x20;
    std::string otherVersion = statement;
    otherVersion.replace(otherVersion.find("version 112"), 11, "version 999");
    struct Case {
        const char* name;
        std::string bytes;
        std::string statement;  // empty: the statement's address answers 404
        std::wstring key;
        bool fetched;  // the package itself was asked for (refused after its download)
    };
    const Case cases[] = {
        {"tampered", tampered, statement, TheFixture().publisherKey, true},
        {"no statement", package, "", TheFixture().publisherKey, false},
        {"signed with another key", package, statement, TheFixture().otherKey, false},
        {"statement cut short", package, statement.substr(0, 200), TheFixture().publisherKey,
         false},
        {"a version changed after signing", package, otherVersion, TheFixture().publisherKey,
         false},
        // An older package the publisher signed as what it is, offered as new: refused before
        // it is fetched.
        {"signed as an older version", oldPackage, oldStatement, TheFixture().publisherKey, false},
        // The statement of another package: its name is not this one's.
        {"the statement of another package", package, oldStatement, TheFixture().publisherKey,
         false},
    };
    for (const Case& c : cases) {
        PathServer server;
        server.Answer(kCheckPath, Offer("99999", server.Url("/software/package/tomelo112.rar")));
        server.Answer("/software/package/tomelo112.rar", HttpReply(200, c.bytes));
        if (!c.statement.empty()) {
            server.Answer("/software/package/tomelo112.rar.statement", HttpReply(200, c.statement));
        }
        ServiceContext context;
        context.baseAddress = server.Url("");
        context.programFolder = programFolder_;
        context.texts = &texts_;
        CUptDlg dialog(context, c.key);
        shown_.clear();
        dialog.SetMessageFunction(
            [this](HWND, const std::wstring& text, UINT, UINT, const std::vector<std::wstring>&) {
                shown_.push_back(text);
                return 1;
            });
        ASSERT_TRUE(dialog.Create(main_.Hwnd()));
        Finish(dialog);
        EXPECT_EQ(dialog.LastOutcome(), CUptDlg::Outcome::Refused) << c.name;
        ASSERT_EQ(shown_.size(), 2u) << c.name;
        EXPECT_EQ(shown_[1], Text(TextId::UpdateNotVerified)) << c.name;
        const std::vector<std::string> asked = server.Requests();
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "/software/package/tomelo112.rar"),
                  c.fetched ? 1 : 0)
            << c.name;
        EXPECT_FALSE(PathExists(UpdateFolder() + L"tomelo112.rar")) << c.name;
        EXPECT_FALSE(PathExists(UpdateFolder() + L"Package.exe")) << c.name;
        EXPECT_FALSE(PathExists(UpdateFolder() + L"UnPack.bin")) << c.name;
        EXPECT_FALSE(dialog.UpdatePending()) << c.name;
        EXPECT_EQ(main_.CloseRequests(), 0) << c.name;
        EXPECT_TRUE(::IsWindowVisible(main_.Hwnd())) << c.name;

        // Not offered again in this run: the next check of the same offer starts nothing.
        shown_.clear();
        CUptDlg again(context, c.key);
        again.SetMessageFunction(
            [this](HWND, const std::wstring& text, UINT, UINT, const std::vector<std::wstring>&) {
                shown_.push_back(text);
                return 1;
            });
        ASSERT_TRUE(again.Create(main_.Hwnd()));
        Finish(again);
        EXPECT_EQ(again.LastOutcome(), CUptDlg::Outcome::NoUpdate) << c.name;
        EXPECT_TRUE(shown_.empty()) << c.name;
        EXPECT_EQ(server.Requests().size(), asked.size() + 1) << c.name << ": the check alone";
    }
}

TEST_F(UpdateDialog, AVerifiedPackageIsHandedToTheUpdaterAfterTheClosingSave) {
    // The address names no usable file; the reply head names it, in quotes.
    const std::string address = server_.Url("/download?id=7");
    server_.Answer(kCheckPath, Offer("112", address));
    server_.Answer("/download?id=7",
                   HttpReply(200, ReadBytes(TheFixture().smallPackage),
                             "Content-Disposition: attachment; filename=\"small.rar\"\r\n"));
    server_.Answer("/download?id=7.statement",
                   HttpReply(200, ReadBytes(TheFixture().smallPackage + L".statement")));
    auto dialog = Open(TheFixture().otherKey);
    Finish(*dialog);
    ASSERT_EQ(dialog->LastOutcome(), CUptDlg::Outcome::Ready);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0], Text(TextId::UpdateAvailable));
    // The main window was asked to close; the updater waits for its closing save.
    EXPECT_EQ(main_.CloseRequests(), 1);
    EXPECT_TRUE(dialog->UpdatePending());
    EXPECT_FALSE(::IsWindowVisible(dialog->Hwnd()));
    EXPECT_EQ(ReadBytes(UpdateFolder() + L"small.rar"), ReadBytes(TheFixture().smallPackage));
    EXPECT_TRUE(PathExists(UpdateFolder() + L"UnPack.bin"));
    EXPECT_TRUE(PathExists(UpdateFolder() + L"Package.exe"));
    EXPECT_FALSE(PathExists(programFolder_ + L"marker.txt")) << "nothing runs before the close";

    // The closing save is done: the updater unpacks into the program folder (its path has
    // spaces) and removes the extractor.
    ASSERT_TRUE(dialog->StartPendingUpdater());
    EXPECT_FALSE(dialog->UpdatePending());
    EXPECT_EQ(ReadBytes(UpdateFolder() + L"handed-over.txt"), "112");
    EXPECT_TRUE(e2e::WaitFor([&] { return !PathExists(UpdateFolder() + L"UnPack.bin"); }, 60000));
    EXPECT_EQ(ReadBytes(programFolder_ + L"marker.txt"), "a file of the small package\n");
    EXPECT_TRUE(PathExists(UpdateFolder() + L"small.rar"));
    EXPECT_FALSE(dialog->StartPendingUpdater()) << "handed over once";
}

TEST_F(UpdateDialog, TheUpdateCanBeCancelledAndClosesTheProgram) {
    struct Case {
        const wchar_t* pack;
        const wchar_t* shot;
        bool duringVerification;  // held while the statement arrives, else mid-download
    };
    const Case cases[] = {{L"English.xml", L"update-downloading-en", false},
                          {L"Chinese.xml", L"update-downloading-zh", false},
                          {L"English.xml", L"update-connecting-en", true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(updatetest::LoadPack(texts_, c.pack));
        // The toolkit's own texts (the Cancel button) from the same pack, as in the program.
        ui::SetToolkitTextSource([this](int n) { return texts_.LangText(n); });
        PathServer server;
        server.Answer(kCheckPath, Offer("112", server.Url("/software/package/tomelo112.rar")));
        std::wstring expected;
        if (c.duringVerification) {
            // A statement whose bytes never come.
            std::string head = HttpReply(200, std::string(600, 's'));
            head.resize(head.size() - 600);
            server.Answer("/software/package/tomelo112.rar.statement", head, true);
            expected = texts_.LangText(Number(TextId::ConnectingUpdateServer));
        } else {
            // The head announces 2,000,000 bytes; a tenth arrives, then the peer goes silent.
            server.Answer("/software/package/tomelo112.rar.statement",
                          HttpReply(200, ReadBytes(TheFixture().package + L".statement")));
            std::string reply =
                HttpReply(200, std::string(2000000, 'x'),
                          "Content-Disposition: attachment; filename=\"tomelo112.rar\"\r\n");
            reply.resize(reply.size() - 1800000);
            server.Answer("/software/package/tomelo112.rar", reply, true);
            expected = texts_.LangText(Number(TextId::UpdateDownloaded)) + L" 195.3KB/1.9MB";
        }
        ServiceContext context;
        context.baseAddress = server.Url("");
        context.programFolder = programFolder_;
        context.texts = &texts_;
        CUptDlg dialog(context, TheFixture().publisherKey);
        shown_.clear();
        answers_ = {1, 2, 1};  // the notice; then "go on" and at the second click "cancel"
        dialog.SetMessageFunction(
            [this](HWND, const std::wstring& text, UINT, UINT, const std::vector<std::wstring>&) {
                shown_.push_back(text);
                const int answer = answers_.empty() ? 1 : answers_.front();
                if (!answers_.empty()) answers_.erase(answers_.begin());
                return answer;
            });
        const int closesBefore = main_.CloseRequests();
        ASSERT_TRUE(dialog.Create(main_.Hwnd()));
        auto label = [&] {
            wchar_t text[256] = {};
            ::GetWindowTextW(dialog.Label().Hwnd(), text, 256);
            return std::wstring(text);
        };
        ASSERT_TRUE(PumpUntil([&] { return label() == expected; }, 30000))
            << "label: " << label().size();
        EXPECT_TRUE(::IsWindowVisible(dialog.Hwnd()));
        EXPECT_FALSE(::IsWindowVisible(main_.Hwnd()));
        EXPECT_EQ(PathExists(UpdateFolder() + L"tomelo112.rar"), !c.duringVerification);
        PumpUntil([] { return false; }, 300);
        EXPECT_FALSE(e2e::SaveShot(dialog.Hwnd(), c.shot).empty());

        // "Go on": nothing changes.
        ::SendMessageW(dialog.Hwnd(), WM_COMMAND, MAKEWPARAM(CxWaitDlg::kCancelId, BN_CLICKED),
                       reinterpret_cast<LPARAM>(dialog.CancelButton().Hwnd()));
        EXPECT_EQ(main_.CloseRequests(), closesBefore);
        EXPECT_FALSE(dialog.WaitWorker(0));
        // "Cancel": the program closes, the worker ends and takes the package away.
        ::SendMessageW(dialog.Hwnd(), WM_CLOSE, 0, 0);
        ASSERT_EQ(shown_.size(), 3u);
        EXPECT_EQ(shown_[1], texts_.LangText(Number(TextId::ConfirmCancelUpdate)));
        PumpUntil([&] { return main_.CloseRequests() > closesBefore; }, 5000);
        EXPECT_EQ(main_.CloseRequests(), closesBefore + 1);
        Finish(dialog);
        EXPECT_EQ(dialog.LastOutcome(), CUptDlg::Outcome::Cancelled);
        EXPECT_FALSE(PathExists(UpdateFolder() + L"tomelo112.rar"));
        EXPECT_FALSE(PathExists(UpdateFolder() + L"Package.exe"));
        EXPECT_FALSE(dialog.UpdatePending());
        ::ShowWindow(main_.Hwnd(), SW_SHOWNOACTIVATE);
    }
    ui::SetToolkitTextSource(nullptr);
}

}  // namespace
