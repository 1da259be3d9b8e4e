/*
 * Gives the library one table of read, seek and close functions over two kinds of source. An open
 * function allocates the object behind the handle and fills in the matching functions; the library
 * or a StreamCloser then calls them with that handle. Reads advance a position kept by the file or
 * by the memory object. The close function deletes the object, so the handle must not be used
 * afterwards or closed twice.
 */
#include "service/streams.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/handles.h"

namespace {

struct FileObject {
    tomelo::FileHandle file;
};

// Returns 0 at the end of the file or on a failed read, which the caller cannot tell from a zero
// byte.
int32_t FileReadByte(void* handle) {
    auto* object = static_cast<FileObject*>(handle);
    uint8_t byte = 0;
    DWORD read = 0;
    ::ReadFile(object->file.Get(), &byte, 1, &read, nullptr);
    return byte;
}

// May return fewer bytes than asked for; -1 stands for the end, a failed read or a count of 0 or
// less.
int32_t FileRead(void* handle, void* buffer, int32_t count) {
    auto* object = static_cast<FileObject*>(handle);
    DWORD read = 0;
    if (count <= 0 ||
        !::ReadFile(object->file.Get(), buffer, static_cast<DWORD>(count), &read, nullptr) ||
        read == 0) {
        return -1;
    }
    return static_cast<int32_t>(read);
}

// The offset is a place in the buffer, not in the file; the bytes come from the current position.
int32_t FileReadAt(void* handle, void* buffer, int32_t offset, int32_t count) {
    return FileRead(handle, static_cast<uint8_t*>(buffer) + offset, count);
}

int32_t FileSeek(void* handle, int32_t position) {
    auto* object = static_cast<FileObject*>(handle);
    LARGE_INTEGER to{};
    // Read as unsigned, so a negative value means a position above 2 GB: -1 becomes 4294967295.
    to.QuadPart = static_cast<uint32_t>(position);
    ::SetFilePointerEx(object->file.Get(), to, nullptr, FILE_BEGIN);
    return position;
}

int32_t FileClose(void* handle) {
    delete static_cast<FileObject*>(handle);
    return 0;
}

struct MemoryObject {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

int32_t MemoryReadByte(void* handle) {
    auto* object = static_cast<MemoryObject*>(handle);
    if (object->position >= object->bytes.size()) {
        return 0;
    }
    return object->bytes[object->position++];
}

int32_t MemoryRead(void* handle, void* buffer, int32_t count) {
    auto* object = static_cast<MemoryObject*>(handle);
    if (count <= 0 || object->position >= object->bytes.size()) {
        return -1;
    }
    // With 10 bytes, position 8 and a count of 4, this copies 2; the next call returns -1.
    const size_t n = std::min(static_cast<size_t>(count), object->bytes.size() - object->position);
    std::memcpy(buffer, object->bytes.data() + object->position, n);
    object->position += n;
    return static_cast<int32_t>(n);
}

int32_t MemoryReadAt(void* handle, void* buffer, int32_t offset, int32_t count) {
    return MemoryRead(handle, static_cast<uint8_t*>(buffer) + offset, count);
}

int32_t MemorySeek(void* handle, int32_t position) {
    auto* object = static_cast<MemoryObject*>(handle);
    // A position past the end is accepted, and the reads then report the end.
    object->position = static_cast<uint32_t>(position);
    return position;
}

int32_t MemoryClose(void* handle) {
    delete static_cast<MemoryObject*>(handle);
    return 0;
}

}  // namespace

bool OpenFileStream(const std::wstring& path, StreamSource& stream) {
    // Others may read the file while the stream is open, but not write or delete it.
    tomelo::FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    auto* object = new FileObject{std::move(file)};
    stream.handle = object;
    stream.status = 0;
    stream.read_byte = FileReadByte;
    stream.read = FileRead;
    stream.read_at = FileReadAt;
    stream.seek = FileSeek;
    stream.close = FileClose;
    return true;
}

void OpenMemoryStream(const uint8_t* bytes, size_t length, int32_t status, StreamSource& stream) {
    auto* object = new MemoryObject;
    // Null or empty input leaves a stream that is at its end from the start.
    if (bytes != nullptr && length > 0) {
        object->bytes.assign(bytes, bytes + length);
    }
    stream.handle = object;
    stream.status = status;
    stream.read_byte = MemoryReadByte;
    stream.read = MemoryRead;
    stream.read_at = MemoryReadAt;
    stream.seek = MemorySeek;
    stream.close = MemoryClose;
}
