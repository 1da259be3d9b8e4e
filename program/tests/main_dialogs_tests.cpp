// The about, details and guide dialogs and the splash, run as real windows; and the pictures of
// every wizard page and dialog in both languages, saved into the build tree (shots\main).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "main/device_list.h"
#include "main/small_dialogs.h"
#include "main/splash.h"
#include "main/wizard.h"
#include "main_wizard_support.h"
#include "service_support.h"
#include "shell/shelf_record.h"
#include "shell/text.h"
#include "store/language.h"
#include "support.h"
#include "ui/toolkit.h"

using testsupport::ServiceTestBed;
using wiztest::AnsweringMessages;
using wiztest::Click;
using wiztest::kNoService;
using wiztest::Page;
using wiztest::Script;
using wiztest::TextOf;

namespace {

// The outer size in screen pixels, frame included. The rectangle starts at zero, so a failed call
// gives 0 by 0.
SIZE WindowSize(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// The texts of a window's children, in creation order.
std::vector<std::wstring> ChildTexts(HWND window) {
    std::vector<std::wstring> texts;
    // Only direct children are visited, not their own children; a window without children gives an
    // empty list.
    for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        texts.push_back(TextOf(child));
    }
    return texts;
}

// A whole, case-sensitive match: a child whose text merely contains the wanted words does not
// count.
bool Contains(const std::vector<std::wstring>& texts, const std::wstring& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

TEST(SmallDialogs, AboutShowsTheProgramTexts) {
    ServiceTestBed bed(kNoService);
    SIZE size{};
    std::vector<std::wstring> texts;
    std::wstring caption;
    Script script;
    // DoModal returns only after the box has closed, and its window is gone by then. So the
    // handler copies everything into locals while the box is open, clicks last, and the
    // expectations run on the copies.
    script.On(Page::Other, [&](HWND box) {
        size = WindowSize(box);
        texts = ChildTexts(box);
        caption = TextOf(box);
        Click(box, IDOK);
    });
    // Started before DoModal, which blocks this thread until something closes the dialog.
    script.Start();
    CAboutDlg about(bed.Texts());
    EXPECT_EQ(about.DoModal(nullptr), IDOK);
    EXPECT_FALSE(script.TimedOut()) << script.Stuck();
    EXPECT_EQ(size.cx, CAboutDlg::kWidth);
    EXPECT_EQ(size.cy, CAboutDlg::kHeight);
    EXPECT_EQ(caption, bed.Text(35));
    EXPECT_TRUE(Contains(texts, bed.Text(36)));
    EXPECT_TRUE(Contains(texts, bed.Text(37)));
    EXPECT_TRUE(Contains(texts, bed.Text(34)));
}

TEST(SmallDialogs, DetailsShowThePathEvenOfABookNotDownloaded) {
    ServiceTestBed bed(kNoService);
    ShelfRecordList records;
    records.Fill({std::make_shared<ShelfRecord>(7, 1, 120, L"\x4E66\x540D Title", L"Author A",
                                                L"Category")});
    struct Case {
        int32_t id;
        std::wstring title;
        std::wstring author;
    };
    // Book 7 has a record in the list, book 8 has none. For 8 the title and author are expected
    // empty, yet the path is still the folder plus the id: C:\Tomelo\shelf\55\8.tomelo.
    const Case cases[] = {{7, L"\x4E66\x540D Title", L"Author A"}, {8, L"", L""}};
    for (const Case& c : cases) {
        std::wstring path, title, author;
        SIZE size{};
        Script script;
        script.On(Page::Other, [&](HWND box) {
            size = WindowSize(box);
            path = TextOf(::GetDlgItem(box, CInfoDlg::kPathId));
            title = TextOf(::GetDlgItem(box, CInfoDlg::kTitleId));
            author = TextOf(::GetDlgItem(box, CInfoDlg::kAuthorId));
            Click(box, IDOK);
        });
        script.Start();
        CInfoDlg details(bed.Texts(), L"C:\\Tomelo\\shelf\\55\\", c.id, records);
        EXPECT_EQ(details.DoModal(nullptr), IDOK);
        EXPECT_FALSE(script.TimedOut()) << script.Stuck();
        EXPECT_EQ(size.cx, CInfoDlg::kWidth);
        EXPECT_EQ(size.cy, CInfoDlg::kHeight);
        EXPECT_EQ(path, L"C:\\Tomelo\\shelf\\55\\" + std::to_wstring(c.id) + L".tomelo");
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(author, c.author);
    }
}

// Both rounds share the profile of one bed, so the second opens with what the first stored. Round
// 0 opens unticked, ticks and stores 1; round 1 opens ticked, unticks and stores 0.
TEST(SmallDialogs, GuideWritesItsBoxToViewWhenItCloses) {
    ServiceTestBed bed(kNoService);
    EXPECT_TRUE(CKeyDlg::ShowsByItself(bed.App()));
    // Open, tick the box with the mouse, close with the caption's close button; then open again
    // and untick it by its label.
    for (int round = 0; round < 2; ++round) {
        bool tickedAtOpening = false;
        SIZE size{};
        Script script;
        script.On(Page::Other, [&](HWND box) {
            size = WindowSize(box);
            HWND check = ::GetDlgItem(box, CKeyDlg::kDontShowId);
            // Read before any input is posted, so this is the state the dialog loaded and not the
            // result of the click below.
            tickedAtOpening = ::SendMessageW(check, BM_GETCHECK, 0, 0) == BST_CHECKED;
            if (round == 0) {
                // SetCursorPos takes screen coordinates and the posted button messages take client
                // ones; both name the point 5,5 inside the check box. The real cursor is moved
                // too, so that it agrees with the messages.
                RECT rect{};
                ::GetWindowRect(check, &rect);
                ::SetCursorPos(rect.left + 5, rect.top + 5);
                ::PostMessageW(check, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
                ::PostMessageW(check, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
            } else {
                // The label is found as the next sibling after the check box, so the test depends
                // on the two staying neighbours. No mouse is used here: the dialog gets the
                // WM_COMMAND that a static control sends its parent, with id 0xFFFF in the low
                // word and STN_CLICKED in the high word.
                HWND label = ::GetWindow(check, GW_HWNDNEXT);
                ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(0xFFFF, STN_CLICKED),
                               reinterpret_cast<LPARAM>(label));
            }
            Click(box, CxSizeDlg::kCloseId);
        });
        script.Start();
        CKeyDlg guide(bed.Texts(), bed.App());
        guide.DoModal(nullptr);
        EXPECT_FALSE(script.TimedOut()) << script.Stuck();
        EXPECT_EQ(size.cx, CKeyDlg::kWidth);
        EXPECT_EQ(size.cy, CKeyDlg::kHeight);
        EXPECT_EQ(tickedAtOpening, round == 1);
        // The default of -1 equals neither 1 nor 0, so a value that was never written fails in
        // both rounds.
        EXPECT_EQ(bed.App().GetProfileInt(L"Login", L"View", -1), round == 0 ? 1u : 0u);
        // The stored value works in reverse: 1 keeps the guide from showing by itself, 0 lets it
        // show again.
        EXPECT_EQ(CKeyDlg::ShowsByItself(bed.App()), round == 1);
    }
}

// ---- the splash ----

TEST(Splash, FadesInByFivesHoldsThenFadesOutByTwentyFives) {
    // The fade is driven without a window or real timers: each Tick takes the id of the timer that
    // fired, and the returned step tells which timer to stop or start, with what period, and
    // whether to close.
    SplashFade fade;
    SplashFade::Step step;
    std::vector<int> opacities;
    // 51 ticks of 5 make 255: the first gives 5, the fiftieth 250, the last 255. Only that last
    // tick may ask for the timer to stop.
    for (int i = 0; i < 51; ++i) {
        step = fade.Tick(SplashFade::kFadeInTimer);
        opacities.push_back(fade.Opacity());
        if (i < 50) {
            EXPECT_EQ(step.stop, 0u) << i;
        }
    }
    EXPECT_EQ(opacities.front(), 5);
    EXPECT_EQ(opacities.back(), 255);
    // The step still holds the answer of the 51st tick, which must both stop the fade-in and start
    // the hold.
    EXPECT_EQ(step.stop, SplashFade::kFadeInTimer);
    EXPECT_EQ(step.start, SplashFade::kHoldTimer);
    EXPECT_EQ(step.period, 1500u);
    // A late tick of the stopped timer changes nothing.
    fade.Tick(SplashFade::kFadeInTimer);
    EXPECT_EQ(fade.Opacity(), 255);

    // The hold's tick leaves the opacity alone and only starts the fade-out.
    step = fade.Tick(SplashFade::kHoldTimer);
    EXPECT_EQ(step.start, SplashFade::kFadeOutTimer);
    EXPECT_EQ(step.period, 10u);
    EXPECT_EQ(fade.Opacity(), 255);
    std::vector<int> out;
    for (int i = 0; i < 10; ++i) {
        step = fade.Tick(SplashFade::kFadeOutTimer);
        out.push_back(fade.Opacity());
        // Ten steps of 25 lead from 255 to 5, not to 0; the tenth tick asks for the close while
        // the splash is still faintly visible.
        EXPECT_EQ(step.close, i == 9) << i;
    }
    EXPECT_EQ(out, (std::vector<int>{230, 205, 180, 155, 130, 105, 80, 55, 30, 5}));
}

namespace {

// Records each picture as the real splash presents it, since the window can no longer be asked
// once DoModal has returned.
class WatchedSplash : public CSplashDlg {
public:
    struct Frame {
        int opacity;
        DWORD time;
        POINT position;
    };
    std::vector<Frame> frames;
    SIZE size{};
    LONG_PTR exStyle = 0;

protected:
    void Present() override {
        // Twenty recorded frames mean this is the 21st call, whose own frame gets index 20. The
        // move comes before the base call, so the position recorded after it shows the correction.
        if (frames.size() == 20) {
            // Pushed off the screen's top-left corner: the next step brings it back.
            ::SetWindowPos(Hwnd(), nullptr, -40, -30, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        CSplashDlg::Present();
        RECT rect{};
        ::GetWindowRect(Hwnd(), &rect);
        frames.push_back(Frame{Opacity(), ::GetTickCount(), POINT{rect.left, rect.top}});
        // Overwritten at every picture, so the size and style checked later are those of the last
        // one.
        size = SIZE{rect.right - rect.left, rect.bottom - rect.top};
        exStyle = ::GetWindowLongPtrW(Hwnd(), GWL_EXSTYLE);
    }
};

}  // namespace

TEST(Splash, RunsItsStepsAndKeepsItsEdgesOnTheScreen) {
    WatchedSplash splash;
    EXPECT_EQ(splash.DoModal(nullptr), IDOK);
    // The first picture at 0, 51 steps up, the hold's end at 255, 10 steps down.
    std::vector<int> expected = {0};
    // In all 63 pictures: 1 at the start, 51 up to 255, 1 more at 255 when the hold ends, and 10
    // down from 230 to 5.
    for (int o = 5; o <= 255; o += 5) expected.push_back(o);
    expected.push_back(255);
    for (int o = 230; o >= 5; o -= 25) expected.push_back(o);
    std::vector<int> seen;
    for (const auto& frame : splash.frames) seen.push_back(frame.opacity);
    EXPECT_EQ(seen, expected);
    // Has to stop the test on a mismatch, because the fixed indexes below would otherwise reach
    // past the end.
    ASSERT_EQ(splash.frames.size(), expected.size());
    // The hold: from the first opaque picture to the end of the hold, about 1.5 seconds.
    const DWORD hold = splash.frames[52].time - splash.frames[51].time;
    // Frame 0 is the first picture and frames 1 to 51 the fade-in, so 51 and 52 enclose the hold.
    // The lower bound leaves room for the coarse tick count, the upper one for a busy machine.
    EXPECT_GE(hold, 1400u);
    EXPECT_LT(hold, 3000u);
    EXPECT_EQ(splash.frames[20].position.x, 0);
    EXPECT_EQ(splash.frames[20].position.y, 0);
    EXPECT_EQ(splash.size.cx, 480);
    EXPECT_EQ(splash.size.cy, 300);
    // A tool window gets no taskbar button, while WS_EX_APPWINDOW would force one.
    EXPECT_TRUE(splash.exStyle & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(splash.exStyle & WS_EX_TOPMOST);
    EXPECT_FALSE(splash.exStyle & WS_EX_APPWINDOW);
}

// ---- pictures ----

namespace {

// Opens a dialog, saves its picture once it has faded in and closes it with a command (the
// answers given to any question it asks).
template <typename Dialog>
void Shoot(Dialog& dialog, const std::wstring& name, int closeCommand, bool& saved) {
    Script run;
    // False means not yet: the step is done only once a frame exists and is fully opaque,
    // otherwise the picture would show a half-faded dialog.
    run.Then([&] {
        HWND frame = wiztest::ActiveFrame();
        if (frame == nullptr || !wiztest::FadedIn(frame)) {
            return false;
        }
        // Saved before the click, which takes the dialog away. A failed save still closes it, so
        // DoModal returns and the caller sees the flag.
        saved = wiztest::SaveShot(frame, name);
        Click(frame, closeCommand);
        return true;
    });
    run.Start();
    dialog.DoModal(nullptr);
    EXPECT_FALSE(run.TimedOut()) << WideToUtf8(name.c_str());
}

}  // namespace

TEST(WizardLook, EveryPageAndDialogInBothLanguages) {
    ServiceTestBed bed(kNoService);
    for (const wchar_t* language : {L"English", L"Chinese"}) {
        LanguagePacks pack;
        ASSERT_TRUE(
            pack.LoadPack(testsupport::ExecutableFolder() + L"lang\\" + language + L".xml"));
        // The toolkit keeps a function that refers to this round's pack, so it has to be reset
        // before the pack goes out of scope. The assertion above leaves the test before anything
        // is set.
        ui::SetToolkitTextSource([&pack](int n) { return pack.LangText(n); });
        // A copy, so the bed's own context keeps its texts and messages. The pack and the message
        // object are declared before the state and the pages, and so outlive them.
        ServiceContext context = bed.Context();
        context.texts = &pack;
        AnsweringMessages messages;
        context.messages = &messages;
        WizardState state(context, &messages);
        state.typedName = L"reader";
        state.typedPassword = L"secret";
        const std::wstring suffix = std::wstring(L"_") + language;

        // Results are gathered and checked after the last dialog, so one missing picture does not
        // keep the others from being taken.
        std::vector<std::pair<std::wstring, bool>> shots;
        // Generic because every dialog is a different type. The file name gets the language added,
        // as in wizard1_terms_English, while the list keeps the bare name.
        auto shoot = [&](auto& dialog, const wchar_t* name, int close) {
            bool saved = false;
            Shoot(dialog, name + suffix, close, saved);
            shots.emplace_back(name, saved);
        };
        {
            CWizDlg page(state);
            shoot(page, L"wizard1_terms", IDOK);
        }
        {
            CWiz1 page(state);
            shoot(page, L"wizard2_introduction", IDCANCEL);  // the question is answered yes
        }
        {
            CWiz2 page(state);
            shoot(page, L"wizard3_sign_in", IDCANCEL);
        }
        {
            CWiz3 page(state);
            shoot(page, L"wizard4_done", IDOK);
        }
        {
            CDrvDlg page(context,
                         {"55", "0A#1B#2C#3D#4E#5F", "Windows 10 1920x1080", "0B#00#00#00#01#02",
                          "Windows 7 1366x768", "0C#7E#00#21#9A#44", "Windows 11 2560x1440"});
            shoot(page, L"device_list", IDOK);
        }
        {
            CAboutDlg page(pack);
            shoot(page, L"about", IDOK);
        }
        {
            ShelfRecordList records;
            // The language is a plain pointer, so it is compared through std::wstring; comparing
            // it with a literal directly would compare addresses.
            records.Fill({std::make_shared<ShelfRecord>(
                7, 1, 120,
                language == std::wstring(L"Chinese") ? L"\x7EA2\x697C\x68A6"
                                                     : L"Pride and Prejudice",
                language == std::wstring(L"Chinese") ? L"\x66F9\x96EA\x82B9" : L"Jane Austen",
                L"")});
            // Id 7 matches the record above, so the picture shows a title and an author instead of
            // empty fields.
            CInfoDlg page(pack, L"C:\\Program Files\\Tomelo\\shelf\\55\\", 7, records);
            shoot(page, L"book_details", IDOK);
        }
        {
            CKeyDlg page(pack, bed.App());
            shoot(page, L"reading_guide", IDOK);
        }
        ui::SetToolkitTextSource(nullptr);
        for (const auto& shot : shots) {
            EXPECT_TRUE(shot.second)
                << WideToUtf8(shot.first.c_str()) << " " << WideToUtf8(language);
        }
    }
}
