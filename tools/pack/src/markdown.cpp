/*
 * Turns a Markdown or plain text file into a Document in a single pass over its lines. Both
 * readers load the file through ReadFile, which refuses text that is not UTF-8, and collect
 * neighbouring lines in a paragraph buffer that a local flush turns into a block. In Markdown,
 * anything that is not running text (a fence, blank line, heading, picture or list item) must
 * flush first, or blocks would come out of order. A failure fills `error` and returns nothing, so
 * a half-read document never reaches the caller.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats.h"
#include "utf8_path.h"

namespace tomelo::pack {
namespace {

std::optional<std::string> ReadFile(const std::string& path, std::string* error) {
    std::ifstream in(Utf8Path(path), std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return std::nullopt;
    }
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    // A leading byte order mark would otherwise sit before the first character and hide a "#" or a
    // fence on the first line.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    if (!IsUtf8(text)) {
        *error = path + " is not UTF-8 text";
        return std::nullopt;
    }
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            // Drops the "\r" of a "\r\n" line end, so Windows files give the same lines.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Text after the last "\n" still counts as a line, while a final "\n" adds no empty one:
    // "a\nb" and "a\nb\n" both give two lines.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    // For "  ab " the first kept index is 2 and the last is 3, so the length is 3 - 2 + 1 = 2.
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Inline marks: **bold**, *italic* or _italic_, `code`.
std::vector<Run> Inline(const std::string& text) {
    std::vector<Run> runs;
    Run current;
    // Closes the run under the marks in force so far, so it must be called before a mark is
    // toggled. Only the text is cleared; the marks carry over into the next run.
    auto flush = [&] {
        if (!current.text.empty()) runs.push_back(current);
        current.text.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        // Tested before the single "*", which would otherwise take "**" as two italic toggles.
        // Inside `code` both stay literal.
        if (text.compare(i, 2, "**") == 0 && !current.monospace) {
            flush();
            current.bold = !current.bold;
            ++i;
        } else if ((text[i] == '*' || text[i] == '_') && !current.monospace &&
                   (text[i] == '*' || i == 0 || text[i - 1] == ' ' || current.italic)) {
            flush();
            current.italic = !current.italic;
        } else if (text[i] == '`') {
            flush();
            current.monospace = !current.monospace;
        } else {
            current.text += text[i];
        }
    }
    // A mark that is never closed stays in force up to the end of the text.
    flush();
    return runs;
}

}  // namespace

std::optional<Document> ReadMarkdown(const std::string& path, std::string* error) {
    auto text = ReadFile(path, error);
    if (!text) return std::nullopt;
    Document doc;
    doc.title = PathUtf8(Utf8Path(path).stem());
    std::filesystem::path folder = Utf8Path(path).parent_path();
    std::string paragraph;
    auto flush = [&] {
        std::string p = Trim(paragraph);
        paragraph.clear();
        if (p.empty()) return;
        doc.blocks.push_back({0, Inline(p), -1, false});
    };
    bool fenced = false;
    bool title_taken = false;
    for (const std::string& raw : Lines(*text)) {
        // Tested on the untrimmed line, so an indented fence is ordinary text. Whatever follows
        // the backquotes on that line is dropped.
        if (raw.rfind("```", 0) == 0) {
            flush();
            fenced = !fenced;
            continue;
        }
        if (fenced) {
            Run run;
            // Each fenced line becomes its own block with its indentation kept; an empty line
            // becomes one space so that its run still holds text.
            run.text = raw.empty() ? " " : raw;
            run.monospace = true;
            doc.blocks.push_back({0, {run}, -1, false});
            continue;
        }
        std::string line = Trim(raw);
        if (line.empty()) {
            flush();
            continue;
        }
        size_t hashes = 0;
        while (hashes < line.size() && line[hashes] == '#') ++hashes;
        // "###" followed by a space gives level 3; seven hashes, or "#tag" without the space, fall
        // through to the paragraph text.
        if (hashes >= 1 && hashes <= 6 && hashes < line.size() && line[hashes] == ' ') {
            flush();
            std::string title = Trim(line.substr(hashes));
            // The first level 1 heading replaces the title taken from the file name; later ones
            // are only headings.
            if (!title_taken && hashes == 1) {
                doc.title = title;
                title_taken = true;
            }
            // Must come before the heading's block is added: the size at this moment is the index
            // that block will get.
            doc.contents.push_back({title, int(hashes) - 1, doc.blocks.size()});
            Run run;
            run.text = title;
            doc.blocks.push_back({int(hashes), {run}, -1, false});
            continue;
        }
        if (line.rfind("![", 0) == 0) {
            size_t close = line.find("](");
            size_t end = line.find(')', close == std::string::npos ? 0 : close);
            // A line that starts like a picture but lacks "](" or ")" goes on as ordinary text.
            if (close != std::string::npos && end != std::string::npos) {
                flush();
                std::filesystem::path image =
                    folder / Utf8Path(line.substr(close + 2, end - close - 2));
                std::ifstream in(image, std::ios::binary);
                if (!in) {
                    *error = "missing picture " + PathUtf8(image);
                    return std::nullopt;
                }
                std::stringstream s;
                s << in.rdbuf();
                doc.images.push_back(s.str());
                // The picture was just appended, so its index is the size minus one; text blocks
                // carry -1 there.
                doc.blocks.push_back({0, {}, int(doc.images.size()) - 1, false});
                continue;
            }
        }
        if (line.rfind("- ", 0) == 0 || line.rfind("* ", 0) == 0) {
            flush();
            paragraph = "• " + line.substr(2);
            flush();
            continue;
        }
        paragraph += (paragraph.empty() ? "" : " ") + line;
    }
    flush();
    return doc;
}

// Here nothing is markup: lines are trimmed and joined with one space until a blank line, and each
// paragraph becomes a single run.
std::optional<Document> ReadText(const std::string& path, std::string* error) {
    auto text = ReadFile(path, error);
    if (!text) return std::nullopt;
    Document doc;
    doc.title = PathUtf8(Utf8Path(path).stem());
    std::string paragraph;
    auto flush = [&] {
        if (paragraph.empty()) return;
        Run run;
        run.text = paragraph;
        doc.blocks.push_back({0, {run}, -1, false});
        paragraph.clear();
    };
    for (const std::string& raw : Lines(*text)) {
        std::string line = Trim(raw);
        if (line.empty()) {
            flush();
            continue;
        }
        paragraph += (paragraph.empty() ? "" : " ") + line;
    }
    flush();
    return doc;
}

}  // namespace tomelo::pack
