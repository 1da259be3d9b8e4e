// CVemoDlg: the program's only top-level window. A skinned resizable frame that carries the
// shelf views, the reading views, the download list and the two upload lists, the tab strip and
// tool buttons of its header, the owner-drawn popup menus and the tray icon. It places every
// child (the pane layout), routes each command to the view or worker that owns the action, and
// runs the closing steps: transfers stopped and awaited, the shelf document saved, a last
// synchronisation under the exit watchdog.
//
// Threading: everything here runs on the window thread. Workers report through the hand-off of
// base/ui_thread.h and never call this object directly.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"
#include "main/device_list.h"
#include "reader/reader_pane.h"
#include "service/client.h"
#include "shelf/shelf_owner.h"
#include "shelf/shelf_views.h"
#include "store/shelf_document.h"
#include "ui/controls.h"
#include "ui/images.h"
#include "ui/menu.h"
#include "ui/size_dlg.h"
#include "ui/split.h"
#include "upload/upload_pane.h"
#include "update/upt_dlg.h"

class CvemoApp;

class CVemoDlg : public CxSizeDlg, private shelf::ShelfViewsOwner, private ReaderEvents {
public:
    // The window's first and minimum placement.
    static constexpr int kLeft = 330;
    static constexpr int kTop = 330;
    static constexpr int kWidth = 750;
    static constexpr int kHeight = 490;
    // The left pane's width beyond the vertical splitter's offset, and the download list's
    // room below the shelf view while the horizontal splitter is hidden.
    static constexpr int kHiddenSplitOffset = 120;

    // The three pages of the tab strip.
    enum class Page { Reading, Shelf, Uploads };

    explicit CVemoDlg(CvemoApp& app);
    ~CVemoDlg() override;

    Page CurrentPage() const { return page_; }
    bool ReadingViewVisible() const { return page_ == Page::Reading; }
    // The id of the book open in the reading view, 0 for none.
    int CurrentBook() const { return currentBook_; }

    // The rectangles of the pane layout for a client size and the two splitter offsets, by
    // child; the window applies them on every size change (public for the tests).
    struct PaneLayout {
        RECT bookmarkList, commandList, contentsTree, filterList, verticalSplit, pageView,
            noteStrip, shelfView, horizontalSplit, downloadList, uploadQueue, uploadedList,
            titleLabel, authorLabel;
    };
    static PaneLayout ComputeLayout(int width, int height, int c, int d, bool lastBookShown,
                                    bool pageHasNotes);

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
    struct HeaderArt;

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
    void RefreshOpenBookMarks() override;
    void AccountPictureChanged(const std::wstring& path) override;
    void SynchronisationFinished(bool shelfOnly) override;
    HWND MainWindow() const override { return Hwnd(); }
    void LoadCachedShelf();
    void Synchronise(bool shelfOnly);
    void QueueDownload(int32_t bookId);
    void ShowFileInFolder(const std::wstring& path);
    bool SearchTitles(const std::wstring& text, bool forward);
    void RelayoutPanes();
    // True when the machine has a network adapter (the exit synchronisation needs one).
    static bool NetworkAdapterPresent();
    // The reading view's reports.
    void ReaderEnterRequested(int bookId) override;
    void ReaderBookOpened(int bookId, bool switchView) override;
    void ReaderLayoutChanged(bool hasNotes) override;
    void Search(bool forward);
    void ShowShelfBookMenu(int32_t bookId, POINT screen);
    // Shows the popup at the screen point for this window's commands, then destroys it.
    void TrackMenu(HMENU popup, POINT screen);

    void CreateHeaderControls();
    void LayoutPanes(int width, int height);
    void ShowPage(Page page);
    void OnCommand(UINT id, UINT code, HWND control);
    void OnUserMessage(WPARAM wparam, LPARAM lparam);
    void OnHeaderClick(POINT client);
    bool OverClickableHeader(POINT client) const;
    void PaintLastBook(HDC dc, int bookId);
    void OpenServicePage(const std::string& path);
    void OpenMenu(int menu, HWND anchor);
    HMENU BuildMenu(int menu);
    void Wake();
    void ShowAbout();
    void ShowBookDetails();
    void ShowGuide();
    void SignOutAccount();
    void SwitchLanguage(const std::wstring& name);
    int32_t SelectedBook();
    void PostStart();
    void CloseSteps(bool forRestart);
    void SaveShelfDocument();
    std::wstring Text(int number) const;

    CvemoApp& app_;
    DialogMessages messages_;
    ServiceContext service_;
    shelf::ShelfViews shelfViews_;
    ReaderPane reader_;
    int32_t menuBook_ = 0;      // the book a shelf menu was opened for
    int32_t menuDownload_ = 0;  // the book a download list menu was opened for
    // The upload queue and the finished uploads, loaded from and written back to the shelf
    // document.
    UploadPane uploads_;
    Page page_ = Page::Shelf;
    int currentBook_ = 0;
    int splitOffset_ = 0;          // c: the vertical splitter's offset
    int downloadSplitOffset_ = 0;  // d: the horizontal splitter's offset
    bool closing_ = false;
    int watchdogTicks_ = 0;
    DWORD startTick_ = 0;
    UINT wakeMessage_ = 0;

    // Header.
    std::unique_ptr<HeaderArt> art_;
    CImg accountPicture_;
    std::wstring accountName_;
    HCURSOR handCursor_ = nullptr;
    HICON dragIcon_ = nullptr;
    CIButton menuMain_, menuReading_, menuSort_, menuUpload_;
    CIButton readerBookmark_, readerNote_, readerContents_, zoomOut_, zoomIn_;
    CIButton pagePrevious_, pageNext_, searchBackward_, searchForward_;
    // Radio-like groups whose buttons each have their own picture: one single-button radio
    // group per button, selected together.
    class PictureGroup {
    public:
        bool Add(HWND parent, int id, UINT bitmap, COLORREF key, const std::wstring& tip);
        void Select(int index);
        int Selected() const { return selected_; }

    private:
        std::vector<std::unique_ptr<CIRadArr>> buttons_;
        int selected_ = -1;
    };
    PictureGroup tabs_, modes_, paneTabs_;
    CIEdit pageBox_, searchBox_;
    CIStaticEx pageCount_, headerLabel_, titleLabel_, authorLabel_;
    CISplit verticalSplit_, horizontalSplit_;
    CIMainMenu menus_;
    CITrayIcon tray_;
    // The software update, created hidden in the post-start step.
    std::unique_ptr<CUptDlg> update_;
};
