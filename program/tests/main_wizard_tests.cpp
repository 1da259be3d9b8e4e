// The sign-in wizard and the device list, run as real dialogs against tomelo-service: pages
// driven by posted commands and WM_SETTEXT from inside their modal loops, message boxes
// answered by the test.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "main/device_list.h"
#include "main/wizard.h"
#include "main_wizard_support.h"
#include "service/account.h"
#include "service_support.h"
#include "shell/text.h"
#include "ui/controls.h"
#include "ui/lists.h"
#include "ui/toolkit.h"

using testsupport::Service;
using testsupport::ServiceTestBed;
using wiztest::AnsweringMessages;
using wiztest::Click;
using wiztest::kNoService;
using wiztest::Page;
using wiztest::Script;
using wiztest::TextOf;
using wiztest::Type;

namespace {

// Reads each row through the record its item data points to, not through list box strings. Rows
// keep the list's order, so row k can be compared with release button k while no row has been
// released.
std::vector<std::wstring> ListRows(HWND dialog) {
    HWND list = ::GetDlgItem(dialog, CDrvDlg::kListId);
    std::vector<std::wstring> rows;
    // Without a list control the send returns 0, and a failed count is LB_ERR, which is -1. Either
    // way the loop does not run and the result is empty.
    const int count = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        const auto* record =
            reinterpret_cast<const ListBoxRecord*>(::SendMessageW(list, LB_GETITEMDATA, row, 0));
        // A row without a record becomes "?", so the row count stays right and the mismatch shows
        // up in the comparison.
        rows.push_back(record != nullptr ? record->text : L"?");
    }
    return rows;
}

// A release button: whether it shows and where (client y), -1 when hidden.
int ReleaseButtonTop(HWND dialog, int k) {
    HWND button = ::GetDlgItem(dialog, CDrvDlg::kFirstReleaseId + k);
    // A button that does not exist is reported as hidden too, because both calls return false for
    // a null handle. IsWindowVisible also looks at the parents, so the dialog itself must be
    // showing when this is called.
    if (!::IsWindowVisible(button) || !::IsWindowEnabled(button)) {
        return -1;
    }
    RECT rect{};
    ::GetWindowRect(button, &rect);
    POINT corner{rect.left, rect.top};
    ::ScreenToClient(dialog, &corner);
    // A button that shows in the wrong column gives -2, a value no test expects, which keeps a
    // misplaced button apart from a hidden one.
    return corner.x == 325 ? corner.y : -2;
}

// The outer size in pixels, borders included. The right and bottom edges of a RECT lie just
// outside the window, so the plain differences are the width and the height.
SIZE WindowSize(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Lists the value names under the profile's Login key in the order the registry hands them out,
// which is not sorted. A key that cannot be opened gives the same empty list as a key without
// values.
std::vector<std::wstring> LoginValueNames(ServiceTestBed& bed) {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, bed.App().ProfileKeyPath(L"Login").c_str(), 0, KEY_READ,
                        &key) != ERROR_SUCCESS) {
        return names;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        // The call uses this as input and output: room including the closing null going in, length
        // without it coming out. It therefore has to be set to 256 again for each value, or a
        // short name would shrink the room for the next one.
        DWORD length = 256;
        // The end of the values and a real error both leave the loop. A name of more than 255
        // characters would also end the list here.
        if (::RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    ::RegCloseKey(key);
    return names;
}

}  // namespace

// The first cancel is answered with 2 and the page stays. The second finds the answer queue empty,
// gets the default 1 and ends the wizard.
TEST(SignInWizard, CancellingTheTermsAsksFirstAndEndsWithoutAnAccount) {
    ServiceTestBed bed(kNoService);
    AnsweringMessages messages;
    messages.answers = {2};  // the first question is declined
    Script script;
    // Clicks are only posted, so the step in the middle waits until the question has been
    // recorded. Without it the next step could find the same page still active and post a second
    // cancel before the first was handled.
    script.On(Page::Terms, [](HWND page) { Click(page, IDCANCEL); })
        .Then([&] { return messages.shown.size() == 1; })
        .On(Page::Terms, [](HWND page) { Click(page, IDCANCEL); });
    // The wizard blocks in its modal loops until it ends, so the script's timer has to be running
    // before the call.
    script.Start();
    EXPECT_FALSE(RunSignInWizard(bed.Context(), &messages));
    EXPECT_FALSE(script.TimedOut()) << script.Stuck();
    ASSERT_EQ(messages.shown.size(), 2u);
    for (const wiztest::Shown& shown : messages.shown) {
        EXPECT_EQ(shown.text, bed.Text(160));
        EXPECT_EQ(shown.over, Page::Terms);
        EXPECT_EQ(shown.icon, kIconQuestion);
        // Both questions offer the same two buttons in this order; the answer 2 given first is the
        // one that declines.
        EXPECT_EQ(shown.buttons, (std::vector<std::wstring>{bed.Text(34), bed.Text(39)}));
    }
    EXPECT_EQ(bed.Session().UserId(), L"");
}

// Goes to the sign-in page, back to the introduction and forward again, and looks at the texts on
// the second visit. The cancels in between check that each page asks its own question and that a
// declined one leaves the page usable.
TEST(SignInWizard, BackKeepsTheTypedTextsAndCancelsAreConfirmed) {
    ServiceTestBed bed(kNoService);
    AnsweringMessages messages;
    messages.answers = {2, 2, 1};  // decline on the introduction, then once on the sign-in page
    std::wstring nameAfterBack;
    std::wstring passwordAfterBack;
    HWND firstSignIn = nullptr;
    bool firstHiddenAfterBack = false;
    int signInPages = 0;
    Script script;
    script.On(Page::Terms, [](HWND page) { Click(page, IDOK); })
        .On(Page::Intro, [](HWND page) { Click(page, IDCANCEL); })
        .Then([&] { return messages.shown.size() == 1; })
        .On(Page::Intro, [](HWND page) { Click(page, IDOK); })
        .On(Page::SignIn,
            [&](HWND page) {
                // The handle is kept for the next step, which checks that this very window no
                // longer shows.
                firstSignIn = page;
                Type(page, CWiz2::kNameEditId, L"reader");
                Type(page, CWiz2::kPasswordEditId, L"pass word");
                Click(page, CWiz2::kBackId);
            })
        .On(Page::Intro,
            [&](HWND page) {
                // This holds for a hidden window and for a destroyed one, so the test does not
                // depend on which of the two the wizard does.
                firstHiddenAfterBack = !::IsWindowVisible(firstSignIn);
                // A double click: the second one reaches a page that has ended.
                Click(page, IDOK);
                // If this click were carried over to the sign-in page, it would start an attempt
                // with the kept texts. The message about the missing reply would then break the
                // count of three below.
                Click(page, IDOK);
            })
        .On(Page::SignIn,
            [&](HWND page) {
                // Counts visible windows only. One means that going back and forward did not leave
                // a second sign-in page on the screen.
                signInPages = wiztest::CountFrames(Page::SignIn);
                nameAfterBack = TextOf(::GetDlgItem(page, CWiz2::kNameEditId));
                passwordAfterBack = TextOf(::GetDlgItem(page, CWiz2::kPasswordEditId));
                Click(page, IDCANCEL);
            })
        .Then([&] { return messages.shown.size() == 2; })
        .On(Page::SignIn, [](HWND page) { Click(page, IDCANCEL); });
    script.Start();
    EXPECT_FALSE(RunSignInWizard(bed.Context(), &messages));
    EXPECT_FALSE(script.TimedOut()) << script.Stuck();

    EXPECT_TRUE(firstHiddenAfterBack);
    EXPECT_EQ(signInPages, 1);
    EXPECT_EQ(nameAfterBack, L"reader");
    EXPECT_EQ(passwordAfterBack, L"pass word");
    ASSERT_EQ(messages.shown.size(), 3u);
    // The introduction asks with text 210, while the sign-in page asks with 160, the text the
    // terms page uses as well.
    EXPECT_EQ(messages.shown[0].text, bed.Text(210));
    EXPECT_EQ(messages.shown[0].over, Page::Intro);
    EXPECT_EQ(messages.shown[1].text, bed.Text(160));
    EXPECT_EQ(messages.shown[1].over, Page::SignIn);
    EXPECT_EQ(messages.shown[2].text, bed.Text(160));
    EXPECT_EQ(bed.Session().UserId(), L"");
}

// Each attempt runs a whole wizard: it reaches the sign-in page, tries once, reads the name left
// in the field and cancels. The answer queue stays empty, so the cancel question gets its default
// 1 and the wizard returns false.
TEST(SignInWizard, RefusedAttemptsKeepThePageOpenWithTheirTexts) {
    REQUIRE_SERVICE();
    const std::string name = testsupport::UniqueName("wizfail");
    // The account really exists with the password "right-one", so the wrong password and the
    // silent address each fail for their own reason and not for a missing account.
    ASSERT_TRUE(testsupport::CreateAccount(Service().url, name, name, "right-one"));
    const std::wstring wideName = AnsiToWide(name.c_str());

    struct Attempt {
        // Null stands for the running test service; another value replaces its address for this
        // attempt.
        const char* service;
        std::wstring name;
        std::wstring password;
        int text;  // UI text shown; a negative number is a status code's text
    };
    const Attempt attempts[] = {
        {nullptr, L"   ", L"right-one", 182},       // spaces only: no name, nothing sent
        {nullptr, wideName, L"", 183},              // no password
        {nullptr, wideName, L" \t ", 183},          // blank password
        {nullptr, wideName, L"wrong-one", -103},    // the service's refusal
        {kNoService, wideName, L"right-one", 180},  // no reply
    };
    for (const Attempt& attempt : attempts) {
        // A new bed and a new message list for each attempt keep a stored session or a leftover
        // message from reaching the next one.
        ServiceTestBed bed(attempt.service != nullptr ? attempt.service : Service().url);
        AnsweringMessages messages;
        std::wstring nameAfter;
        Script script;
        script.On(Page::Terms, [](HWND page) { Click(page, IDOK); })
            .On(Page::Intro, [](HWND page) { Click(page, IDOK); })
            .On(Page::SignIn,
                [&](HWND page) {
                    Type(page, CWiz2::kNameEditId, attempt.name);
                    Type(page, CWiz2::kPasswordEditId, attempt.password);
                    Click(page, IDOK);
                })
            .Then([&] { return !messages.shown.empty(); })
            .On(Page::SignIn, [&](HWND page) {
                // This step runs only once the message is recorded and the page is active again,
                // so it sees what the refusal left in the field.
                nameAfter = TextOf(::GetDlgItem(page, CWiz2::kNameEditId));
                Click(page, IDCANCEL);
            });
        script.Start();
        EXPECT_FALSE(RunSignInWizard(bed.Context(), &messages));
        EXPECT_FALSE(script.TimedOut()) << script.Stuck();
        // The sign selects the table: 182 is looked up among the UI texts, while -103 becomes the
        // text for status code 103.
        const std::wstring expected =
            attempt.text > 0 ? bed.Text(attempt.text) : StatusText(bed.Texts(), -attempt.text);
        ASSERT_EQ(messages.shown.size(), 2u) << attempt.text;  // the message and the cancel
        EXPECT_EQ(messages.shown[0].text, expected) << attempt.text;
        EXPECT_EQ(messages.shown[0].icon, kIconWarning);
        EXPECT_EQ(messages.shown[0].over, Page::SignIn);
        EXPECT_EQ(messages.shown[0].buttons, std::vector<std::wstring>{bed.Text(34)});
        // The name must come back exactly as typed. The three spaces of the first attempt count as
        // no name, yet they are still in the field.
        EXPECT_EQ(nameAfter, attempt.name);
        EXPECT_EQ(bed.Session().UserId(), L"");
    }
}

// The sign-in is tried twice. The first try finds the account full and opens the device list,
// where the second machine is released; the second try, with the texts still on the page, gets
// through to the closing page.
TEST(SignInWizard, FullAccountReleasesAMachineThenSignsInAndStoresTheSession) {
    REQUIRE_SERVICE();
    const std::string name = testsupport::UniqueName("wizfull");
    const char* display = "\xE8\xAF\xBB\xE8\x80\x85 Reader";  // "读者 Reader" in UTF-8
    ASSERT_TRUE(testsupport::CreateAccount(Service().url, name, display, "secret-w1"));
    const std::wstring wideName = AnsiToWide(name.c_str());
    // Three other machines take the three slots: this one is the fourth.
    const wchar_t* others[] = {L"0B-00-00-00-01-01", L"0B-00-00-00-01-02", L"0B-00-00-00-01-03"};
    for (const wchar_t* other : others) {
        ServiceTestBed machine(Service().url);
        // Each of these beds poses as another machine. The id has to be replaced before SignIn is
        // called with the context, or the three sign-ins would not stand for three machines.
        machine.Context().device.deviceid = WideToAnsi(other);
        ASSERT_EQ(SignIn(machine.Context(), wideName, L"secret-w1").result, SignInResult::SignedIn);
    }

    ServiceTestBed bed(Service().url);
    AnsweringMessages messages;
    std::vector<std::wstring> rowsBefore;
    std::vector<std::wstring> rowsAfter;
    // The first index is 0 before the release and 1 after it; the second is the number of the
    // button.
    int tops[2][3] = {};
    SIZE listSize{};
    Script script(30000);
    script.On(Page::Terms, [](HWND page) { Click(page, IDOK); })
        .On(Page::Intro, [](HWND page) { Click(page, IDOK); })
        .On(Page::SignIn,
            [&](HWND page) {
                Type(page, CWiz2::kNameEditId, wideName);
                Type(page, CWiz2::kPasswordEditId, L"secret-w1");
                Click(page, IDOK);
            })
        .On(Page::DeviceList,
            [&](HWND list) {
                listSize = WindowSize(list);
                rowsBefore = ListRows(list);
                for (int k = 0; k < 3; ++k) tops[0][k] = ReleaseButtonTop(list, k);
                // Button 1 belongs to the second row, so the release leaves a gap in the middle
                // and the row below has to move up.
                Click(list, CDrvDlg::kFirstReleaseId + 1);
            })
        .Then([&] { return messages.shown.size() == 2; })
        .On(Page::DeviceList,
            [&](HWND list) {
                rowsAfter = ListRows(list);
                for (int k = 0; k < 3; ++k) tops[1][k] = ReleaseButtonTop(list, k);
                // Closing the list leads back to the sign-in page, where the next step presses OK
                // without typing. The script relies on the name and the password still being
                // there.
                Click(list, IDOK);
            })
        .On(Page::SignIn, [](HWND page) { Click(page, IDOK); })
        .On(Page::Closing, [](HWND page) { Click(page, IDOK); });
    script.Start();
    EXPECT_TRUE(RunSignInWizard(bed.Context(), &messages));
    EXPECT_FALSE(script.TimedOut()) << script.Stuck();

    EXPECT_EQ(listSize.cx, CDrvDlg::kWidth);
    EXPECT_EQ(listSize.cy, CDrvDlg::kHeight);
    ASSERT_EQ(rowsBefore.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix: the machine's id followed by a space.
        EXPECT_EQ(rowsBefore[i].rfind(std::wstring(others[i]) + L" ", 0), 0u)
            << WideToUtf8(rowsBefore[i].c_str());
    }
    // The buttons stand 22 pixels apart, one for each row: 81, 81 + 22 = 103 and 81 + 44 = 125.
    EXPECT_EQ(tops[0][0], 81);
    EXPECT_EQ(tops[0][1], 103);
    EXPECT_EQ(tops[0][2], 125);
    // The second machine went; the third moved up with its button.
    EXPECT_EQ(rowsAfter, (std::vector<std::wstring>{rowsBefore[0], rowsBefore[2]}));
    EXPECT_EQ(tops[1][0], 81);
    // A button stays with its machine and not with its row. Button 1 disappears with the second
    // machine, and button 2 moves from 125 to 103 beside the row that moved up.
    EXPECT_EQ(tops[1][1], -1);
    EXPECT_EQ(tops[1][2], 103);

    ASSERT_EQ(messages.shown.size(), 2u);
    // The question names the machine by its row as it stood before the release, placed between
    // texts 112 and 113.
    EXPECT_EQ(messages.shown[0].text, bed.Text(112) + rowsBefore[1] + bed.Text(113));
    EXPECT_EQ(messages.shown[0].over, Page::DeviceList);
    EXPECT_EQ(messages.shown[0].icon, kIconQuestion);
    EXPECT_EQ(messages.shown[1].text, bed.Text(131));
    EXPECT_EQ(messages.shown[1].over, Page::DeviceList);
    EXPECT_EQ(messages.shown[1].icon, kIconDone);

    // The session is stored; the display name arrived as UTF-8.
    const std::wstring id = bed.Profile(L"Id");
    EXPECT_FALSE(id.empty());
    // An empty id would pass this check as well, which is why it is tested for emptiness first.
    EXPECT_EQ(id.find_first_not_of(L"0123456789"), std::wstring::npos) << id;
    // Each three-byte sequence has become one UTF-16 unit: E8 AF BB gives 8BFB, and E8 80 85 gives
    // 8005.
    EXPECT_EQ(bed.Profile(L"Name"), L"\x8BFB\x8005 Reader");
    EXPECT_EQ(bed.Profile(L"Cookie").rfind(L"dpapi1:", 0), 0u);
    EXPECT_NE(bed.Profile(L"Header"), L"<none>");
    // Nothing of the password is written.
    std::vector<std::wstring> names = LoginValueNames(bed);
    // The registry promises no order, so the names are sorted before they are compared. The exact
    // match makes any additional value under the key fail the test.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Cookie", L"Header", L"Id", L"Name"}));
}

// Runs the dialog directly, without the wizard around it. After the first item the list holds
// pairs of device id and description, so five items make two rows.
TEST(DeviceList, ShowsTheRowsThereAreAndTellsWhenTheReleaseGetsNoReply) {
    ServiceTestBed bed(kNoService);
    AnsweringMessages messages;
    bed.Context().messages = &messages;
    // Items 5 and 6 missing: two machines; the first device id in the reply's "#" form.
    const std::vector<std::string> items = {"55", "00#1A#2B#3C#4D#5E", "Windows 7 1024x768",
                                            "0C#00#00#00#00#02", "Windows 10 1920x1080"};
    std::vector<std::wstring> rows;
    std::vector<std::wstring> rowsAfter;
    int tops[3] = {};
    Script script;
    script
        .On(Page::DeviceList,
            [&](HWND list) {
                rows = ListRows(list);
                for (int k = 0; k < 3; ++k) tops[k] = ReleaseButtonTop(list, k);
                // The release question gets the default answer 1, the request then finds no reply,
                // and a second message says so. The next step therefore waits for two messages.
                Click(list, CDrvDlg::kFirstReleaseId);
            })
        .Then([&] { return messages.shown.size() == 2; })
        .On(Page::DeviceList, [&](HWND list) {
            rowsAfter = ListRows(list);
            Click(list, IDOK);
        });
    script.Start();
    CDrvDlg dialog(bed.Context(), items, nullptr, &messages);
    EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
    EXPECT_FALSE(script.TimedOut()) << script.Stuck();

    // The "#" signs of the ids have become "-", and id and description are joined by one space.
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"00-1A-2B-3C-4D-5E Windows 7 1024x768",
                                               L"0C-00-00-00-00-02 Windows 10 1920x1080"}));
    EXPECT_EQ(tops[0], 81);
    EXPECT_EQ(tops[1], 103);
    EXPECT_EQ(tops[2], -1);  // no third machine: no third button
    EXPECT_EQ(dialog.LastPressed(), 0);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, bed.Text(112) + rows[0] + bed.Text(113));
    EXPECT_EQ(messages.shown[1].text, bed.Text(114));
    EXPECT_EQ(messages.shown[1].over, Page::DeviceList);
    // A release that got no reply must leave the list as it was; a row may go only after the
    // service has confirmed it.
    EXPECT_EQ(rowsAfter, rows);
}

namespace {

// The program's message box open on this thread (a window with button 1 and no caption buttons).
HWND OpenMessageBox() {
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM result) {
            // IDOK is 1 too, so a wizard page can also have a control with that id. The missing
            // caption close button is what tells the message box from a page.
            if (::IsWindowVisible(window) && ::GetDlgItem(window, 1) != nullptr &&
                ::GetDlgItem(window, CxSizeDlg::kCloseId) == nullptr) {
                *reinterpret_cast<HWND*>(result) = window;
                // Returning FALSE ends the enumeration, so the first match is kept.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Waits for a message box, notes the page it is over and presses one of its buttons.
Script::Step Answer(int button, std::vector<Page>& owners) {
    // The script tries the step on each tick, and returning false while no box is open makes it
    // wait. The step outlives this call, so the button is copied, while the vector is held by
    // reference and must live until the script has run.
    return [button, &owners] {
        HWND box = OpenMessageBox();
        if (box == nullptr) {
            return false;
        }
        owners.push_back(wiztest::KindOf(::GetWindow(box, GW_OWNER)));
        ::PostMessageW(::GetDlgItem(box, button), WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
        // The mouse message was only posted, so the step is finished and removed before the box
        // handles it.
        return true;
    };
}

}  // namespace

// No message object is passed here, so the program's own boxes open and the script has to press
// their buttons. The three boxes are the missing name, the cancel that is declined and the cancel
// that is accepted.
TEST(SignInWizard, TheProgramsMessageBoxesShowOverThePage) {
    ServiceTestBed bed(kNoService);
    std::vector<Page> owners;
    Script script;
    script.On(Page::Terms, [](HWND page) { Click(page, IDOK); })
        .On(Page::Intro, [](HWND page) { Click(page, IDOK); })
        .On(Page::SignIn, [](HWND page) { Click(page, IDOK); })  // no name: text 182
        .Then(Answer(1, owners))
        .On(Page::SignIn, [](HWND page) { Click(page, IDCANCEL); })
        .Then(Answer(2, owners))  // no, stay
        .On(Page::SignIn, [](HWND page) { Click(page, IDCANCEL); })
        .Then(Answer(1, owners));
    script.Start();
    EXPECT_FALSE(RunSignInWizard(bed.Context()));
    EXPECT_FALSE(script.TimedOut()) << script.Stuck();
    EXPECT_EQ(owners, (std::vector<Page>{Page::SignIn, Page::SignIn, Page::SignIn}));
}

namespace {

// What the screen shows at a client point of a window.
COLORREF ScreenPixel(HWND window, int x, int y) {
    // Reads the screen and not the window's own surface, so the colour includes the child
    // controls. Another window lying over the point would be read instead.
    POINT at{x, y};
    ::ClientToScreen(window, &at);
    const HDC screen = ::GetDC(nullptr);
    const COLORREF pixel = ::GetPixel(screen, at.x, at.y);
    ::ReleaseDC(nullptr, screen);
    return pixel;
}

std::vector<HWND> Labels(HWND page) {
    std::vector<HWND> labels;
    // Visits the direct children only; controls nested deeper are not found.
    for (HWND child = ::GetWindow(page, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        // Labels are recognised by the C++ type of the object behind the handle, not by their
        // window class name.
        if (dynamic_cast<CIStaticEx*>(tomelo::Window::FromHandle(child)) != nullptr) {
            labels.push_back(child);
        }
    }
    return labels;
}

// A control that was given no font answers WM_GETFONT with null. The structure then stays zeroed,
// and the comparisons fail on an empty face name.
LOGFONTW FontOf(HWND window) {
    LOGFONTW font{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0)), sizeof(font),
                 &font);
    return font;
}

}  // namespace

TEST(WizardLook, LabelsShowThePagesBodyEditsHaveBodyBordersAndTheTermsHeadingsTheirFont) {
    ServiceTestBed bed(kNoService);
    AnsweringMessages messages;
    WizardState state(bed.Context(), &messages);
    state.typedName = L"reader";
    const COLORREF body = palette::kDialogBody;
    // Opens a page on its own, runs the checks from inside its modal loop while it is on the
    // screen, and closes it with the given command. The script has this one step, which is tried
    // until the frame is ready.
    auto look = [&](auto& page, int close, auto inspect) {
        Script script;
        script.Then([&] {
            HWND frame = wiztest::ActiveFrame();
            // While the frame fades in it is blended with what lies behind it, so its pixels do
            // not have their final colours yet.
            if (frame == nullptr || !wiztest::FadedIn(frame)) return false;
            ::RedrawWindow(frame, nullptr, nullptr,
                           RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            // RDW_UPDATENOW has made the frame and its children paint before the call above
            // returned, so the pixels read here are current.
            inspect(frame);
            Click(frame, close);  // a question it asks is answered yes
            return true;
        });
        script.Start();
        page.DoModal(nullptr);
        EXPECT_FALSE(script.TimedOut()) << script.Stuck();
    };
    {
        // Every label of the sign-in page: its box right of its text, and the body beside it.
        CWiz2 page(state);
        look(page, IDCANCEL, [&](HWND frame) {
            const std::vector<HWND> labels = Labels(frame);
            EXPECT_GE(labels.size(), 10u);  // the nine texts and the caption
            for (HWND label : labels) {
                const RECT box = ui::RectInParent(label);
                if (box.top < 90) continue;  // the caption, on the band
                const int y = (box.top + box.bottom) / 2;
                EXPECT_EQ(ScreenPixel(frame, 465, y), body) << TextOf(label).size() << " at " << y;
                // The point just below the box belongs to the page itself. The same colour inside
                // and outside means that the label's box does not stand out.
                EXPECT_EQ(ScreenPixel(frame, 465, box.bottom + 1), body);
            }
            // The edits: a border in the body's colour round the dark field.
            for (int id : {CWiz2::kNameEditId, CWiz2::kPasswordEditId}) {
                const RECT edit = ui::RectInParent(::GetDlgItem(frame, id));
                const int y = (edit.top + edit.bottom) / 2;
                // Right and bottom are exclusive, so the last pixels of the edit are at right - 1
                // and bottom - 1. The point at right - 4 is already past the border, inside the
                // field.
                EXPECT_EQ(ScreenPixel(frame, edit.left, y), body) << id;
                EXPECT_EQ(ScreenPixel(frame, edit.left + 1, y), body) << id;
                EXPECT_EQ(ScreenPixel(frame, edit.right - 1, y), body) << id;
                EXPECT_EQ(ScreenPixel(frame, edit.left + 60, edit.bottom - 1), body) << id;
                EXPECT_EQ(ScreenPixel(frame, edit.right - 4, y), palette::kWizardField) << id;
            }
        });
    }
    {
        // The terms page's two headings: bold "Microsoft Sans Serif" 17.
        CWizDlg page(state);
        look(page, IDOK, [&](HWND frame) {
            int headings = 0;
            for (HWND label : Labels(frame)) {
                const RECT box = ui::RectInParent(label);
                // The headings are found by their position, so a heading that moved would simply
                // be skipped. The count after the loop catches that.
                if (box.left != 15 || (box.top != 90 && box.top != 110)) continue;
                ++headings;
                const LOGFONTW font = FontOf(label);
                EXPECT_STREQ(font.lfFaceName, L"Microsoft Sans Serif");
                // A positive height is that of the character cell; a negative one would mean the
                // character height without internal leading.
                EXPECT_EQ(font.lfHeight, 17);
                EXPECT_EQ(font.lfWeight, FW_BOLD);
                EXPECT_EQ(ScreenPixel(frame, 460, box.top + 10), body);
            }
            EXPECT_EQ(headings, 2);
        });
    }
}
