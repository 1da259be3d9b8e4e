/*
 * Shows a picture that fades in, holds and fades out, driven by three timers of which one runs at
 * a time. SplashFade::Tick makes no window calls: it moves the opacity and returns a Step naming
 * the timer to stop, the one to start and whether to close. CSplashDlg carries the step out in
 * Apply and redraws at the new opacity in Present. RunSplash blocks its caller until the dialog
 * ends.
 */
#include "main/splash.h"

#include "base/handles.h"
#include "ids.h"
#include "ui/toolkit.h"

SplashFade::Step SplashFade::Tick(UINT_PTR timer) {
    Step step;
    // KillTimer does not remove a WM_TIMER already in the queue, so a late tick of a stopped timer
    // can still arrive. It must not move the opacity or switch phase again.
    if (timer != running_) {
        return step;
    }
    switch (timer) {
        case kFadeInTimer: {
            const int before = opacity_;
            opacity_ += kFadeInStep;
            // An equality test on the value before the addition: the opacity has to start a whole
            // number of steps below 255. With a step of 5, the tick that finds 250 reaches 255 and
            // starts the hold.
            if (before == 255 - kFadeInStep) {
                step = Step{kFadeInTimer, kHoldTimer, kHoldPeriod, false};
            }
            break;
        }
        case kHoldTimer:
            step = Step{kHoldTimer, kFadeOutTimer, kFadeOutPeriod, false};
            break;
        case kFadeOutTimer:
            opacity_ -= kFadeOutStep;
            // Ends while at most one step is left, before another subtraction could go below 0.
            // With a step of 5, the tick from 10 to 5 is the last.
            if (opacity_ <= kFadeOutStep) {
                step = Step{kFadeOutTimer, 0, 0, true};
            }
            break;
        default:
            break;
    }
    // The closing step starts timer 0, so running_ becomes 0 and later ticks of the three timers
    // are ignored.
    if (step.stop != 0) {
        running_ = step.start;
    }
    return step;
}

CSplashDlg::CSplashDlg() : tomelo::Dialog(ids::res::FrameTemplate) {}

CSplashDlg::~CSplashDlg() = default;

bool CSplashDlg::OnInitDialog() {
    HWND self = Hwnd();
    ui::EnsureGdiplus();
    if (!picture_.Load(ResourceStream(IDR_SPLASH, L"PNG"))) {
        // Nothing to show: the start-up goes on at once.
        ::ShowWindow(self, SW_HIDE);
        EndDialog(IDOK);
        return false;
    }
    LONG_PTR exStyle = ::GetWindowLongPtrW(self, GWL_EXSTYLE);
    // Without the application style and with the tool window style the splash gets no taskbar
    // button. WS_EX_LAYERED has to be set before Present, because UpdateLayeredWindow fails
    // without it.
    exStyle &= ~static_cast<LONG_PTR>(WS_EX_APPWINDOW);
    exStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_LAYERED;
    ::SetWindowLongPtrW(self, GWL_EXSTYLE, exStyle);
    const int width = picture_.Width();
    const int height = picture_.Height();
    const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
    ::SetWindowPos(self, HWND_TOPMOST, (screenWidth - width) / 2, (screenHeight - height) / 2,
                   width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // A layered window shows nothing until its first update, so the first frame is drawn before
    // any timer runs.
    Present();
    Apply(SplashFade::Begin());
    return false;
}

void CSplashDlg::Apply(const SplashFade::Step& step) {
    if (step.stop != 0) {
        ::KillTimer(Hwnd(), step.stop);
    }
    if (step.start != 0) {
        ::SetTimer(Hwnd(), step.start, step.period, nullptr);
    }
}

void CSplashDlg::Present() {
    HWND self = Hwnd();
    RECT window{};
    ::GetWindowRect(self, &window);
    // A picture larger than the screen gets a negative corner from the centring: 1200 wide on 1024
    // gives -88, moved to 0. The corrected corner is used again below, since UpdateLayeredWindow
    // also positions the window.
    if (window.left < 0 || window.top < 0) {
        window.left = window.left < 0 ? 0 : window.left;
        window.top = window.top < 0 ? 0 : window.top;
        ::SetWindowPos(self, nullptr, window.left, window.top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (picture_.IsNull()) {
        return;
    }
    HDC screen = ::GetDC(nullptr);
    tomelo::MemoryDc surface(::CreateCompatibleDC(screen));
    {
        tomelo::SelectedObject selected(surface.Get(), picture_.Handle());
        POINT position{window.left, window.top};
        SIZE size{picture_.Width(), picture_.Height()};
        POINT origin{0, 0};
        // The fade opacity multiplies the picture's own alpha per pixel: a half-transparent pixel
        // at opacity 128 shows at about a quarter.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, fade_.Opacity(), AC_SRC_ALPHA};
        ::UpdateLayeredWindow(self, screen, &position, &size, surface.Get(), &origin, 0, &blend,
                              ULW_ALPHA);
    }
    ::ReleaseDC(nullptr, screen);
}

LRESULT CSplashDlg::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_TIMER: {
            const SplashFade::Step step = fade_.Tick(wparam);
            Apply(step);
            Present();
            if (step.close) {
                EndDialog(IDOK);
            }
            return 0;
        }
        // Claims the background as erased, as the whole image comes from UpdateLayeredWindow.
        case WM_ERASEBKGND:
            return 1;
        // Stops all three without asking which one runs; KillTimer merely fails for a timer that
        // is not set.
        case WM_DESTROY:
            for (UINT_PTR timer :
                 {SplashFade::kFadeInTimer, SplashFade::kHoldTimer, SplashFade::kFadeOutTimer}) {
                ::KillTimer(Hwnd(), timer);
            }
            break;
        default:
            break;
    }
    return tomelo::Dialog::HandleMessage(message, wparam, lparam);
}

void RunSplash(HWND owner) {
    CSplashDlg splash;
    splash.DoModal(owner);
}
