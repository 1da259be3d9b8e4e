// The XML reader agrees with libxml2 (the reader it replaced for EPUB files): both accept or
// both refuse, and what both accept gives the same tree. The reader refuses on purpose what
// libxml2 reads and the converter does not want: entities declared inside the document
// (libxml2 expands them), encodings other than UTF-8 and UTF-16, and nesting at its cap; and it
// reads over the declarations of a document type without checking them. Names with colons
// that make no prefix:local are left out of the comparison of what is accepted.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "xml_tree.h"

namespace {

// Texts in quotes, CDATA in braces, elements as name[attributes](children); a reference to an
// entity libxml2 does not know leaves nothing, as it leaves nothing in the reader's tree.
std::string Dump(const xmlNode* n) {
    std::string out;
    for (; n; n = n->next) {
        if (n->type == XML_TEXT_NODE) {
            out += "'" + std::string(reinterpret_cast<const char*>(n->content)) + "'";
        } else if (n->type == XML_CDATA_SECTION_NODE) {
            out += "{" + std::string(reinterpret_cast<const char*>(n->content)) + "}";
        } else if (n->type == XML_ELEMENT_NODE) {
            out += reinterpret_cast<const char*>(n->name);
            out += "[";
            for (const xmlAttr* a = n->properties; a; a = a->next) {
                xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
                out += std::string(reinterpret_cast<const char*>(a->name)) + "=" +
                       (v ? reinterpret_cast<const char*>(v) : "") + ";";
                xmlFree(v);
            }
            out += "](" + Dump(n->children) + ")";
        }
    }
    return out;
}

std::string Dump(const tomelo::xml::Node& n) {
    using Kind = tomelo::xml::Node::Kind;
    if (n.kind == Kind::Text) return "'" + n.text + "'";
    if (n.kind == Kind::CData) return "{" + n.text + "}";
    std::string out = n.local + "[";
    for (const auto& a : n.attributes) out += a.local + "=" + a.value + ";";
    out += "](";
    for (const auto& c : n.children) out += Dump(c);
    return out + ")";
}

bool RefusedOnPurpose(const std::string& message) {
    for (const char* reason : {"declared inside the document", "is not supported", "nest deeper",
                               "nodes", "declares UTF-16"})
        if (message.find(reason) != std::string::npos) return true;
    return false;
}

// Names with colons that do not make prefix:local ("a:b:c", "a::b", "a:1"): libxml2 reads them
// by rules of its own, and the converter has no use for them.
bool OddQualifiedNames(std::string_view bytes) {
    const auto name_char = [](char c) {
        return uint8_t(c) >= 0x80 || std::isalnum(uint8_t(c)) || c == '-' || c == '.' || c == '_' ||
               c == ':';
    };
    for (size_t i = 0; i < bytes.size();) {
        if (!name_char(bytes[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < bytes.size() && name_char(bytes[end])) ++end;
        std::string_view run = bytes.substr(i, end - i);
        size_t colon = run.find(':');
        if (colon != std::string_view::npos &&
            (colon == 0 || colon + 1 == run.size() || run.find(':', colon + 1) != run.npos ||
             !(std::isalpha(uint8_t(run[colon + 1])) || run[colon + 1] == '_' ||
               uint8_t(run[colon + 1]) >= 0x80)))
            return true;
        i = end;
    }
    return false;
}

[[noreturn]] void Disagree(const char* what, const std::string& detail) {
    std::fprintf(stderr, "the readers disagree: %s\n%s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tomelo::xml::ParseError error;
    std::optional<tomelo::xml::Node> ours = tomelo::xml::Parse(bytes, &error);
    xmlDoc* theirs = xmlReadMemory(bytes.data(), int(size), "x", nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The declarations inside a document type are read over by the reader, not checked (and
    // libxml2 is lax about the white space around them).
    const bool declarations = (bytes.find("<!DOCTYPE") != std::string_view::npos &&
                               bytes.find('[') != std::string_view::npos) ||
                              OddQualifiedNames(bytes);
    if (ours && !theirs && !declarations) Disagree("only the reader accepts", Dump(*ours));
    if (!ours && theirs && !declarations && !RefusedOnPurpose(error.message))
        Disagree("only libxml2 accepts", error.message);
    if (ours && theirs) {
        std::string a = Dump(*ours), b = Dump(xmlDocGetRootElement(theirs));
        if (a != b) Disagree("different trees", a + "\n" + b);
    }
    xmlFreeDoc(theirs);
    return 0;
}
