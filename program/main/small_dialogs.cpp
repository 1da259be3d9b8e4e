/*
 * Builds the program's small skinned boxes from fixed pixel positions and language pack texts, and
 * holds the centring and painting helpers that the sign-in wizard uses too. The shared base runs
 * the start in a set order: frame, title, label font, the controls of the derived dialog, then
 * size and fade-in. Derived dialogs only add controls through the base's helpers, which own the
 * labels and buttons. The guide also reads a profile value when it opens and writes it back when
 * its window is destroyed.
 */
#include "main/small_dialogs.h"

#include "base/app.h"
#include "ids.h"
#include "service/session.h"
#include "shell/shelf_record.h"
#include "store/language.h"
#include "ui/toolkit.h"

namespace {

// A label whose text wraps at word boundaries inside its box.
class WrappingLabel : public CIStaticEx {
protected:
    // The text is read from the window at each paint, so a later change of the window text is
    // drawn without further work here.
    void DrawContent(HDC dc, const RECT& client) override {
        // One character more than the length leaves room for the terminator; the resize below then
        // cuts the string to what was really copied, which may be nothing.
        std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(Hwnd())) + 1, L'\0');
        text.resize(static_cast<size_t>(
            ::GetWindowTextW(Hwnd(), text.data(), static_cast<int>(text.size()))));
        RECT rect = client;
        ::DrawTextW(dc, text.c_str(), -1, &rect, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
    }
};

}  // namespace

// The work area leaves out the taskbar. With a work area of 1920 x 1040 at (0, 0), a 300 x 120
// dialog lands at (810, 460).
void CentreOnWorkArea(HWND window, int width, int height) {
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                   work.top + (work.bottom - work.top - height) / 2, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// Two one-pixel rows, dark above light, give the engraved look. At width 300 they cover x from 6
// to 295.
void PaintEngravedLine(HDC dc, int y, int width) {
    ui::FillSolid(dc, 6, y, width - 10, 1, palette::kEngravedDark);
    ui::FillSolid(dc, 6, y + 1, width - 10, 1, palette::kEngravedLight);
}

// The second frame lies one pixel inside the first: for 300 x 120 they are 292 x 95 at (4, 21) and
// 290 x 93 at (5, 22).
void PaintInnerFrames(HDC dc, int width, int height) {
    ui::FrameSolid(dc, 4, 21, width - 8, height - 25, palette::kFrameOutline);
    ui::FrameSolid(dc, 5, 22, width - 10, height - 27, palette::kFrameShadow);
}

// ---- CSmallDlg ----

CSmallDlg::CSmallDlg(const LanguagePacks& texts, int width, int height)
    : texts_(texts), width_(width), height_(height) {}

// Members go in reverse order of declaration, so the buttons and labels are destroyed before the
// font that the labels use.
CSmallDlg::~CSmallDlg() = default;

std::wstring CSmallDlg::Text(int number) const {
    return texts_.LangText(number);
}

std::wstring CSmallDlg::Title() const {
    return Text(Number(TextId::WindowTitle));
}

bool CSmallDlg::OnInitDialog() {
    CxSizeDlg::OnInitDialog();
    HWND self = Hwnd();
    const std::wstring title = Title();
    ::SetWindowTextW(self, title.c_str());
    CaptionLabel().SetText(title);
    // Must come before CreateControls: the labels and edits made there are sent this handle, and a
    // null one would give them the system font.
    labelFont_.Reset(ui::MakeFont(L"Microsoft Sans Serif", 15));
    CreateControls();
    CentreOnWorkArea(self, width_, height_);
    StartFadeIn();
    // False keeps the dialog manager from setting its default focus; the button helper has already
    // placed it.
    return false;
}

CIStaticEx& CSmallDlg::AddLabel(const std::wstring& text, int x, int y, int width, int height,
                                COLORREF colour, bool wrap) {
    // Held by pointer, so the returned reference stays valid when the vector grows; the guide
    // keeps such an address.
    labels_.push_back(wrap ? std::make_unique<WrappingLabel>() : std::make_unique<CIStaticEx>());
    CIStaticEx& label = *labels_.back();
    label.CreateLabel(Hwnd(), text, x, y, width, height);
    label.Send(WM_SETFONT, reinterpret_cast<WPARAM>(labelFont_.Get()), FALSE);
    label.SetTextColour(colour);
    return label;
}

// Takes the focus for the new button: if a dialog adds several, the last one has it.
CIButton& CSmallDlg::AddButton(UINT id, const std::wstring& text, int x, int y) {
    buttons_.push_back(std::make_unique<CIButton>());
    CIButton& button = *buttons_.back();
    button.CreateButton(Hwnd(), id, text, x, y, 80, 20);
    button.SetImages(palette::kWhite, ui::kBitmapButton);
    ::SetFocus(button.Hwnd());
    return button;
}

// ---- CAboutDlg ----

CAboutDlg::CAboutDlg(const LanguagePacks& texts) : CSmallDlg(texts, kWidth, kHeight) {}

std::wstring CAboutDlg::Title() const {
    return Text(Number(TextId::AboutTomelo));
}

void CAboutDlg::CreateControls() {
    icon_.CreateIcon(Hwnd(), 18, 34, 32);
    // A shared icon belongs to the system and must not be destroyed by the dialog.
    icon_.SetIcon(static_cast<HICON>(::LoadImageW(
        ui::SkinModule(), MAKEINTRESOURCEW(ui::kIconProgram), IMAGE_ICON, 32, 32, LR_SHARED)));
    AddLabel(Text(Number(TextId::AboutProductLine)), 62, 32, 226, 15, palette::kWhite);
    AddLabel(Text(Number(TextId::AboutCopyright)), 62, 50, 226, 32, palette::kWhite, true);
    AddButton(IDOK, Text(Number(TextId::OK)), 110, 88);
}

// ---- CInfoDlg ----

CInfoDlg::CInfoDlg(const LanguagePacks& texts, std::wstring userFolder, int32_t bookId,
                   const ShelfRecordList& records)
    : CSmallDlg(texts, kWidth, kHeight), bookId_(bookId) {
    // Nothing is put between folder and number: "C:\Books\" and 42 give "C:\Books\42.tomelo". The
    // file itself is not looked for.
    path_ = std::move(userFolder) + std::to_wstring(bookId) + L".tomelo";
    if (const ShelfRecordPtr record = records.Find(bookId)) {
        title_ = record->Title();
        author_ = record->Author();
    }
}

// The caption stands at y and its box 21 below: for y = 66 the box covers 87 to 103, clear of the
// next caption at 118. Read-only edits let a long path be scrolled and copied.
void CInfoDlg::AddField(CIEdit& edit, UINT id, int captionNumber, const std::wstring& text, int y,
                        COLORREF colour) {
    AddLabel(Text(captionNumber), 20, y, 350, 15, palette::kDetailsCaption);
    edit.CreateEdit(Hwnd(), id, 24, y + 21, 342, 17,
                    WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY);
    edit.Send(WM_SETFONT, reinterpret_cast<WPARAM>(labelFont_.Get()), FALSE);
    edit.SetColours(colour, palette::kSmallDialogField);
    ::SetWindowTextW(edit.Hwnd(), text.c_str());
}

void CInfoDlg::CreateControls() {
    AddLabel(Text(Number(TextId::BookInformation)), 20, 35, 350, 15, palette::kWhite);
    AddField(pathBox_, kPathId, Number(TextId::DownloadColumnPath), path_, 66, palette::kWhite);
    AddField(titleBox_, kTitleId, Number(TextId::ColumnTitle), title_, 118, palette::kDetailsTitle);
    AddField(authorBox_, kAuthorId, Number(TextId::ColumnAuthor), author_, 170, palette::kWhite);
    AddButton(IDOK, Text(Number(TextId::OK)), 155, 250);
}

// The body fill covers the whole area, so it has to come first and the common frame last.
void CInfoDlg::PaintBackground(HDC dc, int w, int h) {
    ui::FillSolid(dc, 0, 0, w, h, palette::kDialogBody);
    // A line above the button.
    PaintEngravedLine(dc, 235, w);
    PaintInnerFrames(dc, w, h);
    PaintFrame(w, h, dc);
}

// ---- CKeyDlg ----

CKeyDlg::CKeyDlg(const LanguagePacks& texts, tomelo::App& profile)
    : CSmallDlg(texts, kWidth, kHeight), profile_(profile) {}

bool CKeyDlg::ShowsByItself(const tomelo::App& profile) {
    return profile.GetProfileInt(AccountSession::kSection, kViewValue, 0) == 0;
}

void CKeyDlg::CreateControls() {
    HWND self = Hwnd();
    picture_.CreatePic(self, 15, 31);
    picture_.SetBitmap(IDB_GUIDE);
    // Opened by command while the stored value is 1, the box starts ticked, and closing without a
    // click writes 1 again.
    const bool ticked = !ShowsByItself(profile_);
    dontShow_.CreateBox(self, kDontShowId, L"", 15, 328, 16, 16);
    dontShow_.SetImages(IDB_CHECK_GUIDE, ticked, palette::kWhite, palette::kDialogBody);
    dontShowLabel_ =
        &AddLabel(Text(Number(TextId::DontShowGuide)), 37, 328, 300, 16, palette::kWhite);
    AddButton(IDOK, Text(Number(TextId::OK)), 360, 326);
}

LRESULT CKeyDlg::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            // A click on the label ticks the box too.
            if (HIWORD(wparam) == STN_CLICKED && dontShowLabel_ != nullptr &&
                reinterpret_cast<HWND>(lparam) == dontShowLabel_->Hwnd()) {
                // STN_CLICKED is 0, the same code a button click carries, so the window handle is
                // what tells the label from the buttons.
                dontShow_.SetCheck(!dontShow_.GetCheck());
                return 0;
            }
            break;
        case WM_DESTROY:
            // On WM_DESTROY the child windows still exist, so the box can be read, and the choice
            // is stored however the dialog was closed.
            profile_.WriteProfileInt(AccountSession::kSection, kViewValue,
                                     dontShow_.GetCheck() ? 1 : 0);
            break;
        default:
            break;
    }
    return CSmallDlg::HandleMessage(message, wparam, lparam);
}
