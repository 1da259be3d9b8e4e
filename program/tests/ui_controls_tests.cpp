// The simple skinned controls driven with real messages: button states and region, check box,
// radio group, edit filters, progress bars.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <string>

#include "base/dialog.h"
#include "shell/text.h"
#include "ui/controls.h"
#include "ui/progress.h"
#include "ui_support.h"

namespace {

using uitest::Capture;
using uitest::CursorTo;
using uitest::Host;
using uitest::MakeStrip;
using uitest::Mouse;

// Cell k of a test strip: a colour that tells the cells apart.
COLORREF CellColour(int k) {
    // Red rises and blue falls by 20 per cell: cell 0 is (40, 100, 200) and cell 2 is (80, 100,
    // 160). The longest strip here has nine cells, and cell 8 is (200, 100, 40), so no component
    // leaves its range.
    return RGB(40 + 20 * k, 100, 200 - 20 * k);
}

// One colour per cell in index order, so a captured pixel tells which cell was drawn.
std::vector<COLORREF> Cells(int count) {
    std::vector<COLORREF> cells;
    for (int k = 0; k < count; ++k) {
        cells.push_back(CellColour(k));
    }
    return cells;
}

// Returns at most 255 characters. The buffer starts zeroed, so a window without text gives an
// empty string.
std::wstring TextOf(HWND window) {
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    return text;
}

// Puts a button with a seven-cell strip on a host window and moves the pointer away, so that each
// test starts from the normal state.
class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 560x20: seven cells of 80x20; cell 0 has a black top-left corner pixel.
        HBITMAP strip = MakeStrip(80, 20, Cells(7));
        // Black is also the key colour passed to SetImages, so this one pixel drops out of the
        // button's region.
        uitest::SetPixelOf(strip, 0, 0, RGB(0, 0, 0));
        // The 50 by 50 given here doesn't last: setting the images resizes the button to one cell.
        ASSERT_TRUE(button.CreateButton(host.Hwnd(), 100, L"OK", 10, 10, 50, 50));
        ASSERT_TRUE(button.SetImages(RGB(255, 255, 255), strip, RGB(0, 0, 0)));
        CursorTo(host.Hwnd(), 300, 250);  // away from the button
    }
    // RDW_UPDATENOW paints before the call returns, so the state handed back is the one after a
    // finished repaint.
    int Paint() {
        ::RedrawWindow(button.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return button.ButtonState();
    }
    // The host is declared first, so the button object is destroyed while its parent window still
    // exists.
    Host host;
    CIButton button;
};

TEST_F(ButtonTest, TakesTheCellSizeAndItsRegionLeavesOutTheKeyPixels) {
    // The strip is 560 pixels wide, and 560 divided by seven cells gives 80.
    EXPECT_EQ(button.CellWidth(), 80);
    EXPECT_EQ(button.CellHeight(), 20);
    RECT rect{};
    ::GetWindowRect(button.Hwnd(), &rect);
    EXPECT_EQ(rect.right - rect.left, 80);
    EXPECT_EQ(rect.bottom - rect.top, 20);
    EXPECT_FALSE(::PtInRegion(button.Region(), 0, 0));
    EXPECT_TRUE(::PtInRegion(button.Region(), 1, 0));
    EXPECT_TRUE(::PtInRegion(button.Region(), 79, 19));
    // The columns run from 0 to 79, so x = 80 is the first one outside.
    EXPECT_FALSE(::PtInRegion(button.Region(), 80, 10));
}

TEST_F(ButtonTest, HoverPressReleaseAndLeave) {
    EXPECT_EQ(Paint(), CIButton::kNormal);
    // The real pointer is moved along with the message, so code that asks for the cursor position
    // and code that reads the message's coordinates get the same answer.
    CursorTo(button.Hwnd(), 40, 10);
    Mouse(button.Hwnd(), WM_MOUSEMOVE, 40, 10);
    EXPECT_EQ(Paint(), CIButton::kHover);
    Mouse(button.Hwnd(), WM_LBUTTONDOWN, 40, 10, MK_LBUTTON);
    EXPECT_EQ(Paint(), CIButton::kPressed);
    // The pressed cell is what is drawn.
    EXPECT_EQ(Capture(button.Hwnd()).At(70, 2), CellColour(CIButton::kPressed));
    Mouse(button.Hwnd(), WM_LBUTTONUP, 40, 10);
    // The click took the focus.
    EXPECT_EQ(Paint(), button.HasFocusFlag() ? CIButton::kHoverFocus : CIButton::kHover);
    ::SetFocus(host.Hwnd());
    // Losing the focus changes only the focus part of the state; the pointer is still over the
    // button, so it stays hovered.
    EXPECT_EQ(Paint(), CIButton::kHover);
    // Over the black corner pixel the button is not hovered.
    CursorTo(button.Hwnd(), 0, 0);
    Mouse(button.Hwnd(), WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(Paint(), CIButton::kNormal);
    EXPECT_EQ(Capture(button.Hwnd()).At(40, 10), CellColour(CIButton::kNormal));
}

TEST_F(ButtonTest, DisablingAFocusedButtonShowsCell4AndEnablingItCell5) {
    ::SetFocus(button.Hwnd());
    EXPECT_EQ(Paint(), CIButton::kFocus);
    button.Enable(false);
    EXPECT_EQ(Paint(), CIButton::kDisabled);
    // The pixel backs up the state number: it shows that the matching cell was really drawn.
    EXPECT_EQ(Capture(button.Hwnd()).At(70, 2), CellColour(CIButton::kDisabled));
    button.Enable(true);
    // Enabling brings back the focus cell and not the normal one. The next check shows that the
    // button holds the real keyboard focus and not just a flag for it.
    EXPECT_EQ(Paint(), CIButton::kFocus);
    EXPECT_EQ(::GetFocus(), button.Hwnd());
}

TEST_F(ButtonTest, TooltipIsMadeWithTheFrameColours) {
    ASSERT_TRUE(button.SetTooltip(L"Close"));
    HWND tip = button.Tip().Handle();
    ASSERT_NE(tip, nullptr);
    // A COLORREF keeps blue in its highest byte, so this is red 255, green 255 and blue 225, a
    // pale yellow.
    EXPECT_EQ(static_cast<COLORREF>(::SendMessageW(tip, TTM_GETTIPBKCOLOR, 0, 0)), 0xE1FFFFu);
    EXPECT_EQ(::SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
}

// A button that notes, as it is destroyed, whether its tip still names a window.
class WatchedButton : public CIButton {
public:
    // Written while the window is destroyed and read by the test afterwards, which works because
    // the C++ object outlives its window.
    bool destroyed = false;
    bool tipHeld = false;
    bool tipAlive = false;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        // Looks before the base class gets the message, so nothing done there can hide a handle
        // that is already stale.
        if (message == WM_DESTROY) {
            destroyed = true;
            tipHeld = Tip().Exists();
            tipAlive = ::IsWindow(Tip().Handle()) != FALSE;
        }
        return CIButton::HandleMessage(message, wparam, lparam);
    }
};

TEST(ButtonTipTest, ATipDestroyedWithItsOwnerIsNotHeldOn) {
    // Declared outside the host's scope, so the object is still there to be asked once the windows
    // are gone.
    WatchedButton button;
    {
        Host host;
        ASSERT_TRUE(button.CreateButton(host.Hwnd(), 100, L"OK", 10, 10, 50, 50));
        ASSERT_TRUE(button.SetImages(RGB(255, 255, 255), MakeStrip(80, 20, Cells(7))));
        ASSERT_TRUE(button.SetTooltip(L"Close"));
        ASSERT_TRUE(button.Tip().Exists());
    }  // the host goes, and with it its owned tip and its child button
    EXPECT_TRUE(button.destroyed);
    // Either the button had let go of the tip or the tip window was still alive. What is ruled out
    // is holding the handle of a destroyed window, since an owned tip can go before the button
    // gets its own message.
    EXPECT_TRUE(!button.tipHeld || button.tipAlive);
    EXPECT_FALSE(button.Tip().Exists());
    // A tip made again works as the first did.
    Host other;
    // The same object is used for a second window, so nothing left from the first may get in the
    // way.
    ASSERT_TRUE(button.CreateButton(other.Hwnd(), 101, L"OK", 10, 10, 50, 50));
    ASSERT_TRUE(button.SetTooltip(L"Again"));
    EXPECT_EQ(::SendMessageW(button.Tip().Handle(), TTM_GETTOOLCOUNT, 0, 0), 1);
}

TEST(CheckBoxTest, PressTicksReleaseOutsideKeepsTheOldState) {
    Host host;
    CICheckBox box;
    ASSERT_TRUE(box.CreateBox(host.Hwnd(), 200, L"Share", 10, 10, 120, 20));
    // As the checks below show, cell 2 is unticked, 4 unticked and pressed, 5 ticked and disabled,
    // 6 ticked, 7 ticked under the pointer and 8 ticked and pressed.
    ASSERT_TRUE(box.SetImages(MakeStrip(16, 16, Cells(9)), false));
    EXPECT_FALSE(box.GetCheck());
    EXPECT_EQ(box.BoxState(), 2);

    Mouse(box.Hwnd(), WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    EXPECT_EQ(box.BoxState(), 4);
    Mouse(box.Hwnd(), WM_LBUTTONUP, 5, 5);
    EXPECT_TRUE(box.GetCheck());
    EXPECT_EQ(box.BoxState(), 7);

    // Pressed, then released outside its rectangle: still ticked.
    Mouse(box.Hwnd(), WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    EXPECT_EQ(box.BoxState(), 8);
    // The point lies far outside the 120 by 20 box, so the release cancels the press and the tick
    // stays.
    Mouse(box.Hwnd(), WM_LBUTTONUP, 300, 200);
    EXPECT_TRUE(box.GetCheck());
    // The standard button message must agree with GetCheck, so code that treats the box as a plain
    // Windows button reads the same state.
    EXPECT_EQ(box.Send(BM_GETCHECK), BST_CHECKED);

    // The hover poll: outside the box, ticked normal; disabled ticked is cell 5.
    CursorTo(host.Hwnd(), 300, 250);
    // Poll takes in the pointer position and whether the box is enabled, so each change of either
    // is followed by a call before the state is read.
    box.Poll();
    EXPECT_EQ(box.BoxState(), 6);
    CursorTo(box.Hwnd(), 5, 5);
    box.Poll();
    EXPECT_EQ(box.BoxState(), 7);
    ::EnableWindow(box.Hwnd(), FALSE);
    box.Poll();
    EXPECT_EQ(box.BoxState(), 5);
    ::EnableWindow(box.Hwnd(), TRUE);
    // Needs no Poll, and gives the plain unticked state 2 although the pointer still rests on the
    // box.
    box.SetCheck(false);
    EXPECT_EQ(box.BoxState(), 2);
    EXPECT_EQ(Capture(box.Hwnd()).At(8, 8), CellColour(2));
}

TEST(RadioTest, ClickingSelectsOneAndClickingTheSelectedKeepsIt) {
    tomelo::DialogTemplate form(WS_POPUP | WS_VISIBLE, 0, 0, 0, 200, 100, L"radio");
    // The buttons sit 20 dialog units apart: 301 at 10, 302 at 30 and 303 at 50.
    for (WORD id = 301; id <= 303; ++id) {
        form.AddItem(tomelo::DialogTemplate::kButton, WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON, 0, 10,
                     static_cast<short>(10 + 20 * (id - 301)), 80, 14, id, L"choice");
    }
    tomelo::Dialog dialog(form);
    // Modeless, so the call returns and the test can send the mouse messages itself.
    ASSERT_TRUE(dialog.CreateModeless(nullptr));
    CIRadArr group;
    ASSERT_TRUE(group.Bind(dialog.Hwnd(), {301, 302, 303}));
    // The last argument is the index selected at the start: button 0 shows state 6 and button 1
    // state 2.
    ASSERT_TRUE(group.Init(MakeStrip(15, 15, Cells(9)), RGB(0, 0, 0), 0));
    EXPECT_EQ(group.Button(0).RadioState(), 6);
    EXPECT_EQ(group.Button(1).RadioState(), 2);

    HWND second = group.Button(1).Hwnd();
    Mouse(second, WM_LBUTTONDOWN, 3, 3, MK_LBUTTON);
    EXPECT_EQ(group.Button(1).RadioState(), 4);
    Mouse(second, WM_LBUTTONUP, 3, 3);
    EXPECT_EQ(group.Selected(), 1);
    EXPECT_EQ(group.Button(0).RadioState(), 2);
    EXPECT_EQ(group.Button(1).RadioState(), 7);
    EXPECT_EQ(group.Button(2).RadioState(), 2);

    // The selected one clicked again stays selected, the others unselected.
    Mouse(second, WM_LBUTTONDOWN, 3, 3, MK_LBUTTON);
    EXPECT_EQ(group.Button(1).RadioState(), 8);
    Mouse(second, WM_LBUTTONUP, 3, 3);
    EXPECT_EQ(group.Selected(), 1);
    EXPECT_EQ(group.Button(0).RadioState(), 2);
    EXPECT_EQ(group.Button(2).RadioState(), 2);

    // Released outside: no change.
    Mouse(group.Button(2).Hwnd(), WM_LBUTTONDOWN, 3, 3, MK_LBUTTON);
    Mouse(group.Button(2).Hwnd(), WM_LBUTTONUP, 500, 3);
    EXPECT_EQ(group.Selected(), 1);
    group.Select(2);
    EXPECT_EQ(group.Button(1).RadioState(), 2);
    // Selected by code and not by a click, so it shows the plain selected state 6, where the click
    // above left 7.
    EXPECT_EQ(group.Button(2).RadioState(), 6);
    dialog.EndDialog(0);
}

TEST(EditTest, FiltersTypedCharacters) {
    Host host;
    struct Case {
        unsigned filters;
        std::wstring typed;
        std::wstring expected;
    };
    // In the first case \b is a backspace: 42 is typed, the 2 is taken back and the a is refused,
    // which leaves 4. The digit filter therefore has to let the backspace through. The file name
    // filter drops the characters Windows forbids in names, and a filter value of 0 lets the colon
    // pass.
    const Case cases[] = {
        {CIEdit::kDigits, L"42\ba", L"4"},
        {CIEdit::kFileName, L"a:b", L"ab"},
        {CIEdit::kFileName, L"x\"*/<>?\\|y", L"xy"},
        {CIEdit::kLocked, L"abc", L""},
        {0, L"a:b", L"a:b"},
    };
    for (const Case& c : cases) {
        // A new edit for each case, so no text or filter carries over from the one before.
        CIEdit edit;
        ASSERT_TRUE(edit.CreateEdit(host.Hwnd(), 400, 10, 10, 120, 20));
        edit.SetFilters(c.filters);
        ::SetFocus(edit.Hwnd());
        for (wchar_t ch : c.typed) {
            // Sends the character message alone, without key-down messages, so the result rests on
            // how WM_CHAR is filtered.
            edit.Send(WM_CHAR, ch, 1);
        }
        EXPECT_EQ(TextOf(edit.Hwnd()), c.expected) << c.filters;
    }
}

TEST(EditTest, AttachingShrinksTheEditAndAnswersItsColours) {
    Host host;
    HWND raw = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 24,
                                 host.Hwnd(), nullptr, nullptr, nullptr);
    CIEdit edit;
    ASSERT_TRUE(edit.AttachEdit(raw));
    RECT rect{};
    ::GetWindowRect(raw, &rect);
    // Attaching takes 2 pixels off the height of 24 given above.
    EXPECT_EQ(rect.bottom - rect.top, 22);
    edit.SetColours(RGB(1, 2, 3), RGB(200, 210, 220));
    HDC dc = ::GetDC(raw);
    // Windows asks an edit's parent for its colours, so the message goes to the host, yet the
    // colours left in the device context must be those set on the edit. The answer is a brush
    // handle, which is why it can't be 0.
    const LRESULT brush =
        host.Send(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(raw));
    EXPECT_NE(brush, 0);
    EXPECT_EQ(::GetTextColor(dc), RGB(1, 2, 3));
    EXPECT_EQ(::GetBkColor(dc), RGB(200, 210, 220));
    ::ReleaseDC(raw, dc);
}

TEST(EditTest, ASingleLineEditsBorderShowsAndTakesItsColours) {
    Host host;
    CIEdit edit;
    ASSERT_TRUE(edit.CreateEdit(host.Hwnd(), 400, 10, 10, 110, 18));
    EXPECT_EQ(edit.BorderWidth(), 2);
    // A border of 2 on the left and on the right takes 4 from the width.
    EXPECT_EQ(ui::ClientSize(edit.Hwnd()).cx, 110 - 4);
    // A window DC counts from the window's outer corner and so reaches the border, which a client
    // DC doesn't. RDW_FRAME makes the border repaint before the pixel is read.
    auto frame = [&](int x, int y) {
        ::RedrawWindow(edit.Hwnd(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
        HDC dc = ::GetWindowDC(edit.Hwnd());
        const COLORREF pixel = ::GetPixel(dc, x, y);
        ::ReleaseDC(edit.Hwnd(), dc);
        return pixel;
    };
    // The default border is shaded: its outer line is darker at the top left than at the bottom
    // right, where (109, 17) is the last pixel of the 110 by 18 window. The pixel at (1, 1) is on
    // the inner line.
    EXPECT_EQ(frame(0, 0), RGB(0x80, 0x80, 0x80));
    EXPECT_EQ(frame(109, 17), RGB(0xBE, 0xBE, 0xBE));
    EXPECT_EQ(frame(1, 1), RGB(255, 255, 255));
    // One flat colour replaces the shading on both lines: (0, 0) is on the outer line and (108,
    // 16) on the inner one.
    edit.SetBorderColour(RGB(43, 43, 43));
    EXPECT_EQ(frame(0, 0), RGB(43, 43, 43));
    EXPECT_EQ(frame(108, 16), RGB(43, 43, 43));
    // A multi-line edit has none.
    CIEdit notes;
    ASSERT_TRUE(notes.CreateEdit(host.Hwnd(), 401, 10, 40, 110, 60, WS_VISIBLE | ES_MULTILINE));
    EXPECT_EQ(notes.BorderWidth(), 0);
    EXPECT_EQ(ui::ClientSize(notes.Hwnd()).cx, 110);
}

TEST(ProgressTest, PercentAndFillWidth) {
    // 37 of 200 is 18.5 percent, cut down to 18. The fill is 37 * 259 / 200 = 47.9, cut down to
    // 47.
    EXPECT_EQ(CIProgressCtrl::PercentText(37, 200), L"18%");
    EXPECT_EQ(CIProgressCtrl::FillWidth(37, 200, 259), 47);
    // An empty range gives a width of 0, so it must be caught before the division.
    EXPECT_EQ(CIProgressCtrl::FillWidth(5, 0, 259), 0);
    EXPECT_EQ(CIProgressCtrl::PercentText(200, 200), L"100%");

    Host host;
    CIProgressCtrl bar;
    ASSERT_TRUE(bar.CreateBar(host.Hwnd(), 10, 10, 259, 30));
    // A bar picture of one colour, 300 wide: the control takes its height + 2.
    ASSERT_TRUE(bar.SetBarImage(MakeStrip(300, 10, {RGB(10, 200, 30)})));
    RECT rect{};
    ::GetClientRect(bar.Hwnd(), &rect);
    EXPECT_EQ(rect.bottom, 12);
    bar.SetRange(0, 200);
    bar.SetPos(37);
    // With a fill of 47 pixels, columns 0 to 46 are filled and 47 is the first that isn't. The
    // picture covers rows 0 to 9, so row 11 lies below it.
    const Capture shot(bar.Hwnd());
    EXPECT_EQ(shot.At(46, 11), RGB(0x2B, 0x2B, 0x2B));  // below the picture: the surface
    EXPECT_EQ(shot.At(47, 11), RGB(0xD4, 0xD0, 0xC8));  // the background step
    EXPECT_EQ(shot.At(0, 9), RGB(10, 200, 30));
    EXPECT_EQ(shot.At(46, 9), RGB(10, 200, 30));
    EXPECT_EQ(shot.At(47, 9), RGB(0xD4, 0xD0, 0xC8));
}

TEST(ProgressTest, TheWaitBarLeavesTheDarkSurfaceWhereItDrawsNothing) {
    Host host;
    CxWaitPrg bar;
    ASSERT_TRUE(bar.CreateBar(host.Hwnd(), 10, 10, 259, 22));
    ASSERT_TRUE(bar.SetBarImage(MakeStrip(40, 20, {RGB(10, 200, 30)})));
    // The picture is 20 high, so rows 20 and 21 of the bar lie below it.
    EXPECT_EQ(ui::ClientSize(bar.Hwnd()).cy, 22);
    {
        // An empty range (a size not known yet) draws nothing at all.
        bar.SetRange(0, 0);
        const Capture shot(bar.Hwnd());
        EXPECT_EQ(shot.At(100, 10), RGB(0x2B, 0x2B, 0x2B));
        EXPECT_EQ(shot.At(100, 21), RGB(0x2B, 0x2B, 0x2B));
    }
    bar.SetRange(0, 100);
    // At half of the range, column 100 of 259 is well inside the filled part.
    bar.SetPos(50);
    const Capture shot(bar.Hwnd());
    EXPECT_EQ(shot.At(100, 10), RGB(10, 200, 30));
    EXPECT_EQ(shot.At(100, 21), RGB(0x2B, 0x2B, 0x2B));  // no light stripe below the picture
}

TEST(ProgressTest, EndlessBarRunsItsMarkerAndStopsWithItsWindow) {
    Host host;
    auto bar = std::make_unique<CDGProgCtrl>();
    ASSERT_TRUE(bar->CreateEndless(host.Hwnd(), 10, 10, 259, 22));
    ASSERT_TRUE(bar->Start(MakeStrip(38, 20, {RGB(90, 90, 90)})));
    EXPECT_TRUE(bar->AnimationRunning());
    // Waits for any change from this position and not for a certain step, so the check doesn't
    // hang on exact timing.
    const int first = bar->MarkerPosition();
    EXPECT_TRUE(uitest::PumpUntil([&] { return bar->MarkerPosition() != first; }));
    ::DestroyWindow(bar->Hwnd());
    // The bar object is still alive here, so the end of its window must stop the animation and not
    // the destructor.
    EXPECT_FALSE(bar->AnimationRunning());
}

}  // namespace
