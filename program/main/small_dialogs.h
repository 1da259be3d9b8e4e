// Three small modal dialogs of the main window: the about box, the book details box and the
// reading guide. Each is a skinned frame centred on the screen that fades in; they build their
// controls in code with the texts of the language pack.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"
#include "ui/controls.h"
#include "ui/size_dlg.h"

namespace tomelo {
class App;
}
class LanguagePacks;
class ShelfRecordList;

// What the program's small skinned dialogs share in their look.
// Sizes a window and centres it on the work area of the screen.
void CentreOnWorkArea(HWND window, int width, int height);
// An engraved line across a dialog: black over (60, 60, 60), from (6, y), width - 10 long.
void PaintEngravedLine(HDC dc, int y, int width);
// The two frames inside a dialog's border: (83, 83, 83) around (4, 21) and (23, 23, 23) around
// (5, 22). Drawn after what the body shows and before the common frame.
void PaintInnerFrames(HDC dc, int width, int height);

// A dialog of this family: title, label and button helpers over the language pack.
class CSmallDlg : public CxSizeDlg {
public:
    CSmallDlg(const LanguagePacks& texts, int width, int height);
    ~CSmallDlg() override;

protected:
    bool OnInitDialog() override;
    // Creates the dialog's own controls (after the frame exists).
    virtual void CreateControls() = 0;
    // The frame's caption (default: the program's title).
    virtual std::wstring Title() const;

    std::wstring Text(int number) const;
    CIStaticEx& AddLabel(const std::wstring& text, int x, int y, int width, int height,
                         COLORREF colour, bool wrap = false);
    CIButton& AddButton(UINT id, const std::wstring& text, int x, int y);

    const LanguagePacks& texts_;
    int width_;
    int height_;
    tomelo::UniqueFont labelFont_;  // "Microsoft Sans Serif" 15

private:
    std::vector<std::unique_ptr<CIStaticEx>> labels_;
    std::vector<std::unique_ptr<CIButton>> buttons_;
};

// The about box (system command 16): the program icon, the product line and the copyright.
class CAboutDlg : public CSmallDlg {
public:
    enum : int { kWidth = 300, kHeight = 120 };
    explicit CAboutDlg(const LanguagePacks& texts);

protected:
    void CreateControls() override;
    std::wstring Title() const override;

private:
    CIcon icon_;
};

// The details of one book of the shelf (command 32882): where its file is (or would be), its
// title and its author.
class CInfoDlg : public CSmallDlg {
public:
    enum : int { kWidth = 390, kHeight = 290, kPathId = 1101, kTitleId = 1102, kAuthorId = 1103 };
    // userFolder ends with a backslash; the record of the book is looked up in records (a book
    // that is not found shows its path and empty texts).
    CInfoDlg(const LanguagePacks& texts, std::wstring userFolder, int32_t bookId,
             const ShelfRecordList& records);

    int32_t BookId() const { return bookId_; }
    const std::wstring& BookPath() const { return path_; }
    const std::wstring& BookTitle() const { return title_; }
    const std::wstring& BookAuthor() const { return author_; }

protected:
    void CreateControls() override;
    void PaintBackground(HDC dc, int width, int height) override;

private:
    void AddField(CIEdit& edit, UINT id, int captionNumber, const std::wstring& text, int y,
                  COLORREF colour);

    int32_t bookId_;
    std::wstring path_;
    std::wstring title_;
    std::wstring author_;
    CIEdit pathBox_;
    CIEdit titleBox_;
    CIEdit authorBox_;
};

// The reading guide (command 32946, and every visit of the shelf tab while "View" is 0): the
// guide picture and a "don't show again" box whose state is written to "View" on closing.
class CKeyDlg : public CSmallDlg {
public:
    enum : int { kWidth = 455, kHeight = 360, kDontShowId = 1104 };
    static constexpr const wchar_t* kViewValue = L"View";

    // profile: the application object whose registry profile holds "View" (section "Login").
    CKeyDlg(const LanguagePacks& texts, tomelo::App& profile);

    // Whether the guide opens by itself: "View" is 0 (or missing).
    static bool ShowsByItself(const tomelo::App& profile);

protected:
    void CreateControls() override;
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    tomelo::App& profile_;
    CIPic picture_;
    CICheckBox dontShow_;
    CIStaticEx* dontShowLabel_ = nullptr;
};
