/*
 * Turns a book's bookmarks, notes, deletions and renames into a small tab-separated text and back,
 * and lays them over the synchronised lists for display. Loading checks the file before it is read
 * and decodes it into a LocalMarks; saving encodes the whole struct again. MergeBookmarks builds
 * rows that carry vector positions into that struct, and RemoveBookmark and RenameBookmark use
 * these positions to find what to change. A removal shifts positions, so rows have to be built
 * again after it. Entries have no ids: every comparison, including the three-way merge, goes by
 * page, text and, where there is one, occurrence.
 */
#include "reader/local_marks.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <functional>

#include "shell/files.h"
#include "shell/line_fields.h"
#include "shell/text.h"

namespace reader {

namespace {

// Compared as a whole line, so another number after the name makes decoding fail instead of
// reading the entries that follow.
constexpr std::string_view kFirstLine = "TomeloMarks 1";
constexpr int kLastPage = 65535;
// A marks file is small; anything far larger is not one of ours.
constexpr size_t kLargestFile = 16 * 1024 * 1024;

// A page number of 1 to 5 digits within 1 ... 65535; 0 otherwise.
int ParsePage(std::string_view field) {
    // The digit test refuses signs and spaces, which atoi would accept, and the length limit keeps
    // the value well within an int.
    if (field.empty() || field.size() > 5 ||
        !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    // A string_view need not end in a null character, and atoi needs one, hence the temporary
    // string.
    const int page = std::atoi(std::string(field).c_str());
    // Five digits reach 99999, so the range still has to be checked: "65536" and "0" give 0, while
    // "00012" gives 12.
    return page >= 1 && page <= kLastPage ? page : 0;
}

// An occurrence of 1 to 5 digits; -1 for anything else (an entry of an earlier version).
int ParseOccurrence(std::string_view field) {
    if (field.empty() || field.size() > 5 ||
        !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Unlike a page, an occurrence may be 0 (the first of the identical ones), so failure
        // needs a value below it.
        return -1;
    }
    return std::atoi(std::string(field).c_str());
}

// Writes its own leading tab, so that -1 leaves no trace in the line; decoding then finds the
// field absent and gives -1 again.
void Occurrence(std::string& out, int occurrence) {
    if (occurrence >= 0) {
        out += '\t';
        out += std::to_string(occurrence);
    }
}

// Leaves the line open: removals and renames still append fields, and the caller adds the line
// feed after them.
void Line(std::string& out, char kind, int page, const std::wstring& text) {
    out += kind;
    out += '\t';
    out += std::to_string(page);
    out += '\t';
    // Escaping keeps a tab or line feed inside the text from being taken for a separator when the
    // file is split again.
    out += EscapeField(text);
}

bool SameMark(const MarkItem& a, const MarkItem& b) {
    return a.page == b.page && a.text == b.text;
}

}  // namespace

// Nothing is put between folder and number, so the folder must end with its separator: "C:\Data\"
// and 12 give "C:\Data\12.lmk".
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
    for (const BookmarkRemoval& item : marks.removed) {
        Line(out, 'D', item.page, item.text);
        Occurrence(out, item.occurrence);
        out += '\n';
    }
    // The new name comes before the optional occurrence: page 12, "Old" renamed to "New", first of
    // its kind, becomes R, 12, Old, New, 0. Decoding relies on these positions.
    for (const BookmarkRename& rename : marks.renamed) {
        Line(out, 'R', rename.bookmark.page, rename.bookmark.text);
        out += '\t';
        out += EscapeField(rename.name);
        Occurrence(out, rename.occurrence);
        out += '\n';
    }
    return out;
}

bool DecodeLocalMarks(std::string_view bytes, LocalMarks& marks) {
    // Cleared before anything is checked, so a refused text leaves no entries of an earlier load
    // behind.
    marks = LocalMarks{};
    // A file saved again by a text editor may begin with the UTF-8 byte-order mark.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // Text shorter than the mark is no problem: substr cuts the length to what is there, and the
    // comparison fails.
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        bytes.remove_prefix(kByteOrderMark.size());
    }
    std::vector<std::string_view> lines = SplitAt(bytes, '\n');
    // Drops the carriage return of a CR LF line end. One that belongs to a text is written
    // escaped, so a bare one at the end is never part of an entry.
    auto trimmed = [](std::string_view line) {
        return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
    };
    if (lines.empty() || trimmed(lines.front()) != kFirstLine) {
        return false;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = SplitAt(trimmed(lines[i]), '\t');
        // Empty lines end here too, having fewer than three fields. The kind must be exactly one
        // character, so "BX" is not read as a B entry.
        if (fields.size() < 3 || fields[0].size() != 1) {
            continue;
        }
        const int page = ParsePage(fields[1]);
        if (page == 0) {
            continue;
        }
        MarkItem item{UnescapeField(fields[2]), page};
        switch (fields[0][0]) {
            case 'B':
                marks.bookmarks.push_back(std::move(item));
                break;
            case 'N':
                marks.notes.push_back(std::move(item));
                break;
            case 'D': {
                BookmarkRemoval removal;
                // Assigns only the MarkItem part of the removal; the occurrence is set separately
                // from the optional fourth field.
                static_cast<MarkItem&>(removal) = std::move(item);
                removal.occurrence = fields.size() >= 4 ? ParseOccurrence(fields[3]) : -1;
                marks.removed.push_back(std::move(removal));
                break;
            }
            case 'R':
                // A rename without a new name says nothing and is dropped; a missing or unreadable
                // occurrence still keeps the entry, with -1.
                if (fields.size() >= 4) {
                    marks.renamed.push_back(
                        BookmarkRename{std::move(item), UnescapeField(fields[3]),
                                       fields.size() >= 5 ? ParseOccurrence(fields[4]) : -1});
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
        const DWORD error = ::GetLastError();
        // Nothing made here yet; a file that is there but cannot be looked at is not read.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        return true;  // a folder in its place is no marks file: there are none to keep
    }
    // Looked at before reading, so an oversized file never gets into memory. A non-zero high part
    // alone means 4 GB or more.
    if (attributes.nFileSizeHigh != 0 || attributes.nFileSizeLow > kLargestFile) {
        return false;
    }
    std::string bytes;
    // If reading fails, the marks are still empty from the reset at the top, as they are when
    // decoding refuses the text.
    return ReadWholeFile(path, bytes) && DecodeLocalMarks(bytes, marks);
}

namespace {

// The occurrence counts here, so deleting the first and deleting the second of two identical
// bookmarks are two different entries.
bool SameRemoval(const BookmarkRemoval& a, const BookmarkRemoval& b) {
    return SameMark(a, b) && a.occurrence == b.occurrence;
}

// The new name counts as well: renaming a bookmark a second time looks like one entry removed and
// one added, which MergeList pairs up again.
bool SameRename(const BookmarkRename& a, const BookmarkRename& b) {
    return SameMark(a.bookmark, b.bookmark) && a.name == b.name && a.occurrence == b.occurrence;
}

// Equal means the same entries in the same order. The sizes are compared first because this form
// of std::equal reads as many entries of b as a has.
template <typename T, typename Same>
bool SameList(const std::vector<T>& a, const std::vector<T>& b, Same same) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

// The entries of a that b does not have, each entry of b standing for one of a, in a's order.
template <typename T, typename Same>
std::vector<T> Without(const std::vector<T>& a, const std::vector<T>& b, Same same) {
    std::vector<T> rest;
    // Marks which entries of b are spent, so that duplicates are counted and not just found: {X,
    // X} without {X} leaves one X.
    std::vector<bool> used(b.size(), false);
    for (const T& entry : a) {
        bool found = false;
        for (size_t j = 0; j < b.size() && !found; ++j) {
            if (!used[j] && same(entry, b[j])) {
                used[j] = found = true;
            }
        }
        if (!found) {
            rest.push_back(entry);
        }
    }
    return rest;
}

// Theirs with what mine changed against base: the n-th entry mine removed is replaced by the n-th
// entry mine added (a rename or an edited note keeps its place), a removal without such a partner
// is dropped, the additions left over go at the end.
template <typename T, typename Same>
std::vector<T> MergeList(const std::vector<T>& base, const std::vector<T>& mine,
                         const std::vector<T>& theirs, Same same) {
    // Example: base {A, B}, mine {A, C}, theirs {A, B, D}. Removed is {B}, added is {C}; C takes
    // the place of B, and the result is {A, C, D}.
    const std::vector<T> removed = Without(base, mine, same);
    const std::vector<T> added = Without(mine, base, same);
    std::vector<T> merged = theirs;
    std::vector<bool> placed(added.size(), false);
    for (size_t k = 0; k < removed.size(); ++k) {
        const auto at = std::find_if(merged.begin(), merged.end(),
                                     [&](const T& entry) { return same(entry, removed[k]); });
        if (at == merged.end()) {
            continue;  // removed there too
        }
        // Partners are matched by position alone, not by content. With base {A, B} and mine {B,
        // C}, C lands where A stood although the two may be unrelated; no entry is lost by that,
        // only the order differs.
        if (k < added.size()) {
            *at = added[k];
            placed[k] = true;
        } else {
            merged.erase(at);
        }
    }
    // Picks up additions beyond the number of removals and those whose partner was already gone
    // from theirs, so an edit made here survives a deletion made there.
    for (size_t k = 0; k < added.size(); ++k) {
        if (!placed[k]) {
            merged.push_back(added[k]);
        }
    }
    return merged;
}

}  // namespace

LocalMarks MergeLocalMarks(const LocalMarks& base, const LocalMarks& mine,
                           const LocalMarks& theirs) {
    // More than a shortcut: running the merge on unchanged lists could reorder entries, as
    // additions take the places of removals, while returning mine keeps its order.
    if (SameList(base.bookmarks, theirs.bookmarks, SameMark) &&
        SameList(base.notes, theirs.notes, SameMark) &&
        SameList(base.removed, theirs.removed, SameRemoval) &&
        SameList(base.renamed, theirs.renamed, SameRename)) {
        return mine;  // nobody else changed the file
    }
    LocalMarks merged;
    // The lists are merged independently, so the result can hold both a removal and a rename of
    // one bookmark. MergeBookmarks settles that by applying removals first.
    merged.bookmarks = MergeList(base.bookmarks, mine.bookmarks, theirs.bookmarks, SameMark);
    merged.notes = MergeList(base.notes, mine.notes, theirs.notes, SameMark);
    merged.removed = MergeList(base.removed, mine.removed, theirs.removed, SameRemoval);
    merged.renamed = MergeList(base.renamed, mine.renamed, theirs.renamed, SameRename);
    return merged;
}

DWORD SaveLocalMarks(const std::wstring& path, const LocalMarks& marks) {
    if (marks.Empty()) {
        // A file that is already absent counts as removed, so saving empty marks twice succeeds
        // both times.
        if (::DeleteFileW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND) {
            return ERROR_SUCCESS;
        }
        return ::GetLastError();
    }
    const std::string bytes = EncodeLocalMarks(marks);
    return ReplaceFileContents(path, bytes.data(), bytes.size());
}

// Numbers the duplicates, then resolves each edit to an index in synced, then builds the rows. An
// edit whose bookmark is no longer in synced finds no target and has no effect here, but stays in
// marks.
std::vector<BookmarkRow> MergeBookmarks(const MarkItems& synced, const LocalMarks& marks) {
    // Which of the identical synchronised bookmarks each one is.
    std::vector<int> occurrence(synced.size(), 0);
    // Counts the equal entries before each one: X, Y, X gives 0, 0, 1.
    for (size_t i = 0; i < synced.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            occurrence[i] += SameMark(synced[j], synced[i]) ? 1 : 0;
        }
    }
    // The bookmark an edit names: the one of its occurrence, or (an entry without one) the first
    // that is still free; synced.size() for none.
    auto target = [&](const MarkItem& mark, int wanted, const std::function<bool(size_t)>& free) {
        // Takes the first match in list order. A negative wanted accepts any occurrence, and free
        // keeps two entries from claiming the same bookmark.
        for (size_t i = 0; i < synced.size(); ++i) {
            if (SameMark(synced[i], mark) && free(i) && (wanted < 0 || occurrence[i] == wanted)) {
                return i;
            }
        }
        return synced.size();
    };
    std::vector<bool> removed(synced.size(), false);
    std::vector<size_t> renameOf(synced.size(), BookmarkRow().renameIndex);
    // Entries that name their occurrence first, so that one without cannot take its bookmark.
    for (const bool named : {true, false}) {
        for (const BookmarkRemoval& removal : marks.removed) {
            if ((removal.occurrence >= 0) == named) {
                const size_t i =
                    target(removal, removal.occurrence, [&](size_t at) { return !removed[at]; });
                if (i < synced.size()) {
                    removed[i] = true;
                }
            }
        }
    }
    // Renames are resolved after all removals, as their free test skips deleted bookmarks. With
    // two identical bookmarks and the first deleted, a rename without an occurrence lands on the
    // second.
    for (const bool named : {true, false}) {
        for (size_t r = 0; r < marks.renamed.size(); ++r) {
            const BookmarkRename& rename = marks.renamed[r];
            if ((rename.occurrence >= 0) == named) {
                const size_t i = target(rename.bookmark, rename.occurrence, [&](size_t at) {
                    return !removed[at] && renameOf[at] == BookmarkRow().renameIndex;
                });
                // When several renames name the same bookmark, the first keeps it; the later ones
                // find it taken.
                if (i < synced.size()) {
                    renameOf[i] = r;
                }
            }
        }
    }
    std::vector<BookmarkRow> rows;
    for (size_t i = 0; i < synced.size(); ++i) {
        if (removed[i]) {
            continue;
        }
        BookmarkRow row;
        // The value for "no rename" is the largest size_t, so this one range test also covers rows
        // that were not renamed.
        row.name =
            renameOf[i] < marks.renamed.size() ? marks.renamed[renameOf[i]].name : synced[i].text;
        row.page = synced[i].page;
        row.synced = synced[i];
        // Numbered over the full synchronised list, deleted ones included: if the first of two
        // twins is deleted, the other still carries 1, and a later edit of it is stored with that
        // number.
        row.occurrence = occurrence[i];
        row.renameIndex = renameOf[i];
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

namespace {

// The rename a synchronised row shows (as MergeBookmarks found it), or null.
BookmarkRename* RenameOfRow(LocalMarks& marks, const BookmarkRow& row) {
    // The range test covers both "no rename" and a list that has become shorter; the comparison
    // then makes sure the entry at that position still concerns this row's bookmark. The pointer
    // is valid only until the list of renames changes.
    if (row.renameIndex < marks.renamed.size() &&
        SameMark(marks.renamed[row.renameIndex].bookmark, row.synced)) {
        return &marks.renamed[row.renameIndex];
    }
    return nullptr;
}

}  // namespace

void RemoveBookmark(LocalMarks& marks, const BookmarkRow& row) {
    // A bookmark added here exists nowhere else, so erasing it is enough and no removal entry is
    // written.
    if (row.local) {
        if (row.localIndex < marks.bookmarks.size()) {
            marks.bookmarks.erase(marks.bookmarks.begin() +
                                  static_cast<std::ptrdiff_t>(row.localIndex));
        }
        return;
    }
    // The rename goes together with its bookmark; left in the list, it would have no bookmark to
    // apply to.
    if (BookmarkRename* rename = RenameOfRow(marks, row)) {
        marks.renamed.erase(marks.renamed.begin() + (rename - marks.renamed.data()));
    }
    BookmarkRemoval removal;
    static_cast<MarkItem&>(removal) = row.synced;
    removal.occurrence = row.occurrence;
    marks.removed.push_back(std::move(removal));
}

void RenameBookmark(LocalMarks& marks, const BookmarkRow& row, const std::wstring& name) {
    if (row.local) {
        if (row.localIndex < marks.bookmarks.size()) {
            marks.bookmarks[row.localIndex].text = name;
        }
        return;
    }
    if (BookmarkRename* rename = RenameOfRow(marks, row)) {
        rename->name = name;
        // Ties a rename that came without an occurrence to the very bookmark it was shown on.
        rename->occurrence = row.occurrence;
    } else {
        // Keeps the bookmark as it came, not the name on display, because MergeBookmarks finds it
        // again by the synchronised text.
        marks.renamed.push_back(BookmarkRename{row.synced, name, row.occurrence});
    }
}

namespace {

// Runs through to the end on purpose, since the last match is wanted; end() means the page has no
// note.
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

// Picks the last note, the same one LastNoteOfPage finds, so the text shown is the text
// SetPageNote changes.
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
    // An empty text counts as blank too, as all_of is true for an empty range.
    const bool blank =
        std::all_of(text.begin(), text.end(), [](wchar_t c) { return std::iswspace(c) != 0; });
    auto found = LastNoteOfPage(marks.notes, page);
    if (blank) {
        if (found == marks.notes.end()) {
            return false;
        }
        // Removes only the last note of the page; if there is an earlier one, PageNote returns
        // that from then on.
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
