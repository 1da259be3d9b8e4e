// INet: the program's HTTP/1.1 client on Winsock. One blocking exchange per call over a new
// connection: a GET, a form POST or a single-file multipart POST; the response head is read up
// to its first empty line, the body up to its announced Content-Length, with a progress
// callback that can stop the transfer. Plain HTTP only, no redirects, no chunked bodies.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/thread.h"
#include "net/http_head.h"

// The caller-owned holder of a response body: one array and its length. The exchange sizes it
// with the announced length as soon as the head is read, so length() is the announced size even
// when fewer bytes arrived; the exchange's result is the number actually received.
class BodyBuffer {
public:
    BodyBuffer() = default;
    BodyBuffer(const BodyBuffer&) = delete;
    BodyBuffer& operator=(const BodyBuffer&) = delete;
    ~BodyBuffer() { release(); }

    // No array, length 0 (an array held is freed).
    void clear() { release(); }
    // Makes an array of n bytes (freeing one held before) and sets the length; false when n is
    // negative or the memory cannot be had, the holder then being empty.
    bool allocate(int32_t n);
    uint8_t* data() const { return data_; }
    int32_t length() const { return length_; }
    // Frees the array, if any, and empties the holder.
    void release();
    // The first n bytes (at most length()) as wide text from the ANSI code page.
    std::wstring Prefix(int32_t n) const;

private:
    uint8_t* data_ = nullptr;
    int32_t length_ = 0;
};

// Takes a response body piece by piece as it arrives, in place of holding it whole: a download
// streams into its file through one reused receive buffer.
class BodySink {
public:
    virtual ~BodySink() = default;
    // The head's status number (0 when it is not an HTTP/1.1 head) and the announced length,
    // once the head is read; false refuses the body (the exchange then fails with 0).
    virtual bool Begin(int httpStatus, int32_t announced) = 0;
    // The next received bytes, before progress is called for them; false stops the transfer
    // (the exchange returns the bytes received so far, these included).
    virtual bool Write(const uint8_t* bytes, int32_t count) = 0;
};

class INet {
public:
    // Transfer progress: (upload: the file's bytes; download: the BodyBuffer array or null),
    // bytes done, total bytes, bytes of the last piece, user data. 0 stops the transfer.
    using ProgressCallback = int32_t (*)(const void* data, int32_t done, int32_t total,
                                         int32_t piece, void* userData);
    // Called once with the response head (NUL-terminated) before the body is read.
    using HeadCallback = void (*)(const char* head, void* userData);

    // Connect and receive limits of every exchange, in milliseconds (0: none).
    struct Timeouts {
        DWORD connect = 10000;
        DWORD receive = 30000;
    };
    static void SetDefaultTimeouts(Timeouts timeouts);
    static Timeouts DefaultTimeouts();

    INet() = default;
    INet(const INet&) = delete;
    INet& operator=(const INet&) = delete;
    virtual ~INet() = default;

    // A GET, or with postForm a POST of the form text. The number of body bytes received; 0
    // when the exchange failed (or the body was empty). On success the head (and, without a
    // BodyBuffer, the body) is stored as wide text from the ANSI code page.
    int32_t Request(bool postForm, const char* url, const char* form, std::wstring& head,
                    void* userData, ProgressCallback progress, int32_t chunkSize,
                    std::wstring& body, BodyBuffer* buffer);
    // A multipart POST of one file under the part name "file" and the file name "a" followed by
    // UploadExtension of the path. An empty boundary is refused
    // (0, nothing sent, the texts left as they were).
    int32_t PostFile(const char* url, const std::wstring& path, const char* boundary,
                     std::wstring& head, void* userData, ProgressCallback progress,
                     int32_t chunkSize, std::wstring& body, BodyBuffer* buffer);

    // Header text sent unchanged after the length line; it must end in CR LF.
    void SetExtraHeader(const char* text) { extra_header = text != nullptr ? text : ""; }
    void SetHeadCallback(HeadCallback callback) { head_callback = callback; }
    // Limits of this object's exchanges (the defaults unless set).
    void SetTimeouts(Timeouts timeouts) { timeouts_ = timeouts; }
    // The largest body an exchange holds in memory (in the BodyBuffer or the body text): a reply
    // that announces more is not read and the exchange fails (0, the texts left as they were).
    // Bodies streamed into a sink have no such bound. Every reply the program holds is small
    // (payloads, pages, pictures); books and packages stream to their files.
    static constexpr int32_t kMaxHeldBody = 64 * 1024 * 1024;
    void SetHeldBodyLimit(int32_t limit) { heldLimit_ = limit; }
    // Streams the body of the following exchanges without a BodyBuffer into the sink (the body
    // text then stays empty); null: back to the body text.
    void SetBodySink(BodySink* sink) { body_sink_ = sink; }
    // A stop request ends the exchange at once: before connecting it fails with 0; during the
    // transfer a wait on the peer ends and the exchange returns what it received, as a progress
    // stop does.
    void SetStopToken(tomelo::StopToken stop) { stop_ = std::move(stop); }
    // The last exchange's body ended early because the service sent nothing within the receive
    // limit (a stalled reply, as opposed to one cut or stopped).
    bool BodyTimedOut() const { return bodyTimedOut_; }

    // Where the body goes; null: into the body text.
    BodyBuffer* body_buffer = nullptr;
    int32_t chunk_size = 0;
    ProgressCallback progress = nullptr;
    void* user_data = nullptr;
    std::string boundary;
    std::string extra_header;
    HeadCallback head_callback = nullptr;

private:
    int32_t Exchange(const char* url, const std::string* form, const std::wstring* file,
                     std::wstring& head, std::wstring& body);

    Timeouts timeouts_ = DefaultTimeouts();
    int32_t heldLimit_ = kMaxHeldBody;
    BodySink* body_sink_ = nullptr;
    tomelo::StopToken stop_;
    bool bodyTimedOut_ = false;
};

// The extension of the file's own name, from its last dot (the dot included); empty when the
// name has none. The upload's part names the file "a" followed by it, so that nothing of the
// local path (a folder's name, the path itself) leaves the machine.
std::wstring UploadExtension(const std::wstring& path);
// The status number of a head that starts with "HTTP/1.1 "; 0 otherwise.
int HttpStatus(const std::wstring& head);
// The bytes after the first "filename=" up to the next white space (at most 1023), as wide
// text from the ANSI code page; empty when absent.
std::wstring HeadFileName(const char* head);
// Writes the buffer's length() bytes to the file (created or truncated); 1 on success, 0 when
// the file cannot be created or written.
int SaveBody(const std::wstring& path, const BodyBuffer& buffer);
