// Real input for the Windows test executables: mouse moves, clicks and keys delivered through
// the X server of the Wine session, as a person's would be, by the host's `xdotool` run as a
// native program from the test process. A posted WM_COMMAND proves the program's logic; these
// prove that a person can reach the command: the click lands where the control is drawn, the
// window under the pointer takes it, the keys go where the keyboard focus is.
//
// What it needs: Wine (kernel32's wine_get_unix_file_name / wine_get_dos_file_name), the host's
// /bin/sh and xdotool on its PATH, and DISPLAY in the environment (the Wine session's X display;
// the test wrapper sets it). Wine's screen coordinates are the X root window's here (one screen,
// no virtual desktop), so a point from GetWindowRect or ClientToScreen of another process's
// window, read in the same Wine session, is where xdotool puts the pointer.
//
// The keyboard focus under Wine without a window manager (windows not managed, Xvfb): Wine gives
// the X focus to a window itself when it activates one (a program's first window, a dialog, a
// window clicked), so keys reach the window a person would type into, once it is active. When the
// X focus goes elsewhere, Wine deactivates the program and drops the keys; giving the X focus
// back (XSetInputFocus) does not activate it again, and keys sent to a window (XSendEvent, "key
// --window") are ignored. A real click on the window does both: click the control, then type.
//
// How a call runs: it starts "/bin/sh -c 'xdotool ... ; echo $? > result'" with CreateProcessW
// and polls for the result file, since Wine gives no handle to wait on for a host process. One
// call costs about 10-20 ms. It returns once xdotool has ended, that is once the X server has the
// events; the target program reads them from its own X connection a moment later, so a caller
// waits for the effect it expects (e2e::WaitFor), never for a fixed time.
//
// Threading: any thread; calls are serialised (the pointer and the keyboard are one for the
// whole X display, and so for every test suite that runs beside: such suites take turns). Never
// call them on the thread that runs the target's windows: a blocked window thread cannot take the
// input it waits for.
//
// Failure contract: every function returns false when the input was not delivered (no Wine, no
// xdotool, a control that is hidden or covered at the point, a text it cannot type, xdotool failed
// or did not end within its time); LastError() then says why, in English, for the test's message.
// A true result means the events reached the X server, not that the program acted on them.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace realinput {

enum class Button { Left = 1, Middle = 2, Right = 3 };

// True when real input can be delivered here (checked once, by running xdotool; the answer is
// kept). LastError() says what is missing when false.
bool Available();

// Why the last failing call of this thread failed; empty after a success.
const std::string& LastError();

// Moves the pointer to a screen point.
bool MoveTo(POINT screen);

// Moves the pointer to a screen point and clicks the button count times there (count 2 is a
// double click: 80 ms apart, well within the system's double-click time); it returns about 90 ms
// after the last click (xdotool's pause after a click). A click of the same
// button at about the same place as the one before waits until the double-click time since that
// one is over, so that two single clicks stay two clicks (an owner-drawn button takes the second
// click of a double click for BN_DOUBLECLICKED, not BN_CLICKED).
bool Click(POINT screen, Button button = Button::Left, int count = 1);

// Clicks a control at a point of its client area (its centre by default), after checking that
// a person could: the control is visible and WindowFromPoint there gives the control or one of
// its children. False, naming the window found there, when it is covered.
bool ClickControl(HWND control, std::optional<POINT> offsetInClient = std::nullopt);
bool RightClickControl(HWND control, std::optional<POINT> offsetInClient = std::nullopt);
bool DoubleClickControl(HWND control, std::optional<POINT> offsetInClient = std::nullopt);

// The check the clicks above make, without a click: true when a person could click the control
// at that point of its client area (its centre by default).
bool Reachable(HWND control, std::optional<POINT> offsetInClient = std::nullopt);

// Presses and releases keys as xdotool names them (X keysym names, modifiers joined by '+'):
// "Return", "Tab", "Escape", "ctrl+f", "F1", "Page_Down", "plus", "a"; several keys separated by
// spaces are pressed one after another. The keys go to the window with the X keyboard focus (see
// above). Only keys of the X server's keyboard map: for any other keysym xdotool changes the
// keyboard mapping, and see Type for what that does.
bool Key(const std::string& xdotoolKeyNames);

// Types the text into the window with the X keyboard focus, a key press per character: printable
// ASCII (letters, digits, punctuation, space), tab and newline (Return). Anything else (Chinese,
// accented letters) is refused: xdotool types such a character by mapping it to a spare key
// code, and after that change of the keyboard mapping Wine 8 delivers no key at all to a program
// that is running (it stays deaf until it is restarted).
bool Type(const std::wstring& text);

// The open popup menu ("#32768") of the process (any process when pid is 0) that is visible,
// waited for up to the time; null when none opened.
HWND WaitPopupMenu(DWORD pid, DWORD milliseconds = 10000);

// The items of an open popup menu, top to bottom, found as a person finds them: the pointer moves
// down the popup and each item that lights up under it is one (separators do not). Another
// process's menu cannot be read under Wine: MN_GETHMENU gives the handle, but GetMenuItemCount
// (-1), GetMenuItemInfo (ERROR_MENU_ITEM_NOT_FOUND) and GetMenuItemRect fail on it. Needs a menu
// that paints its lit item differently and has none lit at the start (a menu opened by a click);
// takes about 0.2 s an item and leaves the pointer on the popup. Empty on failure.
std::vector<RECT> MenuRows(HWND popup);

// Clicks the row-th item (from 0, separators not counted) of the open popup menu of the process
// (any process when pid is 0). False when no popup is open or it has fewer items.
bool ChooseMenuRow(int row, DWORD pid = 0);

// Runs xdotool with these arguments (each one word, as in its manual) and waits for it; what it
// printed in output. For what the functions above do not cover ("getwindowfocus", "mousedown").
bool Xdotool(const std::vector<std::string>& arguments, std::string* output = nullptr);

// The host's (Unix) path of a Windows path of this Wine session, for a host program that is
// handed a file; empty off Wine or when Wine cannot say.
std::string HostPath(const std::wstring& windowsPath);

}  // namespace realinput
