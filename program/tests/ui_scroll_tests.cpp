// The frame scroll-bar skin: its arithmetic, the pixels of every part and state, the scroll
// messages of clicks, repeats and drags, the platform's calls on a skinned window, and the three
// controls that carry it (edit box, tree, rich edit).
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
// clang-format on

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/handles.h"
#include "support.h"
#include "test_resources.h"
#include "ui/scroll_skin.h"
#include "ui/toolkit.h"
#include "ui_support.h"

namespace {

using ui::ScrollBarLayout;
using ui::ScrollSkin;

// ---- helpers ----

struct ScrollMessage {
    UINT message;
    int code;
    int position;
    DWORD tick;
};

// A window with standard bars that notes every scroll message and changes nothing by itself.
class Recorder : public tomelo::Window {
public:
    std::vector<ScrollMessage> scrolls;
    int wheels = 0;

    bool Make(HWND parent, DWORD bars = WS_VSCROLL | WS_HSCROLL, RECT rect = {20, 20, 220, 170}) {
        return Create(parent, L"", WS_CHILD | WS_VISIBLE | bars, 0, rect, 7);
    }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const ScrollMessage& m : scrolls) {
            codes.push_back(m.code);
        }
        return codes;
    }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == WM_VSCROLL || message == WM_HSCROLL) {
            scrolls.push_back(
                ScrollMessage{message, LOWORD(wparam), HIWORD(wparam), ::GetTickCount()});
            return 0;
        }
        if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
            ++wheels;
            return 0;  // a window that scrolls takes its wheel
        }
        return tomelo::Window::HandleMessage(message, wparam, lparam);
    }
};

void SetState(HWND window, int bar, int minimum, int maximum, UINT page, int position,
              UINT extra = 0) {
    SCROLLINFO info{sizeof(info), SIF_ALL | extra, minimum, maximum, page, position, 0};
    ::SetScrollInfo(window, bar, &info, TRUE);
}

// A pixel as the screen shows it, at a point in a window's window coordinates (read from the
// top-level window's surface, which holds its children's pixels too).
COLORREF ShownPixel(HWND window, POINT point) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    const HWND root = ::GetAncestor(window, GA_ROOT);
    RECT rootRect{};
    ::GetWindowRect(root, &rootRect);
    HDC dc = ::GetWindowDC(root);
    const COLORREF pixel =
        ::GetPixel(dc, rect.left + point.x - rootRect.left, rect.top + point.y - rootRect.top);
    ::ReleaseDC(root, dc);
    return pixel;
}

// A pixel of the skin picture (bitmap 202).
COLORREF SkinPixel(int x, int y) {
    tomelo::UniqueBitmap bitmap(ui::LoadSkinBitmap(202));
    tomelo::MemoryDc dc(::CreateCompatibleDC(nullptr));
    HGDIOBJ old = ::SelectObject(dc.Get(), bitmap.Get());
    const COLORREF pixel = ::GetPixel(dc.Get(), x, y);
    ::SelectObject(dc.Get(), old);
    return pixel;
}

bool Empty(RECT r) {
    return ::IsRectEmpty(&r) != FALSE;
}

POINT Centre(const RECT& r) {
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Lets the skin catch up with calls made from outside the control (it looks every 100 ms).
void Settle() {
    testsupport::PumpMessages(160);
}

// A click (press and release) on the bar window at a point in window coordinates.
void Click(ScrollSkin& skin, POINT point, UINT down = WM_LBUTTONDOWN, UINT up = WM_LBUTTONUP) {
    uitest::Mouse(skin.BarWindow(), down, point.x, point.y, MK_LBUTTON);
    uitest::Mouse(skin.BarWindow(), up, point.x, point.y);
}

// ---- arithmetic and layout ----

TEST(ScrollSkinLayout, MulDivRoundsHalvesAwayFromZero) {
    struct Case {
        int a, b, c, expected;
    } cases[] = {{10, 3, 4, 8}, {-10, 3, 4, -8},         {5, 1, 2, 3}, {-5, 1, 2, -3}, {7, 1, 2, 4},
                 {1, 1, 0, -1}, {1 << 30, 4, 8, 1 << 29}};
    for (const Case& c : cases) {
        EXPECT_EQ(ui::SkinMulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
    }
}

TEST(ScrollSkinLayout, ThumbLengthAndPlaceForKnownStates) {
    struct Case {
        int minimum, maximum;
        UINT page;
        int position;
        int thumbLength, thumbStart;
    } cases[] = {
        {0, 99, 10, 0, 17, 16},  // 10 / 100 of a 168-pixel track
        {0, 99, 10, 45, 17, 16 + 76},
        {0, 99, 10, 90, 17, 16 + 151},     // the last position: the end of the track
        {0, 99, 0, 50, 16, 16 + 77},       // no page: the arrow's length
        {0, 100000, 1, 0, 6, 16},          // never shorter than the minimum
        {INT_MIN, INT_MAX, 10, 0, 0, 16},  // a range beyond 0x7FFFFFFE: no thumb
    };
    for (const Case& c : cases) {
        const SCROLLINFO state{sizeof(SCROLLINFO), 0, c.minimum, c.maximum, c.page, c.position, 0};
        const ScrollBarLayout layout = ScrollBarLayout::Of(0, 200, 16, state, 6);
        EXPECT_EQ(layout.thumbLength, c.thumbLength) << c.maximum << " " << c.page;
        EXPECT_EQ(layout.thumbStart, c.thumbStart) << c.maximum << " " << c.position;
    }
}

TEST(ScrollSkinLayout, PartsAlongABarAndHalfArrowsOnAShortOne) {
    const SCROLLINFO state{sizeof(SCROLLINFO), 0, 0, 99, 10, 45, 0};
    const ScrollBarLayout bar = ScrollBarLayout::Of(0, 200, 16, state, 6);
    EXPECT_EQ(bar.PartAt(-1), ui::kScrollNone);
    EXPECT_EQ(bar.PartAt(0), ui::kScrollFirstArrow);
    EXPECT_EQ(bar.PartAt(15), ui::kScrollFirstArrow);
    EXPECT_EQ(bar.PartAt(16), ui::kScrollPageBefore);
    EXPECT_EQ(bar.PartAt(bar.thumbStart), ui::kScrollThumb);
    EXPECT_EQ(bar.PartAt(bar.thumbStart + bar.thumbLength), ui::kScrollPageAfter);
    EXPECT_EQ(bar.PartAt(184), ui::kScrollSecondArrow);
    EXPECT_EQ(bar.PartAt(200), ui::kScrollNone);
    // 25 pixels for two 16-pixel arrows: two halves of 12 and the middle pixel, which is none.
    const ScrollBarLayout short_ = ScrollBarLayout::Of(0, 25, 16, state, 6);
    EXPECT_EQ(short_.PartAt(11), ui::kScrollFirstArrow);
    EXPECT_EQ(short_.PartAt(12), ui::kScrollNone);
    EXPECT_EQ(short_.PartAt(13), ui::kScrollSecondArrow);
}

// ---- a skinned window with both bars ----

// What reaches a skinned window beneath its skin: a subclass put on before the skin sees what the
// skin passes on to the window's own procedure.
struct Beneath {
    int ncPaints = 0;
    int ncPaintsWithBarStyles = 0;
    std::vector<UINT> ncButtons;  // non-client button messages, with their hit codes
    std::vector<WPARAM> ncHits;
};

LRESULT CALLBACK BeneathProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                  DWORD_PTR data) {
    auto* beneath = reinterpret_cast<Beneath*>(data);
    if (message == WM_NCPAINT) {
        ++beneath->ncPaints;
        if (::GetWindowLongW(window, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL)) {
            ++beneath->ncPaintsWithBarStyles;
        }
    }
    if (message >= WM_NCLBUTTONDOWN && message <= WM_NCMBUTTONDBLCLK) {
        beneath->ncButtons.push_back(message);
        beneath->ncHits.push_back(wparam);
    }
    return ::DefSubclassProc(window, message, wparam, lparam);
}

// A parent that notes the wheel messages it gets.
class WheelHost : public uitest::Host {
public:
    int wheels = 0;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
            ++wheels;
            return 0;
        }
        return uitest::Host::HandleMessage(message, wparam, lparam);
    }
};

class SkinnedRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(recorder.Make(host.Hwnd()));
        SetState(recorder.Hwnd(), SB_VERT, 0, 99, 10, 0);
        SetState(recorder.Hwnd(), SB_HORZ, 0, 99, 10, 0);
        ::SetWindowSubclass(recorder.Hwnd(), &BeneathProcedure, 1,
                            reinterpret_cast<DWORD_PTR>(&beneath));
        ASSERT_EQ(ui::AttachScrollSkin(recorder.Hwnd()), S_OK);
        skin = ui::FindScrollSkin(recorder.Hwnd());
        ASSERT_NE(skin, nullptr);
        Settle();
    }
    void TearDown() override {
        ::SetCursorPos(0, 0);
        ::RemoveWindowSubclass(recorder.Hwnd(), &BeneathProcedure, 1);
    }

    RECT Bar(int bar) const { return skin->BarRect(bar); }
    // A point of a part, along the middle of the bar.
    POINT At(int bar, int part) const {
        const RECT r = Bar(bar);
        const ScrollBarLayout layout = skin->Layout(bar);
        int along = 0;
        switch (part) {
            case ui::kScrollFirstArrow:
                along = layout.start + layout.arrow / 2;
                break;
            case ui::kScrollSecondArrow:
                along = layout.end - layout.arrow / 2;
                break;
            case ui::kScrollPageBefore:
                along = (layout.start + layout.arrow + layout.thumbStart) / 2;
                break;
            case ui::kScrollPageAfter:
                along = (layout.thumbStart + layout.thumbLength + layout.end - layout.arrow) / 2;
                break;
            default:
                along = layout.thumbStart + layout.thumbLength / 2;
                break;
        }
        return bar == SB_VERT ? POINT{(r.left + r.right) / 2, along}
                              : POINT{along, (r.top + r.bottom) / 2};
    }

    WheelHost host;
    Recorder recorder;
    Beneath beneath;  // what the skin passes on to the window
    ScrollSkin* skin = nullptr;
};

TEST_F(SkinnedRecorder, TheBarsTakeTheirRoomAndTheBarWindowCoversThem) {
    const int thickness = ::GetSystemMetrics(SM_CXVSCROLL);
    const RECT v = Bar(SB_VERT);
    const RECT h = Bar(SB_HORZ);
    EXPECT_EQ(v.right - v.left, thickness);
    EXPECT_EQ(v.right, 200);
    EXPECT_EQ(h.bottom, 150);
    EXPECT_EQ(h.right, v.left);  // the corner is neither bar's
    EXPECT_EQ(ui::ClientSize(recorder.Hwnd()).cx, 200 - thickness);
    EXPECT_TRUE(::IsWindowVisible(skin->BarWindow()));
    // The control's own drawing cannot reach its bars: its region leaves them out.
    tomelo::UniqueRegion region(::CreateRectRgn(0, 0, 0, 0));
    ASSERT_NE(::GetWindowRgn(recorder.Hwnd(), region.Get()), ERROR);
    EXPECT_FALSE(::PtInRegion(region.Get(), Centre(v).x, Centre(v).y));
    EXPECT_TRUE(::PtInRegion(region.Get(), 50, 50));
    // The corner square shows the skin's corner picture: the same colours.
    const RECT corner = skin->CornerRect();
    std::set<COLORREF> shownColours;
    std::set<COLORREF> skinColours;
    for (int y = corner.top; y < corner.bottom; ++y) {
        for (int x = corner.left; x < corner.right; ++x) {
            shownColours.insert(ShownPixel(recorder.Hwnd(), POINT{x, y}));
        }
    }
    for (int y = 24; y < 40; ++y) {
        for (int x = 48; x < 64; ++x) {
            skinColours.insert(SkinPixel(x, y));
        }
    }
    EXPECT_EQ(shownColours, skinColours);
}

TEST_F(SkinnedRecorder, EachPartAndStateIsPaintedFromTheSkin) {
    const HWND w = recorder.Hwnd();
    const RECT v = Bar(SB_VERT);
    const POINT up{v.left + 8, v.top + 8};
    const POINT down{v.left + 8, v.bottom - 8};
    const POINT thumb = At(SB_VERT, ui::kScrollThumb);
    const POINT track = At(SB_VERT, ui::kScrollPageAfter);
    // Normal: up arrow, down arrow, track, thumb middle.
    EXPECT_EQ(ShownPixel(w, up), SkinPixel(8, 8));
    EXPECT_EQ(ShownPixel(w, down), SkinPixel(16 + 8, 8));
    EXPECT_EQ(ShownPixel(w, track), SkinPixel(48 + 8, 1));
    const COLORREF thumbNormal = ShownPixel(w, thumb);
    EXPECT_EQ(thumbNormal, SkinPixel(32 + 7, 9));

    // Hot: the part under the mouse, found by the 20 ms poll.
    uitest::CursorTo(skin->BarWindow(), down.x, down.y);
    uitest::Mouse(skin->BarWindow(), WM_MOUSEMOVE, down.x, down.y);
    EXPECT_TRUE(
        uitest::PumpUntil([&] { return ShownPixel(w, down) == SkinPixel(16 + 8, 16 + 8); }));
    uitest::CursorTo(skin->BarWindow(), thumb.x, thumb.y);
    EXPECT_TRUE(uitest::PumpUntil([&] { return ShownPixel(w, thumb) == SkinPixel(32 + 7, 21); }));
    EXPECT_EQ(ShownPixel(w, down), SkinPixel(16 + 8, 8));

    // Pressed: the arrow while the button is down on it.
    uitest::CursorTo(skin->BarWindow(), down.x, down.y);
    uitest::Mouse(skin->BarWindow(), WM_LBUTTONDOWN, down.x, down.y, MK_LBUTTON);
    EXPECT_EQ(ShownPixel(w, down), SkinPixel(16 + 8, 32 + 8));
    uitest::Mouse(skin->BarWindow(), WM_LBUTTONUP, down.x, down.y);

    // Inactive: nothing to scroll (kept by SIF_DISABLENOSCROLL) draws the arrows from the
    // normal column, no thumb, and the track all along.
    uitest::CursorTo(host.Hwnd(), 390, 290);
    EXPECT_TRUE(uitest::PumpUntil([&] { return ShownPixel(w, down) == SkinPixel(16 + 8, 8); }));
    SetState(w, SB_VERT, 0, 9, 10, 0, SIF_DISABLENOSCROLL);
    Settle();
    EXPECT_FALSE(::IsRectEmpty(&v));
    EXPECT_EQ(ShownPixel(w, up), SkinPixel(8, 8));
    EXPECT_EQ(ShownPixel(w, thumb), SkinPixel(48 + 8, 1));
}

TEST_F(SkinnedRecorder, ClicksSendTheScrollCodesOfTheirParts) {
    const HWND w = recorder.Hwnd();
    SetState(w, SB_VERT, 0, 99, 10, 45);
    Settle();
    struct Case {
        int bar, part;
        UINT message;
        int code;
    } cases[] = {
        {SB_VERT, ui::kScrollFirstArrow, WM_VSCROLL, SB_LINEUP},
        {SB_VERT, ui::kScrollSecondArrow, WM_VSCROLL, SB_LINEDOWN},
        {SB_VERT, ui::kScrollPageBefore, WM_VSCROLL, SB_PAGEUP},
        {SB_VERT, ui::kScrollPageAfter, WM_VSCROLL, SB_PAGEDOWN},
        {SB_HORZ, ui::kScrollFirstArrow, WM_HSCROLL, SB_LINEUP},
        {SB_HORZ, ui::kScrollPageAfter, WM_HSCROLL, SB_PAGEDOWN},
    };
    for (const Case& c : cases) {
        recorder.scrolls.clear();
        Click(*skin, At(c.bar, c.part));
        ASSERT_EQ(recorder.scrolls.size(), 2u) << c.part;
        EXPECT_EQ(recorder.scrolls[0].message, c.message);
        EXPECT_EQ(recorder.Codes(), (std::vector<int>{c.code, SB_ENDSCROLL})) << c.part;
    }
    // Right and middle clicks on a bar do nothing.
    recorder.scrolls.clear();
    Click(*skin, At(SB_VERT, ui::kScrollSecondArrow), WM_RBUTTONDOWN, WM_RBUTTONUP);
    Click(*skin, At(SB_VERT, ui::kScrollSecondArrow), WM_MBUTTONDOWN, WM_MBUTTONUP);
    EXPECT_TRUE(recorder.scrolls.empty());
    // A disabled arrow does nothing at all.
    ::EnableScrollBar(w, SB_VERT, ESB_DISABLE_LTUP);
    Click(*skin, At(SB_VERT, ui::kScrollFirstArrow));
    EXPECT_TRUE(recorder.scrolls.empty());
    EXPECT_EQ(skin->Bar(SB_VERT).flags & ui::SkinnedBar::kFirstDisabled,
              ui::SkinnedBar::kFirstDisabled);
    // With nothing to scroll an arrow sends no line, but the release still ends the scroll.
    // (The platform disables both arrows of a bar kept by SIF_DISABLENOSCROLL; enabled again,
    // they take the press.)
    SetState(w, SB_VERT, 0, 9, 10, 0, SIF_DISABLENOSCROLL);
    ::EnableScrollBar(w, SB_VERT, ESB_ENABLE_BOTH);
    Settle();
    Click(*skin, At(SB_VERT, ui::kScrollSecondArrow));
    EXPECT_EQ(recorder.Codes(), std::vector<int>{SB_ENDSCROLL});
}

TEST_F(SkinnedRecorder, AHeldArrowRepeatsAfter300msEvery55msWhileTheMouseStaysOnIt) {
    const POINT down = At(SB_VERT, ui::kScrollSecondArrow);
    const HWND bars = skin->BarWindow();
    uitest::CursorTo(bars, down.x, down.y);
    uitest::Mouse(bars, WM_LBUTTONDOWN, down.x, down.y, MK_LBUTTON);
    testsupport::PumpMessages(600);
    const size_t held = recorder.scrolls.size();
    // Off the arrow the repeat pauses; back on it, it goes on.
    uitest::CursorTo(host.Hwnd(), 390, 290);
    testsupport::PumpMessages(200);
    const size_t away = recorder.scrolls.size();
    uitest::CursorTo(bars, down.x, down.y);
    testsupport::PumpMessages(200);
    uitest::Mouse(bars, WM_LBUTTONUP, down.x, down.y);
    const std::vector<ScrollMessage>& s = recorder.scrolls;
    ASSERT_GE(held, 4u);
    EXPECT_LE(held, 8u);  // one at the press, then about (600 - 300) / 55
    EXPECT_GE(s[1].tick - s[0].tick, 290u);
    for (size_t i = 2; i < held; ++i) {
        EXPECT_GE(s[i].tick - s[i - 1].tick, 40u);
        EXPECT_EQ(s[i].code, SB_LINEDOWN);
    }
    EXPECT_LE(away - held, 1u);
    EXPECT_GE(s.size() - away, 3u);
    EXPECT_EQ(s.back().code, SB_ENDSCROLL);
}

TEST_F(SkinnedRecorder, ADragTracksThenSetsThePositionAndAThumbClickKeepsIt) {
    const HWND w = recorder.Hwnd();
    const HWND bars = skin->BarWindow();
    const ScrollBarLayout layout = skin->Layout(SB_VERT);
    const int track = layout.Track() - layout.thumbLength;
    const POINT thumb = At(SB_VERT, ui::kScrollThumb);
    uitest::Mouse(bars, WM_LBUTTONDOWN, thumb.x, thumb.y, MK_LBUTTON);
    uitest::Mouse(bars, WM_MOUSEMOVE, thumb.x, thumb.y + 40, MK_LBUTTON);
    uitest::Mouse(bars, WM_MOUSEMOVE, thumb.x, thumb.y + 80, MK_LBUTTON);
    uitest::Mouse(bars, WM_LBUTTONUP, thumb.x, thumb.y + 80);
    const int first = ui::SkinMulDiv(40, 90, track);
    const int second = ui::SkinMulDiv(80, 90, track);
    ASSERT_EQ(recorder.Codes(),
              (std::vector<int>{SB_THUMBTRACK, SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL}));
    EXPECT_EQ(recorder.scrolls[0].position, first);
    EXPECT_EQ(recorder.scrolls[1].position, second);
    EXPECT_EQ(recorder.scrolls[2].position, second);
    // The platform's position went along (a control may ask for the track position).
    EXPECT_EQ(::GetScrollPos(w, SB_VERT), second);

    // A click on the thumb without moving sends the position it has, not a made-up one.
    SetState(w, SB_VERT, 0, 99, 10, 30);
    Settle();
    recorder.scrolls.clear();
    Click(*skin, At(SB_VERT, ui::kScrollThumb));
    ASSERT_EQ(recorder.Codes(), (std::vector<int>{SB_THUMBPOSITION, SB_ENDSCROLL}));
    EXPECT_EQ(recorder.scrolls[0].position, 30);

    // Too far to the side, the thumb goes back to where the drag began.
    recorder.scrolls.clear();
    const POINT from = At(SB_VERT, ui::kScrollThumb);
    uitest::Mouse(bars, WM_LBUTTONDOWN, from.x, from.y, MK_LBUTTON);
    uitest::Mouse(bars, WM_MOUSEMOVE, from.x, from.y + 30, MK_LBUTTON);
    uitest::Mouse(bars, WM_MOUSEMOVE, from.x - 60, from.y + 30, MK_LBUTTON);
    uitest::Mouse(bars, WM_LBUTTONUP, from.x - 60, from.y + 30);
    ASSERT_EQ(recorder.scrolls.size(), 4u);
    EXPECT_NE(recorder.scrolls[0].position, 30);
    EXPECT_EQ(recorder.scrolls[1].position, 30);
    EXPECT_EQ(recorder.scrolls[2].position, 30);
}

TEST_F(SkinnedRecorder, ThePlatformsCallsDecideWhatTheSkinShows) {
    const HWND w = recorder.Hwnd();
    const int full = 200;
    // A range that fits the page hides the bar and the client grows; a longer one brings it back.
    SetState(w, SB_VERT, 0, 9, 10, 0);
    Settle();
    EXPECT_TRUE(Empty(Bar(SB_VERT)));
    EXPECT_EQ(ui::ClientSize(w).cx, full);
    SetState(w, SB_VERT, 0, 99, 10, 0);
    Settle();
    EXPECT_FALSE(Empty(Bar(SB_VERT)));
    // Page and position are kept within the range.
    SetState(w, SB_VERT, 0, 99, 500, 0);
    SCROLLINFO info{sizeof(info), SIF_ALL, 0, 0, 0, 0, 0};
    ::GetScrollInfo(w, SB_VERT, &info);
    EXPECT_EQ(info.nPage, 100u);
    SetState(w, SB_VERT, 0, 99, 10, 200);
    EXPECT_EQ(::GetScrollPos(w, SB_VERT), 90);
    Settle();
    EXPECT_EQ(skin->Bar(SB_VERT).state.nPos, 90);
    // A control that hides its bar itself (the tree does) loses it, both ways.
    ::ShowScrollBar(w, SB_BOTH, FALSE);
    Settle();
    EXPECT_FALSE(::IsWindowVisible(skin->BarWindow()));
    EXPECT_EQ(ui::ClientSize(w).cx, full);
    ::ShowScrollBar(w, SB_VERT, TRUE);
    Settle();
    EXPECT_TRUE(::IsWindowVisible(skin->BarWindow()));
    EXPECT_TRUE(Empty(Bar(SB_HORZ)));
}

TEST_F(SkinnedRecorder, APositionSetFromOutsideNeverShowsThePlatformsBar) {
    const HWND w = recorder.Hwnd();
    const POINT low = At(SB_VERT, ui::kScrollPageAfter);
    const COLORREF trackColour = SkinPixel(48 + 8, 1);
    ASSERT_EQ(ShownPixel(w, low), trackColour);
    // The platform draws its own thumb there at once; none of it may show.
    ::SetScrollPos(w, SB_VERT, 80, TRUE);
    EXPECT_EQ(ShownPixel(w, low), trackColour);
    // The skin hears of the change and moves its thumb.
    EXPECT_TRUE(uitest::PumpUntil([&] { return skin->Bar(SB_VERT).state.nPos == 80; }));
    EXPECT_EQ(ShownPixel(w, At(SB_VERT, ui::kScrollThumb)), SkinPixel(32 + 7, 9));
}

TEST_F(SkinnedRecorder, OtherThreadsScrollAnUnskinnedWindowMeanwhile) {
    Recorder plain;
    ASSERT_TRUE(plain.Make(host.Hwnd(), WS_VSCROLL, RECT{240, 20, 380, 170}));
    SetState(plain.Hwnd(), SB_VERT, 0, 1000, 10, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::atomic<int> rounds{0};
    std::thread other([&] {
        SCROLLINFO info{sizeof(info), SIF_POS, 0, 0, 0, 0, 0};
        for (int i = 0; !stop && i < 100000; ++i) {
            const int position = i % 900;
            ::SetScrollPos(plain.Hwnd(), SB_VERT, position, FALSE);
            if (::GetScrollPos(plain.Hwnd(), SB_VERT) != position ||
                !::GetScrollInfo(plain.Hwnd(), SB_VERT, &info) || info.nPos != position) {
                ++mismatches;
            }
            ++rounds;
        }
    });
    for (int i = 0; i < 40; ++i) {
        Click(*skin, At(SB_VERT, ui::kScrollSecondArrow));
        SetState(recorder.Hwnd(), SB_VERT, 0, 99, 10, i % 80);
        testsupport::PumpMessages();
    }
    stop = true;
    other.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(rounds.load(), 0);
    EXPECT_EQ(recorder.scrolls.size(), 80u);  // every click: its line and its end
    EXPECT_TRUE(uitest::PumpUntil([&] { return skin->Bar(SB_VERT).state.nPos == 39; }));
}

TEST_F(SkinnedRecorder, DetachingGivesThePlatformBarsBack) {
    const HWND bars = skin->BarWindow();
    EXPECT_EQ(ui::DetachScrollSkin(recorder.Hwnd()), S_OK);
    EXPECT_EQ(ui::FindScrollSkin(recorder.Hwnd()), nullptr);
    EXPECT_FALSE(::IsWindow(bars));
    tomelo::UniqueRegion region(::CreateRectRgn(0, 0, 0, 0));
    EXPECT_EQ(::GetWindowRgn(recorder.Hwnd(), region.Get()), ERROR);
    EXPECT_EQ(ui::DetachScrollSkin(recorder.Hwnd()), E_FAIL);
    EXPECT_EQ(ui::ClientSize(recorder.Hwnd()).cx, 200 - ::GetSystemMetrics(SM_CXVSCROLL));
}

TEST(ScrollSkinAttach, OnlyChildWindowsAndDestroyingTheParentIsSafe) {
    uitest::Host host;
    EXPECT_EQ(ui::AttachScrollSkin(host.Hwnd()), E_INVALIDARG);
    EXPECT_EQ(ui::AttachScrollSkin(nullptr), E_INVALIDARG);
    auto parent = std::make_unique<uitest::Host>(300, 200);
    Recorder recorder;
    ASSERT_TRUE(recorder.Make(parent->Hwnd()));
    ASSERT_EQ(ui::AttachScrollSkin(recorder.Hwnd()), S_OK);
    EXPECT_EQ(ui::AttachScrollSkin(recorder.Hwnd()), S_OK);  // again: hot tracking only
    const HWND w = recorder.Hwnd();
    parent.reset();  // bar window and control go with their parent, in whatever order
    EXPECT_FALSE(::IsWindow(w));
    EXPECT_EQ(ui::FindScrollSkin(w), nullptr);
}

// ---- the skin as the rest of the system meets it ----

TEST_F(SkinnedRecorder, TheNonClientPaintOfAShrinkingControlNeverDrawsThePlatformsBars) {
    const HWND w = recorder.Hwnd();
    // Shrunk step by step, as a window sized by the user shrinks its children, each step painted
    // at once.
    for (int width = 195; width >= 120; width -= 15) {
        beneath.ncPaints = 0;
        ::SetWindowPos(w, nullptr, 0, 0, width, 130, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        ::RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
        EXPECT_GT(beneath.ncPaints, 0) << width;
    }
    // The window's own border painting ran each time, but never with its scroll-bar styles: the
    // platform had no bar to draw, and the skin's bars took their place.
    EXPECT_EQ(beneath.ncPaintsWithBarStyles, 0);
    EXPECT_TRUE(::GetWindowLongW(w, GWL_STYLE) & WS_VSCROLL);
    const RECT v = Bar(SB_VERT);
    EXPECT_EQ(v.right, 120);
    EXPECT_EQ(ShownPixel(w, POINT{v.left + 8, v.top + 8}), SkinPixel(8, 8));
}

TEST_F(SkinnedRecorder, ThePressOfAClickOnTheCornerSquareReachesTheWindow) {
    const RECT corner = skin->CornerRect();
    ASSERT_FALSE(Empty(corner));
    Click(*skin, Centre(corner));
    Click(*skin, Centre(corner), WM_RBUTTONDOWN, WM_RBUTTONUP);
    EXPECT_EQ(beneath.ncButtons, (std::vector<UINT>{WM_NCLBUTTONDOWN, WM_NCLBUTTONUP,
                                                    WM_NCRBUTTONDOWN, WM_NCRBUTTONUP}));
    for (const WPARAM hit : beneath.ncHits) {
        EXPECT_NE(hit, static_cast<WPARAM>(HTVSCROLL));  // never the platform's own bar tracking
        EXPECT_NE(hit, static_cast<WPARAM>(HTHSCROLL));
        EXPECT_NE(hit, static_cast<WPARAM>(HTNOWHERE));
    }
    EXPECT_TRUE(recorder.scrolls.empty());
    // A click on a bar stays the skin's.
    beneath.ncButtons.clear();
    Click(*skin, At(SB_VERT, ui::kScrollSecondArrow));
    EXPECT_TRUE(beneath.ncButtons.empty());
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{SB_LINEDOWN, SB_ENDSCROLL}));
}

TEST_F(SkinnedRecorder, TheWheelOverTheBarsScrollsTheControlNotItsParent) {
    const POINT down = Bar(SB_VERT).bottom > 0 ? At(SB_VERT, ui::kScrollSecondArrow) : POINT{};
    POINT screen = down;
    RECT window{};
    ::GetWindowRect(recorder.Hwnd(), &window);
    screen.x += window.left;
    screen.y += window.top;
    ::SendMessageW(skin->BarWindow(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA),
                   MAKELPARAM(screen.x, screen.y));
    ::SendMessageW(skin->BarWindow(), WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA),
                   MAKELPARAM(screen.x, screen.y));
    EXPECT_EQ(recorder.wheels, 2);
    EXPECT_EQ(host.wheels, 0);
}

TEST_F(SkinnedRecorder, ADisabledWindowDoesNotScrollFromItsBars) {
    ::EnableWindow(recorder.Hwnd(), FALSE);
    Click(*skin, At(SB_VERT, ui::kScrollSecondArrow));
    Click(*skin, At(SB_HORZ, ui::kScrollPageAfter));
    const POINT thumb = At(SB_VERT, ui::kScrollThumb);
    uitest::Mouse(skin->BarWindow(), WM_LBUTTONDOWN, thumb.x, thumb.y, MK_LBUTTON);
    uitest::Mouse(skin->BarWindow(), WM_MOUSEMOVE, thumb.x, thumb.y + 40, MK_LBUTTON);
    uitest::Mouse(skin->BarWindow(), WM_LBUTTONUP, thumb.x, thumb.y + 40);
    EXPECT_TRUE(recorder.scrolls.empty());
    EXPECT_EQ(::GetCapture(), nullptr);
    // Enabled again, it scrolls.
    ::EnableWindow(recorder.Hwnd(), TRUE);
    Click(*skin, At(SB_VERT, ui::kScrollSecondArrow));
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{SB_LINEDOWN, SB_ENDSCROLL}));
}

TEST_F(SkinnedRecorder, ClearingTheVisibleStyleHidesTheBarsAndSettingItShowsThem) {
    const HWND w = recorder.Hwnd();
    const HWND bars = skin->BarWindow();
    ASSERT_TRUE(::IsWindowVisible(bars));
    ::SetWindowLongW(w, GWL_STYLE, ::GetWindowLongW(w, GWL_STYLE) & ~WS_VISIBLE);
    EXPECT_TRUE(uitest::PumpUntil([&] { return !::IsWindowVisible(bars); }, 500));
    ::SetWindowLongW(w, GWL_STYLE, ::GetWindowLongW(w, GWL_STYLE) | WS_VISIBLE);
    EXPECT_TRUE(uitest::PumpUntil([&] { return ::IsWindowVisible(bars) != FALSE; }, 500));
    // Hidden with its parent and shown again, the same.
    ::ShowWindow(host.Hwnd(), SW_HIDE);
    EXPECT_FALSE(::IsWindowVisible(bars));
    ::ShowWindow(host.Hwnd(), SW_SHOWNOACTIVATE);
    EXPECT_TRUE(uitest::PumpUntil([&] { return ::IsWindowVisible(bars) != FALSE; }, 500));
}

INT_PTR CALLBACK PlainDialog(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// A key as the dialog manager of a modeless dialog takes it from the message loop.
void Key(HWND dialog, UINT key) {
    MSG message{::GetFocus(), WM_KEYDOWN, key, 0, 0, {}};
    ::IsDialogMessageW(dialog, &message);
    message.message = WM_KEYUP;
    ::IsDialogMessageW(dialog, &message);
}

TEST(ScrollSkinFocus, TheArrowKeysOfADialogPassTheBarsBy) {
    HWND dialog = ::CreateDialogParamW(::GetModuleHandleW(nullptr),
                                       MAKEINTRESOURCEW(IDD_TEST_DIALOG), nullptr, &PlainDialog, 0);
    ASSERT_NE(dialog, nullptr);
    ::ShowWindow(dialog, SW_SHOW);
    Recorder recorder;
    ASSERT_TRUE(recorder.Make(dialog, WS_VSCROLL, RECT{10, 80, 150, 140}));
    SetState(recorder.Hwnd(), SB_VERT, 0, 99, 10, 0);
    ASSERT_EQ(ui::AttachScrollSkin(recorder.Hwnd()), S_OK);
    const HWND bars = ui::FindScrollSkin(recorder.Hwnd())->BarWindow();
    Settle();
    // In the dialog's order: the edit, OK, Cancel, then the skinned window (its bars just
    // before it).
    const HWND cancel = ::GetDlgItem(dialog, IDCANCEL);
    ASSERT_EQ(::GetWindow(recorder.Hwnd(), GW_HWNDPREV), bars);
    ::SetFocus(cancel);
    ASSERT_EQ(::GetFocus(), cancel);
    Key(dialog, VK_DOWN);
    EXPECT_EQ(::GetFocus(), recorder.Hwnd());
    Key(dialog, VK_UP);
    EXPECT_EQ(::GetFocus(), cancel);
    // Given the focus anyhow, the bars hand it to their window.
    ::SetFocus(bars);
    EXPECT_EQ(::GetFocus(), recorder.Hwnd());
    ::DestroyWindow(dialog);
}

// A click through the system's input, at a point of the screen.
void SystemClick(POINT screen) {
    ::SetCursorPos(screen.x, screen.y);
    INPUT inputs[2]{};
    inputs[0].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(2, inputs, sizeof(INPUT));
}

TEST(ScrollSkinActivation, AClickOnTheBarsOfAnInactiveWindowActivatesIt) {
    uitest::Host first(300, 200);
    Recorder recorder;
    ASSERT_TRUE(recorder.Make(first.Hwnd()));
    SetState(recorder.Hwnd(), SB_VERT, 0, 99, 10, 0);
    ASSERT_EQ(ui::AttachScrollSkin(recorder.Hwnd()), S_OK);
    ScrollSkin& skin = *ui::FindScrollSkin(recorder.Hwnd());
    Settle();
    uitest::Host second(200, 100);
    ::MoveWindow(second.Hwnd(), 500, 400, 200, 100, TRUE);
    ::SetForegroundWindow(second.Hwnd());
    ::SetActiveWindow(second.Hwnd());
    ASSERT_TRUE(uitest::PumpUntil([&] { return ::GetActiveWindow() == second.Hwnd(); }, 1000));
    const RECT v = skin.BarRect(SB_VERT);
    RECT window{};
    ::GetWindowRect(recorder.Hwnd(), &window);
    SystemClick(POINT{window.left + (v.left + v.right) / 2, window.top + v.bottom - 8});
    EXPECT_TRUE(uitest::PumpUntil([&] { return recorder.scrolls.size() == 2; }, 1000));
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{SB_LINEDOWN, SB_ENDSCROLL}));
    EXPECT_TRUE(uitest::PumpUntil([&] { return ::GetActiveWindow() == first.Hwnd(); }, 1000));
    ::SetCursorPos(0, 0);
}

// ---- the controls that carry the skin ----

TEST(ScrollSkinControls, AMultiLineEditScrollsByItsSkinnedBar) {
    uitest::Host host;
    HWND edit = ::CreateWindowExW(
        0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, 10, 10,
        200, 120, host.Hwnd(), nullptr, nullptr, nullptr);
    std::wstring text;
    for (int i = 0; i < 60; ++i) {
        text += L"line " + std::to_wstring(i) + L"\r\n";
    }
    ::SetWindowTextW(edit, text.c_str());
    ASSERT_EQ(ui::AttachScrollSkin(edit), S_OK);
    ScrollSkin& skin = *ui::FindScrollSkin(edit);
    Settle();
    const RECT v = skin.BarRect(SB_VERT);
    ASSERT_FALSE(::IsRectEmpty(&v));
    EXPECT_EQ(::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    Click(skin, POINT{v.left + 8, v.bottom - 8});
    EXPECT_EQ(::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
    Settle();
    EXPECT_EQ(skin.Bar(SB_VERT).state.nPos, ::GetScrollPos(edit, SB_VERT));
    ::DestroyWindow(edit);
}

TEST(ScrollSkinControls, ARichEditFollowsADraggedThumb) {
    ::LoadLibraryW(L"riched20.dll");
    uitest::Host host;
    HWND rich = ::CreateWindowExW(
        0, RICHEDIT_CLASSW, L"",
        WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY, 10, 10, 300,
        91, host.Hwnd(), nullptr, nullptr, nullptr);
    ASSERT_NE(rich, nullptr);
    ASSERT_EQ(ui::AttachScrollSkin(rich), S_OK);
    std::wstring text;
    for (int i = 0; i < 80; ++i) {
        text += L"note " + std::to_wstring(i) + L"\r\n";
    }
    ::SetWindowTextW(rich, text.c_str());
    ScrollSkin& skin = *ui::FindScrollSkin(rich);
    EXPECT_TRUE(uitest::PumpUntil([&] { return !Empty(skin.BarRect(SB_VERT)); }));
    const ScrollBarLayout layout = skin.Layout(SB_VERT);
    const RECT v = skin.BarRect(SB_VERT);
    const POINT thumb{(v.left + v.right) / 2, layout.thumbStart + layout.thumbLength / 2};
    const HWND bars = skin.BarWindow();
    uitest::Mouse(bars, WM_LBUTTONDOWN, thumb.x, thumb.y, MK_LBUTTON);
    uitest::Mouse(bars, WM_MOUSEMOVE, thumb.x, thumb.y + 30, MK_LBUTTON);
    uitest::Mouse(bars, WM_LBUTTONUP, thumb.x, thumb.y + 30);
    Settle();
    EXPECT_GT(::SendMessageW(rich, EM_GETFIRSTVISIBLELINE, 0, 0), 5);
    EXPECT_GT(skin.Bar(SB_VERT).state.nPos, 0);
    ::DestroyWindow(rich);
}

TEST(ScrollSkinControls, ATreeShowsAndHidesItsSkinnedBar) {
    uitest::Host host;
    HWND tree = ::CreateWindowExW(0, WC_TREEVIEWW, L"", WS_CHILD | WS_VISIBLE | TVS_HASLINES, 10,
                                  10, 200, 120, host.Hwnd(), nullptr, nullptr, nullptr);
    ASSERT_EQ(ui::AttachScrollSkin(tree), S_OK);
    ScrollSkin& skin = *ui::FindScrollSkin(tree);
    std::vector<HTREEITEM> items;
    for (int i = 0; i < 40; ++i) {
        std::wstring name = L"category " + std::to_wstring(i);
        TVINSERTSTRUCTW insert{};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT;
        insert.item.pszText = name.data();
        items.push_back(reinterpret_cast<HTREEITEM>(
            ::SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert))));
    }
    EXPECT_TRUE(uitest::PumpUntil([&] { return ::IsWindowVisible(skin.BarWindow()) != FALSE; }));
    const RECT v = skin.BarRect(SB_VERT);
    Click(skin, POINT{v.left + 8, v.bottom - 20});  // a page down
    Settle();
    EXPECT_GT(::GetScrollPos(tree, SB_VERT), 0);
    EXPECT_EQ(skin.Bar(SB_VERT).state.nPos, ::GetScrollPos(tree, SB_VERT));
    ::SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    EXPECT_TRUE(uitest::PumpUntil([&] { return !::IsWindowVisible(skin.BarWindow()); }));
    EXPECT_EQ(ui::ClientSize(tree).cx, 200);
    ::DestroyWindow(tree);
}

}  // namespace
