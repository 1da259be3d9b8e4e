/*
 * Parses XML held in memory into a tree of nodes that own their text, or reports one message with
 * its line. Parse settles the encoding and hands UTF-8 to a Parser, a recursive descent over one
 * cursor, `p_`, that its reading methods move forward. The declaration is read first, then the
 * characters are checked across the whole text, and only then is the markup read. Element and
 * Content call each other for nesting, sharing the node count, the namespace prefixes in force and
 * what the document type declared. Failures return false up the chain, and the first recorded
 * message is the one reported.
 */
#include "xml_tree.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace tomelo::xml {
namespace {

bool IsChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// ':' counts as a name character, so "a:b" is read as one name; LocalName splits it later.
bool IsNameStart(uint32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(uint32_t c) {
    return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The code point of the UTF-8 sequence at `at` and its length; 0 for a malformed sequence
// (overlong forms, surrogates and values past U+10FFFF included).
size_t DecodeUtf8(std::string_view s, size_t at, uint32_t* code) {
    // `at` must lie inside `s`, because the lead byte is read before any length check. On failure
    // `*code` is left untouched.
    const auto b = [&](size_t i) { return uint8_t(s[at + i]); };
    uint8_t lead = b(0);
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    // A continuation byte (0x80 to 0xBF) cannot lead a sequence and gets length 0.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > s.size()) return 0;
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for two, three or
    // four bytes. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    uint32_t c = lead & (0x3F >> (length - 1));
    for (size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b(i) & 0x3F);
    }
    // The smallest code point each length may carry, indexed by length. C0 AF decodes to 0x2F,
    // below 0x80, and is refused as overlong.
    static const uint32_t kLowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLowest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *code = c;
    return length;
}

// Expects a valid code point; the callers check theirs first, as nothing is checked here.
void AppendUtf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        *out += char(c);
    } else if (c < 0x800) {
        *out += char(0xC0 | (c >> 6));
        *out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += char(0xE0 | (c >> 12));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    } else {
        *out += char(0xF0 | (c >> 18));
        *out += char(0x80 | ((c >> 12) & 0x3F));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    }
}

// Changes ASCII letters only and ignores the locale, which suits encoding names and the reserved
// target "xml".
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// UTF-16 into UTF-8; on a broken surrogate pair or an odd length, false with the line reached.
bool Utf16ToUtf8(std::string_view in, bool big_endian, std::string* out, size_t* line) {
    *line = 1;
    // With an even length, the two-byte reads of `unit` stay in range.
    if (in.size() % 2) return false;
    out->reserve(in.size());
    const auto unit = [&](size_t i) {
        uint8_t a = uint8_t(in[i]), b = uint8_t(in[i + 1]);
        return big_endian ? uint32_t(a << 8 | b) : uint32_t(b << 8 | a);
    };
    for (size_t i = 0; i < in.size(); i += 2) {
        uint32_t c = unit(i);
        // A low surrogate here has no high one before it, since a proper pair is consumed together
        // below.
        if (c >= 0xDC00 && c <= 0xDFFF) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 2 >= in.size()) return false;
            uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        if (c == '\n') ++*line;
        AppendUtf8(c, out);
    }
    return true;
}

// Good for one Run only, as the cursor, counts and prefixes are never reset. It keeps a view of
// the text and a reference to the limits, so both must outlive it.
class Parser {
public:
    Parser(std::string_view text, bool utf16, const ParseLimits& limits)
        : s_(text), utf16_(utf16), limits_(limits) {}

    std::optional<Node> Run(ParseError* error) {
        std::optional<Node> root = Document();
        if (!root) {
            // The line is worked out only now, from the recorded offset, so successful parsing
            // never pays for counting lines.
            error->line = LineAt(error_at_);
            error->message = message_;
        }
        return root;
    }

private:
    // The whole document: declaration, document type, one root element, and around them only
    // white space, comments and processing instructions.
    std::optional<Node> Document() {
        // The declaration first: it may name an encoding that is refused.
        if (Starts("<?xml") && p_ + 5 < s_.size() && IsSpace(s_[p_ + 5]) && !Declaration())
            return std::nullopt;
        const size_t after_declaration = p_;
        // Starts again from the first byte, so the declaration is covered too. The code after it
        // can search and copy bytes without checking them again.
        if (!CheckCharacters()) return std::nullopt;
        p_ = after_declaration;
        // Fail returns false, so the comma operator supplies the true that enters the branch. Real
        // UTF-16 input was already converted by Parse and has `utf16_` set, so it may declare
        // itself as such.
        if (!utf16_ && !declared_encoding_.empty() && declared_encoding_.rfind("utf-16", 0) == 0 &&
            (Fail("the document declares UTF-16 but is not written in it"), true))
            return std::nullopt;
        bool doctype_seen = false;
        Node root;
        bool root_seen = false;
        while (true) {
            SkipSpace();
            if (p_ >= s_.size()) break;
            if (Starts("<!--")) {
                if (!Comment()) return std::nullopt;
            } else if (Starts("<?")) {
                if (!Instruction()) return std::nullopt;
            } else if (Starts("<!DOCTYPE")) {
                if (doctype_seen || root_seen) {
                    Fail("a document type is allowed only once, before the root element");
                    return std::nullopt;
                }
                doctype_seen = true;
                // Comments and the document type were matched above, so any other "<!" is refused
                // here, as is a second element once the root has been seen.
                if (!DocumentType()) return std::nullopt;
            } else if (s_[p_] == '<' && !root_seen && !Starts("<!")) {
                root_seen = true;
                if (!Element(&root, 1)) return std::nullopt;
            } else {
                Fail(root_seen ? "extra content after the root element"
                               : "text or markup before the root element");
                return std::nullopt;
            }
        }
        if (!root_seen) {
            Fail("the document has no root element");
            return std::nullopt;
        }
        return root;
    }

    // Every byte well-formed UTF-8 and every character one XML allows.
    bool CheckCharacters() {
        for (size_t at = 0; at < s_.size();) {
            uint8_t b = uint8_t(s_[at]);
            // A shortcut for plain ASCII. Control characters take the slower path, where IsChar
            // lets through only tab, line feed and carriage return.
            if (b >= 0x20 && b < 0x80) {
                ++at;
                continue;
            }
            uint32_t c = 0;
            size_t length = DecodeUtf8(s_, at, &c);
            if (length == 0) {
                // The cursor is moved to the bad character because Fail takes the error's position
                // from it.
                p_ = at;
                Fail("the text is not UTF-8 (nor another encoding it declares)");
                return false;
            }
            if (!IsChar(c)) {
                p_ = at;
                Fail("a character XML does not allow (U+" + Hex(c) + ")");
                return false;
            }
            at += length;
        }
        return true;
    }

    bool Declaration() {
        // Steps over "<?xml"; the caller has checked that white space follows.
        p_ += 5;
        bool first = true;
        while (true) {
            bool space = SkipSpace();
            if (Starts("?>")) {
                p_ += 2;
                break;
            }
            // White space must precede each part, but not the closing "?>".
            if (!space) return Fail("the XML declaration is malformed");
            std::string name, value;
            if (!Name(&name) || !Equals() || !Quoted(&value)) return false;
            if (first && name != "version") return Fail("the XML declaration lacks its version");
            first = false;
            if (name == "version") {
                // Any value that begins with "1." and has something after it passes, so "1.1" is
                // read by the same rules as "1.0".
                if (value.size() < 3 || value.compare(0, 2, "1.") != 0)
                    return Fail("XML version " + value + " is not supported");
            } else if (name == "encoding") {
                declared_encoding_ = Lower(value);
                static const char* kKnown[] = {"utf-8",  "utf8",     "us-ascii", "ascii",
                                               "utf-16", "utf-16le", "utf-16be", "utf16"};
                if (std::find_if(std::begin(kKnown), std::end(kKnown), [&](const char* known) {
                        return declared_encoding_ == known;
                    }) == std::end(kKnown))
                    return Fail("the encoding " + value +
                                " is not supported (only UTF-8 and UTF-16)");
            } else if (name == "standalone") {
                if (value != "yes" && value != "no")
                    return Fail("the XML declaration's standalone is neither yes nor no");
            } else {
                return Fail("the XML declaration has an unknown part: " + name);
            }
        }
        return true;
    }

    // <!DOCTYPE name ExternalID? [internal subset]?>: read over, remembering only whether the
    // document names an outside definition and which general entities it declares inside.
    bool DocumentType() {
        p_ += 9;
        std::string name;
        // If Name has already recorded a failure, its more exact message stands and this one is
        // ignored, because Fail keeps the first.
        if (!SkipSpace() || !Name(&name)) return Fail("the document type is malformed");
        bool space = SkipSpace();
        if (Starts("SYSTEM") || Starts("PUBLIC")) {
            bool is_public = Starts("PUBLIC");
            // Both keywords are six letters long. SYSTEM takes one literal and PUBLIC two; their
            // values are read only to get past them.
            p_ += 6;
            std::string literal;
            if (!SkipSpace() || !Quoted(&literal)) return Fail("the document type is malformed");
            if (is_public && (!SkipSpace() || !Quoted(&literal)))
                return Fail("the document type is malformed");
            // From here on an unknown entity may be defined outside, so Reference leaves it out
            // instead of failing.
            outside_definitions_ = true;
            space = SkipSpace();
        }
        (void)space;
        if (p_ < s_.size() && s_[p_] == '[') {
            ++p_;
            if (!InternalSubset()) return false;
            SkipSpace();
        }
        if (p_ >= s_.size() || s_[p_] != '>') return Fail("the document type is not closed");
        ++p_;
        return true;
    }

    // Starts just after the "[" and consumes the matching "]".
    bool InternalSubset() {
        while (true) {
            SkipSpace();
            if (p_ >= s_.size()) return Fail("the document type is not closed");
            if (s_[p_] == ']') {
                ++p_;
                return true;
            }
            if (Starts("<!--")) {
                if (!Comment()) return false;
            } else if (Starts("<?")) {
                if (!Instruction()) return false;
            } else if (s_[p_] == '%') {
                // A parameter entity's text is unknown here, as an outside definition is.
                ++p_;
                std::string name;
                if (!Name(&name) || p_ >= s_.size() || s_[p_] != ';')
                    return Fail("a malformed parameter entity reference");
                ++p_;
                outside_definitions_ = true;
            } else if (Starts("<!")) {
                if (Starts("<!ENTITY")) {
                    p_ += 8;
                    if (!SkipSpace()) return Fail("a malformed entity declaration");
                    // Parameter entities ("<!ENTITY % name") are not recorded, because "&name;"
                    // cannot refer to them.
                    if (p_ < s_.size() && s_[p_] != '%') {
                        std::string name;
                        if (!Name(&name)) return false;
                        declared_entities_.insert(name);
                    }
                }
                // Read over the declaration; a quoted literal may hold '>'.
                while (p_ < s_.size() && s_[p_] != '>') {
                    char c = s_[p_++];
                    if (c == '"' || c == '\'') {
                        // Jumps to the matching quote, so in <!ENTITY a "x>y"> the ">" inside the
                        // literal does not end the declaration.
                        size_t end = s_.find(c, p_);
                        if (end == std::string_view::npos)
                            return Fail("a declaration of the document type is not closed");
                        p_ = end + 1;
                    }
                }
                if (p_ >= s_.size())
                    return Fail("a declaration of the document type is not closed");
                ++p_;
            } else {
                return Fail("unexpected text inside the document type");
            }
        }
    }

    // An element from its "<" on, its content and end tag included.
    bool Element(Node* node, size_t depth) {
        // Checked before anything else, because every level adds an Element and a Content call to
        // the stack. The root is level 1.
        if (depth > limits_.depth)
            return Fail("elements nest deeper than " + std::to_string(limits_.depth) + " levels");
        if (!CountNode()) return false;
        size_t start = p_++;
        node->kind = Node::Kind::Element;
        if (!Name(&node->name)) return false;
        // Remembers how many prefixes the enclosing elements declared; cutting back to this size
        // at the end drops the ones declared here.
        const size_t scope = prefixes_.size();
        // One buffer serves every element, so it must be finished with before Content reads the
        // children, which clear it.
        std::vector<std::string_view>& seen = attribute_names_;
        seen.clear();
        while (true) {
            bool space = SkipSpace();
            if (p_ >= s_.size()) return Fail("the start tag <" + node->name + "> is not closed");
            if (s_[p_] == '>' || Starts("/>")) break;
            if (!space) return Fail("attributes need white space between them");
            std::string name, value;
            size_t name_at = p_;
            if (!Name(&name) || !Equals() || !AttributeValue(&value)) return false;
            // A view into the source, which stays valid when `name` is moved away below. Name
            // copies the bytes unchanged, so the lengths agree.
            seen.push_back(s_.substr(name_at, name.size()));
            // Namespace declarations take part in the check for duplicates but do not appear among
            // the node's attributes.
            if (name == "xmlns") continue;
            if (name.rfind("xmlns:", 0) == 0) {
                prefixes_.push_back(name.substr(6));
                continue;
            }
            // The local name stays empty for now: a later xmlns: attribute of the same tag may
            // still declare this one's prefix.
            node->attributes.push_back({std::move(name), {}, std::move(value)});
        }
        // Sorting puts equal names side by side, which avoids comparing every pair. Names are
        // compared as written, so a:x and b:x may stand together.
        std::sort(seen.begin(), seen.end());
        if (auto twice = std::adjacent_find(seen.begin(), seen.end()); twice != seen.end()) {
            p_ = start;
            return Fail("the attribute " + std::string(*twice) + " is given twice");
        }
        node->local = LocalName(node->name);
        for (Attribute& a : node->attributes) a.local = LocalName(a.name);
        // The loop stops only at ">" or "/>", so a "/" here means an element without content or
        // end tag.
        bool empty = s_[p_] == '/';
        p_ += empty ? 2 : 1;
        if (!empty && !Content(node, depth)) return false;
        prefixes_.resize(scope);
        return true;
    }

    // Children and text up to and including the element's end tag.
    bool Content(Node* node, size_t depth) {
        // Gathers text and resolved references until the next markup, so "a&amp;b" becomes one
        // node holding "a&b".
        std::string text;
        const auto flush = [&]() {
            if (text.empty()) return true;
            // Text nodes count towards the limit as well, which is why the flush can fail.
            if (!CountNode()) return false;
            Node t;
            t.kind = Node::Kind::Text;
            t.text = std::move(text);
            node->children.push_back(std::move(t));
            text.clear();
            return true;
        };
        while (true) {
            if (p_ >= s_.size()) return Fail("the element <" + node->name + "> is not closed");
            char c = s_[p_];
            if (c == '&') {
                bool dropped = false;
                if (!Reference(&text, &dropped)) return false;
                // A reference left out still parts the text around it.
                if (dropped && !flush()) return false;
                continue;
            }
            if (c != '<') {
                size_t end = p_;
                while (end < s_.size() && s_[end] != '<' && s_[end] != '&') ++end;
                std::string_view run = s_.substr(p_, end - p_);
                // Only the raw run is searched, so "]]&gt;" is accepted: the reference ends the
                // run before the three characters meet.
                if (size_t bad = run.find("]]>"); bad != std::string_view::npos) {
                    p_ += bad;
                    return Fail("']]>' is not allowed in text");
                }
                AppendNormalised(run, &text);
                p_ = end;
                continue;
            }
            // Any markup ends the text node, even a comment, so "a<!-- -->b" gives two nodes.
            // Flushing first keeps the children in document order.
            if (!flush()) return false;
            if (Starts("</")) {
                p_ += 2;
                std::string name;
                if (!Name(&name)) return false;
                // The full names must match, prefix included, whatever the prefixes stand for.
                if (name != node->name)
                    return Fail("the end tag </" + name + "> does not match <" + node->name + ">");
                SkipSpace();
                if (p_ >= s_.size() || s_[p_] != '>')
                    return Fail("the end tag </" + name + "> is not closed");
                ++p_;
                return true;
            }
            if (Starts("<!--")) {
                if (!Comment()) return false;
            } else if (Starts("<![CDATA[")) {
                p_ += 9;
                size_t end = s_.find("]]>", p_);
                if (end == std::string_view::npos) return Fail("a CDATA section is not closed");
                if (!CountNode()) return false;
                Node cdata;
                cdata.kind = Node::Kind::CData;
                // Nothing is resolved in a CDATA section: "&amp;" stays five characters. It
                // becomes a node of its own even right beside text.
                AppendNormalised(s_.substr(p_, end - p_), &cdata.text);
                node->children.push_back(std::move(cdata));
                p_ = end + 3;
            } else if (Starts("<?")) {
                if (!Instruction()) return false;
            } else if (Starts("<!")) {
                return Fail("a declaration inside an element");
            } else {
                // The child is parsed in place. The reference to it stays valid because deeper
                // levels add only to their own node's children.
                node->children.emplace_back();
                if (!Element(&node->children.back(), depth + 1)) return false;
            }
        }
    }

    // "&...;" in text or in an attribute's value: appends its character, or leaves it out (with
    // `dropped`) when it names an entity of an outside definition, which is never read.
    bool Reference(std::string* out, bool* dropped) {
        // The offset of the "&". Failures move the cursor back to it, so the error is reported
        // where the reference starts.
        size_t start = p_++;
        if (p_ < s_.size() && s_[p_] == '#') {
            ++p_;
            bool hex = p_ < s_.size() && s_[p_] == 'x';
            if (hex) ++p_;
            uint32_t code = 0;
            size_t digits = 0;
            for (; p_ < s_.size() && s_[p_] != ';'; ++p_, ++digits) {
                char c = s_[p_];
                int value = c >= '0' && c <= '9'          ? c - '0'
                            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                          : -1;
                if (value < 0) break;
                // Growth stops once the value passes 0x10FFFF, so a long run of digits cannot wrap
                // round to a valid character; IsChar then refuses it. For "&#x20AC;" the steps are
                // 0x2, 0x20, 0x20A, 0x20AC.
                if (code <= 0x10FFFF) code = code * (hex ? 16 : 10) + uint32_t(value);
            }
            if (digits == 0 || p_ >= s_.size() || s_[p_] != ';') {
                p_ = start;
                return Fail("a malformed character reference");
            }
            ++p_;
            if (!IsChar(code)) {
                p_ = start;
                return Fail("a character reference to a character XML does not allow");
            }
            AppendUtf8(code, out);
            return true;
        }
        std::string name;
        uint32_t first = 0;
        // The first character is tested before Name is called; otherwise Name's "a name was
        // expected" would be recorded first and hide the message below.
        if (p_ >= s_.size() || !DecodeUtf8(s_, p_, &first) || !IsNameStart(first) || !Name(&name) ||
            p_ >= s_.size() || s_[p_] != ';') {
            p_ = start;
            return Fail("a '&' that starts no reference");
        }
        ++p_;
        static const std::pair<const char*, char> kPredefined[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
        // Looked up before the declared entities, so these five work even when the document
        // declares them itself.
        for (const auto& [entity, character] : kPredefined) {
            if (name == entity) {
                *out += character;
                return true;
            }
        }
        p_ = start;
        // Tested before the outside definitions, so a name declared inside the document is an
        // error even when an outside definition exists.
        if (declared_entities_.count(name))
            return Fail("the entity &" + name +
                        "; is declared inside the document; such entities are not expanded");
        if (!outside_definitions_) return Fail("the entity &" + name + "; is not defined");
        // Steps over the name with its "&" and ";": for "&nbsp;" that is 4 + 2 = 6.
        p_ += name.size() + 2;
        *dropped = true;
        return true;
    }

    bool AttributeValue(std::string* value) {
        if (p_ >= s_.size() || (s_[p_] != '"' && s_[p_] != '\''))
            return Fail("an attribute value must be quoted");
        char quote = s_[p_++];
        while (true) {
            if (p_ >= s_.size()) return Fail("an attribute value is not closed");
            char c = s_[p_];
            if (c == quote) break;
            if (c == '<') return Fail("'<' inside an attribute value");
            if (c == '&') {
                bool dropped = false;
                // A reference left out adds nothing to the value. One such as "&#10;" keeps its
                // real line feed, as the change to spaces below touches only characters written
                // directly.
                if (!Reference(value, &dropped)) return false;
                continue;
            }
            // Line ends and tabs become spaces ("\r\n" one space).
            if (c == '\r' && p_ + 1 < s_.size() && s_[p_ + 1] == '\n') ++p_;
            *value += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
            ++p_;
        }
        ++p_;
        return true;
    }

    bool Comment() {
        size_t start = p_;
        p_ += 4;
        // The first "--" must be the one that closes the comment, because XML allows none inside.
        size_t dashes = s_.find("--", p_);
        if (dashes == std::string_view::npos) {
            p_ = start;
            return Fail("a comment is not closed");
        }
        if (dashes + 2 >= s_.size() || s_[dashes + 2] != '>') {
            p_ = dashes;
            return Fail("'--' inside a comment");
        }
        p_ = dashes + 3;
        return true;
    }

    bool Instruction() {
        p_ += 2;
        std::string target;
        if (!Name(&target)) return false;
        // Refused in any letter case. The whole target is compared, so "<?xml-stylesheet ...?>"
        // passes.
        if (Lower(target) == "xml")
            return Fail("the XML declaration is allowed only at the very start");
        if (!Starts("?>") && !SkipSpace()) return Fail("a malformed processing instruction");
        size_t end = s_.find("?>", p_);
        if (end == std::string_view::npos) return Fail("a processing instruction is not closed");
        p_ = end + 2;
        return true;
    }

    // Takes the longest run of name characters from the cursor; a malformed sequence simply ends
    // it. On failure neither the cursor nor `name` has changed.
    bool Name(std::string* name) {
        size_t start = p_;
        while (p_ < s_.size()) {
            uint32_t c = 0;
            size_t length = DecodeUtf8(s_, p_, &c);
            if (length == 0 || !(p_ == start ? IsNameStart(c) : IsNameChar(c))) break;
            p_ += length;
        }
        if (p_ == start) return Fail("a name was expected");
        name->assign(s_.substr(start, p_ - start));
        return true;
    }

    bool Equals() {
        SkipSpace();
        if (p_ >= s_.size() || s_[p_] != '=') return Fail("'=' was expected");
        ++p_;
        SkipSpace();
        return true;
    }

    // Takes the text between the quotes as it stands, without resolving references, for the XML
    // declaration and the document type; element attributes go through AttributeValue.
    bool Quoted(std::string* value) {
        if (p_ >= s_.size() || (s_[p_] != '"' && s_[p_] != '\''))
            return Fail("a quoted value was expected");
        size_t end = s_.find(s_[p_], p_ + 1);
        if (end == std::string_view::npos) return Fail("a quoted value is not closed");
        value->assign(s_.substr(p_ + 1, end - p_ - 1));
        p_ = end + 1;
        return true;
    }

    // "\r\n" and a lone "\r" become "\n", as XML reads line ends.
    static void AppendNormalised(std::string_view run, std::string* out) {
        // Runs end only at markup, a reference or the end of a CDATA section, so a "\r\n" pair is
        // never split between two calls. "a\r\nb\rc" becomes "a\nb\nc".
        size_t from = 0;
        for (size_t cr; (cr = run.find('\r', from)) != std::string_view::npos;) {
            out->append(run.substr(from, cr - from));
            *out += '\n';
            from = cr + 1;
            if (from < run.size() && run[from] == '\n') ++from;
        }
        out->append(run.substr(from));
    }

    // The prefix part of `name` is dropped only when an enclosing element declares it.
    std::string LocalName(const std::string& name) const {
        size_t colon = name.find(':');
        // A name without a colon, or with one at either end, has no prefix to drop.
        if (colon == std::string::npos || colon == 0 || colon + 1 == name.size()) return name;
        std::string_view prefix(name.data(), colon);
        // "xml" is always bound, so "xml:lang" gives "lang". With x undeclared, "x:type" stays
        // whole.
        bool declared = prefix == "xml" ||
                        std::find(prefixes_.rbegin(), prefixes_.rend(), prefix) != prefixes_.rend();
        return declared ? name.substr(colon + 1) : name;
    }

    // Counts elements, text and CDATA before they are added; exactly `limits_.nodes` of them are
    // allowed.
    bool CountNode() {
        if (++nodes_ <= limits_.nodes) return true;
        return Fail("the document has more than " + std::to_string(limits_.nodes) + " nodes");
    }

    // Tells whether anything was skipped, which callers use where white space is required.
    bool SkipSpace() {
        size_t start = p_;
        while (p_ < s_.size() && IsSpace(s_[p_])) ++p_;
        return p_ > start;
    }
    // The cursor may equal the text's size, which gives an empty view, but must never pass it, or
    // substr throws.
    bool Starts(std::string_view text) const { return s_.substr(p_).rfind(text, 0) == 0; }

    // Records the first failure; always false.
    bool Fail(std::string message) {
        // An empty message means that nothing has failed yet, so every message passed in must have
        // text.
        if (message_.empty()) {
            message_ = std::move(message);
            error_at_ = std::min(p_, s_.size());
        }
        return false;
    }

    // A "\r\n" counts once, at its "\n"; a lone "\r" counts as a line end too.
    size_t LineAt(size_t at) const {
        size_t line = 1;
        for (size_t i = 0; i < at; ++i)
            if (s_[i] == '\n' || (s_[i] == '\r' && (i + 1 >= s_.size() || s_[i + 1] != '\n')))
                ++line;
        return line;
    }

    static std::string Hex(uint32_t c) {
        static const char kDigits[] = "0123456789ABCDEF";
        std::string out;
        // Writes four digits, or six above 0xFFFF, with leading zeros: 0xB gives "000B".
        for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4)
            out += kDigits[(c >> shift) & 15];
        return out;
    }

    // Not owned: the bytes belong to Parse or its caller.
    std::string_view s_;
    size_t p_ = 0;
    const bool utf16_;
    const ParseLimits& limits_;
    size_t nodes_ = 0;
    std::string declared_encoding_;
    bool outside_definitions_ = false;
    // General entities of the internal subset, by name only; their values are never kept.
    std::set<std::string> declared_entities_;
    std::vector<std::string> prefixes_;  // declared by the open elements, innermost last
    // The names of the start tag being read (kept between tags for its storage).
    std::vector<std::string_view> attribute_names_;
    std::string message_;
    size_t error_at_ = 0;
};

}  // namespace

// Returns the first match in document order, so of a:x and b:x with both prefixes declared the
// earlier one wins. The pointer is into this node and lasts only while its attributes stay
// unchanged.
const std::string* Node::FindAttribute(std::string_view local_name) const {
    for (const Attribute& a : attributes)
        if (a.local == local_name) return &a.value;
    return nullptr;
}

// A missing attribute and an empty one look alike here; FindAttribute tells them apart.
std::string Node::AttributeValue(std::string_view local_name) const {
    const std::string* value = FindAttribute(local_name);
    return value ? *value : std::string();
}

// Joins the text of all descendants in document order with nothing in between: <p>a<b>b</b></p>
// gives "ab".
std::string Node::Text() const {
    if (kind != Kind::Element) return text;
    std::string out;
    for (const Node& child : children) out += child.Text();
    return out;
}

std::optional<Node> Parse(std::string_view bytes, ParseError* error, const ParseLimits& limits) {
    // Must live until the parser is done, because `bytes` is pointed at it after a conversion.
    std::string converted;
    bool utf16 = false;
    const auto starts = [&](std::string_view with) { return bytes.rfind(with, 0) == 0; };
    // Without a byte order mark, UTF-16 is recognised by an opening "<?" in either byte order. The
    // explicit length 4 is needed because the pattern contains zero bytes.
    bool little = starts("\xFF\xFE") || starts(std::string_view("<\0?\0", 4));
    bool big = starts("\xFE\xFF") || starts(std::string_view("\0<\0?", 4));
    if (little || big) {
        // Only a byte order mark is skipped; a recognised "<?" is part of the document.
        size_t skip = starts("\xFF\xFE") || starts("\xFE\xFF") ? 2 : 0;
        size_t line = 1;
        if (!Utf16ToUtf8(bytes.substr(skip), big, &converted, &line)) {
            error->line = line;
            error->message = "broken UTF-16 text";
            return std::nullopt;
        }
        utf16 = true;
        bytes = converted;
    } else if (starts("\xEF\xBB\xBF")) {
        // Puts "<?xml" at offset 0, where the parser looks for the declaration.
        bytes.remove_prefix(3);
    }
    return Parser(bytes, utf16, limits).Run(error);
}

}  // namespace tomelo::xml
