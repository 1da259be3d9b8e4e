// XmlDoc: one DOM document of the platform's XML parser (through COM) and the path it was
// opened from. Nodes are reference-counted handles that may be empty; every operation accepts
// an empty node and then gives its empty result.
#pragma once

#include <windows.h>

#include <msxml2.h>

#include <string>

#include "base/com.h"

using XmlNode = tomelo::ComPtr<IXMLDOMNode>;

class XmlDoc {
public:
    // The class every document of the program is opened with.
    static constexpr const wchar_t* kDomClass = L"MSXML2.DOMDocument.3.0";

    XmlDoc() = default;
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;
    XmlDoc(XmlDoc&&) = default;
    XmlDoc& operator=(XmlDoc&&) = default;

    // Creates a fresh document of the class and, when a path is given, loads the file
    // synchronously. A document already held is released first. False when the class is not
    // registered, the document cannot be created, or the file is missing or not well-formed.
    bool Open(const std::wstring& path, const wchar_t* className = kDomClass);
    bool IsOpen() const { return static_cast<bool>(document_); }
    const std::wstring& Path() const { return path_; }
    IXMLDOMDocument* Document() const { return document_.Get(); }

    // First node the XPath expression selects in the whole document.
    XmlNode SelectNode(const wchar_t* xpath) const;

    static std::wstring GetAttr(const XmlNode& node, const wchar_t* name);
    static HRESULT SetAttr(const XmlNode& element, const wchar_t* name, const std::wstring& text);
    static std::wstring GetText(const XmlNode& node);
    static std::wstring NodeName(const XmlNode& node);
    static bool IsElement(const XmlNode& node);
    static XmlNode FirstChild(const XmlNode& node);
    static XmlNode NextSibling(const XmlNode& node);

    XmlNode CreateElement(const wchar_t* name) const;
    // Appends the child as the last child of the parent, or of the document without a parent.
    XmlNode AppendChild(const XmlNode& parent, const XmlNode& child) const;
    // Creates an element and inserts it under the parent before the reference node, or at the
    // end without one.
    XmlNode InsertElement(const XmlNode& parent, const wchar_t* name,
                          const XmlNode& reference = XmlNode()) const;
    // Detaches the node from its parent.
    static HRESULT RemoveNode(const XmlNode& node);

    // Writes the document to the path it was opened from. The file is replaced only when the
    // whole new content has been written: a failed save leaves the previous file as it was.
    HRESULT Save() const;
    HRESULT SaveTo(const std::wstring& path) const;
    // The bytes a save writes: the DOM's serialisation in the encoding its declaration names,
    // with a UTF-8 byte-order mark when that encoding is UTF-8.
    HRESULT Serialize(std::string& bytes) const;

    // Releases the document without writing it.
    void Close();

private:
    tomelo::ComPtr<IXMLDOMDocument> document_;
    std::wstring path_;
};
