/*
 * Finds the language packs beside the program, loads one of them into lookup tables, and records a
 * change of language. ListLanguages fills two parallel vectors; the menu, FindLanguage and
 * SwitchLanguage work on them, so it has to run first. LoadLanguage picks a file name and LoadPack
 * copies its texts into maps, which LangText and MenuText read. SwitchLanguage writes to the
 * configuration and leaves the loaded texts alone, so the new pack takes effect with the next
 * LoadLanguage.
 */
#include "store/language.h"

#include <algorithm>

#include "base/handles.h"
#include "store/config.h"

namespace {

// The number of an element named prefix + decimal number as "%d" writes it; -1 otherwise.
int NumberOfName(const std::wstring& name, const wchar_t* prefix) {
    const std::wstring head(prefix);
    // At most nine digits, so that stoi stays in range: 999999999 is below 2147483647.
    if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0 ||
        name.size() - head.size() > 9) {
        return -1;
    }
    const std::wstring digits = name.substr(head.size());
    if (!std::all_of(digits.begin(), digits.end(),
                     [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
        return -1;
    }
    const int number = std::stoi(digits);
    // Writing the number back rejects leading zeros: "s7" gives 7, while "s007" gives -1, so two
    // spellings cannot claim one number.
    return std::to_wstring(number) == digits ? number : -1;
}

}  // namespace

int LanguagePacks::ListLanguages(const std::wstring& programFolder) {
    names_.clear();
    files_.clear();
    const std::wstring folder = programFolder + L"lang\\";
    WIN32_FIND_DATAW data;
    tomelo::FindHandle find(::FindFirstFileW((folder + L"*.xml").c_str(), &data));
    if (!find) {
        return 0;
    }
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L".." || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            continue;
        }
        XmlDoc pack;
        if (!pack.Open(folder + name)) {
            continue;
        }
        // Both vectors grow together and after the pack has opened, so an index into one fits the
        // other; a pack that fails to open leaves no gap.
        files_.push_back(name);
        names_.push_back(XmlDoc::GetAttr(pack.SelectNode(L"langure"), L"name"));
    } while (::FindNextFileW(find.Get(), &data));
    return static_cast<int>(names_.size());
}

std::wstring LanguagePacks::ChoosePack(const std::wstring& configuredFile, LANGID systemLanguage) {
    if (!configuredFile.empty()) {
        return configuredFile;
    }
    // One exact language id is compared: 0x0804 gets the Chinese pack, another id such as 0x0404
    // the English one.
    return systemLanguage == kChineseLanguage ? kChinesePack : kEnglishPack;
}

bool LanguagePacks::LoadLanguage(const std::wstring& programFolder, const ProgramConfig& config,
                                 LANGID systemLanguage) {
    const std::wstring file = ChoosePack(config.GetLanguageFile(), systemLanguage);
    // The configured name is a file of the lang folder, never a path elsewhere.
    if (file.find_first_of(L"\\/:") != std::wstring::npos) {
        return false;
    }
    // A refused name returns before this point with the earlier texts still loaded; LoadPack
    // clears them even when it then fails.
    return LoadPack(programFolder + L"lang\\" + file);
}

bool LanguagePacks::LoadPack(const std::wstring& path) {
    texts_.clear();
    menuTexts_.clear();
    if (!document_.Open(path)) {
        return false;
    }
    XmlNode strings = document_.SelectNode(L"langure/string");
    for (XmlNode node = XmlDoc::FirstChild(strings); node; node = XmlDoc::NextSibling(node)) {
        const int number = NumberOfName(XmlDoc::NodeName(node), L"s");
        if (number >= 0 && XmlDoc::IsElement(node)) {
            texts_.try_emplace(number, XmlDoc::GetText(node));  // the first one counts
        }
    }
    XmlNode menus = document_.SelectNode(L"langure/menu");
    // An element id5 inside menu2 is stored under the key {2, 5}; for a repeated pair the first
    // text stays.
    for (XmlNode menu = XmlDoc::FirstChild(menus); menu; menu = XmlDoc::NextSibling(menu)) {
        const int menuNumber = NumberOfName(XmlDoc::NodeName(menu), L"menu");
        if (menuNumber < 0 || !XmlDoc::IsElement(menu)) {
            continue;
        }
        for (XmlNode item = XmlDoc::FirstChild(menu); item; item = XmlDoc::NextSibling(item)) {
            const int itemNumber = NumberOfName(XmlDoc::NodeName(item), L"id");
            if (itemNumber >= 0 && XmlDoc::IsElement(item)) {
                menuTexts_.try_emplace({menuNumber, itemNumber}, XmlDoc::GetText(item));
            }
        }
    }
    return true;
}

std::wstring LanguagePacks::LangText(int number) const {
    auto found = texts_.find(number);
    if (found == texts_.end()) {
        return {};
    }
    std::wstring text = found->second;
    text.erase(std::remove(text.begin(), text.end(), L'\x0CA0'), text.end());
    return text;
}

std::wstring LanguagePacks::MenuText(int menu, int item) const {
    auto found = menuTexts_.find({menu, item});
    return found == menuTexts_.end() ? std::wstring() : found->second;
}

void LanguagePacks::LanguageMenu(HMENU menu, UINT command) const {
    // A copy is sorted because names_ has to keep the order of files_. The items share one
    // command, so their text is what leads back to a pack through FindLanguage.
    std::vector<std::wstring> sorted = names_;
    std::sort(sorted.begin(), sorted.end());  // by character codes
    for (const std::wstring& name : sorted) {
        // Inserting by position at the current count appends; a count of -1 reports a failed query
        // and becomes position 0.
        const int count = ::GetMenuItemCount(menu);
        ::InsertMenuW(menu, count < 0 ? 0 : static_cast<UINT>(count), MF_BYPOSITION | MF_STRING,
                      command, name.c_str());
    }
}

int LanguagePacks::FindLanguage(const std::wstring& name) const {
    auto found = std::find(names_.begin(), names_.end(), name);
    return found == names_.end() ? -1 : static_cast<int>(found - names_.begin());
}

bool LanguagePacks::SwitchLanguage(const std::wstring& name, ProgramConfig& config) const {
    const int index = FindLanguage(name);
    if (index < 0) {
        return false;
    }
    config.SetLanguageFile(files_[static_cast<size_t>(index)]);
    return true;
}

std::wstring LanguagePacks::SwitchQuestion(const std::wstring& name) const {
    return LangText(153) + name + LangText(154);
}

std::wstring LanguagePacks::RestartCommandLine(const std::wstring& programFolder) {
    return L"\"" + programFolder + L"tomelo.exe\" 1";
}

bool LanguagePacks::StartRestart(const std::wstring& programFolder) {
    // CreateProcessW may write into the command line, so it needs a buffer of its own. Without an
    // application name the program is taken from the first token, and the quotes keep a folder
    // with spaces in one piece.
    std::wstring commandLine = RestartCommandLine(programFolder);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Closing the two handles does not end the new process. This one goes on running, and ending
    // it is left to the caller.
    return true;
}
