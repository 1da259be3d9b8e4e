// The hex query reader of the client requests over arbitrary bodies: whatever it accepts holds
// exactly the asked keys, each value decoded from an even run of hex digits without NUL.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hex_query.h"

using namespace tomelo::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto query = ParseHexQuery(body, {"deviceid", "userid", "version", "bookid", "location"}, 64);
    if (query) {
        if (query->size() != 5) abort();
        for (const auto& [key, value] : *query) {
            if (value.size() > 64 || value.find('\0') != std::string::npos) abort();
            // Written back as hex, the value reads the same.
            auto again = DecodeHex(HexText(value));
            if (!again || *again != value) abort();
        }
    }
    auto bytes = DecodeHex(body);
    if (bytes && bytes->size() * 2 != size) abort();
    (void)MachineListHexText(body);
    return 0;
}
