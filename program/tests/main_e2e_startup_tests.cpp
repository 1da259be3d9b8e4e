// The real tomelo.exe started as a user starts it: the start-up failures, one copy per user, a
// user folder that was deleted.
#include <gtest/gtest.h>

#include "ids.h"
#include "main_e2e_support.h"
#include "service_support.h"
#include "support.h"

namespace {

using e2e::Program;
using e2e::ProgramFolder;

// Falls back to a fixed loopback address when no service runs, so the configuration still gets a
// well-formed address. The tests below do not assert that a service answers.
std::string ServiceAddress() {
    const std::string& url = testsupport::Service().url;
    return url.empty() ? std::string("http://127.0.0.1:9") : url;
}

// The platform's plain message box of the process that shows the text.
HWND WaitPlainBox(const Program& program, const std::wstring& text) {
    return program.WaitWindow([&text](HWND window) {
        // This is the window class of the system's own dialogs, message boxes among them. The
        // program's own boxes are found by their caption instead.
        if (e2e::ClassName(window) != L"#32770") {
            return false;
        }
        bool found = false;
        // The callback must be a lambda without captures to convert to a plain function pointer,
        // so the text and the flag travel through the LPARAM. Both locals outlive the enumeration,
        // which finishes before the call returns.
        std::pair<const std::wstring*, bool*> state(&text, &found);
        ::EnumChildWindows(
            window,
            [](HWND child, LPARAM data) -> BOOL {
                auto* state = reinterpret_cast<std::pair<const std::wstring*, bool*>*>(data);
                if (e2e::WindowText(child) == *state->first) {
                    *state->second = true;
                    // One exact match is enough, and FALSE stops the enumeration.
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&state));
        return found;
    });
}

HWND WaitMainWindow(const Program& program) {
    return program.WaitWindowWithChild(ids::cmd::TabShelf, 60000);
}

// A signed-in account as the start-up finds it (the session itself is not needed to start).
void SeedAccount(const std::wstring& id) {
    // The reset comes first, because it deletes the key that holds the values written next as well
    // as anything an earlier test left there.
    e2e::ResetProfile();
    e2e::SetProfileValue(L"Id", id);
    e2e::SetProfileValue(L"Name", L"demo");
}

}  // namespace

TEST(ProgramStartTest, StartUpFailuresShowTheirTextAndEndTheProgram) {
    struct Case {
        const char* what;
        std::wstring remove;  // what the folder lacks
        std::wstring text;
    };
    // The expected texts are Chinese although the folder selects English: each case removes either
    // the language setting or the packs.
    const Case cases[] = {
        {"configuration", L"tomelo.xml", L"加载配置文件失败"},
        {"language packs", L"lang", L"语言文件缺失,程序无法继续"},
    };
    SeedAccount(L"1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that what the first case removes is present again in the
        // second.
        ProgramFolder folder(ServiceAddress());
        // The packs are a directory, which DeleteFileW cannot remove.
        if (c.remove == L"lang") {
            testsupport::RemoveTree(folder / L"lang");
        } else {
            ::DeleteFileW((folder / c.remove).c_str());
        }
        Program program(folder);
        ASSERT_TRUE(program.Started());
        HWND box = WaitPlainBox(program, c.text);
        ASSERT_NE(box, nullptr) << "no message box with the text";
        // The short time keeps a passing run quick: the windows are scanned at once and then about
        // every 50 ms until 200 ms have gone by.
        EXPECT_EQ(program.WaitWindowWithChild(ids::cmd::TabShelf, 200), nullptr)
            << "no main window behind the message";
        e2e::Click(box, IDOK);
        // Starts as a failure value, so the check for 0 passes only if WaitExit really stored the
        // exit code.
        DWORD code = 1;
        EXPECT_TRUE(program.WaitExit(20000, &code));
        EXPECT_EQ(code, 0u);
    }
}

TEST(ProgramStartTest, ASecondStartWakesTheFirstAndAStartWithAnArgumentRunsBeside) {
    SeedAccount(L"1");
    ProgramFolder folder(ServiceAddress());
    Program first(folder);
    HWND window = WaitMainWindow(first);
    ASSERT_NE(window, nullptr);
    RECT before{};
    ::GetWindowRect(window, &before);

    Program second(folder);
    DWORD code = 1;
    EXPECT_TRUE(second.WaitExit(30000, &code)) << "the second copy ends";
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(e2e::WaitFor([&] {
        RECT now{};
        ::GetWindowRect(window, &now);
        // Only the width is compared, with that of the primary screen.
        return now.right - now.left == ::GetSystemMetrics(SM_CXSCREEN);
    })) << "the first copy's window comes up maximised";

    Program beside(folder, L"1");
    HWND other = WaitMainWindow(beside);
    EXPECT_NE(other, nullptr) << "a start with an argument runs";
    // Shows that this copy did not end after opening its window, as the second one did.
    EXPECT_TRUE(beside.Running());
    // One after the other: both copies save the same account's shelf document when they close.
    e2e::Command(other, ids::cmd::CloseWindow);
    EXPECT_TRUE(beside.WaitExit(30000)) << beside.Describe();
    e2e::Command(window, ids::cmd::CloseWindow);
    EXPECT_TRUE(first.WaitExit(30000)) << first.Describe();
}

TEST(ProgramStartTest, ADeletedUserFolderIsRecreatedWithTheDefaultDocument) {
    SeedAccount(L"77");
    ProgramFolder folder(ServiceAddress());
    const std::wstring shelf = folder.UserFolder(L"77") + L"shelf.xml";
    // The new program folder holds no user folder yet, so a document found later was made by the
    // program.
    ASSERT_FALSE(testsupport::PathExists(shelf));
    Program program(folder);
    HWND window = WaitMainWindow(program);
    ASSERT_NE(window, nullptr);
    // Checked while the program still runs, so the document comes from the start-up and not from
    // the closing step.
    EXPECT_TRUE(testsupport::PathExists(shelf));
    e2e::SaveShot(window, L"main_window_empty_shelf");
    e2e::Command(window, ids::cmd::CloseWindow);
    EXPECT_TRUE(program.WaitExit(30000));
    // Read only after the exit. A single angle bracket is enough to tell a document with markup
    // from an empty file.
    EXPECT_NE(testsupport::ReadBytes(shelf).find("<"), std::string::npos);
}

TEST(ProgramStartTest, AboutAndDetailsOpenFromTheirCommandsAndClosingSavesTheShelf) {
    SeedAccount(L"78");
    ProgramFolder folder(ServiceAddress());
    Program program(folder);
    HWND window = WaitMainWindow(program);
    ASSERT_NE(window, nullptr);
    const std::wstring shelf = folder.UserFolder(L"78") + L"shelf.xml";
    // Deleting succeeds only if the start-up had made the document. Once it is gone, finding it at
    // the end proves a later write.
    ASSERT_TRUE(::DeleteFileW(shelf.c_str()));

    // The system menu's About (also on menus 0, 1 and 3).
    ::PostMessageW(window, WM_SYSCOMMAND, ids::cmd::About, 0);
    HWND about = program.WaitWindowTitled(L"About Tomelo", 30000);
    ASSERT_NE(about, nullptr) << program.Describe();
    e2e::SaveShot(about, L"about");
    e2e::Click(about, IDOK);
    ASSERT_TRUE(e2e::WaitFor([&] { return !::IsWindow(about); }));

    // Book details without a book: the user is asked to choose one.
    e2e::Command(window, ids::cmd::BookDetails);
    // The main window is left out by its handle, as the title alone might match it too.
    HWND box = program.WaitWindow(
        [window](HWND w) { return w != window && e2e::WindowText(w) == L"Tomelo e-book shelf"; });
    ASSERT_NE(box, nullptr) << program.Describe();
    // Press and not Click, since the program's own boxes end on the mouse release.
    e2e::Press(box, 1);
    ASSERT_TRUE(e2e::WaitFor([&] { return !::IsWindow(box); }));

    e2e::Command(window, ids::cmd::CloseWindow);
    EXPECT_TRUE(program.WaitExit(30000));
    EXPECT_TRUE(testsupport::PathExists(shelf)) << "the closing step saves the shelf document";
}
