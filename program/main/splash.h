// The splash window the start-up runs modally before the wizard or the main window: the
// program's picture with its own transparency, fading in by 5 every 10 ms until opaque, staying
// 1.5 seconds, then fading out by 25 every 10 ms and closing.
#pragma once

#include <windows.h>

#include "base/dialog.h"
#include "ui/images.h"

// The opacity steps of the splash, apart from the window that runs its timers.
class SplashFade {
public:
    enum Timer : UINT_PTR { kFadeInTimer = 1, kHoldTimer = 2, kFadeOutTimer = 3 };
    static constexpr UINT kFadeInPeriod = 10;
    static constexpr UINT kHoldPeriod = 1500;
    static constexpr UINT kFadeOutPeriod = 10;
    static constexpr int kFadeInStep = 5;
    static constexpr int kFadeOutStep = 25;

    // What the window does after a tick: a timer to stop, one to start, whether to close.
    struct Step {
        UINT_PTR stop = 0;
        UINT_PTR start = 0;
        UINT period = 0;
        bool close = false;
    };

    // The first timer and its period.
    static Step Begin() { return Step{0, kFadeInTimer, kFadeInPeriod, false}; }
    // One tick of a timer; a tick of a timer that is not running changes nothing.
    Step Tick(UINT_PTR timer);
    BYTE Opacity() const { return static_cast<BYTE>(opacity_); }
    UINT_PTR Running() const { return running_; }

private:
    int opacity_ = 0;
    UINT_PTR running_ = kFadeInTimer;
};

class CSplashDlg : public tomelo::Dialog {
public:
    CSplashDlg();
    ~CSplashDlg() override;
    BYTE Opacity() const { return fade_.Opacity(); }

protected:
    bool OnInitDialog() override;
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    // Brings an edge that is off the screen back to 0, then shows the picture at the current
    // opacity. Runs after every timer step.
    virtual void Present();

private:
    void Apply(const SplashFade::Step& step);

    SplashFade fade_;
    CImg picture_;
};

// Shows the splash modally; returns when it has closed (at once when the picture is missing).
void RunSplash(HWND owner = nullptr);
