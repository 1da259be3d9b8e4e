/*
 * Signs the user in and out and releases a computer from the account, by way of a library that
 * builds each query and reads each reply. SignIn and RunLogout fill an AccountExchange, make it
 * current for the thread and call the library. The library comes back through a transport, which
 * posts the query, and then through a result callback, which stores status and items in that same
 * exchange. Once the library returns, the exchange is turned into an outcome, and the session is
 * changed only after success. DeviceListRows and ReleaseMachine share one row format: device id,
 * blank, name.
 */
#include "service/account.h"

#include <cwctype>

#include "net/inet.h"
#include "shell/text.h"
#include "tomelodll.h"

namespace {

// The exchange in progress on this thread: the transports and result callbacks of the library
// take no context argument of their own.
struct AccountExchange {
    // Borrowed, not owned: the context has to outlive the library call.
    const ServiceContext* context = nullptr;
    MessageOwner owner = MessageOwner::MainWindow;
    int failureText = 0;  // shown when no usable reply arrives
    // Outcome.
    bool replied = false;  // the transport handed a reply to the library
    // Stays -1 until a result callback runs.
    int callback = -1;     // 0 succeeded, 1 refused, 2 other
    int status = 0;
    std::vector<std::string> items;
};

// Null outside an exchange. The transports and callbacks use it without a check, so they may run
// only inside an ExchangeScope and on the thread that opened it.
thread_local AccountExchange* current = nullptr;

// Makes an exchange current for its lifetime and puts the previous one back on every way out, so a
// nested exchange returns to the outer one. Copying is off because a copy would restore the
// pointer a second time.
class ExchangeScope {
public:
    explicit ExchangeScope(AccountExchange& exchange) : previous_(current) { current = &exchange; }
    ExchangeScope(const ExchangeScope&) = delete;
    ExchangeScope& operator=(const ExchangeScope&) = delete;
    ~ExchangeScope() { current = previous_; }

private:
    AccountExchange* previous_;
};

// Narrows a half-open range from both ends: " ab " gives begin 1 and end 3, hence "ab". Text of
// blanks only ends with begin equal to end and gives an empty string.
std::wstring Trimmed(const std::wstring& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::iswspace(text[begin])) ++begin;
    while (end > begin && std::iswspace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Sends the query to the endpoint and hands the body to the library; the failure message
// when there is no usable reply.
int32_t WholeReply(const char* path, const char* query, char** reply, int32_t* replyLength) {
    AccountExchange& exchange = *current;
    std::wstring body;
    int status = 0;
    const int32_t received =
        PostQuery(*exchange.context, path, query, 100000, nullptr, &body, &status);
    // Either sign is enough to fail: nothing received, or a status other than 200. The user is
    // told here, so callers that later find replied false show no second message.
    if (received == 0 || status != 200) {
        exchange.context->Tell(exchange.owner, exchange.context->Text(exchange.failureText),
                               kIconWarning, kBeepInformation);
        return -1;
    }
    HandToLibrary(WideToAnsi(body.c_str()), reply, replyLength);
    // Set only on this path; it lets callers tell a reply the library could not place from no
    // reply at all.
    exchange.replied = true;
    return 0;
}

int32_t SignInTransport(const char* query, int32_t, char** reply, int32_t* replyLength) {
    return WholeReply("/client/register", query, reply, replyLength);
}

int32_t LogoutTransport(const char* query, int32_t, char** reply, int32_t* replyLength) {
    return WholeReply("/client/logout", query, reply, replyLength);
}

// Copies the strings, so the outcome does not lean on the library's memory after the callback. A
// null entry becomes an empty string to keep positions aligned, since later code picks items by
// index; a null array gives no items.
void KeepRegist(int callback, void* result) {
    const auto* regist = static_cast<const RegistResult*>(result);
    current->callback = callback;
    current->status = regist->status;
    current->items.clear();
    for (int32_t i = 0; i < regist->count && regist->items != nullptr; ++i) {
        current->items.emplace_back(regist->items[i] != nullptr ? regist->items[i] : "");
    }
}

void KeepLogout(int callback, void* result) {
    current->callback = callback;
    current->status = static_cast<const LogoutResult*>(result)->status;
}

// A user id names the account's folder: only decimal digits are taken.
bool IsUserId(const std::string& id) {
    // Takes 1 to 20 characters: "123" passes, while "12a", an empty id and 21 digits fail.
    if (id.empty() || id.size() > 20) {
        return false;
    }
    for (char c : id) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

// Checks the input, runs the exchange and then sorts the result. Every path returns an outcome;
// its status and items are filled from the exchange even when sign-in does not succeed.
SignInOutcome SignIn(const ServiceContext& context, const std::wstring& name,
                     const std::wstring& password) {
    SignInOutcome outcome;
    // Trimmed before the test, so a name made only of blanks counts as missing.
    const std::string username = WideToAnsi(Trimmed(name).c_str());
    if (username.empty()) {
        context.Tell(MessageOwner::SignInPage, context.Text(182), kIconWarning, kBeepInformation);
        outcome.result = SignInResult::MissingName;
        return outcome;
    }
    // Not const, because its characters are overwritten once the library is done with them.
    std::string secret = WideToAnsi(Trimmed(password).c_str());
    if (secret.empty()) {
        context.Tell(MessageOwner::SignInPage, context.Text(183), kIconWarning, kBeepInformation);
        outcome.result = SignInResult::MissingPassword;
        return outcome;
    }

    const DeviceIdentity& device = context.device;
    // Holds bare pointers into these strings and the device record, which must stay alive and
    // unchanged until regist returns.
    const RegistFields fields{
        device.deviceid.c_str(),   username.c_str(),          secret.c_str(),
        device.resolution.c_str(), device.devicetype.c_str(), device.os.c_str(),
        device.version.c_str()};
    static const ServiceTransport transport{SignInTransport, nullptr, nullptr,
                                            nullptr,         nullptr, nullptr};
    // The lambdas capture nothing, so they can serve as plain function pointers; each adds just
    // its own index, and the data travels through the current exchange. That is also why both
    // tables can be static.
    static const ServiceResults results{[](void* r) { KeepRegist(0, r); },
                                        [](void* r) { KeepRegist(1, r); },
                                        [](void* r) { KeepRegist(2, r); }};
    const ServiceRequest request{&transport, &results, &fields};

    AccountExchange exchange;
    exchange.context = &context;
    exchange.owner = MessageOwner::SignInPage;
    exchange.failureText = 180;
    int32_t handled = -1;
    {
        // The inner block ends the scope right after the call, before any outcome is worked out.
        ExchangeScope scope(exchange);
        handled = regist(&request);
    }
    ::SecureZeroMemory(secret.data(), secret.size());
    outcome.status = exchange.status;
    outcome.items = std::move(exchange.items);
    if (handled != 0) {
        // No reply (already told), or a code the library does not know.
        outcome.result = exchange.replied ? SignInResult::Unrecognised : SignInResult::NoReply;
        return outcome;
    }
    switch (exchange.callback) {
        case 0: {
            // The size test comes first so that items[0] exists; five are needed because index 4
            // is read below. Item 1 is not used here.
            if (outcome.items.size() < 5 || !IsUserId(outcome.items[0])) {
                // A reply that names no usable account is no usable reply.
                context.Tell(MessageOwner::SignInPage, context.Text(180), kIconWarning,
                             kBeepInformation);
                outcome.result = SignInResult::NoReply;
                return outcome;
            }
            AccountSession& session = *context.session;
            session.SetUserId(AnsiToWide(outcome.items[0].c_str()));
            session.StoreSessionValue(AccountSession::Value::Cookie,
                                      AnsiToWide(outcome.items[2].c_str()));
            session.StoreSessionValue(AccountSession::Value::Name,
                                      Utf8ToWide(outcome.items[3].c_str()));
            session.StoreSessionValue(AccountSession::Value::Header,
                                      AnsiToWide(outcome.items[4].c_str()));
            session.FixFolderAccount();
            outcome.result = SignInResult::SignedIn;
            break;
        }
        case 1:
            context.Tell(MessageOwner::SignInPage, context.Status(outcome.status), kIconWarning,
                         kBeepInformation);
            outcome.result = SignInResult::Refused;
            break;
        // No message here: the caller gets the items in the outcome and can offer a computer to
        // release.
        default:
            outcome.result = SignInResult::NoFreeSlot;
            break;
    }
    return outcome;
}

namespace {

// One `logout` exchange; the callback index (0 succeeded, 1 refused), -1 when no callback ran
// (replied tells a reply the library did not know from no reply at all).
int RunLogout(const ServiceContext& context, MessageOwner owner, int failureText,
              const std::string& deviceid, const std::string& userid, int& status, bool& replied) {
    // As in SignIn, only pointers are kept, so both strings must outlive the logout call.
    const LogoutFields fields{deviceid.c_str(), userid.c_str()};
    static const ServiceTransport transport{nullptr, LogoutTransport, nullptr,
                                            nullptr, nullptr,         nullptr};
    static const ServiceResults results{[](void* r) { KeepLogout(0, r); },
                                        [](void* r) { KeepLogout(1, r); },
                                        [](void* r) { KeepLogout(2, r); }};
    const ServiceRequest request{&transport, &results, &fields};
    AccountExchange exchange;
    exchange.context = &context;
    exchange.owner = owner;
    exchange.failureText = failureText;
    // Stays open until the function returns, so the exchange is still current while its results
    // are copied out.
    ExchangeScope scope(exchange);
    const int32_t handled = logout(&request);
    status = exchange.status;
    replied = exchange.replied;
    return handled == 0 ? exchange.callback : -1;
}

}  // namespace

SignOutResult SignOut(const ServiceContext& context) {
    if (context.session->NeedsSignIn()) {
        context.Tell(MessageOwner::MainWindow, context.Text(48), kIconWarning, kBeepInformation);
        return SignOutResult::NotSignedIn;
    }
    if (!context.Confirm(MessageOwner::MainWindow, context.Text(49), kIconQuestion)) {
        return SignOutResult::Declined;
    }
    int status = 0;
    bool replied = false;
    // Taken before the exchange, as the session's id is emptied on success. A refusal or a missing
    // reply leaves the session as it was.
    const std::string userid = WideToAnsi(context.session->UserId().c_str());
    const int callback = RunLogout(context, MessageOwner::MainWindow, 42, context.device.deviceid,
                                   userid, status, replied);
    switch (callback) {
        case 0:
            context.Tell(MessageOwner::MainWindow, context.Status(status) + L"     ", kIconDone,
                         kBeepInformation);
            context.session->SetUserId(L"");
            return SignOutResult::SignedOut;
        case 1:
            context.Tell(MessageOwner::MainWindow, context.Status(status), kIconWarning,
                         kBeepInformation);
            return SignOutResult::Refused;
        // Takes -1 as well as callback 2. Without a reply, WholeReply has already shown text 42.
        default:
            return replied ? SignOutResult::Unrecognised : SignOutResult::NoReply;
    }
}

// Item 0 is the user id, so the pairs of device id and name start at 1. Items "7", "A1", "PC", "",
// "x" give one row, "A1 PC"; the second pair has no device id and is dropped.
std::vector<std::wstring> DeviceListRows(const std::vector<std::string>& items) {
    std::vector<std::wstring> rows;
    for (size_t i = 1; i < items.size(); i += 2) {
        if (items[i].empty()) {
            continue;  // a pair the reply did not fill: no machine
        }
        std::string row = items[i];
        // A last id without a name still gets the blank, so each row has its id ended by one.
        if (i + 1 < items.size()) {
            row += " " + items[i + 1];
        } else {
            row += " ";
        }
        for (char& c : row) {
            if (c == '#') {
                c = '-';
            }
        }
        rows.push_back(AnsiToWide(row.c_str()));
    }
    return rows;
}

ReleaseResult ReleaseMachine(const ServiceContext& context, const std::vector<std::string>& items,
                             const std::wstring& rowText) {
    if (!context.Confirm(MessageOwner::DeviceList, context.Text(112) + rowText + context.Text(113),
                         kIconQuestion)) {
        return ReleaseResult::Declined;
    }
    // Takes the device id back out of the row: "A1 PC" stops at index 2 and gives "A1". This
    // relies on the blank DeviceListRows puts after the id, so the two must change together.
    size_t end = 0;
    while (end < rowText.size() && !std::iswspace(rowText[end])) {
        ++end;
    }
    const std::string deviceid = WideToAnsi(rowText.substr(0, end).c_str());
    // Expects the list the rows were made from, with the user id first; an empty list sends an
    // empty id.
    const std::string userid = items.empty() ? std::string() : items[0];
    int status = 0;
    bool replied = false;
    const int callback =
        RunLogout(context, MessageOwner::DeviceList, 114, deviceid, userid, status, replied);
    switch (callback) {
        case 0:
            context.Tell(MessageOwner::DeviceList, context.Status(status), kIconDone,
                         kBeepInformation);
            context.session->SetUserId(L"");
            return ReleaseResult::Released;
        case 1:
            context.Tell(MessageOwner::DeviceList, context.Status(status), kIconWarning,
                         kBeepInformation);
            return ReleaseResult::Refused;
        default:
            return replied ? ReleaseResult::Unrecognised : ReleaseResult::NoReply;
    }
}
