// CReadingWindow: a window of the reading view alone, for reading one shelf's books without the
// main window (the reader's tests, the gallery and its pictures). A skinned resizable frame with
// the reading view's tool band (previous and next page, the page box and count, zoom out and
// in, the book's title and author), the bookmark list above the contents tree on the left and
// the page with its note strip on the right. Window thread only.
#pragma once

#include <windows.h>

#include <string>

#include "base/handles.h"
#include "reader/reader_pane.h"
#include "ui/controls.h"
#include "ui/menu.h"
#include "ui/size_dlg.h"

class CReadingWindow : public CxSizeDlg, private ReaderEvents, private ReaderHeader {
public:
    static constexpr int kWidth = 1000;
    static constexpr int kHeight = 700;
    static constexpr int kLeftPaneWidth = 220;

    // The setup's events are the window's own; the rest (shelf document, records, texts, user
    // folder) belongs to the caller and outlives the window.
    explicit CReadingWindow(const ReaderSetup& setup);
    ~CReadingWindow() override;

    ReaderPane& Pane() { return pane_; }
    // Opens a book and enters the view.
    bool Open(int bookId);

protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override {}
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    void PaintBackground(HDC dc, int width, int height) override;
    bool Layout(int width, int height) override;

private:
    void ReaderBookOpened(int bookId, bool switchView) override;
    // The tool band's page box, page count, title and author.
    std::wstring PageBoxText() const override;
    void SetPageBoxText(const std::wstring& text) override;
    void SetPageCount(int count) override;
    void SetTitle(const std::wstring& title) override { title_.SetText(title); }
    void SetAuthor(const std::wstring& author) override { author_.SetText(author); }
    // The bookmark list's menu (6) or the contents tree's (4) at the cursor.
    void OpenContextMenu(HWND control);
    std::wstring Text(TextId id, const wchar_t* fallback) const;

    ReaderSetup setup_;
    ReaderPane pane_;
    CIButton previous_, next_, zoomOut_, zoomIn_, addBookmark_, addNote_;
    CPageBox pageBox_;
    CIStaticEx pageCount_, title_, author_, bookmarksLabel_, contentsLabel_;
    tomelo::UniqueBitmap band_;
    tomelo::UniqueFont titleFont_;
    CIMenu menu_;
};
