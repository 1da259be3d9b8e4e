/*
 * Draws skinned progress bars on top of the platform's progress control, which keeps the range and
 * position itself. Each paint reads those values back once and runs three replaceable steps,
 * background, bar and text, into an off-screen buffer filled with the surface colour first. The
 * derived bars replace these steps and cut their caps, track and blocks from fixed columns of one
 * bar image, so an image has to be set before there is anything to draw. The endless bar adds a
 * worker thread that moves an atomic marker and invalidates the window; the drawing itself stays
 * in the paint handler.
 */
#include "ui/progress.h"

#include <commctrl.h>

#include <cwchar>

// ---- CIProgressCtrl ----

CIProgressCtrl::~CIProgressCtrl() = default;

bool CIProgressCtrl::CreateBar(HWND parent, int x, int y, int width, int height, UINT id,
                               DWORD style) {
    if (!CreateControl(PROGRESS_CLASSW, parent, L"", WS_CHILD | style, 0,
                       RECT{x, y, x + width, y + height}, id)) {
        return false;
    }
    AttachPos(Hwnd(), 0);
    return true;
}

bool CIProgressCtrl::SetBarImage(UINT bitmapId) {
    return SetBarImage(ui::LoadSkinBitmap(bitmapId));
}

// A null bitmap gives false, but the earlier image has been let go by then.
bool CIProgressCtrl::SetBarImage(HBITMAP bitmap) {
    bar_.Reset(bitmap);
    if (!bar_) {
        return false;
    }
    AttachPos(Hwnd(), 0);
    // The -1 values leave place and width alone; a 16 pixel high image makes the control 18 high,
    // the same height BufferHeight returns.
    Place(-1, -1, -1, ui::BitmapSize(bitmap).cy + 2);
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
    return true;
}

void CIProgressCtrl::SetSurfaceColour(COLORREF colour) {
    surface_ = colour;
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CIProgressCtrl::SetRange(int low, int high) {
    Send(PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
}

void CIProgressCtrl::SetPos(int position) {
    Send(PBM_SETPOS, static_cast<WPARAM>(position));
}

// Shifts the position so that it counts from the lower end: a range of 10 to 60 at position 35
// gives position 25 of range 50. The paint steps rely on this and know nothing of the lower end.
ProgressValues CIProgressCtrl::Values() const {
    PBRANGE range{};
    Send(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    ProgressValues values;
    values.position = static_cast<int>(Send(PBM_GETPOS)) - range.iLow;
    values.range = range.iHigh - range.iLow;
    return values;
}

// The product is taken in 64 bits, since 5,000,000 * 600 is already too large for an int. The
// result is cut down, so 1 of 3 over 100 pixels gives 33, and an empty range gives 0 instead of a
// division by zero.
int CIProgressCtrl::FillWidth(int position, int range, int width) {
    if (range <= 0) {
        return 0;
    }
    return static_cast<int>(static_cast<long long>(position) * width / range);
}

// Cut down, not rounded: 199 of 200 reads 99%, so 100% appears no sooner than the position reaches
// the end of the range.
std::wstring CIProgressCtrl::PercentText(int position, int range) {
    wchar_t text[32];
    swprintf(text, 32, L"%d%%",
             range > 0 ? static_cast<int>(static_cast<long long>(position) * 100 / range) : 0);
    return text;
}

int CIProgressCtrl::BufferHeight(int) const {
    return ui::BitmapSize(bar_.Get()).cy + 2;
}

void CIProgressCtrl::Paint(HDC dc) {
    const SIZE size = ui::ClientSize(Hwnd());
    const int height = BufferHeight(size.cy);
    // Read once for the whole paint, so that bar, background and text agree on the same position.
    const ProgressValues values = Values();
    ui::PaintOffscreen(dc, size.cx, height, [&](HDC buffer) {
        ui::FillSolid(buffer, 0, 0, size.cx, height, surface_);
        DrawBackground(buffer, size.cx, height, values);
        DrawBar(buffer, size.cx, height, values);
        DrawText(buffer, size.cx, height, values);
    });
}

void CIProgressCtrl::DrawBackground(HDC dc, int width, int height, const ProgressValues& values) {
    const int fill = FillWidth(values.position, values.range, width);
    // Colours just the part still to do: at 25 of 100 on a width of 200 that is x 50 to 200, and
    // DrawBar fills the rest.
    ui::FillSolid(dc, fill, 0, width - fill, height, palette::kProgressToDo);
}

void CIProgressCtrl::DrawBar(HDC dc, int width, int, const ProgressValues& values) {
    const int fill = FillWidth(values.position, values.range, width);
    const SIZE image = ui::BitmapSize(bar_.Get());
    // The image is cropped, not stretched, and the width is capped so that the blit does not read
    // past the image's right edge.
    ui::BlitBitmap(dc, 0, 0, fill < image.cx ? fill : image.cx, image.cy, bar_.Get(), 0, 0);
}

void CIProgressCtrl::DrawText(HDC dc, int width, int, const ProgressValues& values) {
    const std::wstring text = PercentText(values.position, values.range);
    tomelo::SelectedObject font(dc, ui::SharedFont());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, textColour_);
    const SIZE extent = ui::TextSize(dc, text);
    ui::DrawTextAt(dc, width / 2 - extent.cx / 2, 0, text);
}

LRESULT CIProgressCtrl::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    // Claims the erase as done, because Paint covers the area from its buffer; a separate erase
    // would show as flicker.
    if (message == WM_ERASEBKGND) {
        return 1;
    }
    // Several derived bars draw the window text, so a new text needs a repaint, asked for after
    // the default procedure has stored it.
    if (message == WM_SETTEXT) {
        const LRESULT result = DefaultProc(message, wparam, lparam);
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
        return result;
    }
    return DefaultProc(message, wparam, lparam);
}

// ---- CISmoothProgressCtrl ----

void CISmoothProgressCtrl::DrawBackground(HDC dc, int width, int, const ProgressValues&) {
    HBITMAP image = BarImage();
    const SIZE size = ui::BitmapSize(image);
    // Stretches a single pixel column between the caps: at width 200 it covers x 4 to 197, leaving
    // 4 pixels on the left and 3 on the right for DrawBar.
    ui::StretchBitmap(dc, 4, 0, width - 7, size.cy, image, 34, 0, 1, size.cy);
}

void CISmoothProgressCtrl::DrawBar(HDC dc, int width, int, const ProgressValues& values) {
    HBITMAP image = BarImage();
    const SIZE size = ui::BitmapSize(image);
    if (values.range > 0) {
        // Whole blocks of 8 pixels: at 50 of 100 and width 200 this is 10000 / 8 / 100 = 12
        // blocks, the last one starting at x 90.
        const long long blocks = static_cast<long long>(values.position) * width / 8 / values.range;
        for (long long i = 0; i < blocks; ++i) {
            ui::BlitBitmap(dc, 2 + 8 * static_cast<int>(i), 3, 8, 13, image, 26, 3);
        }
    }
    // The caps go on after the blocks, because the first block starts at x 2, inside the left cap,
    // and a full bar's last block runs under the right one.
    ui::BlitBitmap(dc, 0, 0, 4, size.cy, image, 0, 0);
    ui::BlitBitmap(dc, width - 3, 0, 3, size.cy, image, 35, 0);
}

void CISmoothProgressCtrl::DrawText(HDC dc, int width, int, const ProgressValues&) {
    const std::wstring text = ui::WindowText(Hwnd());
    tomelo::SelectedObject font(dc, ui::SharedFont());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, textColour_);
    // Centres without measuring, taking 6 pixels per character: ten characters start 30 pixels
    // left of the middle.
    ui::DrawTextAt(dc, width / 2 - 3 * static_cast<int>(text.size()), 3, text);
}

// ---- CxWaitPrg ----

void CxWaitPrg::DrawBackground(HDC, int, int, const ProgressValues&) {}

// Draws both the done and the remaining part, which is why the background step is empty. With an
// empty range neither bar nor text is drawn and the surface colour shows.
void CxWaitPrg::DrawBar(HDC dc, int width, int, const ProgressValues& values) {
    if (values.range == 0) {
        return;
    }
    HBITMAP image = BarImage();
    const SIZE size = ui::BitmapSize(image);
    // The caps take 8 pixels of the width. At width 208 and 50 of 200, done is 50: the done part
    // covers x 4 to 54, the rest 54 to 204, and the right cap ends at 208.
    const int done =
        static_cast<int>(static_cast<long long>(values.position) * (width - 8) / values.range);
    ui::BlitBitmap(dc, 0, 0, 4, size.cy, image, 0, 0);
    if (done > 0) {
        ui::StretchBitmap(dc, 4, 0, done, size.cy, image, 4, 0, 1, size.cy);
    }
    if (width - done - 8 > 0) {
        ui::StretchBitmap(dc, 4 + (done > 0 ? done : 0), 0, width - done - 8, size.cy, image,
                          size.cx - 5, 0, 1, size.cy);
    }
    ui::BlitBitmap(dc, width - 4, 0, 4, size.cy, image, size.cx - 4, 0);
}

void CxWaitPrg::DrawText(HDC dc, int, int, const ProgressValues& values) {
    if (values.range == 0) {
        return;
    }
    tomelo::SelectedObject font(dc, font_ ? font_.Get() : ui::SharedFont());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, palette::kWaitBarText);
    ui::DrawTextAt(dc, 5, 4, ui::WindowText(Hwnd()));
}

// ---- CDGProgCtrl ----

CDGProgCtrl::CDGProgCtrl()
    : font_(ui::MakeFont(L"宋体", 12)), ended_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// The thread's function uses this object, so it has to end before the members are destroyed.
CDGProgCtrl::~CDGProgCtrl() {
    StopAnimation();
}

bool CDGProgCtrl::CreateEndless(HWND parent, int x, int y, int width, int height, UINT id) {
    if (!CreateBar(parent, x, y, width, height, id, WS_VISIBLE | PBS_SMOOTH)) {
        return false;
    }
    // Set before the thread starts, as Step reads it there. The marker is still hidden, so the
    // steps cause no repaint until Start or ShowMarker shows it.
    steps_ = width / 8;
    return StartThread();
}

bool CDGProgCtrl::StartThread() {
    if (thread_.Started()) {
        return true;
    }
    // Flag and event stay set after an earlier stop, so both are cleared before a new thread can
    // look at them.
    stop_ = false;
    ::ResetEvent(ended_.Get());
    return thread_.Start([this]() -> unsigned {
        while (!stop_) {
            ::Sleep(40);
            // Looks again after the sleep, so that a stop requested meanwhile does not bring one
            // more step.
            if (stop_) {
                break;
            }
            Step();
        }
        ::SetEvent(ended_.Get());
        return 0;
    });
}

// Moves the marker one block of 8 pixels and wraps it to -3, from where it slides in at the left.
// With 25 steps it runs up to 24, then -3, -2 and so on.
void CDGProgCtrl::Step() {
    const int steps = steps_;
    int next = marker_ + 1;
    if (next >= steps) {
        next = -3;
    }
    marker_ = next;
    if (showMarker_ && Hwnd() != nullptr) {
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
    }
}

void CDGProgCtrl::ShowMarker(bool show) {
    showMarker_ = show;
    if (Hwnd() != nullptr) {
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
    }
}

// Can run twice, at WM_DESTROY and again in the destructor: the event is manual-reset and stays
// signalled, so a repeated wait on it returns at once.
void CDGProgCtrl::StopAnimation() {
    stop_ = true;
    if (thread_.Started()) {
        ::WaitForSingleObject(ended_.Get(), INFINITE);
        thread_.Wait();
    }
}

bool CDGProgCtrl::Start() {
    return Start(ui::LoadSkinBitmap(ui::kBitmapEndlessBar));
}

bool CDGProgCtrl::Start(HBITMAP image) {
    if (!SetBarImage(image)) {
        return false;
    }
    // Steps and range are taken anew from the present client width, which may differ from the
    // width given at creation.
    const SIZE size = ui::ClientSize(Hwnd());
    steps_ = size.cx / 8;
    SetRange(0, size.cx / 8);
    SetPos(0);
    showMarker_ = true;
    return StartThread();
}

void CDGProgCtrl::DrawBackground(HDC dc, int width, int, const ProgressValues&) {
    HBITMAP image = BarImage();
    const SIZE size = ui::BitmapSize(image);
    ui::BlitBitmap(dc, 0, 0, 4, size.cy, image, 0, 0);
    ui::StretchBitmap(dc, 4, 0, width - 8, size.cy, image, 11, 0, 1, size.cy);
    ui::BlitBitmap(dc, width - 4, 0, 4, size.cy, image, 34, 0);
}

void CDGProgCtrl::DrawBar(HDC dc, int, int, const ProgressValues& values) {
    if (!showMarker_) {
        return;
    }
    // Copied once, since the thread may move the marker during the paint. A marker equal to the
    // range is drawn at -4, which is x -30 and, at 30 pixels wide, wholly out of view.
    int position = marker_;
    if (position == values.range) {
        position = -4;
    }
    ui::BlitBitmap(dc, 8 * position + 2, 3, 30, 13, BarImage(), 4, 3);
}

void CDGProgCtrl::DrawText(HDC dc, int, int, const ProgressValues&) {
    tomelo::SelectedObject font(dc, font_.Get());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, textColour_);
    ui::DrawTextAt(dc, 4, 3, ui::WindowText(Hwnd()));
}

LRESULT CDGProgCtrl::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        // The thread must not touch the window once it is gone.
        StopAnimation();
    }
    return CISmoothProgressCtrl::HandleMessage(message, wparam, lparam);
}
