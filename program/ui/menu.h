// Owner-drawn popup menus with the dark look, the notification-area icon, and the self-painting
// tooltips (the plain one and the two-line title/author tip of the shelf).
#pragma once

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/window.h"

// One item of a prepared popup; the item's owner-drawn data points at it.
struct MenuItemRecord {
    HIMAGELIST icons = nullptr;
    std::wstring text;
    int position = 0;
    std::wstring highlightText;
    RECT highlightRect{};
};

class CIMenu {
public:
    CIMenu();
    CIMenu(const CIMenu&) = delete;
    CIMenu& operator=(const CIMenu&) = delete;
    virtual ~CIMenu();

    bool SetMenuImages(UINT bitmapId);
    bool SetMenuImages(HBITMAP bitmap);  // takes it over
    // Makes every item of the popup owner-drawn with a new record. The popup's records of an
    // earlier preparation are freed, and so are those of popups that no longer exist: the
    // records live as long as their popup, not as long as this object.
    void MakeOwnerDrawn(HMENU popup);
    // The popup closed: its items become plain text items again (with the texts they had) and
    // its records and their icons are freed. A popup that is opened again is prepared again.
    void ReleasePopup(HMENU popup);
    // WM_MEASUREITEM and WM_DRAWITEM of menu items; false for other requests.
    bool MeasureMenuItem(MEASUREITEMSTRUCT* measure) const;
    bool DrawMenuItem(const DRAWITEMSTRUCT* draw);
    // The menu messages of the window that owns the popups, all in one place; a window
    // forwards every message to it first. WM_INITMENUPOPUP prepares the popup that opens (the
    // window's system menu too), WM_UNINITMENUPOPUP releases it; both go on to the window's own
    // handling (false). WM_MEASUREITEM and WM_DRAWITEM of menu items are answered here (true,
    // result TRUE); every other message is left alone (false).
    bool HandleMenuMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
    // Records alive (one per item of each prepared popup that is still open or still exists).
    size_t RecordCount() const;
    std::wstring ChosenText() const { return chosenText_; }
    int WidestWidth() const { return widest_; }

    // The steps, in order.
    virtual int ItemWidth(const std::wstring& text) const;
    virtual void DrawItemText(HDC dc, const std::wstring& text, UINT action, const RECT& rect,
                              UINT state);
    virtual void DrawItemIcon(HDC dc, UINT action, int current, const MenuItemRecord& record,
                              UINT state);
    virtual void DrawItemBackground(HDC dc, HBITMAP column, const MenuItemRecord& record,
                                    UINT action, int current, UINT state);
    virtual void PrepareItemIcon(UINT id, MenuItemRecord& record);
    virtual void DrawSeparator(HDC dc, const MenuItemRecord& record, HBITMAP column, int widest,
                               int height);
    virtual HBITMAP ItemIconBitmap(UINT id);
    virtual void DrawMenuFrame(const DRAWITEMSTRUCT* draw);

private:
    void DrawWhole(HDC memory, const MenuItemRecord& record, UINT action, int current, UINT state,
                   const RECT& rect);
    tomelo::UniqueFont font_;
    tomelo::UniqueBitmap column_;
    tomelo::UniqueBitmap buffer_;
    std::wstring chosenText_;
    int widest_ = 0;
    using Records = std::vector<std::unique_ptr<MenuItemRecord>>;
    // Frees records and their icon lists.
    static void Free(Records& records);
    std::map<HMENU, Records> records_;  // per popup, of its last preparation
    std::map<HMENU, MenuItemRecord*> highlighted_;
};

// The main window's menus: icons of four commands and separators.
class CIMainMenu : public CIMenu {
public:
    HBITMAP ItemIconBitmap(UINT id) override;
};

class CITrayIcon {
public:
    CITrayIcon();
    CITrayIcon(const CITrayIcon&) = delete;
    CITrayIcon& operator=(const CITrayIcon&) = delete;
    virtual ~CITrayIcon();
    // False without an owner window.
    bool SetupTray(HWND owner, UINT callbackMessage, const std::wstring& tip, UINT iconId,
                   bool addNow);
    bool ShowTray(bool on);
    const NOTIFYICONDATAW& Record() const { return data_; }

private:
    NOTIFYICONDATAW data_{};
    bool shown_ = false;
};

// A tooltip that paints itself: light fill, two-band outline, title and text.
class CIToolTipCtrl : public tomelo::Window {
public:
    ~CIToolTipCtrl() override;
    bool CreateTip(HWND owner);
    // Adds the owner window as the tool with a text.
    bool AddTool(HWND owner, const std::wstring& text);
    void SetTipText(const std::wstring& text);
    void SetTitle(const std::wstring& title) { title_ = title; }
    const std::wstring& TipText() const { return text_; }
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    virtual void DrawFrame(HDC dc, const RECT& client);
    virtual void DrawTexts(HDC dc, const RECT& client);

    HWND owner_ = nullptr;
    std::wstring title_;
    std::wstring text_;
};

// The shelf's two-line tip: title and author.
class CIResTip : public CIToolTipCtrl {
public:
    // Keeps both lines and registers the longer one (by narrow bytes; the author on a tie) as the
    // tool text, so the tip is sized for it.
    bool SetTexts(const std::wstring& title, const std::wstring& author, HWND owner);
    const std::wstring& TitleLine() const { return title_; }
    const std::wstring& AuthorLine() const { return author_; }

protected:
    void DrawFrame(HDC, const RECT&) override {}
    void DrawTexts(HDC dc, const RECT& client) override;

private:
    std::wstring author_;
};
