// Helpers of the sign-in wizard and dialog tests: a script that acts on the open windows from
// inside the modal loops of the code under test, message boxes answered by the test, and
// screenshots into the build tree.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "main/device_list.h"

namespace wiztest {

// A loopback port where nothing listens: every exchange finds no reply.
constexpr const char* kNoService = "http://127.0.0.1:1";

// The windows of the wizard and its dialogs, told apart by their controls.
enum class Page { None, Terms, Intro, SignIn, Closing, DeviceList, Other };
const char* PageName(Page page);

// The topmost visible and enabled skinned window of this thread (one with a caption close
// button), or null.
HWND ActiveFrame();
Page KindOf(HWND window);
// How many visible skinned windows of this thread are of that kind.
int CountFrames(Page kind);
// Whether a frame's fade-in is over (its layered style is gone).
bool FadedIn(HWND window);

std::wstring TextOf(HWND window);
// Clicks a button of a window with a posted command, as the button itself would.
void Click(HWND window, int id);
// Types a text into a control with WM_SETTEXT.
void Type(HWND window, int id, const std::wstring& text);

// Runs steps inside whatever modal loop runs on this thread: every 10 ms the first remaining
// step is tried and removed once it returns true. When the time is up, every open frame is
// asked to cancel (and each question answered yes) until the code under test returns.
class Script {
public:
    using Step = std::function<bool()>;
    explicit Script(DWORD limitMilliseconds = 20000);
    ~Script();
    Script& Then(Step step);
    // Waits for a page to be the active, faded-in frame, then acts on it.
    Script& On(Page page, std::function<void(HWND)> action);
    // Starts the timer; the code under test is then run by the caller.
    void Start();
    bool Done() const { return steps_.empty(); }
    bool TimedOut() const { return timedOut_; }
    // Where the script stood when it timed out.
    const std::string& Stuck() const { return stuck_; }

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    void Tick();
    std::deque<std::pair<std::string, Step>> steps_;
    std::string pendingName_;
    DWORD limit_;
    DWORD started_ = 0;
    UINT_PTR timer_ = 0;
    bool timedOut_ = false;
    bool busy_ = false;
    std::string stuck_;
};

// One message the code under test showed.
struct Shown {
    HWND parent = nullptr;
    Page over = Page::None;
    std::wstring text;
    UINT icon = 0;
    std::vector<std::wstring> buttons;
};

// The message boxes of the dialogs, answered from a queue (1 when it is empty).
class AnsweringMessages : public DialogMessages {
public:
    std::vector<Shown> shown;
    std::deque<int> answers;
    std::vector<std::wstring> Texts() const;

protected:
    int Show(HWND parent, const ServiceMessage& message) override;
};

// Repaints a window and saves what the screen shows of it as a PNG among the program's pictures
// (shots\main beside the test executable); false when it could not be saved.
bool SaveShot(HWND window, const std::wstring& name);

}  // namespace wiztest

// Fails the test when the CTest fixture started no tomelo-service.
#define REQUIRE_SERVICE() \
    ASSERT_TRUE(testsupport::Service().problem.empty()) << testsupport::Service().problem
