// The bookmarks and notes the user makes in the reader, kept per book in the user folder beside
// the synchronised caches: "<id>.lmk", UTF-8 text written atomically. The service has no upload
// for them, so they live here and are shown merged with the synchronised ones: a
// synchronisation replaces the caches, never this file.
//
// File: the line "TomeloMarks 1", then one line per entry, fields separated by tabs, with
// backslash, tab, CR and LF in texts written as \\, \t, \r and \n:
//   B page name                     a bookmark added here (in list order)
//   N page text                     a note written here (in list order)
//   D page name [occurrence]        a synchronised bookmark deleted here
//   R page name newname [occurrence] a synchronised bookmark renamed here
// The occurrence tells identical synchronised bookmarks (same name and page) apart: 0 for the
// first of them in the synchronised list, 1 for the second...; without it (files of earlier
// versions) an entry takes the first one still free. Lines that do not parse are skipped; pages
// outside 1 ... 65535 are refused. A UTF-8 byte-order mark before the first line is allowed.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/shelf_record.h"

namespace reader {

// A synchronised bookmark deleted here: the bookmark as it came and which of the identical ones
// it is (-1: the first one still free).
struct BookmarkRemoval : MarkItem {
    int occurrence = -1;
};

struct BookmarkRename {
    MarkItem bookmark;    // the synchronised bookmark as it came
    std::wstring name;    // the name given here
    int occurrence = -1;  // which of the identical ones (-1: the first one still free)
};

struct LocalMarks {
    MarkItems bookmarks;
    MarkItems notes;
    std::vector<BookmarkRemoval> removed;
    std::vector<BookmarkRename> renamed;

    bool Empty() const {
        return bookmarks.empty() && notes.empty() && removed.empty() && renamed.empty();
    }
};

// "<user folder><id>.lmk".
std::wstring LocalMarksPath(const std::wstring& userFolder, int bookId);

std::string EncodeLocalMarks(const LocalMarks& marks);
// Reads what parses; false when the text is not a marks file at all (marks left empty).
bool DecodeLocalMarks(std::string_view bytes, LocalMarks& marks);

// A missing file gives empty marks (true); one that cannot be read (held by another program) or
// is not a marks file false, the marks then empty: such a file must not be replaced.
bool LoadLocalMarks(const std::wstring& path, LocalMarks& marks);
// The marks of a file that another copy of the program may have changed since this one read it
// as base: what mine changed against base, applied to theirs (what the file holds now). Entries
// mine removed go from theirs, entries mine added are added (in place of the ones they replace,
// for a rename or an edited note), everything else of theirs stays. Theirs equal to base gives
// mine as it is.
LocalMarks MergeLocalMarks(const LocalMarks& base, const LocalMarks& mine,
                           const LocalMarks& theirs);
// Replaces the file (temporary file, then a move); ERROR_SUCCESS or the Win32 error, the old
// file untouched on failure. Empty marks remove the file.
DWORD SaveLocalMarks(const std::wstring& path, const LocalMarks& marks);

// One row of the bookmark list.
struct BookmarkRow {
    std::wstring name;
    int page = 0;
    bool local = false;
    size_t localIndex = 0;  // local rows: index in LocalMarks::bookmarks
    MarkItem synced;        // synchronised rows: the bookmark as it came
    int occurrence = 0;     // synchronised rows: which of the identical ones (from 0)
    // Synchronised rows renamed here: index of the rename in LocalMarks::renamed; npos for none.
    size_t renameIndex = static_cast<size_t>(-1);
};

// The synchronised bookmarks in their order, less those deleted here and with the names given
// here, followed by the bookmarks added here.
std::vector<BookmarkRow> MergeBookmarks(const MarkItems& synced, const LocalMarks& marks);
// Texts of the notes of a page: the synchronised ones in list order, then those written here.
std::vector<std::wstring> NotesOfPage(const MarkItems& synced, const LocalMarks& marks, int page);

// Edits of a row as the user makes them in the bookmark list.
void RemoveBookmark(LocalMarks& marks, const BookmarkRow& row);
void RenameBookmark(LocalMarks& marks, const BookmarkRow& row, const std::wstring& name);
// The note written here on a page (its last one when there are several), empty for none.
std::wstring PageNote(const LocalMarks& marks, int page);
// Sets the page's note written here: a text that is only white space removes it, another text
// replaces it or, when the page has none, adds it. False when nothing changed.
bool SetPageNote(LocalMarks& marks, int page, const std::wstring& text);

}  // namespace reader
