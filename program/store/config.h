// The program configuration "tomelo.xml" beside the program: the language pack in use, the
// category catalogue of the upload, and the settings that are ours to choose (service base
// address, narrow code page, home page marker), each with a safe default.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>

#include "shell/xmldoc.h"

class ProgramConfig {
public:
    static constexpr const wchar_t* kFileName = L"tomelo.xml";
    static constexpr const wchar_t* kDefaultServiceAddress = L"http://127.0.0.1:8930";
    static constexpr const wchar_t* kDefaultMarker = L"TomeloID";
    // Image index of every category item of the tree.
    static constexpr int kCategoryImage = 4;

    // Opens "<program folder>tomelo.xml"; false when it is missing or not well-formed.
    bool LoadConfig(const std::wstring& programFolder);
    bool IsLoaded() const { return document_.IsOpen(); }
    XmlDoc& Document() { return document_; }

    // The "langure" attribute of the root: the pack's file name; empty means follow the system.
    std::wstring GetLanguageFile() const;
    // Stores the pack's file name and writes the file at once; false when the write failed.
    bool SetLanguageFile(const std::wstring& fileName);

    // A setting: an attribute of the root element, or the default when absent or empty.
    std::wstring Setting(const wchar_t* name, const wchar_t* defaultValue) const;
    // Base address of the book service ("service").
    std::wstring ServiceAddress() const;
    // Code page of the narrow texts exchanged with the service ("codepage"); 0 for the
    // system's ANSI code page.
    UINT NarrowCodePage() const;
    // The eight-character marker of the account home page address ("marker").
    std::string HomeMarker() const;

    // The first top-level category ("tomelo/category/type"); empty when there is none.
    XmlNode FirstCategory() const;
    // Adds the element and its following siblings, with their subtrees, under the parent item
    // of the tree; each item's data is the category id.
    static void AddCategoryNodes(const XmlNode& first, HWND tree, HTREEITEM parent);
    // The id of a category element: the leading decimal digits of "id", 0 when there are none.
    static int CategoryId(const XmlNode& element);

private:
    XmlDoc document_;
};
