#include "request_codec.h"

#include <cstring>

#include "host.h"

namespace tomelo {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

size_t TextLength(const char* text) { return text ? std::strlen(text) : 0; }

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

int HexValue(uint8_t c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// The machine list of a 401 reply values a letter by its distance from 'a' or 'A'. The
// program's device list turns the '#' this makes of "2d" back into '-'.
uint8_t MachineListByte(uint8_t first, uint8_t second) {
    int high = IsDigit(first) ? first - '0' : (first + 15) % 16;
    int low;
    if (IsDigit(second)) low = second - '0';
    else if (second >= 'a' && second <= 'f') low = second - 'a';
    else low = second - 'A';
    return static_cast<uint8_t>((high * 16) | low);
}

}  // namespace

char* BuildQuery(const QueryPair* pairs, size_t count, int32_t* length) {
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t value_length = TextLength(pairs[i].value);
        if (value_length > SIZE_MAX / 4) return nullptr;
        total += (i ? 1 : 0) + std::strlen(pairs[i].key) + 2 * value_length;
        if (total >= size_t(INT32_MAX)) return nullptr;
    }
    char* query = static_cast<char*>(HostAlloc(total + 1));
    char* out = query;
    for (size_t i = 0; i < count; ++i) {
        if (i) *out++ = '&';
        size_t key_length = std::strlen(pairs[i].key);
        std::memcpy(out, pairs[i].key, key_length);
        out += key_length;
        const uint8_t* value = reinterpret_cast<const uint8_t*>(pairs[i].value);
        for (size_t j = 0, n = TextLength(pairs[i].value); j < n; ++j) {
            *out++ = kHexDigits[value[j] >> 4];
            *out++ = kHexDigits[value[j] & 0x0f];
        }
    }
    *out = '\0';
    *length = static_cast<int32_t>(total);
    return query;
}

int32_t WholeReplyStatus(const char* reply, int32_t length) {
    if (!reply || length < 3) return -1;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(reply);
    if (!IsDigit(b[0]) || !IsDigit(b[1]) || !IsDigit(b[2])) return -1;
    return 100 * (b[0] - '0') + 10 * (b[1] - '0') + (b[2] - '0');
}

char** DecodeRegistFields(const uint8_t* body, size_t length, int count, FieldCoding coding) {
    char** items = HostAllocArray<char*>(size_t(count));
    size_t pos = 4;  // three status digits and one separator byte
    for (int field = 0; field < count; ++field) {
        // The field's hex text runs pair by pair until the character after a pair is a space
        // or the body ends. A lone last character without its partner is dropped.
        size_t start = pos;
        size_t end = pos;
        if (pos < length && body[pos] != ' ') {
            do {
                end += 2;
            } while (end < length && body[end] != ' ');
            if (end > length) end = length;
        }
        size_t pairs = (end - start) / 2;
        char* text = static_cast<char*>(HostAlloc(pairs + 1));
        for (size_t i = 0; i < pairs; ++i) {
            uint8_t first = body[start + 2 * i];
            uint8_t second = body[start + 2 * i + 1];
            text[i] = static_cast<char>(coding == FieldCoding::Hex
                                            ? (HexValue(first) << 4) | HexValue(second)
                                            : MachineListByte(first, second));
        }
        text[pairs] = '\0';
        items[field] = text;
        pos = end < length ? end + 1 : length;  // past the separating space
    }
    return items;
}

void FreeRegistFields(char** items, int count) {
    if (!items) return;
    for (int i = 0; i < count; ++i) HostFree(items[i]);
    HostFree(items);
}

}  // namespace tomelo
