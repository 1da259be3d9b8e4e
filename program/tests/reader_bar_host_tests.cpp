// The scroll bar host: geometry, the two directions of keeping bars and control in step, the
// cells it paints and the control given back.
// clang-format off
#include <gtest/gtest.h>
#include <windows.h>
// clang-format on

#include <string>

#include "base/handles.h"
#include "reader_support.h"
#include "ui/bar_host.h"
#include "ui/controls.h"
#include "ui/toolkit.h"

namespace {

using ui::RebarGeometry;

TEST(BarGeometryTest, TrackArrowsThumbAndParts) {
    struct Case {
        int length, minimum, maximum, page, position;
        int track, arrow, thumb, offset;
    };
    const Case cases[] = {
        {100, 0, 99, 10, 0, 74, 13, 7, 0},     // page 10 of 100: 10 * 74 / 100 = 7
        {100, 0, 99, 10, 90, 74, 13, 7, 67},   // the last position: the thumb at the end
        {100, 0, 999, 10, 0, 74, 13, 6, 0},    // at least 6 pixels long
        {31, 0, 99, 10, 0, 5, 13, 0, 0},       // a track of 5 pixels has no thumb
        {20, 0, 99, 10, 0, 0, 10, 0, 0},       // no track: arrows of half the length
        {100, 0, 9, 10, 0, 74, 13, 0, 37},     // nothing to scroll: no thumb, offset centred
        {100, 0, 99, 10, 200, 74, 13, 7, 67},  // a position past the end stays in the track
    };
    for (const Case& c : cases) {
        const RebarGeometry g =
            RebarGeometry::Of(c.length, 13, c.minimum, c.maximum, c.page, c.position);
        EXPECT_EQ(g.track, c.track) << c.length << " " << c.maximum;
        EXPECT_EQ(g.arrow, c.arrow) << c.length;
        EXPECT_EQ(g.thumb, c.thumb) << c.length << " " << c.maximum;
        EXPECT_EQ(g.thumbOffset, c.offset) << c.length << " " << c.position;
    }
    const RebarGeometry g = RebarGeometry::Of(100, 13, 0, 99, 10, 45);  // offset 33
    const std::pair<int, int> parts[] = {
        {-1, ui::kPartNone},        {0, ui::kPartFirstArrow},   {12, ui::kPartFirstArrow},
        {13, ui::kPartPageBefore},  {45, ui::kPartPageBefore},  {46, ui::kPartThumb},
        {52, ui::kPartThumb},       {53, ui::kPartPageAfter},   {86, ui::kPartPageAfter},
        {87, ui::kPartSecondArrow}, {99, ui::kPartSecondArrow}, {100, ui::kPartNone}};
    for (const auto& [at, part] : parts) {
        EXPECT_EQ(g.PartAt(at), part) << at;
    }
    // Dragging past either end keeps the position within minimum ... maximum - page + 1.
    EXPECT_EQ(RebarGeometry::DragPosition(g, 45, 1000, 0, 99, 10), 90);
    EXPECT_EQ(RebarGeometry::DragPosition(g, 45, -1000, 0, 99, 10), 0);
    EXPECT_EQ(RebarGeometry::DragPosition(g, 45, 67, 0, 99, 10), 90);  // 45 + 67 * 90 / 67
}

// A dialog-like parent with a multi-line edit of 40 lines wrapped in a host.
class BarHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent_.Create(nullptr, L"bar host parent", WS_POPUP | WS_CLIPCHILDREN, 0,
                       RECT{50, 50, 450, 350});
        ::ShowWindow(parent_.Hwnd(), SW_SHOWNOACTIVATE);
        ASSERT_TRUE(edit_.CreateEdit(parent_.Hwnd(), 77, 20, 55, 313, 96,
                                     WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL));
        std::wstring text;
        for (int i = 0; i < 40; ++i) {
            text += L"line " + std::to_wstring(i) + L"\r\n";
        }
        ::SetWindowTextW(edit_.Hwnd(), text.c_str());
        bitmap_.Reset(ui::LoadSkinBitmap(ui::kBitmapFrameSkin));
        host_ = WrapInBarHost(edit_.Hwnd(), bitmap_.Get());
        ASSERT_NE(host_, nullptr);
        testsupport::PumpMessages(50);  // the posted layout
    }
    // Where the control is scrolled to (its own bar is not moved while a thumb is tracked).
    int EditPosition() const {
        return static_cast<int>(edit_.Send(EM_GETFIRSTVISIBLELINE));
    }
    void Scroll(int code, int position = 0) {
        ::SendMessageW(host_->Hwnd(), WM_VSCROLL, MAKEWPARAM(code, position),
                       reinterpret_cast<LPARAM>(host_->VerticalBar().Hwnd()));
    }
    tomelo::Window parent_;
    CIEdit edit_;
    tomelo::UniqueBitmap bitmap_;
    CIBarWnd* host_ = nullptr;
};

TEST_F(BarHostTest, ThirteenPixelBarsBesideTheControlAtItsPlace) {
    EXPECT_EQ(ui::BitmapSize(bitmap_.Get()).cx, 117);
    EXPECT_EQ(host_->Cell(), 13);
    const RECT host = ui::RectInParent(host_->Hwnd());
    EXPECT_EQ(host.left, 20);
    EXPECT_EQ(host.top, 55);
    EXPECT_EQ(host.right - host.left, 313);
    EXPECT_EQ(::GetDlgCtrlID(host_->Hwnd()), 77);
    EXPECT_EQ(::GetParent(::GetParent(edit_.Hwnd())), host_->Hwnd());
    const RECT bar = ui::RectInParent(host_->VerticalBar().Hwnd());
    EXPECT_EQ(bar.right - bar.left, 13);
    EXPECT_EQ(bar.left, 313 - 13);
    EXPECT_TRUE(::IsWindowVisible(host_->VerticalBar().Hwnd()));
    EXPECT_FALSE(::IsWindowVisible(host_->HorizontalBar().Hwnd()));
    EXPECT_EQ(ui::ClientSize(host_->Container()).cx, 313 - 13);
    EXPECT_EQ(host_->Corner(), CIBarWnd::kNoCorner);
    // The control's own client area reaches the bar: its own bar keeps a strip of 13 pixels.
    RECT client{};
    ::GetClientRect(edit_.Hwnd(), &client);
    EXPECT_EQ(client.right, 313 - 13);
    // A bar with nothing to scroll paints only with its always-draw flag.
    CIRebar& horizontal = host_->HorizontalBar();
    EXPECT_FALSE(horizontal.Drawable());
    horizontal.SetAlwaysDraw(true);
    EXPECT_TRUE(horizontal.Drawable());
}

TEST_F(BarHostTest, ScrollsBothWaysAndThumbTrackingIsNotCopiedBack) {
    CIRebar& bar = host_->VerticalBar();
    EXPECT_EQ(bar.State().nMax, 40);  // copied when the control first erased itself
    Scroll(SB_LINEDOWN);
    EXPECT_EQ(EditPosition(), 1);
    EXPECT_EQ(bar.State().nPos, 1);
    Scroll(SB_THUMBTRACK, 12);
    EXPECT_EQ(EditPosition(), 12);   // the control follows the thumb
    EXPECT_EQ(bar.State().nPos, 1);  // but the bar keeps its drag
    Scroll(SB_THUMBPOSITION, 12);
    EXPECT_EQ(bar.State().nPos, 12);
    // The control scrolled by itself: the bar follows (erase or the 100 ms poll).
    edit_.Send(EM_LINESCROLL, 0, -7);
    EXPECT_EQ(EditPosition(), 5);
    for (int i = 0; i < 40 && bar.State().nPos != 5; ++i) {
        testsupport::PumpMessages(20);
    }
    EXPECT_EQ(bar.State().nPos, 5);

    // The mouse: a press on the second arrow scrolls one line; a drag of the thumb tracks.
    const int length = ui::ClientSize(bar.Hwnd()).cy;
    ::SendMessageW(bar.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(6, length - 3));
    EXPECT_EQ(bar.PressedPart(), ui::kPartSecondArrow);
    ::SendMessageW(bar.Hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(6, length - 3));
    EXPECT_EQ(EditPosition(), 6);
    const RebarGeometry g = bar.Geometry();
    const int thumb = g.arrow + g.thumbOffset + g.thumb / 2;
    ::SendMessageW(bar.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(6, thumb));
    EXPECT_TRUE(bar.Dragging());
    ::SendMessageW(bar.Hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(6, thumb + 1000));
    EXPECT_EQ(bar.TrackPosition(), bar.State().nMax - static_cast<int>(bar.State().nPage) + 1);
    EXPECT_EQ(EditPosition(), bar.TrackPosition());
    EXPECT_EQ(bar.State().nPos, 6);
    ::SendMessageW(bar.Hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(6, thumb + 1000));
    EXPECT_FALSE(bar.Dragging());
    EXPECT_EQ(bar.State().nPos, EditPosition());
}

TEST_F(BarHostTest, CornerGripFromTheBitmapAndTheControlGivenBackOnDestroy) {
    // Both bars: the corner grip of column 8, row 0.
    CIEdit both;
    ASSERT_TRUE(both.CreateEdit(parent_.Hwnd(), 78, 10, 170, 200, 100,
                                WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE));
    CIBarWnd* host = WrapInBarHost(both.Hwnd(), bitmap_.Get());
    ASSERT_NE(host, nullptr);
    testsupport::PumpMessages(50);
    EXPECT_EQ(host->Corner(), CIBarWnd::kCornerRight);
    EXPECT_TRUE(::IsWindowVisible(host->HorizontalBar().Hwnd()));
    const SIZE client = ui::ClientSize(host->Hwnd());
    {
        tomelo::WindowDc screen(nullptr);
        ui::Offscreen shot(screen.Get(), client.cx, client.cy);
        ui::FillSolid(shot.Dc(), 0, 0, client.cx, client.cy, RGB(1, 2, 3));
        host->Send(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(shot.Dc()), PRF_CLIENT);
        ui::Offscreen cell(screen.Get(), 13, 13);
        ui::BlitBitmap(cell.Dc(), 0, 0, 13, 13, bitmap_.Get(), 8 * 13, 0);
        for (int y = 0; y < 13; y += 4) {
            for (int x = 0; x < 13; x += 4) {
                EXPECT_EQ(::GetPixel(shot.Dc(), client.cx - 13 + x, client.cy - 13 + y),
                          ::GetPixel(cell.Dc(), x, y));
            }
        }
    }

    // Destroying the host gives the control back to its parent at the host's place.
    const RECT place = ui::RectInParent(host_->Hwnd());
    HWND edit = edit_.Hwnd();
    ::DestroyWindow(host_->Hwnd());
    ASSERT_TRUE(::IsWindow(edit));
    EXPECT_EQ(::GetParent(edit), parent_.Hwnd());
    const RECT back = ui::RectInParent(edit);
    EXPECT_EQ(back.left, place.left);
    EXPECT_EQ(back.top, place.top);
    EXPECT_EQ(back.right, place.right);
    EXPECT_EQ(back.bottom, place.bottom);
    EXPECT_EQ(::GetDlgItem(parent_.Hwnd(), 77), edit);
    // No longer hosted: its own bar takes its full width again.
    RECT editClient{};
    ::GetClientRect(edit, &editClient);
    EXPECT_EQ(editClient.right, 313 - ::GetSystemMetrics(SM_CXVSCROLL));
}

}  // namespace
