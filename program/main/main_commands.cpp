// The main window's commands: what each command of the window does, who owns it (the reading
// view and the upload pane declare their own), the popup menus and the actions behind them.
#include "main/main_window.h"

#include <algorithm>

#include "ids.h"
#include "main/app.h"
#include "main/menu_tables.h"
#include "main/small_dialogs.h"
#include "reader/book_file.h"
#include "reader/marks_export.h"
#include "service/account.h"
#include "shell/files.h"
#include "shell/helpers.h"
#include "shell/text.h"
#include "ui/menu_table.h"
#include "ui/msgbox.h"

namespace {

// The text in lower case (the platform's case mapping, for any script).
std::wstring Lowered(std::wstring text) {
    // The call maps the buffer in place and takes its length, so the string keeps its size and
    // needs no terminator.
    if (!text.empty()) {
        ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    }
    return text;
}

// Strips spaces and tabs from both ends; other white space stays. Text made of nothing else gives
// an empty string, which the search commands take as nothing to look for.
std::wstring Trimmed(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) {
        return {};
    }
    // The length runs from the first kept character to the last one, both included: for "  ab "
    // first is 2 and the last is 3, so 3 - 2 + 1 = 2 characters are taken.
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// Every book's bookmarks and notes into one Markdown file, a section per book, chosen with the
// save dialog (see reader/marks_export.h for why one file).
void ExportAllMarks(CvemoApp& app, const ShelfRecordList& records, const ReaderPane& reader,
                    HWND owner) {
    auto text = [&app](TextId id) { return app.Text(Number(id)); };
    std::vector<reader::BookExport> books;
    for (const ShelfRecordPtr& record : records.Records()) {
        const int bookId = record->BookId();
        reader::LocalMarks local;
        if (bookId == reader.BookId()) {
            local = reader.LocalMarks();  // as the reader holds them now
        } else if (!reader::LoadLocalMarks(reader::LocalMarksPath(app.UserFolder(), bookId),
                                           local)) {
            // A failed load may have left something behind, so the local marks start again empty.
            // The book still goes on with the bookmarks and notes of its record.
            local = reader::LocalMarks{};
        }
        const auto bookmarks = record->Bookmarks();
        const auto notes = record->Notes();
        // The record's lists come as pointers that may be null; a null one counts as an empty
        // list.
        reader::BookExport book = reader::CollectMarks(
            record->Title(), record->Author(), bookmarks ? *bookmarks : MarkItems{},
            notes ? *notes : MarkItems{}, local,
            reader::ChaptersOfBook(reader::BookFile::PathOf(app.UserFolder(), bookId)));
        // A book without marks gets no section. When no book is left, the user is told so before
        // any save dialog opens.
        if (!book.marks.empty()) {
            books.push_back(std::move(book));
        }
    }
    if (books.empty()) {
        ShowMessage(owner, text(TextId::ExportNothing), L"", IDI_MSG_INFORMATION,
                    MB_ICONINFORMATION, {text(TextId::OK)});
        return;
    }
    reader::SaveDialogTexts dialog;
    dialog.title = text(TextId::ExportDialogTitle);
    dialog.markdownFiles = text(TextId::ExportMarkdownFiles);
    dialog.allFiles = text(TextId::ExportAllFiles);
    const reader::ExportTexts words = reader.ExportWords();
    std::wstring path;
    if (!reader::AskSavePath(owner, dialog, reader::ExportFileName(words.allBooks, L"marks"),
                             path)) {
        return;
    }
    // Built once a path is chosen, so the time written into the text is that of the export and not
    // of the dialog's opening.
    const std::wstring markdown =
        reader::BooksMarkdown(books, words, FormatNow(L"%Y-%m-%d %H:%M:%S"));
    if (reader::WriteMarkdownFile(path, markdown) != ERROR_SUCCESS) {
        ShowMessage(owner, text(TextId::ExportNotWritten), L"", IDI_MSG_WARNING, MB_ICONERROR,
                    {text(TextId::OK)});
    }
}

}  // namespace

// Runs once, from OnInitDialog, after the panes are created and before the first page shows.
// Everything OnCommand is given later is looked up in what is declared here, so a new menu item or
// button needs its id in this list or in the command list of one of the two panes.
void CVemoDlg::DeclareCommands() {
    router_.Declare(ReaderPane::kCommands, [this](UINT id) { reader_.HandleCommand(id); });
    router_.Declare(UploadPane::kCommands, [this](UINT id) { uploads_.HandleCommand(id); });
    namespace cmd = ids::cmd;
    const std::pair<UINT, void (CVemoDlg::*)()> own[] = {
        {cmd::About, &CVemoDlg::ShowAbout},
        {cmd::HideWindow, &CVemoDlg::HideToTray},
        {cmd::ShowGuide, &CVemoDlg::ShowGuide},
        {cmd::BookDetails, &CVemoDlg::ShowBookDetails},
        {cmd::SignOut, &CVemoDlg::SignOutAccount},
        {cmd::CloseWindow, &CVemoDlg::OnCancel},
    };
    for (const auto& [id, method] : own) {
        // The init-capture copies the member pointer into the handler, which outlives the loop. It
        // also gives the structured binding a plain name, since C++17 does not let a lambda
        // capture the binding itself.
        router_.Declare(id, [this, method = method](UINT) { (this->*method)(); });
    }
    router_.Declare(cmd::PostStart, [this](UINT) { run_.PostStart(); });
    router_.Declare(cmd::TabReading, [this](UINT) { EnterReadingPage(); });
    router_.Declare(cmd::TabShelf, [this](UINT) { ShowPage(Page::Shelf); });
    router_.Declare(cmd::TabUploads, [this](UINT) { ShowPage(Page::Uploads); });
    router_.Declare(cmd::ToggleReadingView, [this](UINT) {
        if (ReadingViewVisible()) {
            ShowPage(Page::Shelf);
        } else {
            EnterReadingPage();
        }
    });
    const UINT buttonMenus[] = {cmd::MenuMain, cmd::MenuReading, cmd::MenuSort, cmd::MenuUpload};
    router_.Declare(buttonMenus, [this](UINT id) {
        // The number picks both the menu table and the header button the popup hangs from, so it
        // has to agree with both. MenuUpload is the one id left for the last branch, menu 8.
        OpenButtonMenu(id == cmd::MenuMain      ? 0
                       : id == cmd::MenuReading ? 1
                       : id == cmd::MenuSort    ? 2
                                                : 8);
    });
    router_.Declare(cmd::Help, [this](UINT) { OpenServicePage("/help/zaduzereziz.html"); });
    // One command id serves the language choice, so the text of the chosen item tells which
    // language is meant. SortShelf finds its column the same way.
    router_.Declare(cmd::SwitchLanguage, [this](UINT) { SwitchLanguage(menus_.ChosenText()); });
    const UINT paneTabs[] = {cmd::TabContents, cmd::TabBookmarks, cmd::TabResults,
                             static_cast<UINT>(ids::ctl::ReaderContents)};
    router_.Declare(paneTabs, [this](UINT id) {
        // TabContents and the ReaderContents control both end at tab 0. Selecting the tab only
        // records the choice; showing the current page again is what swaps the lists in the left
        // pane.
        header_.SelectPaneTab(id == cmd::TabBookmarks ? 1 : id == cmd::TabResults ? 2 : 0);
        ShowPage(page_);
    });
    // This button and the next arrive with their control ids, which are turned here into the
    // commands the reader knows.
    router_.Declare(static_cast<UINT>(ids::ctl::ReaderBookmark),
                    [this](UINT) { reader_.HandleCommand(cmd::AddBookmark); });
    router_.Declare(static_cast<UINT>(ids::ctl::ReaderNote),
                    [this](UINT) { reader_.HandleCommand(cmd::NewNote); });
    const UINT searches[] = {cmd::SearchBackward, cmd::SearchForward};
    router_.Declare(searches, [this](UINT id) { Search(id == cmd::SearchForward); });
    // Enter in the search box and the button beside it: every match of the open book in the
    // results tab while the reading view shows (the next one when it lists them already); the
    // titles of the shelf otherwise.
    router_.Declare(cmd::SearchBook, [this](UINT) {
        const std::wstring text = Trimmed(header_.SearchText());
        if (text.empty()) {
            return;
        }
        // With no book open there is nothing to search in the reading view, so the text goes to
        // the shelf titles even while that view is in front.
        if (!ReadingViewVisible() || currentBook_ == 0) {
            SearchTitles(text, true);
        } else if (reader_.SearchBook(text)) {
            header_.SelectPaneTab(2);
            ShowPage(page_);
        }
    });
    router_.Declare(cmd::ExportAllMarks, [this](UINT) {
        // The export covers the whole shelf, so the row its menu was opened on is dropped. Left
        // set, it would be the target of the next command that asks SelectedBook().
        menuBook_ = 0;
        ExportAllMarks(app_, shelfViews_.Records(), reader_, Hwnd());
    });
    router_.Declare(cmd::OpenBook, [this](UINT) {
        // SelectedBook() reads the menu's book without clearing it, unlike TakeMenuDownload(). The
        // handlers that use it therefore reset menuBook_ themselves, so that a later command falls
        // back to the selected row.
        OpenBook(SelectedBook());
        menuBook_ = 0;
    });
    const UINT grid[] = {cmd::ModeGrid, cmd::SelectGrid};
    router_.Declare(grid, [this](UINT) {
        // The header's mode and the view change together: 0 is the grid, 1 the table.
        header_.SelectMode(0);
        shelfViews_.SetGridMode();
    });
    const UINT table[] = {cmd::ModeTable, cmd::SelectTable};
    router_.Declare(table, [this](UINT) {
        header_.SelectMode(1);
        shelfViews_.SetTableMode();
    });
    router_.Declare(cmd::SortShelf,
                    [this](UINT) { shelfViews_.SortByColumnTitle(menus_.ChosenText()); });
    router_.Declare(cmd::FocusPageBox, [this](UINT) { header_.FocusPageBox(); });
    router_.Declare(cmd::FocusSearchBox, [this](UINT) { header_.FocusSearchBox(); });
    router_.Declare(cmd::UploadRowAdded, [this](UINT) { ResetDragZone(); });
    router_.Declare(cmd::SyncShelf, [this](UINT) { Synchronise(true); });
    router_.Declare(cmd::SyncAll, [this](UINT) { Synchronise(false); });
    router_.Declare(cmd::SyncBookMarks, [this](UINT) {
        if (const int32_t book = SelectedBook(); book != 0) {
            shelfViews_.Synchroniser().SyncBookMarks(book);
        }
        menuBook_ = 0;
    });
    router_.Declare(cmd::QueueDownload, [this](UINT) {
        QueueDownload(SelectedBook());
        menuBook_ = 0;
    });
    router_.Declare(cmd::OnlineReader, [this](UINT) {
        shelfViews_.OpenOnlineReader(SelectedBook());
        menuBook_ = 0;
    });
    router_.Declare(cmd::ShowBookInFolder, [this](UINT) {
        if (const int32_t book = SelectedBook(); book != 0) {
            // The id is appended straight to the folder, which must therefore end in a separator.
            // Book 42 is the file 42.tomelo in it.
            ShowFileInFolder(app_.UserFolder() + std::to_wstring(book) + L".tomelo");
        }
        menuBook_ = 0;
    });
    const UINT toggles[] = {cmd::StartDownload, cmd::PauseResumeDownload};
    router_.Declare(toggles, [this](UINT) {
        if (const int32_t book = TakeMenuDownload(); book != 0) {
            shelfViews_.Downloads().ToggleDownload(book);
        }
    });
    router_.Declare(cmd::DeleteDownload, [this](UINT) {
        // The menu's book is taken whether or not the deletion goes through. The panes are laid
        // out again only after a deletion, because a list left without rows gives its room to the
        // shelf view.
        if (const int32_t book = TakeMenuDownload();
            book != 0 && shelfViews_.Downloads().DeleteDownload(book)) {
            RelayoutPanes();
        }
    });
    router_.Declare(cmd::RemoveDownloaded, [this](UINT) {
        menuDownload_ = 0;
        shelfViews_.Downloads().RemoveDownloaded();
        RelayoutPanes();
    });
    router_.Declare(cmd::ShowDownloadInFolder, [this](UINT) {
        if (const int32_t book = TakeMenuDownload(); book != 0) {
            // The finished book, or the partial file while it downloads.
            const std::wstring base = app_.UserFolder() + std::to_wstring(book);
            const std::wstring finished = base + L".tomelo";
            ShowFileInFolder(FileExists(finished) ? finished : base + L".~tomelo");
        }
    });
    router_.Declare(cmd::AddLocalBooks, [this](UINT) {
        menuBook_ = 0;
        AddLocalBooks(shelfViews_.ChooseLocalFiles());
    });
    router_.Declare(cmd::RemoveLocalBook, [this](UINT) {
        // The id is copied first and the menu's book cleared before the action, which works on the
        // copy from then on.
        const int32_t book = SelectedBook();
        menuBook_ = 0;
        RemoveLocalBook(book);
    });
    router_.Declare(cmd::UploadLocalBook, [this](UINT) {
        const int32_t book = SelectedBook();
        menuBook_ = 0;
        UploadLocalBook(book);
    });
    // The splitter's own id toggles the view. HandleMessage passes it on for a double click alone,
    // so a single click or a drag does not switch pages.
    router_.Declare(static_cast<UINT>(ids::ctl::VerticalSplit),
                    [this](UINT) { OnCommand(ids::cmd::ToggleReadingView); });
}

// The common way in for buttons, popup choices, the help key and the commands the shelf views ask
// for through RunCommand.
void CVemoDlg::OnCommand(UINT id) {
    router_.Route(id);
}

// Gives the download a command is meant for and forgets the menu's choice in the same step. After
// a menu on book 42 the first call gives 42, and the next one gives the selected row of the
// download list.
int32_t CVemoDlg::TakeMenuDownload() {
    const int32_t book =
        menuDownload_ != 0 ? menuDownload_ : shelfViews_.Downloads().SelectedBookId();
    menuDownload_ = 0;
    return book;
}

// ---- menus ----

void CVemoDlg::OpenMenu(int menu, POINT screen, unsigned context) {
    const ui::MenuTable* table = mainwin::MainMenuTable(menu);
    if (table == nullptr) {
        return;
    }
    // The caller's bits describe the row; exactly one bit for the reading view is added here, so
    // callers need not know which page shows.
    context |= ReadingViewVisible() ? ui::kMenuReadingShown : ui::kMenuReadingHidden;
    const LanguagePacks& texts = app_.Languages();
    tomelo::UniqueMenu popup = ui::BuildPopup(
        *table, context, [&texts](int m, int item) { return texts.MenuText(m, item); });
    if (!popup) {
        return;
    }
    if (menu == 0) {
        ::AppendMenuW(popup.Get(), MF_SEPARATOR, 0, nullptr);
        texts.LanguageMenu(popup.Get(), ids::cmd::SwitchLanguage);
    }
    const UINT chosen = ui::TrackPopup(Hwnd(), popup.Get(), screen, menus_);
    // The popup is destroyed before the command runs, as the command may open a modal dialog or
    // restart the program. Handlers that need the item's text read it from menus_, not from the
    // popup.
    popup.Reset();
    if (chosen != 0) {
        OnCommand(chosen);
    }
}

void CVemoDlg::OpenButtonMenu(int menu) {
    OpenMenu(menu, ui::BelowControl(header_.MenuButton(menu)));
}

// True means a menu was offered and the message is done. For other controls false lets
// HandleMessage pass it to the base class.
bool CVemoDlg::OnContextMenu(HWND control, POINT screen) {
    const bool contents = control == reader_.Contents().Hwnd();
    const bool bookmarks = control == reader_.Bookmarks().Hwnd();
    if (!contents && !bookmarks) {
        return false;
    }
    if (screen.x == -1 && screen.y == -1) {
        // From the keyboard: at the control's top left.
        RECT rect{};
        ::GetWindowRect(control, &rect);
        screen = POINT{rect.left + 8, rect.top + 8};
    }
    OpenMenu(contents ? 4 : 6, screen);
    return true;
}

void CVemoDlg::ShowBookMenu(int32_t bookId, POINT screen) {
    ShowShelfMenu(bookId, screen);
}

void CVemoDlg::ShowShelfMenu(int32_t bookId, POINT screen) {
    // Set before OpenMenu, which runs the chosen command before it returns; the handler would
    // otherwise act on the selected row instead of the clicked one.
    menuBook_ = bookId;
    OpenMenu(5, screen,
             (bookId != 0 ? ui::kMenuWithRow : ui::kMenuWithoutRow) |
                 (IsLocalBookId(bookId) ? ui::kMenuLocalBook : ui::kMenuServiceBook));
}

void CVemoDlg::ShowDownloadMenu(int32_t bookId, POINT screen) {
    menuDownload_ = bookId;
    // Without a row neither the running nor the not-running bit is set. With one, exactly one of
    // them is, and a book whose record is not found counts as not running.
    unsigned context = bookId != 0 ? ui::kMenuWithRow : ui::kMenuWithoutRow;
    if (bookId != 0) {
        const ShelfRecordPtr record = shelfViews_.Records().Find(bookId);
        context |= record && record->DownloadState() == kDownloading ? ui::kMenuRunning
                                                                     : ui::kMenuNotRunning;
    }
    OpenMenu(7, screen, context);
}

// ---- dialogs and actions ----

void CVemoDlg::ShowAbout() {
    CAboutDlg about(app_.Languages());
    about.DoModal(Hwnd());
}

// A book left by the shelf menu wins over the selected row. Callers treat 0 as no book.
int32_t CVemoDlg::SelectedBook() {
    return menuBook_ != 0 ? menuBook_ : shelfViews_.View().SelectedBookId();
}

void CVemoDlg::ShowBookDetails() {
    // While the reading view shows an open book, that book comes before both the menu's book and
    // the selected row. With book 7 open there and row 42 selected on the shelf, the details are
    // those of 7.
    const int32_t bookId =
        currentBook_ != 0 && ReadingViewVisible() ? currentBook_ : SelectedBook();
    menuBook_ = 0;
    if (bookId == 0) {
        ShowMessage(Hwnd(), Text(Number(TextId::SelectBookFirst)), L"", IDI_MSG_WARNING,
                    MB_ICONINFORMATION, {Text(Number(TextId::OK))});
        return;
    }
    CInfoDlg details(app_.Languages(), app_.UserFolder(), bookId, shelfViews_.Records());
    details.DoModal(Hwnd());
}

void CVemoDlg::ShowGuide() {
    CKeyDlg guide(app_.Languages(), app_);
    guide.DoModal(Hwnd());
}

void CVemoDlg::SwitchLanguage(const std::wstring& name) {
    LanguagePacks& languages = app_.Languages();
    if (!languages.SwitchLanguage(name, app_.Config())) {
        return;
    }
    const int answer =
        ShowMessage(Hwnd(), languages.SwitchQuestion(name), L"", IDI_MSG_QUESTION,
                    MB_ICONINFORMATION, {Text(Number(TextId::OK)), Text(Number(TextId::Cancel))});
    // Answers count the buttons from 1 in the order given, so 2 is Cancel.
    if (answer == 2) {
        return;  // the new language takes effect at the next start
    }
    run_.RestartForLanguage();
}

void CVemoDlg::SignOutAccount() {
    messages_.SetWindow(MessageOwner::MainWindow, Hwnd());
    // With other results the name stays. HeaderNow() hands accountName_ to the header's painting,
    // so clearing it and repainting takes the name off the window.
    if (SignOut(service_) == SignOutResult::SignedOut) {
        // The account is gone from this machine: the next start asks for a sign-in. The files
        // of this run stay in the folder of the account it started with.
        accountName_.clear();
        ::InvalidateRect(Hwnd(), nullptr, TRUE);
    }
}

void CVemoDlg::QueueDownload(int32_t bookId) {
    if (bookId == 0 || !shelfViews_.QueueDownload(bookId)) {
        return;
    }
    // The download list shows on the shelf page alone, so the reading view gives way to it.
    if (ReadingViewVisible()) {
        ShowPage(Page::Shelf);
    }
    // The first row makes DownloadsShown() true; laying out again is what brings up the list and
    // its splitter.
    RelayoutPanes();
}

void CVemoDlg::AddLocalBooks(const std::vector<std::wstring>& files) {
    if (files.empty()) {
        return;
    }
    if (ReadingViewVisible()) {
        ShowPage(Page::Shelf);
    }
    shelfViews_.AddLocalBooks(files);
    RelayoutPanes();
}

void CVemoDlg::FilesDropped(const std::vector<std::wstring>& paths) {
    AddLocalBooks(paths);
}

void CVemoDlg::RemoveLocalBook(int32_t bookId) {
    // The command passes on whatever is selected, which may be 0 or a book of the service; those
    // are left alone.
    if (!IsLocalBookId(bookId)) {
        return;
    }
    if (currentBook_ == bookId) {
        // The reading view lets go of the book before its files go.
        reader_.CloseBook();
        // With the id kept, RememberLastBook() could store the removed book as the one to reopen,
        // and the header would go on looking for its record.
        currentBook_ = 0;
    }
    shelfViews_.RemoveLocalBook(bookId);
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CVemoDlg::UploadLocalBook(int32_t bookId) {
    const std::wstring original = shelfViews_.LocalOriginal(bookId);
    if (original.empty()) {
        return;
    }
    // The upload reads the file the book was added from, which may have been moved or deleted
    // since.
    if (!FileExists(original)) {
        ShowMessage(Hwnd(), Text(Number(TextId::FileGone)), L"", IDI_MSG_WARNING, MB_ICONERROR,
                    {Text(Number(TextId::OK))});
        return;
    }
    // The upload page, then the queue's own way in: the file's type is checked and its
    // details asked for, as for a file dropped on the queue.
    ShowPage(Page::Uploads);
    // The page has to be shown first, because the upload lists are made at the first visit of
    // their tab.
    uploads_.Queue().DropFiles({original});
}

void CVemoDlg::ShowFileInFolder(const std::wstring& path) {
    if (!ShowInFolder(path)) {
        ShowMessage(Hwnd(), Text(Number(TextId::FileGone)), L"", IDI_MSG_WARNING, MB_ICONERROR,
                    {Text(Number(TextId::OK))});
    }
}

// Looks for the next title containing the text, ignoring case and wrapping round at the ends. The
// starting row is tried last: with three titles, forward from row 2, the order is 0, 1, 2. Gives
// -1 when nothing matches.
int CVemoDlg::NextTitleMatch(const std::vector<std::wstring>& titles, int from,
                             const std::wstring& text, bool forward) {
    const int count = static_cast<int>(titles.size());
    if (count == 0 || text.empty()) {
        return -1;
    }
    const std::wstring wanted = Lowered(text);
    // A start outside the list becomes the place just before the first step: -1 forward, so that
    // row 0 comes first, or count backward. With five titles the latter gives (5 - 1 + 5) % 5 = 4,
    // the last row.
    int row = from < 0 || from >= count ? (forward ? -1 : count) : from;
    for (int step = 0; step < count; ++step) {
        // Adding count keeps the backward step from going negative: from row 0 of five, (0 - 1 +
        // 5) % 5 = 4, whereas -1 % 5 is -1 in C++.
        row = forward ? (row + 1) % count : (row - 1 + count) % count;
        if (Lowered(titles[static_cast<size_t>(row)]).find(wanted) != std::wstring::npos) {
            return row;
        }
    }
    return -1;
}

bool CVemoDlg::SearchTitles(const std::wstring& text, bool forward) {
    shelf::CeView& view = shelfViews_.View();
    std::vector<std::wstring> titles;
    titles.reserve(static_cast<size_t>(view.RowCountShown()));
    for (int row = 0; row < view.RowCountShown(); ++row) {
        const ShelfRecordPtr record = shelfViews_.Records().Find(view.BookOfRow(row));
        // A row without a record still gets an entry, so that an index in titles remains the row
        // number in the view. The empty title cannot match, as the text searched for is not empty.
        titles.push_back(record ? record->Title() : std::wstring());
    }
    const int row = NextTitleMatch(titles, view.SelectedRow(), text, forward);
    // Without a match the selection stays where it was.
    if (row < 0) {
        return false;
    }
    view.SelectRow(row);
    return true;
}

void CVemoDlg::Search(bool forward) {
    const std::wstring text = Trimmed(header_.SearchText());
    if (text.empty()) {
        return;
    }
    // Backwards for 1021, forwards for 1022, in both scopes: the matches of the whole open book
    // while the reading view shows (the search of the text listed first when it is not yet), the
    // shelf view's titles otherwise.
    if (ReadingViewVisible()) {
        // The results tab comes forward only when a match was reached. With no book open the
        // command does nothing here, while SearchBook turns to the shelf titles.
        if (currentBook_ != 0 && reader_.StepMatch(text, forward)) {
            header_.SelectPaneTab(2);
            ShowPage(page_);
        }
    } else {
        SearchTitles(text, forward);
    }
}

