// The bookmarks and notes of books as a Markdown text a reader keeps: the book's title and author
// as a heading, the date of the export, then every bookmark and note in page order under the
// heading of its page (the page number and the chapter the page is in); a bookmark with its name,
// a note with its text as a quotation whose line breaks stay inside it; each telling whether it
// came from the account (synchronised) or was made on this computer. The text of every title,
// name and note is written so that Markdown shows it as written: the characters it would read as
// formatting are escaped.
//
// Several books go into one text, a section per book under one heading: one file to keep, to
// search and to send, chosen with one save dialog, whatever the titles are (two books of one
// title, or titles no file name can hold, would otherwise clash in a folder).
//
// The texts are UTF-16 here, with CR LF line ends (the clipboard takes them so); the file is
// their UTF-8 form, without a byte-order mark. Everything runs on the window thread; the
// functions above the dialog and the clipboard are pure.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "reader/book_search.h"
#include "reader/local_marks.h"
#include "shell/shelf_record.h"

namespace reader {

// The words of the text, from the language pack.
struct ExportTexts {
    std::wstring page = L"Page {n}";       // "{n}": the page number
    std::wstring bookmark = L"Bookmark:";  // before a bookmark's name
    std::wstring note = L"Note";
    std::wstring fromAccount = L"from the account";
    std::wstring madeHere = L"made on this computer";
    std::wstring exportedOn = L"Exported on ";       // before the date
    std::wstring allBooks = L"Bookmarks and notes";  // the heading of several books
};

struct ExportedMark {
    int page = 0;
    std::wstring chapter;
    bool note = false;  // a note (its text), else a bookmark (its name)
    std::wstring text;
    bool local = false;  // made on this computer, else from the account
};

struct BookExport {
    std::wstring title;
    std::wstring author;
    std::vector<ExportedMark> marks;  // in page order
};

// The marks of a book as the reader shows them: the synchronised bookmarks less those deleted
// here and with the names given here, the bookmarks added here, the synchronised notes and those
// written here; in page order, on one page the bookmarks before the notes, each in list order.
BookExport CollectMarks(const std::wstring& title, const std::wstring& author,
                        const MarkItems& syncedBookmarks, const MarkItems& syncedNotes,
                        const LocalMarks& local, const ChapterIndex& chapters);
// The chapters of a book file (none when it cannot be read).
ChapterIndex ChaptersOfBook(const std::wstring& path);

// A text on one line as Markdown shows it: line breaks and tabs as spaces, and every character
// Markdown reads as formatting (\ ` * _ [ ] < > # | ~ &) escaped with a backslash.
std::wstring MarkdownText(std::wstring_view text);
// The text of one book, and of several (a section each, in the order given).
std::wstring BookMarkdown(const BookExport& book, const ExportTexts& texts,
                          const std::wstring& date);
std::wstring BooksMarkdown(const std::vector<BookExport>& books, const ExportTexts& texts,
                           const std::wstring& date);

// A file name for the save dialog made of a title: characters a file name cannot hold replaced,
// the platform's device names avoided, at most 80 characters, ".md" at the end; fallback when
// nothing is left.
std::wstring ExportFileName(const std::wstring& title, const std::wstring& fallback);

// The words of the save dialog.
struct SaveDialogTexts {
    std::wstring title = L"Export bookmarks and notes";
    std::wstring markdownFiles = L"Markdown files (*.md)";
    std::wstring allFiles = L"All files (*.*)";
};
// The platform's save dialog over the owner, starting with the suggested name; false when it was
// cancelled. It asks before a file is replaced.
bool AskSavePath(HWND owner, const SaveDialogTexts& texts, const std::wstring& suggested,
                 std::wstring& path);
// Writes the text as UTF-8 (a temporary file moved over the target); ERROR_SUCCESS or the error.
DWORD WriteMarkdownFile(const std::wstring& path, const std::wstring& text);
// Puts the text on the clipboard as Unicode text; false when the clipboard could not be had.
bool CopyTextToClipboard(HWND owner, const std::wstring& text);

}  // namespace reader
