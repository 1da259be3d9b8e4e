// ReaderPane: the reading view as a component that a window owns. It creates its children in
// the owner window (page view, note strip, contents tree, bookmark list, page number box, page
// count, title and author labels), does what the reader's commands mean, and reports to the
// owner through ReaderEvents. The owner places the children (each is reachable, and
// PlacePages applies the page view's layout rule) and routes its commands and keys here
// (HandleCommand); the page view sends its keys to the owner as commands.
//
// Bookmarks and notes shown are the book's synchronised ones (its ShelfRecord) merged with
// those made here, which are kept in the user folder ("<id>.lmk", see local_marks.h).
//
// Everything runs on the owner's window thread.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reader/body_view.h"
#include "reader/dir_tree.h"
#include "reader/local_marks.h"
#include "reader/mark_list.h"
#include "reader/marks_export.h"
#include "reader/search_results.h"
#include "resources/ids.h"
#include "ui/controls.h"

class LanguagePacks;
class ShelfDocument;
class ShelfRecordList;

// What the reading view tells its owner.
class ReaderEvents {
public:
    virtual ~ReaderEvents() = default;
    // Open book was asked for the book already open: select the reading view and enter it.
    virtual void ReaderEnterRequested(int /*bookId*/) {}
    // A book was opened: with switchView the owner selects the reading view; in any case it
    // enables the reading view's tab and lays its panes out again.
    virtual void ReaderBookOpened(int /*bookId*/, bool /*switchView*/) {}
    // The book's last-read time (text as stored): the shelf list's row shows it.
    virtual void ReaderLastReadChanged(int /*bookId*/, const std::wstring& /*time*/) {}
    // A page was shown (its number is in the page box).
    virtual void ReaderPageShown(int /*bookId*/, int /*page*/) {}
    // Whether the open page has notes changed the page view's height (the pane has placed its
    // pages again when the owner used PlacePages).
    virtual void ReaderLayoutChanged(bool /*hasNotes*/) {}
};

// The header controls of the reading view as the view uses them: the page number box, the page
// count label ("/%d"), the open book's title and author.
class ReaderHeader {
public:
    virtual ~ReaderHeader() = default;
    virtual std::wstring PageBoxText() const = 0;
    virtual void SetPageBoxText(const std::wstring& text) = 0;
    virtual void SetPageCount(int count) = 0;
    virtual void SetTitle(const std::wstring& title) = 0;
    virtual void SetAuthor(const std::wstring& author) = 0;
};

// Where the reading view finds what it reads and writes.
struct ReaderSetup {
    ShelfDocument* shelf = nullptr;            // last page, zoom, background, last-read time
    const ShelfRecordList* records = nullptr;  // page count, title, author, marks of each book
    const LanguagePacks* texts = nullptr;      // interface texts (built-in English without)
    std::wstring userFolder;                   // book files and the marks made here
    ReaderEvents* events = nullptr;
    // The owner's header controls that the reading view writes and reads (page number box, page
    // count, the book's title and author). Null: the view makes its own (a window without such a
    // header, like the test window); the owner then places them.
    ReaderHeader* header = nullptr;
};

// A one-line text box that takes Enter for itself (the dialog manager would take it as OK):
// Enter runs onEnter. The page number box (Enter goes to the page typed) and the search box.
class CPageBox : public CIEdit {
public:
    std::function<void()> onEnter;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
};

class ReaderPane : private BodyViewOwner, private SearchResultsOwner {
public:
    // The commands the reading view does (HandleCommand); its owner routes them here.
    static constexpr UINT kCommands[] = {
        ids::cmd::PagePrevious, ids::cmd::PageNext,       ids::cmd::GoToBoxPage,
        ids::cmd::ZoomIn,       ids::cmd::ZoomOut,        ids::cmd::ExpandAll,
        ids::cmd::CollapseAll,  ids::cmd::AddBookmark,    ids::cmd::DeleteBookmark,
        ids::cmd::GoToBookmark, ids::cmd::RenameBookmark, ids::cmd::NewNote,
        ids::cmd::ExportMarks,  ids::cmd::CopyMarks,
    };
    // Control ids of the children.
    static constexpr int kPageBoxId = ids::ctl::ReaderPageBox;
    static constexpr int kContentsTreeId = ids::ctl::ContentsTree;
    static constexpr int kBookmarkListId = ids::ctl::BookmarkList;
    static constexpr int kNoteStripHeight = 91;
    static constexpr int kNoteStripGap = 9;

    ReaderPane();
    ~ReaderPane() override;
    ReaderPane(const ReaderPane&) = delete;
    ReaderPane& operator=(const ReaderPane&) = delete;

    // Creates the children in the owner window (hidden until placed and shown).
    bool Create(HWND owner, const ReaderSetup& setup);
    HWND Owner() const { return owner_; }

    CBodyView& PageView() { return page_; }
    CBodyView& NoteStrip() { return notes_; }
    CDirTree& Contents() { return tree_; }
    CMarkList& Bookmarks() { return marks_; }
    // The view's own header controls (null when the owner's header is used).
    HWND PageBoxWindow() const { return ownHeader_ ? pageBox_.Hwnd() : nullptr; }
    HWND PageCountWindow() const { return ownHeader_ ? pageCount_.Hwnd() : nullptr; }
    HWND TitleWindow() const { return ownHeader_ ? title_.Hwnd() : nullptr; }
    HWND AuthorWindow() const { return ownHeader_ ? author_.Hwnd() : nullptr; }

    // Places the page view and the note strip in an area of the owner: the strip takes the
    // bottom 91 pixels (9 pixels below the page view) when the open page has notes; otherwise the
    // page view covers the whole area and the strip is hidden. Applied again whenever that
    // changes.
    void PlacePages(const RECT& area);
    // Shows or hides every child (the owner's tabs); the search results only hide here; the owner
    // shows them with their tab (Results().Show).
    void Show(bool visible);
    bool Visible() const { return visible_; }

    // ---- the book ----
    // Loads a book: contents, its last page at its zoom, bookmarks and notes; records the time.
    // An id of 0, a book without a record or without its file does nothing (false); the open
    // book only asks the owner to enter the view.
    bool OpenBook(int bookId, bool switchView);
    // Lets go of the open book (its files are about to go): no page, contents, bookmarks or
    // notes, no title; the next OpenBook starts afresh. Nothing for no open book.
    void CloseBook();
    // Shows a page of the open book (stored as the last page); numbers outside 1 ... page count
    // do nothing (false).
    bool ShowPage(int page);
    // Puts the caret at the start of the page and gives the page view the focus (entering the
    // reading view).
    void EnterReadingView();
    // After a synchronisation: the bookmark list and the notes of the page again.
    void RefreshMarks();
    // After a synchronisation of the shelf: the open book's last-read page shown again with its
    // record's bookmarks and notes, without a word to the owner about views (which view is in
    // front stays). Nothing without an open book.
    void Reload();

    int BookId() const { return page_.BookId(); }
    int CurrentPage() const { return page_.CurrentPage(); }
    int PageCount() const { return page_.PageCount(); }
    int Zoom() const { return page_.Zoom(); }
    const std::vector<reader::BookmarkRow>& BookmarkRows() const { return rows_; }
    const reader::LocalMarks& LocalMarks() const { return local_; }
    // The page box's value: its text as a decimal number, 0 when it is none.
    int PageBoxValue() const;
    void SetPageBoxText(const std::wstring& text);

    // ---- commands ----
    void PreviousPage();
    void NextPage();
    void GoToBoxPage();
    void ZoomIn();
    void ZoomOut();
    void ExpandAll();
    void CollapseAll();
    void AddBookmark();
    void DeleteBookmark();
    void GoToBookmark();
    void RenameBookmark();
    // The note of the current page written here: a new one, or the one the page has for editing
    // (an empty text removes it).
    void NewNote();
    // Searches the page (without regard to case), forward or backward from the selection.
    bool Find(const std::wstring& text, bool forward = true);
    // Runs a reader command of the owner's table; false when the id is not one.
    bool HandleCommand(UINT id);

    // ---- searching the whole book (the results list in the left column) ----
    // The results list; the owner places it (the bookmark list's room) and shows it with its tab.
    CSearchResults& Results() { return results_; }
    // Enter in the search box: lists every match of the text in the open book, a new search; when
    // the list holds this search already, goes to its next match instead. True when a new search
    // began (the owner shows the list).
    bool SearchBook(const std::wstring& text);
    // The search buttons: the next (forward) or previous match of the whole book from the page
    // shown, the search of the text started first when the list does not hold it. True when a
    // new search began.
    bool StepMatch(const std::wstring& text, bool forward);
    // Shows the page with its ordinal-th match of the query (from 0, as the search counts them)
    // selected and scrolled into view; false when the page has no such match (the page shows).
    bool ShowMatch(int page, int ordinal, const std::wstring& query);

    // ---- the bookmarks and notes of the open book as a Markdown text ----
    // The save dialog (a name from the title), then the file; what failed is reported.
    void ExportMarks();
    // The same text on the clipboard.
    void CopyMarks();
    // The text, with the date given (for the file and the clipboard, and for tests).
    std::wstring MarksMarkdown(const std::wstring& date) const;
    bool HasMarksToExport() const;
    reader::ExportTexts ExportWords() const;

protected:
    // The questions the commands ask; tests answer them without dialogs. True unless cancelled.
    virtual bool AskBookmarkName(const std::wstring& initial, std::wstring& name);
    // text holds the note being edited (empty for a new one) and takes the answer.
    virtual bool AskNote(std::wstring& text);
    virtual bool ConfirmDeleteBookmark();
    // Marks made here could not be written (they stay on screen for this run).
    virtual void ReportMarksNotSaved();
    // The file of the marks made here could not be read (held by another program, or not a
    // marks file): it is left as it is, and edits stay on screen until it can be read.
    virtual void ReportMarksNotRead();
    // Where the bookmarks and notes go (the platform's save dialog); false when cancelled.
    virtual bool AskExportPath(const std::wstring& suggested, std::wstring& path);
    // What went wrong with an export or a copy (nothing to export, not written, no clipboard).
    virtual void ReportExport(TextId problem);

    std::wstring Text(TextId id, const wchar_t* fallback) const;

private:
    void ShowPageFromView(int page) override;
    void ShowSearchMatch(const reader::BookMatch& match, const std::wstring& query) override;
    bool RenderOpenPage(int page);
    void ShowNotes(int page);
    void FillBookmarks();
    void ApplyPageLayout();
    // Writes the marks made here merged with what the file holds now; false (reported) when the
    // file could not be read or written.
    bool SaveLocalMarks();
    std::shared_ptr<const MarkItems> SyncedBookmarks() const;
    std::shared_ptr<const MarkItems> SyncedNotes() const;
    std::wstring BookPath(int bookId) const;
    class OwnHeader;
    std::wstring PageLookFace() const;
    SearchResultsTexts ResultsWords() const;
    // A book is open and has marks to export; the latter said when not.
    bool MarksReady();

    HWND owner_ = nullptr;
    ReaderSetup setup_;
    CBodyView page_;
    CBodyView notes_;
    CDirTree tree_;
    CMarkList marks_;
    CPageBox pageBox_;
    CIStaticEx pageCount_;
    CIStaticEx title_;
    CIStaticEx author_;
    std::unique_ptr<ReaderHeader> ownHeaderOps_;
    ReaderHeader* header_ = nullptr;
    bool ownHeader_ = false;
    RECT pageArea_{};
    bool placed_ = false;
    bool visible_ = false;
    bool hasNotes_ = false;
    reader::LocalMarks local_;  // shown: the file's marks with the edits of this view
    reader::LocalMarks saved_;  // the file's marks as this view last read or wrote them
    std::vector<reader::BookmarkRow> rows_;
    CSearchResults results_{*this};
};
