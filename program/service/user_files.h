// The files of the user folder by book id: "<id>.tomelo", "<id>.~tomelo", "<id>.bmk" and
// "<id>.bnt". The folder is listed once for a whole shelf: under Wine a look-up of a missing file
// scans its whole folder, so a look-up per book grows with books times files.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

// The ids of the files "<id><extension>" in a folder (".tomelo", ".~tomelo", ".bmk", ".bnt"),
// the id written as the program writes it; empty when the folder cannot be listed.
std::unordered_set<int32_t> BookIdsWithFile(const std::wstring& folder, const wchar_t* extension);
