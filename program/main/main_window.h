// CVemoDlg: the program's only top-level window. A skinned resizable frame that carries the
// header (main/header_bar.h), the shelf views, the reading view, the download list and the two
// upload lists, the popup menus (main/menu_tables.h) and the tray icon. It creates its parts,
// places them by the pane layout (main/pane_layout.h), routes each command to the part that
// declared it (main/command_router.h) and leaves the run's start and end to its life cycle
// (main/run_lifecycle.h).
//
// Threading: everything here runs on the window thread. Workers report through the hand-off of
// base/ui_thread.h and never call this object directly.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"
#include "main/command_router.h"
#include "main/device_list.h"
#include "main/header_bar.h"
#include "main/pane_layout.h"
#include "main/run_lifecycle.h"
#include "reader/reader_pane.h"
#include "service/client.h"
#include "shelf/shelf_owner.h"
#include "shelf/shelf_views.h"
#include "ui/controls.h"
#include "ui/menu.h"
#include "ui/size_dlg.h"
#include "ui/split.h"
#include "upload/upload_pane.h"

class CvemoApp;

class CVemoDlg : public CxSizeDlg,
                 private shelf::ShelfViewsOwner,
                 private ReaderEvents,
                 private mainwin::RunHost {
public:
    // The window's first and minimum placement.
    static constexpr int kLeft = 330;
    static constexpr int kTop = 330;
    static constexpr int kWidth = 750;
    static constexpr int kHeight = 490;

    using Page = mainwin::Page;

    // The adapters decide whether the close synchronises; null: the platform's.
    explicit CVemoDlg(CvemoApp& app, std::unique_ptr<mainwin::NetworkAdapters> adapters = nullptr);
    ~CVemoDlg() override;

    Page CurrentPage() const { return page_; }
    bool ReadingViewVisible() const { return page_ == Page::Reading; }
    // The id of the book open in the reading view, 0 for none.
    int CurrentBook() const { return currentBook_; }

    // The row the title search goes to: the next row after (forward) or before (backward) the
    // row "from" whose title holds the text, ignoring case, going round the list once and
    // ending at "from" itself; -1 when no title holds it. "from" may be -1 (no selection).
    static int NextTitleMatch(const std::vector<std::wstring>& titles, int from,
                              const std::wstring& text, bool forward);

    // The download list and its splitter show on the shelf page while the list has rows.
    bool DownloadsShown();

protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override {}
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    void PaintBackground(HDC dc, int width, int height) override;
    bool Layout(int width, int height) override;

private:
    // The shelf views' reports.
    void OpenBook(int32_t bookId) override;
    void DownloadRequested(int32_t bookId) override;
    void ShowBookMenu(int32_t bookId, POINT screen) override;
    void ShowShelfMenu(int32_t bookId, POINT screen) override;
    void ShowDownloadMenu(int32_t bookId, POINT screen) override;
    void SetShelfHeading(const std::wstring& heading) override;
    void RunCommand(UINT command) override;
    int32_t OpenBookId() const override { return currentBook_; }
    void OpenBookLeftShelf() override;
    void FilesDropped(const std::vector<std::wstring>& paths) override;
    void RefreshOpenBookMarks() override;
    void AccountPictureChanged(const std::wstring& path) override;
    void SynchronisationFinished(bool shelfOnly) override;
    HWND MainWindow() const override { return Hwnd(); }
    // The reading view's reports.
    void ReaderEnterRequested(int bookId) override;
    void ReaderBookOpened(int bookId, bool switchView) override;
    void ReaderLastReadChanged(int bookId, const std::wstring& time) override;
    void ReaderLayoutChanged(bool hasNotes) override;
    // The run's requests.
    HWND Window() const override { return Hwnd(); }
    ServiceContext& Service() override { return service_; }
    void ShowTrayIcon() override;
    void LoadCachedShelf() override;
    void OpenLastBook() override;
    void RelayoutPanes() override;
    void FocusShelf() override;
    void Synchronise(bool shelfOnly) override;
    bool ShelfEmpty() const override;
    bool OfferWebsite() override;
    void OpenServicePage(const char* path) override;
    void RenumberShelf() override;
    void StopWorkers() override;
    void RememberLastBook() override;
    void SaveShelfDocument() override;
    void SaveIfChanged() override;
    void PauseTransfers(DWORD milliseconds) override;
    // What the upload lists hold, as text: a save is due when it differs from the last saved.
    std::wstring UploadsState() const;
    void RemoveTrayIcon() override;
    void TerminateSynchronisation() override;
    void EndRun() override;

    void DeclareCommands();
    void OnCommand(UINT id);
    void OnUserMessage(WPARAM wparam, LPARAM lparam);
    bool OnContextMenu(HWND control, POINT screen);
    void OnHeaderPress(POINT client);
    mainwin::HeaderState HeaderNow() const;
    void LayoutPanes(int width, int height);
    // Shows the page's children and hides the others; lays the panes out unless told not to.
    void ShowPage(Page page, bool layout = true);
    void EnterReadingPage();
    // Opens a menu of the tables at the screen point (its tool button's bottom left for the
    // button menus), with the conditions of the moment, and runs the chosen command.
    void OpenMenu(int menu, POINT screen, unsigned context = 0);
    void OpenButtonMenu(int menu);
    void ShowFromTray();
    void Wake();
    void HideToTray();
    void ShowAbout();
    void ShowBookDetails();
    void ShowGuide();
    void SignOutAccount();
    void SwitchLanguage(const std::wstring& name);
    void Search(bool forward);
    bool SearchTitles(const std::wstring& text, bool forward);
    void QueueDownload(int32_t bookId);
    // Books from this computer: the files added to the local shelf (the shelf shows them); the
    // selected local book removed after the user confirmed (the reading view closes it first).
    void AddLocalBooks(const std::vector<std::wstring>& files);
    void RemoveLocalBook(int32_t bookId);
    // The original file of a local book handed to the upload queue (its details dialog).
    void UploadLocalBook(int32_t bookId);
    void ShowFileInFolder(const std::wstring& path);
    // The book of the menu's row, or the shelf view's selection.
    int32_t SelectedBook();
    // The download of the menu's row, or the download list's selection (then forgotten).
    int32_t TakeMenuDownload();
    std::wstring Text(int number) const;

    CvemoApp& app_;
    DialogMessages messages_;
    ServiceContext service_;
    mainwin::HeaderBar header_;
    shelf::ShelfViews shelfViews_;
    ReaderPane reader_;
    // The upload queue and the finished uploads, loaded from and written back to the shelf
    // document.
    UploadPane uploads_;
    CISplit verticalSplit_, horizontalSplit_;
    CIMainMenu menus_;
    CITrayIcon tray_;
    mainwin::CommandRouter router_;
    mainwin::RunLifecycle run_;

    int32_t menuBook_ = 0;      // the book a shelf menu was opened for
    int32_t menuDownload_ = 0;  // the book a download list menu was opened for
    Page page_ = Page::Shelf;
    int currentBook_ = 0;
    int splitOffset_ = 0;          // c: the vertical splitter's offset
    int downloadSplitOffset_ = 0;  // d: the horizontal splitter's offset
    UINT wakeMessage_ = 0;
    uint64_t savedChanges_ = 0;  // the shelf document's change count at the last save
    std::wstring savedUploads_;  // the upload lists at the last save
    std::wstring accountName_;
    HCURSOR handCursor_ = nullptr;
    HICON dragIcon_ = nullptr;
};
