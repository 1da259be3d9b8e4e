// The account session: the values of the profile section "Login" ("Id", "Cookie", "Name",
// "Header") and their copies for the run, the device identity every request carries, the
// client version, and the texts of the service's status codes.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "base/handles.h"

namespace tomelo {
class App;
}
class LanguagePacks;

// The client version sent as `version` in every request and in the update check: "111" unless
// the build gave the program another one (its resource "CLIENT_VERSION", a short text of digits).
constexpr const char* kClientVersion = "111";
const char* ClientVersion();

// This machine as the requests describe it (narrow texts in the ANSI code page).
struct DeviceIdentity {
    std::string deviceid;    // network adapter address, "00-1A-2B-3C-4D-5E"; empty without one
    std::string devicetype;  // "PC"
    std::string os;          // the Windows version name
    std::string resolution;  // desktop size "%dx%d"
    std::string version;     // ClientVersion()
};
DeviceIdentity CurrentDeviceIdentity();

class AccountSession {
public:
    static constexpr const wchar_t* kSection = L"Login";

    enum class Value { Cookie, Name, Header };

    // Reads and writes the profile of the application object.
    explicit AccountSession(tomelo::App& app) : app_(app) {}
    AccountSession(const AccountSession&) = delete;
    AccountSession& operator=(const AccountSession&) = delete;

    // True when "Id" is empty; the answer is kept as FreshSignIn.
    bool NeedsSignIn();
    // "Id": the account's user id, as every request sends it (empty after a sign-out).
    std::wstring UserId() const;
    bool SetUserId(const std::wstring& id);

    // The account whose user folder this run works in: fixed from "Id" by LoadSessionValues (the
    // start-up) and by a sign-in, and kept by a sign-out, so that the shelf document opened at
    // start-up and the files written later stay in one folder. Until it is fixed, "Id" itself.
    std::wstring FolderAccountId() const;
    void FixFolderAccount();

    // With a text: keeps it and writes it to the profile (the cookie protected for this user on
    // this machine). Without: reads the profile value into the member.
    void StoreSessionValue(Value which, const std::wstring* text);
    void StoreSessionValue(Value which, const std::wstring& text) {
        StoreSessionValue(which, &text);
    }
    // "Cookie", "Header", "Name", as the start-up does; fixes the folder account.
    void LoadSessionValues();

    // The run's copies.
    const std::string& SessionCookie() const { return sessionCookie_; }  // ANSI code page
    const std::string& SessionName() const { return sessionName_; }      // ANSI code page
    const std::wstring& SessionDisplayName() const { return displayName_; }
    const std::wstring& SessionPicture() const { return sessionPicture_; }
    bool FreshSignIn() const { return freshSignIn_.load(); }
    void SetFreshSignIn(bool fresh) { freshSignIn_.store(fresh); }

    // The profile forms of the cookie: protected, and read back (an unprotected value of an
    // earlier version is taken as it is; a protected one that cannot be read gives "").
    static std::wstring ProtectCookie(const std::wstring& cookie);
    static std::wstring UnprotectCookie(const std::wstring& stored);

private:
    tomelo::App& app_;
    std::string sessionCookie_;
    std::string sessionName_;
    std::wstring displayName_;
    std::wstring sessionPicture_;
    std::atomic<bool> freshSignIn_{false};  // read by the synchronisation worker

    mutable tomelo::CriticalSection folderLock_;
    bool folderFixed_ = false;
    std::wstring folderAccountId_;
};

// The number of the UI text shown for a service status code; 0 for an unknown code.
int StatusTextNumber(int code);
// That UI text of the pack; empty for an unknown code.
std::wstring StatusText(const LanguagePacks& texts, int code);
