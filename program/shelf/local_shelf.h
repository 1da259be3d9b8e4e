// The local shelf: books the user added from this computer (EPUB, Markdown, text or book files),
// converted into book files of the user folder and listed in a file of their own,
// "<user folder>local.shelf", apart from the service's shelf document and its cache. No
// synchronisation reads or writes that file, and a local book's records are kept apart from the
// service's (ShelfRecordList::SetKept), so a synchronisation can neither remove, replace nor
// upload one.
//
// Ids: a local book has a negative id (IsLocalBookId), handed out downwards from -1 and never
// used again, also after a removal (the file keeps the next one); the program takes service
// books only with positive ids. Its files are those of any book of the user folder:
// "<id>.tomelo" (the converted book, its cover inside) and "<id>.lmk" (its bookmarks and notes),
// so the reader, the covers and the marks work on it unchanged. The user's original file is
// only ever read.
//
// File: UTF-8, the line "TomeloLocalShelf 1", the line "next<TAB><id>", then one line per book:
//   B id pages added title author original
// fields separated by tabs, with backslash, tab, CR and LF in texts written as \\, \t, \r and
// \n. Lines that do not parse, ids that are not negative and repeated ids are skipped.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread.h"
#include "shell/shelf_record.h"

namespace shelf {

struct LocalBook {
    int32_t id = 0;  // negative
    int32_t pages = 0;
    std::wstring added;  // "%Y-%m-%d %H:%M:%S"
    std::wstring title;
    std::wstring author;
    std::wstring original;  // the user's own file, as it was chosen
};

struct LocalShelfFile {
    int32_t nextId = -1;
    std::vector<LocalBook> books;  // in the order they were added
};

// "<user folder>local.shelf".
std::wstring LocalShelfPath(const std::wstring& userFolder);

std::string EncodeLocalShelf(const LocalShelfFile& shelf);
// Reads what parses; false when the text is not a local shelf file at all (shelf left empty).
bool DecodeLocalShelf(std::string_view bytes, LocalShelfFile& shelf);
// A missing file gives an empty shelf (true); one that cannot be read or is not a local shelf
// file false (the shelf then empty): such a file must not be replaced.
bool LoadLocalShelf(const std::wstring& path, LocalShelfFile& shelf);
// Replaces the file (a temporary file, then a move); ERROR_SUCCESS or the Win32 error.
DWORD SaveLocalShelf(const std::wstring& path, const LocalShelfFile& shelf);

// The next id to hand out: at most the file's next id, below every id of the shelf, and one no
// file "<id>.tomelo" or "<id>.lmk" of the folder has yet (files a lost shelf file left behind
// are never written over). The shelf's next id moves past it.
int32_t TakeLocalId(LocalShelfFile& shelf, const std::wstring& userFolder);

// A record for the shelf views: kind kLocalBookKind, no category, shown downloaded, its added
// time as created.
ShelfRecordPtr RecordOfLocalBook(const LocalBook& book);
std::vector<ShelfRecordPtr> RecordsOfLocalShelf(const LocalShelfFile& shelf);

// What a conversion made of a file.
struct ConvertedBook {
    std::wstring title;  // empty: the file's name stands in
    std::wstring author;
    int32_t pages = 0;
};

// Converts source into the book file target (written whole or not at all). False with a
// reason in words when the file cannot be read. Runs on a worker thread.
using LocalBookConverter =
    std::function<bool(const std::wstring& source, const std::wstring& target, ConvertedBook& book,
                       std::wstring& reason)>;

// The kinds of file the local shelf takes, by extension: .epub, .md, .markdown, .txt, .tomelo.
bool IsLocalBookFile(const std::wstring& path);

// Reasons in words the converter gives (their texts are the caller's: the language pack).
struct LocalBookReasons {
    std::wstring notABook;     // an extension the shelf does not take
    std::wstring unreadable;   // the file cannot be opened or read
    std::wstring damaged;      // a book file the library cannot read
    std::wstring notWritten;   // the converted book could not be written
    std::wstring unavailable;  // this build cannot convert the kind of file
    std::wstring tooLarge;     // a limit of the converter refused it
};

// The program's converter: a book file is checked with the book library and copied; EPUB,
// Markdown and text go through the packer's converter (with its limits on what a document may
// make it read), text in the system code page converted to UTF-8 first.
LocalBookConverter DefaultLocalBookConverter(const LocalBookReasons& reasons);

// Whether this build carries the packer's converter for EPUB, Markdown and text.
bool ConvertsDocuments();

// A file that was not added, with the reason.
struct RefusedFile {
    std::wstring path;
    std::wstring reason;
};

struct AddedBooks {
    std::vector<LocalBook> added;
    std::vector<RefusedFile> refused;
    bool stopped = false;  // the stop request ended the run before every file was tried
};

// Reports of AddLocalBooks, each may be empty; called on the thread that runs it.
struct AddSteps {
    std::function<void(size_t index, size_t count, const std::wstring& path)> fileStarted;
    // True ends the run before the next file (the user closed the wait dialog).
    std::function<bool()> cancelled;
};

// Converts every file into a new local book of shelf (each with a new id, its book file
// "<user folder><id>.tomelo"); a file that fails leaves nothing behind and is named with its
// reason. The caller saves the shelf. A stop request ends the run before the next file.
AddedBooks AddLocalBooks(const std::wstring& userFolder, const std::vector<std::wstring>& files,
                         const LocalBookConverter& converter, LocalShelfFile& shelf,
                         const AddSteps& steps = AddSteps(),
                         const tomelo::StopToken& stop = tomelo::StopToken());

// Removes a local book: its book file, its marks file and its line of the shelf (never the
// original). False when the book is not on the shelf or its book file could not be deleted
// (the line then stays, so that nothing is left unlisted).
bool RemoveLocalBook(const std::wstring& userFolder, int32_t bookId, LocalShelfFile& shelf);

}  // namespace shelf
