// Check boxes and radio buttons: two-state controls drawn from a strip of nine cells, sharing one
// state machine (CIToggle): cells 1 to 4 show the off state disabled, normal, hovered and pressed,
// cells 5 to 8 the same on. A 100 ms poll of the cursor gives the hover look while the control
// is not pressed; a release inside the control sets its new state.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/window.h"
#include "ui/image_strip.h"
#include "ui/position.h"
#include "ui/toolkit.h"

class CIToggle : public tomelo::Window, public CIontrlPos {
public:
    enum Look { kDisabledLook = 1, kNormalLook = 2, kHoverLook = 3, kPressedLook = 4 };
    // The cell of a look in the off or on state.
    static int CellOf(bool on, int look) { return on ? look + 4 : look; }

    ~CIToggle() override;
    // The cell shown (1 to 8).
    int ToggleState() const { return state_; }
    // One hover poll (what the 100 ms timer does).
    void Poll();
    void Paint(HDC dc);

protected:
    // Whether the control is on (ticked, selected).
    virtual bool On() const = 0;
    // The press: the control shows its pressed cell first.
    virtual void OnPress() {}
    // The release, inside the control or not: the new state is set here.
    virtual void OnRelease(bool inside) = 0;
    // What the face is drawn from.
    virtual const CImageListEx* Strip() const = 0;
    virtual COLORREF KeyColour() const { return ui::kNoColour; }
    virtual COLORREF Background() const = 0;
    virtual COLORREF TextColour() const = 0;
    virtual POINT TextOrigin(int height) const = 0;

    // Shows a cell, repainting when it changes.
    void Show(int state);
    // The look without a press: disabled, hovered or normal.
    int RestingLook() const;
    void StartPolling();
    void StopPolling();
    bool InsideWindow(POINT screen) const;

    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

private:
    int state_ = kNormalLook;
};

// Check box drawn from a strip of nine cells (1-4 unticked, 5-8 ticked). A press inverts the
// tick; a release outside the box inverts it back.
class CICheckBox : public CIToggle, public CImageListEx {
public:
    ~CICheckBox() override;
    bool CreateBox(HWND parent, UINT id, const std::wstring& text, int x, int y, int width,
                   int height);
    bool SetImages(UINT bitmapId, bool ticked, COLORREF textColour = palette::kWhite,
                   COLORREF background = palette::kDialogBody);
    bool SetImages(HBITMAP strip, bool ticked, COLORREF textColour = palette::kWhite,
                   COLORREF background = palette::kDialogBody);
    bool GetCheck() const { return ticked_; }
    void SetCheck(bool ticked);
    int BoxState() const { return ToggleState(); }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool On() const override { return ticked_; }
    void OnPress() override;
    void OnRelease(bool inside) override;
    const CImageListEx* Strip() const override { return this; }
    COLORREF Background() const override { return background_; }
    COLORREF TextColour() const override { return textColour_; }
    POINT TextOrigin(int height) const override { return {CellWidth() + 3, height / 2 - 5}; }

private:
    bool Finish(bool ticked, COLORREF textColour, COLORREF background);
    bool ticked_ = false;
    COLORREF textColour_ = palette::kWhite;
    COLORREF background_ = palette::kDialogBody;
};

class CIRadArr;

// One radio button of a CIRadArr (1-4 unselected, 5-8 selected). A release inside it selects it.
class CIRadBtn : public CIToggle {
public:
    ~CIRadBtn() override;
    int RadioState() const { return ToggleState(); }

protected:
    bool On() const override;
    void OnRelease(bool inside) override;
    const CImageListEx* Strip() const override;
    COLORREF KeyColour() const override;
    COLORREF Background() const override;
    COLORREF TextColour() const override;
    POINT TextOrigin(int) const override { return {16, 1}; }

private:
    friend class CIRadArr;
    CIRadArr* group_ = nullptr;
    int index_ = 0;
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
    COLORREF key_ = palette::kBlack;
    COLORREF textColour_ = palette::kWhite;
    COLORREF background_ = palette::kDialogBody;
    int selected_ = 0;
};
