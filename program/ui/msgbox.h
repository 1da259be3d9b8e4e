// The program's message box: CIMsgBox computes its size from the text and buttons and handles
// the button clicks; CxMsg is the dark, fading box that ShowMessage shows.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/dialog.h"
#include "ui/button.h"
#include "ui/size_dlg.h"

// Sizes of a box computed from its lines and buttons.
struct MsgLayout {
    int width = 0;
    int height = 0;
    int buttonTop = 0;
    int firstButtonX = 0;
};

class CIMsgBox : public tomelo::Dialog {
public:
    CIMsgBox();
    ~CIMsgBox() override;

    void SetCaption(const std::wstring& caption) { caption_ = caption; }
    void SetText(const std::wstring& text) { text_ = text; }
    void SetIcon(HICON icon) { icon_ = icon; }
    void AddButton(const std::wstring& text) { buttonTexts_.push_back(text); }
    size_t ButtonCount() const { return buttonTexts_.size(); }
    int Result() const { return result_; }
    const MsgLayout& Layout() const { return layout_; }
    const std::vector<std::wstring>& Lines() const { return lines_; }
    // The box's buttons once it is open (ids 1 to n).
    CIButton* Button(size_t index) const {
        return index < buttons_.size() ? buttons_[index].get() : nullptr;
    }

    static std::vector<std::wstring> SplitLines(const std::wstring& text);
    // The lines with each one wider than maxWidth (as the DC's font draws it) broken at its last
    // space, or between characters of the scripts written without spaces, that still fits.
    static std::vector<std::wstring> WrapLines(HDC dc, const std::vector<std::wstring>& lines,
                                               int maxWidth);
    // The widest a line of text may be before it wraps.
    static constexpr int kMaxTextWidth = 600;
    // Ends the box with a result (a button's id, or 0).
    virtual void Finish(int result);

    // The steps a box can replace, in order.
    virtual void CreateButtons();
    virtual void TextAttributes(HDC dc);
    virtual void PrepareButton(CIButton& button);
    virtual void DrawLine(HDC dc, int x, int y, const std::wstring& text);
    virtual void DrawBody(HDC dc);
    virtual void DrawIcon(HDC dc);
    virtual int ButtonWidth() const { return 66; }
    virtual MsgLayout ComputeLayout() const;
    // Length of a line for the width rule (characters here).
    virtual int LineLength(const std::wstring& line) const { return static_cast<int>(line.size()); }

protected:
    bool OnInitDialog() override;
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    // The longest line, by LineLength.
    int LongestLine() const;
    // The lines drawn: the wrapped ones once the box is open, the text's own before.
    int LineCount() const;

    std::wstring caption_;
    std::wstring text_;
    std::vector<std::wstring> lines_;
    HICON icon_ = nullptr;
    std::vector<std::wstring> buttonTexts_;
    std::vector<std::unique_ptr<CIButton>> buttons_;
    int buttonGap_ = 20;
    int lineSpacing_ = 15;
    MsgLayout layout_;
    int result_ = 0;
    int textWidth_ = 0;  // the widest wrapped line as drawn, once the box is open
};

class CxMsg : public CIMsgBox {
public:
    CxMsg();
    ~CxMsg() override;

    void TextAttributes(HDC dc) override;
    void PrepareButton(CIButton& button) override;
    void DrawLine(HDC dc, int x, int y, const std::wstring& text) override;
    void DrawBody(HDC dc) override;
    void DrawIcon(HDC dc) override;
    int ButtonWidth() const override { return 80; }
    MsgLayout ComputeLayout() const override;
    // Bytes in the narrow code page (a Chinese character counts two).
    int LineLength(const std::wstring& line) const override;

    const ui::FadeIn& Fade() const { return fade_; }

protected:
    bool OnInitDialog() override;
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

public:
    void Finish(int result) override;

private:
    HICON captionIcon_ = nullptr;
    tomelo::UniqueBitmap closeGlyph_;
    ui::FadeIn fade_;
};

// Shows a CxMsg modally and returns the number of the button pressed (from 1). The caption
// defaults to the program's title; iconId is one of the program's icons, else the platform's
// standard icon of that number, 0 for none; beep is a MessageBeep type.
int ShowMessage(HWND parent, const std::wstring& text, const std::wstring& caption, UINT iconId,
                UINT beep, const std::vector<std::wstring>& buttons);
int ShowMessage(HWND parent, const std::wstring& text, const std::wstring& caption, UINT iconId,
                UINT beep, std::initializer_list<std::wstring> buttons);
// The icon ShowMessage uses for an id (null for 0 or none).
HICON MessageIcon(UINT iconId);
