// The upload road through the real tomelo.exe against tomelo-service: on the uploads tab a
// document is chosen with the file chooser and another dropped on the queue from the desktop,
// each described in the details dialog (a category from the chooser), queued, uploaded and
// published; both move to the finished list, the service's account page lists them, and the
// next start shows them among the finished uploads.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "ids.h"
#include "main_e2e_support.h"
#include "service_support.h"
#include "shell/text.h"
#include "support.h"
#include "upload/book_info.h"
#include "upload/upload_pane.h"
#include "upload_support.h"

namespace {

using e2e::Query;

using e2e::Program;
using e2e::ProgramFolder;

int Rows(HWND list) {
    return static_cast<int>(Query(list, LVM_GETITEMCOUNT));
}

using e2e::FileNameBox;

int DropOnWindow(HWND window, const std::wstring& file) {
    return e2e::DropFiles(window, {file});
}

// The details dialog of a new document: the name taken from the file, then the one typed, an
// author and the first top-level category; OK queues it.
void Describe(const Program& program, HWND window, HWND details, const std::wstring& fileName,
              const std::wstring& name, const std::wstring& author, const wchar_t* shot) {
    ASSERT_TRUE(e2e::WaitFor([&] {
        return e2e::WindowText(::GetDlgItem(details, kNameFieldId)) == fileName;
    })) << e2e::WindowText(::GetDlgItem(details, kNameFieldId));
    e2e::SetText(details, kNameFieldId, name);
    e2e::SetText(details, kAuthorFieldId, author);
    e2e::Click(details, kChooseCategoryCommand);
    HWND categories = program.WaitWindow([&](HWND w) {
        return w != window && w != details && e2e::FindChild(w, WC_TREEVIEWW) != nullptr;
    });
    ASSERT_NE(categories, nullptr) << program.Describe();
    HWND tree = e2e::FindChild(categories, WC_TREEVIEWW);
    const LRESULT top = Query(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
    ASSERT_NE(top, 0);
    Query(tree, TVM_SELECTITEM, TVGN_CARET, top);  // the first top-level category
    ::PostMessageW(categories, WM_COMMAND,
                   MAKEWPARAM(ids::cmd::TreeDoubleClick, ids::ctl::CategoryTree), 0);
    ASSERT_TRUE(e2e::WaitFor([&] { return !::IsWindow(categories); }));
    HWND category = ::GetDlgItem(details, kCategoryFieldId);
    ASSERT_TRUE(e2e::WaitFor([&] { return !e2e::WindowText(category).empty(); }));
    if (shot != nullptr) {
        e2e::SaveShot(details, shot);
    }
    e2e::Click(details, IDOK);
}

// Menu 8's "add a document": the platform's file chooser given the document, then its details.
void AddByChooser(const Program& program, HWND window, const std::wstring& document,
                  const std::wstring& fileName, const std::wstring& name,
                  const std::wstring& author, const wchar_t* shot) {
    e2e::Command(window, ids::cmd::AddUploadDocument);
    HWND chooser = program.WaitWindow(
        [](HWND w) { return e2e::ClassName(w) == L"#32770" && FileNameBox(w) != nullptr; });
    ASSERT_NE(chooser, nullptr) << program.Describe();
    ::SendMessageTimeoutW(FileNameBox(chooser), WM_SETTEXT, 0,
                          reinterpret_cast<LPARAM>(document.c_str()), SMTO_ABORTIFHUNG, 5000,
                          nullptr);
    e2e::Click(chooser, IDOK);
    HWND details = program.WaitWindowWithChild(kChooseCategoryCommand);
    ASSERT_NE(details, nullptr) << program.Describe();
    Describe(program, window, details, fileName, name, author, shot);
}

// The main window of a started program with its uploads tab shown; null when it did not come.
HWND UploadsTab(const Program& program) {
    HWND window = program.WaitWindowWithChild(ids::cmd::TabShelf, 60000);
    if (window == nullptr || !e2e::WaitStarted(window)) {
        return nullptr;
    }
    // The lists are made at the first visit of the tab.
    e2e::Click(window, ids::cmd::TabUploads);
    return e2e::WaitFor([&] { return ::IsWindowVisible(::GetDlgItem(window, kUploadQueueId)); })
               ? window
               : nullptr;
}

TEST(UploadEndToEnd, ChosenDocumentIsDescribedUploadedAndPublished) {
    REQUIRE_SERVICE();
    const testsupport::RunningService& service = testsupport::Service();
    const std::string account = testsupport::UniqueName("up");
    ASSERT_TRUE(testsupport::CreateAccount(service.url, account, account, "upload-pass-1"));
    ProgramFolder folder(service.url);
    e2e::ResetProfile();
    ASSERT_TRUE(
        e2e::SignInProfile(folder, service.url, Utf8ToWide(account.c_str()), L"upload-pass-1"));
    const std::wstring document = folder / L"Travel Notes.txt";
    ASSERT_TRUE(testsupport::WriteBytes(document, "Day one.\n\nWe took the night train.\n"));
    const std::wstring name = L"Travel notes & sketches";
    const std::wstring dropped_document = folder / L"Harbour Log.rtf";
    ASSERT_TRUE(testsupport::WriteBytes(dropped_document, "{\\rtf1 High tide at six.\\par}\n"));
    const std::wstring dropped_name = L"Harbour log, week 1";

    {
        Program program(folder);
        HWND window = program.WaitWindowWithChild(ids::cmd::TabShelf, 60000);
        ASSERT_TRUE(window != nullptr && e2e::WaitStarted(window)) << program.Describe();
        e2e::Click(window, ids::cmd::TabUploads);
        ASSERT_TRUE(e2e::WaitFor([&] {
            return ::IsWindowVisible(::GetDlgItem(window, kUploadQueueId)) != FALSE;
        })) << program.Describe();
        HWND queue = ::GetDlgItem(window, kUploadQueueId);
        HWND finished = ::GetDlgItem(window, kFinishedUploadsId);

        // The details: the name from the file, the one typed instead, a category chosen.
        AddByChooser(program, window, document, L"Travel Notes", name, L"王小明",
                     L"upload_details");
        ASSERT_TRUE(e2e::WaitFor([&] { return Rows(queue) == 1; })) << program.Describe();

        // A second document dropped on the queue from the desktop opens the details too.
        int dropped = -1;
        std::thread drop([&] { dropped = DropOnWindow(queue, dropped_document); });
        HWND second = program.WaitWindowWithChild(kChooseCategoryCommand);
        if (second == nullptr) {
            drop.join();
            FAIL() << "no details after the drop (helper exit code " << dropped << ") "
                   << program.Describe();
        }
        Describe(program, window, second, L"Harbour Log", dropped_name, L"Ann", nullptr);
        drop.join();
        EXPECT_EQ(dropped, 0);
        ASSERT_TRUE(e2e::WaitFor([&] { return Rows(queue) == 2; })) << program.Describe();

        // Started: uploaded, published and moved to the finished list.
        e2e::Command(window, ids::cmd::StartUpload);
        ASSERT_TRUE(e2e::WaitFor([&] { return Rows(queue) == 0 && Rows(finished) == 2; }, 90000))
            << "queue " << Rows(queue) << ", finished " << Rows(finished);
        e2e::SaveShot(window, L"upload_page");
        ::PostMessageW(window, WM_COMMAND, ids::cmd::CloseWindow, 0);
        ASSERT_TRUE(program.WaitExit(60000));
    }

    // Published on the account's page with the name and author as typed.
    const std::string page = uploadtest::Unescaped(
        uploadtest::FetchPage(service.url, uploadtest::HomePagePath(e2e::ProfileValue(L"Id"))));
    std::string line = WideToUtf8(name.c_str());
    line += " — ";
    line += WideToUtf8(L"王小明");
    EXPECT_NE(page.find(line), std::string::npos) << page;
    EXPECT_NE(page.find(WideToUtf8((dropped_name + L" — Ann").c_str())), std::string::npos) << page;

    // The next start shows them among the finished uploads.
    Program again(folder);
    HWND window = UploadsTab(again);
    ASSERT_NE(window, nullptr) << again.Describe();
    EXPECT_EQ(Rows(::GetDlgItem(window, kFinishedUploadsId)), 2);
    EXPECT_EQ(Rows(::GetDlgItem(window, kUploadQueueId)), 0);
    ::PostMessageW(window, WM_COMMAND, ids::cmd::CloseWindow, 0);
    EXPECT_TRUE(again.WaitExit(60000));
}

// Ended hard (TerminateProcess) right after a document is queued, and again right after the
// service published it: each start finds the row where it was, and the service lists the
// document once.
TEST(UploadEndToEnd, EndedHardTheQueueKeepsItsRowAndNothingIsPublishedTwice) {
    REQUIRE_SERVICE();
    const testsupport::RunningService& service = testsupport::Service();
    const std::string account = testsupport::UniqueName("kept");
    ASSERT_TRUE(testsupport::CreateAccount(service.url, account, account, "kept-pass-1"));
    ProgramFolder folder(service.url);
    e2e::ResetProfile();
    ASSERT_TRUE(
        e2e::SignInProfile(folder, service.url, Utf8ToWide(account.c_str()), L"kept-pass-1"));
    const std::wstring document = folder / L"Ship Log.txt";
    ASSERT_TRUE(testsupport::WriteBytes(document, "Left port at dawn.\n\nWind from the west.\n"));
    const std::wstring name = Utf8ToWide(testsupport::UniqueName("Ship log").c_str());
    const std::string home = uploadtest::HomePagePath(e2e::ProfileValue(L"Id"));
    auto published = [&] {
        return uploadtest::PublishedCount(uploadtest::FetchPage(service.url, home), name);
    };

    {
        Program program(folder);
        HWND window = UploadsTab(program);
        ASSERT_NE(window, nullptr) << program.Describe();
        AddByChooser(program, window, document, L"Ship Log", name, L"Ann", nullptr);
        HWND queue = ::GetDlgItem(window, kUploadQueueId);
        ASSERT_TRUE(e2e::WaitFor([&] { return Rows(queue) == 1; }, 30000)) << program.Describe();
        program.Kill();  // at once: the window's own periodic save has not come yet
    }
    {
        Program program(folder);
        HWND window = UploadsTab(program);
        ASSERT_NE(window, nullptr) << program.Describe();
        HWND queue = ::GetDlgItem(window, kUploadQueueId);
        ASSERT_EQ(Rows(queue), 1) << "the queued row was lost";
        EXPECT_EQ(e2e::ListCellText(queue, 0, CUplList::kName), name);
        e2e::Command(window, ids::cmd::StartUpload);
        ASSERT_TRUE(e2e::WaitFor([&] { return published() > 0; }, 60000));
        program.Kill();  // as soon as the service has it
    }
    {
        Program program(folder);
        HWND window = UploadsTab(program);
        ASSERT_NE(window, nullptr) << program.Describe();
        HWND queue = ::GetDlgItem(window, kUploadQueueId);
        HWND finished = ::GetDlgItem(window, kFinishedUploadsId);
        // Either it is finished already, or it comes back queued and its next try finds it
        // published.
        EXPECT_EQ(Rows(queue) + Rows(finished), 1);
        if (Rows(queue) == 1) {
            e2e::Command(window, ids::cmd::StartUpload);
        }
        EXPECT_TRUE(e2e::WaitFor([&] { return Rows(queue) == 0 && Rows(finished) == 1; }, 60000))
            << "queue " << Rows(queue) << ", finished " << Rows(finished);
        ::PostMessageW(window, WM_COMMAND, ids::cmd::CloseWindow, 0);
        EXPECT_TRUE(program.WaitExit(60000));
    }
    EXPECT_EQ(published(), 1);
}

}  // namespace
