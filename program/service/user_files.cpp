#include "service/user_files.h"

#include <windows.h>

#include <climits>
#include <cwchar>

#include "base/handles.h"

std::unordered_set<int32_t> BookIdsWithFile(const std::wstring& folder, const wchar_t* extension) {
    std::unordered_set<int32_t> ids;
    const std::wstring ending = extension;
    WIN32_FIND_DATAW data;
    tomelo::FindHandle find(::FindFirstFileW((folder + L"*" + ending).c_str(), &data));
    if (!find) {
        return ids;
    }
    do {
        const std::wstring name = data.cFileName;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.size() <= ending.size() ||
            _wcsicmp(name.c_str() + name.size() - ending.size(), ending.c_str()) != 0) {
            continue;
        }
        // "<id><extension>" with the id written as the program writes it (no sign, spaces or
        // leading zeros of its own): other names are not the file of a book.
        const std::wstring digits = name.substr(0, name.size() - ending.size());
        wchar_t* end = nullptr;
        const long long id = std::wcstoll(digits.c_str(), &end, 10);
        if (end != digits.c_str() && *end == L'\0' && id >= INT32_MIN && id <= INT32_MAX &&
            std::to_wstring(id) == digits) {
            ids.insert(static_cast<int32_t>(id));
        }
    } while (::FindNextFileW(find.Get(), &data));
    return ids;
}
