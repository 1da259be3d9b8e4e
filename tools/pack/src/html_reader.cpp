// ReadHtml: libxml2's forgiving HTML parser (converted office documents are HTML, not XML), its
// tree turned into the XML reader's tree and walked as an EPUB chapter is.
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <memory>

#include "formats.h"
#include "xml_tree.h"

namespace tomelo::pack {
namespace {

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// The walk recurses once per level. libxml2's HTML parser itself stops nesting at about 256
// levels (deeper elements become siblings), so this bound only guards the stack should it not.
constexpr size_t kMaxDepth = 1024;

std::string String(const xmlChar* text) {
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Appends `first` and its following siblings; comments, processing instructions and the like
// leave no node (the text on either side stays two nodes). False when nested too deep.
bool Convert(const xmlNode* first, size_t depth, std::vector<xml::Node>* out) {
    for (const xmlNode* n = first; n; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            xml::Node text;
            text.kind = n->type == XML_TEXT_NODE ? xml::Node::Kind::Text : xml::Node::Kind::CData;
            text.text = String(n->content);
            out->push_back(std::move(text));
            continue;
        }
        if (n->type != XML_ELEMENT_NODE) continue;
        if (depth >= kMaxDepth) return false;
        xml::Node element;
        element.name = element.local = String(n->name);
        for (const xmlAttr* a = n->properties; a; a = a->next) {
            xmlChar* value = xmlNodeListGetString(n->doc, a->children, 1);
            std::string name = String(a->name);
            element.attributes.push_back({name, name, String(value)});
            xmlFree(value);
        }
        if (!Convert(n->children, depth + 1, &element.children)) return false;
        out->push_back(std::move(element));
    }
    return true;
}

}  // namespace

std::optional<Document> ReadHtml(const std::string& html, const PictureReader& pictures,
                                 std::string* error) {
    std::unique_ptr<xmlDoc, DocFree> parsed(htmlReadMemory(
        html.data(), int(html.size()), "document.html", "UTF-8",
        HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOIMPLIED));
    if (!parsed) {
        *error = "the converted document is not readable HTML";
        return std::nullopt;
    }
    std::vector<xml::Node> nodes;
    if (!Convert(xmlDocGetRootElement(parsed.get()), 0, &nodes)) {
        *error =
            "the converted document nests deeper than " + std::to_string(kMaxDepth) + " levels";
        return std::nullopt;
    }
    return ReadHtmlTree(nodes, pictures, error);
}

}  // namespace tomelo::pack
