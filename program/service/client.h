// What every exchange with the book service needs: the base address, the session and device,
// the language pack for the texts, and where messages go; plus the helpers the request
// modules share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/thread.h"
#include "ids.h"
#include "service/messages.h"
#include "service/session.h"

class LanguagePacks;
class BodyBuffer;

struct ServiceContext {
    std::string baseAddress;     // "http://host[:port]", narrow
    std::wstring programFolder;  // ends with a backslash
    AccountSession* session = nullptr;
    const LanguagePacks* texts = nullptr;
    ServiceMessages* messages = nullptr;
    DeviceIdentity device;
    // The worker's stop request: every exchange made with this context ends at once when it is
    // signalled (before connecting it fails; a wait on a silent service ends). A default token
    // is never signalled.
    tomelo::StopToken stop;

    // UI text number n (empty without a pack).
    std::wstring Text(int number) const;
    std::wstring Text(TextId id) const { return Text(Number(id)); }
    // The service's status text of a code.
    std::wstring Status(int code) const;
    // Shows a message with the one button "OK" (UI text 34); the button pressed.
    int Tell(MessageOwner owner, const std::wstring& text, UINT icon, UINT beep) const;
    // Asks with the buttons UI texts 34 and 39; true unless the second was pressed (or the
    // question could not be shown at all).
    bool Confirm(MessageOwner owner, const std::wstring& text, UINT icon) const;
    // The run's account folder "<program folder>shelf\<id>\" (AccountSession::FolderAccountId:
    // a sign-out during the run does not move it).
    std::wstring UserFolder() const;
    // The user id, narrow.
    std::string UserIdText() const;
    // Base address followed by the path.
    std::string Endpoint(const char* path) const;
};

// A copy of the context whose exchanges also end on the stop request (a default token leaves the
// context's own).
ServiceContext WithStop(const ServiceContext& context, const tomelo::StopToken& stop);

// The context a run with a stop token works with: the caller's own while the token is a default
// one, otherwise a copy that also ends on it (WithStop). Lives as long as the run.
class StoppingContext {
public:
    StoppingContext(const ServiceContext& context, const tomelo::StopToken& stop);
    StoppingContext(const StoppingContext&) = delete;
    StoppingContext& operator=(const StoppingContext&) = delete;
    const ServiceContext& Get() const { return copy_ ? *copy_ : *context_; }

private:
    const ServiceContext* context_;
    std::optional<ServiceContext> copy_;
};

// Posts the query as a form to the endpoint. The body arrives in the buffer when one is given,
// else in body. Returns the bytes received, 0 for no usable reply; status is the HTTP status. The
// context's stop token ends the exchange.
int32_t PostQuery(const ServiceContext& context, const char* path, const char* query,
                  int32_t chunkSize, BodyBuffer* buffer, std::wstring* body, int* status,
                  int32_t (*progress)(const void*, int32_t, int32_t, int32_t, void*) = nullptr,
                  void* userData = nullptr);

// The book id of a query: the text after "&bookid=" up to the next "&", every second character
// (the hex text of decimal digits), read as a decimal number; -1 when there is none.
int64_t BookIdFromQuery(const char* query);
// The value of a query key as it was sent (hex text); empty when absent.
std::string QueryValue(const char* query, const char* key);

// The three status digits at the start of a reply body; -1 when there are fewer than three.
int ReplyStatus(const uint8_t* body, size_t length);

// Hands a narrow copy of the text to the library: a block of length + 1 bytes from its
// allocator, NUL-terminated.
void HandToLibrary(const std::string& text, char** reply, int32_t* replyLength);

// Writes bytes to a file, replacing its content (created when missing); false on failure.
bool WriteFileBytes(const std::wstring& path, const uint8_t* bytes, size_t length);
// Appends bytes to a file (created when missing); false on failure.
bool AppendFileBytes(const std::wstring& path, const uint8_t* bytes, size_t length);
