/*
 * Builds and runs two modal dialogs that turn a file path into a described upload item: a details
 * form and a category tree opened from it. The form makes its controls in code, fills path and
 * name from the start path, and keeps the chosen category's query beside the read-only text that
 * shows it. The caller's item is written only after OK has passed its checks, so cancelling leaves
 * it untouched. The tree dialog hands back its choice in two strings, which the form takes over
 * when the modal run ends with IDOK.
 */
#include "upload/book_info.h"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "ids.h"
#include "shell/helpers.h"
#include "store/config.h"
#include "ui/scroll_skin.h"
#include "ui/toolkit.h"

namespace {

constexpr int kLabelHeight = 15;
// Added on each side of a single-line field: a field 14 pixels high at 72 becomes a window 18 high
// at 70.
constexpr int kFieldBorder = 2;
constexpr int kFieldLeft = 93;
// The share box as wide as its picture, so that its label beside it shows.
constexpr int kShareBoxWidth = 30;
// Lower bound of the clamp on a label's width. It must not exceed the room of any label, because
// std::clamp needs low <= high; the smallest room is 420 - 8 - 370 = 42, for the share label.
constexpr int kLabelMinWidth = 20;

// The two multi-line boxes, framed by the dialog.
constexpr RECT kIntroductionRect{93, 170, 93 + 295, 170 + 50};
constexpr RECT kAuthorIntroductionRect{93, 265, 93 + 295, 265 + 49};

struct LabelPlace {
    TextId text;
    int x;
    int y;
};
// The index here is also the index into labels_, so this array, that member and the loop in
// CBookInfo::OnInitDialog must keep the same length.
constexpr LabelPlace kLabels[9] = {
    {TextId::DetailsName, 30, 75},         {TextId::DetailsShare, 370, 75},
    {TextId::DetailsCategory, 30, 108},    {TextId::DetailsTags, 30, 142},
    {TextId::DetailsSummary, 30, 172},     {TextId::DetailsAuthor, 30, 237},
    {TextId::DetailsAboutAuthor, 30, 267}, {TextId::DetailsPublisher, 30, 332},
    {TextId::DetailsFile, 30, 45}};

// The dialog body of both frames: the fill and the two inner frame lines.
void PaintBody(HDC dc, int width, int height) {
    ui::FillSolid(dc, RECT{0, 0, width, height}, palette::kDialogBody);
    // For a frame of 420 by 400 this is 412 by 375 at (4, 21), which leaves 4 pixels at the left,
    // right and bottom. The next frame lies one pixel inside it.
    ui::FrameSolid(dc, 4, 21, width - 8, height - 25, palette::kFrameOutline);
    ui::FrameSolid(dc, 5, 22, width - 10, height - 27, palette::kFrameShadow);
}

// Both frames lie outside the box, so the control that fills the box does not cover them. A box at
// x 93 gets its outer frame at 91, where the windows of the single-line fields also begin.
void FrameBox(HDC dc, const RECT& box) {
    const int w = box.right - box.left;
    const int h = box.bottom - box.top;
    ui::FrameSolid(dc, box.left - 1, box.top - 1, w + 2, h + 2, palette::kDetailsBoxInnerFrame);
    ui::FrameSolid(dc, box.left - 2, box.top - 2, w + 4, h + 4, palette::kDetailsFieldOuterBorder);
}

// Null when there is no such relative; the parent walks in DescribeNode end on that.
HTREEITEM TreeItem(HWND tree, HTREEITEM item, UINT relation) {
    return reinterpret_cast<HTREEITEM>(
        ::SendMessageW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

}  // namespace

// Only the last dot counts: "a.b.pdf" gives "a.b". A name that starts with its only dot, such as
// ".txt", gives an empty string.
std::wstring BookNameOfPath(const std::wstring& path) {
    const std::wstring file = FileNameOfPath(path, L'\\', false);
    const size_t dot = file.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : file.substr(0, dot);
}

// ---- CDetailsEdit ----

void CDetailsEdit::SetDropHandler(std::function<void(const std::wstring& path)> handler) {
    // An empty handler also switches dropping off. The window must exist by now, because the
    // setting is made on its handle.
    onDrop_ = std::move(handler);
    ::DragAcceptFiles(Hwnd(), onDrop_ ? TRUE : FALSE);
}

LRESULT CDetailsEdit::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    // Without a handler the drop goes on to the base class like other messages.
    if (message == WM_DROPFILES && onDrop_) {
        // The index 0xFFFFFFFF asks for the number of files. The path is copied into a string
        // before DragFinish frees the drop's memory, and the handler runs only after that.
        auto drop = reinterpret_cast<HDROP>(wparam);
        const std::wstring path =
            ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) > 0 ? DroppedFileName(drop) : L"";
        ::DragFinish(drop);
        if (!path.empty()) {
            onDrop_(path);
        }
        return 0;
    }
    return CIEdit::HandleMessage(message, wparam, lparam);
}

// ---- CClsDlg ----

CClsDlg::CClsDlg(const UploadServices& services, HWND anchor)
    : services_(services), anchor_(anchor) {}

CClsDlg::~CClsDlg() = default;

bool CClsDlg::OnInitDialog() {
    CxSizeDlg::OnInitDialog();
    HWND frame = Hwnd();
    const std::wstring caption = services_.Text(Number(TextId::CategoryCaption));
    CaptionLabel().SetText(caption);
    ::SetWindowTextW(frame, caption.c_str());

    if (tree_.CreateDirTree(frame, ids::ctl::CategoryTree, kTreeRect)) {
        ::SetWindowLongPtrW(tree_.Hwnd(), GWL_STYLE,
                            ::GetWindowLongPtrW(tree_.Hwnd(), GWL_STYLE) | WS_HSCROLL | WS_VSCROLL);
        // Without a configuration the tree stays empty and the dialog still opens; it can then
        // only be cancelled, since ChooseSelected needs a selected node.
        if (services_.config != nullptr) {
            ProgramConfig::AddCategoryNodes(services_.config->FirstCategory(), tree_.Hwnd(),
                                            TVI_ROOT);
        }
        tree_.HideScrollBars();
        ui::AttachScrollSkin(tree_.Hwnd());
    }

    // Below the button that opened it (the work area's corner without one).
    POINT at{CBookInfo::kLeft, CBookInfo::kTop};
    RECT button{};
    if (anchor_ != nullptr && ::GetWindowRect(anchor_, &button)) {
        // GetWindowRect gives screen coordinates, so the button's lower left corner serves as the
        // position directly, with one pixel between them. If the call fails, the default corner
        // stays.
        at = POINT{button.left, button.bottom + 1};
    }
    ::SetWindowPos(frame, nullptr, at.x, at.y, kWidth, kHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetFocus(tree_.Hwnd());
    StartFadeIn();
    // By the dialog convention false means that the focus has been set already; true would let the
    // system move it to a control of its own choice.
    return false;
}

// Walks the parents twice: once to learn the depth, once to put each level in front of what is
// built so far. For Novel (34) under Fiction (12) the depth is 2; the first step gives "-Novel"
// and "&level1category=34", the second completes "Fiction-Novel" and
// "bookCategoryId=12&level1category=34". A null node leaves both strings empty.
void CClsDlg::DescribeNode(HWND tree, HTREEITEM node, std::wstring& text, std::wstring& query) {
    text.clear();
    query.clear();
    int depth = 0;
    for (HTREEITEM item = node; item != nullptr; item = TreeItem(tree, item, TVGN_PARENT)) {
        ++depth;
    }
    for (HTREEITEM item = node; item != nullptr; item = TreeItem(tree, item, TVGN_PARENT)) {
        wchar_t name[256] = {};
        TVITEMW info{};
        info.mask = TVIF_TEXT | TVIF_PARAM;
        info.hItem = item;
        info.pszText = name;
        // The size includes the terminator, so a level contributes at most 255 characters of its
        // name.
        info.cchTextMax = 256;
        ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info));
        // Whatever fills the tree must store the category number in the item's lParam, as it goes
        // into the query from here.
        const long number = static_cast<long>(info.lParam);
        // Long enough for either form: "&level", ten digits, "category=" and an eleven-character
        // number make 36 characters.
        wchar_t field[64] = {};
        if (depth == 1) {
            text = name + text;
            swprintf(field, 64, L"bookCategoryId=%ld", number);
        } else {
            text = L"-" + std::wstring(name) + text;
            swprintf(field, 64, L"&level%dcategory=%ld", depth - 1, number);
        }
        query = field + query;
        // The walk climbs towards the root, so the count falls with it and reaches 1 exactly at
        // the top node, which has its own key and no dash.
        --depth;
    }
}

bool CClsDlg::ChooseSelected() {
    HTREEITEM selected = tree_.Selected();
    if (selected == nullptr) {
        return false;
    }
    // Done before EndDialog, while the tree window still exists. The strings belong to the dialog
    // object, so the caller can read them after the window has gone.
    DescribeNode(tree_.Hwnd(), selected, text_, query_);
    EndDialog(IDOK);
    return true;
}

LRESULT CClsDlg::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    // The high word is part of the match: a menu command has 0 there and an accelerator 1, so
    // those pass on to the base. A double click without a selection is also consumed here, and the
    // dialog stays open.
    if (message == WM_COMMAND && LOWORD(wparam) == ids::cmd::TreeDoubleClick &&
        HIWORD(wparam) == 0xFFFF) {
        ChooseSelected();
        return 0;
    }
    return CxSizeDlg::HandleMessage(message, wparam, lparam);
}

void CClsDlg::PaintBackground(HDC dc, int width, int height) {
    // The body's frames are 8 and 10 pixels narrower than the window, so a very small width would
    // leave them with no width or a negative one.
    if (width <= 13) {
        return;
    }
    PaintBody(dc, width, height);
    // These two frames surround kTreeRect: the tree is 240 by 250 at (20, 37), the inner frame 242
    // by 252 at (19, 36), the outer one a pixel further out. The numbers must follow any change of
    // kTreeRect.
    ui::FrameSolid(dc, 18, 35, 244, 254, palette::kCategoryTreeOuterFrame);
    ui::FrameSolid(dc, 19, 36, 242, 252, palette::kCategoryTreeInnerFrame);
    PaintFrame(width, height, dc);
}

// ---- CBookInfo ----

CBookInfo::CBookInfo(const UploadServices& services, std::wstring path, UploadItem& item)
    : services_(services), startPath_(std::move(path)), item_(item) {}

CBookInfo::~CBookInfo() = default;

bool CBookInfo::OnInitDialog() {
    CxSizeDlg::OnInitDialog();
    HWND frame = Hwnd();
    const std::wstring caption = services_.Text(Number(TextId::DetailsCaption));
    CaptionLabel().SetText(caption);
    ::SetWindowTextW(frame, caption.c_str());
    const HFONT font = ui::WindowFont(frame);

    struct FieldPlace {
        CDetailsEdit* edit;
        RECT rect;
        bool multiLine;
        bool readOnly;
    };
    // The order fixes the control ids, counted up from kPathFieldId: path 1100, name 1101,
    // category 1102 and so on to publisher 1107. Inserting a row shifts the ids after it away from
    // the constants in the header.
    const FieldPlace fields[] = {
        {&path_, {93, 42, 93 + 232, 42 + 14}, false, true},
        {&name_, {93, 72, 93 + 232, 72 + 14}, false, false},
        {&category_, {93, 106, 93 + 232, 106 + 14}, false, true},
        {&tags_, {93, 140, 93 + 295, 140 + 14}, false, false},
        {&introduction_, kIntroductionRect, true, false},
        {&author_, {93, 235, 93 + 295, 235 + 14}, false, false},
        {&authorIntroduction_, kAuthorIntroductionRect, true, false},
        {&publisher_, {93, 330, 93 + 295, 330 + 14}, false, false},
    };
    UINT id = kPathFieldId;
    for (const FieldPlace& place : fields) {
        DWORD style = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
        if (place.multiLine) {
            // Replaces the single-line style altogether. Without ES_AUTOHSCROLL the text wraps at
            // the box's width, and ES_WANTRETURN makes Enter start a new line instead of pressing
            // the default button.
            style = WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL |
                    ES_WANTRETURN;
        }
        if (place.readOnly) {
            // The user cannot type here, but SetWindowTextW still works. The category text
            // therefore changes only together with query_.
            style |= ES_READONLY;
        }
        CDetailsEdit& edit = *place.edit;
        // A single-line field's border is its own frame: the window grows by it on every side,
        // so that the text keeps the field's place and height.
        const int border = place.multiLine ? 0 : kFieldBorder;
        // The id advances even when a field cannot be created, so the later fields keep their
        // numbers.
        if (edit.CreateEdit(frame, id++, place.rect.left - border, place.rect.top - border,
                            place.rect.right - place.rect.left + 2 * border,
                            place.rect.bottom - place.rect.top + 2 * border, style)) {
            edit.Send(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            edit.SetColours(palette::kWhite, palette::kDetailsFieldBack);
            edit.SetBorderColours(
                palette::kDetailsFieldOuterBorder, palette::kDetailsFieldOuterBorder,
                palette::kDetailsFieldInnerBorder, palette::kDetailsFieldInnerBorder);
        }
    }
    // Set after the loop because the handler needs the field's window. It captures this, which is
    // sound as the field is a member of the dialog and does not outlive it.
    path_.SetDropHandler([this](const std::wstring& path) { FileDropped(path); });
    ui::AttachScrollSkin(introduction_.Hwnd());
    ui::AttachScrollSkin(authorIntroduction_.Hwnd());

    // Takes edges and passes on sizes: {340, 37, 400, 57} makes a button 60 wide and 20 high.
    auto button = [&](CIButton& b, UINT buttonId, const std::wstring& text, const RECT& r,
                      UINT strip) {
        if (b.CreateButton(frame, buttonId, text, r.left, r.top, r.right - r.left,
                           r.bottom - r.top)) {
            b.Send(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            b.SetImages(palette::kWhite, strip, palette::kBlack);
        }
    };
    button(fileButton_, kChooseFileCommand, L" ...", {340, 37, 400, 57}, IDB_BUTTON_SMALL);
    button(categoryButton_, kChooseCategoryCommand, L" ...", {340, 102, 400, 122},
           IDB_BUTTON_SMALL);
    button(ok_, IDOK, services_.Text(Number(TextId::OK)), {210, 359, 290, 379}, IDB_BUTTON);
    button(cancel_, IDCANCEL, services_.Text(Number(TextId::Cancel)), {310, 359, 390, 379},
           IDB_BUTTON);
    // Id 0 will do because nothing here looks the box up by its id; OnOK asks the object itself.
    if (share_.CreateBox(frame, 0, L"", 340, 65, kShareBoxWidth, 20)) {
        share_.SetImages(IDB_CHECK_SHARE, true, palette::kWhite, palette::kDialogBody);
    }

    // The labels are as wide as their texts (a 20-pixel box would cut most of them).
    {
        tomelo::WindowDc dc(frame);
        // Text must be measured in the font the labels will use, or the widths come out wrong.
        // Declared after the device context, so the old font is put back before the context is
        // released.
        tomelo::SelectedObject selected(dc.Get(), font != nullptr ? font : ui::SharedFont());
        for (int i = 0; i < 9; ++i) {
            // The room is 93 - 2 - 30 = 61 pixels for the labels left of the fields and 420 - 8 -
            // 370 = 42 for the share label.
            const std::wstring text = services_.Text(Number(kLabels[i].text));
            // Up to the fields beside them (or the frame's edge); a longer text is cut there.
            const int room =
                (kLabels[i].x < kFieldLeft ? kFieldLeft - 2 : kWidth - 8) - kLabels[i].x;
            std::wstring shown = text;
            int lines = 1;
            // Beside the two tall boxes a text too long for its room ("About author") takes a
            // second line instead of being cut.
            const bool besideBox = kLabels[i].text == TextId::DetailsSummary ||
                                   kLabels[i].text == TextId::DetailsAboutAuthor;
            auto fits = [&](const std::wstring& part) {
                return static_cast<int>(ui::TextSize(dc.Get(), part).cx) + 2 <= room;
            };
            if (besideBox && !fits(text)) {
                // Tries the last space first, so the first line takes as many words as it can
                // while both halves fit. If no split fits, the text stays on one line and is cut.
                // Stopping at position 0 matters: space - 1 would wrap round to npos and start the
                // search again from the end.
                for (size_t space = text.rfind(L' '); space != std::wstring::npos && space > 0;
                     space = text.rfind(L' ', space - 1)) {
                    if (fits(text.substr(0, space)) && fits(text.substr(space + 1))) {
                        shown = text.substr(0, space) + L"\n" + text.substr(space + 1);
                        lines = 2;
                        break;
                    }
                }
            }
            // A split label takes the whole room; the others get their text's width plus 2, within
            // 20 and the room.
            const int width =
                lines == 2 ? room
                           : std::clamp(static_cast<int>(ui::TextSize(dc.Get(), text).cx) + 2,
                                        kLabelMinWidth, room);
            if (labels_[i].CreateLabel(frame, shown, kLabels[i].x, kLabels[i].y, width,
                                       kLabelHeight * lines + (lines - 1) * 2)) {
                labels_[i].SetRectMode(lines == 2);
                labels_[i].Send(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
                labels_[i].SetTextColour(palette::kWhite);
                labels_[i].SetBackground(palette::kDialogBody);
            }
        }
    }

    ::SetWindowTextW(path_.Hwnd(), startPath_.c_str());
    ::SetWindowTextW(name_.Hwnd(), BookNameOfPath(startPath_).c_str());

    ::SetWindowPos(frame, nullptr, kLeft, kTop, kWidth, kHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetFocus(name_.Hwnd());
    StartFadeIn();
    return false;
}

// Because of the trimming, a field holding only spaces counts as empty in the checks of ChooseFile
// and OnOK.
std::wstring CBookInfo::FieldText(const CIEdit& edit) const {
    return TrimmedText(ui::WindowText(edit.Hwnd()));
}

void CBookInfo::Tell(TextId text) {
    services_.Tell(Hwnd(), services_.Text(Number(text)), IDI_MSG_WARNING, MB_ICONINFORMATION);
}

// A chooser set from outside takes precedence over the system dialog. An empty result changes
// neither field.
void CBookInfo::ChooseFile() {
    const std::wstring chosen =
        chooseFile_
            ? chooseFile_(Hwnd())
            : ChooseUploadFile(
                  Hwnd(), UploadFileFilter([this](int number) { return services_.Text(number); }));
    if (chosen.empty()) {
        return;
    }
    ::SetWindowTextW(path_.Hwnd(), chosen.c_str());
    // A name typed already stays.
    if (FieldText(name_).empty()) {
        ::SetWindowTextW(name_.Hwnd(), BookNameOfPath(chosen).c_str());
    }
}

// Unlike ChooseFile this replaces a name already typed. A dropped file without a dot in its name
// empties the field, and OnOK then asks for a name.
void CBookInfo::FileDropped(const std::wstring& path) {
    ::SetWindowTextW(path_.Hwnd(), path.c_str());
    ::SetWindowTextW(name_.Hwnd(), BookNameOfPath(path).c_str());
}

void CBookInfo::ChooseCategory() {
    std::wstring text;
    std::wstring query;
    bool chosen = false;
    if (chooseCategory_) {
        chosen = chooseCategory_(categoryButton_.Hwnd(), text, query);
    } else {
        CClsDlg chooser(services_, categoryButton_.Hwnd());
        chosen = chooser.DoModal(Hwnd()) == IDOK;
        // Copied out while the chooser still exists. After a cancel these are read as well, but
        // the check below discards them.
        text = chooser.CategoryText();
        query = chooser.CategoryQuery();
    }
    if (!chosen) {
        return;  // the previous choice stays
    }
    ::SetWindowTextW(category_.Hwnd(), text.c_str());
    // Text and query must change together: OnOK tests only the query, while the user sees only the
    // text.
    query_ = query;
}

// Checks path, name and category in that order. The first one missing is reported, the user is led
// to it, and the method returns; even after a successful choice OK has to be pressed again.
void CBookInfo::OnOK() {
    if (FieldText(path_).empty()) {
        Tell(TextId::ChooseUploadFile);
        ChooseFile();
        return;
    }
    if (FieldText(name_).empty()) {
        Tell(TextId::EnterBookName);
        ::SetFocus(name_.Hwnd());
        return;
    }
    if (query_.empty()) {
        Tell(TextId::ChooseBookCategory);
        ChooseCategory();
        return;
    }
    // From here on nothing can stop the run, so the item receives either the whole set of details
    // or none.
    item_.path = FieldText(path_);
    item_.name = FieldText(name_);
    item_.categoryQuery = TrimmedText(query_);
    item_.categoryText = FieldText(category_);
    item_.tags = FieldText(tags_);
    item_.introduction = FieldText(introduction_);
    item_.author = FieldText(author_);
    item_.authorIntroduction = FieldText(authorIntroduction_);
    item_.publisher = FieldText(publisher_);
    item_.shared = share_.GetCheck() ? 1 : 0;
    // CUpMsgList later passes this string to RemoveUpload to pick the entry to delete, so it must
    // travel unchanged with the item.
    item_.time = FormatNow(L"%Y-%m-%d %H:%M:%S");
    Finish(IDOK);
}

void CBookInfo::OnCancel() {
    Finish(IDCANCEL);
}

// Records the result as well as closing, so that Outcome() can still be read after the modal run.
void CBookInfo::Finish(INT_PTR outcome) {
    outcome_ = outcome;
    EndDialog(outcome);
}

LRESULT CBookInfo::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    // BN_CLICKED is 0. Only the two chooser buttons are handled here; other commands, OK and
    // Cancel among them, go to the base class.
    if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
        if (LOWORD(wparam) == kChooseFileCommand) {
            ChooseFile();
            return 0;
        }
        if (LOWORD(wparam) == kChooseCategoryCommand) {
            ChooseCategory();
            return 0;
        }
    }
    return CxSizeDlg::HandleMessage(message, wparam, lparam);
}

void CBookInfo::PaintBackground(HDC dc, int width, int height) {
    if (width <= 13) {
        return;
    }
    PaintBody(dc, width, height);
    // Only the two tall boxes are framed here, since they are created without the extra border
    // that holds a single-line field's own frame.
    FrameBox(dc, kIntroductionRect);
    FrameBox(dc, kAuthorIntroductionRect);
    PaintFrame(width, height, dc);
}

// The dialog keeps a reference to the item, so the item must outlive the call. Any ending other
// than IDOK returns false.
bool RunBookInfo(HWND owner, const UploadServices& services, const std::wstring& path,
                 UploadItem& item) {
    CBookInfo details(services, path, item);
    return details.DoModal(owner) == IDOK;
}
