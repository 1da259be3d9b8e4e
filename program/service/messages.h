// How the service client reports to the user: every message it shows goes through this
// interface, which the window code implements with the program's message box (and the tests
// with a recorder).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The window a message is shown over.
enum class MessageOwner {
    MainWindow,
    WaitDialog,  // the running synchronisation's wait dialog (the main window when none runs)
    SignInPage,
    DeviceList,
};

// Icons of the program's resources that the service messages use.
enum MessageIcon : UINT {
    kIconQuestion = 198,
    kIconDone = 199,
    kIconWarning = 204,
    kIconNote = 205,
};

// Beeps (MessageBeep types).
constexpr UINT kBeepInformation = MB_ICONINFORMATION;
constexpr UINT kBeepError = MB_ICONERROR;

struct ServiceMessage {
    MessageOwner owner = MessageOwner::MainWindow;
    std::wstring text;
    UINT icon = kIconWarning;
    UINT beep = kBeepInformation;
    std::vector<std::wstring> buttons;  // their texts, the first button is number 1
};

class ServiceMessages {
public:
    virtual ~ServiceMessages() = default;
    // Shows the message modally; the number of the button pressed, from 1.
    virtual int ShowServiceMessage(const ServiceMessage& message) = 0;
};
