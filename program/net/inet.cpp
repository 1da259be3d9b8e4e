#include "net/inet.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "base/handles.h"
#include "shell/helpers.h"
#include "shell/text.h"

namespace {

// Sizes the receive array on the stack in Exchange, so a larger value costs every calling thread
// more stack. It is also the upload piece when no chunk size is given.
constexpr int32_t kReceiveBuffer = 51200;

// An INet copies these when it is constructed, so a change reaches only objects made later. Each
// value is atomic by itself, not the two as a pair.
std::atomic<DWORD> defaultConnectTimeout{INet::Timeouts{}.connect};
std::atomic<DWORD> defaultReceiveTimeout{INet::Timeouts{}.receive};

// One Winsock start per exchange, ended with it.
class WinsockSession {
public:
    WinsockSession() {
        WSADATA data{};
        started_ = ::WSAStartup(MAKEWORD(1, 1), &data) == 0;
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    ~WinsockSession() {
        // WSACleanup must balance a successful WSAStartup only, hence the flag.
        if (started_) {
            ::WSACleanup();
        }
    }
    bool Started() const { return started_; }

private:
    bool started_ = false;
};

// Owns one IPv4 TCP socket. It must be created after Winsock has started and closed before the
// cleanup, which the order of the locals in Exchange ensures.
class Socket {
public:
    Socket() : socket_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (socket_ != INVALID_SOCKET) {
            ::closesocket(socket_);
        }
    }
    SOCKET Get() const { return socket_; }
    bool Valid() const { return socket_ != INVALID_SOCKET; }

private:
    SOCKET socket_;
};

// Owns the result of getaddrinfo, which has to go back through freeaddrinfo.
struct AddressList {
    addrinfo* list = nullptr;
    AddressList() = default;
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;
    ~AddressList() {
        if (list != nullptr) {
            ::freeaddrinfo(list);
        }
    }
};

// Connects within the time limit (0: blocking without a limit) and sets the receive and send
// limits of the connection.
bool Connect(SOCKET socket, const sockaddr* address, int addressLength,
             const INet::Timeouts& timeouts) {
    if (timeouts.connect == 0) {
        if (::connect(socket, address, addressLength) != 0) {
            return false;
        }
    } else {
        // A blocking connect cannot be given a limit, so the socket is non-blocking just for this
        // step and select does the waiting.
        u_long nonBlocking = 1;
        if (::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
            return false;
        }
        if (::connect(socket, address, addressLength) != 0) {
            // WSAEWOULDBLOCK means that the connection attempt is under way; other errors are
            // final.
            if (::WSAGetLastError() != WSAEWOULDBLOCK) {
                return false;
            }
            fd_set writable;
            // Winsock reports a failed connection attempt in the third set, so watching it ends
            // the wait at a refusal instead of at the time limit.
            fd_set failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(socket, &writable);
            FD_SET(socket, &failed);
            // Milliseconds are split into seconds and microseconds: 1500 becomes 1 and 500000.
            timeval limit{static_cast<long>(timeouts.connect / 1000),
                          static_cast<long>((timeouts.connect % 1000) * 1000)};
            // Winsock ignores the first argument. A result of 0 is the time-out and a negative one
            // an error.
            if (::select(0, nullptr, &writable, &failed, &limit) <= 0 ||
                !FD_ISSET(socket, &writable)) {
                return false;
            }
            int error = 0;
            int size = sizeof(error);
            if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                             &size) != 0 ||
                error != 0) {
                return false;
            }
        }
        // Link relies on blocking calls, so the mode is set back before the socket is used
        // further.
        u_long blocking = 0;
        if (::ioctlsocket(socket, FIONBIO, &blocking) != 0) {
            return false;
        }
    }
    // Winsock takes these limits as a DWORD of milliseconds. They bound each single send or
    // receive, not the whole transfer, and their results are not checked: if setting one fails,
    // the connection goes on without it.
    if (timeouts.receive != 0) {
        const DWORD limit = timeouts.receive;
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
                     sizeof(limit));
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit),
                     sizeof(limit));
    }
    return true;
}

// The connected socket's sends and receives, blocking within the socket's limits. With a stop
// event, a watch on it ends the connection when it is signalled: the socket is shut down (a later
// receive finds the end at once) and its pending I/O is cancelled (a receive that waits on a
// silent peer returns), so a stop never waits for the receive limit. The watch costs nothing per
// receive: the transfer's calls stay those of a bare loop.
class Link {
public:
    // The callback gets this object's address, so a Link must stay where it was built.
    // WT_EXECUTEONLYONCE keeps an event that stays signalled from running the callback repeatedly.
    // If the registration fails, the exchange goes on without a watch and a stop is noticed only
    // between body pieces.
    Link(SOCKET socket, HANDLE stop) : socket_(socket) {
        if (stop != nullptr && !::RegisterWaitForSingleObject(&wait_, stop, &Link::Stopped, this,
                                                              INFINITE, WT_EXECUTEONLYONCE)) {
            wait_ = nullptr;
        }
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    // Waits for a running watch callback before the socket may go.
    ~Link() {
        // INVALID_HANDLE_VALUE makes the call block until a running callback has finished; without
        // it the callback could use a destroyed Link or a closed socket.
        if (wait_ != nullptr) {
            ::UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
        }
    }

    // Bytes received (0: the peer closed), or -1 on failure, time-out or stop.
    int Receive(char* buffer, int size) {
        const int got = ::recv(socket_, buffer, size, 0);
        timedOut_ = got < 0 && ::WSAGetLastError() == WSAETIMEDOUT;
        return got >= 0 ? got : -1;
    }
    // The last receive failed because nothing arrived within the receive limit.
    bool TimedOut() const { return timedOut_; }

    bool SendAll(const char* data, size_t size) {
        while (size > 0) {
            // send takes an int length, so a large block goes out in pieces of at most 1 MiB. It
            // may also accept less than it was given, which is why the loop advances by the
            // returned count.
            const int piece = static_cast<int>(std::min<size_t>(size, 1 << 20));
            const int sent = ::send(socket_, data, piece, 0);
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }
    bool SendText(std::string_view text) { return SendAll(text.data(), text.size()); }

private:
    // Runs on a thread-pool thread while the exchange may be inside recv or send. It reads only
    // socket_, which does not change after construction.
    static void CALLBACK Stopped(void* parameter, BOOLEAN) {
        const SOCKET socket = static_cast<Link*>(parameter)->socket_;
        ::shutdown(socket, SD_BOTH);
        ::CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
    }

    SOCKET socket_;
    HANDLE wait_ = nullptr;
    bool timedOut_ = false;
};

// Reads the head a byte at a time up to its first empty line. A failed or closed receive also
// ends it. False only when the head grows past the limit (no HTTP head is that long).
bool ReadHead(Link& link, std::string& head) {
    HeadReader reader;
    for (;;) {
        char c = 0;
        // Reading single bytes ensures that no byte of the body is taken along with the head; the
        // body loop in Exchange starts exactly after the empty line.
        if (link.Receive(&c, 1) != 1) {
            break;
        }
        const HeadReader::Step step = reader.Add(c);
        if (step == HeadReader::Step::TooLong) {
            return false;
        }
        if (step == HeadReader::Step::Done) {
            break;
        }
    }
    // After an early close this may be a partial or empty text. Exchange then decides by whether
    // it names a length.
    head = reader.Text();
    return true;
}

bool ReadWholeFileBytes(const std::wstring& path, std::string& bytes) {
    tomelo::FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    LARGE_INTEGER size{};
    // Sizes and progress counts are int32_t throughout the upload, so a larger file is refused
    // here.
    if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart > INT_MAX) {
        return false;
    }
    // A file too large for memory counts as an unreadable one instead of throwing out of the
    // exchange.
    try {
        bytes.resize(static_cast<size_t>(size.QuadPart));
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 24));
        // A successful read of 0 bytes means that the file ended before its reported size; without
        // this test the loop would not end.
        if (!::ReadFile(file.Get(), bytes.data() + done, want, &read, nullptr) || read == 0) {
            return false;
        }
        done += read;
    }
    return true;
}

}  // namespace

// ---- BodyBuffer ------------------------------------------------------------------------------

bool BodyBuffer::allocate(int32_t n) {
    // Freeing first leaves the holder empty on each failure below and means that the old and new
    // arrays never exist together.
    release();
    if (n < 0) {
        return false;
    }
    // A length of 0 still gets a one-byte array, so data() is not null after a successful call.
    data_ = new (std::nothrow) uint8_t[n > 0 ? n : 1];
    if (data_ == nullptr) {
        return false;
    }
    length_ = n;
    return true;
}

// Resetting both members makes a repeated call harmless, such as clear() followed by the
// destructor.
void BodyBuffer::release() {
    delete[] data_;
    data_ = nullptr;
    length_ = 0;
}

std::wstring BodyBuffer::Prefix(int32_t n) const {
    if (data_ == nullptr || n <= 0) {
        return std::wstring();
    }
    const int32_t count = std::min(n, length_);
    // Up to the first NUL, as a text of the ANSI code page.
    const char* bytes = reinterpret_cast<const char*>(data_);
    const size_t text = strnlen(bytes, static_cast<size_t>(count));
    return MultiByteToWide(NarrowCodePage(), std::string_view(bytes, text));
}

// ---- INet
// ----------------------------------------------------------------------------------------

void INet::SetDefaultTimeouts(Timeouts timeouts) {
    defaultConnectTimeout.store(timeouts.connect);
    defaultReceiveTimeout.store(timeouts.receive);
}

INet::Timeouts INet::DefaultTimeouts() {
    return Timeouts{defaultConnectTimeout.load(), defaultReceiveTimeout.load()};
}

int32_t INet::Request(bool postForm, const char* url, const char* form, std::wstring& head,
                      void* userData, ProgressCallback progressCallback, int32_t chunkSize,
                      std::wstring& body, BodyBuffer* buffer) {
    body_buffer = buffer;
    chunk_size = chunkSize;
    progress = progressCallback;
    user_data = userData;
    // A null form is posted as an empty body with "Content-Length: 0". The string must outlive
    // Exchange, which gets only its address.
    const std::string formText = (postForm && form != nullptr) ? form : "";
    return Exchange(url, postForm ? &formText : nullptr, nullptr, head, body);
}

int32_t INet::PostFile(const char* url, const std::wstring& path, const char* boundaryText,
                       std::wstring& head, void* userData, ProgressCallback progressCallback,
                       int32_t chunkSize, std::wstring& body, BodyBuffer* buffer) {
    if (boundaryText == nullptr || boundaryText[0] == '\0') {
        return 0;  // without a boundary the request would go out as a GET
    }
    body_buffer = buffer;
    chunk_size = chunkSize;
    progress = progressCallback;
    user_data = userData;
    boundary = boundaryText;
    return Exchange(url, nullptr, &path, head, body);
}

int32_t INet::Exchange(const char* url, const std::string* form, const std::wstring* file,
                       std::wstring& headText, std::wstring& bodyText) {
    bodyTimedOut_ = false;
    UrlParts parts;
    if (url == nullptr || !SplitUrl(url, parts) || parts.scheme != "HTTP") {
        return 0;
    }
    const bool multipart = !boundary.empty();

    // The file of an upload is read whole before anything is sent.
    std::string fileBytes;
    std::string partHead;
    std::string partTail;
    if (multipart) {
        if (file == nullptr || !ReadWholeFileBytes(*file, fileBytes)) {
            headText.clear();
            if (body_buffer == nullptr) {
                bodyText.clear();
            }
            return 0;
        }
        const std::string extension =
            file != nullptr ? WideToAnsi(UploadExtension(*file).c_str()) : std::string();
        partHead.append("--").append(boundary).append("\r\n");
        partHead.append("Content-Type: application/octet-stream\r\n");
        partHead.append("Content-Disposition: form-data; name=\"file\"; filename=\"a");
        partHead.append(extension).append("\"\r\n\r\n");
        partTail.append("\r\n--").append(boundary).append("--");
        if (MultipartBodyLength(boundary.size(), extension.size(),
                                static_cast<int64_t>(fileBytes.size())) > INT_MAX) {
            return 0;
        }
    }

    if (stop_.StopRequested()) {
        return 0;
    }
    WinsockSession winsock;
    if (!winsock.Started()) {
        return 0;
    }
    Socket socket;
    if (!socket.Valid()) {
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    AddressList addresses;
    if (::getaddrinfo(parts.host.c_str(), nullptr, &hints, &addresses.list) != 0 ||
        addresses.list == nullptr) {
        return 0;
    }
    sockaddr_in address{};
    std::memcpy(&address, addresses.list->ai_addr,
                std::min<size_t>(sizeof(address), addresses.list->ai_addrlen));
    address.sin_family = AF_INET;
    address.sin_port = ::htons(static_cast<u_short>(parts.port));
    if (!Connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address),
                 timeouts_)) {
        return 0;
    }
    Link link(socket.Get(), stop_.Event());

    // The request head.
    std::string request = (form != nullptr || multipart) ? "POST " : "GET ";
    request += parts.path;
    request += " HTTP/1.1\r\n";
    char line[64];
    if (multipart) {
        std::snprintf(line, sizeof(line), "Content-Length: %lld\r\n",
                      static_cast<long long>(partHead.size() + fileBytes.size() + partTail.size()));
        request += line;
    } else if (form != nullptr) {
        std::snprintf(line, sizeof(line), "Content-Length: %lld\r\n",
                      static_cast<long long>(form->size()));
        request += line;
    }
    request += extra_header;
    request.append("Host: ").append(parts.host).append("\r\n");
    if (multipart) {
        request.append("Content-Type: multipart/form-data; boundary=").append(boundary);
        request.append("\r\n");
    } else if (form != nullptr) {
        request += "Content-Type: application/x-www-form-urlencoded\r\n";
    }
    request += "\r\n";
    if (form != nullptr && !multipart) {
        request += *form;
    }
    if (multipart) {
        request += partHead;
    }
    if (!link.SendText(request)) {
        return 0;
    }

    if (multipart) {
        const int32_t size = static_cast<int32_t>(fileBytes.size());
        const int32_t piece = chunk_size > 0 ? chunk_size : kReceiveBuffer;
        int32_t sent = 0;
        while (sent < size) {
            const int32_t count = std::min(piece, size - sent);
            if (!link.SendAll(fileBytes.data() + sent, static_cast<size_t>(count))) {
                return 0;
            }
            sent += count;
            if (progress != nullptr &&
                progress(fileBytes.data(), sent, size, count, user_data) == 0) {
                headText.clear();
                if (body_buffer == nullptr) {
                    bodyText.clear();
                }
                return 0;
            }
        }
        if (!link.SendText(partTail)) {
            return 0;
        }
    }

    // The response head.
    std::string head;
    if (!ReadHead(link, head)) {
        return 0;
    }
    if (!HeadHasLength(head.c_str())) {
        headText = MultiByteToWide(NarrowCodePage(), head);
        if (body_buffer == nullptr) {
            bodyText.clear();
        }
        return 0;
    }
    const int32_t announced = AnnouncedLength(head.c_str());
    if (head_callback != nullptr) {
        head_callback(head.c_str(), user_data);
    }
    // Where the body goes: the caller's buffer, a sink through one reused receive buffer, or
    // the body text.
    BodySink* const sink = body_buffer == nullptr ? body_sink_ : nullptr;
    if (sink == nullptr && announced > heldLimit_) {
        return 0;  // more than may be held: not read at all
    }
    if (body_buffer != nullptr && !body_buffer->allocate(announced)) {
        return 0;
    }
    if (sink != nullptr && !sink->Begin(ParseHttpStatus(head), announced)) {
        return 0;
    }

    // The body, up to the announced length.
    std::string narrowBody;
    char chunk[kReceiveBuffer];
    const int32_t piece = chunk_size > 0 ? std::min(chunk_size, kReceiveBuffer) : kReceiveBuffer;
    int32_t received = 0;
    while (received < announced && !stop_.StopRequested()) {
        const int32_t want = std::min(piece, announced - received);
        char* target = body_buffer != nullptr
                           ? reinterpret_cast<char*>(body_buffer->data()) + received
                           : chunk;
        const int got = link.Receive(target, want);
        if (got <= 0) {
            bodyTimedOut_ = link.TimedOut();
            break;
        }
        received += got;
        if (sink != nullptr) {
            if (!sink->Write(reinterpret_cast<const uint8_t*>(chunk), got)) {
                break;
            }
        } else if (body_buffer == nullptr) {
            narrowBody.append(chunk, static_cast<size_t>(got));
        }
        if (progress != nullptr && progress(body_buffer != nullptr ? body_buffer->data() : nullptr,
                                            received, announced, got, user_data) == 0) {
            break;
        }
    }

    headText = MultiByteToWide(NarrowCodePage(), head);
    if (body_buffer == nullptr) {
        bodyText = MultiByteToWide(NarrowCodePage(), narrowBody);
    }
    return received;
}

// ---- Helpers ---------------------------------------------------------------------------------

std::wstring UploadExtension(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot);
}

int HttpStatus(const std::wstring& head) {
    // Only the status line matters, and only its ASCII characters can match.
    std::string line;
    // 48 characters cover the 8 of "HTTP/1.1" and the 32 after them that ParseHttpStatus looks at.
    // Other characters become '?' because a plain cast could turn them into digits: U+0134 would
    // be cut to '4'.
    for (size_t i = 0; i < head.size() && i < 48; ++i) {
        line.push_back(head[i] < 0x80 ? static_cast<char>(head[i]) : '?');
    }
    return ParseHttpStatus(line);
}

std::wstring HeadFileName(const char* head) {
    return MultiByteToWide(NarrowCodePage(), HeadFileNameBytes(head));
}

int SaveBody(const std::wstring& path, const BodyBuffer& buffer) {
    tomelo::FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return 0;
    }
    const uint8_t* data = buffer.data();
    // An empty holder writes nothing, which leaves an empty file and returns 1.
    int32_t left = data != nullptr ? buffer.length() : 0;
    while (left > 0) {
        DWORD written = 0;
        // Zero bytes written counts as a failure, since the loop would otherwise not advance. What
        // was written before a failure stays in the file.
        if (!::WriteFile(file.Get(), data, static_cast<DWORD>(left), &written, nullptr) ||
            written == 0) {
            return 0;
        }
        data += written;
        left -= static_cast<int32_t>(written);
    }
    return 1;
}
