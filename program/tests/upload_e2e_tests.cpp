// The upload road through the real tomelo.exe against tomelo-service: on the uploads tab a
// document is chosen with the file chooser, described in the details dialog (a category from
// the chooser), queued, uploaded and published; it moves to the finished list, the service's
// account page lists it, and the next start shows it among the finished uploads.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <string>

#include "ids.h"
#include "main_e2e_support.h"
#include "service_support.h"
#include "shell/text.h"
#include "support.h"
#include "upload/book_info.h"
#include "upload/upload_pane.h"
#include "upload_support.h"

namespace {

using e2e::Program;
using e2e::ProgramFolder;

LRESULT Query(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, 5000, &result);
    return static_cast<LRESULT>(result);
}

int Rows(HWND list) {
    return static_cast<int>(Query(list, LVM_GETITEMCOUNT));
}

// The file chooser's name box: the edit of its file name combo box, or its own edit.
HWND FileNameBox(HWND chooser) {
    HWND combo = ::GetDlgItem(chooser, 0x47C);  // cmb13
    if (combo != nullptr) {
        HWND edit = ::FindWindowExW(combo, nullptr, L"Edit", nullptr);
        return edit != nullptr ? edit : combo;
    }
    return ::GetDlgItem(chooser, 0x480);  // edt1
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

    {
        Program program(folder);
        HWND window = program.WaitWindowWithChild(ids::cmd::TabShelf, 60000);
        ASSERT_TRUE(window != nullptr && e2e::WaitStarted(window)) << program.Describe();
        e2e::Click(window, ids::cmd::TabUploads);
        HWND queue = ::GetDlgItem(window, kUploadQueueId);
        HWND finished = ::GetDlgItem(window, kFinishedUploadsId);
        ASSERT_TRUE(e2e::WaitFor([&] { return ::IsWindowVisible(queue) != FALSE; }))
            << program.Describe() << " queue " << queue;

        // Menu 8's "add a document": the platform's file chooser.
        e2e::Command(window, ids::cmd::AddUploadDocument);
        HWND chooser = program.WaitWindow(
            [](HWND w) { return e2e::ClassName(w) == L"#32770" && FileNameBox(w) != nullptr; });
        ASSERT_NE(chooser, nullptr) << program.Describe();
        ::SendMessageTimeoutW(FileNameBox(chooser), WM_SETTEXT, 0,
                              reinterpret_cast<LPARAM>(document.c_str()), SMTO_ABORTIFHUNG, 5000,
                              nullptr);
        e2e::Click(chooser, IDOK);

        // The details: the name from the file, the one typed instead, a category chosen.
        HWND details = program.WaitWindowWithChild(kChooseCategoryCommand);
        ASSERT_NE(details, nullptr) << program.Describe();
        const int kNameField = 1101;
        const int kAuthorField = 1105;
        ASSERT_TRUE(e2e::WaitFor(
            [&] { return e2e::WindowText(::GetDlgItem(details, kNameField)) == L"Travel Notes"; }));
        e2e::SetText(details, kNameField, name);
        e2e::SetText(details, kAuthorField, L"王小明");
        e2e::Click(details, kChooseCategoryCommand);
        HWND categories = program.WaitWindow([&](HWND w) {
            return w != window && w != details && e2e::FindChild(w, WC_TREEVIEWW) != nullptr;
        });
        ASSERT_NE(categories, nullptr) << program.Describe();
        HWND tree = e2e::FindChild(categories, WC_TREEVIEWW);
        const LRESULT top = Query(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
        ASSERT_NE(top, 0);
        Query(tree, TVM_SELECTITEM, TVGN_CARET, top);  // the first top-level category
        ::PostMessageW(categories, WM_COMMAND, MAKEWPARAM(ids::cmd::TreeDoubleClick, 0xFFFF), 0);
        ASSERT_TRUE(e2e::WaitFor([&] { return !::IsWindow(categories); }));
        ASSERT_TRUE(
            e2e::WaitFor([&] { return !e2e::WindowText(::GetDlgItem(details, 1102)).empty(); }));
        e2e::SaveShot(details, L"upload_details");
        e2e::Click(details, IDOK);
        ASSERT_TRUE(e2e::WaitFor([&] { return Rows(queue) == 1; })) << program.Describe();

        // Started: uploaded, published and moved to the finished list.
        e2e::Command(window, ids::cmd::StartUpload);
        ASSERT_TRUE(e2e::WaitFor([&] { return Rows(queue) == 0 && Rows(finished) == 1; }, 60000))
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

    // The next start shows it among the finished uploads.
    Program again(folder);
    HWND window = again.WaitWindowWithChild(ids::cmd::TabShelf, 60000);
    ASSERT_TRUE(window != nullptr && e2e::WaitStarted(window));
    EXPECT_EQ(Rows(::GetDlgItem(window, kFinishedUploadsId)), 1);
    EXPECT_EQ(Rows(::GetDlgItem(window, kUploadQueueId)), 0);
    ::PostMessageW(window, WM_COMMAND, ids::cmd::CloseWindow, 0);
    EXPECT_TRUE(again.WaitExit(60000));
}

}  // namespace
