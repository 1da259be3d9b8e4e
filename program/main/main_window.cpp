#include "main/main_window.h"

#include <windowsx.h>

// The frame's own IsRestored, not the message crackers' macro of that name.
#undef IsRestored
#include <shellapi.h>

#include <algorithm>

#include "ids.h"
#include "main/app.h"
#include "main/menu_tables.h"
#include "main/small_dialogs.h"
#include "service/account.h"
#include "shelf/shelf_model.h"
#include "shell/files.h"
#include "shell/helpers.h"
#include "shell/text.h"
#include "ui/menu_table.h"
#include "ui/msgbox.h"
#include "ui/toolkit.h"
#include "update/upt_dlg.h"

namespace {

// Whether a control is a button (of the platform's button class, as the toolkit's are).
bool IsButton(HWND control) {
    wchar_t name[16] = {};
    return ::GetClassNameW(control, name, 16) > 0 && ::lstrcmpiW(name, L"Button") == 0;
}

// How long the close waits for the upload in flight to report (dispatching meanwhile).
constexpr DWORD kUploadStopWait = 30000;

// In a small window the layout formulas can give negative widths or heights; these become zero
// instead of reaching the platform. The move asks for no repaint, because LayoutPanes redraws the
// whole frame once after all its moves.
void Place(HWND window, const RECT& rect) {
    if (window != nullptr) {
        ::MoveWindow(window, rect.left, rect.top, std::max(0L, rect.right - rect.left),
                     std::max(0L, rect.bottom - rect.top), FALSE);
    }
}

// SW_SHOWNA shows a window without activating it, so switching pages does not pull the focus from
// one control to the next.
void Show(HWND window, bool shown) {
    if (window != nullptr) {
        ::ShowWindow(window, shown ? SW_SHOWNA : SW_HIDE);
    }
}

// The window's keys that no control takes: Ctrl+F selects the search box (the dialog's modal
// loop has no accelerator table, so a message filter of the thread sees the keys first).
HWND g_keysWindow = nullptr;
HHOOK g_keysHook = nullptr;

LRESULT CALLBACK KeysFilter(int code, WPARAM wparam, LPARAM lparam) {
    const MSG* msg = reinterpret_cast<const MSG*>(lparam);
    if (code == MSGF_DIALOGBOX && msg != nullptr && g_keysWindow != nullptr &&
        msg->message == WM_KEYDOWN && msg->wParam == 'F' && (::GetKeyState(VK_CONTROL) & 0x8000) &&
        (msg->hwnd == g_keysWindow || ::IsChild(g_keysWindow, msg->hwnd)) &&
        ::GetAncestor(msg->hwnd, GA_ROOT) == g_keysWindow) {
        ::PostMessageW(g_keysWindow, WM_COMMAND, ids::cmd::FocusSearchBox, 0);
        return TRUE;
    }
    return ::CallNextHookEx(g_keysHook, code, wparam, lparam);
}

}  // namespace

CVemoDlg::CVemoDlg(CvemoApp& app, std::unique_ptr<mainwin::NetworkAdapters> adapters)
    : app_(app),
      service_(app.MakeServiceContext(&messages_)),
      run_(app, *this,
           adapters ? std::move(adapters) : std::make_unique<mainwin::PlatformAdapters>()) {
    resizable_ = 1;
    SetKeysEndDialog(false);
}

CVemoDlg::~CVemoDlg() = default;

std::wstring CVemoDlg::Text(int number) const {
    return app_.Text(number);
}

bool CVemoDlg::OnInitDialog() {
    CxSizeDlg::OnInitDialog();
    HWND frame = Hwnd();
    handCursor_ = ::LoadCursorW(nullptr, IDC_HAND);
    wakeMessage_ = app_.RegisteredWakeMessage();

    // The system menu: About before the last item, the first and fourth items renamed.
    if (HMENU system = ::GetSystemMenu(frame, FALSE)) {
        const int count = ::GetMenuItemCount(system);
        const int before = std::max(0, count - 1);
        ::InsertMenuW(system, before, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
        ::InsertMenuW(system, before + 1, MF_BYPOSITION | MF_STRING, ids::cmd::About,
                      Text(Number(TextId::AboutTomelo)).c_str());
        const std::wstring restore = Text(Number(TextId::SystemMenuRestore));
        const std::wstring minimize = Text(Number(TextId::SystemMenuMinimize));
        ::ModifyMenuW(system, 0, MF_BYPOSITION | MF_STRING, ::GetMenuItemID(system, 0),
                      restore.c_str());
        ::ModifyMenuW(system, 3, MF_BYPOSITION | MF_STRING, ::GetMenuItemID(system, 3),
                      minimize.c_str());
    }
    menus_.SetMenuImages(IDB_MENU_COLUMN);
    HICON big = static_cast<HICON>(
        ::LoadImageW(ui::SkinModule(), MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON, 32, 32, 0));
    HICON small = static_cast<HICON>(
        ::LoadImageW(ui::SkinModule(), MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON, 16, 16, 0));
    ::SendMessageW(frame, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    ::SendMessageW(frame, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));

    header_.Create(frame, app_.Languages());
    verticalSplit_.CreateSplit(frame, ids::ctl::VerticalSplit, 198, 71, 8, 100,
                               CISplit::Orientation::Vertical);
    verticalSplit_.SetPicture(IDR_SPLIT_VERTICAL);
    horizontalSplit_.CreateSplit(frame, ids::ctl::HorizontalSplit, 206, 100, 100, 9,
                                 CISplit::Orientation::Horizontal);
    horizontalSplit_.SetPicture(IDR_SPLIT_HORIZONTAL);

    messages_.SetWindow(MessageOwner::MainWindow, frame);
    shelf::ShelfServices services;
    services.context = &service_;
    services.document = &app_.Shelf();
    services.texts = &app_.Languages();
    shelfViews_.Create(frame, services, *this);
    ReaderSetup setup;
    setup.shelf = &app_.Shelf();
    setup.records = &shelfViews_.Records();
    setup.texts = &app_.Languages();
    setup.userFolder = app_.UserFolder();
    setup.events = this;
    setup.header = &header_;
    reader_.Create(frame, setup);
    ::SetWindowTextW(frame, Text(Number(TextId::WindowTitle)).c_str());
    // The logo carries the emblem in the caption band; the frame's small icon would repeat it.
    dragIcon_ = frameIcon_;
    frameIcon_ = nullptr;
    CaptionLabel().SetText(L"");
    ::ShowWindow(CaptionLabel().Hwnd(), SW_HIDE);  // the logo stands in the caption band

    // The tray icon with the account name as its tip.
    accountName_ = app_.Session().SessionDisplayName();
    tray_.SetupTray(frame, WM_USER,
                    accountName_.empty() ? Text(Number(TextId::WindowTitle)) : accountName_,
                    IDI_PROGRAM, false);  // added once the window shows (post-start)

    UploadServices uploadServices;
    uploadServices.context = &service_;
    uploadServices.document = &app_.Shelf();
    uploadServices.texts = &app_.Languages();
    uploadServices.config = &app_.Config();
    // The upload lists are made at the first visit of their tab (or the first upload command);
    // until then the document's upload entries are kept as read.
    uploads_.Prepare(frame, uploadServices, app_.Shelf());

    // The account picture, when one was fetched.
    std::string bytes;
    if (ReadWholeFile(app_.UserFolder() + L"face.user", bytes)) {
        header_.SetAccountPicture(bytes);
    }
    DeclareCommands();
    g_keysWindow = frame;
    g_keysHook = ::SetWindowsHookExW(WH_MSGFILTER, &KeysFilter, nullptr, ::GetCurrentThreadId());

    // The first page's children shown, then one layout: the move's.
    ShowPage(Page::Shelf, false);
    ::MoveWindow(frame, kLeft, kTop, kWidth, kHeight, FALSE);
    StartFadeIn();
    run_.Started();
    return true;
}

// ---- layout and pages ----

bool CVemoDlg::Layout(int width, int height) {
    // When the base class declines the layout, the panes stay where they are and the caller learns
    // it from the same false.
    if (!CxSizeDlg::Layout(width, height)) {
        return false;
    }
    LayoutPanes(width, height);
    return true;
}

void CVemoDlg::LayoutPanes(int w, int h) {
    if (reader_.Owner() == nullptr) {
        return;  // not initialised yet
    }
    mainwin::PaneLayoutInput in;
    in.width = w;
    in.height = h;
    in.splitOffset = splitOffset_;
    // While the download list has no rows the shelf view takes its room.
    in.downloadOffset = DownloadsShown() ? downloadSplitOffset_ : mainwin::kHiddenSplitOffset;
    in.lastBookShown = app_.Shelf().IsOpen() && app_.Shelf().GetLastBook() != 0;
    in.readingView = ReadingViewVisible();
    const mainwin::PaneLayout l = mainwin::ComputePaneLayout(in);
    header_.Place(l);
    Place(reader_.Contents().Hwnd(), l.contentsTree);
    Place(reader_.Bookmarks().Hwnd(), l.bookmarkList);
    reader_.Results().Place(l.searchResults);
    reader_.PlacePages(l.pageArea);
    Place(shelfViews_.Filters().Hwnd(), l.filterList);
    Place(shelfViews_.Commands().Hwnd(), l.commandList);
    Place(shelfViews_.View().Hwnd(), l.shelfView);
    Place(shelfViews_.Downloads().Hwnd(), l.downloadList);
    uploads_.Place(l.uploadQueue, l.uploadedList);
    Place(verticalSplit_.Hwnd(), l.verticalSplit);
    Place(horizontalSplit_.Hwnd(), l.horizontalSplit);
    // Repaint what no child covers; the children paint themselves.
    ::RedrawWindow(Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void CVemoDlg::ShowPage(Page page, bool layout) {
    page_ = page;
    const bool reading = page == Page::Reading;
    const bool shelf = page == Page::Shelf;
    const bool uploads = page == Page::Uploads;
    header_.ShowFor(page);
    const bool downloads = shelf && DownloadsShown();
    Show(horizontalSplit_.Hwnd(), downloads);
    Show(shelfViews_.Downloads().Hwnd(), downloads);
    reader_.Show(reading);
    if (reading) {
        // The left pane's tab: 0 the contents, 1 the bookmarks, 2 the whole-book search.
        const int tab = header_.PaneTab();
        Show(reader_.Contents().Hwnd(), tab != 1 && tab != 2);
        Show(reader_.Bookmarks().Hwnd(), tab == 1);
        reader_.Results().Show(tab == 2);
    }
    Show(shelfViews_.Filters().Hwnd(), shelf);
    Show(shelfViews_.View().Hwnd(), shelf);
    Show(shelfViews_.Commands().Hwnd(), uploads);
    uploads_.Show(uploads);
    if (layout) {
        const SIZE client = ui::ClientSize(Hwnd());
        LayoutPanes(client.cx, client.cy);
    }
}

void CVemoDlg::EnterReadingPage() {
    // The reading view in front, the page from its start with the focus, and the guide while the
    // account has not turned it off.
    ShowPage(Page::Reading);
    reader_.EnterReadingView();
    if (CKeyDlg::ShowsByItself(app_)) {
        ShowGuide();
        ::SetFocus(reader_.PageView().Hwnd());
    }
}

void CVemoDlg::RelayoutPanes() {
    // Goes through ShowPage and not straight to LayoutPanes, because the download list and its
    // splitter may have to appear or vanish as well as move.
    ShowPage(page_);
}

bool CVemoDlg::DownloadsShown() {
    // This answer drives both visibility and the height of the shelf view, so code that adds or
    // removes rows has to call RelayoutPanes afterwards.
    return shelfViews_.Downloads().RowCount() > 0;
}

// ---- the header ----

mainwin::HeaderState CVemoDlg::HeaderNow() const {
    mainwin::HeaderState state;
    state.page = page_;
    state.splitOffset = splitOffset_;
    state.lastBook = app_.Shelf().IsOpen() ? app_.Shelf().GetLastBook() : 0;
    if (state.lastBook != 0) {
        state.lastBookRecord = shelfViews_.Records().Find(state.lastBook);
    }
    if (currentBook_ != 0) {
        state.openBookRecord = shelfViews_.Records().Find(currentBook_);
    }
    state.accountName = accountName_;
    return state;
}

void CVemoDlg::PaintBackground(HDC dc, int w, int h) {
    header_.Paint(dc, w, h, HeaderNow(), [&](HDC target) { PaintFrame(w, h, target); });
}

void CVemoDlg::OnHeaderPress(POINT p) {
    const mainwin::HeaderState state = HeaderNow();
    switch (header_.HitTest(p, state)) {
        case mainwin::HeaderSpot::Logo:
            OpenServicePage("");
            return;
        case mainwin::HeaderSpot::Account:
            OpenServicePage(mainwin::AccountHomePath(app_.Config().HomeMarker(),
                                                     WideToAnsi(app_.Session().UserId().c_str()))
                                .c_str());
            return;
        case mainwin::HeaderSpot::LastBook:
            reader_.OpenBook(state.lastBook, true);
            return;
        case mainwin::HeaderSpot::Band:
            // Elsewhere on the header: the frame moves with the mouse.
            ::ReleaseCapture();
            ::SendMessageW(Hwnd(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
            return;
        case mainwin::HeaderSpot::None:
            return;
    }
}

void CVemoDlg::OpenServicePage(const char* path) {
    const std::wstring address = app_.Config().ServiceAddress() + AnsiToWide(path);
    ::ShellExecuteW(Hwnd(), L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// ---- window states ----

void CVemoDlg::HideToTray() {
    ::ShowWindow(Hwnd(), SW_HIDE);
}

void CVemoDlg::ShowFromTray() {
    ::ShowWindow(Hwnd(), ::IsIconic(Hwnd()) ? SW_RESTORE : SW_SHOW);
    ::SetForegroundWindow(Hwnd());
}

void CVemoDlg::Wake() {
    // Up in the maximised layout: the work area above the taskbar.
    if (::IsIconic(Hwnd())) {
        ::ShowWindow(Hwnd(), SW_RESTORE);
    }
    ::ShowWindow(Hwnd(), SW_SHOW);
    if (IsRestored()) {
        ToggleMaximize();
    }
    ::SetForegroundWindow(Hwnd());
}

void CVemoDlg::OnUserMessage(WPARAM wparam, LPARAM lparam) {
    const ids::msg::UserMessageSender sender = ids::msg::DecodeUserMessage(Hwnd(), wparam, lparam);
    if (sender.control == nullptr) {
        if (sender.trayEvent == WM_LBUTTONDOWN) {
            ShowFromTray();
        } else if (sender.trayEvent == WM_RBUTTONDOWN) {
            POINT at{};
            ::GetCursorPos(&at);
            OpenMenu(3, at);
        }
        return;
    }
    if (sender.control == verticalSplit_.Hwnd() || sender.control == horizontalSplit_.Hwnd()) {
        auto* distance = reinterpret_cast<int*>(lparam);
        if (distance == nullptr) {
            return;
        }
        const SIZE client = ui::ClientSize(Hwnd());
        if (sender.control == verticalSplit_.Hwnd()) {
            const int next = mainwin::ClampSplitOffset(splitOffset_, *distance, client.cx);
            *distance = next - splitOffset_;
            splitOffset_ = next;
        } else {
            const int next =
                mainwin::ClampDownloadOffset(downloadSplitOffset_, *distance, client.cy);
            *distance = next - downloadSplitOffset_;
            downloadSplitOffset_ = next;
        }
        LayoutPanes(client.cx, client.cy);
    }
}

// ---- the shelf views' and the reader's reports ----

void CVemoDlg::OpenBook(int32_t bookId) {
    reader_.OpenBook(bookId, true);
}

void CVemoDlg::DownloadRequested(int32_t bookId) {
    QueueDownload(bookId);
}

void CVemoDlg::SetShelfHeading(const std::wstring& heading) {
    header_.SetShelfHeading(heading);
}

void CVemoDlg::RunCommand(UINT command) {
    OnCommand(command);
}

void CVemoDlg::OpenBookLeftShelf() {
    // The book's file stays where it is; it is no longer the account's to read here.
    ::EnableWindow(reader_.PageView().Hwnd(), FALSE);
}

void CVemoDlg::RefreshOpenBookMarks() {
    if (currentBook_ != 0) {
        reader_.RefreshMarks();
    }
}

void CVemoDlg::AccountPictureChanged(const std::wstring& path) {
    std::string bytes;
    if (ReadWholeFile(path, bytes)) {
        header_.SetAccountPicture(bytes);
        const RECT account = mainwin::HeaderBar::AccountRect();
        ::InvalidateRect(Hwnd(), &account, FALSE);
    }
}

void CVemoDlg::SynchronisationFinished(bool shelfOnly) {
    if (shelfOnly && currentBook_ != 0) {
        // The open book again at its last page, with its marks as the service has them; the
        // view in front stays.
        reader_.Reload();
    }
    RelayoutPanes();
    if (shelfOnly) {
        ::SetFocus(Hwnd());
    }
    ::RedrawWindow(Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void CVemoDlg::ReaderEnterRequested(int) {
    EnterReadingPage();
}

void CVemoDlg::ReaderBookOpened(int bookId, bool switchView) {
    currentBook_ = bookId;
    if (switchView) {
        EnterReadingPage();
    } else {
        const SIZE client = ui::ClientSize(Hwnd());
        LayoutPanes(client.cx, client.cy);
    }
}

void CVemoDlg::ReaderLastReadChanged(int bookId, const std::wstring& time) {
    shelfViews_.View().ShowLastRead(bookId, time);
}

void CVemoDlg::ReaderLayoutChanged(bool) {
    ::RedrawWindow(Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
}

// ---- the run ----

void CVemoDlg::ShowTrayIcon() {
    tray_.ShowTray(true);
}

void CVemoDlg::LoadCachedShelf() {
    // The cached shelf with its covers, marks and partial downloads, under a wait dialog.
    shelfViews_.Synchroniser().LoadAtStartup();
}

void CVemoDlg::OpenLastBook() {
    if (const int last = app_.Shelf().GetLastBook(); last != 0) {
        reader_.OpenBook(last, false);
    }
}

void CVemoDlg::FocusShelf() {
    ::SetFocus(shelfViews_.View().Hwnd());
}

void CVemoDlg::Synchronise(bool shelfOnly) {
    if (shelfViews_.Synchroniser().WorkerRunning() || shelfViews_.Synchroniser().WaitDialog()) {
        return;  // one synchronisation at a time
    }
    run_.SynchronisationStarting();
    shelfViews_.Synchroniser().Synchronise(shelfOnly, run_.Closing());
    run_.SynchronisationEnded();
}

bool CVemoDlg::ShelfEmpty() const {
    return shelfViews_.RecordCount() == 0;
}

bool CVemoDlg::OfferWebsite() {
    return ShowMessage(Hwnd(), Text(Number(TextId::OfferWebsite)), L"", IDI_MSG_QUESTION,
                       MB_ICONINFORMATION,
                       {Text(Number(TextId::OK)), Text(Number(TextId::Cancel))}) == 1;
}

void CVemoDlg::RenumberShelf() {
    shelfViews_.View().Renumber();
}

void CVemoDlg::StopWorkers() {
    // The shelf view's tip worker ends first.
    shelfViews_.View().StopTitleTips();
    // The upload queue stops after the piece in flight; what it reported is saved after it.
    if (uploads_.Created()) {
        uploads_.Queue().Stop();
        uploads_.Queue().WaitForWorker(kUploadStopWait);
    }
    // Every download stops at its next report; the window keeps handling its messages while
    // it waits, a second at a time, until none runs.
    shelf::CDownList& downloads = shelfViews_.Downloads();
    downloads.PauseAll();
    while (!downloads.WaitForWorkers(1000)) {
        downloads.PauseAll();
    }
}

void CVemoDlg::RememberLastBook() {
    if (ReadingViewVisible() && currentBook_ != 0) {
        app_.Shelf().SetLastBook(currentBook_);
    }
}

void CVemoDlg::SaveShelfDocument() {
    const uint64_t changes = app_.Shelf().ChangeCount();
    std::wstring uploads = UploadsState();
    if (FAILED(app_.Shelf().SaveShelf(uploads_.QueueRecords(), uploads_.FinishedRecords()))) {
        ShowMessage(Hwnd(), Text(Number(TextId::ShelfSaveFailed)), L"", IDI_MSG_WARNING,
                    MB_ICONERROR, {Text(Number(TextId::OK))});
        return;
    }
    savedChanges_ = changes;
    savedUploads_ = std::move(uploads);
}

std::wstring CVemoDlg::UploadsState() const {
    std::wstring state;
    for (const auto& list : {uploads_.QueueRecords(), uploads_.FinishedRecords()}) {
        for (const UploadRecord& r : list) {
            for (const std::wstring* field :
                 {&r.name, &r.path, &r.time, &r.cate, &r.category, &r.keyword, &r.intro, &r.author,
                  &r.authorIntro, &r.press, &r.tempName}) {
                state += *field;
                state += L'\x1F';
            }
            state += r.share ? L'1' : L'0';
            state += L'\x1E';
        }
        state += L'\x1D';
    }
    return state;
}

void CVemoDlg::SaveIfChanged() {
    const uint64_t changes = app_.Shelf().ChangeCount();
    std::wstring uploads = UploadsState();
    if (changes == savedChanges_ && uploads == savedUploads_) {
        return;
    }
    // Quietly: the close's save says so when the document cannot be written.
    if (SUCCEEDED(app_.Shelf().SaveShelf(uploads_.QueueRecords(), uploads_.FinishedRecords()))) {
        savedChanges_ = changes;
        savedUploads_ = std::move(uploads);
    }
}

void CVemoDlg::PauseTransfers(DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    shelf::CDownList& downloads = shelfViews_.Downloads();
    downloads.PauseAll();
    const bool uploads = uploads_.Created();
    if (uploads) {
        uploads_.Queue().Stop();
    }
    while (::GetTickCount() - start < milliseconds &&
           (!downloads.WaitForWorkers(100) || (uploads && uploads_.Queue().WorkerRunning()))) {
        downloads.PauseAll();
    }
}

void CVemoDlg::RemoveTrayIcon() {
    tray_.ShowTray(false);
}

void CVemoDlg::TerminateSynchronisation() {
    shelfViews_.Synchroniser().TerminateWorker();
}

void CVemoDlg::EndRun() {
    EndDialog(IDCANCEL);
}

void CVemoDlg::OnCancel() {
    run_.Close();
}

// ---- messages ----

LRESULT CVemoDlg::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (wakeMessage_ != 0 && message == wakeMessage_) {
        Wake();
        return 0;
    }
    // The owner-drawn menus, the system menu among them: prepared as they open, freed as they
    // close, measured and drawn.
    if (LRESULT result = 0; menus_.HandleMenuMessage(message, wparam, lparam, result)) {
        return result;
    }
    switch (message) {
        case WM_SYSCOMMAND:
            if ((wparam & 0xFFF0) == ids::cmd::About) {
                ShowAbout();
                return 0;
            }
            if ((wparam & 0xFFF0) == SC_MINIMIZE) {
                HideToTray();  // the program goes on in the tray
                return 0;
            }
            if ((wparam & 0xFFF0) == SC_RESTORE && !IsRestored() && !::IsIconic(Hwnd())) {
                // The system menu's Restore of the maximised frame: the frame's own toggle, so
                // that it knows it is restored (its region, its edges, the wake's maximise).
                ToggleMaximize();
                return 0;
            }
            break;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<LRESULT>(dragIcon_);
        case WM_NCHITTEST: {
            // The logo lies in the caption band: a click on it is the window's own.
            POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            ::ScreenToClient(Hwnd(), &p);
            const RECT logo = mainwin::HeaderBar::LogoRect();
            if (::PtInRect(&logo, p)) {
                return HTCLIENT;
            }
            break;
        }
        case WM_SETCURSOR: {
            POINT cursor = ui::CursorClientPoint(Hwnd());
            if (reinterpret_cast<HWND>(wparam) == Hwnd() &&
                header_.Clickable(cursor, HeaderNow())) {
                ::SetCursor(handCursor_);
                return TRUE;
            }
            break;
        }
        case WM_LBUTTONDOWN: {
            if (DragZone() != kNoZone) {
                break;  // a resize of the frame
            }
            const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            if (header_.HitTest(p, HeaderNow()) != mainwin::HeaderSpot::None) {
                OnHeaderPress(p);
                return 0;
            }
            break;
        }
        case WM_CONTEXTMENU:
            if (OnContextMenu(reinterpret_cast<HWND>(wparam),
                              POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)})) {
                return 0;
            }
            break;
        case WM_USER:
            OnUserMessage(wparam, lparam);
            return 0;
        case WM_HELP:
            OnCommand(ids::cmd::Help);
            return TRUE;
        case WM_TIMER:
            if (run_.OnTimer(wparam)) {
                return 0;
            }
            break;
        case WM_QUERYENDSESSION:
            return TRUE;  // nothing to ask: the state is saved at the end
        case WM_ENDSESSION:
            if (wparam != FALSE) {
                run_.EndSession();
            }
            return 0;
        case WM_COMMAND: {
            HWND control = reinterpret_cast<HWND>(lparam);
            const UINT id = LOWORD(wparam);
            const UINT code = HIWORD(wparam);
            if (control != nullptr && control == MinimizeButton().Hwnd()) {
                HideToTray();  // the caption's minimise button: on to the tray
                return 0;
            }
            // The other caption buttons are the frame's.
            if (control != nullptr &&
                (control == CloseButton().Hwnd() || control == MaximizeButton().Hwnd())) {
                break;
            }
            if (id == IDOK || id == IDCANCEL) {
                break;  // the dialog's own handling (keys are kept from ending it)
            }
            if (control != nullptr && control == verticalSplit_.Hwnd()) {
                if (code == BN_DOUBLECLICKED) {
                    OnCommand(id);
                }
                return 0;
            }
            // A second click on a button within the double-click time comes as a double click:
            // it is a click too (two quick clicks on "next page" turn two pages). Only a button's:
            // a list box's losing the focus has the same code.
            if (control != nullptr && code != BN_CLICKED &&
                (code != BN_DOUBLECLICKED || !IsButton(control))) {
                break;  // edit and list notifications
            }
            OnCommand(id);
            return 0;
        }
        case WM_DESTROY:
            tray_.ShowTray(false);
            if (g_keysHook != nullptr) {
                ::UnhookWindowsHookEx(g_keysHook);
                g_keysHook = nullptr;
                g_keysWindow = nullptr;
            }
            break;
        default:
            break;
    }
    return CxSizeDlg::HandleMessage(message, wparam, lparam);
}
