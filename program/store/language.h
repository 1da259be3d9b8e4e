// Language packs: the files "lang\*.xml" beside the program, the one in use, and the lookups of
// UI texts by number and menu texts by menu and item number.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "shell/xmldoc.h"

class ProgramConfig;

class LanguagePacks {
public:
    static constexpr LANGID kChineseLanguage = 0x0804;
    static constexpr const wchar_t* kChinesePack = L"Chinese.xml";
    static constexpr const wchar_t* kEnglishPack = L"English.xml";
    // Command of the language items of the main menu.
    static constexpr UINT kLanguageCommand = 32898;

    // Lists the packs of "<program folder>lang\": file names and display names in the order of
    // the folder listing. Returns the number found.
    int ListLanguages(const std::wstring& programFolder);
    const std::vector<std::wstring>& Names() const { return names_; }
    const std::vector<std::wstring>& Files() const { return files_; }

    // The pack a configuration names, or for none the system language's pack.
    static std::wstring ChoosePack(const std::wstring& configuredFile, LANGID systemLanguage);
    // Opens the chosen pack of the configuration; false when it cannot be opened.
    bool LoadLanguage(const std::wstring& programFolder, const ProgramConfig& config,
                      LANGID systemLanguage = ::GetSystemDefaultLangID());
    bool LoadPack(const std::wstring& path);

    // Text number n with every U+0CA0 removed; empty when missing.
    std::wstring LangText(int number) const;
    // Text of item n of menu m, unchanged; empty when missing.
    std::wstring MenuText(int menu, int item) const;

    // Appends one item per pack, sorted by character codes, all with the same command.
    void LanguageMenu(HMENU menu, UINT command = kLanguageCommand) const;

    // Index of the first pack with the display name, -1 when none.
    int FindLanguage(const std::wstring& name) const;
    // Stores the pack of the display name in the configuration (written at once); false when no
    // pack has that name.
    bool SwitchLanguage(const std::wstring& name, ProgramConfig& config) const;
    // The restart question: text 153, the name, text 154.
    std::wstring SwitchQuestion(const std::wstring& name) const;
    // The command line of the restart: the quoted program path and the argument 1.
    static std::wstring RestartCommandLine(const std::wstring& programFolder);
    // Starts the program again in the new language.
    static bool StartRestart(const std::wstring& programFolder);

private:
    std::vector<std::wstring> names_;
    std::vector<std::wstring> files_;
    XmlDoc document_;
    // The pack's texts, read once when it is loaded: lookups then need no parser and are safe
    // from any thread.
    std::map<int, std::wstring> texts_;
    std::map<std::pair<int, int>, std::wstring> menuTexts_;
};
