// Driving the real tomelo.exe from a test: a program folder laid out as an installation, the
// program started as its own process in the same Wine prefix, its windows found by process and
// driven with the messages a user's clicks and keys produce, pictures of them saved.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace e2e {

// "<temp>\...\" with tomelo.exe, tomelodll.dll, tomelo.xml (pointed at the service) and lang\,
// copied from the build's bin folder.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& serviceAddress);
    const std::wstring& Path() const { return folder_.Path(); }
    std::wstring Exe() const { return folder_.Path() + L"tomelo.exe"; }
    std::wstring operator/(const std::wstring& name) const { return folder_ / name; }
    // The account's user folder "shelf\<id>\".
    std::wstring UserFolder(const std::wstring& id) const {
        return folder_.Path() + L"shelf\\" + id + L"\\";
    }
    // Points tomelo.xml at another language pack ("Chinese.xml", "English.xml").
    void SetLanguage(const std::wstring& pack);
    // Points tomelo.xml at another service address.
    void SetServiceAddress(const std::string& address);
    // Sets the receive time-out of every exchange, in seconds.
    void SetReceiveTimeout(int seconds);

private:
    testsupport::TempFolder folder_;
};

// The program's registry profile (HKCU\Software\Tomelo\tomelo), emptied for a fresh start.
void ResetProfile();
std::wstring ProfileValue(const wchar_t* name);
void SetProfileValue(const wchar_t* name, const std::wstring& value);
void SetProfileNumber(const wchar_t* name, DWORD value);
// The guide's "do not show again" ticked: entering the reading view shows no guide.
void TurnGuideOff();

class Program {
public:
    Program(const ProgramFolder& folder, const std::wstring& arguments = L"");
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // Ends a program that still runs.
    ~Program();

    bool Started() const { return process_ != nullptr; }
    DWORD Pid() const { return pid_; }
    // True when the process ended within the time; the exit code in code.
    bool WaitExit(DWORD milliseconds, DWORD* code = nullptr);
    bool Running() const;
    void Kill();

    // The visible top-level windows of the process.
    std::vector<HWND> Windows() const;
    // The first visible top-level window that matches, waited for up to the time; null when
    // none appeared (or the process ended).
    HWND WaitWindow(const std::function<bool(HWND)>& match, DWORD milliseconds = 30000) const;
    // A window that holds a child with this control id.
    HWND WaitWindowWithChild(int childId, DWORD milliseconds = 30000) const;
    // The visible windows with their titles and child ids, for a failure's message.
    std::string Describe() const;
    // A window whose title is the text.
    HWND WaitWindowTitled(const std::wstring& title, DWORD milliseconds = 30000) const;

private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

// The visible top-level windows of a process.
std::vector<HWND> VisibleWindows(DWORD pid);
std::wstring WindowText(HWND window);
std::wstring ClassName(HWND window);
// A button click as the control reports it to its parent (once the button exists).
void Click(HWND dialog, int id);
// A press and release of the mouse on a button (the program's message boxes end on the release).
void Press(HWND dialog, int id);
// A command as a menu or accelerator sends it.
void Command(HWND window, UINT id);
void SetText(HWND dialog, int id, const std::wstring& text);
// Waits until the condition holds (polling); false when the time ran out.
bool WaitFor(const std::function<bool()>& condition, DWORD milliseconds = 30000);

// Waits until the main window has finished its start-up (the cached shelf is loaded).
bool WaitStarted(HWND mainWindow, DWORD milliseconds = 60000);
// A press and release of the left mouse button at a client point of a window.
void ClickAt(HWND window, POINT client);
// A key pressed and released in a window.
void Key(HWND window, UINT key);
// The text of a list view's cell in another process (read through memory of that process).
std::wstring ListCellText(HWND list, int row, int column);
// The first visible child (at any depth) of the class, largest first when several match.
HWND FindChild(HWND window, const wchar_t* className);
// A message sent to a window of the program, answered within five seconds or taken as 0.
LRESULT Query(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
bool Visible(HWND window);
// Destroyed or hidden.
bool Gone(HWND window);
// The deepest child with the id (a text box sits in its scroll bar host, which takes its id);
// null when there is none.
HWND Descendant(HWND parent, int id);
// The value of an attribute of the book's entry in the shelf document as it stands on disk;
// empty when the book or the attribute is missing.
std::string ShelfEntryAttribute(const std::wstring& shelfFile, const std::wstring& bookId,
                                const std::string& name);

// Signs the account in from this machine into the program's own profile, as the wizard would
// (the next start opens the main window); false when the service refused.
bool SignInProfile(const ProgramFolder& folder, const std::string& serviceAddress,
                   const std::wstring& name, const std::wstring& password);

// Saves what the screen shows of a window as a PNG in the build's shot folder ("shots\main"
// beside the test executable); the file's path, empty on failure.
std::wstring SaveShot(HWND window, const std::wstring& name);

// A relay between the program and the service on a free 127.0.0.1 port: the program is pointed
// at Url(), each request (one per connection, as the program sends them) goes on to the service
// and its reply back, and the relay counts the requests by path. The replies of a held path
// stop after the reply head and the first bytes of the body (half of it, at most
// kHeldBodyBytes: a download that runs and has reported once) until Release, until the program
// closes the connection, or until the relay ends; once released, the rest follows in small
// pieces a moment apart, as from a slow line (a download paused meanwhile sees its pause).
//
// Threading: a thread accepts the connections and one thread serves each; all are ended and
// joined by the destructor. The calls are safe from any thread.
class ServiceRelay {
public:
    explicit ServiceRelay(const std::string& serviceAddress);
    ServiceRelay(const ServiceRelay&) = delete;
    ServiceRelay& operator=(const ServiceRelay&) = delete;
    ~ServiceRelay();

    // "http://127.0.0.1:<port>"; empty when the relay could not listen.
    std::string Url() const;
    // The requests received so far for the path ("/client/bookshelf").
    int Count(const std::string& path) const;
    // The requests of every path, for a failure's message.
    std::string Describe() const;
    // From now on the replies of the path are held (see above).
    void Hold(const std::string& path);
    // Lets the held replies go on, and those that follow pass.
    void Release();
    // Replies held at this moment.
    int Held() const;

    // At most this many bytes of a held reply's body are sent before it stops.
    static constexpr size_t kHeldBodyBytes = 4096;
    // The pieces of a released reply, and the time between them.
    static constexpr size_t kReleasedPiece = 256;
    static constexpr DWORD kReleasedPause = 20;

private:
    struct State;
    void Accept();
    void Serve(uintptr_t peer);

    std::shared_ptr<State> state_;
    std::thread acceptor_;
};

// The file chooser's name box: the edit of its file name combo box, or its own edit.
HWND FileNameBox(HWND chooser);

// Drops the files on the middle of the window the way a desktop file manager does: through the
// display's drag-and-drop protocol, by the native helper the build made beside the service (the
// environment names it, TOMELO_XDND_DROP). The helper's exit code (0: the window took the drop),
// or -1 (with a test failure when the helper is missing).
int DropFiles(HWND window, const std::vector<std::wstring>& files);

}  // namespace e2e
