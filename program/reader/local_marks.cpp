#include "reader/local_marks.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

#include "shell/files.h"
#include "shell/text.h"

namespace reader {

namespace {

constexpr std::string_view kFirstLine = "TomeloMarks 1";
constexpr int kLastPage = 65535;
// A marks file is small; anything far larger is not one of ours.
constexpr size_t kLargestFile = 16 * 1024 * 1024;

std::string Escape(const std::wstring& text) {
    const std::string utf8 = WideToUtf8(text.c_str());
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

std::wstring Unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char next = field[++i];
        out += next == 't' ? '\t' : next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    }
    return Utf8ToWide(out.c_str());
}

std::vector<std::string_view> Split(std::string_view line, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find(separator, start);
        parts.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// A page number of 1 to 5 digits within 1 ... 65535; 0 otherwise.
int ParsePage(std::string_view field) {
    if (field.empty() || field.size() > 5 ||
        !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    const int page = std::atoi(std::string(field).c_str());
    return page >= 1 && page <= kLastPage ? page : 0;
}

void Line(std::string& out, char kind, int page, const std::wstring& text) {
    out += kind;
    out += '\t';
    out += std::to_string(page);
    out += '\t';
    out += Escape(text);
}

bool SameMark(const MarkItem& a, const MarkItem& b) {
    return a.page == b.page && a.text == b.text;
}

}  // namespace

std::wstring LocalMarksPath(const std::wstring& userFolder, int bookId) {
    return userFolder + std::to_wstring(bookId) + L".lmk";
}

std::string EncodeLocalMarks(const LocalMarks& marks) {
    std::string out(kFirstLine);
    out += '\n';
    for (const MarkItem& item : marks.bookmarks) {
        Line(out, 'B', item.page, item.text);
        out += '\n';
    }
    for (const MarkItem& item : marks.notes) {
        Line(out, 'N', item.page, item.text);
        out += '\n';
    }
    for (const MarkItem& item : marks.removed) {
        Line(out, 'D', item.page, item.text);
        out += '\n';
    }
    for (const BookmarkRename& rename : marks.renamed) {
        Line(out, 'R', rename.bookmark.page, rename.bookmark.text);
        out += '\t';
        out += Escape(rename.name);
        out += '\n';
    }
    return out;
}

bool DecodeLocalMarks(std::string_view bytes, LocalMarks& marks) {
    marks = LocalMarks{};
    std::vector<std::string_view> lines = Split(bytes, '\n');
    auto trimmed = [](std::string_view line) {
        return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
    };
    if (lines.empty() || trimmed(lines.front()) != kFirstLine) {
        return false;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = Split(trimmed(lines[i]), '\t');
        if (fields.size() < 3 || fields[0].size() != 1) {
            continue;
        }
        const int page = ParsePage(fields[1]);
        if (page == 0) {
            continue;
        }
        MarkItem item{Unescape(fields[2]), page};
        switch (fields[0][0]) {
            case 'B':
                marks.bookmarks.push_back(std::move(item));
                break;
            case 'N':
                marks.notes.push_back(std::move(item));
                break;
            case 'D':
                marks.removed.push_back(std::move(item));
                break;
            case 'R':
                if (fields.size() >= 4) {
                    marks.renamed.push_back(BookmarkRename{std::move(item), Unescape(fields[3])});
                }
                break;
            default:
                break;
        }
    }
    return true;
}

bool LoadLocalMarks(const std::wstring& path, LocalMarks& marks) {
    marks = LocalMarks{};
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) {
        return true;  // nothing made here yet
    }
    if (attributes.nFileSizeHigh != 0 || attributes.nFileSizeLow > kLargestFile) {
        return false;
    }
    std::string bytes;
    return ReadWholeFile(path, bytes) && DecodeLocalMarks(bytes, marks);
}

DWORD SaveLocalMarks(const std::wstring& path, const LocalMarks& marks) {
    if (marks.Empty()) {
        if (::DeleteFileW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND) {
            return ERROR_SUCCESS;
        }
        return ::GetLastError();
    }
    const std::string bytes = EncodeLocalMarks(marks);
    return ReplaceFileContents(path, bytes.data(), bytes.size());
}

std::vector<BookmarkRow> MergeBookmarks(const MarkItems& synced, const LocalMarks& marks) {
    std::vector<BookmarkRow> rows;
    std::vector<bool> removalUsed(marks.removed.size(), false);
    std::vector<bool> renameUsed(marks.renamed.size(), false);
    for (const MarkItem& item : synced) {
        bool removed = false;
        for (size_t r = 0; r < marks.removed.size() && !removed; ++r) {
            if (!removalUsed[r] && SameMark(marks.removed[r], item)) {
                removalUsed[r] = removed = true;
            }
        }
        if (removed) {
            continue;
        }
        BookmarkRow row;
        row.name = item.text;
        row.page = item.page;
        row.synced = item;
        for (size_t r = 0; r < marks.renamed.size(); ++r) {
            if (!renameUsed[r] && SameMark(marks.renamed[r].bookmark, item)) {
                renameUsed[r] = true;
                row.name = marks.renamed[r].name;
                break;
            }
        }
        rows.push_back(std::move(row));
    }
    for (size_t i = 0; i < marks.bookmarks.size(); ++i) {
        BookmarkRow row;
        row.name = marks.bookmarks[i].text;
        row.page = marks.bookmarks[i].page;
        row.local = true;
        row.localIndex = i;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::wstring> NotesOfPage(const MarkItems& synced, const LocalMarks& marks, int page) {
    std::vector<std::wstring> texts;
    for (const MarkItems* list : {&synced, &marks.notes}) {
        for (const MarkItem& note : *list) {
            if (note.page == page) {
                texts.push_back(note.text);
            }
        }
    }
    return texts;
}

void RemoveBookmark(LocalMarks& marks, const BookmarkRow& row) {
    if (row.local) {
        if (row.localIndex < marks.bookmarks.size()) {
            marks.bookmarks.erase(marks.bookmarks.begin() +
                                  static_cast<std::ptrdiff_t>(row.localIndex));
        }
        return;
    }
    auto rename =
        std::find_if(marks.renamed.begin(), marks.renamed.end(),
                     [&](const BookmarkRename& r) { return SameMark(r.bookmark, row.synced); });
    if (rename != marks.renamed.end()) {
        marks.renamed.erase(rename);
    }
    marks.removed.push_back(row.synced);
}

void RenameBookmark(LocalMarks& marks, const BookmarkRow& row, const std::wstring& name) {
    if (row.local) {
        if (row.localIndex < marks.bookmarks.size()) {
            marks.bookmarks[row.localIndex].text = name;
        }
        return;
    }
    auto rename =
        std::find_if(marks.renamed.begin(), marks.renamed.end(),
                     [&](const BookmarkRename& r) { return SameMark(r.bookmark, row.synced); });
    if (rename != marks.renamed.end()) {
        rename->name = name;
    } else {
        marks.renamed.push_back(BookmarkRename{row.synced, name});
    }
}

namespace {

MarkItems::iterator LastNoteOfPage(MarkItems& notes, int page) {
    auto found = notes.end();
    for (auto it = notes.begin(); it != notes.end(); ++it) {
        if (it->page == page) {
            found = it;
        }
    }
    return found;
}

}  // namespace

std::wstring PageNote(const LocalMarks& marks, int page) {
    std::wstring text;
    for (const MarkItem& note : marks.notes) {
        if (note.page == page) {
            text = note.text;
        }
    }
    return text;
}

bool SetPageNote(LocalMarks& marks, int page, const std::wstring& text) {
    const bool blank =
        std::all_of(text.begin(), text.end(), [](wchar_t c) { return std::iswspace(c) != 0; });
    auto found = LastNoteOfPage(marks.notes, page);
    if (blank) {
        if (found == marks.notes.end()) {
            return false;
        }
        marks.notes.erase(found);
        return true;
    }
    if (found == marks.notes.end()) {
        marks.notes.push_back(MarkItem{text, page});
        return true;
    }
    if (found->text == text) {
        return false;
    }
    found->text = text;
    return true;
}

}  // namespace reader
