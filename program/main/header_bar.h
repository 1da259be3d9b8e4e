// The main window's header and account panel: the tab strip, the display mode and left pane
// tabs, the tool buttons, the page number box and page count, the search box and its buttons,
// the shelf heading, the open book's title and author; the skin band, the logo, the account's
// picture and name and the last book's panel that the frame paints under them; and where a
// click on them goes. The controls are children of the main window; their clicks reach it as
// commands (Enter in the page box as the go-to-page command, in the search box as a search
// forward). The reading view writes and reads its header through ReaderHeader.
//
// Window thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main/pane_layout.h"
#include "reader/reader_pane.h"
#include "shell/shelf_record.h"
#include "ui/controls.h"
#include "ui/images.h"

class LanguagePacks;

namespace mainwin {

enum class Page { Reading, Shelf, Uploads };

// What a press on the frame's own pixels (not on a child) means.
enum class HeaderSpot { None, Logo, Account, LastBook, Band };

// The frame's state the header paints and hit-tests by.
struct HeaderState {
    Page page = Page::Shelf;
    int splitOffset = 0;
    int lastBook = 0;               // the recorded last book, 0 for none
    ShelfRecordPtr lastBookRecord;  // its record, when the shelf has it
    ShelfRecordPtr openBookRecord;  // the book open in the reading view
    std::wstring accountName;
};

// "/user/home.html/" followed by the Base64 (standard alphabet) of the marker joined with the
// account id: the account's home page on the service.
std::string AccountHomePath(const std::string& marker, const std::string& accountId);

class HeaderBar : public ReaderHeader {
public:
    HeaderBar();
    ~HeaderBar() override;
    HeaderBar(const HeaderBar&) = delete;
    HeaderBar& operator=(const HeaderBar&) = delete;

    // Creates the controls every page shows in the frame with the texts of the language pack
    // (kept by pointer: it outlives the header). Those of one page are made with its first
    // showing (ShowFor), or when one of them is first written or used.
    void Create(HWND frame, const LanguagePacks& texts);
    // Moves the controls to their rectangles.
    void Place(const PaneLayout& layout);
    // Shows the controls of a page and hides the others; selects its tab.
    void ShowFor(Page page);
    // The left pane's tab chosen: 0 contents, 1 bookmarks, 2 the search results.
    void SelectPaneTab(int index);
    int PaneTab() const { return paneTabs_.Selected(); }
    // The display mode button chosen: 0 grid, 1 table.
    void SelectMode(int index) { modes_.Select(index); }

    // Paints the band, the logo, the page and search pictures, the account and the last book
    // (the frame's own pixels under the controls), then calls paintFrame before the logo.
    void Paint(HDC dc, int width, int height, const HeaderState& state,
               const std::function<void(HDC)>& paintFrame);
    HeaderSpot HitTest(POINT client, const HeaderState& state) const;
    // Whether the point is one of the clickable spots (hand cursor).
    bool Clickable(POINT client, const HeaderState& state) const;

    void SetAccountPicture(const std::string& bytes);
    void SetShelfHeading(const std::wstring& heading) {
        shelfHeading_ = heading;  // the label takes it when it is made
        if (headerLabel_.Hwnd() != nullptr) {
            headerLabel_.SetText(heading);
        }
    }
    std::wstring SearchText() const;
    void FocusPageBox();
    void FocusSearchBox();
    HWND PageBoxWindow() const { return pageBox_.Hwnd(); }
    HWND SearchBoxWindow() const { return searchBox_.Hwnd(); }
    // The button of menu 0, 1, 2 or 8 (made now when its page has not shown yet).
    HWND MenuButton(int menu);

    // ReaderHeader.
    std::wstring PageBoxText() const override;
    void SetPageBoxText(const std::wstring& text) override;
    void SetPageCount(int count) override;
    void SetTitle(const std::wstring& title) override {
        EnsureGroup(Group::Reading);
        titleLabel_.SetText(title);
    }
    void SetAuthor(const std::wstring& author) override {
        EnsureGroup(Group::Reading);
        authorLabel_.SetText(author);
    }

    // Places of the frame's own pictures, in client pixels.
    static RECT LogoRect();
    static RECT AccountRect();
    static RECT LastBookRect(int splitOffset);
    // The open book's cover in the reading view's left column, beside its title and author.
    static RECT ReadingCoverRect();
    // The band a press moves the window by (the header above the panes).
    static constexpr int kBandBottom = 71;

private:
    struct Art;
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

    // The controls made together: those every page shows, and those of each page.
    enum class Group { Always, Shelf, Reading, Uploads, Count };
    void EnsureGroup(Group group);
    // The header's controls back in the order of their creation at once (the Tab key's order).
    void Restack();
    void ToolButton(CIButton& button, UINT id, int textNumber, UINT bitmap, int width, int height,
                    const std::wstring& tip);
    void PaintLastBook(HDC dc, const HeaderState& state);
    static void PaintCover(HDC dc, const RECT& box, const ShelfRecordPtr& record);

    // A one-line label whose text, when longer than its room, ends in an ellipsis.
    class EllipsisLabel : public CIStaticEx {
    protected:
        void DrawContent(HDC dc, const RECT& client) override;
    };

    HWND frame_ = nullptr;
    const LanguagePacks* texts_ = nullptr;
    bool made_[static_cast<size_t>(Group::Count)] = {};
    Page page_ = Page::Shelf;
    bool placed_ = false;
    PaneLayout layout_{};  // the last places given, for controls made after them
    std::wstring shelfHeading_;
    std::unique_ptr<Art> art_;
    CImg accountPicture_;
    PictureGroup tabs_, modes_, paneTabs_;
    CIButton menuMain_, menuReading_, menuSort_, menuUpload_;
    CIButton readerBookmark_, readerNote_, readerContents_, zoomOut_, zoomIn_;
    CIButton pagePrevious_, pageNext_, searchBackward_, searchForward_, searchBook_;
    CPageBox pageBox_, searchBox_;
    CIStaticEx pageCount_, headerLabel_;
    EllipsisLabel titleLabel_, authorLabel_;
};

}  // namespace mainwin
