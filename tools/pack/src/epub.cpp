// EPUB reading: the package document, the spine's chapters walked into blocks, the contents
// from the navigation document or the NCX; and the same walk over converted HTML.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats.h"
#include "xml_tree.h"
#include "zip_reader.h"

namespace tomelo::pack {
namespace {

using xml::Node;

// Elements are compared by their local names: "dc:title" is a "title".
const std::string& Name(const Node& n) {
    return n.local;
}

std::string Attr(const Node& n, const char* name) {
    return n.AttributeValue(name);
}

std::string Text(const Node& n) {
    return n.Text();
}

std::string Collapse(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    if (space && !out.empty()) out += ' ';
    return out;
}

// Resolves a relative href against the folder of `base` inside the archive.
std::string Resolve(const std::string& base, std::string href) {
    // Drops the fragment; callers that need it append it again. With the base "OEBPS/nav.xhtml",
    // "../img/a%20b.png" becomes "OEBPS/../img/a%20b.png" and then "img/a b.png". A leading "/"
    // means the top of the archive, and a ".." with no folder left to leave is ignored.
    size_t hash = href.find('#');
    if (hash != std::string::npos) href.resize(hash);
    std::string folder = base.substr(0, base.rfind('/') + 1);
    std::vector<std::string> parts;
    std::string path = href.rfind('/', 0) == 0 ? href.substr(1) : folder + href;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    // Percent-escapes in hrefs name the plain file.
    std::string plain;
    // Decoding comes after the split into steps, so an escaped slash does not part a name. The
    // bound lets an escape at the very end through: in "a%20" the "%" is at 1, and 1 + 2 is below
    // 4.
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '%' && i + 2 < out.size() && isxdigit(out[i + 1]) && isxdigit(out[i + 2])) {
            plain += char(std::stoi(out.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            plain += out[i];
        }
    }
    return plain;
}

std::optional<uint32_t> CssColour(const std::string& style) {
    // In "background-color:#fff;color:#123456" the first match follows a "-" and is passed over,
    // and the second gives 0x123456.
    size_t at = style.find("color");
    while (at != std::string::npos && at > 0 && style[at - 1] == '-')
        at = style.find("color", at + 5);  // skip background-color
    if (at == std::string::npos) return std::nullopt;
    size_t hash = style.find('#', at);
    if (hash == std::string::npos) return std::nullopt;
    std::string hex;
    // Stops at six digits or at the first character that is not a hex digit.
    for (size_t i = hash + 1; i < style.size() && isxdigit(style[i]) && hex.size() < 6; ++i)
        hex += style[i];
    // The short form doubles each digit: "f80" becomes "ff8800". Any other count than three or six
    // gives no colour.
    if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
    if (hex.size() != 6) return std::nullopt;
    return uint32_t(std::stoul(hex, nullptr, 16));
}

// Reads a file of the book's container by its path.
using FileReader = std::function<std::optional<std::string>(const std::string&, std::string*)>;

// Walks (X)HTML bodies into the document's blocks; pictures come from the reader.
class Epub {
public:
    // The document is borrowed and must outlive the walker, which appends blocks and pictures to
    // it. For each file the order is StartFile, Walk, EndBlock, MarkPageBreak; a single tree
    // without files needs only Walk and EndBlock.
    Epub(FileReader read, Document* doc) : read_(std::move(read)), doc_(doc) {}

    std::optional<std::string> Read(const std::string& name, std::string* error) {
        return read_(name, error);
    }
    // A picture that cannot be read is left out instead of failing the walk.
    void set_skip_missing_pictures(bool skip) { skip_missing_pictures_ = skip; }

    // The root element of a file of the container.
    std::optional<Node> Parse(const std::string& name, std::string* error) {
        // When the file cannot be read, the message is the reader's own; only broken XML gets one
        // made here, with the line of the failure.
        auto data = Read(name, error);
        if (!data) return std::nullopt;
        xml::ParseError failure;
        std::optional<Node> root = xml::Parse(*data, &failure);
        if (!root)
            *error = "broken XML in " + name + ": line " + std::to_string(failure.line) + ": " +
                     Collapse(failure.message);
        return root;
    }

    // Returns the picture's number in the document, -2 for one that is left out and -1 when the
    // walk must fail. Results are kept by path, so a picture used on many pages is stored once.
    int Image(const std::string& path, std::string* error) {
        auto found = images_.find(path);
        if (found != images_.end()) return found->second;
        auto data = Read(path, error);
        if (!data && skip_missing_pictures_) {
            // The walk goes on, so the reader's message must not stay behind as if it had failed.
            // The -2 is kept as well, and a missing picture is asked for only once.
            error->clear();
            images_[path] = -2;
            return -2;
        }
        if (!data) return -1;
        int number = int(doc_->images.size());
        if (number >= 65535) return -1;
        doc_->images.push_back(std::move(*data));
        images_[path] = number;
        return number;
    }

    // Walks an XHTML body into blocks.
    bool Walk(const std::vector<Node>& nodes, const std::string& file, Run style, int heading,
              std::string* error) {
        // Style and heading are handed down by value, so what an element sets holds for its
        // children and ends with it. Blocks are not nested: the walk keeps at most one open and
        // adds text to it until an element closes it.
        for (const Node& n : nodes) {
            if (!n.is_element()) {
                std::string text = Collapse(n.text);
                if (text.empty() || (text == " " && Current().runs.empty())) continue;
                Run run = style;
                run.text = text;
                Block& block = Current();
                // Set with each piece of text and not when the element starts, because the block
                // is only made once there is text for it.
                if (heading) block.heading = heading;
                // Neighbouring pieces with the same style become one run, so a plain span within a
                // paragraph does not split its text.
                if (!block.runs.empty() && block.runs.back().bold == run.bold &&
                    block.runs.back().italic == run.italic &&
                    block.runs.back().colour == run.colour &&
                    block.runs.back().monospace == run.monospace)
                    block.runs.back().text += run.text;
                else
                    block.runs.push_back(run);
                continue;
            }
            const std::string& name = Name(n);
            std::string id = Attr(n, "id");
            // An id stands for the open block or, when none is open, for the number the next block
            // will get: after three closed blocks, an id on a heading is noted as block 3.
            if (!id.empty())
                anchors_[file + "#" + id] = open_ >= 0 ? size_t(open_) : doc_->blocks.size();
            if (name == "script" || name == "style" || name == "head") continue;
            if (name == "img" || name == "image") {
                // An img names its file in src, the image element of SVG in href.
                std::string src = name == "img" ? Attr(n, "src") : Attr(n, "href");
                if (src.empty()) continue;
                int number = Image(Resolve(file, src), error);
                if (number == -2) continue;  // left out
                if (number < 0) return false;
                // Closes the text before the picture, which gets a block of its own; text after it
                // starts a new block, since none is open then.
                EndBlock();
                doc_->blocks.push_back({0, {}, number, false});
                continue;
            }
            Run inner = style;
            int inner_heading = heading;
            bool block = false;
            // "h2" gives 2. "hr" has the same length but fails the digit test.
            if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
                inner_heading = name[1] - '0';
                block = true;
            } else if (name == "p" || name == "div" || name == "li" || name == "blockquote" ||
                       name == "pre" || name == "tr" || name == "section" || name == "dt" ||
                       name == "dd" || name == "figure" || name == "table") {
                block = true;
            }
            // The flags are only ever switched on, so nested elements add up: an i inside a b
            // gives text that is both bold and italic.
            if (name == "b" || name == "strong" || name == "th") inner.bold = true;
            if (name == "i" || name == "em" || name == "cite") inner.italic = true;
            if (name == "code" || name == "pre" || name == "tt") inner.monospace = true;
            if (auto c = CssColour(Attr(n, "style"))) inner.colour = c;
            // The attribute holds the bare value, and the prefix supplies the property name that
            // CssColour searches for: "#f00" is passed as "color:#f00" and gives 0xFF0000.
            if (name == "font" && !Attr(n, "color").empty())
                if (auto c = CssColour("color:" + Attr(n, "color"))) inner.colour = c;
            // A line break starts a new block, not a new line within one. In a heading both parts
            // keep the heading level, since it is handed down with the text.
            if (name == "br") {
                EndBlock();
                continue;
            }
            // Closing on both sides keeps the text around an inner element apart: a div holding
            // "a", a p with "b", and then "c" gives three blocks.
            if (block) EndBlock();
            if (!Walk(n.children, file, inner, inner_heading, error)) return false;
            if (block) EndBlock();
        }
        return true;
    }

    // Opens a block if none is open. The reference is good only until another block is added,
    // since the vector may then move its elements.
    Block& Current() {
        if (open_ < 0) {
            doc_->blocks.push_back(Block());
            open_ = int(doc_->blocks.size()) - 1;
        }
        return doc_->blocks[size_t(open_)];
    }
    void EndBlock() {
        // The open block is always the last one, as pictures are added only after closing it, so
        // pop_back removes just the block that got no runs.
        if (open_ >= 0 && doc_->blocks[size_t(open_)].runs.empty()) doc_->blocks.pop_back();
        open_ = -1;
    }
    void StartFile(const std::string& file) {
        EndBlock();
        // The number the file's first block will get. A file that the spine names twice keeps the
        // number of its later turn.
        files_[file] = doc_->blocks.size();
        next_page_break_ = true;
    }
    void MarkPageBreak(size_t from) {
        // A file that produced no blocks leaves from equal to the number of blocks, and then
        // nothing is marked. The flag is cleared either way, so the break does not pass to the
        // next file.
        if (next_page_break_ && from < doc_->blocks.size()) doc_->blocks[from].page_break = true;
        next_page_break_ = false;
    }

    // Where links lead: files_ maps a file to its first block, anchors_ maps "file#id" to the
    // block of that id. ReadEpub looks contents entries up in both after the walk.
    std::map<std::string, size_t> files_, anchors_;

private:
    FileReader read_;
    Document* doc_;
    bool skip_missing_pictures_ = false;
    std::map<std::string, int> images_;
    // Number of the block that takes text now, or -1 when none is open. An index stays valid while
    // the vector of blocks grows, which a pointer would not.
    int open_ = -1;
    bool next_page_break_ = false;
};

// Looks at direct children only. A null parent gives null, so the result of a failed search can be
// passed straight in.
const Node* Child(const Node* n, const char* name) {
    if (!n) return nullptr;
    for (const Node& c : n->children)
        if (c.is_element() && Name(c) == name) return &c;
    return nullptr;
}

// Declared ahead because the two forms call each other: one tests a node and the other goes
// through a list of children. With attr given, value must be given too; it has to occur somewhere
// in the attribute, which may hold several words.
const Node* Find(const std::vector<Node>& nodes, const std::string& name,
                 const char* attr = nullptr, const char* value = nullptr);

// The first element named so, `n` itself or one inside it, in document order.
const Node* Find(const Node& n, const std::string& name, const char* attr = nullptr,
                 const char* value = nullptr) {
    if (n.is_element() && Name(n) == name &&
        (!attr || Attr(n, attr).find(value) != std::string::npos))
        return &n;
    return Find(n.children, name, attr, value);
}

const Node* Find(const std::vector<Node>& nodes, const std::string& name, const char* attr,
                 const char* value) {
    for (const Node& n : nodes)
        if (const Node* found = Find(n, name, attr, value)) return found;
    return nullptr;
}

struct TocEntry {
    std::string title, href;
    int level;
};

// Each li gives an entry from its link, or from a span when it has no link, followed by those of
// its nested list one level deeper. The entries thus come out in reading order, parents before
// children.
void NavList(const Node* ol, int level, const std::string& base, std::vector<TocEntry>* out) {
    if (!ol) return;
    for (const Node& li : ol->children) {
        if (!li.is_element() || Name(li) != "li") continue;
        const Node* a = Child(&li, "a");
        if (!a) a = Child(&li, "span");
        if (a) {
            std::string href = Attr(*a, "href");
            out->push_back(
                {Collapse(Text(*a)),
                 Resolve(base, href) +
                     (href.find('#') != std::string::npos ? href.substr(href.find('#')) : ""),
                 level});
        }
        // Stands outside the test for a label, so the nested entries are kept even when the li
        // itself has none.
        NavList(Child(&li, "ol"), level + 1, base, out);
    }
}

// The older form of the contents: here the points nest directly in each other, without lists
// between them. The fragment is put back after Resolve so that the entry can match a key of
// anchors_.
void NcxPoints(const Node* parent, int level, const std::string& base, std::vector<TocEntry>* out) {
    if (!parent) return;
    for (const Node& p : parent->children) {
        if (!p.is_element() || Name(p) != "navPoint") continue;
        const Node* label = Child(&p, "navLabel");
        const Node* content = Child(&p, "content");
        std::string src = content ? Attr(*content, "src") : "";
        out->push_back({Collapse(label ? Text(*label) : ""),
                        Resolve(base, src) +
                            (src.find('#') != std::string::npos ? src.substr(src.find('#')) : ""),
                        level});
        NcxPoints(&p, level + 1, base, out);
    }
}

// Contents made of the headings of levels 1 to 3.
void ContentsFromHeadings(Document* doc) {
    // Levels count from 0 here and from 1 in headings, so an h1 gives level 0 and an h3 level 2.
    // The entries are appended, so both callers come here with empty contents.
    for (size_t b = 0; b < doc->blocks.size(); ++b) {
        const Block& block = doc->blocks[b];
        if (block.heading && block.heading <= 3)
            doc->contents.push_back(
                {block.runs.empty() ? "" : block.runs[0].text, block.heading - 1, b});
    }
}

}  // namespace

std::optional<Document> ReadHtmlTree(const std::vector<xml::Node>& nodes,
                                     const PictureReader& pictures, std::string* error) {
    Document doc;
    // The picture reader is captured by reference, which holds because the walker does not outlive
    // this call.
    Epub walker([&pictures](const std::string& name, std::string*) { return pictures(name); },
                &doc);
    walker.set_skip_missing_pictures(true);
    // A tree without a body is taken as a fragment, and its nodes are walked directly. The empty
    // file name makes Resolve treat picture paths as starting at the top: "img/a.png" stays as it
    // is.
    const Node* body = Find(nodes, "body");
    if (!walker.Walk(body ? body->children : nodes, "", Run(), 0, error)) return std::nullopt;
    walker.EndBlock();
    ContentsFromHeadings(&doc);
    return doc;
}

std::optional<Document> ReadEpub(const std::string& path, std::string* error) {
    std::string reason;
    std::optional<ZipReader> zip = ZipReader::OpenFile(path, &reason);
    if (!zip) {
        *error = path + " is not a readable EPUB (" + reason + ")";
        return std::nullopt;
    }
    Document doc;
    // The walker reads through zip by reference, so the archive must stay open until the cover has
    // been read at the end.
    Epub epub(
        [&zip](const std::string& name, std::string* error) { return zip->Read(name, error); },
        &doc);
    std::optional<Node> container = epub.Parse("META-INF/container.xml", error);
    if (!container) return std::nullopt;
    const Node* rootfile = Find(*container, "rootfile");
    std::string opf_path = rootfile ? Attr(*rootfile, "full-path") : "";
    if (opf_path.empty()) {
        *error = "the EPUB names no package document in META-INF/container.xml";
        return std::nullopt;
    }
    std::optional<Node> opf = epub.Parse(opf_path, error);
    if (!opf) return std::nullopt;
    const Node* package = &*opf;
    const Node* metadata = Child(package, "metadata");
    const Node* manifest = Child(package, "manifest");
    const Node* spine = Child(package, "spine");
    if (!manifest || !spine) {
        *error = "the package document " + opf_path + " has no manifest or spine";
        return std::nullopt;
    }
    static const std::vector<Node> kNone;
    // The search goes below the metadata in document order, so the first title found is used.
    // Without metadata the empty list is searched and the field stays empty.
    if (const Node* t = Find(metadata ? metadata->children : kNone, "title"))
        doc.title = Collapse(Text(*t));
    if (const Node* c = Find(metadata ? metadata->children : kNone, "creator"))
        doc.author = Collapse(Text(*c));

    // Item ids to names in the archive, already resolved against the package document, so they can
    // be compared with the links of the contents.
    std::map<std::string, std::string> href_of;
    std::string nav, ncx, cover;
    std::string cover_id;
    // The older way to name a cover: a meta element whose content is the id of a manifest item.
    for (const Node& m : metadata ? metadata->children : kNone)
        if (m.is_element() && Name(m) == "meta" && Attr(m, "name") == "cover")
            cover_id = Attr(m, "content");
    for (const Node& item : manifest->children) {
        if (!item.is_element() || Name(item) != "item") continue;
        std::string href = Resolve(opf_path, Attr(item, "href"));
        href_of[Attr(item, "id")] = href;
        std::string props = Attr(item, "properties");
        if (props.find("nav") != std::string::npos) nav = href;
        if (props.find("cover-image") != std::string::npos) cover = href;
        if (Attr(item, "media-type") == "application/x-dtbncx+xml") ncx = href;
    }
    // Used only when no item is marked as cover-image. The id may lead to a page instead of a
    // picture, so the name must look like a picture's; ".jp" covers both ".jpg" and ".jpeg". With
    // "cover.xhtml" the cover stays empty.
    if (cover.empty() && !cover_id.empty() && href_of.count(cover_id)) {
        std::string candidate = href_of[cover_id];
        std::string lower = candidate;
        for (char& c : lower) c = char(tolower(c));
        if (lower.find(".jp") != std::string::npos || lower.find(".png") != std::string::npos ||
            lower.find(".gif") != std::string::npos)
            cover = candidate;
    }
    // The spine may name the NCX by its item id, which helps when the media type did not give it
    // away.
    if (ncx.empty() && !Attr(*spine, "toc").empty() && href_of.count(Attr(*spine, "toc")))
        ncx = href_of[Attr(*spine, "toc")];

    for (const Node& ref : spine->children) {
        if (!ref.is_element() || Name(ref) != "itemref") continue;
        std::string id = Attr(ref, "idref");
        if (!href_of.count(id)) {
            *error = "the spine names an item that the manifest lacks: " + id;
            return std::nullopt;
        }
        std::string file = href_of[id];
        std::optional<Node> page = epub.Parse(file, error);
        if (!page) return std::nullopt;
        // Nothing is open at this point, so this is the number of the chapter's first block, the
        // one that MarkPageBreak marks after the walk.
        size_t first = doc.blocks.size();
        epub.StartFile(file);
        const Node* body = Find(*page, "body");
        // Without a body the children of the root are walked instead.
        if (!body) body = &*page;
        if (!epub.Walk(body->children, file, Run(), 0, error)) return std::nullopt;
        epub.EndBlock();
        epub.MarkPageBreak(first);
    }

    std::vector<TocEntry> toc;
    // The navigation document is preferred, and the NCX is read only when there is none. If the
    // file chosen cannot be read or parsed, the whole book fails.
    if (!nav.empty()) {
        std::optional<Node> navdoc = epub.Parse(nav, error);
        if (!navdoc) return std::nullopt;
        // Looks for the list marked as the contents first, since the document may hold other nav
        // elements, and otherwise takes the first one.
        const Node* n = Find(*navdoc, "nav", "type", "toc");
        if (!n) n = Find(*navdoc, "nav");
        NavList(Child(n, "ol"), 0, nav, &toc);
    } else if (!ncx.empty()) {
        std::optional<Node> ncxdoc = epub.Parse(ncx, error);
        if (!ncxdoc) return std::nullopt;
        NcxPoints(Find(*ncxdoc, "navMap"), 0, ncx, &toc);
    }
    for (const TocEntry& e : toc) {
        std::string file = e.href.substr(0, e.href.find('#'));
        size_t block;
        // The exact place is tried first. If "text/a.xhtml#s2" names an unknown id, the entry
        // opens at the start of "text/a.xhtml".
        if (epub.anchors_.count(e.href))
            block = epub.anchors_[e.href];
        else if (epub.files_.count(file))
            block = epub.files_[file];
        else
            continue;  // an entry outside the spine
        doc.contents.push_back({e.title, e.level, block});
    }
    // Also reached when there was a list but none of its entries led into the spine.
    if (doc.contents.empty()) ContentsFromHeadings(&doc);
    if (!cover.empty()) {
        // A cover that is named but cannot be read fails the book, while one that is not named
        // just leaves the field empty.
        auto bytes = epub.Read(cover, error);
        if (!bytes) return std::nullopt;
        doc.cover = std::move(*bytes);
    }
    if (doc.title.empty()) doc.title = path;
    return doc;
}

}  // namespace tomelo::pack
