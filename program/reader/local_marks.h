// The bookmarks and notes the user makes in the reader, kept per book in the user folder beside
// the synchronised caches: "<id>.lmk", UTF-8 text written atomically. The service has no upload
// for them, so they live here and are shown merged with the synchronised ones: a
// synchronisation replaces the caches, never this file.
//
// File: the line "TomeloMarks 1", then one line per entry, fields separated by tabs, with
// backslash, tab, CR and LF in texts written as \\, \t, \r and \n:
//   B page name           a bookmark added here (in list order)
//   N page text           a note written here (in list order)
//   D page name           a synchronised bookmark deleted here
//   R page name newname   a synchronised bookmark renamed here
// Lines that do not parse are skipped; pages outside 1 ... 65535 are refused.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/shelf_record.h"

namespace reader {

struct BookmarkRename {
    MarkItem bookmark;  // the synchronised bookmark as it came
    std::wstring name;  // the name given here
};

struct LocalMarks {
    MarkItems bookmarks;
    MarkItems notes;
    MarkItems removed;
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

// A missing file gives empty marks (true); an unreadable or foreign one false.
bool LoadLocalMarks(const std::wstring& path, LocalMarks& marks);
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
