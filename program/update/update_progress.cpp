/*
 * Builds the download texts from the reply head and byte counts; the functions keep no state.
 */
#include "update/update_progress.h"

#include <algorithm>

#include "net/inet.h"
#include "shell/helpers.h"

namespace update {

std::wstring HeadPackageName(const char* head) {
    std::wstring name = HeadFileName(head);
    // std::remove only shifts the kept characters forward; erase then cuts the leftover tail,
    // turning "a.rar" in quotes into a bare a.rar.
    name.erase(std::remove(name.begin(), name.end(), L'"'), name.end());
    return name;
}

std::wstring HeadStatusText(const std::wstring& downloadedText, uint64_t total) {
    return downloadedText + L" 0B/" + FormatByteSize(total);
}

std::wstring DataStatusText(const std::wstring& downloadedText, uint64_t received, uint64_t total) {
    return downloadedText + L" " + FormatByteSize(received) + L"/" + FormatByteSize(total);
}

}  // namespace update
