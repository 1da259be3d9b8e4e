// What the shelf views need from the program and what they report to the window that owns
// them. The main window implements ShelfViewsOwner; the views never depend on the reader or the
// main window themselves.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ids.h"

class LanguagePacks;
class ShelfDocument;
struct ServiceContext;

namespace shelf {

// Control ids of the views that have none of the main window's numbers.
constexpr UINT kShelfViewId = ids::ctl::ShelfView;
constexpr UINT kDownloadListId = ids::ctl::DownloadList;

// The program's services the views work with. Every pointer outlives the views; the document
// and the context are used from the views' worker threads too (both are safe for that).
struct ShelfServices {
    ServiceContext* context = nullptr;  // service address, user folder, texts, messages
    ShelfDocument* document = nullptr;  // download entries of the account
    const LanguagePacks* texts = nullptr;

    // UI text number n of the active pack (empty without one).
    std::wstring Text(int number) const;
};

// Reports of the views to their owner, always on the window thread.
class ShelfViewsOwner {
public:
    virtual ~ShelfViewsOwner() = default;

    // The shelf view opens a book for reading (its command 32881).
    virtual void OpenBook(int32_t bookId) = 0;
    // The shelf view asks to put a book on the download list (its command 32883), after the
    // user confirmed.
    virtual void DownloadRequested(int32_t bookId) = 0;
    // The item button of a grid item was clicked: show the book's menu at the screen point and
    // return when it has closed.
    virtual void ShowBookMenu(int32_t bookId, POINT screen) = 0;
    // A right click on the shelf view (the row under the mouse is current; 0 for none).
    virtual void ShowShelfMenu(int32_t bookId, POINT screen) { (void)bookId, (void)screen; }
    // The selected book of the shelf view changed (0 for none).
    virtual void ShelfSelectionChanged(int32_t bookId) { (void)bookId; }
    // The heading above the shelf view: "<filter row> (<rows shown>)", or empty.
    virtual void SetShelfHeading(const std::wstring& heading) = 0;
    // A row of the command list: 32937, 32867 (main window) or the upload list commands 32941
    // and 32943.
    virtual void RunCommand(UINT command) = 0;
    // A right click on the download list (the row under the mouse is selected; 0 for none).
    virtual void ShowDownloadMenu(int32_t bookId, POINT screen) { (void)bookId, (void)screen; }

    // The synchronisation's window side: the book open in the reading view (0 for none).
    virtual int32_t OpenBookId() const { return 0; }
    // The open book left the online shelf: its file stays; the reading view is disabled.
    virtual void OpenBookLeftShelf() {}
    // The open book's bookmark pane and the note strip of its page are refilled from its record.
    virtual void RefreshOpenBookMarks() {}
    // The account picture "face.user" was fetched anew.
    virtual void AccountPictureChanged(const std::wstring& path) { (void)path; }
    // The wait dialog of a synchronisation has closed and the shelf views are refilled: for a
    // shelf-only synchronisation outside the exit the open book is shown again at its last page
    // with its marks reloaded, the window takes the focus and redraws; after a full one the
    // window is refreshed.
    virtual void SynchronisationFinished(bool shelfOnly) { (void)shelfOnly; }
    // Files were dropped on the shelf view: they are to become books of the local shelf.
    virtual void FilesDropped(const std::vector<std::wstring>& paths) { (void)paths; }
    // The window the wait dialogs and message boxes of the views are shown over.
    virtual HWND MainWindow() const = 0;
};

}  // namespace shelf
