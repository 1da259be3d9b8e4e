// The simple skinned controls: image buttons, check boxes, radio groups, edits, labels,
// pictures, icons and links, with the position and image-strip mix-ins they share.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/window.h"
#include "ui/toolkit.h"

// A control's rectangle relative to its parent's client area (mode 0) or its own window
// (mode 1: screen position plus border width and caption height).
class CIontrlPos {
public:
    CIontrlPos() = default;
    virtual ~CIontrlPos() = default;

    void AttachPos(HWND control, int mode = 0);
    void Offset(int dx, int dy);
    void Grow(int dw, int dh);
    // Sets every value that is not -1, then moves the window there.
    void Place(int x, int y, int width, int height);
    // Whether the screen cursor lies strictly inside the recorded rectangle.
    bool CursorInside();
    // Asks for hover and leave reports (TME_HOVER, TME_LEAVE).
    bool TrackMouse(DWORD flags = TME_LEAVE);
    const RECT& PosRect() const { return rect_; }

protected:
    void Refresh();
    void Apply();

    HWND control_ = nullptr;
    int mode_ = 0;
    RECT rect_{};
    int border_ = 0;
    int caption_ = 0;
};

// A bitmap strip cut into rows and columns of equal cells.
class CImageListEx {
public:
    CImageListEx() = default;
    virtual ~CImageListEx() = default;

    bool LoadStrip(UINT bitmapId, int rows, int columns);
    // Takes over the bitmap.
    bool LoadStrip(HBITMAP bitmap, int rows, int columns);
    virtual void DrawCell(HDC dc, int row, int column, COLORREF key, int x, int y) const;
    // A separate bitmap holding one cell.
    HBITMAP CellBitmap(HDC reference, int row, int column) const;

    HBITMAP Strip() const { return strip_.Get(); }
    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }
    int Columns() const { return columns_; }

private:
    tomelo::UniqueBitmap strip_;
    int rows_ = 0;
    int columns_ = 0;
    int cellWidth_ = 0;
    int cellHeight_ = 0;
};

// The region of a bitmap's rectangle without the pixels whose red, green and blue all lie between
// the key's component k and min(255, 2k) (for black: the black pixels). Coordinates start at 0.
HRGN RegionFromCell(HBITMAP bitmap, const RECT& cell, COLORREF key);

// A tooltip owned by one control, for its parent, with the control as its only tool.
class ControlTip {
public:
    ControlTip() = default;
    ControlTip(const ControlTip&) = delete;
    ControlTip& operator=(const ControlTip&) = delete;
    ~ControlTip();
    bool Create(HWND control, const std::wstring& text, COLORREF textColour, COLORREF background,
                int delay);
    void SetText(const std::wstring& text);
    void Relay(HWND control, UINT message, WPARAM wparam, LPARAM lparam);
    bool Exists() const { return tip_ != nullptr; }
    HWND Handle() const { return tip_; }
    void Destroy();

private:
    HWND tip_ = nullptr;
    HWND control_ = nullptr;
};

// Image button over a platform button: seven cells, a region cut from cell 0.
class CIButton : public tomelo::Window, public CIontrlPos, public CImageListEx {
public:
    enum State {
        kNormal = 1,
        kHover = 2,
        kPressed = 3,
        kDisabled = 4,
        kFocus = 5,
        kHoverFocus = 6
    };
    enum class Align { Centre, Left, None };

    CIButton() = default;
    ~CIButton() override;

    // Creates a child button and subclasses it.
    bool CreateButton(HWND parent, UINT id, const std::wstring& text, int x, int y, int width,
                      int height, DWORD style = WS_VISIBLE | WS_TABSTOP);
    bool SetImages(COLORREF textColour, UINT bitmapId, COLORREF key = ui::kBlack);
    // The same with a strip the button takes over.
    bool SetImages(COLORREF textColour, HBITMAP strip, COLORREF key = ui::kBlack);
    bool SetTooltip(const wchar_t* text, COLORREF textColour = ui::kBlack,
                    COLORREF background = 0xE1FFFF, int delay = 100);
    void Enable(bool enable);
    void SetAlign(Align align) { align_ = align; }
    void SetCursorResource(UINT cursorId);
    void SetTextColour(COLORREF colour) { textColour_ = colour; }

    int ButtonState() const { return state_; }
    bool HasFocusFlag() const { return focus_; }
    HRGN Region() const { return region_.Get(); }
    const ControlTip& Tip() const { return tip_; }

    // Draws the current cell and caption (also what WM_PRINTCLIENT draws).
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
    virtual void DrawContent(HDC dc, int width, int height);
    // The state the button should show now (Algorithm of the hover and press looks).
    int ComputeState(POINT cursor) const;
    void UpdateState();

private:
    bool FinishImages(COLORREF textColour, COLORREF key);
    int state_ = kNormal;
    int previous_ = kNormal;
    bool focus_ = false;
    bool pressed_ = false;
    bool keepFocusWhileDisabled_ = false;
    COLORREF textColour_ = ui::kWhite;
    COLORREF key_ = ui::kBlack;
    tomelo::UniqueRegion region_;
    Align align_ = Align::Centre;
    HCURSOR cursor_ = nullptr;
    ControlTip tip_;
};

// Check box drawn from a strip of nine cells (1-4 unticked disabled/normal/hover/pressed, 5-8
// the same ticked).
class CICheckBox : public tomelo::Window, public CImageListEx, public CIontrlPos {
public:
    ~CICheckBox() override;
    bool CreateBox(HWND parent, UINT id, const std::wstring& text, int x, int y, int width,
                   int height);
    bool SetImages(UINT bitmapId, bool ticked, COLORREF textColour = ui::kWhite,
                   COLORREF background = ui::kBodyColour);
    bool SetImages(HBITMAP strip, bool ticked, COLORREF textColour = ui::kWhite,
                   COLORREF background = ui::kBodyColour);
    bool GetCheck() const { return ticked_; }
    void SetCheck(bool ticked);
    int BoxState() const { return state_; }
    // One hover poll (what the 100 ms timer does).
    void Poll();
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

private:
    bool Finish(bool ticked, COLORREF textColour, COLORREF background);
    bool InsideWindow(POINT screen) const;
    void Show(int state);
    int state_ = 2;
    bool ticked_ = false;
    COLORREF textColour_ = ui::kWhite;
    COLORREF background_ = ui::kBodyColour;
};

class CIRadArr;

// One radio button of a CIRadArr (1-4 unselected disabled/normal/hover/pressed, 5-8 selected).
class CIRadBtn : public tomelo::Window, public CIontrlPos {
public:
    ~CIRadBtn() override;
    int RadioState() const { return state_; }
    void Poll();
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

private:
    friend class CIRadArr;
    bool Selected() const;
    void Show(int state);
    CIRadArr* group_ = nullptr;
    int index_ = 0;
    int state_ = 2;
};

class CIRadArr {
public:
    CIRadArr() = default;
    CIRadArr(const CIRadArr&) = delete;
    CIRadArr& operator=(const CIRadArr&) = delete;
    // Binds the dialog's controls with these ids, in order.
    bool Bind(HWND dialog, const std::vector<int>& ids);
    bool Init(UINT bitmapId, COLORREF key, int selected);
    // Takes over the strip.
    bool Init(HBITMAP strip, COLORREF key, int selected);
    void Select(int index);
    int Selected() const { return selected_; }
    size_t Count() const { return buttons_.size(); }
    CIRadBtn& Button(size_t index) { return *buttons_[index]; }
    void SetColours(COLORREF text, COLORREF background) {
        textColour_ = text;
        background_ = background;
    }

private:
    friend class CIRadBtn;
    bool Finish(COLORREF key, int selected);
    std::vector<std::unique_ptr<CIRadBtn>> buttons_;
    CImageListEx strip_;
    COLORREF key_ = ui::kBlack;
    COLORREF textColour_ = ui::kWhite;
    COLORREF background_ = ui::kBodyColour;
    int selected_ = 0;
};

// Edit with its own colours, a two-line border for single-line edits and typing filters.
class CIEdit : public tomelo::Window, public CIontrlPos {
public:
    enum Filter : unsigned { kLocked = 1, kFileName = 2, kDigits = 4 };

    ~CIEdit() override;
    bool CreateEdit(HWND parent, UINT id, int x, int y, int width, int height,
                    DWORD style = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL);
    // Subclasses an existing edit; its height shrinks by 2 pixels.
    bool AttachEdit(HWND edit);
    void SetFilters(unsigned filters) { filters_ = filters; }
    void SetColours(COLORREF text, COLORREF background);
    // Whether a typed character passes the filters.
    bool Accepts(wchar_t character) const;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

private:
    void PaintBorder();
    unsigned filters_ = 0;
    COLORREF text_ = ui::kBlack;
    COLORREF background_ = ui::kWhite;
    tomelo::UniqueBrush brush_{::CreateSolidBrush(ui::kWhite)};
};

// Label: text colour, optional background, alignment, optional tooltip.
class CIStaticEx : public tomelo::Window, public CIontrlPos {
public:
    ~CIStaticEx() override;
    bool CreateLabel(HWND parent, const std::wstring& text, int x, int y, int width, int height,
                     UINT id = 0xFFFF);
    bool AttachLabel(HWND label);
    void SetText(const std::wstring& text);
    void SetTextColour(COLORREF colour);
    void SetBackground(COLORREF colour) { background_ = colour; }
    // -1 left, 0 centred, 1 right.
    void SetAlignment(int alignment) { alignment_ = alignment; }
    void SetRectMode(bool on) { rectMode_ = on; }
    bool SetTooltip(const wchar_t* text, COLORREF textColour = ui::kBlack,
                    COLORREF background = 0xE1FFFF, int delay = 100);
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    virtual void DrawContent(HDC dc, const RECT& client);

private:
    void InvalidateUnderLabel();
    COLORREF textColour_ = ui::kBlack;
    COLORREF background_ = ui::kNoColour;
    int alignment_ = -1;
    bool rectMode_ = false;
    ControlTip tip_;
};

// A static showing one bitmap at its natural size.
class CIPic : public tomelo::Window, public CIontrlPos {
public:
    ~CIPic() override;
    bool CreatePic(HWND parent, int x, int y, UINT id = 0xFFFF);
    bool SetBitmap(UINT bitmapId);
    bool SetBitmap(HBITMAP bitmap);  // takes it over
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    virtual void DrawContent(HDC dc);

private:
    tomelo::UniqueBitmap bitmap_;
};

// A static drawing its icon at (0, 0).
class CIcon : public tomelo::Window, public CIontrlPos {
public:
    ~CIcon() override;
    bool CreateIcon(HWND parent, int x, int y, int size, UINT id = 0xFFFF);
    void SetIcon(HICON icon) {
        icon_ = icon;
        ::InvalidateRect(Hwnd(), nullptr, TRUE);
    }
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    virtual void DrawContent(HDC dc);

private:
    HICON icon_ = nullptr;
};

// A text link opened with the shell.
class CILink : public tomelo::Window, public CIontrlPos {
public:
    ~CILink() override;
    bool CreateLink(HWND parent, const std::wstring& text, int x, int y, int width, int height,
                    UINT id = 0xFFFF);
    void Setup(const std::wstring& target, COLORREF background, HFONT font, COLORREF hover,
               COLORREF normal);
    bool Hot() const { return hot_; }
    const std::wstring& Target() const { return target_; }
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    virtual void DrawContent(HDC dc, int width, int height);
    // Opens the target (the shell's "open" verb) and beeps.
    virtual void Open();

private:
    std::wstring target_;
    COLORREF background_ = ui::kBodyColour;
    HFONT font_ = nullptr;
    COLORREF hover_ = 0x00A5FF;
    COLORREF normal_ = ui::kWhite;
    bool hot_ = false;
};
