// The scroll bar host: a control is put inside CIBarWnd, which holds two bars of its own
// (CIRebar, horizontal and vertical) painted from the cells of a bar bitmap, pushes the
// control's own bars out of sight and keeps both sides in step: a scroll on a host bar is
// forwarded to the control, and the control's scroll state is copied to the host bars (when
// it erases its background, after every forwarded scroll except thumb tracking, and by a
// 100 ms poll).
//
// Bar bitmap: 9 columns x 3 rows of square cells, t = width / 9 (bitmap 174: 117 x 39, t 13).
// Columns 0-3 the vertical bar (up arrow, down arrow, thumb, track), 4-7 the horizontal bar
// (left, right, thumb, track), 8 the corner grip (row 0 right corner, row 1 left); rows normal,
// hot, pressed. Window thread only.
#pragma once

#include <windows.h>

#include "base/handles.h"
#include "base/window.h"
#include "ui/controls.h"

namespace ui {

// The parts of a host bar; a press on part n sends the scroll code n.
enum RebarPart : int {
    kPartNone = -1,
    kPartFirstArrow = 0,
    kPartSecondArrow = 1,
    kPartPageBefore = 2,
    kPartPageAfter = 3,
    kPartThumb = 5,
};

// The layout of a host bar of length L with cells t for a scroll state (integer arithmetic).
struct RebarGeometry {
    int length = 0;
    int track = 0;        // g = L - 2t, 0 when negative
    int arrow = 0;        // t, or L / 2 when there is no track
    int thumb = 0;        // 0 when g <= 5 or nothing scrolls, else max(6, page * g / range)
    int thumbOffset = 0;  // from the end of the first arrow

    static RebarGeometry Of(int length, int cell, int minimum, int maximum, int page, int position);
    int PartAt(int coordinate) const;
    // The position a drag reaches: delta pixels from the start position, kept within
    // minimum ... maximum - page + 1.
    static int DragPosition(const RebarGeometry& geometry, int start, int delta, int minimum,
                            int maximum, int page);
};

}  // namespace ui

class CIBarWnd;

class CIRebar : public tomelo::Window {
public:
    CIRebar();
    ~CIRebar() override;

    // A bar of the platform's scroll-bar class that draws and handles the mouse itself.
    bool CreateBar(HWND host, bool vertical, int id);
    // The bar bitmap (not owned): the bar takes t = width / 9 and makes itself t thick.
    void SetBitmap(HBITMAP bitmap);
    void SetAlwaysDraw(bool always) { alwaysDraw_ = always; }
    bool AlwaysDraw() const { return alwaysDraw_; }
    bool Vertical() const { return vertical_; }
    int Cell() const { return cell_; }
    const SCROLLINFO& State() const { return state_; }
    int TrackPosition() const { return trackPosition_; }
    bool Dragging() const { return trackPosition_ >= 0 && pressed_ == ui::kPartThumb; }
    int HotPart() const { return hot_; }
    int PressedPart() const { return pressed_; }
    ui::RebarGeometry Geometry() const;
    // Whether painting draws anything: a bitmap, and the always-draw flag or something to
    // scroll.
    bool Drawable() const;
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    int Length() const;
    int Along(LPARAM point) const;
    void Notify(int code, int position = 0);
    void DrawCell(HDC dc, int column, int row, int start, int length);
    void DrawThumb(HDC dc, const ui::RebarGeometry& geometry, int row);
    void TileTrack(HDC dc, int from, int to);
    void RepaintPart(int part);
    int RowOf(int part) const;
    void OnPress(LPARAM point);
    void OnMove(LPARAM point);
    void OnRelease(LPARAM point);

    HBITMAP bitmap_ = nullptr;
    int cell_ = 16;
    bool vertical_ = true;
    bool alwaysDraw_ = false;
    SCROLLINFO state_{};
    int trackPosition_ = -1;
    int dragStart_ = 0;
    int grab_ = 0;
    int pressed_ = ui::kPartNone;
    int hot_ = ui::kPartNone;
    bool pressedInside_ = false;
    bool leaveAsked_ = false;
};

class CIBarWnd : public tomelo::Window, public CIontrlPos {
public:
    enum : int {
        kHorizontalBarId = 100,
        kVerticalBarId = 101,
        kContainerId = 200,
        kPollTimer = 100,
        kPollMilliseconds = 100,
    };
    // Posted by the control's frame calculation: lay the container out (wparam: the control has
    // a vertical bar, lparam: it is on the left).
    static constexpr UINT kLayoutMessage = WM_USER + 100;

    // Corner modes.
    enum Corner : int { kNoCorner = 0, kCornerLeft = 1, kCornerRight = 2 };

    CIRebar& HorizontalBar() { return horizontal_; }
    CIRebar& VerticalBar() { return vertical_; }
    HWND Container() const { return container_.Hwnd(); }
    HWND Control() const { return control_; }
    int Corner() const { return corner_; }
    int Cell() const { return cell_; }
    void PaintCorner(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    void OnFinalMessage() override;

private:
    friend CIBarWnd* WrapInBarHost(HWND control, HBITMAP bitmap);
    CIBarWnd() = default;
    ~CIBarWnd() override;

    bool Wrap(HWND control, HBITMAP bitmap);
    static LRESULT CALLBACK ControlProcedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam, UINT_PTR id, DWORD_PTR data);
    void AfterControlMessage(UINT message, WPARAM wparam, LPARAM lparam);
    void SyncBar(CIRebar& bar, int which, bool repaint);
    bool Differs(const CIRebar& bar, int which) const;
    void Poll();
    void LayoutContainer(bool vertical, bool leftBar);
    void GiveBack();

    // Runs a call into the control with the forwarding guard set: the control's procedure then
    // leaves the bars alone (the host copies the state itself afterwards).
    template <typename Call>
    auto Guarded(Call call) {
        const bool previous = forwarding_;
        forwarding_ = true;
        auto result = call();
        forwarding_ = previous;
        return result;
    }

    // The inner window the control lives in: passes its notifications on to the host's parent.
    class InnerWindow : public tomelo::Window {
    protected:
        LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    };

    CIRebar horizontal_;
    CIRebar vertical_;
    InnerWindow container_;
    HBITMAP bitmap_ = nullptr;
    int cell_ = 16;
    bool forwarding_ = false;
    int corner_ = kNoCorner;
    HWND control_ = nullptr;
    HWND parent_ = nullptr;
    bool subclassed_ = false;
};

// Puts the control into a new bar host at the control's place in its parent, with the control's
// id. The host keeps the bitmap's pointer (the caller keeps the bitmap alive as long as the
// host) and gives the control back to its parent, at the host's place, when it is destroyed; it
// then deletes itself. Null when the host cannot be made (the control stays as it was).
CIBarWnd* WrapInBarHost(HWND control, HBITMAP bitmap);
