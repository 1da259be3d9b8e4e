// A strict, non-validating XML 1.0 parser into a small tree, for the files of an EPUB (container,
// package document, chapters, navigation). It reads nothing but the bytes it is given: a document
// type declaration is skipped, no external file or address is ever opened, and no entity is
// expanded beyond the five predefined ones and numeric character references. Its cost is bounded
// by the input: elements nest at most `ParseLimits::depth` deep and a document holds at most
// `ParseLimits::nodes` nodes.
//
// Input: UTF-8 (with or without a byte order mark), or UTF-16 recognised by its byte order mark
// or its first characters, converted to UTF-8. A declaration of any other encoding is refused.
//
// The tree keeps what a reader of books needs and drops the rest: elements, attributes, text and
// CDATA sections. Comments and processing instructions leave no node, but text on either side of
// one stays two text nodes, as it does on either side of an element.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tomelo::xml {

struct Attribute {
    std::string name;   // as written, "xlink:href"
    std::string local;  // without a declared prefix, "href"
    std::string value;  // references resolved, white space normalised as XML says
};

struct Node {
    enum class Kind { Element, Text, CData };
    Kind kind = Kind::Element;
    // Elements: the name as written ("dc:title") and the name without a declared prefix
    // ("title"). A prefix that no ancestor declares stays part of the local name.
    std::string name, local;
    std::string text;  // text and CDATA: the characters, UTF-8, line ends as "\n"
    std::vector<Attribute> attributes;
    std::vector<Node> children;

    bool is_element() const { return kind == Kind::Element; }
    // The value of the first attribute with this local name; nullptr when there is none.
    const std::string* FindAttribute(std::string_view local_name) const;
    // That value, or an empty text.
    std::string AttributeValue(std::string_view local_name) const;
    // The text of this node and all its descendants, in document order.
    std::string Text() const;
};

struct ParseLimits {
    size_t depth = 256;      // elements inside elements
    size_t nodes = 2000000;  // elements, texts and CDATA sections of one document
};

struct ParseError {
    size_t line = 0;  // 1 for the first line
    std::string message;
};

// Parses a whole document; its root element, or nothing with `error` set. Never throws for bad
// input (only std::bad_alloc when memory runs out).
std::optional<Node> Parse(std::string_view bytes, ParseError* error,
                          const ParseLimits& limits = ParseLimits());

}  // namespace tomelo::xml
