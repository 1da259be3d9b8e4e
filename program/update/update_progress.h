// What the update dialog shows of a download: the package name of the reply head and the status
// label's texts.
#pragma once

#include <cstdint>
#include <string>

namespace update {

// The file name a download's reply head gives after "filename=", with every double quote
// removed (empty when the head names none). Only the name's characters up to white space count.
std::wstring HeadPackageName(const char* head);

// The status label once the reply head has given the package size: "<downloaded> 0B/<total>".
std::wstring HeadStatusText(const std::wstring& downloadedText, uint64_t total);
// The status label while data arrives: "<downloaded> <received>/<total>".
std::wstring DataStatusText(const std::wstring& downloadedText, uint64_t received, uint64_t total);

}  // namespace update
