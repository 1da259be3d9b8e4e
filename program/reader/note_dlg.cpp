/*
 * Builds the two text dialogs on one shared base and takes over what was typed when OK is pressed.
 * OnInitDialog creates the label, text box and buttons, fills the box from initial_, which the
 * derived constructors set beforehand, and places the frame. PaintBackground draws the borders
 * around the box at matching coordinates. The OnOK methods copy the box into text_, so after
 * Cancel it does not hold what was typed.
 */
#include "reader/note_dlg.h"

#include <algorithm>
#include <cwctype>

#include "ui/toolkit.h"

namespace {

std::wstring Trimmed(const std::wstring& text) {
    const auto space = [](wchar_t c) { return std::iswspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    // The backward search yields the position just past the last character kept: "  a b " keeps
    // positions 2 to 4. In a text of white space only, first is the end and last the beginning,
    // and the comparison below gives an empty string.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), space).base();
    return first < last ? std::wstring(first, last) : std::wstring();
}

}  // namespace

CTextEntryDlg::CTextEntryDlg(Texts texts) : texts_(std::move(texts)) {}

CTextEntryDlg::~CTextEntryDlg() = default;

bool CTextEntryDlg::OnInitDialog() {
    CxSizeDlg::OnInitDialog();
    HWND frame = Hwnd();
    if (!texts_.caption.empty()) {
        CaptionLabel().SetText(texts_.caption);
        ::SetWindowTextW(frame, texts_.caption.c_str());
    }
    const HFONT font = reinterpret_cast<HFONT>(Send(WM_GETFONT));

    // The label is as wide as its text needs (a 20-pixel box would cut it).
    int labelWidth = 20;
    {
        tomelo::WindowDc dc(frame);
        tomelo::SelectedObject selected(dc.Get(), font != nullptr ? font : ui::SharedFont());
        labelWidth =
            std::max(labelWidth, static_cast<int>(ui::TextSize(dc.Get(), texts_.label).cx) + 4);
    }
    // A text 90 pixels wide gets a label of 94; one of 400 is held to 313, the width of the text
    // box.
    if (label_.CreateLabel(frame, texts_.label, 20, 35, std::min(labelWidth, 313), 20)) {
        label_.SetTextColour(palette::kNoteDialogLabel);
    }
    if (box_.CreateEdit(
            frame, kTextId, 20, 55, 313, 96,
            WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN)) {
        // The box only borrows the font, so boxFont_ keeps it for the life of the dialog.
        boxFont_.Reset(ui::MakeFont(texts_.font.empty() ? L"宋体" : texts_.font.c_str(), 14));
        box_.Send(WM_SETFONT, reinterpret_cast<WPARAM>(boxFont_.Get()), FALSE);
        box_.SetColours(palette::kWhite, palette::kNoteDialogBox);
        // The limit applies to typing; a longer starting text set below is still shown whole.
        box_.Send(EM_LIMITTEXT, kTextLimit);
        ::SetWindowTextW(box_.Hwnd(), initial_.c_str());
        barBitmap_.Reset(ui::LoadSkinBitmap(ui::kBitmapFrameSkin));
        host_ = WrapInBarHost(box_.Hwnd(), barBitmap_.Get());
        if (host_ != nullptr) {
            host_->VerticalBar().SetAlwaysDraw(true);
        }
    }
    if (ok_.CreateButton(frame, IDOK, texts_.ok, 140, 163, 80, 20)) {
        ok_.Send(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        ok_.SetImages(palette::kWhite, ui::kBitmapButton, palette::kBlack);
    }
    if (cancel_.CreateButton(frame, IDCANCEL, texts_.cancel, 240, 163, 80, 20)) {
        cancel_.Send(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        cancel_.SetImages(palette::kWhite, ui::kBitmapButton, palette::kBlack);
    }

    // Centred on the owner (the work area without one).
    RECT area{};
    // A hidden or minimised owner gives no useful place to centre on. With an owner from x = 100
    // to 1100, the left edge is 100 + (1000 - 350) / 2 = 425.
    HWND owner = ::GetWindow(frame, GW_OWNER);
    if (owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
        ::GetWindowRect(owner, &area);
    } else {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    ::SetWindowPos(frame, nullptr, area.left + (area.right - area.left - kWidth) / 2,
                   area.top + (area.bottom - area.top - kHeight) / 2, kWidth, kHeight,
                   SWP_NOZORDER | SWP_NOACTIVATE);

    box_.Send(EM_SETSEL, 0, -1);
    box_.Send(EM_SCROLLCARET);
    ::SetFocus(box_.Hwnd());
    StartFadeIn();
    return false;  // the focus is set
}

void CTextEntryDlg::PaintBackground(HDC dc, int width, int height) {
    ui::FillSolid(dc, RECT{0, 0, width, height}, palette::kDialogBody);
    ui::FrameSolid(dc, 4, 21, width - 8, height - 25, palette::kFrameOutline);
    ui::FrameSolid(dc, 5, 22, width - 10, height - 27, palette::kFrameShadow);
    // The two frames lie one and two pixels outside the text box (20, 55, 313 x 96), so they must
    // change together with the numbers in OnInitDialog.
    ui::FrameSolid(dc, 19, 54, 315, 98, palette::kNoteDialogInnerFrame);
    ui::FrameSolid(dc, 18, 53, 317, 100, palette::kNoteDialogOuterFrame);
    PaintFrame(width, height, dc);
}

std::wstring CTextEntryDlg::BoxText() const {
    const int length = ::GetWindowTextLengthW(box_.Hwnd());
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    // Cuts the string to the count really copied, which drops the extra place for the NUL.
    text.resize(static_cast<size_t>(::GetWindowTextW(box_.Hwnd(), text.data(), length + 1)));
    return text;
}

void CNoteDlg::OnOK() {
    text_ = BoxText();
    EndDialog(IDOK);
}

void CNewDlg::OnOK() {
    text_ = Trimmed(BoxText());
    // By now text_ is already empty, so Name() is empty too if the dialog is then cancelled.
    if (text_.empty()) {
        ::SetFocus(TextBox().Hwnd());
        return;  // a bookmark needs a name
    }
    EndDialog(IDOK);
}
