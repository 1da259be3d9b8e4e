// The text side of the software update: the service's answer to the update check and the choice
// of the package's file name. Portable code (no platform calls), so that it is fuzzed natively.
#pragma once

#include <string>
#include <string_view>

namespace update {

// Longest version token and download address the check accepts.
constexpr size_t kMaxVersionLength = 19;
constexpr size_t kMaxAddressLength = 1023;
// The update folder below the program folder and the files the program writes there beside the
// package: the extractor, the updater, and the note of the version last handed to the updater.
constexpr const wchar_t* kUpdateFolder = L"Update\\";
constexpr const wchar_t* kExtractorName = L"UnPack.bin";
constexpr const wchar_t* kUpdaterName = L"Package.exe";
constexpr const wchar_t* kHandOverName = L"handed-over.txt";
// The name a package is stored under when the service names none that can be used.
constexpr const wchar_t* kFallbackPackageName = L"update.rar";

struct UpdateOffer {
    std::string version;  // the newest version the service has
    std::string address;  // where its package is
};

// Reads the check reply: every "<p>" and "</p>" counts as a space, then white space,
// "LastVersion:", the version token, white space, "DownloadURL:" and the address token, each
// token ending at white space (or at a NUL byte). False when a part is missing, a token is
// empty, or a token is longer than its limit (such a reply starts nothing rather than acting on
// a cut address).
bool ParseUpdateReply(std::string_view reply, UpdateOffer& offer);

// Whether the offered version is newer than the running one: the plain byte-wise comparison of
// the two texts, so "112" is newer than "111", while "1000" sorts before "111".
bool IsNewerVersion(const std::string& offered, const std::string& running);

// The file name a package is stored under in the update folder: only the text after the last
// "/" or "\" of the given name. The fallback name replaces a result that is empty, made of dots
// only, holds a character that file names cannot carry (control characters, < > : " | ? *),
// starts with "-" (the extractor would take it for a switch), ends in a dot or space, names a
// device (CON, NUL, COM1, ...) or is one of the updater's own files there.
std::wstring PackageFileName(const std::wstring& name);

}  // namespace update
