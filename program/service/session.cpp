/*
 * Describes this machine and client to the service, moves the account's values between the profile
 * and memory, and maps service status codes to UI texts. StoreSessionValue works in both
 * directions: given a text it updates profile and memory, given null it fills memory from the
 * profile. The cookie alone is transformed on the way, encrypted and hex-encoded when written and
 * decoded when read. LoadSessionValues reads all three values and then fixes the folder account,
 * after which a newly stored user id no longer changes what FolderAccountId returns.
 */
#include "service/session.h"

#include <wincrypt.h>

#include <cstdio>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/app.h"
#include "shell/helpers.h"
#include "shell/text.h"
#include "store/language.h"

namespace {

// A protected cookie in the profile: this prefix, then the protected bytes as hex digits.
constexpr std::wstring_view kProtectedPrefix = L"dpapi1:";

// Lower-case digits are written; HexValue accepts both cases when reading.
constexpr wchar_t kHex[] = L"0123456789abcdef";

// The digit's value from 0 to 15, for example 11 for 'b' or 'B', and -1 for any other character,
// which UnprotectCookie takes as a damaged value.
int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Owns the output buffer of CryptProtectData or CryptUnprotectData, which the caller must release
// with LocalFree. It is wiped first because after decryption it holds the plain cookie. Copying is
// disabled since two owners would free the same buffer twice.
struct LocalBlob {
    DATA_BLOB blob{};
    LocalBlob() = default;
    LocalBlob(const LocalBlob&) = delete;
    LocalBlob& operator=(const LocalBlob&) = delete;
    ~LocalBlob() {
        if (blob.pbData != nullptr) {
            ::SecureZeroMemory(blob.pbData, blob.cbData);
            ::LocalFree(blob.pbData);
        }
    }
};

std::string Narrow(const std::wstring& text) {
    return WideToAnsi(text.c_str());
}

}  // namespace

DeviceIdentity CurrentDeviceIdentity() {
    DeviceIdentity device;
    device.deviceid = Narrow(MacAddressText(L"-"));
    device.devicetype = "PC";
    device.os = Narrow(OsNameText());
    int width = 0;
    int height = 0;
    ScreenSize(width, height);
    // Large enough for any two int values: 11 characters each, the 'x' and the terminator make 24.
    // A 1920 by 1080 screen gives "1920x1080".
    char resolution[32];
    std::snprintf(resolution, sizeof(resolution), "%dx%d", width, height);
    device.resolution = resolution;
    device.version = ClientVersion();
    return device;
}

// The text is worked out once, at the first call, and kept in a static string, so the returned
// pointer stays valid and callers must not free it.
const char* ClientVersion() {
    static const std::string version = [] {
        const HMODULE module = ::GetModuleHandleW(nullptr);
        const HRSRC found = ::FindResourceW(module, L"CLIENT_VERSION", RT_RCDATA);
        const HGLOBAL loaded = found != nullptr ? ::LoadResource(module, found) : nullptr;
        const char* bytes =
            loaded != nullptr ? static_cast<const char*>(::LockResource(loaded)) : nullptr;
        // Resource data need not end in a NUL, so the length comes from the resource size. A
        // missing resource gives an empty text and with it the fallback below.
        std::string text(bytes != nullptr ? bytes : "",
                         bytes != nullptr ? ::SizeofResource(module, found) : 0);
        // Drops padding after the first NUL; without a NUL, find returns npos and the whole text
        // stays.
        text = text.substr(0, text.find('\0'));
        // Only 1 to 19 plain digits are accepted. "123" passes, while "1.2" or digits followed by
        // a line break fall back to kClientVersion.
        const bool digits = !text.empty() && text.size() <= 19 &&
                            text.find_first_not_of("0123456789") == std::string::npos;
        return digits ? text : std::string(kClientVersion);
    }();
    return version.c_str();
}

// More than a query: the answer is also kept in freshSignIn_, and each call replaces the earlier
// one.
bool AccountSession::NeedsSignIn() {
    freshSignIn_ = app_.GetProfileString(kSection, L"id", L"").empty();
    return freshSignIn_;
}

std::wstring AccountSession::UserId() const {
    return app_.GetProfileString(kSection, L"Id", L"");
}

bool AccountSession::SetUserId(const std::wstring& id) {
    return app_.WriteProfileString(kSection, L"Id", id.c_str());
}

// Until the account is fixed this follows the profile's current id; afterwards it returns the
// fixed copy. The lock covers the flag and the string together, so a reader cannot see the flag
// set with the id half assigned.
std::wstring AccountSession::FolderAccountId() const {
    {
        std::lock_guard<tomelo::CriticalSection> lock(folderLock_);
        if (folderFixed_) {
            return folderAccountId_;
        }
    }
    return UserId();
}

void AccountSession::FixFolderAccount() {
    // Read before taking the lock, so the lock is held only for the assignment and not during
    // profile access. A second call fixes the id stored by then.
    std::wstring id = UserId();
    std::lock_guard<tomelo::CriticalSection> lock(folderLock_);
    folderAccountId_ = std::move(id);
    folderFixed_ = true;
}

// With a null text the profile is only read, never written, so a cookie found there in plain form
// stays in that form until a new one is stored.
void AccountSession::StoreSessionValue(Value which, const std::wstring* text) {
    switch (which) {
        case Value::Cookie: {
            std::wstring cookie = text != nullptr
                                      ? *text
                                      : UnprotectCookie(app_.GetProfileString(kSection, L"Cookie"));
            if (text != nullptr) {
                // If protection fails, this writes an empty value over the old cookie, while
                // sessionCookie_ below still receives the new one for the current run.
                app_.WriteProfileString(kSection, L"Cookie", ProtectCookie(cookie).c_str());
            }
            // Has to precede the wipe, which clears the buffer being converted. The narrow copy in
            // the session remains.
            sessionCookie_ = Narrow(cookie);
            ::SecureZeroMemory(cookie.data(), cookie.size() * sizeof(wchar_t));
            break;
        }
        case Value::Name:
            displayName_ = text != nullptr ? *text : app_.GetProfileString(kSection, L"Name");
            if (text != nullptr) {
                app_.WriteProfileString(kSection, L"Name", displayName_.c_str());
            }
            // Both forms are kept: the wide name and its ANSI conversion.
            sessionName_ = Narrow(displayName_);
            break;
        case Value::Header:
            sessionPicture_ = text != nullptr ? *text : app_.GetProfileString(kSection, L"Header");
            if (text != nullptr) {
                app_.WriteProfileString(kSection, L"Header", sessionPicture_.c_str());
            }
            break;
    }
}

void AccountSession::LoadSessionValues() {
    StoreSessionValue(Value::Cookie, nullptr);
    StoreSessionValue(Value::Header, nullptr);
    StoreSessionValue(Value::Name, nullptr);
    FixFolderAccount();
}

// Gives the prefix followed by two hex digits per encrypted byte, so 100 bytes become 7 + 200 =
// 207 characters. An empty result means that there was no cookie or that encryption failed.
std::wstring AccountSession::ProtectCookie(const std::wstring& cookie) {
    if (cookie.empty()) {
        return std::wstring();
    }
    std::string bytes = WideToUtf8(cookie.c_str());
    // The blob only points into bytes, which must therefore stay unchanged until the call returns
    // and is wiped after it.
    DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
    LocalBlob out;
    // Without the local-machine flag the data is bound to the current Windows user, so a profile
    // copied to another account cannot be decrypted there. Forbidding UI makes the call fail
    // instead of prompting.
    const BOOL done = ::CryptProtectData(&in, L"Tomelo", nullptr, nullptr, nullptr,
                                         CRYPTPROTECT_UI_FORBIDDEN, &out.blob);
    ::SecureZeroMemory(bytes.data(), bytes.size());
    if (!done) {
        // Never fall back to the plain value: without protection nothing is stored.
        return std::wstring();
    }
    std::wstring stored(kProtectedPrefix);
    for (DWORD i = 0; i < out.blob.cbData; ++i) {
        // High half first: the byte 0x3f is written as "3f", which UnprotectCookie turns back into
        // 3 * 16 + 15 = 63.
        stored.push_back(kHex[out.blob.pbData[i] >> 4]);
        stored.push_back(kHex[out.blob.pbData[i] & 15]);
    }
    return stored;
}

// Any damage to a prefixed value (odd length, a character that is no hex digit, failed decryption)
// gives an empty string, the same as no stored cookie. An empty profile value lacks the prefix and
// is returned as it is.
std::wstring AccountSession::UnprotectCookie(const std::wstring& stored) {
    if (stored.compare(0, kProtectedPrefix.size(), kProtectedPrefix) != 0) {
        return stored;  // an earlier version's plain value
    }
    const std::wstring_view hex = std::wstring_view(stored).substr(kProtectedPrefix.size());
    if (hex.size() % 2 != 0) {
        return std::wstring();
    }
    std::vector<BYTE> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::wstring();
        }
        bytes[i] = static_cast<BYTE>(high * 16 + low);
    }
    DATA_BLOB in{static_cast<DWORD>(bytes.size()), bytes.data()};
    LocalBlob out;
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out.blob)) {
        return std::wstring();
    }
    // The decrypted bytes carry no terminator, so their length is passed along. They are UTF-8
    // because ProtectCookie encoded them so.
    return MultiByteToWide(
        CP_UTF8, std::string_view(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData));
}

// Written out case by case because the text numbers do not follow the codes: 107 gives 123 but 108
// gives 133, and 206 and 207 give 138 and 137. 0 stands for a code without a text, such as 109.
int StatusTextNumber(int code) {
    switch (code) {
        case 101:
            return 117;
        case 102:
            return 118;
        case 103:
            return 119;
        case 104:
            return 120;
        case 105:
            return 121;
        case 106:
            return 122;
        case 107:
            return 123;
        case 108:
            return 133;
        case 110:
            return 141;
        case 201:
            return 124;
        case 202:
            return 125;
        case 203:
            return 126;
        case 204:
            return 132;
        case 205:
            return 134;
        case 206:
            return 138;
        case 207:
            return 137;
        case 208:
            return 139;
        case 301:
            return 128;
        case 302:
            return 129;
        case 303:
            return 130;
        case 304:
            return 131;
        case 305:
            return 140;
        case 401:
            return 127;
        case 402:
            return 135;
        case 403:
            return 136;
        case 404:
            return 142;
        case 405:
            return 143;
        case 406:
            return 144;
        case 407:
            return 145;
        default:
            return 0;
    }
}

// An empty string tells the caller that the code has no text of its own; number 0 is never looked
// up in the language pack.
std::wstring StatusText(const LanguagePacks& texts, int code) {
    const int number = StatusTextNumber(code);
    return number != 0 ? texts.LangText(number) : std::wstring();
}
