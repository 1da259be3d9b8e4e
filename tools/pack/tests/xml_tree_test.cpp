// The XML reader: what it makes of well-formed documents, what it refuses and how it says so,
// and that nothing in a document makes it expand entities, nest without end or read anything.
#include "xml_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tomelo::xml {
namespace {

using ::testing::HasSubstr;

// A compact picture of a tree: name[attributes](children), texts in quotes, CDATA in braces.
std::string Dump(const Node& n) {
    if (n.kind == Node::Kind::Text) return "'" + n.text + "'";
    if (n.kind == Node::Kind::CData) return "{" + n.text + "}";
    std::string out = n.local == n.name ? n.name : n.local + "<" + n.name + ">";
    if (!n.attributes.empty()) {
        out += "[";
        for (size_t i = 0; i < n.attributes.size(); ++i) {
            const Attribute& a = n.attributes[i];
            out += (i ? " " : "") + a.local + (a.local == a.name ? "" : "<" + a.name + ">") + "=" +
                   a.value;
        }
        out += "]";
    }
    if (!n.children.empty()) {
        out += "(";
        for (const Node& c : n.children) out += Dump(c);
        out += ")";
    }
    return out;
}

std::string Utf16(std::u16string_view text, bool big_endian, bool bom) {
    std::string out;
    if (bom) out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        char high = char(c >> 8), low = char(c & 0xFF);
        out += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

TEST(XmlTreeTest, WellFormedDocumentsGiveTheirTree) {
    struct Case {
        std::string input, tree;
    } cases[] = {
        {"<a/>", "a"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='yes'?>\n<a>x</a>\n", "a('x')"},
        {"\xEF\xBB\xBF<a>bom</a>", "a('bom')"},
        {"<a>&lt;&gt;&amp;&apos;&quot; &#65;&#x42;&#x4e2D;&#128512;</a>", "a('<>&'\" AB中😀')"},
        // Comments and instructions leave no node but part the text; CDATA is its own node.
        {"<a>x<!-- c -->y<?pi data?>z<![CDATA[<b>&amp;]]>w</a>", "a('x''y''z'{<b>&amp;}'w')"},
        {"<!-- before --><?pi?><a> <b/> </a><!-- after -->\n", "a(' 'b' ')"},
        {"<a>]] ]> ]</a>", "a(']] ]> ]')"},
        // Attribute values: both quotes, references, white space normalised (a reference kept).
        {"<a x='1\"2' y=\"&lt;&#10;\" z=\"a\tb\r\nc\rd\ne\"/>", "a[x=1\"2 y=<\n z=a b c d e]"},
        {"<a>1\r\n2\r3\n</a>", "a('1\n2\n3\n')"},
        // Namespaces: a declared prefix is dropped from local names, an undeclared one is kept;
        // declarations are not attributes; "xml:" is always declared.
        {"<p:a xmlns:p=\"u\" xmlns=\"d\" p:x=\"1\" q:y=\"2\" xml:lang=\"en\"><p:b/><q:c/></p:a>",
         "a<p:a>[x<p:x>=1 q:y=2 lang<xml:lang>=en](b<p:b>q:c)"},
        {"<a><p:b xmlns:p=\"u\"/><p:c/></a>", "a(b<p:b>p:c)"},  // a declaration's scope ends
        {"<é名 ü=\"ö\">中</é名>", "é名[ü=ö]('中')"},
        // A document type is read over; the entities of an outside definition are left out
        // (their text is never fetched), parting the text around them.
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://x/y.dtd\">"
         "<a t=\"1&nbsp;2\">x&nbsp;y</a>",
         "a[t=12]('x''y')"},
        {"<!DOCTYPE a SYSTEM \"a.dtd\" [<!ELEMENT a ANY><!-- ] > --><?pi ]>?>"
         "<!ATTLIST a b CDATA \"]>\">]><a/>",
         "a"},
        {"<!DOCTYPE a [ %outside; ]><a>&e;</a>", "a"},
        {"<!DOCTYPE html><a/>", "a"},
    };
    for (const Case& c : cases) {
        ParseError error;
        std::optional<Node> root = Parse(c.input, &error);
        ASSERT_TRUE(root) << c.input << ": line " << error.line << ": " << error.message;
        EXPECT_EQ(Dump(*root), c.tree) << c.input;
    }
}

TEST(XmlTreeTest, MalformedDocumentsAreRefusedWithTheLineAndReason) {
    struct Case {
        std::string input;
        size_t line;
        const char* message;
    } cases[] = {
        {"", 1, "no root element"},
        {"  \n ", 2, "no root element"},
        {"<a>", 1, "not closed"},
        {"<a>\n<b>\n</a>", 3, "does not match"},
        {"<a/><b/>", 1, "extra content"},
        {"text<a/>", 1, "before the root element"},
        {"<a x=1/>", 1, "quoted"},
        {"<a x=\"1\"x=\"2\"/>", 1, "white space"},
        {"<a x=\"1\" x='2'/>", 1, "given twice"},
        {"<a xmlns:p=\"1\" xmlns:p=\"2\"/>", 1, "given twice"},
        {"<a x=\"<\"/>", 1, "'<' inside an attribute"},
        {"<a x=\"1/>", 1, "not closed"},
        {"<a>&nbsp;</a>", 1, "&nbsp; is not defined"},
        {"<!DOCTYPE html><a>&nbsp;</a>", 1, "&nbsp; is not defined"},
        {"<a>&amp</a>", 1, "starts no reference"},
        {"<a>& b</a>", 1, "starts no reference"},
        {"<a>&#;</a>", 1, "malformed character reference"},
        {"<a>&#x110000;</a>", 1, "does not allow"},
        {"<a>&#0;</a>", 1, "does not allow"},
        {"<a>&#xD800;</a>", 1, "does not allow"},
        {"<a>&#99999999999999999999;</a>", 1, "does not allow"},
        {"<a>x]]>y</a>", 1, "']]>'"},
        {"<a><!-- a -- b --></a>", 1, "'--' inside a comment"},
        {"<a><!-- a ---></a>", 1, "'--' inside a comment"},
        {"<a><!-- open</a>", 1, "comment is not closed"},
        {"<a><![CDATA[x</a>", 1, "CDATA section is not closed"},
        {"<a><?pi x</a>", 1, "not closed"},
        {"\n<?xml version=\"1.0\"?><a/>", 2, "only at the very start"},
        {"<a><?xml version=\"1.0\"?></a>", 1, "only at the very start"},
        {"<?xml encoding=\"UTF-8\"?><a/>", 1, "lacks its version"},
        {"<?xml version=\"2.0\"?><a/>", 1, "version 2.0"},
        {"<?xml version=\"1.0\" standalone=\"maybe\"?><a/>", 1, "neither yes nor no"},
        {"<?xml version=\"1.0\" other=\"1\"?><a/>", 1, "unknown part"},
        {"<?xml version=\"1.0\"encoding=\"UTF-8\"?><a/>", 1, "malformed"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>", 1,
         "encoding ISO-8859-1 is not supported"},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", 1, "declares UTF-16"},
        {"<a>\ncaf\xE9</a>", 2, "not UTF-8"},
        {"<a>\xC0\x80</a>", 1, "not UTF-8"},          // overlong
        {"<a>\xED\xA0\x80</a>", 1, "not UTF-8"},      // a surrogate
        {"<a>\xF4\x90\x80\x80</a>", 1, "not UTF-8"},  // past U+10FFFF
        {"<a>x\xE4\xB8</a>", 1, "not UTF-8"},         // cut short
        {"<a>\x01</a>", 1, "U+0001"},
        {"<a>\xEF\xBF\xBE</a>", 1, "U+FFFE"},
        {std::string("<a>\0</a>", 8), 1, "U+0000"},
        {"<1a/>", 1, "name was expected"},
        {"<a><!ELEMENT x ANY></a>", 1, "declaration inside an element"},
        {"<!DOCTYPE a [<!ENTITY x \"y\">]><a/><!DOCTYPE b>", 1, "only once"},
        {"<!DOCTYPE a [<!ENTITY x \"y\"><a/>", 1, "unexpected text"},
        {"<!DOCTYPE a [<!ENTITY x \"y\">", 1, "not closed"},
        {"<!DOCTYPE a [<!ENTITY x \"y>]><a/>", 1, "not closed"},
        {"<!DOCTYPE a [ junk ]><a/>", 1, "unexpected text"},
    };
    for (const Case& c : cases) {
        ParseError error;
        EXPECT_FALSE(Parse(c.input, &error)) << c.input;
        EXPECT_THAT(error.message, HasSubstr(c.message)) << c.input;
        EXPECT_EQ(error.line, c.line) << c.input << ": " << error.message;
    }
}

TEST(XmlTreeTest, EntitiesDeclaredInsideTheDocumentAreNeverExpanded) {
    // The classic blow-up: nine levels of ten references each would be 10^9 copies.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int level = 1; level <= 9; ++level) {
        laughs += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += "&lol" + (level > 1 ? std::to_string(level - 1) : std::string()) + ";";
        laughs += "\">";
    }
    laughs += "]>\n<lolz a=\"x\">&lol9;</lolz>";
    const std::string in_attribute = "<!DOCTYPE a [<!ENTITY e \"text\">]><a b=\"&e;\"/>";
    // Declared beside an outside definition: still refused, never left out silently.
    const std::string beside_outside =
        "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY e SYSTEM \"/etc/passwd\">]><a>&e;</a>";
    for (const std::string& input : {laughs, in_attribute, beside_outside}) {
        ParseError error;
        EXPECT_FALSE(Parse(input, &error));
        EXPECT_THAT(error.message, HasSubstr("declared inside the document")) << input;
    }
    // Declared and unused, the document reads.
    ParseError error;
    auto root = Parse("<!DOCTYPE a [<!ENTITY e \"text\"><!ENTITY % p \"x\">]><a>ok</a>", &error);
    ASSERT_TRUE(root) << error.message;
    EXPECT_EQ(root->Text(), "ok");
}

TEST(XmlTreeTest, NestingAndSizeAreBounded) {
    const auto nested = [](size_t depth) {
        std::string text;
        for (size_t i = 0; i < depth; ++i) text += "<d>";
        text += "x";
        for (size_t i = 0; i < depth; ++i) text += "</d>";
        return text;
    };
    ParseError error;
    ASSERT_TRUE(Parse(nested(256), &error)) << error.message;
    EXPECT_FALSE(Parse(nested(257), &error));
    EXPECT_THAT(error.message, HasSubstr("deeper than 256"));
    // Far deeper than any stack would hold if the reader followed it: refused at the cap.
    std::string deep;
    for (int i = 0; i < 500000; ++i) deep += "<d>";
    EXPECT_FALSE(Parse(deep, &error));
    EXPECT_THAT(error.message, HasSubstr("deeper than 256"));

    ParseLimits limits;
    limits.nodes = 100;
    std::string wide = "<a>";
    for (int i = 0; i < 60; ++i) wide += "<b/>x";
    wide += "</a>";
    EXPECT_FALSE(Parse(wide, &error, limits));
    EXPECT_THAT(error.message, HasSubstr("more than 100 nodes"));
    limits.nodes = 121;
    EXPECT_TRUE(Parse(wide, &error, limits)) << error.message;

    // A repeat far from its first use among many attributes is still found.
    std::string many = "<a";
    for (int i = 0; i < 20000; ++i) many += " a" + std::to_string(i) + "=\"\"";
    ASSERT_TRUE(Parse(many + "/>", &error)) << error.message;
    EXPECT_FALSE(Parse(many + " a7=\"\"/>", &error));
    EXPECT_THAT(error.message, HasSubstr("a7 is given twice"));
}

TEST(XmlTreeTest, Utf16IsReadByItsByteOrderMarkOrItsFirstCharacters) {
    const std::u16string text =
        u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a t=\"中\">第二章 \U0001F600</a>";
    for (bool big : {false, true}) {
        for (bool bom : {true, false}) {
            ParseError error;
            auto root = Parse(Utf16(text, big, bom), &error);
            ASSERT_TRUE(root) << big << bom << ": " << error.message;
            EXPECT_EQ(Dump(*root), "a[t=中]('第二章 😀')") << big << bom;
        }
    }
    // Without a declaration, after a byte order mark.
    ParseError error;
    auto root = Parse(Utf16(u"<a>x</a>", false, true), &error);
    ASSERT_TRUE(root) << error.message;
    EXPECT_EQ(root->Text(), "x");
    struct Broken {
        std::string bytes;
        size_t line;
    } broken[] = {
        {Utf16(u"<a>\n\xD800</a>", false, true), 2},  // a lone high surrogate
        {Utf16(u"<a>\xDC00</a>", true, true), 1},     // a lone low surrogate
        {Utf16(u"<a/>", false, true) + "x", 1},       // an odd length
        {Utf16(u"<a>x\n</b>", false, true), 2},       // well-formedness, after converting
    };
    for (const Broken& b : broken) {
        EXPECT_FALSE(Parse(b.bytes, &error));
        EXPECT_EQ(error.line, b.line) << error.message;
    }
}

TEST(XmlTreeTest, LookupsByLocalNameAndTextInDocumentOrder) {
    ParseError error;
    auto root = Parse(
        "<svg xmlns:xlink=\"x\"><image xlink:href=\"a.png\" href=\"b.png\"/>"
        "<t>one <b>two</b><![CDATA[ three]]><!-- no --></t></svg>",
        &error);
    ASSERT_TRUE(root) << error.message;
    const Node& image = root->children[0];
    ASSERT_NE(image.FindAttribute("href"), nullptr);
    EXPECT_EQ(*image.FindAttribute("href"), "a.png");  // the first of the two
    EXPECT_EQ(image.FindAttribute("src"), nullptr);
    EXPECT_EQ(image.AttributeValue("src"), "");
    EXPECT_EQ(root->children[1].Text(), "one two three");
}

}  // namespace
}  // namespace tomelo::xml
