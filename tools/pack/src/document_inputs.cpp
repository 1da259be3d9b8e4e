/*
 * Checks a document, and for Markdown rewrites it, before one of the packer's readers opens it.
 * Markdown is cut into lines, its picture lines become files of a scratch folder, and the packer
 * reads the rewritten copy beside them; plain text and EPUB files are only measured and then read
 * where they lie. A reader here answers with the document or with nothing, and then the
 * InputRefusal holds the reason, with over_limit set where a line or the spine's total is too
 * long. The functions share no state beyond what is passed in, and the scratch folder lives just
 * as long as one call.
 */
#include "document_inputs.h"

#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "base64.h"
#include "formats.h"
#include "utf8_path.h"
#include "xml_tree.h"
#include "zip_reader.h"

namespace tomelo::service {
namespace {

namespace fs = std::filesystem;

// A folder made for the length of one reading (in the system's folder for temporary files:
// TMPDIR, else /tmp, on Linux), its owner's only, removed with everything in it. An empty path
// when none could be made.
class ScratchFolder {
public:
    // Twelve random hex digits make up the end of the name, and a name already taken leads to
    // another try, sixteen at most. When every try fails or the system reports an error, path_
    // stays empty, which the caller must test before using it.
    ScratchFolder() {
        std::error_code ec;
        fs::path temp = fs::temp_directory_path(ec);
        if (ec) return;
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            static constexpr char kDigits[] = "0123456789abcdef";
            std::string name = "tomelo-input-";
            for (int i = 0; i < 12; ++i) name += kDigits[random() % 16];
            // create_directory says false, without an error, when the name is taken.
            if (fs::create_directory(temp / name, ec)) {
                fs::permissions(temp / name, fs::perms::owner_all, fs::perm_options::replace, ec);
                // Set only after this object has made the folder itself, so the destructor never
                // removes a folder that was there before.
                path_ = temp / name;
                return;
            }
            if (ec) return;
        }
    }
    // The error code form reports a failed removal through ec instead of throwing, which a
    // destructor must not do.
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // A copy would hold the same path, and the first of the two to go would remove the folder
    // under the other.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// An empty file gives an empty string, not nothing: inserting from an empty buffer marks only the
// string stream as failed, and that state is not looked at.
std::optional<std::string> ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool WriteWhole(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing writes out what is still buffered, so a full disk shows in the stream's state before
    // it is tested.
    out.close();
    return bool(out);
}

// Cuts spaces and tabs only; a line made of nothing else gives an empty string.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

std::string Lower(std::string text) {
    // The cast keeps bytes above 127 from reaching tolower as negative numbers, for which it is
    // undefined.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The shift rounds down: 262144 bytes give "256 KB", and 1023 bytes give "0 KB".
std::string Kilobytes(size_t bytes) {
    return std::to_string(bytes >> 10) + " KB";
}

// The packer's messages name the scratch copy; the reader of the message knows the document.
std::string Unscratched(std::string message, const fs::path& copy, const fs::path& file) {
    // The same UTF-8 form of the path that the packer's reader was given, so that its messages can
    // be matched by plain text.
    const std::string name = pack::PathUtf8(copy);
    for (size_t at; (at = message.find(name)) != std::string::npos;)
        message.replace(at, name.size(), pack::PathUtf8(file));
    return message;
}

std::string LongLineReason(const InputLimits& limits) {
    return "a line of the document is longer than " + Kilobytes(limits.line_bytes) +
           " (the service's limit)";
}

}  // namespace

// Counts bytes since the last "\n", which is itself not counted, though a "\r" before it is:
// "abc\r\nde" gives 4.
size_t LongestLine(std::string_view text) {
    size_t longest = 0, current = 0;
    for (char c : text) {
        current = c == '\n' ? 0 : current + 1;
        if (current > longest) longest = current;
    }
    return longest;
}

// Space, tab and both line break characters set the count back to 0: "ab cde\tf" gives 3. It
// counts bytes, so a letter outside ASCII adds more than one.
size_t LongestWord(std::string_view text) {
    size_t longest = 0, current = 0;
    for (char c : text) {
        current = (c == ' ' || c == '\n' || c == '\r' || c == '\t') ? 0 : current + 1;
        if (current > longest) longest = current;
    }
    return longest;
}

// For "data:image/png;base64,AAAA" the header is "image/png;base64" and the data "AAAA", which
// decodes to three bytes. The picture type in the header is not looked at, only its ending.
std::optional<std::string> DataUriBytes(std::string_view uri, size_t max_bytes) {
    if (uri.size() < 5 || Lower(std::string(uri.substr(0, 5))) != "data:") return std::nullopt;
    size_t comma = uri.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    // The first five characters were checked to be "data:", so the comma stands at 5 or later and
    // the subtraction cannot wrap around.
    std::string header = Lower(std::string(uri.substr(5, comma - 5)));
    if (header.size() < 7 || header.compare(header.size() - 7, 7, ";base64") != 0)
        return std::nullopt;
    std::string_view data = uri.substr(comma + 1);
    // Four base64 characters stand for three bytes, so 400 characters count as 300. Testing this
    // first avoids copying and decoding a picture that is far too large; the exact size is tested
    // after decoding.
    if (data.size() / 4 * 3 > max_bytes) return std::nullopt;
    std::string compact;
    for (char c : data)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
    auto bytes = DecodeBase64(compact);
    if (!bytes || bytes->empty() || bytes->size() > max_bytes) return std::nullopt;
    return bytes;
}

// The name is judged first as text alone, then step by step on the disk, and the file is opened
// last. Each return without bytes sets why, in words that fit after "is not read: ".
std::optional<std::string> ReadFileBeneath(const fs::path& folder, const std::string& relative,
                                           size_t max_bytes, std::string* why) {
    // On Windows a backslash also parts the steps, and a colon names a drive or a stream.
    constexpr bool kWindows =
#ifdef _WIN32
        true;
#else
        false;
#endif
    // Elsewhere than on Windows a backslash is an ordinary character of a file name.
    auto separator = [&](char c) { return c == '/' || (kWindows && c == '\\'); };
    if (relative.empty() || separator(relative[0]) ||
        (kWindows && relative.find(':') != std::string::npos)) {
        *why = "an absolute path";
        return std::nullopt;
    }
    std::vector<std::string> steps;
    // Runs until start is past the end, so that the last step is taken too. "a//./b.png" gives the
    // steps "a" and "b.png", since empty steps and "." are dropped.
    for (size_t start = 0; start <= relative.size();) {
        size_t end = start;
        while (end < relative.size() && !separator(relative[end])) ++end;
        std::string step = relative.substr(start, end - start);
        start = end + 1;
        // Refused even where it would stay inside the folder, as in "a/../b.png".
        if (step == "..") {
            *why = "a path through \"..\"";
            return std::nullopt;
        }
        if (!step.empty() && step != ".") steps.push_back(step);
    }
    if (steps.empty()) {
        *why = "not a file";
        return std::nullopt;
    }
    std::error_code ec;
    // A document named without a folder has an empty parent path, which means the current folder.
    // The status call here follows links, so the starting folder may itself be a link; the steps
    // below it may not.
    fs::path at = folder.empty() ? fs::path(".") : folder;
    if (!fs::is_directory(fs::status(at, ec))) {
        *why = "its folder cannot be opened";
        return std::nullopt;
    }
    // Every step is looked at without following it, so that no link leads out of the folder.
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        at /= pack::Utf8Path(steps[i]);
        // A status that cannot be determined counts as not existing, so a step that may not be
        // looked at is also reported as "no such file".
        fs::file_status step = fs::symlink_status(at, ec);
        if (!fs::is_directory(step)) {
            *why = !fs::exists(step)      ? "no such file"
                   : fs::is_symlink(step) ? "a path through a link"
                                          : "a path through a file";
            return std::nullopt;
        }
    }
    at /= pack::Utf8Path(steps.back());
    fs::file_status end = fs::symlink_status(at, ec);
    if (!fs::exists(end)) {
        *why = "no such file";
        return std::nullopt;
    }
    // A link is not a regular file by this status either; testing it first only gives the more
    // exact reason.
    if (fs::is_symlink(end)) {
        *why = "a link";
        return std::nullopt;
    }
    if (!fs::is_regular_file(end)) {
        *why = "not a regular file (a device, a pipe or a folder)";
        return std::nullopt;
    }
    // On an error the returned size means nothing, so ec is tested before it.
    uint64_t size = fs::file_size(at, ec);
    if (ec || size > max_bytes) {
        *why = ec ? "no such file" : "larger than " + std::to_string(max_bytes >> 20) + " MB";
        return std::nullopt;
    }
    std::ifstream in(at, std::ios::binary);
    if (!in) {
        *why = "no such file";
        return std::nullopt;
    }
    // At most the limit, whatever the file has become since it was looked at.
    std::string bytes(size_t(size), '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    // Keeps what was really read; if the file has shrunk meanwhile, the string gets shorter
    // instead of ending in zero bytes.
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

std::optional<pack::Document> ReadMarkdownDocument(const fs::path& file, PictureSource source,
                                                   const InputLimits& limits,
                                                   InputRefusal* refusal) {
    auto text = ReadWhole(file);
    if (!text) {
        refusal->reason = "cannot read " + pack::PathUtf8(file);
        return std::nullopt;
    }
    // Must outlive the call of the packer's reader below, which opens the copy and its pictures in
    // this folder.
    ScratchFolder scratch;
    if (scratch.path().empty()) {
        refusal->reason = "no room for reading the document";
        return std::nullopt;
    }
    // The lines as the packer's reader splits them: at "\n", without a "\r" before it; a picture
    // line is one outside a fence whose trimmed text starts with "![" and has "](" and a ")".
    std::string rewritten;
    bool fenced = false;
    int pictures = 0;
    size_t start = 0;
    // A last line without "\n" is taken up to the end of the text, and a final "\n" does not add
    // an empty line.
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string raw = text->substr(start, end - start);
        start = end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // Tested on the untrimmed line, so an indented fence mark does not switch the state.
        // Inside a fence a picture line is ordinary text and is kept as it stands.
        if (raw.rfind("```", 0) == 0) fenced = !fenced;
        std::string line = Trim(raw);
        size_t close = line.find("](");
        // Searching from "](" on keeps a ")" in the picture's description from ending the address:
        // in "![a (b)](c.png)" close is 7 and paren is 14, so the target is the 5 characters
        // "c.png".
        size_t paren = line.find(')', close == std::string::npos ? 0 : close);
        bool picture = !fenced && line.rfind("![", 0) == 0 && close != std::string::npos &&
                       paren != std::string::npos;
        if (!picture) {
            // Only lines that are passed on have to keep the limit. A picture line with a data URI
            // may be far longer, but a short line takes its place.
            if (raw.size() > limits.line_bytes) {
                refusal->reason = LongLineReason(limits);
                refusal->over_limit = true;
                return std::nullopt;
            }
            rewritten += raw + "\n";
            continue;
        }
        std::string target = line.substr(close + 2, paren - close - 2);
        std::optional<std::string> bytes = DataUriBytes(target, limits.picture_bytes);
        // A target that starts with "data:" but could not be decoded, or is too large, is never
        // tried as a path; it falls through to being left out.
        if (!bytes && source == PictureSource::BesideFile && Lower(target).rfind("data:", 0) != 0) {
            std::string why;
            bytes = ReadFileBeneath(file.parent_path(), target, limits.picture_bytes, &why);
            if (!bytes) {
                // The administrator's own file: say which picture was not read, and why.
                refusal->reason = "the picture " + target + " is not read: " + why +
                                  " (pictures come from the document's folder only)";
                return std::nullopt;
            }
        }
        // A picture that may not be read is left out, as a missing one in HTML is.
        if (!bytes) continue;
        // Names count from "picture-1" and do not come from the document. The description between
        // the brackets is not carried over.
        std::string name = "picture-" + std::to_string(++pictures);
        if (!WriteWhole(scratch.path() / name, *bytes)) {
            refusal->reason = "no room for reading the document";
            return std::nullopt;
        }
        rewritten += "![](" + name + ")\n";
    }
    // The same file name, so that a document without a heading keeps its title.
    fs::path copy = scratch.path() / file.filename();
    if (!WriteWhole(copy, rewritten)) {
        refusal->reason = "no room for reading the document";
        return std::nullopt;
    }
    std::string error;
    auto document = pack::ReadMarkdown(pack::PathUtf8(copy), &error);
    if (!document) refusal->reason = Unscratched(error, copy, file);
    return document;
}

std::optional<pack::Document> ReadTextDocument(const fs::path& file, const InputLimits& limits,
                                               InputRefusal* refusal) {
    auto text = ReadWhole(file);
    if (!text) {
        refusal->reason = "cannot read " + pack::PathUtf8(file);
        return std::nullopt;
    }
    // The whole text is measured as stored, so here a "\r" at the end of a line counts towards the
    // limit, unlike in the Markdown reader.
    if (LongestLine(*text) > limits.line_bytes) {
        refusal->reason = LongLineReason(limits);
        refusal->over_limit = true;
        return std::nullopt;
    }
    std::string error;
    auto document = pack::ReadText(pack::PathUtf8(file), &error);
    if (!document) refusal->reason = error;
    return document;
}

namespace {

// The first element named so (by its local name), `n` itself or one inside it.
const xml::Node* FindElement(const xml::Node& n, const std::string& name) {
    // Goes depth first in document order. The pointer leads into the caller's tree and is valid
    // only as long as that tree is.
    if (n.is_element() && n.local == name) return &n;
    for (const xml::Node& child : n.children)
        if (const xml::Node* found = FindElement(child, name)) return found;
    return nullptr;
}

// A missing entry, one over 16 MB, one that fails to unpack and one with broken XML all give
// nothing, and the cause is not passed on.
std::optional<xml::Node> ParseEntry(pack::ZipReader& zip, const std::string& name) {
    const pack::ZipEntry* entry = zip.Find(name);
    if (!entry || entry->size > (uint64_t(16) << 20)) return std::nullopt;
    std::string error;
    std::optional<std::string> data = zip.Read(name, &error);
    if (!data) return std::nullopt;
    xml::ParseError failure;
    return xml::Parse(*data, &failure);
}

// An href of the package document as a name in the archive (the folder of the package
// document, "." and ".." steps, percent escapes), as the packer resolves it.
std::string ArchiveName(const std::string& base, std::string href) {
    // With the base "OEBPS/content.opf", the href "../text/a%20b.xhtml#c" loses "#c", becomes
    // "OEBPS/../text/a%20b.xhtml" and ends as "text/a b.xhtml". A base without a slash has an
    // empty folder, and ".." at the top of the archive is dropped.
    href = href.substr(0, href.find('#'));
    std::string path =
        href.rfind('/', 0) == 0 ? href.substr(1) : base.substr(0, base.rfind('/') + 1) + href;
    std::vector<std::string> parts;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
    }
    std::string joined;
    for (const auto& p : parts) joined += (joined.empty() ? "" : "/") + p;
    // Escapes are decoded after the path is split, so a "%2F" does not make a new step. A "%"
    // without two hex digits behind it stays as it is.
    std::string plain;
    for (size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] == '%' && i + 2 < joined.size() && std::isxdigit(uint8_t(joined[i + 1])) &&
            std::isxdigit(uint8_t(joined[i + 2]))) {
            plain += char(std::strtol(joined.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            plain += joined[i];
        }
    }
    return plain;
}

// The bytes the spine makes the reader take in, each chapter as often as it is named; nothing
// when the package cannot be read here (the packer's reader then says why).
std::optional<uint64_t> SpineBytes(const fs::path& file) {
    std::string reason;
    std::optional<pack::ZipReader> zip = pack::ZipReader::OpenFile(pack::PathUtf8(file), &reason);
    if (!zip) return std::nullopt;
    // The way to the chapters: the container file names the package document, whose manifest gives
    // each item's file and whose spine names items by id.
    auto container = ParseEntry(*zip, "META-INF/container.xml");
    const xml::Node* rootfile = container ? FindElement(*container, "rootfile") : nullptr;
    std::string opf_path = rootfile ? rootfile->AttributeValue("full-path") : "";
    auto opf = opf_path.empty() ? std::nullopt : ParseEntry(*zip, opf_path);
    if (!opf) return std::nullopt;
    const xml::Node* manifest = FindElement(*opf, "manifest");
    const xml::Node* spine = FindElement(*opf, "spine");
    if (!manifest || !spine) return std::nullopt;
    // Sizes by item id, taken from the archive's entries without unpacking the chapters. An item
    // whose file is not in the archive gets no size.
    std::map<std::string, uint64_t> size_of;
    for (const xml::Node& item : manifest->children) {
        if (!item.is_element() || item.local != "item") continue;
        std::string name = ArchiveName(opf_path, item.AttributeValue("href"));
        if (const pack::ZipEntry* entry = zip->Find(name))
            size_of[item.AttributeValue("id")] = entry->size;
    }
    // A chapter of 1 MB that the spine names three times adds 3 MB, because the packer's reader
    // walks it three times. An id without a known size adds nothing.
    uint64_t total = 0;
    for (const xml::Node& ref : spine->children) {
        if (!ref.is_element() || ref.local != "itemref") continue;
        auto found = size_of.find(ref.AttributeValue("idref"));
        if (found != size_of.end()) total += found->second;
    }
    return total;
}

}  // namespace

std::optional<pack::Document> ReadEpubDocument(const fs::path& file, const InputLimits& limits,
                                               InputRefusal* refusal) {
    auto spine = SpineBytes(file);
    if (spine && *spine > limits.epub_text_bytes) {
        refusal->reason = "the chapters of the EPUB add up to more than " +
                          std::to_string(limits.epub_text_bytes >> 20) +
                          " MB (the service's limit)";
        refusal->over_limit = true;
        return std::nullopt;
    }
    std::string error;
    auto document = pack::ReadEpub(pack::PathUtf8(file), &error);
    // The reader was given the document itself and not a copy, so its message needs no change of
    // names.
    if (!document) refusal->reason = error;
    return document;
}

}  // namespace tomelo::service
