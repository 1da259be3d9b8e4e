/*
 * Runs the reading view of one open book and keeps its page, note strip, contents tree, bookmark
 * list and search results in step. Create comes first, since it takes the setup and makes the
 * windows; after that the page view's BookId tells which book is open, with 0 for none. Once a
 * book is open, a change of page goes through ShowPage, which stores the page in the shelf,
 * renders it from the book file, shows its notes and tells the owner. Marks made here live in
 * local_, with saved_ as the state of their file last known: an edit changes local_, then
 * SaveLocalMarks merges and writes it, then RefreshMarks shows the result.
 */
#include "reader/reader_pane.h"

#include <algorithm>
#include <climits>
#include <cwchar>

#include "palette.h"
#include "reader/book_file.h"
#include "reader/book_search.h"
#include "reader/note_dlg.h"
#include "shell/helpers.h"
#include "shell/shelf_record.h"
#include "store/language.h"
#include "store/shelf_document.h"
#include "ui/msgbox.h"
#include "ui/scroll_skin.h"
#include "ui/rich.h"
#include "ui/toolkit.h"

namespace {

// The face of the line feeds when a book is opened (the page shown by Open book).
constexpr wchar_t kOpeningFace[] = L"宋体";
constexpr COLORREF kTitleColour = palette::kReaderTitle;
constexpr COLORREF kAuthorColour = palette::kReaderAuthor;
constexpr COLORREF kPageBoxText = palette::kReaderPageBoxText;
constexpr COLORREF kPageBoxBackground = palette::kReaderPageBoxBack;
constexpr COLORREF kPageCountColour = palette::kReaderPageCount;
constexpr UINT kIconInformation = 199;
constexpr UINT kIconWarning = 204;

}  // namespace

// Enter takes three messages to handle. The answer to WM_GETDLGCODE keeps a dialog from turning
// the key into its default button, WM_KEYDOWN does the work through onEnter, and WM_CHAR swallows
// the character that follows, which is a line feed when Ctrl is held. Everything else goes to the
// base edit.
LRESULT CPageBox::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_GETDLGCODE:
            // lparam is null when the question is not about one particular message, so it is
            // tested before it is read. Claiming just Enter leaves Tab and the other dialog keys
            // to the base class.
            if (lparam != 0 && reinterpret_cast<const MSG*>(lparam)->message == WM_KEYDOWN &&
                reinterpret_cast<const MSG*>(lparam)->wParam == VK_RETURN) {
                return DLGC_WANTALLKEYS;
            }
            break;
        case WM_KEYDOWN:
            if (wparam == VK_RETURN) {
                if (onEnter) {
                    onEnter();
                }
                return 0;
            }
            break;
        case WM_CHAR:
            if (wparam == L'\r' || wparam == L'\n') {
                return 0;  // no beep
            }
            break;
        default:
            break;
    }
    return CIEdit::HandleMessage(message, wparam, lparam);
}

// The view's own header controls, for an owner without a header of its own.
class ReaderPane::OwnHeader : public ReaderHeader {
public:
    explicit OwnHeader(ReaderPane& pane) : pane_(pane) {}
    std::wstring PageBoxText() const override {
        HWND box = pane_.pageBox_.Hwnd();
        // One place more than the length leaves room for the terminator, and the second resize
        // cuts the string to what was copied. For "12" the buffer has 3 places, GetWindowTextW
        // returns 2 and the text ends up 2 long; an empty box gives 1, then 0.
        std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(box)) + 1, L'\0');
        text.resize(
            static_cast<size_t>(::GetWindowTextW(box, text.data(), static_cast<int>(text.size()))));
        return text;
    }
    void SetPageBoxText(const std::wstring& text) override {
        ::SetWindowTextW(pane_.pageBox_.Hwnd(), text.c_str());
    }
    void SetPageCount(int count) override {
        pane_.pageCount_.SetText(L"/" + std::to_wstring(count));
    }
    void SetTitle(const std::wstring& title) override { pane_.title_.SetText(title); }
    void SetAuthor(const std::wstring& author) override { pane_.author_.SetText(author); }

private:
    ReaderPane& pane_;
};

ReaderPane::ReaderPane() = default;

ReaderPane::~ReaderPane() = default;

// A missing text source and an empty translation both end in the fallback, so a gap in the
// language data does not leave a label or a message blank.
std::wstring ReaderPane::Text(TextId id, const wchar_t* fallback) const {
    std::wstring text = setup_.texts != nullptr ? setup_.texts->LangText(Number(id)) : L"";
    return text.empty() ? std::wstring(fallback) : text;
}

std::wstring ReaderPane::PageLookFace() const {
    return Text(TextId::InterfaceFont, L"SimSun");
}

bool ReaderPane::Create(HWND owner, const ReaderSetup& setup) {
    owner_ = owner;
    setup_ = setup;
    const uint32_t stored =
        setup_.shelf != nullptr ? setup_.shelf->GetBackground() : ShelfDocument::kDefaultBackground;
    // A COLORREF has its top byte zero, so that byte of the stored value is masked off: 0xFFC0E0F0
    // becomes 0x00C0E0F0.
    const COLORREF background = static_cast<COLORREF>(stored & 0xFFFFFF);
    const RECT none{0, 0, 10, 10};
    // The chain stops at the first control that cannot be made, so after a false result the later
    // ones have no window. The rectangle is a stand-by: PlacePages gives the page and the note
    // strip their real places.
    if (!page_.CreateView(owner, CBodyView::kPageViewId, background, none, ids::ctl::PageView) ||
        !notes_.CreateView(owner, CBodyView::kNoteStripId, background, none, ids::ctl::NoteStrip) ||
        !tree_.CreateDirTree(owner, kContentsTreeId, none) ||
        !marks_.CreateMarkList(owner, kBookmarkListId, none) ||
        !results_.Create(owner, ids::ctl::SearchResults, ids::ctl::SearchCount, ResultsWords())) {
        return false;
    }
    ui::AttachScrollSkin(notes_.Hwnd());  // the note strip's bars are the dark skinned ones
    page_.SetOwner(this);
    // Pages picked in the tree and in the bookmark list take the same road as the page commands,
    // and so get the same range check and are stored as the last page.
    tree_.SetPageHandler([this](int page) { ShowPage(page); });
    marks_.SetPageHandler([this](int page) { ShowPage(page); });

    // With a header from the owner, the pane makes no header controls and keeps just the pointer,
    // so that header must outlive the pane's use of it. Otherwise the pane makes its own controls
    // and puts OwnHeader in front of them, so that the rest of the code writes to header_ without
    // knowing which kind it has.
    ownHeader_ = setup.header == nullptr;
    if (ownHeader_) {
        if (!pageBox_.CreateEdit(owner, kPageBoxId, 0, 0, 43, 14,
                                 WS_TABSTOP | ES_RIGHT | ES_AUTOHSCROLL) ||
            !pageCount_.CreateLabel(owner, L"", 0, 0, 29, 14) ||
            !title_.CreateLabel(owner, L"", 0, 0, 100, 20) ||
            !author_.CreateLabel(owner, L"", 0, 0, 100, 20)) {
            return false;
        }
        pageBox_.onEnter = [this] { GoToBoxPage(); };
        pageBox_.SetFilters(CIEdit::kDigits);
        pageBox_.SetColours(kPageBoxText, kPageBoxBackground);
        pageCount_.SetTextColour(kPageCountColour);
        title_.SetTextColour(kTitleColour);
        author_.SetTextColour(kAuthorColour);
        ownHeaderOps_ = std::make_unique<OwnHeader>(*this);
        header_ = ownHeaderOps_.get();
    } else {
        header_ = setup.header;
    }
    Show(false);
    return true;
}

// The note strip needs two conditions, a visible pane and a page with notes, so it is shown apart
// from the others. SW_SHOWNA shows the windows without activating them.
void ReaderPane::Show(bool visible) {
    visible_ = visible;
    const int command = visible ? SW_SHOWNA : SW_HIDE;
    for (HWND child : {page_.Hwnd(), tree_.Hwnd(), marks_.Hwnd()}) {
        ::ShowWindow(child, command);
    }
    if (!visible) {
        results_.Show(false);  // shown by the owner, with its tab
    }
    if (ownHeader_) {
        for (HWND child : {pageBox_.Hwnd(), pageCount_.Hwnd(), title_.Hwnd(), author_.Hwnd()}) {
            ::ShowWindow(child, command);
        }
    }
    ::ShowWindow(notes_.Hwnd(), visible && hasNotes_ ? SW_SHOWNA : SW_HIDE);
}

// The area is kept so that a page with or without notes can be laid out again later without asking
// the owner. Until placed_ is set, ApplyPageLayout leaves the positions alone, as pageArea_ means
// nothing yet.
void ReaderPane::PlacePages(const RECT& area) {
    pageArea_ = area;
    placed_ = true;
    ApplyPageLayout();
}

namespace {

// Moving a rich edit to where it is already costs a layout of its text.
void MoveIfMoved(HWND window, const RECT& rect) {
    // The present place is taken in the parent's coordinates, the ones MoveWindow works in; in
    // screen coordinates the comparison would find a move where there is none.
    const RECT now = ui::RectInParent(window);
    if (!::EqualRect(&now, &rect)) {
        ::MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                     TRUE);
    }
}

}  // namespace

// Shares the area between page and note strip from what the strip holds now, so it must run after
// each change of the strip's texts. The strip stands at the bottom of the area and the page gets
// the height left above the gap, or all of it when there are no notes.
void ReaderPane::ApplyPageLayout() {
    const bool hadNotes = hasNotes_;
    hasNotes_ = notes_.HasNotes();
    if (placed_) {
        const int x = pageArea_.left;
        const int y = pageArea_.top;
        const int width = pageArea_.right - pageArea_.left;
        const int height = pageArea_.bottom - pageArea_.top;
        // In an area lower than the strip and the gap together the difference is negative; the
        // page then gets height 0.
        const int pageHeight =
            hasNotes_ ? std::max(0, height - kNoteStripHeight - kNoteStripGap) : height;
        MoveIfMoved(page_.Hwnd(), RECT{x, y, x + width, y + pageHeight});
        if (hasNotes_) {
            MoveIfMoved(notes_.Hwnd(),
                        RECT{x, y + height - kNoteStripHeight, x + width, y + height});
        }
    }
    ::ShowWindow(notes_.Hwnd(), visible_ && hasNotes_ ? SW_SHOWNA : SW_HIDE);
    // The owner hears of it just when the strip appears or goes. hasNotes_ is already up to date
    // here, so an owner that answers by calling PlacePages does not set off the same event again.
    if (hadNotes != hasNotes_ && setup_.events != nullptr) {
        setup_.events->ReaderLayoutChanged(hasNotes_);
    }
}

std::wstring ReaderPane::BookPath(int bookId) const {
    return reader::BookFile::PathOf(setup_.userFolder, bookId);
}

// An empty box or one without a number gives 0, which no book has as a page. A number too large
// for long comes back from wcstol as its largest value: "99999999999" gives 2147483647, which is
// INT_MAX and the case NextPage tests for.
int ReaderPane::PageBoxValue() const {
    const std::wstring text = header_ != nullptr ? header_->PageBoxText() : std::wstring();
    const long value = std::wcstol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

void ReaderPane::SetPageBoxText(const std::wstring& text) {
    if (header_ != nullptr) {
        header_->SetPageBoxText(text);
    }
}

// The result is not null: a missing record or one without bookmarks gives an empty set, so callers
// can dereference it straight away. They use it within one expression, because the shared pointer
// returned is a temporary; a reference into the items must not be kept past it.
std::shared_ptr<const MarkItems> ReaderPane::SyncedBookmarks() const {
    ShelfRecordPtr record =
        setup_.records != nullptr ? setup_.records->Find(page_.BookId()) : nullptr;
    std::shared_ptr<const MarkItems> items = record ? record->Bookmarks() : nullptr;
    return items ? items : std::make_shared<const MarkItems>();
}

std::shared_ptr<const MarkItems> ReaderPane::SyncedNotes() const {
    ShelfRecordPtr record =
        setup_.records != nullptr ? setup_.records->Find(page_.BookId()) : nullptr;
    std::shared_ptr<const MarkItems> items = record ? record->Notes() : nullptr;
    return items ? items : std::make_shared<const MarkItems>();
}

// Turns away book 0, an unknown record and a missing file before it touches anything, so a failed
// call leaves the present book and its search as they were. For the book already open it just
// passes the request on to the owner. A true result does not mean that the file could be read, as
// the notice page counts as opened too.
bool ReaderPane::OpenBook(int bookId, bool switchView) {
    if (bookId == 0) {
        return false;
    }
    if (bookId == page_.BookId()) {
        if (setup_.events != nullptr) {
            setup_.events->ReaderEnterRequested(bookId);
        }
        return true;
    }
    ShelfRecordPtr record = setup_.records != nullptr ? setup_.records->Find(bookId) : nullptr;
    const std::wstring path = BookPath(bookId);
    if (!record || !FileExists(path)) {
        return false;
    }
    bool marksRead = true;
    results_.Clear();  // the search of the book before stops with it
    {
        CBodyView::DrawingPause pause(page_);
        ::SendMessageW(tree_.Hwnd(), WM_SETREDRAW, FALSE, 0);
        int zoom =
            setup_.shelf != nullptr ? setup_.shelf->GetZoom(bookId) : ShelfDocument::kDefaultZoom;
        // A download entry made without a zoom reads 0: the text would have no height.
        page_.SetZoom(zoom >= 1 ? zoom : CBodyView::kDefaultZoom);
        page_.ClearText();

        reader::BookFile book;
        book.Open(path);  // a file that cannot be read shows the notice page
        reader::BookChapters chapters;
        book.ReadChapters(chapters);
        tree_.Fill(chapters.Chapters(), chapters.Count());
        // The record's page count goes first; the file is asked just when the record has none. The
        // count must be settled before the stored page is read, because that page is checked
        // against it.
        int count = record->Pages();
        if (count <= 0) {
            count = book.ReadPageCount();
        }
        page_.SetBookId(bookId);
        page_.SetCurrentPage(1);
        page_.SetPageCount(count);
        SetPageBoxText(L"1");
        if (header_ != nullptr) {
            header_->SetPageCount(count);
        }

        // A stored page outside the book (0 for an entry made without one) opens page 1.
        int last = setup_.shelf != nullptr ? setup_.shelf->GetLastPage(bookId) : 1;
        if (last < 1 || last > count) {
            last = 1;
        }
        SetPageBoxText(std::to_wstring(last));
        page_.SetCurrentPage(last);
        // The page shown is the last page read from now on (a new entry has none), so that the
        // zoom, which shows the stored page again, has one to show.
        if (setup_.shelf != nullptr && setup_.shelf->GetLastPage(bookId) != last) {
            setup_.shelf->SetLastPage(bookId, last);
        }
        // Opening does not use RenderOpenPage: the book is already open from reading its chapters,
        // and the look differs, with line feeds in kOpeningFace instead of PageLookFace and the
        // picture and caret options turned off.
        CBodyView::PageLook look;
        look.lineFeedFace = kOpeningFace;
        look.releasePictures = false;
        look.caretToStart = false;
        look.unreadableText = Text(TextId::PageUnreadable, L"This page cannot be shown.");
        page_.RenderPage(book, last, look);
        book.Close();

        if (header_ != nullptr) {
            header_->SetTitle(record->Title());
            header_->SetAuthor(record->Author());
        }
        // One string serves the shelf, the record and the event, so that all three carry the same
        // time even if the second changes meanwhile.
        const std::wstring now = FormatNow(L"%Y-%m-%d %H:%M:%S");
        if (setup_.shelf != nullptr) {
            setup_.shelf->SetDownloadEntry(bookId, nullptr, nullptr, &now);
        }
        record->SetLastRead(now);
        if (setup_.events != nullptr) {
            setup_.events->ReaderLastReadChanged(bookId, now);
        }

        ::SendMessageW(tree_.Hwnd(), WM_SETREDRAW, TRUE, 0);
        tree_.HideScrollBars();
        ::InvalidateRect(tree_.Hwnd(), nullptr, FALSE);
        // A file that cannot be read shows none of its marks and is never written over: each
        // later edit reads it again first (SaveLocalMarks).
        marksRead =
            reader::LoadLocalMarks(reader::LocalMarksPath(setup_.userFolder, bookId), local_);
        // saved_ and local_ start out equal, which means no edits are waiting. From here on their
        // difference is what this view has changed, and MergeLocalMarks relies on that.
        saved_ = local_;
        // Both calls need the book's id in the page view and local_ loaded, so they come last.
        FillBookmarks();
        ShowNotes(last);
    }
    if (setup_.events != nullptr) {
        setup_.events->ReaderBookOpened(bookId, switchView);
    }
    ::RedrawWindow(page_.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    // The message is held back until now because a modal box runs its own message loop: inside the
    // pause it would stand over a page that cannot paint.
    if (!marksRead) {
        ReportMarksNotRead();
    }
    return true;
}

// Empties what OpenBook filled. The book id goes to 0 early, so that commands arriving later find
// no book and do nothing. The last page stored in the shelf stays, for the next opening.
void ReaderPane::CloseBook() {
    if (page_.BookId() == 0) {
        return;
    }
    results_.Clear();
    {
        CBodyView::DrawingPause pause(page_);
        page_.ClearText();
        page_.SetBookId(0);
        page_.SetCurrentPage(1);
        page_.SetPageCount(0);
    }
    tree_.Fill(nullptr, 0);
    // The two are emptied together, since any difference between them would count as an edit still
    // to be saved.
    local_ = reader::LocalMarks{};
    saved_ = local_;
    rows_.clear();
    marks_.DeleteAll();
    // With no texts the strip has no notes, so the layout that follows hides it and gives its
    // height back to the page.
    notes_.ShowNoteTexts({}, PageLookFace());
    ApplyPageLayout();
    SetPageBoxText(L"");
    if (header_ != nullptr) {
        header_->SetPageCount(0);
        header_->SetTitle(L"");
        header_->SetAuthor(L"");
    }
    ::RedrawWindow(page_.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

// A page outside 1 to PageCount is refused before anything changes, so Previous on page 1 asks for
// page 0 and stays, and a wrong number typed in the box is left standing there. True means that
// the page was accepted, not that it could be read: the result of RenderOpenPage is not looked at.
// The owner's event follows the block, once the pause is over.
bool ReaderPane::ShowPage(int page) {
    if (page < 1 || page > page_.PageCount() || page_.BookId() == 0) {
        return false;
    }
    const int bookId = page_.BookId();
    if (setup_.shelf != nullptr) {
        setup_.shelf->SetLastPage(bookId, page);
    }
    {
        CBodyView::DrawingPause pause(page_);
        page_.SetCurrentPage(page);
        SetPageBoxText(std::to_wstring(page));
        RenderOpenPage(page);
        ShowNotes(page);
    }
    if (setup_.events != nullptr) {
        setup_.events->ReaderPageShown(bookId, page);
    }
    return true;
}

// The book file is opened anew for each page and belongs to this call, so the pane keeps no open
// book between pages.
bool ReaderPane::RenderOpenPage(int page) {
    reader::BookFile book;
    book.Open(BookPath(page_.BookId()));
    CBodyView::PageLook look;
    look.lineFeedFace = PageLookFace();
    look.unreadableText = Text(TextId::PageUnreadable, L"This page cannot be shown.");
    return page_.RenderPage(book, page, look);
}

void ReaderPane::ShowPageFromView(int page) {
    ShowPage(page);
}

// The layout comes after the texts, because it asks the strip whether it has notes.
void ReaderPane::ShowNotes(int page) {
    notes_.ShowNoteTexts(reader::NotesOfPage(*SyncedNotes(), local_, page), PageLookFace());
    ApplyPageLayout();
}

void ReaderPane::FillBookmarks() {
    const int bookId = page_.BookId();
    if (bookId == 0) {
        return;
    }
    // Read before the list is emptied, so that a refresh does not throw the reader back to the
    // top.
    const int top = marks_.TopRow();
    const int selected = marks_.SelectedRow();
    marks_.SetBookId(bookId);
    // rows_ and the list are filled in the same order, and the bookmark commands depend on it:
    // they use the selected row's number as an index into rows_.
    rows_ = reader::MergeBookmarks(*SyncedBookmarks(), local_);
    ::SendMessageW(marks_.Hwnd(), WM_SETREDRAW, FALSE, 0);
    marks_.DeleteAll();
    for (const reader::BookmarkRow& row : rows_) {
        marks_.AppendRow(row.name, row.page);
    }
    // A shorter list may have lost the old top row: with 3 rows left and a top of 5, row 2 is
    // asked for.
    marks_.SetTopRow(std::min(top, static_cast<int>(rows_.size()) - 1));
    if (selected >= 0 && selected < static_cast<int>(rows_.size())) {
        marks_.SelectRow(selected);
    }
    ::SendMessageW(marks_.Hwnd(), WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(marks_.Hwnd(), nullptr, FALSE);
}

void ReaderPane::RefreshMarks() {
    if (page_.BookId() == 0) {
        return;
    }
    FillBookmarks();
    ShowNotes(page_.CurrentPage());
}

void ReaderPane::Reload() {
    const int bookId = page_.BookId();
    if (bookId == 0) {
        return;
    }
    // The shelf's page goes before the one on screen, since it may have changed while the book was
    // open. A page outside the book becomes page 1.
    int last = setup_.shelf != nullptr ? setup_.shelf->GetLastPage(bookId) : page_.CurrentPage();
    if (last < 1 || last > page_.PageCount()) {
        last = 1;
    }
    // What the file holds now (another copy of the program may have written it), with the edits
    // of this view that are not in it yet; a file that cannot be read leaves the view as it is.
    reader::LocalMarks stored;
    if (reader::LoadLocalMarks(reader::LocalMarksPath(setup_.userFolder, bookId), stored)) {
        local_ = reader::MergeLocalMarks(saved_, local_, stored);
        // saved_ takes what the file holds, not the merged marks, because nothing has been
        // written. The edits of this view thus still differ from saved_, and the next save carries
        // them into the file.
        saved_ = std::move(stored);
    }
    // The list must come after the merge. The notes need no call of their own, as ShowPage shows
    // them with the page.
    FillBookmarks();
    ShowPage(last);
}

void ReaderPane::EnterReadingView() {
    page_.CaretToStart();
    ::SetFocus(page_.Hwnd());
}

// False means that the file does not have the edits; the reader has been told by then and local_
// still holds them. So the commands ignore the result and refresh the view either way.
bool ReaderPane::SaveLocalMarks() {
    const std::wstring path = reader::LocalMarksPath(setup_.userFolder, page_.BookId());
    // Read again before writing: another copy of the program may have saved its marks of this
    // book since, and a file that cannot be read is never replaced (the edit stays on screen and
    // goes into the file with the next save that can read it).
    reader::LocalMarks stored;
    if (!reader::LoadLocalMarks(path, stored)) {
        ReportMarksNotRead();
        return false;
    }
    // A merge of three states: saved_ is the common start, local_ has this view's edits and stored
    // those of others. If the start has bookmark A, this view added B and the file meanwhile got
    // C, the merged set holds A, B and C.
    reader::LocalMarks merged = reader::MergeLocalMarks(saved_, local_, stored);
    CreateFolderPath(setup_.userFolder);
    if (reader::SaveLocalMarks(path, merged) != ERROR_SUCCESS) {
        // After a failed write the file is taken to hold what was just read, while local_ goes on
        // with the merged marks. The difference between them is the unsaved edits, which the next
        // save tries again.
        saved_ = std::move(stored);
        local_ = std::move(merged);
        ReportMarksNotSaved();
        return false;
    }
    // Copied before the move on the next line, which leaves merged without dependable content.
    saved_ = merged;
    local_ = std::move(merged);
    return true;
}

// ---- commands ----

void ReaderPane::PreviousPage() {
    // The step starts from the number in the box, not from the page on screen: with page 3 shown
    // and 50 typed, this goes to 49. An empty box reads as 0 and does nothing.
    const int value = PageBoxValue();
    if (value != 0) {
        ShowPage(value - 1);
    }
}

void ReaderPane::NextPage() {
    const int value = PageBoxValue();
    // Adding 1 to INT_MAX would overflow, which is undefined for a signed number. An empty box
    // reads as 0 and so leads to page 1.
    if (value < INT_MAX) {
        ShowPage(value + 1);
    }
}

void ReaderPane::GoToBoxPage() {
    ShowPage(PageBoxValue());
}

void ReaderPane::ZoomIn() {
    const int bookId = page_.BookId();
    if (bookId == 0) {
        return;
    }
    // The zoom is read back from the page view for the shelf, so that what is stored is what the
    // view uses. ShowPage then renders the page anew at that size.
    page_.SetZoom(page_.Zoom() + 1);
    if (setup_.shelf != nullptr) {
        setup_.shelf->SetZoom(bookId, page_.Zoom());
    }
    ShowPage(setup_.shelf != nullptr ? setup_.shelf->GetLastPage(bookId) : page_.CurrentPage());
}

void ReaderPane::ZoomOut() {
    const int bookId = page_.BookId();
    if (bookId == 0) {
        return;
    }
    // The zoom stops at 1, the smallest value OpenBook accepts from the shelf. At 1 the command
    // changes nothing, but the page is rendered again.
    page_.SetZoom(std::max(1, page_.Zoom() - 1));
    if (setup_.shelf != nullptr) {
        setup_.shelf->SetZoom(bookId, page_.Zoom());
    }
    ShowPage(setup_.shelf != nullptr ? setup_.shelf->GetLastPage(bookId) : page_.CurrentPage());
}

void ReaderPane::ExpandAll() {
    tree_.ExpandAll();
}

void ReaderPane::CollapseAll() {
    tree_.CollapseAll();
}

void ReaderPane::AddBookmark() {
    if (page_.BookId() == 0) {
        return;
    }
    std::wstring name;
    if (!AskBookmarkName(L"", name)) {
        return;
    }
    // The bookmark goes into local_ before the save, so it stays on screen even if the file cannot
    // be read or written.
    local_.bookmarks.push_back(MarkItem{name, page_.CurrentPage()});
    SaveLocalMarks();
    RefreshMarks();  // with what another copy of the program saved meanwhile
}

void ReaderPane::DeleteBookmark() {
    const int row = marks_.SelectedRow();
    // The row is checked before the question, so without a selection the reader is not asked
    // anything.
    if (row < 0 || row >= static_cast<int>(rows_.size()) || !ConfirmDeleteBookmark()) {
        return;
    }
    // The change is made in local_ alone. The synced bookmarks are shared, constant items, and the
    // next MergeBookmarks brings the two together again.
    reader::RemoveBookmark(local_, rows_[static_cast<size_t>(row)]);
    SaveLocalMarks();
    // FillBookmarks restores the selection by row number. Without this line, deleting row 2 would
    // leave the old row 3 selected in its place, and a second Delete would be aimed at it.
    marks_.SelectRow(-1);
    RefreshMarks();
}

void ReaderPane::GoToBookmark() {
    const int row = marks_.SelectedRow();
    if (row >= 0 && row < static_cast<int>(rows_.size())) {
        ShowPage(rows_[static_cast<size_t>(row)].page);
    }
}

void ReaderPane::RenameBookmark() {
    const int row = marks_.SelectedRow();
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        return;
    }
    std::wstring name;
    if (!AskBookmarkName(rows_[static_cast<size_t>(row)].name, name)) {
        return;
    }
    reader::RenameBookmark(local_, rows_[static_cast<size_t>(row)], name);
    SaveLocalMarks();
    RefreshMarks();
}

void ReaderPane::NewNote() {
    if (page_.BookId() == 0) {
        return;
    }
    // The page is fixed before the dialog opens, so that the note offered for editing and the note
    // stored belong to the same page.
    const int page = page_.CurrentPage();
    std::wstring text = reader::PageNote(local_, page);
    // Cancel, or a false result from SetPageNote, ends the command without writing the file.
    if (!AskNote(text) || !reader::SetPageNote(local_, page, text)) {
        return;
    }
    SaveLocalMarks();
    RefreshMarks();
}

bool ReaderPane::Find(const std::wstring& text, bool forward) {
    return page_.Find(text, forward);
}

// True means that the id belongs to the reader, even if the command had nothing to do, as with no
// book open. False leaves the id to the caller.
bool ReaderPane::HandleCommand(UINT id) {
    switch (id) {
        case ids::cmd::PagePrevious:
            PreviousPage();
            return true;
        case ids::cmd::PageNext:
            NextPage();
            return true;
        case ids::cmd::GoToBoxPage:
            GoToBoxPage();
            return true;
        case ids::cmd::ZoomIn:
            ZoomIn();
            return true;
        case ids::cmd::ZoomOut:
            ZoomOut();
            return true;
        case ids::cmd::ExpandAll:
            ExpandAll();
            return true;
        case ids::cmd::CollapseAll:
            CollapseAll();
            return true;
        case ids::cmd::AddBookmark:
            AddBookmark();
            return true;
        case ids::cmd::DeleteBookmark:
            DeleteBookmark();
            return true;
        case ids::cmd::GoToBookmark:
            GoToBookmark();
            return true;
        case ids::cmd::RenameBookmark:
            RenameBookmark();
            return true;
        case ids::cmd::NewNote:
            NewNote();
            return true;
        case ids::cmd::ExportMarks:
            ExportMarks();
            return true;
        case ids::cmd::CopyMarks:
            CopyMarks();
            return true;
        default:
            return false;
    }
}

// ---- questions ----

bool ReaderPane::AskBookmarkName(const std::wstring& initial, std::wstring& name) {
    CNewDlg dialog(CTextEntryDlg::Texts{Text(TextId::BookmarkCaption, L"Bookmark"),
                                        Text(TextId::BookmarkNameLabel, L"Bookmark name:"),
                                        Text(TextId::OK, L"OK"), Text(TextId::Cancel, L"Cancel"),
                                        PageLookFace()},
                   initial);
    if (dialog.DoModal(owner_) != IDOK) {
        return false;
    }
    name = dialog.Name();
    return true;
}

// text goes in as the note to edit and comes out changed just on OK, so the caller's text survives
// a Cancel.
bool ReaderPane::AskNote(std::wstring& text) {
    CNoteDlg dialog(CTextEntryDlg::Texts{Text(TextId::NoteCaption, L"New note"),
                                         Text(TextId::NoteLabel, L"Note:"), Text(TextId::OK, L"OK"),
                                         Text(TextId::Cancel, L"Cancel"), PageLookFace()},
                    text);
    if (dialog.DoModal(owner_) != IDOK) {
        return false;
    }
    text = dialog.Text();
    return true;
}

bool ReaderPane::ConfirmDeleteBookmark() {
    // Any result but 2, the place of Cancel in the list of buttons, counts as consent.
    return ShowMessage(owner_,
                       Text(TextId::ConfirmDeleteBookmark, L"Delete the selected bookmark?"),
                       Text(TextId::WindowTitle, L"Tomelo"), kIconInformation, MB_ICONASTERISK,
                       {Text(TextId::OK, L"OK"), Text(TextId::Cancel, L"Cancel")}) != 2;
}

void ReaderPane::ReportMarksNotRead() {
    ShowMessage(owner_,
                Text(TextId::MarksNotRead,
                     L"The bookmarks and notes you made in this book could not be read. Tomelo "
                     L"leaves the file as it is."),
                Text(TextId::WindowTitle, L"Tomelo"), kIconWarning, MB_ICONEXCLAMATION,
                {Text(TextId::OK, L"OK")});
}

void ReaderPane::ReportMarksNotSaved() {
    ShowMessage(
        owner_,
        Text(TextId::MarksNotSaved, L"The bookmarks and notes of this book could not be saved."),
        Text(TextId::WindowTitle, L"Tomelo"), kIconWarning, MB_ICONEXCLAMATION,
        {Text(TextId::OK, L"OK")});
}

// ---- searching the whole book ----

SearchResultsTexts ReaderPane::ResultsWords() const {
    SearchResultsTexts words;
    // Each member starts with its own default wording, which serves as the fallback for its
    // translation. Text returns a new string, so reading a member and assigning to it in one line
    // does no harm.
    words.hint = Text(TextId::SearchHint, words.hint.c_str());
    words.searching = Text(TextId::Searching, words.searching.c_str());
    words.noMatches = Text(TextId::NoMatches, words.noMatches.c_str());
    words.oneMatch = Text(TextId::OneMatch, words.oneMatch.c_str());
    words.matches = Text(TextId::Matches, words.matches.c_str());
    words.pagesUnreadable = Text(TextId::PagesUnreadable, words.pagesUnreadable.c_str());
    words.listedFirst = Text(TextId::OnlyFirstListed, words.listedFirst.c_str());
    words.page = Text(TextId::PageNumber, words.page.c_str());
    words.face = PageLookFace();
    return words;
}

// True just when a new search was started. Asking again for the same text in the same book moves
// on to the next match instead of reading the whole book a second time.
bool ReaderPane::SearchBook(const std::wstring& text) {
    const int bookId = page_.BookId();
    if (bookId == 0) {
        return false;
    }
    if (results_.Holds(bookId, text)) {
        results_.Step(true, page_.CurrentPage());
        return false;
    }
    return results_.Start(BookPath(bookId), bookId, page_.PageCount(), text);
}

bool ReaderPane::StepMatch(const std::wstring& text, bool forward) {
    const int bookId = page_.BookId();
    if (bookId == 0) {
        return false;
    }
    // Start runs only when the results held are for another book or text. The step follows in both
    // cases, counted from the page on screen.
    const bool started = !results_.Holds(bookId, text) &&
                         results_.Start(BookPath(bookId), bookId, page_.PageCount(), text);
    results_.Step(forward, page_.CurrentPage());
    return started;
}

void ReaderPane::ShowSearchMatch(const reader::BookMatch& match, const std::wstring& query) {
    ShowMatch(match.page, match.ordinal, query);
}

bool ReaderPane::ShowMatch(int page, int ordinal, const std::wstring& query) {
    // A match on the page already shown skips ShowPage, and with it a new rendering and a page
    // event.
    if (page != page_.CurrentPage() && !ShowPage(page)) {
        return false;
    }
    // The page view's text as the control holds it (a picture one character, a segment's end a
    // CR), searched as the book search searched the page: the same fold, the same order.
    const std::wstring folded = reader::FoldForSearch(query).text;
    const std::vector<reader::TextSpan> found = reader::FindFolded(page_.Text(), folded);
    // ordinal counts the page's matches from 0, so ordinal 2 needs at least three of them. If
    // there are fewer, the page stays shown with the caret at its start and the result is false.
    if (ordinal < 0 || static_cast<size_t>(ordinal) >= found.size()) {
        page_.CaretToStart();
        return false;
    }
    const reader::TextSpan span = found[static_cast<size_t>(ordinal)];
    // The end is the position after the last character: a match at 40 of length 5 selects 40 to
    // 45. The positions fit because the text searched is the control's own, character for
    // character.
    CHARRANGE range{static_cast<LONG>(span.start), static_cast<LONG>(span.start + span.length)};
    page_.Send(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    page_.Send(EM_SCROLLCARET);
    return true;
}

// ---- bookmarks and notes out ----

reader::ExportTexts ReaderPane::ExportWords() const {
    reader::ExportTexts words;
    words.page = Text(TextId::PageNumber, words.page.c_str());
    words.bookmark = Text(TextId::ExportBookmark, words.bookmark.c_str());
    words.note = Text(TextId::ExportNote, words.note.c_str());
    words.fromAccount = Text(TextId::ExportFromAccount, words.fromAccount.c_str());
    words.madeHere = Text(TextId::ExportMadeHere, words.madeHere.c_str());
    words.exportedOn = Text(TextId::ExportedOn, words.exportedOn.c_str());
    // The pack ends it in a no-break space (a text's own spaces at its ends are lost); the file
    // has a plain one.
    std::replace(words.exportedOn.begin(), words.exportedOn.end(), L'\u00A0', L' ');
    words.allBooks = Text(TextId::ExportAllHeading, words.allBooks.c_str());
    return words;
}

// rows_ already joins synced and local bookmarks. The notes have no such joined list, so both
// sources are asked.
bool ReaderPane::HasMarksToExport() const {
    return page_.BookId() != 0 &&
           (!rows_.empty() || !SyncedNotes()->empty() || !local_.notes.empty());
}

// Takes the marks from memory, not from their file, so edits that could not be saved are exported
// too. Without a record the title and author are empty; the chapters are read from the book file
// on each call.
std::wstring ReaderPane::MarksMarkdown(const std::wstring& date) const {
    const int bookId = page_.BookId();
    ShelfRecordPtr record = setup_.records != nullptr ? setup_.records->Find(bookId) : nullptr;
    const reader::BookExport book = reader::CollectMarks(
        record ? record->Title() : std::wstring(), record ? record->Author() : std::wstring(),
        *SyncedBookmarks(), *SyncedNotes(), local_, reader::ChaptersOfBook(BookPath(bookId)));
    return reader::BookMarkdown(book, ExportWords(), date);
}

bool ReaderPane::MarksReady() {
    if (page_.BookId() == 0) {
        return false;
    }
    if (!HasMarksToExport()) {
        ReportExport(TextId::ExportNothing);
        return false;
    }
    return true;
}

void ReaderPane::ExportMarks() {
    if (!MarksReady()) {
        return;
    }
    ShelfRecordPtr record =
        setup_.records != nullptr ? setup_.records->Find(page_.BookId()) : nullptr;
    std::wstring path;
    if (!AskExportPath(reader::ExportFileName(record ? record->Title() : std::wstring(),
                                              ExportWords().allBooks),
                       path)) {
        return;
    }
    // The text is made after the path is chosen, so the time in it is that of the writing and a
    // cancelled dialog costs no work.
    if (reader::WriteMarkdownFile(path, MarksMarkdown(FormatNow(L"%Y-%m-%d %H:%M:%S"))) !=
        ERROR_SUCCESS) {
        ReportExport(TextId::ExportNotWritten);
    }
}

void ReaderPane::CopyMarks() {
    if (!MarksReady()) {
        return;
    }
    if (!reader::CopyTextToClipboard(owner_, MarksMarkdown(FormatNow(L"%Y-%m-%d %H:%M:%S")))) {
        ReportExport(TextId::ClipboardFailed);
    }
}

bool ReaderPane::AskExportPath(const std::wstring& suggested, std::wstring& path) {
    reader::SaveDialogTexts texts;
    texts.title = Text(TextId::ExportDialogTitle, texts.title.c_str());
    texts.markdownFiles = Text(TextId::ExportMarkdownFiles, texts.markdownFiles.c_str());
    texts.allFiles = Text(TextId::ExportAllFiles, texts.allFiles.c_str());
    return reader::AskSavePath(owner_, texts, suggested, path);
}

void ReaderPane::ReportExport(TextId problem) {
    // Having nothing to export is plain information; the other problems passed here are failures
    // and get the warning icon and sound.
    const bool nothing = problem == TextId::ExportNothing;
    ShowMessage(owner_,
                Text(problem, nothing ? L"There are no bookmarks or notes to export."
                                      : L"The bookmarks and notes could not be saved."),
                Text(TextId::WindowTitle, L"Tomelo"), nothing ? kIconInformation : kIconWarning,
                nothing ? MB_ICONASTERISK : MB_ICONEXCLAMATION, {Text(TextId::OK, L"OK")});
}
