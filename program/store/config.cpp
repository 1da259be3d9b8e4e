/*
 * Reads the program's settings from attributes of the root element "tomelo" and fills a tree
 * control from the nested category elements. LoadConfig opens the document that the other lookups
 * query on each call, so a changed attribute shows at once without a reload. The category part
 * starts at FirstCategory and walks siblings and children down from there.
 */
#include "store/config.h"

#include <cwchar>

#include "shell/text.h"

bool ProgramConfig::LoadConfig(const std::wstring& programFolder) {
    return document_.Open(programFolder + kFileName);
}

std::wstring ProgramConfig::GetLanguageFile() const {
    return XmlDoc::GetAttr(document_.SelectNode(L"tomelo"), L"langure");
}

bool ProgramConfig::SetLanguageFile(const std::wstring& fileName) {
    XmlNode root = document_.SelectNode(L"tomelo");
    // The attribute changes in memory before the save, so after a failed write the file keeps the
    // old name while GetLanguageFile gives the new one.
    if (!root || FAILED(XmlDoc::SetAttr(root, L"langure", fileName))) {
        return false;
    }
    return SUCCEEDED(document_.Save());
}

std::wstring ProgramConfig::Setting(const wchar_t* name, const wchar_t* defaultValue) const {
    std::wstring value = XmlDoc::GetAttr(document_.SelectNode(L"tomelo"), name);
    if (value.empty() && defaultValue != nullptr) {
        value = defaultValue;
    }
    return value;
}

std::wstring ProgramConfig::ServiceAddress() const {
    return Setting(L"service", kDefaultServiceAddress);
}

UINT ProgramConfig::NarrowCodePage() const {
    unsigned int codePage = 0;
    // The default "0" makes an absent attribute parse as 0; leading digits suffice, so "1252x"
    // reads as 1252.
    if (std::swscanf(Setting(L"codepage", L"0").c_str(), L"%u", &codePage) != 1) {
        return 0;
    }
    // Only a code page the system knows; anything else falls back to the system's.
    return codePage != 0 && ::IsValidCodePage(codePage) ? codePage : 0;
}

std::string ProgramConfig::HomeMarker() const {
    return WideToUtf8(Setting(L"marker", kDefaultMarker).c_str());
}

XmlNode ProgramConfig::FirstCategory() const {
    return document_.SelectNode(L"tomelo/category/type");
}

int ProgramConfig::CategoryId(const XmlNode& element) {
    const std::wstring text = XmlDoc::GetAttr(element, L"id");
    int id = 0;
    for (wchar_t c : text) {
        // The limit is tested before the multiplication: 214748363 * 10 + 9 = 2147483639 still
        // fits an int. "12a" gives 12, and "2147483640" stops after nine digits with 214748364.
        if (c < L'0' || c > L'9' || id > 214748363) {
            break;
        }
        id = id * 10 + (c - L'0');
    }
    return id;
}

void ProgramConfig::AddCategoryNodes(const XmlNode& first, HWND tree, HTREEITEM parent) {
    for (XmlNode element = first; element; element = XmlDoc::NextSibling(element)) {
        // Comments and text between the category elements carry no category.
        if (!XmlDoc::IsElement(element)) {
            continue;
        }
        std::wstring name = XmlDoc::GetAttr(element, L"name");
        TVINSERTSTRUCTW insert{};
        insert.hParent = parent;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
        insert.item.pszText = name.data();
        insert.item.iImage = kCategoryImage;
        insert.item.iSelectedImage = kCategoryImage;
        insert.item.lParam = CategoryId(element);
        auto item = reinterpret_cast<HTREEITEM>(
            ::SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
        // A null item passed on as parent would put the children at the top level of the tree, so
        // the subtree is left out and the siblings go on.
        if (item == nullptr) {
            continue;
        }
        AddCategoryNodes(XmlDoc::FirstChild(element), tree, item);
    }
}
