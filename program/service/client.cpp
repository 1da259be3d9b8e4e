/*
 * Turns a ServiceContext into the pieces a request needs (address, texts, messages, account
 * folder, stop token) and carries one form post to the service. PostQuery builds its address with
 * Endpoint, runs the exchange under the context's stop token and reports the HTTP status apart
 * from the byte count. The query readers work on the hex text as it was sent, and ReplyStatus
 * reads the service's own code from the body. The file writers at the end share one loop and
 * differ in how they open the file.
 */
#include "service/client.h"

#include <cstring>

#include "base/handles.h"
#include "net/inet.h"
#include "service/library_memory.h"
#include "shell/text.h"
#include "store/language.h"
#include "store/shelf_document.h"

std::wstring ServiceContext::Text(int number) const {
    return texts != nullptr ? texts->LangText(number) : std::wstring();
}

std::wstring ServiceContext::Status(int code) const {
    return texts != nullptr ? StatusText(*texts, code) : std::wstring();
}

int ServiceContext::Tell(MessageOwner owner, const std::wstring& text, UINT icon, UINT beep) const {
    if (messages == nullptr) {
        // Without a message sink the answer is that of the first button, so callers go on as if OK
        // had been pressed.
        return 1;
    }
    ServiceMessage message;
    message.owner = owner;
    message.text = text;
    message.icon = icon;
    message.beep = beep;
    message.buttons = {Text(TextId::OK)};
    return messages->ShowServiceMessage(message);
}

bool ServiceContext::Confirm(MessageOwner owner, const std::wstring& text, UINT icon) const {
    if (messages == nullptr) {
        return true;
    }
    ServiceMessage message;
    message.owner = owner;
    message.text = text;
    message.icon = icon;
    message.beep = kBeepInformation;
    message.buttons = {Text(TextId::OK), Text(TextId::Cancel)};
    const int pressed = messages->ShowServiceMessage(message);
    // Buttons count from 1, so 2 is Cancel; 0 also counts as a no.
    return pressed != 2 && pressed != 0;
}

std::wstring ServiceContext::UserFolder() const {
    return ShelfDocument::UserFolder(
        programFolder, session != nullptr ? session->FolderAccountId() : std::wstring());
}

std::string ServiceContext::UserIdText() const {
    return session != nullptr ? WideToAnsi(session->UserId().c_str()) : std::string();
}

std::string ServiceContext::Endpoint(const char* path) const {
    // Nothing is put between the two parts, so the path brings its own leading slash, as in
    // "/client/book".
    return baseAddress + path;
}

ServiceContext WithStop(const ServiceContext& context, const tomelo::StopToken& stop) {
    ServiceContext copy = context;
    if (stop.Event() != nullptr) {
        copy.stop = stop;
    }
    return copy;
}

// Without a stop event only a pointer to the caller's context is kept, so that context must
// outlive this object.
StoppingContext::StoppingContext(const ServiceContext& context, const tomelo::StopToken& stop)
    : context_(&context) {
    if (stop.Event() != nullptr) {
        copy_ = WithStop(context, stop);
    }
}

int32_t PostQuery(const ServiceContext& context, const char* path, const char* query,
                  int32_t chunkSize, BodyBuffer* buffer, std::wstring* body, int* status,
                  int32_t (*progress)(const void*, int32_t, int32_t, int32_t, void*),
                  void* userData) {
    INet net;
    net.SetStopToken(context.stop);
    std::wstring head;
    // Takes the body when the caller passed no string for it, since Request needs one to refer to.
    std::wstring text;
    const std::string url = context.Endpoint(path);
    const int32_t received = net.Request(true, url.c_str(), query, head, userData, progress,
                                         chunkSize, body != nullptr ? *body : text, buffer);
    *status = HttpStatus(head);
    return received;
}

int64_t BookIdFromQuery(const char* query) {
    const char* at = query != nullptr ? std::strstr(query, "&bookid=") : nullptr;
    if (at == nullptr) {
        return -1;
    }
    at += std::strlen("&bookid=");
    const char* end = std::strchr(at, '&');
    const std::string value(at, end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at));
    int64_t id = 0;
    int digits = 0;
    // Each digit was sent as two hex characters and the second equals the digit: "3132" gives '1'
    // and '2', so 12. An eleventh digit or a non-digit in these places yields -1.
    for (size_t i = 1; i < value.size(); i += 2) {
        if (value[i] < '0' || value[i] > '9' || digits == 10) {
            return -1;
        }
        id = id * 10 + (value[i] - '0');
        ++digits;
    }
    return digits > 0 ? id : -1;
}

std::string QueryValue(const char* query, const char* key) {
    if (query == nullptr) {
        return std::string();
    }
    const std::string text = query;
    const std::string pattern = std::string(key) + "=";
    size_t at = 0;
    while ((at = text.find(pattern, at)) != std::string::npos) {
        // A match inside a longer key is skipped: for "id" in "userid=31&id=32" the first hit
        // follows an 'r', the second follows '&' and returns "32".
        if (at == 0 || text[at - 1] == '&') {
            const size_t start = at + pattern.size();
            const size_t end = text.find('&', start);
            return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        at += pattern.size();
    }
    return std::string();
}

int ReplyStatus(const uint8_t* body, size_t length) {
    if (body == nullptr || length < 3) {
        return -1;
    }
    // The bytes are taken to be ASCII digits: "305" gives 300 + 0 + 5.
    return 100 * (body[0] - '0') + 10 * (body[1] - '0') + (body[2] - '0');
}

void HandToLibrary(const std::string& text, char** reply, int32_t* replyLength) {
    char* block = static_cast<char*>(LibraryAllocate(static_cast<int32_t>(text.size() + 1)));
    // The terminator is copied but not counted: "305" fills 4 bytes and reports a length of 3.
    std::memcpy(block, text.c_str(), text.size() + 1);
    *reply = block;
    *replyLength = static_cast<int32_t>(text.size());
}

namespace {

bool WriteAll(HANDLE file, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so longer data goes out in pieces of at most 1 GiB.
        const DWORD piece = static_cast<DWORD>(length > (1u << 30) ? (1u << 30) : length);
        // A successful call that wrote nothing counts as failure, or the loop would never end.
        if (!::WriteFile(file, bytes, piece, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        length -= written;
    }
    return true;
}

}  // namespace

bool WriteFileBytes(const std::wstring& path, const uint8_t* bytes, size_t length) {
    // The old content is gone once this succeeds, so a later write failure leaves a shortened
    // file.
    tomelo::FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && WriteAll(file.Get(), bytes, length);
}

bool AppendFileBytes(const std::wstring& path, const uint8_t* bytes, size_t length) {
    // Append access alone puts each write at the end of the file without a seek. With length 0
    // nothing is written, but a missing file is still created, which ToggleDownload uses after a
    // failure.
    tomelo::FileHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && WriteAll(file.Get(), bytes, length);
}
