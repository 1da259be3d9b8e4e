// The skinned frame, the message box and the wait dialog, run as real dialogs.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/thread.h"
#include "shell/text.h"
#include "support.h"
#include "ui/controls.h"
#include "ui/msgbox.h"
#include "ui/size_dlg.h"
#include "ui/wait_dlg.h"
#include "ui_support.h"

namespace {

// Opens skinned frames, message boxes and wait dialogs as live windows, then checks their
// geometry, pixels, messages and results. The modal tests hang a callback on a derived dialog,
// which posts itself kInspect while it initialises; the message is handled once the dialog's loop
// runs, so the callback sees an open dialog and has to end it or set off its end. The modeless
// tests drive the window directly with sent messages and pump the queue wherever the effect comes
// later. The wait dialog tests add a worker thread that reaches the dialog only through its link,
// which must be obtained while the dialog object still exists.
constexpr UINT kInspect = WM_APP + 1;

RECT ClientRectOfChild(HWND child) {
    return ui::RectInParent(child);
}

// A message box that lets a test look at it once it is open, then act on it.
class InspectedMsg : public CxMsg {
public:
    std::function<void(InspectedMsg&)> inspect;
    HWND Handle() const { return Hwnd(); }

protected:
    // The message is posted, not sent: a sent one would run the callback inside initialisation,
    // before the box is shown and before DoModal has a loop that Finish could end.
    bool OnInitDialog() override {
        const bool result = CxMsg::OnInitDialog();
        ::PostMessageW(Hwnd(), kInspect, 0, 0);
        return result;
    }
    // kInspect stops here and never reaches the base class. Without a callback it is simply
    // swallowed, so a test may leave inspect empty.
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == kInspect) {
            if (inspect) {
                inspect(*this);
            }
            return 0;
        }
        return CxMsg::HandleMessage(message, wparam, lparam);
    }
};

// One expected layout. Sizes are in pixels of the outer window, button positions are relative to
// the box, and text is also printed by its length when a size check fails.
struct BoxCase {
    std::wstring text;
    bool icon;
    int buttons;
    int width;
    int height;
    int buttonTop;
    int firstButtonX;
};

TEST(MessageBoxTest, SizesAndButtonPositions) {
    // The rows follow from each other. One button needs 120 and two need 220, since buttons are 80
    // wide and start 100 apart. The height is the button top plus 35 in each row, for example 170
    // + 35 = 205. The long text gives 440, and its single button is centred: (440 - 80) / 2 = 180.
    const BoxCase cases[] = {
        {L"a", false, 1, 120, 110, 75, 20},
        {L"a", true, 1, 120, 110, 75, 20},
        {L"a", false, 2, 220, 110, 75, 20},
        // Two lines: the buttons below the second line (drawn at y 65), not across it.
        {L"1\n2", false, 1, 120, 130, 95, 20},
        // Five lines: the buttons at 95 + 75; the box keeps 15 pixels below them.
        {L"1\n2\n3\n4\n5", false, 1, 120, 205, 170, 20},
        {std::wstring(60, L'x'), true, 1, 440, 110, 75, 180},
    };
    for (const BoxCase& c : cases) {
        InspectedMsg box;
        box.SetText(c.text);
        box.SetCaption(L"Caption");
        if (c.icon) {
            box.SetIcon(::LoadIconW(nullptr, IDI_INFORMATION));
        }
        for (int i = 0; i < c.buttons; ++i) {
            box.AddButton(L"B" + std::to_wstring(i + 1));
        }
        RECT window{};
        std::vector<RECT> buttons;
        // The callback fills window and buttons by reference while DoModal is running, because the
        // handles are gone by the time it returns. The checks therefore work on these copies.
        box.inspect = [&](InspectedMsg& self) {
            ::GetWindowRect(self.Handle(), &window);
            for (int i = 0; i < c.buttons; ++i) {
                buttons.push_back(ClientRectOfChild(self.Button(i)->Hwnd()));
            }
            // Button ids count from 1, so passing the number of buttons picks the last one. The id
            // comes back through Result(), while DoModal itself returns IDOK whichever button was
            // chosen.
            self.Finish(c.buttons);
        };
        EXPECT_EQ(box.DoModal(nullptr), IDOK);
        EXPECT_EQ(box.Result(), c.buttons);
        EXPECT_EQ(window.right - window.left, c.width) << c.text.size();
        EXPECT_EQ(window.bottom - window.top, c.height) << c.text.size();
        // This has to stop the test on failure, as the loop below indexes the vector up to
        // c.buttons.
        ASSERT_EQ(static_cast<int>(buttons.size()), c.buttons);
        for (int i = 0; i < c.buttons; ++i) {
            EXPECT_EQ(buttons[i].left, c.firstButtonX + i * 100);
            EXPECT_EQ(buttons[i].top, c.buttonTop);
            EXPECT_EQ(buttons[i].right - buttons[i].left, 80);
        }
        // The fade must be over once DoModal has returned, since the box object is destroyed at
        // the end of this pass.
        EXPECT_FALSE(box.Fade().Running());
    }
}

TEST(MessageBoxTest, ChineseCountsTwoBytesUnderTheChineseCodePage) {
    // The code page setting outlives the box, so it is put back to 0 at the end; otherwise later
    // tests would measure text under 936. The check in between is a non-fatal EXPECT, so the reset
    // runs even when it fails.
    SetNarrowCodePage(936);
    CxMsg box;
    box.SetText(std::wstring(40, L'书'));
    box.SetIcon(::LoadIconW(nullptr, IDI_INFORMATION));
    box.AddButton(L"OK");
    // Only the layout is computed; no window is opened. 40 characters at two bytes each count as
    // 80 units. The 60 single-byte letters that give 440 in the size test fit 60 * 6 + 80, and
    // this one fits 80 * 6 + 80 = 560.
    EXPECT_EQ(box.ComputeLayout().width, 560);
    SetNarrowCodePage(0);
}

TEST(MessageBoxTest, EnterOnTheSecondButtonReturns2AndCloseIsIgnored) {
    InspectedMsg box;
    box.SetText(L"Save the changes?");
    box.AddButton(L"Yes");
    box.AddButton(L"No");
    bool stillOpen = false;
    box.inspect = [&](InspectedMsg& self) {
        // The close message is ignored while the box has buttons.
        self.Send(WM_CLOSE);
        // Send returns only after the close message has been handled, so the state read here is
        // already the box's answer to it.
        stillOpen = ::IsWindow(self.Handle()) && ::IsWindowVisible(self.Handle());
        // Index 1 is the second button, whose result is 2. Enter is posted so that it passes
        // through the box's message loop like a real key press, after this callback has returned.
        HWND second = self.Button(1)->Hwnd();
        ::SetFocus(second);
        ::PostMessageW(second, WM_KEYDOWN, VK_RETURN, 0);
    };
    EXPECT_EQ(box.DoModal(nullptr), IDOK);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(box.Result(), 2);
}

TEST(MessageBoxTest, ReleasingTheMouseOverAButtonReturnsItsId) {
    InspectedMsg box;
    box.SetText(L"line one\nline two");
    box.AddButton(L"A");
    box.AddButton(L"B");
    box.AddButton(L"C");
    // Both mouse messages go to the button itself, so (10, 10) is measured from the button's own
    // corner. Posted messages keep their order, so the press is handled before the release that
    // picks id 3.
    box.inspect = [](InspectedMsg& self) {
        HWND third = self.Button(2)->Hwnd();
        ::PostMessageW(third, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
        ::PostMessageW(third, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    };
    box.DoModal(nullptr);
    EXPECT_EQ(box.Result(), 3);
}

TEST(MessageBoxTest, PaintsTheDarkBodyAndTheLines) {
    InspectedMsg box;
    box.SetText(L"1\n2\n3\n4\nWWWWWW");
    box.AddButton(L"OK");
    COLORREF body = 0, outline = 0;
    bool inkOnFifthLine = false;
    box.inspect = [&](InspectedMsg& self) {
        const uitest::Capture shot(self.Handle());
        body = shot.At(30, 60);
        outline = shot.At(0, 50);
        // The fifth line is drawn at y 140.
        for (int x = 20; x < 60 && !inkOnFifthLine; ++x) {
            for (int y = 140; y < 152; ++y) {
                if (uitest::Bright(shot.At(x, y))) {
                    inkOnFifthLine = true;
                }
            }
        }
        self.Finish(1);
    };
    box.DoModal(nullptr);
    EXPECT_EQ(body, RGB(0x2B, 0x2B, 0x2B));
    EXPECT_EQ(outline, RGB(0x53, 0x53, 0x53));
    EXPECT_TRUE(inkOnFifthLine);
}

// A line too long for a box is wrapped at its spaces or between Chinese characters, and the box
// is as wide as its widest drawn line, so that no text runs past its edge (a Chinese text under
// a Western code page counts one byte a character by the width rule, yet draws twice as wide).
TEST(MessageBoxTest, LongLinesWrapAndTheBoxHoldsEveryDrawnLine) {
    const std::wstring chinese(60, L'\u4E66');
    const std::wstring english =
        L"damaged.epub: the file is damaged or not a book (damaged.epub is not a readable EPUB "
        L"(not a zip archive: the end of its table of contents is missing))";
    for (const std::wstring& text : {chinese, english, chinese + L" " + english}) {
        InspectedMsg box;
        box.SetText(L"These files were not added:\n" + text);
        box.SetIcon(::LoadIconW(nullptr, IDI_WARNING));
        box.AddButton(L"OK");
        RECT window{};
        int widest = 0;
        std::wstring joined;
        box.inspect = [&](InspectedMsg& self) {
            ::GetWindowRect(self.Handle(), &window);
            HDC dc = ::GetDC(self.Handle());
            HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(self.Send(WM_GETFONT)));
            for (size_t i = 1; i < self.Lines().size(); ++i) {
                const std::wstring& line = self.Lines()[i];
                SIZE size{};
                ::GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
                widest = std::max(widest, static_cast<int>(size.cx));
                joined += line;
            }
            ::SelectObject(dc, old);
            ::ReleaseDC(self.Handle(), dc);
            self.Finish(1);
        };
        box.DoModal(nullptr);
        std::wstring unspaced = text;
        std::erase(unspaced, L' ');
        std::erase(joined, L' ');
        EXPECT_EQ(joined, unspaced) << "nothing lost at the breaks";
        EXPECT_GT(box.Lines().size(), 2u);
        EXPECT_LE(widest, CIMsgBox::kMaxTextWidth);
        // The text starts 60 pixels in (after the icon) and keeps 20 pixels on the right.
        EXPECT_GE(window.right - window.left, 60 + widest + 20);
    }
}

// ---- the frame ----

class TestFrame : public CxSizeDlg {
public:
    // The default rectangle is 800 by 600 in screen coordinates, which the expected button and
    // edge positions below rely on. The resizable flag is set here, before a window exists,
    // because the frame's caption buttons depend on it when it opens.
    explicit TestFrame(bool resizable, RECT place = RECT{100, 50, 900, 650}) : place_(place) {
        resizable_ = resizable ? 1 : 0;
    }
    // Looks at the frame once it is open (a posted message after the opening).
    std::function<void(TestFrame&)> inspect;
    // The system commands and the commands without a control that the frame received.
    std::vector<UINT> systemCommands;
    // Holds the low word of each WM_COMMAND that arrives with a zero lparam. Commands from
    // controls carry the control's handle there and are left out.
    std::vector<UINT> menuCommands;
    // Changes of the extended style, and whether one came from another thread.
    int exStyleChanges = 0;
    // Once set it stays set, so a single change from a foreign thread during the frame's life is
    // enough to fail the check.
    bool exStyleFromOtherThread = false;

protected:
    // The frame is moved to its place before the fade starts, so it already fades in there. The
    // inspect message is posted last and is handled once the test pumps messages or DoModal runs
    // its loop.
    bool OnInitDialog() override {
        CxSizeDlg::OnInitDialog();
        ::SetWindowPos(Hwnd(), nullptr, place_.left, place_.top, place_.right - place_.left,
                       place_.bottom - place_.top, SWP_NOZORDER);
        StartFadeIn();
        ::PostMessageW(Hwnd(), kInspect, 0, 0);
        return true;
    }
    // Messages are recorded first and then passed on unchanged, so the frame behaves as usual and
    // a message it turns into another one is seen in both forms. Only kInspect is kept back.
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == kInspect) {
            if (inspect) {
                inspect(*this);
            }
            return 0;
        }
        if (message == WM_SYSCOMMAND) {
            systemCommands.push_back(static_cast<UINT>(wparam));
        }
        if (message == WM_COMMAND && lparam == 0) {
            menuCommands.push_back(LOWORD(wparam));
        }
        if (message == WM_STYLECHANGED && wparam == static_cast<WPARAM>(GWL_EXSTYLE)) {
            ++exStyleChanges;
            // InSendMessage is true only while a message sent by another thread is being handled,
            // which tells a style change made on the fade's thread from one made on the window's
            // own.
            exStyleFromOtherThread = exStyleFromOtherThread || ::InSendMessage();
        }
        return CxSizeDlg::HandleMessage(message, wparam, lparam);
    }
    // A fixed desktop of 1024 by 768 with a taskbar 30 pixels high at the bottom makes the
    // maximized size the same on every machine, whatever its real screen.
    RECT DesktopRect() const override { return RECT{0, 0, 1024, 768}; }
    RECT TaskbarRect() const override { return RECT{0, 738, 1024, 768}; }

private:
    RECT place_;
};

RECT WindowRect(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

TEST(FrameTest, ResizeZonesOfAScreenRectangle) {
    const RECT f{100, 50, 900, 650};
    struct Case {
        int x, y, zone;
    };
    // The frame's last pixels are at x 899 and y 649, as right and bottom are exclusive. The pairs
    // mark where a zone ends: 897 still resizes and 896 does not, 648 does and 646 does not. At
    // the top, y 51 is a zone while y 50 counts only in the corners.
    const Case cases[] = {
        {100, 50, HTTOPLEFT},
        {899, 50, HTTOPRIGHT},
        {899, 649, HTBOTTOMRIGHT},
        {100, 649, HTBOTTOMLEFT},
        {103, 300, HTLEFT},
        {897, 300, HTRIGHT},
        {896, 300, CxSizeDlg::kNoZone},
        {500, 51, HTTOP},
        {500, 50, CxSizeDlg::kNoZone},
        {500, 648, HTBOTTOM},
        {500, 646, CxSizeDlg::kNoZone},
        {500, 300, CxSizeDlg::kNoZone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CxSizeDlg::ZoneAt(f, POINT{c.x, c.y}), c.zone) << c.x << "," << c.y;
    }
}

TEST(FrameTest, DraggingTheRightEdgeStopsAt730AndKeepsTheAnchor) {
    TestFrame frame(true);
    ASSERT_TRUE(frame.CreateModeless(nullptr));
    HWND w = frame.Hwnd();
    EXPECT_EQ(WindowRect(w).right - WindowRect(w).left, 800);
    // The caption buttons of a resizable frame.
    EXPECT_EQ(ClientRectOfChild(frame.CloseButton().Hwnd()).left, 800 - 18);
    EXPECT_EQ(ClientRectOfChild(frame.MaximizeButton().Hwnd()).left, 800 - 34);
    EXPECT_EQ(ClientRectOfChild(frame.MinimizeButton().Hwnd()).left, 800 - 50);

    // Moving without a button pressed sets the zone that a following press will drag. The point
    // lies 2 pixels inside the right edge of an 800 pixel wide frame.
    uitest::Mouse(w, WM_MOUSEMOVE, 798, 300);
    EXPECT_EQ(frame.DragZone(), HTRIGHT);
    uitest::Mouse(w, WM_LBUTTONDOWN, 798, 300, MK_LBUTTON);
    // The pointer goes back 100 pixels, which would give 700, but the width stops at 730.
    uitest::Mouse(w, WM_MOUSEMOVE, 698, 300, MK_LBUTTON);
    EXPECT_EQ(WindowRect(w).right - WindowRect(w).left, 730);
    // Back out, but not yet past the anchor: no growth.
    uitest::Mouse(w, WM_MOUSEMOVE, 790, 300, MK_LBUTTON);
    EXPECT_EQ(WindowRect(w).right - WindowRect(w).left, 730);
    // Growth counts from x 798, where the button went down, not from where the minimum was
    // reached. At 790 the pointer is still short of it; at 808 it is 10 past, so 730 + 10 = 740.
    uitest::Mouse(w, WM_MOUSEMOVE, 808, 300, MK_LBUTTON);
    EXPECT_EQ(WindowRect(w).right - WindowRect(w).left, 740);
    uitest::Mouse(w, WM_LBUTTONUP, 808, 300);

    // The bottom-left corner: the left edge moves, the height keeps its minimum.
    const RECT before = WindowRect(w);
    uitest::Mouse(w, WM_MOUSEMOVE, 1, 598);
    EXPECT_EQ(frame.DragZone(), HTBOTTOMLEFT);
    uitest::Mouse(w, WM_LBUTTONDOWN, 1, 598, MK_LBUTTON);
    // The pointer moves 20 to the left and 198 up. The left edge follows by 20 while the right one
    // stays; the height would become 600 - 198 = 402 and is held at 480.
    uitest::Mouse(w, WM_MOUSEMOVE, -19, 400, MK_LBUTTON);
    const RECT after = WindowRect(w);
    EXPECT_EQ(after.left, before.left - 20);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom - after.top, 480);
    uitest::Mouse(w, WM_LBUTTONUP, 0, 0);
    frame.EndDialog(0);
}

TEST(FrameTest, MaximizeAndRestore) {
    TestFrame frame(true);
    ASSERT_TRUE(frame.CreateModeless(nullptr));
    HWND w = frame.Hwnd();
    const RECT before = WindowRect(w);
    frame.ToggleMaximize();
    EXPECT_FALSE(frame.IsRestored());
    const RECT maximized = WindowRect(w);
    EXPECT_EQ(maximized.left, 0);
    EXPECT_EQ(maximized.top, 0);
    EXPECT_EQ(maximized.right, 1024);
    // The bottom edge lands 2 pixels below the top of the taskbar, which the test frame reports at
    // 738.
    EXPECT_EQ(maximized.bottom, 740);
    // A plain rectangle as the region, and the edges do not resize.
    RECT box{};
    // GetWindowRgn copies into a region that must already exist, so an empty one is made first.
    // The copy belongs to the test, which has to delete it.
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(::GetWindowRgn(w, region), SIMPLEREGION);
    ::GetRgnBox(region, &box);
    ::DeleteObject(region);
    EXPECT_EQ(box.right, 1024);
    // The point is 2 pixels from the right edge, a distance that starts a resize on a restored
    // frame, so only the maximized state can explain the missing zone.
    uitest::Mouse(w, WM_MOUSEMOVE, 1022, 300);
    EXPECT_EQ(frame.DragZone(), CxSizeDlg::kNoZone);
    // The caption button toggles back.
    frame.Send(WM_COMMAND, MAKEWPARAM(CxSizeDlg::kMaximizeId, BN_CLICKED),
               reinterpret_cast<LPARAM>(frame.MaximizeButton().Hwnd()));
    EXPECT_TRUE(frame.IsRestored());
    const RECT restored = WindowRect(w);
    EXPECT_TRUE(::EqualRect(&restored, &before));
    region = ::CreateRectRgn(0, 0, 0, 0);
    // The restored frame gets its shaped outline back, which is more than one rectangle, unlike
    // the plain one it has while maximized.
    EXPECT_EQ(::GetWindowRgn(w, region), COMPLEXREGION);
    ::DeleteObject(region);
    frame.EndDialog(0);
}

TEST(FrameTest, AFixedFrameHasOnlyTheCloseButtonAndNoZones) {
    TestFrame frame(false);
    ASSERT_TRUE(frame.CreateModeless(nullptr));
    HWND w = frame.Hwnd();
    EXPECT_EQ(frame.MaximizeButton().Hwnd(), nullptr);
    EXPECT_EQ(ClientRectOfChild(frame.CloseButton().Hwnd()).left, 800 - 18);
    EXPECT_EQ(ClientRectOfChild(frame.CloseButton().Hwnd()).top, 8);
    // The same point gives HTRIGHT on a resizable frame of this size.
    uitest::Mouse(w, WM_MOUSEMOVE, 798, 300);
    EXPECT_EQ(frame.DragZone(), CxSizeDlg::kNoZone);
    // The caption band moves the frame.
    POINT band{300, 10};
    ::ClientToScreen(w, &band);
    // WM_NCHITTEST carries screen coordinates, so the client point was converted first. Answering
    // HTCAPTION lets the system move the window as if a real title bar had been grabbed.
    EXPECT_EQ(frame.Send(WM_NCHITTEST, 0, MAKELPARAM(band.x, band.y)), HTCAPTION);
    POINT body{300, 100};
    ::ClientToScreen(w, &body);
    EXPECT_EQ(frame.Send(WM_NCHITTEST, 0, MAKELPARAM(body.x, body.y)), HTCLIENT);
    // The close button ends the frame.
    frame.Send(WM_COMMAND, MAKEWPARAM(CxSizeDlg::kCloseId, BN_CLICKED),
               reinterpret_cast<LPARAM>(frame.CloseButton().Hwnd()));
    // Closing is not finished when Send returns, so messages are pumped until the window is gone.
    // The handle was copied at the start, so the question does not depend on what the frame object
    // still holds.
    EXPECT_TRUE(uitest::PumpUntil([&] { return !::IsWindow(w); }));
}

TEST(FrameTest, FadesInAndClosingWaitsForTheFade) {
    {
        TestFrame frame(false);
        ASSERT_TRUE(frame.CreateModeless(nullptr));
        HWND w = frame.Hwnd();
        // The frame is layered while it fades, since its opacity can only be varied with that
        // style. Once the fade is over the style is taken off again.
        EXPECT_TRUE(::GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_LAYERED);
        EXPECT_TRUE(uitest::PumpUntil([&] { return frame.Fade().Alpha() == 255; }));
        // A style the window thread sets meanwhile stays; the fade's own change is made on the
        // window thread too.
        ::SetWindowLongW(w, GWL_EXSTYLE, ::GetWindowLongW(w, GWL_EXSTYLE) | WS_EX_ACCEPTFILES);
        // The end of the fade and the removal of the style are waited for separately, because the
        // removal is carried out on the window thread and needs its messages pumped.
        EXPECT_TRUE(uitest::PumpUntil([&] { return !frame.Fade().Running(); }));
        EXPECT_TRUE(uitest::PumpUntil(
            [&] { return (::GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_LAYERED) == 0; }));
        EXPECT_TRUE(::GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
        // One change is the test's own WS_EX_ACCEPTFILES, the other the removal of WS_EX_LAYERED.
        // The removal must build on the style as it is then; writing back a value saved earlier
        // would drop the test's flag.
        EXPECT_EQ(frame.exStyleChanges, 2);
        EXPECT_FALSE(frame.exStyleFromOtherThread);
        const uitest::Capture shot(w);
        EXPECT_EQ(shot.At(100, 10), RGB(0x3D, 0x3D, 0x3D));   // caption band
        EXPECT_EQ(shot.At(100, 100), RGB(0x2B, 0x2B, 0x2B));  // body
        EXPECT_EQ(shot.At(0, 100), RGB(0x53, 0x53, 0x53));    // outline
        frame.EndDialog(0);
    }
    // Destroyed right after it opened: the destruction waits for the thread.
    TestFrame quick(false);
    ASSERT_TRUE(quick.CreateModeless(nullptr));
    EXPECT_TRUE(quick.Fade().Running());
    ::DestroyWindow(quick.Hwnd());
    // Nothing is pumped between the destruction and this check, so the fade must have ended inside
    // DestroyWindow itself.
    EXPECT_FALSE(quick.Fade().Running());
}

TEST(FrameTest, EachFrameRestoresToItsOwnRectangle) {
    TestFrame first(true);
    // The second frame starts as 760 by 500, unlike the first. The toggles are interleaved so that
    // both are maximized at once: a restore rectangle shared between frames would hand the first
    // one the second's place.
    TestFrame second(true, RECT{150, 80, 910, 580});
    ASSERT_TRUE(first.CreateModeless(nullptr));
    ASSERT_TRUE(second.CreateModeless(nullptr));
    const RECT firstBefore = WindowRect(first.Hwnd());
    const RECT secondBefore = WindowRect(second.Hwnd());
    first.ToggleMaximize();
    second.ToggleMaximize();
    first.ToggleMaximize();
    second.ToggleMaximize();
    const RECT firstAfter = WindowRect(first.Hwnd());
    const RECT secondAfter = WindowRect(second.Hwnd());
    EXPECT_TRUE(::EqualRect(&firstAfter, &firstBefore));
    EXPECT_TRUE(::EqualRect(&secondAfter, &secondBefore));
    first.EndDialog(0);
    second.EndDialog(0);
}

TEST(FrameTest, OnlyTheCaptionButtonsClicksAreTheFramesOwn) {
    TestFrame frame(true);
    ASSERT_TRUE(frame.CreateModeless(nullptr));
    HWND w = frame.Hwnd();
    // A menu's command in the range of the system menu's items becomes a system command; other
    // menu commands do not.
    frame.Send(WM_COMMAND, MAKEWPARAM(0x0012, 0), 0);
    frame.Send(WM_COMMAND, MAKEWPARAM(0x0100, 0), 0);
    // Both commands were sent with a zero lparam, as a menu does. Only 0x0012 may show up as a
    // system command; 0x0100 stays an ordinary one.
    EXPECT_EQ(frame.systemCommands, std::vector<UINT>{0x0012});
    // A control of the derived frame that happens to share the caption buttons' ids.
    HWND other =
        ::CreateWindowExW(0, L"BUTTON", L"other", WS_CHILD | WS_VISIBLE, 300, 300, 60, 20, w,
                          reinterpret_cast<HMENU>(CxSizeDlg::kCloseId), nullptr, nullptr);
    // The id and notification match a real click on the close button; only the handle in lparam
    // differs, so the frame has to compare the handle as well.
    frame.Send(WM_COMMAND, MAKEWPARAM(CxSizeDlg::kCloseId, BN_CLICKED),
               reinterpret_cast<LPARAM>(other));
    frame.Send(WM_COMMAND, MAKEWPARAM(CxSizeDlg::kMaximizeId, BN_CLICKED),
               reinterpret_cast<LPARAM>(other));
    EXPECT_TRUE(frame.IsRestored());
    EXPECT_TRUE(::IsWindowVisible(w));
    // The real close button still closes it.
    frame.Send(WM_COMMAND, MAKEWPARAM(CxSizeDlg::kCloseId, BN_CLICKED),
               reinterpret_cast<LPARAM>(frame.CloseButton().Hwnd()));
    EXPECT_TRUE(uitest::PumpUntil([&] { return !::IsWindow(w); }));
}

// Ends a menu left open by a test that went wrong, instead of hanging.
void CALLBACK EndStuckMenu(HWND, UINT, UINT_PTR, DWORD) {
    ::EndMenu();
}

TEST(FrameTest, TheIconMenuHandsSystemCommandsBackAndOtherItemsAsCommands) {
    TestFrame frame(true);
    ASSERT_TRUE(frame.CreateModeless(nullptr));
    HWND w = frame.Hwnd();
    // With FALSE the call returns the window's own copy of the system menu, which can be extended
    // without affecting other windows.
    HMENU system = ::GetSystemMenu(w, FALSE);
    // Digits as mnemonics: the platform's own items take the letters.
    ::AppendMenuW(system, MF_STRING, 0x0013, L"&1 about");
    ::AppendMenuW(system, MF_STRING, 0x0100, L"&2 keep on top");
    POINT icon{10, 10};
    ::ClientToScreen(w, &icon);
    // An open menu runs its own message loop inside Send, so the test could not go on if no item
    // were picked. That loop still dispatches timers, which lets the callback end the menu after 3
    // seconds.
    const UINT_PTR guard = ::SetTimer(nullptr, 0, 3000, &EndStuckMenu);
    // Clears both records so each pick is judged alone. The key has to be queued first, because
    // Send does not return until the menu has closed. The short pump afterwards delivers commands
    // that were still posted.
    auto pick = [&](wchar_t key) {
        frame.systemCommands.clear();
        frame.menuCommands.clear();
        // The key waits in the queue for the menu that the press on the icon opens.
        ::PostMessageW(w, WM_CHAR, key, 0);
        frame.Send(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(icon.x, icon.y));
        testsupport::PumpMessages(50);
    };
    pick(L'1');
    EXPECT_EQ(frame.systemCommands, std::vector<UINT>{0x0013});
    EXPECT_TRUE(frame.menuCommands.empty());
    pick(L'2');
    EXPECT_TRUE(frame.systemCommands.empty());
    EXPECT_EQ(frame.menuCommands, std::vector<UINT>{0x0100});
    ::KillTimer(nullptr, guard);
    frame.EndDialog(0);
}

TEST(FrameTest, AMainFrameIgnoresEnterAndEscapeButItsCloseButtonEndsIt) {
    TestFrame frame(true);
    // Has to be set before DoModal, since the keys are tried as soon as the frame is open.
    frame.SetKeysEndDialog(false);
    bool openAfterKeys = false;
    frame.inspect = [&](TestFrame& self) {
        // IsDialogMessageW is what turns Enter and Escape into the dialog commands IDOK and
        // IDCANCEL, so the keys are handed to it directly instead of being sent to the window.
        for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
            MSG message{self.Hwnd(), WM_KEYDOWN, key, 0, 0, {}};
            ::IsDialogMessageW(self.Hwnd(), &message);
        }
        // Remembered separately because the close button also gives IDCANCEL; the return value
        // alone could not show whether Escape had already ended the frame.
        openAfterKeys = ::IsWindowVisible(self.Hwnd()) != FALSE;
        self.Send(WM_COMMAND, MAKEWPARAM(CxSizeDlg::kCloseId, BN_CLICKED),
                  reinterpret_cast<LPARAM>(self.CloseButton().Hwnd()));
    };
    EXPECT_EQ(frame.DoModal(nullptr), IDCANCEL);
    EXPECT_TRUE(openAfterKeys);
}

TEST(FrameTest, SizingTheFrameLeavesItsChildrenAlone) {
    TestFrame frame(true);
    ASSERT_TRUE(frame.CreateModeless(nullptr));
    HWND w = frame.Hwnd();
    EXPECT_TRUE(::GetWindowLongW(w, GWL_STYLE) & WS_CLIPCHILDREN);
    // A child that paints itself in the window-frame colour.
    HWND child = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_BLACKRECT, 100,
                                   100, 200, 100, w, nullptr, nullptr, nullptr);
    // Pixels are compared only after the fade has finished and the frame is an ordinary window
    // again.
    ASSERT_TRUE(
        uitest::PumpUntil([&] { return (::GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_LAYERED) == 0; }));
    ::RedrawWindow(w, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    auto childPixel = [&] {
        tomelo::WindowDc dc(child);
        return ::GetPixel(dc.Get(), 50, 50);
    };
    const COLORREF own = childPixel();
    // If the child had the body's colour, a frame painting over it would go unnoticed, so the test
    // stops here in that case.
    ASSERT_NE(own, RGB(0x2B, 0x2B, 0x2B));
    // Steps of a resize (by the system, then by a drag of the right edge): the frame repaints at
    // once; the child's pixels must be untouched and the child not asked to repaint.
    ::SetWindowPos(w, nullptr, 0, 0, 820, 620, SWP_NOMOVE | SWP_NOZORDER);
    ::RedrawWindow(w, nullptr, nullptr, RDW_UPDATENOW | RDW_NOCHILDREN);
    EXPECT_EQ(childPixel(), own);
    uitest::Mouse(w, WM_MOUSEMOVE, 818, 300);
    uitest::Mouse(w, WM_LBUTTONDOWN, 818, 300, MK_LBUTTON);
    uitest::Mouse(w, WM_MOUSEMOVE, 838, 300, MK_LBUTTON);
    uitest::Mouse(w, WM_LBUTTONUP, 838, 300);
    // The system resize made the frame 820 wide, and the drag from 818 to 838 adds 20.
    EXPECT_EQ(WindowRect(w).right - WindowRect(w).left, 840);
    // Asked before the next redraw: an empty update region shows that the resize did not mark the
    // child for painting. The redraws use RDW_NOCHILDREN, so a child repainting itself cannot hide
    // damage either.
    EXPECT_FALSE(::GetUpdateRect(child, nullptr, FALSE));
    ::RedrawWindow(w, nullptr, nullptr, RDW_UPDATENOW | RDW_NOCHILDREN);
    EXPECT_EQ(childPixel(), own);
    const uitest::Capture shot(w);
    // The child covers x 100 to 299 and y 100 to 199, so this point belongs to the body and shows
    // that the frame painted itself.
    EXPECT_EQ(shot.At(400, 400), RGB(0x2B, 0x2B, 0x2B));
    frame.EndDialog(0);
}

// ---- labels and links over a frame that clips its children ----

// A frame whose body has a coloured patch, so that a child showing the body must show it at the
// right offset.
class PatchedFrame : public TestFrame {
public:
    PatchedFrame() : TestFrame(false, RECT{100, 80, 500, 330}) {}
    static constexpr RECT kPatch{100, 100, 160, 130};
    COLORREF patch = RGB(90, 40, 40);

protected:
    void PaintBackground(HDC dc, int w, int h) override {
        CxSizeDlg::PaintBackground(dc, w, h);
        ui::FillSolid(dc, kPatch, patch);
    }
};

// What a top-level window shows at a client point, children included (read from the window's
// own surface: no other window in front of it, nothing still on its way to the screen).
COLORREF ScreenPixel(HWND window, int x, int y) {
    HDC dc = ::GetWindowDC(window);
    POINT at{x, y};
    ::ClientToScreen(window, &at);
    RECT rect{};
    ::GetWindowRect(window, &rect);
    const COLORREF pixel = ::GetPixel(dc, at.x - rect.left, at.y - rect.top);
    ::ReleaseDC(window, dc);
    return pixel;
}

TEST(TransparentLabelTest, ShowsTheFramesBodyUnderItsTextThoughTheFrameClipsItsChildren) {
    PatchedFrame frame;
    ASSERT_TRUE(frame.CreateModeless(nullptr));
    const HWND w = frame.Hwnd();
    EXPECT_TRUE(::GetWindowLongW(w, GWL_STYLE) & WS_CLIPCHILDREN);
    // A label from x 130 to 250 over the patch's right part; a transparent link further right
    // inside the label's box.
    CIStaticEx label;
    ASSERT_TRUE(label.CreateLabel(w, L"Hi", 130, 110, 120, 16));
    label.SetTextColour(palette::kWhite);
    CILink link;
    ASSERT_TRUE(link.CreateLink(w, L"go", 210, 110, 30, 16));
    link.Setup(L"", ui::kNoColour, nullptr, palette::kWizardLinkHover, palette::kWizardLinkNormal);
    ASSERT_TRUE(
        uitest::PumpUntil([&] { return !(::GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_LAYERED); }));
    ::RedrawWindow(w, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testsupport::PumpMessages(100);

    auto expectBody = [&](COLORREF patch, const char* when) {
        uitest::PumpUntil([&] { return ScreenPixel(w, 150, 124) == patch; }, 2000);
        // Inside the label's box, right of its text: the patch, then the body; the body around it.
        EXPECT_EQ(ScreenPixel(w, 150, 124), patch) << when;
        EXPECT_EQ(ScreenPixel(w, 158, 112), patch) << when;
        EXPECT_EQ(ScreenPixel(w, 170, 124), palette::kDialogBody) << when;
        EXPECT_EQ(ScreenPixel(w, 200, 112), palette::kDialogBody) << when;
        EXPECT_EQ(ScreenPixel(w, 248, 124), palette::kDialogBody) << when;
        EXPECT_EQ(ScreenPixel(w, 128, 118), patch) << when;
        EXPECT_EQ(ScreenPixel(w, 260, 118), palette::kDialogBody) << when;
        // The label's text shows, and so does the link inside the label's box.
        bool text = false;
        bool linkText = false;
        for (int y = 110; y < 126; ++y) {
            for (int x = 130; x < 145; ++x) text = text || uitest::Bright(ScreenPixel(w, x, y));
            for (int x = 210; x < 240; ++x) {
                linkText = linkText || ScreenPixel(w, x, y) == palette::kWizardLinkNormal;
            }
        }
        EXPECT_TRUE(text) << when;
        EXPECT_TRUE(linkText) << when;
    };
    expectBody(RGB(90, 40, 40), "opened");
    // Only the label repaints (its text changed): the frame's new patch shows under it.
    frame.patch = RGB(30, 90, 30);
    label.SetText(L"Ho");
    ::UpdateWindow(label.Hwnd());
    uitest::PumpUntil([&] { return ScreenPixel(w, 150, 124) == RGB(30, 90, 30); }, 2000);
    EXPECT_EQ(ScreenPixel(w, 150, 124), RGB(30, 90, 30));
    EXPECT_EQ(ScreenPixel(w, 170, 124), palette::kDialogBody);
    frame.EndDialog(0);
}

// ---- the wait dialog ----

class InspectedWait : public CxWaitDlg {
public:
    // The template decides which controls the dialog has and whether it opens visible; the update
    // template opens hidden.
    explicit InspectedWait(UINT templateId = ui::kFrameTemplate) : CxWaitDlg(templateId) {}
    std::function<void(InspectedWait&)> inspect;

protected:
    bool OnInitDialog() override {
        const bool result = CxWaitDlg::OnInitDialog();
        ::PostMessageW(Hwnd(), kInspect, 0, 0);
        return result;
    }
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == kInspect) {
            if (inspect) {
                inspect(*this);
            }
            return 0;
        }
        return CxWaitDlg::HandleMessage(message, wparam, lparam);
    }
};

TEST(WaitDialogTest, AWorkerWaitsForReadyDrivesTheBarAndEndsIt) {
    InspectedWait dialog;
    int seenPosition = -1, seenRange = -1;
    std::wstring seenText;
    bool barShown = false, endlessShown = true;
    RECT window{};
    dialog.inspect = [&](InspectedWait& self) { ::GetWindowRect(self.Hwnd(), &window); };
    // The link is taken before the dialog opens and is declared before the worker, so it outlives
    // the thread that uses it by reference.
    const CxWaitDlg::Link link = dialog.GetLink();
    tomelo::WorkerThread worker;
    ASSERT_TRUE(worker.Start([&](const tomelo::StopToken& stop) -> unsigned {
        // The worker starts before DoModal, so there may be no window yet. It waits up to 10
        // seconds and gives up early, with exit code 1, when it is told to stop.
        if (!link.WaitReady(10000, stop)) {
            return 1;
        }
        for (int i = 0; i <= 1000; ++i) {
            link.SetProgress(i, 1000);  // as fast as a download reports
        }
        link.SetText(L"Downloading");
        // Asked on the window thread, after the reports before it.
        link.Send([&](CxWaitDlg& self) {
            // Send returns after the function has run on the window thread, so the controls are
            // read by their own thread and the locals are filled before Finish. However the 1001
            // reports were delivered, the last one must have arrived by now.
            seenPosition = static_cast<int>(self.Bar().Send(PBM_GETPOS));
            // FALSE asks the progress bar for its upper limit; TRUE would give the lower one.
            seenRange = static_cast<int>(self.Bar().Send(PBM_GETRANGE, FALSE));
            seenText = ui::WindowText(self.Label().Hwnd());
            barShown = ::IsWindowVisible(self.Bar().Hwnd()) != FALSE;
            endlessShown = ::IsWindowVisible(self.EndlessBar().Hwnd()) != FALSE;
        });
        link.Finish(IDOK);
        return 0;
    }));
    EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
    EXPECT_TRUE(worker.Wait(5000));
    EXPECT_EQ(worker.ExitCode(), 0u);
    EXPECT_EQ(seenPosition, 1000);
    EXPECT_EQ(seenRange, 1000);
    EXPECT_EQ(seenText, L"Downloading");
    EXPECT_TRUE(barShown);
    EXPECT_FALSE(endlessShown);
    EXPECT_EQ(window.right - window.left, 300);
    EXPECT_EQ(window.bottom - window.top, 110);
    EXPECT_TRUE(link.Closed());
    // The link still answers after the dialog has ended, so a worker can learn the outcome late.
    EXPECT_EQ(link.Result(), IDOK);
}

TEST(WaitDialogTest, AWorkerSwitchesTheBarsLocksCancelAndSeesTheUserCancel) {
    InspectedWait dialog(ui::kUpdateTemplate);
    const CxWaitDlg::Link link = dialog.GetLink();
    struct Seen {
        bool endless = false, bar = false, marker = false, cancelEnabled = false;
    };
    Seen endless, determinate, locked;
    bool escapeIgnored = false;
    std::atomic<bool> cancelled{false};
    tomelo::WorkerThread worker;
    ASSERT_TRUE(worker.Start([&](const tomelo::StopToken& stop) -> unsigned {
        if (!link.WaitReady(10000, stop)) {
            return 1;
        }
        // Takes a snapshot on the window thread. Because it waits, each snapshot shows the
        // settings made just before it and none made after.
        auto look = [&](Seen& seen) {
            link.Send([&](CxWaitDlg& self) {
                // Shown as far as the bar goes (the hidden template shows the frame later).
                seen.endless =
                    (::GetWindowLongW(self.EndlessBar().Hwnd(), GWL_STYLE) & WS_VISIBLE) != 0;
                seen.bar = (::GetWindowLongW(self.Bar().Hwnd(), GWL_STYLE) & WS_VISIBLE) != 0;
                seen.marker = self.EndlessBar().MarkerShown();
                seen.cancelEnabled = ::IsWindowEnabled(self.CancelButton().Hwnd()) != FALSE;
            });
        };
        link.SetIndeterminate(true);
        look(endless);
        link.SetIndeterminate(false);
        link.SetCancelEnabled(false);
        look(locked);
        // Escape while Cancel is locked ends nothing.
        link.Send([&](CxWaitDlg& self) {
            self.Send(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                      reinterpret_cast<LPARAM>(self.CancelButton().Hwnd()));
            // Evaluated inside the same call, right after the command was handled, so a dialog
            // that had ended would already show as closed.
            escapeIgnored = !link.Closed();
        });
        link.SetCancelEnabled(true);
        look(determinate);
        // The user presses Cancel; the worker sees it at its next progress point.
        link.Send([](CxWaitDlg& self) {
            ::PostMessageW(self.Hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                           reinterpret_cast<LPARAM>(self.CancelButton().Hwnd()));
        });
        // Reports until the cancel is seen, for at most 500 steps of 10 ms, about 5 seconds. That
        // stays below the 10 seconds the test waits for the worker.
        for (int i = 0; i < 500 && !link.Closed(); ++i) {
            link.SetProgress(i, 500);
            ::Sleep(10);
        }
        cancelled = link.Closed();
        link.SetText(L"after the end");  // does nothing
        return 0;
    }));
    EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
    // DoModal can return while the worker is still asleep between two reports, so the thread must
    // have ended before its results are read.
    EXPECT_TRUE(worker.Wait(10000));
    EXPECT_TRUE(endless.endless);
    EXPECT_FALSE(endless.bar);
    EXPECT_TRUE(endless.marker);
    EXPECT_FALSE(locked.endless);
    EXPECT_TRUE(locked.bar);
    EXPECT_FALSE(locked.marker);  // the hidden endless bar's marker is cleared
    EXPECT_FALSE(locked.cancelEnabled);
    EXPECT_TRUE(escapeIgnored);
    EXPECT_TRUE(determinate.cancelEnabled);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(link.Result(), IDCANCEL);
}

TEST(WaitDialogTest, TheUpdateTemplateOpensHidden) {
    CxWaitDlg dialog(ui::kUpdateTemplate);
    ASSERT_TRUE(dialog.CreateModeless(nullptr));
    EXPECT_FALSE(::IsWindowVisible(dialog.Hwnd()));
    EXPECT_NE(dialog.CancelButton().Hwnd(), nullptr);
    // A timeout of 0 does not wait: the dialog must count as ready as soon as it has been created,
    // even though it is not visible.
    EXPECT_TRUE(dialog.GetLink().WaitReady(0));
}

TEST(WaitDialogTest, DestroyingTheDialogWhileAWorkerReportsIsHarmless) {
    auto dialog = std::make_unique<CxWaitDlg>();
    const CxWaitDlg::Link link = dialog->GetLink();
    // Incremented on the window thread and read by the worker and the test, hence atomic.
    std::atomic<int> reports{0};
    std::atomic<bool> sendFailed{false};
    tomelo::WorkerThread worker;
    ASSERT_TRUE(worker.Start([&](const tomelo::StopToken& stop) -> unsigned {
        if (!link.WaitReady(10000, stop)) {
            return 1;
        }
        while (!link.Closed() && !stop.StopRequested()) {
            link.SetProgress(reports % 100, 100);
            link.SetText(L"Report " + std::to_wstring(reports.load()));
            // Send fails once the dialog has gone, also when that happens during the call. Passing
            // the stop token lets a stop request release a worker that waits here.
            if (!link.Send([&](CxWaitDlg&) { ++reports; }, stop)) {
                sendFailed = true;
            }
        }
        // After the end every call is harmless.
        link.SetProgress(1, 2);
        link.Finish();
        sendFailed = sendFailed || !link.Send([](CxWaitDlg&) {});
        return 0;
    }));
    ASSERT_TRUE(dialog->CreateModeless(nullptr));
    // More than 20 completed calls prove that the worker is in the middle of its loop before the
    // dialog is destroyed under it.
    EXPECT_TRUE(uitest::PumpUntil([&] { return reports > 20; }, 10000));
    dialog.reset();  // mid-report
    EXPECT_TRUE(worker.Wait(10000));
    EXPECT_TRUE(link.Closed());
    // The worker either fails inside the loop or in its last Send after the end, so this holds
    // wherever the destruction caught it.
    EXPECT_TRUE(sendFailed);
    // A worker waiting for a dialog that never opens is released when it goes.
    auto never = std::make_unique<CxWaitDlg>();
    const CxWaitDlg::Link orphan = never->GetLink();
    never.reset();
    // The link outlives a dialog that never had a window and reports it as not ready.
    EXPECT_FALSE(orphan.WaitReady(5000));
}

TEST(WaitDialogTest, EndlessModeShowsTheRunningBarAndTheCloseButtonIsDisabled) {
    InspectedWait dialog;
    // Set before the window exists, so the dialog has to remember the mode and apply it when it
    // opens.
    dialog.SetIndeterminate(true);
    bool endlessShown = false, barShown = true, closeEnabled = true, running = false;
    int closeState = 0;
    dialog.inspect = [&](InspectedWait& self) {
        endlessShown = ::IsWindowVisible(self.EndlessBar().Hwnd()) != FALSE;
        barShown = ::IsWindowVisible(self.Bar().Hwnd()) != FALSE;
        closeEnabled = ::IsWindowEnabled(self.CloseButton().Hwnd()) != FALSE;
        closeState = self.CloseButton().ButtonState();
        running = self.EndlessBar().AnimationRunning();
        // The close message ends it as Cancel.
        ::PostMessageW(self.Hwnd(), WM_CLOSE, 0, 0);
    };
    // The disabled close button blocks only the click. WM_CLOSE still ends the dialog, unlike a
    // message box with buttons, which ignores it.
    EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
    EXPECT_TRUE(endlessShown);
    EXPECT_FALSE(barShown);
    EXPECT_FALSE(closeEnabled);
    EXPECT_EQ(closeState, CIButton::kDisabled);
    EXPECT_TRUE(running);
    // Read after the window has gone: the animation must not keep running beyond its bar.
    EXPECT_FALSE(dialog.EndlessBar().AnimationRunning());
}

}  // namespace
