/*
 * Wraps an MSXML document: opening it from a file or empty, finding and changing nodes, and
 * writing it back. Open must succeed before nodes can be selected, created or saved; the static
 * helpers work on a node alone. Save passes through SaveTo and Serialize, which build the complete
 * bytes in memory before the file is replaced. Many calls compare with S_OK instead of using
 * SUCCEEDED, because MSXML reports "nothing found" as S_FALSE, which counts as success.
 */
#include "shell/xmldoc.h"

#include <shlwapi.h>

#include <cstring>

#include "base/handles.h"
#include "shell/files.h"

using tomelo::Bstr;
using tomelo::ComPtr;
using tomelo::Variant;

namespace {

// Not in MinGW's import libraries.
const IID kIidXmlDomDocument2 = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// True when the XML declaration at the start of the bytes names UTF-8 as the encoding.
bool DeclaresUtf8(const std::string& bytes) {
    // Bytes that start with anything else give false, including a byte order mark, so Serialize
    // cannot add a second one.
    if (bytes.compare(0, 5, "<?xml") != 0) {
        return false;
    }
    const size_t end = bytes.find("?>");
    if (end == std::string::npos) {
        return false;
    }
    // Only the declaration is lowered and searched: encoding="UTF-8" matches, while the same words
    // further down in the document do not count.
    std::string declaration = bytes.substr(0, end);
    for (char& c : declaration) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const size_t at = declaration.find("encoding");
    if (at == std::string::npos) {
        return true;  // XML without an encoding name is UTF-8
    }
    return declaration.find("utf-8", at) != std::string::npos;
}

}  // namespace

bool XmlDoc::Open(const std::wstring& path, const wchar_t* className) {
    // The old document goes first, so a failed Open leaves none behind. The path is kept even
    // then, but Save stops with E_POINTER before it touches the file.
    Close();
    path_ = path;
    CLSID classId;
    if (className == nullptr || FAILED(::CLSIDFromProgID(className, &classId))) {
        return false;
    }
    // Stays local until everything has worked; each early return releases it and leaves document_
    // empty.
    ComPtr<IXMLDOMDocument> document;
    if (FAILED(::CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                  document.PutVoid()))) {
        return false;
    }
    // With asynchronous loading off, load returns after parsing is done, so its result can be
    // judged right below.
    document->put_async(VARIANT_FALSE);
    // Documents come from files beside the program and the user's folder: nothing they name
    // from outside is fetched.
    document->put_resolveExternals(VARIANT_FALSE);
    document->put_validateOnParse(VARIANT_FALSE);
    // A parser without this interface is still accepted and keeps its own default query language.
    if (auto document2 = document.As<IXMLDOMDocument2>(kIidXmlDomDocument2)) {
        Variant language;
        language.Get()->vt = VT_BSTR;
        language.Get()->bstrVal = ::SysAllocString(L"XPath");
        Bstr property(L"SelectionLanguage");
        document2->setProperty(property.Get(), language.Value());
    }
    // An empty path skips loading and gives an empty document, to be filled with CreateElement and
    // AppendChild and written with SaveTo, as Save has no path then.
    if (!path.empty()) {
        // Read through a file stream: the platform's file rules (relative paths, any
        // characters) rather than the parser's URL rules apply to the path.
        ComPtr<IStream> stream;
        // The FALSE argument means that a missing file is not created; opening it fails. Other
        // programs may keep the file open for reading or writing meanwhile.
        if (FAILED(::SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE,
                                            FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, stream.Put()))) {
            return false;
        }
        Variant source;
        source.Get()->vt = VT_UNKNOWN;
        // Detach hands the stream's reference over to the variant, so it is not released twice.
        source.Get()->punkVal = stream.Detach();
        VARIANT_BOOL loaded = VARIANT_FALSE;
        // A malformed document makes load return S_FALSE, which a FAILED test would let through.
        if (document->load(source.Value(), &loaded) != S_OK || loaded != VARIANT_TRUE) {
            return false;
        }
    }
    document_ = std::move(document);
    return true;
}

void XmlDoc::Close() {
    document_.Reset();
}

XmlNode XmlDoc::SelectNode(const wchar_t* xpath) const {
    XmlNode node;
    if (document_ && xpath != nullptr) {
        Bstr query(xpath);
        // No match is S_FALSE and ends as a null node, the same result as a failed query.
        if (document_->selectSingleNode(query.Get(), node.Put()) != S_OK) {
            node.Reset();
        }
    }
    return node;
}

std::wstring XmlDoc::GetAttr(const XmlNode& node, const wchar_t* name) {
    auto element = node.As<IXMLDOMElement>(IID_IXMLDOMElement);
    if (!element || name == nullptr) {
        return {};
    }
    Bstr attribute(name);
    Variant value;
    // A missing attribute comes back as a variant that holds no string, so the caller gets the
    // empty text for it, just as for an attribute that is present but empty.
    if (element->getAttribute(attribute.Get(), value.Put()) != S_OK ||
        value.Value().vt != VT_BSTR || value.Value().bstrVal == nullptr) {
        return {};
    }
    return std::wstring(value.Value().bstrVal, ::SysStringLen(value.Value().bstrVal));
}

HRESULT XmlDoc::SetAttr(const XmlNode& element, const wchar_t* name, const std::wstring& text) {
    auto target = element.As<IXMLDOMElement>(IID_IXMLDOMElement);
    if (!target || name == nullptr) {
        return E_POINTER;
    }
    Bstr attribute(name);
    Variant value;
    value.Get()->vt = VT_BSTR;
    // Allocated by length, so the text is not cut at a NUL. Null here means out of memory, as an
    // empty text still gets a string of its own.
    value.Get()->bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (value.Value().bstrVal == nullptr) {
        return E_OUTOFMEMORY;
    }
    return target->setAttribute(attribute.Get(), value.Value());
}

std::wstring XmlDoc::GetText(const XmlNode& node) {
    if (!node) {
        return {};
    }
    Bstr text;
    if (FAILED(node->get_text(text.Put())) || text.Get() == nullptr) {
        return {};
    }
    return std::wstring(text.Get(), text.Length());
}

std::wstring XmlDoc::NodeName(const XmlNode& node) {
    if (!node) {
        return {};
    }
    Bstr name;
    if (FAILED(node->get_nodeName(name.Put())) || name.Get() == nullptr) {
        return {};
    }
    return std::wstring(name.Get(), name.Length());
}

bool XmlDoc::IsElement(const XmlNode& node) {
    DOMNodeType type = NODE_INVALID;
    return node && SUCCEEDED(node->get_nodeType(&type)) && type == NODE_ELEMENT;
}

XmlNode XmlDoc::FirstChild(const XmlNode& node) {
    XmlNode child;
    // A node without children answers S_FALSE and gives null. Together with NextSibling, which
    // gives null after the last node, a loop over the children can simply run until the node is
    // null.
    if (node && node->get_firstChild(child.Put()) != S_OK) {
        child.Reset();
    }
    return child;
}

XmlNode XmlDoc::NextSibling(const XmlNode& node) {
    XmlNode sibling;
    if (node && node->get_nextSibling(sibling.Put()) != S_OK) {
        sibling.Reset();
    }
    return sibling;
}

// The new element belongs to the document but has no place in the tree until AppendChild or
// InsertElement puts it there.
XmlNode XmlDoc::CreateElement(const wchar_t* name) const {
    if (!document_ || name == nullptr) {
        return {};
    }
    ComPtr<IXMLDOMElement> element;
    Bstr tag(name);
    if (document_->createElement(tag.Get(), element.Put()) != S_OK) {
        return {};
    }
    return element.As<IXMLDOMNode>(IID_IXMLDOMNode);
}

XmlNode XmlDoc::AppendChild(const XmlNode& parent, const XmlNode& child) const {
    if (!child) {
        return {};
    }
    // A null parent stands for the document itself, which is how the root element is added.
    XmlNode target = parent ? parent : document_.As<IXMLDOMNode>(IID_IXMLDOMNode);
    XmlNode added;
    if (!target || target->appendChild(child.Get(), added.Put()) != S_OK) {
        added.Reset();
    }
    return added;
}

XmlNode XmlDoc::InsertElement(const XmlNode& parent, const wchar_t* name,
                              const XmlNode& reference) const {
    if (!parent) {
        return {};
    }
    XmlNode element = CreateElement(name);
    if (!element) {
        return {};
    }
    // A plain VARIANT, since it only borrows the reference node. Left empty when there is no
    // reference, it asks for a place after the last child.
    VARIANT before;
    ::VariantInit(&before);
    if (reference) {
        before.vt = VT_UNKNOWN;
        before.punkVal = reference.Get();  // borrowed, not cleared
    }
    XmlNode inserted;
    if (parent->insertBefore(element.Get(), before, inserted.Put()) != S_OK) {
        inserted.Reset();
    }
    return inserted;
}

HRESULT XmlDoc::RemoveNode(const XmlNode& node) {
    if (!node) {
        return E_POINTER;
    }
    XmlNode parent;
    // A node outside the tree has no parent and gives E_FAIL. The root element can be removed, as
    // its parent is the document.
    if (node->get_parentNode(parent.Put()) != S_OK || !parent) {
        return E_FAIL;
    }
    XmlNode removed;
    return parent->removeChild(node.Get(), removed.Put());
}

HRESULT XmlDoc::Serialize(std::string& bytes) const {
    bytes.clear();
    if (!document_) {
        return E_POINTER;
    }
    ComPtr<IStream> stream;
    // TRUE ties the memory to the stream: it is freed with the stream's last reference, so the
    // bytes have to be copied out while the stream lives.
    HRESULT result = ::CreateStreamOnHGlobal(nullptr, TRUE, stream.Put());
    if (FAILED(result)) {
        return result;
    }
    {
        Variant target;
        target.Get()->vt = VT_UNKNOWN;
        target.Get()->punkVal = stream.Get();
        stream->AddRef();  // the variant's own reference
        result = document_->save(target.Value());
    }
    if (FAILED(result)) {
        return result;
    }
    // The size comes from the stream because the memory block behind it can be larger than what
    // was written.
    STATSTG status{};
    HGLOBAL memory = nullptr;
    if (FAILED(result = stream->Stat(&status, STATFLAG_NONAME)) ||
        FAILED(result = ::GetHGlobalFromStream(stream.Get(), &memory))) {
        return result;
    }
    tomelo::GlobalLockGuard<const char> data(memory);
    const auto size = static_cast<size_t>(status.cbSize.QuadPart);
    if (data.Get() == nullptr && size != 0) {
        return E_FAIL;
    }
    bytes.assign(data.Get() != nullptr ? data.Get() : "", size);
    // The mark adds three bytes in front: a declared UTF-8 document of 100 bytes comes out as 103.
    // Other encodings stay as they were saved.
    if (DeclaresUtf8(bytes)) {
        bytes.insert(0, "\xEF\xBB\xBF");
    }
    return S_OK;
}

HRESULT XmlDoc::Save() const {
    return SaveTo(path_);
}

HRESULT XmlDoc::SaveTo(const std::wstring& path) const {
    if (path.empty()) {
        return E_INVALIDARG;
    }
    std::string bytes;
    // Runs before the file is touched, so a failure here leaves the existing file as it was.
    HRESULT result = Serialize(bytes);
    if (FAILED(result)) {
        return result;
    }
    if (bytes.empty()) {
        return E_FAIL;  // never replace a document with nothing
    }
    const DWORD error = ReplaceFileContents(path, bytes.data(), bytes.size());
    // A Win32 error becomes an HRESULT that FAILED recognizes: ERROR_ACCESS_DENIED, 5, turns into
    // 0x80070005.
    return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
}
