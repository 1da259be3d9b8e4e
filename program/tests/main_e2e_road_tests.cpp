// The road of a new user through the real tomelo.exe against tomelo-service: first start, the
// wizard's pages, signing in, the main window with the shelf.
#include <gtest/gtest.h>

#include "ids.h"
#include "main/wizard.h"
#include "main_e2e_support.h"
#include "service_support.h"
#include "support.h"

namespace {

using e2e::Program;
using e2e::ProgramFolder;

constexpr const wchar_t* kWizardTitle = L"Tomelo sign-in wizard";
constexpr const wchar_t* kProgramTitle = L"Tomelo e-book shelf";

bool IsPage(HWND window) {
    return e2e::WindowText(window) == kWizardTitle;
}

HWND WaitTerms(const Program& program) {
    return program.WaitWindow(
        [](HWND w) { return IsPage(w) && ::GetDlgItem(w, CWizDlg::kTermsTextId) != nullptr; });
}

HWND WaitSignInPage(const Program& program) {
    return program.WaitWindow(
        [](HWND w) { return IsPage(w) && ::GetDlgItem(w, CWiz2::kBackId) != nullptr; });
}

HWND WaitIntroduction(const Program& program) {
    return program.WaitWindow([](HWND w) {
        return IsPage(w) && ::IsWindowEnabled(w) && ::GetDlgItem(w, IDCANCEL) != nullptr &&
               ::GetDlgItem(w, CWizDlg::kTermsTextId) == nullptr &&
               ::GetDlgItem(w, CWiz2::kBackId) == nullptr;
    });
}

HWND WaitClosingPage(const Program& program) {
    return program.WaitWindow([](HWND w) {
        return IsPage(w) && ::GetDlgItem(w, IDOK) != nullptr &&
               ::GetDlgItem(w, IDCANCEL) == nullptr && ::GetDlgItem(w, CWiz2::kBackId) == nullptr;
    });
}

// The program's own message box (its caption is the program's title; the pages have theirs).
HWND WaitMessageBox(const Program& program) {
    return program.WaitWindow([](HWND w) {
        return e2e::WindowText(w) == kProgramTitle &&
               ::GetDlgItem(w, ids::cmd::TabShelf) == nullptr;
    });
}

}  // namespace

TEST(ProgramRoadTest, FirstStartSignsInThroughTheWizardAndOpensTheShelf) {
    const testsupport::RunningService& service = testsupport::Service();
    ASSERT_FALSE(service.url.empty()) << service.problem;
    const std::string name = testsupport::UniqueName("road");
    ASSERT_TRUE(testsupport::CreateAccount(service.url, name, "读者 Reader", "road-pass-1"));

    e2e::ResetProfile();
    ProgramFolder folder(service.url);
    Program program(folder);
    HWND terms = WaitTerms(program);
    ASSERT_NE(terms, nullptr) << "a first start shows the terms";
    e2e::SaveShot(terms, L"wizard_terms");
    e2e::Click(terms, IDOK);

    HWND introduction = WaitIntroduction(program);
    ASSERT_NE(introduction, nullptr);
    e2e::Click(introduction, IDOK);

    HWND page = WaitSignInPage(program);
    ASSERT_NE(page, nullptr);
    // An account name of spaces only is no name: the page says so and stays.
    e2e::SetText(page, CWiz2::kNameEditId, L"   ");
    e2e::Click(page, IDOK);
    HWND box = WaitMessageBox(program);
    ASSERT_NE(box, nullptr) << "the empty name is reported";
    e2e::SaveShot(box, L"wizard_empty_name");
    e2e::Press(box, 1);
    ASSERT_TRUE(e2e::WaitFor([&] { return !::IsWindow(box) || !::IsWindowVisible(box); }))
        << program.Describe();

    // A wrong password: the service's refusal, the page stays with the texts as typed.
    e2e::SetText(page, CWiz2::kNameEditId, std::wstring(name.begin(), name.end()));
    e2e::SetText(page, CWiz2::kPasswordEditId, L"wrong");
    e2e::Click(page, IDOK);
    box = WaitMessageBox(program);
    ASSERT_NE(box, nullptr) << "the refusal is reported";
    e2e::Press(box, 1);
    ASSERT_TRUE(e2e::WaitFor([&] { return !::IsWindow(box) || !::IsWindowVisible(box); }));
    EXPECT_TRUE(e2e::ProfileValue(L"Id").empty());

    e2e::SetText(page, CWiz2::kPasswordEditId, L"road-pass-1");
    e2e::SaveShot(page, L"wizard_sign_in");
    e2e::Click(page, IDOK);
    HWND closing = WaitClosingPage(program);
    ASSERT_NE(closing, nullptr) << "a successful sign-in shows the closing page";
    EXPECT_FALSE(e2e::ProfileValue(L"Id").empty());
    EXPECT_EQ(e2e::ProfileValue(L"Name"), L"读者 Reader");
    e2e::Click(closing, IDOK);

    HWND window = program.WaitWindowWithChild(ids::cmd::TabShelf, 60000);
    ASSERT_NE(window, nullptr) << "the main window follows the wizard";
    // The first run synchronises the shelf at once; the new account's shelf is empty, so the
    // program offers the service's web site. No thanks.
    HWND offer = program.WaitWindow([window](HWND w) {
        return w != window && e2e::WindowText(w) == kProgramTitle &&
               ::GetDlgItem(w, ids::cmd::TabShelf) == nullptr;
    });
    ASSERT_NE(offer, nullptr) << program.Describe();
    e2e::SaveShot(offer, L"main_first_run_offer");
    e2e::Press(offer, 2);
    ASSERT_TRUE(e2e::WaitStarted(window)) << program.Describe();
    const std::wstring id = e2e::ProfileValue(L"Id");
    EXPECT_TRUE(testsupport::PathExists(folder.UserFolder(id) + L"shelf.xml"));
    e2e::SaveShot(window, L"main_window_first_start");
    e2e::Command(window, ids::cmd::CloseWindow);
    EXPECT_TRUE(program.WaitExit(60000));
}
