// The six service requests: query, one transport call, status dispatch, one result callback.
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "host.h"
#include "md5.h"
#include "request_codec.h"
#include "tomelodll.h"

namespace tomelo {
namespace {

enum class Outcome { Succeeded, Refused, Other, Unrecognised };

// A host may leave a callback null; the request then still runs to its end and returns its normal
// result.
void Call(ServiceResultCallback callback, void* result) {
    if (callback) callback(result);
}

void Close(StreamSource& stream) {
    if (stream.close) stream.close(stream.handle);
}

bool IsOneOf(int32_t code, std::initializer_list<int32_t> codes) {
    for (int32_t c : codes) {
        if (c == code) return true;
    }
    return false;
}

// Sends the query through a whole-reply transport. False when there is no reply; then nothing
// was handed to the library.
bool ExchangeWhole(WholeReplyTransport transport, const QueryPair* pairs, size_t count,
                   char** reply, int32_t* reply_length) {
    *reply = nullptr;
    *reply_length = 0;
    if (!transport) return false;
    int32_t length = 0;
    char* query = BuildQuery(pairs, count, &length);
    if (!query) return false;
    int32_t rc = transport(query, length, reply, reply_length);
    // The query is freed as soon as the transport returns, so a transport must not keep the
    // pointer for later use.
    HostFree(query);
    // Only -1 means failure. Any other return value goes on to the status check, and whatever the
    // transport stored before a -1 is discarded unfreed.
    if (rc == -1) {
        *reply = nullptr;
        *reply_length = 0;
        return false;
    }
    // A null reply or a negative length becomes length 0. WholeReplyStatus then gives -1, and the
    // later casts to size_t never see a negative number.
    if (!*reply || *reply_length < 0) *reply_length = 0;
    return true;
}

// The streaming counterpart of ExchangeWhole. After false the callers return without closing the
// stream, so a transport that answers -1 must not leave one open.
bool ExchangeStream(StreamReplyTransport transport, const QueryPair* pairs, size_t count,
                    StreamSource* reply) {
    *reply = StreamSource{};
    if (!transport) return false;
    int32_t length = 0;
    char* query = BuildQuery(pairs, count, &length);
    if (!query) return false;
    int32_t rc = transport(query, length, reply);
    HostFree(query);
    return rc != -1;
}

// Returns 0 once the status is a known one and -1 otherwise, in which case no callback runs. The
// same contract holds for the other requests below.
int32_t Regist(const ServiceRequest* request) {
    if (!request || !request->transport || !request->results || !request->fields) return -1;
    const auto& f = *static_cast<const RegistFields*>(request->fields);
    char digest[33];
    // A missing password is hashed as the empty text.
    const char* password = f.password ? f.password : "";
    // The digest is already hex text, and BuildQuery hex-encodes it once more like any value, so
    // 32 characters become 64 in the query; a digest character '0' is sent as "30".
    Md5Hex(password, std::strlen(password), digest);
    const QueryPair pairs[] = {{"deviceid=", f.deviceid},     {"username=", f.username},
                               {"password=", digest},         {"resolution=", f.resolution},
                               {"devicetype=", f.devicetype}, {"os=", f.os},
                               {"version=", f.version}};
    char* reply;
    int32_t length;
    if (!ExchangeWhole(request->transport->regist, pairs, std::size(pairs), &reply, &length)) {
        return -1;
    }

    int32_t status = WholeReplyStatus(reply, length);
    const auto* body = reinterpret_cast<const uint8_t*>(reply);
    RegistResult result{status, nullptr, 0};
    ServiceResultCallback callback;
    if (IsOneOf(status, {301, 302, 303})) {
        result.count = 5;
        // The array has five non-null texts however short the reply is: a body of just "301" gives
        // five empty ones.
        result.items = DecodeRegistFields(body, size_t(length), 5, FieldCoding::Hex);
        callback = request->results->succeeded;
    } else if (status == 401) {
        result.count = 7;
        result.items = DecodeRegistFields(body, size_t(length), 7, FieldCoding::MachineList);
        callback = request->results->other;
    } else if (IsOneOf(status, {101, 102, 103, 104, 105, 106, 107, 201, 202, 203})) {
        // Refusals carry the status alone. Items stays null, which FreeRegistFields accepts.
        callback = request->results->refused;
    } else {
        HostFree(reply);
        return -1;
    }
    // The decoded fields are blocks of their own, so the reply can go before the callback runs;
    // body must not be used after this.
    HostFree(reply);
    Call(callback, &result);
    // The result and its texts last only for the callback, so a host that needs them later has to
    // copy them.
    FreeRegistFields(result.items, result.count);
    return 0;
}

int32_t Logout(const ServiceRequest* request) {
    if (!request || !request->transport || !request->results || !request->fields) return -1;
    const auto& f = *static_cast<const LogoutFields*>(request->fields);
    const QueryPair pairs[] = {{"deviceid=", f.deviceid}, {"userid=", f.userid}};
    char* reply;
    int32_t length;
    if (!ExchangeWhole(request->transport->logout, pairs, std::size(pairs), &reply, &length)) {
        return -1;
    }
    int32_t status = WholeReplyStatus(reply, length);
    HostFree(reply);
    // The reply text is gone by now; what goes to the host is the status and the length of the
    // whole reply, status digits included.
    LogoutResult result{status, length};
    if (status == 304) {
        Call(request->results->succeeded, &result);
    } else if (IsOneOf(status, {101, 108, 204})) {
        Call(request->results->refused, &result);
    } else {
        return -1;
    }
    return 0;
}

int32_t Bookshelf(const ServiceRequest* request) {
    if (!request || !request->transport || !request->results || !request->fields) return -1;
    const auto& f = *static_cast<const ShelfFields*>(request->fields);
    const QueryPair pairs[] = {
        {"deviceid=", f.deviceid}, {"userid=", f.userid}, {"version=", f.version}};
    StreamSource reply;
    if (!ExchangeStream(request->transport->bookshelf, pairs, std::size(pairs), &reply)) {
        return -1;
    }
    ShelfResult result{reply.status, nullptr};
    // A payload that cannot be decoded still counts as success here and reaches the host as an
    // empty list.
    if (reply.status == 403) {
        ShelfList list{};
        bookshelfstruct(&reply, &f, &list);
        // The entries are in host blocks by now, so the stream can be closed before the callback.
        Close(reply);
        result.list = &list;
        Call(request->results->succeeded, &result);
        // The list lives on this stack frame and its entries are freed here, so both are valid
        // only during the callback.
        freebookshelfstruct(&list);
        return 0;
    }
    // No payload is decoded for the remaining statuses, so the stream is closed before they are
    // told apart.
    Close(reply);
    if (reply.status == 402) {
        Call(request->results->other, &result);
    } else if (IsOneOf(reply.status, {101, 107, 108, 205})) {
        Call(request->results->refused, &result);
    } else {
        return -1;
    }
    return 0;
}

// bookmark and booknote differ only in their transport slot, codes and payload decoder.
int32_t MarkRequest(const ServiceRequest* request, bool notes) {
    if (!request || !request->transport || !request->results || !request->fields) return -1;
    const auto* f = static_cast<const MarkFields*>(request->fields);
    const QueryPair pairs[] = {{"deviceid=", f->deviceid},
                               {"userid=", f->userid},
                               {"version=", f->version},
                               {"bookid=", f->bookid}};
    // A null slot is caught in ExchangeStream and makes the request return -1.
    StreamReplyTransport transport =
        notes ? request->transport->booknote : request->transport->bookmark;
    StreamSource reply;
    if (!ExchangeStream(transport, pairs, std::size(pairs), &reply)) return -1;

    // Each kind accepts just its own codes: a 405 in answer to a note request is unrecognised and
    // gives -1.
    const int32_t success = notes ? 407 : 405;
    const int32_t empty = notes ? 406 : 404;
    // The request's own fields go back to the host with the result, so the callback can tell which
    // book the marks belong to.
    MarkResult result{reply.status, f, nullptr};
    if (reply.status == success) {
        MarkList list{};
        if (notes) booknotestruct(&reply, f, &list);
        else bookmarkstruct(&reply, f, &list);
        Close(reply);
        result.list = &list;
        Call(request->results->succeeded, &result);
        freebookmarkstruct(&list);
        return 0;
    }
    Close(reply);
    if (reply.status == empty) {
        Call(request->results->other, &result);
    } else if (IsOneOf(reply.status, {101, 107, 108, 110, 205})) {
        Call(request->results->refused, &result);
    } else {
        return -1;
    }
    return 0;
}

int32_t Bookdownload(const ServiceRequest* request) {
    if (!request || !request->transport || !request->results || !request->fields) return -1;
    const auto* f = static_cast<const BookFields*>(request->fields);
    const QueryPair pairs[] = {{"deviceid=", f->deviceid},
                               {"userid=", f->userid},
                               {"version=", f->version},
                               {"bookid=", f->bookid},
                               {"location=", f->location}};
    StreamSource reply;
    if (!ExchangeStream(request->transport->bookdownload, pairs, std::size(pairs), &reply)) {
        return -1;
    }
    // The result points at the local stream, so neither may be kept after the callback returns.
    BookResult result{&reply, f, reply.status, nullptr};
    if (reply.status == 305) {
        // The host reads the book through the table while the stream is still open.
        BookDecoders decoders{};
        bookdownloadstruct(&reply, f, &decoders);
        result.decoders = &decoders;
        Call(request->results->succeeded, &result);
        // Closing comes last because the callback reads the book from this stream; any reading has
        // to finish before it returns.
        Close(reply);
        return 0;
    }
    if (IsOneOf(reply.status, {101, 107, 108, 110, 205, 206, 207, 208})) {
        // Here the stream is closed before the callback, so a refused result still points to it
        // but offers nothing to read.
        Close(reply);
        Call(request->results->refused, &result);
        return 0;
    }
    Close(reply);
    return -1;
}

}  // namespace
}  // namespace tomelo

extern "C" {

TOMELO_API int32_t regist(const ServiceRequest* request) { return tomelo::Regist(request); }
TOMELO_API int32_t logout(const ServiceRequest* request) { return tomelo::Logout(request); }
TOMELO_API int32_t bookshelf(const ServiceRequest* request) { return tomelo::Bookshelf(request); }
TOMELO_API int32_t bookdownload(const ServiceRequest* request) {
    return tomelo::Bookdownload(request);
}
TOMELO_API int32_t bookmark(const ServiceRequest* request) {
    return tomelo::MarkRequest(request, false);
}
TOMELO_API int32_t booknote(const ServiceRequest* request) {
    return tomelo::MarkRequest(request, true);
}

}  // extern "C"
