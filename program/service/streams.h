// Byte sources handed to tomelodll: a read-only file (book files and the reply caches) and a
// block of memory (a reply body kept in memory). Each stream object is destroyed by its close.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "tomelodll.h"

// Opens the file read-only and fills the stream over it (status 0); false when it cannot be
// opened, the stream then being left as it was.
bool OpenFileStream(const std::wstring& path, StreamSource& stream);
// A stream over a copy of the bytes, carrying the status code.
void OpenMemoryStream(const uint8_t* bytes, size_t length, int32_t status, StreamSource& stream);

// Closes a stream the host opened itself, unless a request export already closed it.
class StreamCloser {
public:
    explicit StreamCloser(StreamSource& stream) : stream_(&stream) {}
    StreamCloser(const StreamCloser&) = delete;
    StreamCloser& operator=(const StreamCloser&) = delete;
    ~StreamCloser() {
        if (stream_ != nullptr && stream_->close != nullptr && stream_->handle != nullptr) {
            stream_->close(stream_->handle);
            stream_->handle = nullptr;
        }
    }

private:
    StreamSource* stream_;
};
