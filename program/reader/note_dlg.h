// The reading view's two small text dialogs, skinned frames of 350 x 195 centred on their owner:
// CNoteDlg asks for the text of a new note, CNewDlg for the name of a bookmark. Each holds a
// label, a dark multi-line text box of at most 200 characters inside a scroll bar host whose
// vertical bar is always drawn, and OK and Cancel.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "base/handles.h"
#include "ui/bar_host.h"
#include "ui/controls.h"
#include "ui/size_dlg.h"

// What the two dialogs share; the texts come from the caller's language pack.
class CTextEntryDlg : public CxSizeDlg {
public:
    static constexpr int kWidth = 350;
    static constexpr int kHeight = 195;
    static constexpr int kTextLimit = 200;
    static constexpr int kTextId = 1001 + 100;  // the text box

    struct Texts {
        std::wstring caption;  // empty: the frame's own caption
        std::wstring label;
        std::wstring ok;
        std::wstring cancel;
        std::wstring font;  // face of the text box
    };
    explicit CTextEntryDlg(Texts texts);
    ~CTextEntryDlg() override;

    // The text as it stands (after OK: as kept).
    const std::wstring& Text() const { return text_; }
    CIEdit& TextBox() { return box_; }
    CIBarWnd* BarHost() const { return host_; }

protected:
    bool OnInitDialog() override;
    void PaintBackground(HDC dc, int width, int height) override;
    std::wstring BoxText() const;
    // Starting text, selected whole.
    std::wstring initial_;
    std::wstring text_;

private:
    Texts texts_;
    CIStaticEx label_;
    CIEdit box_;
    CIButton ok_;
    CIButton cancel_;
    CIBarWnd* host_ = nullptr;  // deletes itself with its window
    tomelo::UniqueBitmap barBitmap_;
    tomelo::UniqueFont boxFont_;
};

// The note dialog: OK keeps the text as typed (the reader stores a note that is not blank).
class CNoteDlg : public CTextEntryDlg {
public:
    // Starts with the text of the note being edited (empty for a new note).
    explicit CNoteDlg(Texts texts, std::wstring text = {}) : CTextEntryDlg(std::move(texts)) {
        initial_ = std::move(text);
    }

protected:
    void OnOK() override;
};

// The bookmark name dialog: starts with the name (empty for a new bookmark), all of it
// selected. OK keeps the name trimmed of white space and stays open while it is empty.
class CNewDlg : public CTextEntryDlg {
public:
    CNewDlg(Texts texts, std::wstring name) : CTextEntryDlg(std::move(texts)) {
        initial_ = std::move(name);
    }
    const std::wstring& Name() const { return text_; }

protected:
    void OnOK() override;
};
