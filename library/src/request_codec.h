// The wire texts of the service requests: the hex query and the fields of a sign-in reply.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tomelo {

struct QueryPair {
    const char* key;   // written literally, "&" before every key but the first
    const char* value; // written as lower-case hex of its bytes; null counts as empty
};

// Builds the query text in a host block (NUL-terminated) and stores its length without the
// terminator. Null when the text would not fit the 32-bit length the transport takes.
char* BuildQuery(const QueryPair* pairs, size_t count, int32_t* length);

// The status code of a whole reply from its first three bytes; -1 when the reply is shorter
// than three bytes or they are not all decimal digits.
int32_t WholeReplyStatus(const char* reply, int32_t length);

// How the hex pairs of sign-in reply fields are valued.
enum class FieldCoding {
    Hex,         // standard hexadecimal (codes 301-303)
    MachineList, // letters valued from 'a'/'A' as 0 (code 401): "2d" gives '#'
};

// Decodes `count` fields from byte 4 of a sign-in reply into NUL-terminated host blocks, in a
// host array of `count` pointers. Never reads at or past `length`.
char** DecodeRegistFields(const uint8_t* body, size_t length, int count, FieldCoding coding);
void FreeRegistFields(char** items, int count);

}  // namespace tomelo
