// Fuzzes the update check's reply reader and the package name chosen from what the service sends
// (the download address, a reply head's file name): tokens stay within their limits and free of
// white space, and the stored name is always a plain file name of the update folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/update_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    update::UpdateOffer offer;
    if (update::ParseUpdateReply(bytes, offer)) {
        if (offer.version.empty() || offer.version.size() > update::kMaxVersionLength ||
            offer.address.empty() || offer.address.size() > update::kMaxAddressLength ||
            offer.version.find_first_of(" \t\r\n\v\f") != std::string::npos ||
            offer.address.find_first_of(" \t\r\n\v\f") != std::string::npos) {
            std::abort();
        }
        update::IsNewerVersion(offer.version, "111");
    }
    // The bytes as a name, each byte one character, and as UTF-16 pairs.
    std::wstring narrow(bytes.begin(), bytes.end());
    std::wstring wide;
    for (size_t i = 0; i + 1 < size; i += 2) {
        wide += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    }
    for (const std::wstring& name : {narrow, wide}) {
        const std::wstring stored = update::PackageFileName(name);
        if (stored.empty() || stored.find_first_of(L"/\\:") != std::wstring::npos ||
            stored.find_first_not_of(L'.') == std::wstring::npos) {
            std::abort();
        }
    }
    return 0;
}
