// Signing in (binding this machine to the account), signing out, and releasing one of the
// account's machines from the device list. Each runs one exchange on the calling (window)
// thread and reports through the context's messages; the dialogs act on the outcome.
#pragma once

#include <string>
#include <vector>

#include "service/client.h"

enum class SignInResult {
    MissingName,      // UI text 182, nothing sent
    MissingPassword,  // UI text 183, nothing sent
    NoReply,          // UI text 180
    SignedIn,         // session stored; the page closes and shows the closing page
    Refused,          // the status text was shown
    NoFreeSlot,       // 401: the device list shows items
    Unrecognised,     // nothing shown
};

struct SignInOutcome {
    SignInResult result = SignInResult::NoReply;
    int status = 0;
    std::vector<std::string> items;  // the reply's fields (5 for a sign-in, 7 for 401)
};

// The sign-in button: trims the typed texts, sends `regist` and stores the session on success
// ("Id", "Cookie", "Name", "Header").
SignInOutcome SignIn(const ServiceContext& context, const std::wstring& name,
                     const std::wstring& password);

enum class SignOutResult {
    NotSignedIn,  // UI text 48, nothing sent
    Declined,     // the user said no, nothing sent
    NoReply,      // UI text 42
    SignedOut,    // "Id" cleared
    Refused,      // the status text was shown
    Unrecognised,
};

// The sign-out command: asks, sends `logout` for this machine and clears "Id" on success.
SignOutResult SignOut(const ServiceContext& context);

// The rows of the device list for a 401 reply's items: item i, a space, item i + 1 for
// i = 1, 3, 5 while present, with every "#" turned into "-".
std::vector<std::wstring> DeviceListRows(const std::vector<std::string>& items);

enum class ReleaseResult { Declined, NoReply, Released, Refused, Unrecognised };

// A release button of the device list: asks about the row, sends `logout` for the machine the
// row names (its text up to the first white space) with the 401 reply's user id, and on
// success clears this machine's "Id" too (the row is then removed by the dialog).
ReleaseResult ReleaseMachine(const ServiceContext& context, const std::vector<std::string>& items,
                             const std::wstring& rowText);
