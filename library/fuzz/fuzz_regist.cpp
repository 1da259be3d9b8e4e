// The whole-reply requests over an arbitrary reply body: regist (status, field decoding for
// 301-303 and 401) and logout. The reply block holds exactly the body, without the NUL the
// transport contract adds, so that any read past the reply length is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tomelodll.h"

namespace {

void* Allocate(int32_t size) {
    if (size < 0) abort();
    return malloc(size_t(size));
}

const uint8_t* body;
size_t body_size;

int32_t Transport(const char* query, int32_t length, char** reply, int32_t* reply_length) {
    if (!query || length < 0 || query[length] != '\0') abort();
    char* block = static_cast<char*>(memory.allocate(int32_t(body_size)));
    if (body_size) memcpy(block, body, body_size);
    *reply = block;
    *reply_length = int32_t(body_size);
    return 0;
}

void Regist(void* result) {
    auto* r = static_cast<RegistResult*>(result);
    if (r->count < 0 || (r->count > 0 && !r->items)) abort();
    size_t sum = 0;
    for (int32_t i = 0; i < r->count; ++i) sum += strlen(r->items[i]);
    if (sum == SIZE_MAX) abort();
}

void Logout(void* result) {
    auto* r = static_cast<LogoutResult*>(result);
    if (r->length != int32_t(body_size)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    memory.allocate = Allocate;
    memory.release = free;
    body = data;
    body_size = size;
    const ServiceTransport transport = {Transport, Transport, nullptr, nullptr, nullptr, nullptr};

    const ServiceResults regist_results = {Regist, Regist, Regist};
    const RegistFields regist_fields = {"00-1A-2B-3C-4D-5E", "user", "secret", "1024x768",
                                        "PC", "Microsoft Windows XP", "111"};
    ServiceRequest request{&transport, &regist_results, &regist_fields};
    regist(&request);

    const ServiceResults logout_results = {Logout, Logout, Logout};
    const LogoutFields logout_fields = {"00-1A-2B-3C-4D-5E", "42"};
    request = {&transport, &logout_results, &logout_fields};
    logout(&request);
    return 0;
}
