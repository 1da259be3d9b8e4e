/*
 * Leads a person through the sign-in pages and reports whether the program may go on with an
 * account. The terms run on their own; after them each page ends itself and opens the next from
 * inside its own handler, so the modal calls nest and the introduction's call returns last. A
 * cancel deep in that chain therefore travels through a flag in the shared state, not through the
 * results of the pages. The same state carries the typed name and password across a step back and
 * wipes them when the wizard ends. A guard in the common page class keeps one page from running
 * two actions at once.
 */
#include "main/wizard.h"

#include "ids.h"
#include "main/small_dialogs.h"
#include "service/account.h"
#include "service/session.h"
#include "shell/text.h"
#include "store/config.h"
#include "store/language.h"
#include "ui/toolkit.h"

namespace {

constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 20;
// The check box is as wide as its cell and the gap before its text: the label beside it stays
// visible.
constexpr int kRememberWidth = 30;
// The password character: a filled dot in Wingdings.
constexpr wchar_t kPasswordDot = L'l';

// Returns a plain copy of the window's text; a caller that reads a password has to wipe its copy
// itself.
std::wstring WindowTextOf(HWND window) {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Clearing a string only sets its length to 0 and leaves the characters in memory. They are
// overwritten first, with a call that the compiler may not drop.
void Wipe(std::wstring& text) {
    if (!text.empty()) {
        ::SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    }
    text.clear();
}

// The address of a service page; empty unless the base is a web address (a link opens its target
// with the shell, which would also start programs).
std::wstring ServicePage(const ServiceContext& service, const char* path) {
    const std::string& base = service.baseAddress;
    if (_strnicmp(base.c_str(), "http://", 7) != 0 && _strnicmp(base.c_str(), "https://", 8) != 0) {
        return std::wstring();
    }
    return AnsiToWide((base + path).c_str());
}

}  // namespace

// ---- WizardState ----

WizardState::WizardState(const ServiceContext& service, DialogMessages* messages)
    : service_(service), messages_(messages) {
    // A caller may bring its own message object; without one the state makes and owns it, so the
    // pages can rely on a non-null pointer.
    if (messages_ == nullptr) {
        ownMessages_ = std::make_unique<DialogMessages>();
        messages_ = ownMessages_.get();
    }
    // Changes the state's own copy of the context; the caller's context keeps its pointer.
    service_.messages = messages_;
}

// Runs on every return from the wizard, so a password kept by a step back does not outlive it.
WizardState::~WizardState() {
    WipeTypedTexts();
}

void WizardState::WipeTypedTexts() {
    Wipe(typedPassword);
    Wipe(typedName);
}

// ---- CWizardPage ----

CWizardPage::CWizardPage(WizardState& state, int height, int lineTop)
    : state_(state), height_(height), lineTop_(lineTop) {}

CWizardPage::~CWizardPage() = default;

bool CWizardPage::OnInitDialog() {
    CxSizeDlg::OnInitDialog();
    HWND self = Hwnd();
    // Entered before the page can ask anything, and left again at WM_DESTROY, so the scope does
    // not keep a window that is gone.
    messageScope_.Enter(&state_.Messages(), MessageOwner::SignInPage, self);
    const std::wstring title = state_.Text(Number(TextId::WizardTitle));
    ::SetWindowTextW(self, title.c_str());
    CaptionLabel().SetText(title);
    // Both fonts have to exist before CreateControls, where the pages hand their handles to the
    // labels.
    labelFont_.Reset(ui::MakeFont(L"Microsoft Sans Serif", 15));
    boldFont_.Reset(
        ui::MakeFont(state_.Text(Number(TextId::WizardFont)).c_str(), 15, false, FW_BOLD));
    banner_.CreatePic(self, 6, 23);
    banner_.SetBitmap(IDB_WIZARD_BANNER);
    CreateControls();
    CentreOnWorkArea(self, kWidth, height_);
    StartFadeIn();
    // The pages put the focus themselves.
    return false;
}

// The flag is set before the dialog is told to end and is not reset: while the next page runs
// inside this page's handler, a late click here finds it set.
void CWizardPage::EndPage(INT_PTR result) {
    ended_ = true;
    EndDialog(result);
}

LRESULT CWizardPage::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        messageScope_.Leave();
    }
    // The page's actions run modal loops of their own (questions, the next pages): a click that
    // was queued meanwhile must not start a second action inside the first, nor act on a page
    // that has ended.
    const bool action =
        message == WM_CLOSE ||
        (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL ||
                                   LOWORD(wparam) == CWiz2::kBackId));
    // Painting, timers and other commands must go through even while an action runs, since the
    // page may still be on the screen behind a question.
    if (!action) {
        return CxSizeDlg::HandleMessage(message, wparam, lparam);
    }
    // The click is dropped, not kept for later: a second press of the sign-in button during the
    // first does nothing.
    if (acting_ || ended_) {
        return 0;
    }
    acting_ = true;
    const LRESULT result = Act(message, wparam, lparam);
    // Reached only after any nested pages have returned. The object is still alive then, because
    // its own DoModal call has not returned; if the page has ended, the other flag goes on
    // blocking.
    acting_ = false;
    return result;
}

// The step behind the guard: a page with a command of its own overrides this and not
// HandleMessage, so that the command is guarded as well.
LRESULT CWizardPage::Act(UINT message, WPARAM wparam, LPARAM lparam) {
    return CxSizeDlg::HandleMessage(message, wparam, lparam);
}

void CWizardPage::PaintBackground(HDC dc, int w, int h) {
    ui::FillSolid(dc, 0, 0, w, h, palette::kDialogBody);
    // A line position of 0 means no line; the terms page passes it.
    if (lineTop_ > 0) {
        PaintEngravedLine(dc, lineTop_, w);
    }
    // Page drawing comes after the body fill, which would cover it, and before the frames.
    PaintBody(dc, w, h);
    PaintInnerFrames(dc, w, h);
    PaintFrame(w, h, dc);
}

// The label only borrows the font, so it has to be one that the page keeps as a member, not a
// local.
CIStaticEx& CWizardPage::AddLabel(int textNumber, int x, int y, int width, int height, HFONT font) {
    labels_.push_back(std::make_unique<CIStaticEx>());
    CIStaticEx& label = *labels_.back();
    label.CreateLabel(Hwnd(), state_.Text(textNumber), x, y, width, height);
    label.Send(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    label.SetTextColour(palette::kWizardText);
    return label;
}

// Unlike the helper of the small dialogs, this leaves the focus alone; each page chooses its first
// control.
CIButton& CWizardPage::AddButton(UINT id, int textNumber, int x, int y) {
    buttons_.push_back(std::make_unique<CIButton>());
    CIButton& button = *buttons_.back();
    button.CreateButton(Hwnd(), id, state_.Text(textNumber), x, y, kButtonWidth, kButtonHeight);
    button.SetImages(palette::kWhite, ui::kBitmapButton);
    return button;
}

// Asked through the state's context, so the question goes by the message object chosen in the
// state's constructor.
bool CWizardPage::Confirm(int textNumber) {
    return state_.Service().Confirm(MessageOwner::SignInPage, state_.Text(textNumber),
                                    kIconQuestion);
}

// ---- CWizDlg: the terms ----

CWizDlg::CWizDlg(WizardState& state) : CWizardPage(state, kHeight, 0) {
    // The flag starts as true here and is cleared only by a confirmed cancel on the introduction
    // or sign-in page.
    state.WizardNotCancelled = true;
}

void CWizDlg::CreateControls() {
    HWND self = Hwnd();
    headingFont_.Reset(ui::MakeFont(L"Microsoft Sans Serif", 17, false, FW_BOLD));
    AddLabel(Number(TextId::TermsTitle), 15, 90, 450, 20, headingFont_.Get());
    AddLabel(Number(TextId::TermsHint), 15, 110, 450, 20, headingFont_.Get());
    textFont_.Reset(ui::MakeFont(L"Microsoft Sans Serif", 15));
    // Box and painted frames belong together: the box is 470 x 170 at (15, 135), and PaintBody
    // draws around it. Move one and the other has to follow.
    terms_.CreateEdit(
        self, kTermsTextId, 15, 135, 470, 170,
        WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL);
    terms_.Send(WM_SETFONT, reinterpret_cast<WPARAM>(textFont_.Get()), FALSE);
    terms_.SetColours(palette::kWizardText, palette::kWizardField);
    ::SetWindowTextW(terms_.Hwnd(), state_.Text(Number(TextId::TermsText)).c_str());
    CIButton& accept = AddButton(IDOK, Number(TextId::IAgree), 300, 315);
    AddButton(IDCANCEL, Number(TextId::Cancel), 395, 315);
    ::SetFocus(accept.Hwnd());
}

void CWizDlg::OnCancel() {
    // A "no" leaves the page open. The flag needs no change here, since the terms page's result is
    // read directly.
    if (Confirm(Number(TextId::ConfirmQuitTerms))) {
        EndPage(IDCANCEL);
    }
}

// One pixel and two pixels outside the text box: 472 x 172 at (14, 134), then 474 x 174 at (13,
// 133).
void CWizDlg::PaintBody(HDC dc, int, int) {
    ui::FrameSolid(dc, 14, 134, 472, 172, palette::kTermsInnerFrame);
    ui::FrameSolid(dc, 13, 133, 474, 174, palette::kTermsOuterFrame);
}

// ---- CWiz1: the introduction ----

CWiz1::CWiz1(WizardState& state) : CWizardPage(state, kHeight, kLineTop) {}

void CWiz1::CreateControls() {
    const int tops[] = {100, 130, 147, 170, 187, 217};
    // The text numbers must follow one another from IntroTitle: label 2 shows IntroTitle + 2 at y
    // = 147. A number put in between would shift the texts after it.
    for (int i = 0; i < 6; ++i) {
        AddLabel(Number(TextId::IntroTitle) + i, 20, tops[i], 450, 15,
                 i == 0 ? boldFont_.Get() : labelFont_.Get());
    }
    CIButton& ok = AddButton(IDOK, Number(TextId::Continue), 395, 315);
    AddButton(IDCANCEL, Number(TextId::Cancel), 300, 315);
    ::SetFocus(ok.Hwnd());
}

void CWiz1::OnOK() {
    // This page's modal run ends when the sign-in chain returns.
    EndPage(IDOK);
    // The result is not read: a cancel further on is seen through the shared flag. The page lives
    // in this stack frame until the whole chain behind it has ended.
    CWiz2 signIn(state_);
    signIn.DoModal(nullptr);
}

void CWiz1::OnCancel() {
    if (Confirm(Number(TextId::ConfirmQuitWizard))) {
        // This introduction may have been opened by a step back, where nobody reads its result, so
        // the flag has to carry the cancel.
        state_.WizardNotCancelled = false;
        EndPage(IDCANCEL);
    }
}

// ---- CWiz2: signing in ----

CWiz2::CWiz2(WizardState& state) : CWizardPage(state, kHeight, kLineTop) {}

void CWiz2::CreateControls() {
    HWND self = Hwnd();
    struct Place {
        int x, y;
    };
    const Place places[] = {{20, 100}, {20, 117}, {20, 140}, {50, 170}, {50, 190},
                            {50, 207}, {50, 224}, {50, 243}, {50, 293}};
    // Text numbers run on from SignInTitle in the order of the places. The last two, at y = 243
    // and 293, stand 25 above the name and password boxes.
    for (int i = 0; i < 9; ++i) {
        AddLabel(Number(TextId::SignInTitle) + i, places[i].x, places[i].y, 450, 15,
                 labelFont_.Get());
    }

    nameFont_.Reset(ui::MakeFont(state_.Text(Number(TextId::InterfaceFont)).c_str(), 15));
    name_.CreateEdit(self, kNameEditId, 50, 268, 170, 17, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL);
    name_.Send(WM_SETFONT, reinterpret_cast<WPARAM>(nameFont_.Get()), FALSE);
    name_.SetColours(palette::kWizardText, palette::kWizardField);
    name_.SetBorderColour(palette::kWizardFieldBorder);
    ::SetWindowTextW(name_.Hwnd(), state_.typedName.c_str());

    passwordFont_.Reset(ui::MakeFont(L"Wingdings", 15));
    password_.CreateEdit(self, kPasswordEditId, 50, 318, 170, 17,
                         WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD);
    password_.Send(WM_SETFONT, reinterpret_cast<WPARAM>(passwordFont_.Get()), FALSE);
    // Character and font work as a pair: in Wingdings this letter is drawn as a dot, in a text
    // font it would show as the letter itself.
    password_.Send(EM_SETPASSWORDCHAR, kPasswordDot);
    password_.SetColours(palette::kWizardText, palette::kWizardField);
    password_.SetBorderColour(palette::kWizardFieldBorder);
    ::SetWindowTextW(password_.Hwnd(), state_.typedPassword.c_str());

    forgotten_.CreateLink(self, state_.Text(Number(TextId::ForgotPassword)), 230, 318, 260, 15);
    // The address is empty when the service base is not a web address; the link is still shown.
    forgotten_.Setup(ServicePage(state_.Service(), "/user/forgetpwd.html"), palette::kDialogBody,
                     linkFont_.Get(), palette::kWizardLinkHover, palette::kWizardLinkNormal);
    create_.CreateLink(self, state_.Text(Number(TextId::CreateAccount)), 271, 140, 108, 15);
    create_.Setup(ServicePage(state_.Service(), "/user/userregister.html"), palette::kDialogBody,
                  linkFont_.Get(), palette::kWizardLinkHover, palette::kWizardLinkNormal);

    remember_.CreateBox(self, kRememberId, L"", 20, 165, kRememberWidth, 25);
    remember_.SetImages(IDB_CHECK_SHARE, false, palette::kWhite, palette::kDialogBody);
    // Brings back the tick kept when the person went back to the introduction; the line above
    // creates the box unticked.
    remember_.SetCheck(state_.rememberBox);

    AddButton(IDOK, Number(TextId::SignIn), 395, 370);
    AddButton(IDCANCEL, Number(TextId::Cancel), 300, 370);
    AddButton(kBackId, Number(TextId::Back), 35, 370);

    // The first field still to fill gets the focus.
    ::SetFocus(state_.typedName.empty() || !state_.typedPassword.empty() ? name_.Hwnd()
                                                                         : password_.Hwnd());
}

void CWiz2::KeepTypedTexts() {
    // Wiped before the new texts are assigned, because an assignment may release the old buffer
    // with the earlier password still in it.
    state_.WipeTypedTexts();
    state_.typedName = WindowTextOf(name_.Hwnd());
    state_.typedPassword = WindowTextOf(password_.Hwnd());
    state_.rememberBox = remember_.GetCheck();
}

void CWiz2::WipePasswordEdit() {
    // An empty field is left alone, so the later call at WM_DESTROY does nothing when an action
    // has already wiped it.
    const int length = ::GetWindowTextLengthW(password_.Hwnd());
    if (length > 0) {
        // Overwrite the control's copy before emptying it.
        const std::wstring filler(static_cast<size_t>(length), L' ');
        ::SetWindowTextW(password_.Hwnd(), filler.c_str());
        ::SetWindowTextW(password_.Hwnd(), L"");
    }
}

void CWiz2::OnOK() {
    const std::wstring name = WindowTextOf(name_.Hwnd());
    std::wstring password = WindowTextOf(password_.Hwnd());
    SignInOutcome outcome;
    {
        const HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        outcome = SignIn(state_.Service(), name, password);
        ::SetCursor(previous);
    }
    // Wiped before the outcome is handled, since some branches open dialogs that can stay up for a
    // long time. The edit box keeps its text for another try.
    Wipe(password);
    switch (outcome.result) {
        case SignInResult::SignedIn: {
            // The field and the kept texts are both cleared before the closing page opens, because
            // this handler waits until that page returns.
            WipePasswordEdit();
            state_.WipeTypedTexts();
            EndPage(IDOK);
            CWiz3 closing(state_);
            closing.DoModal(nullptr);
            break;
        }
        case SignInResult::NoFreeSlot: {
            // The page is not ended: when the device dialog closes, name and password are still in
            // their boxes and signing in can be tried again.
            CDrvDlg devices(state_.Service(), outcome.items, Hwnd(), &state_.Messages());
            devices.DoModal(Hwnd());
            break;
        }
        case SignInResult::MissingName:
            ::SetFocus(name_.Hwnd());
            break;
        case SignInResult::MissingPassword:
            ::SetFocus(password_.Hwnd());
            break;
        default:
            // Other outcomes change nothing on the page, so the typed texts stay for a new
            // attempt.
            break;
    }
}

void CWiz2::OnCancel() {
    if (Confirm(Number(TextId::ConfirmQuitTerms))) {
        // The introduction behind this page has already ended with IDOK; without the flag the
        // wizard would take the cancel for a normal end.
        state_.WizardNotCancelled = false;
        WipePasswordEdit();
        EndPage(IDCANCEL);
    }
}

void CWiz2::Back() {
    // The texts must be copied before the next line empties the password box, or the page would
    // come back without the password.
    KeepTypedTexts();
    WipePasswordEdit();
    EndPage(kBackId);
    // A new introduction runs inside this handler, so going back and forth adds a level of nesting
    // each time; all levels unwind when the last page ends.
    CWiz1 intro(state_);
    intro.DoModal(nullptr);
}

LRESULT CWiz2::Act(UINT message, WPARAM wparam, LPARAM lparam) {
    // Handled behind the common guard, so a double click on Back opens a single introduction.
    if (message == WM_COMMAND && LOWORD(wparam) == kBackId) {
        Back();
        return 0;
    }
    return CWizardPage::Act(message, wparam, lparam);
}

LRESULT CWiz2::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        // Catches the ways out that did not wipe the box. The edit control still exists at this
        // point, as a parent gets WM_DESTROY before its children go.
        WipePasswordEdit();
    }
    return CWizardPage::HandleMessage(message, wparam, lparam);
}

// ---- CWiz3: done ----

CWiz3::CWiz3(WizardState& state) : CWizardPage(state, kHeight, kLineTop) {}

void CWiz3::CreateControls() {
    const int tops[] = {95, 117, 140, 157, 190};
    // Five texts in a row from DoneTitle, the first in bold. The link below shares the row of the
    // third one, y = 140.
    for (int i = 0; i < 5; ++i) {
        AddLabel(Number(TextId::DoneTitle) + i, 20, tops[i], 450, 15,
                 i == 0 ? boldFont_.Get() : labelFont_.Get());
    }
    website_.CreateLink(Hwnd(), state_.Text(Number(TextId::Website)), 59, 140, 155, 15);
    // An empty path leads to the service's base address itself.
    website_.Setup(ServicePage(state_.Service(), ""), palette::kDialogBody, linkFont_.Get(),
                   palette::kWizardLinkHover, palette::kWizardLinkNormal);
    CIButton& finish = AddButton(IDOK, Number(TextId::Finish), 395, 315);
    ::SetFocus(finish.Hwnd());
}

// ---- running it ----

bool RunSignInWizard(const ServiceContext& service, DialogMessages* messages) {
    // Declared outside the page scopes because the pages share it by reference.
    WizardState state(service, messages);
    {
        CWizDlg terms(state);
        // Any result other than IDOK stops here, before a page that asks for a password is shown.
        if (terms.DoModal(nullptr) != IDOK) {
            return false;
        }
    }
    INT_PTR result = IDCANCEL;
    {
        CWiz1 intro(state);
        result = intro.DoModal(nullptr);
    }
    // Both tests are needed. Continue on the introduction followed by a cancel while signing in
    // gives IDOK with the flag cleared; a cancel on the introduction itself gives IDCANCEL.
    if (result != IDOK || !state.WizardNotCancelled) {
        return false;
    }
    // Every way through the pages that is not a cancel ends with a stored session; a page that
    // could not be created must not let the program run without an account.
    return service.session == nullptr || !service.session->UserId().empty();
}

bool RunSignInWizard(const std::wstring& programFolder, const ProgramConfig& config,
                     const LanguagePacks& texts, AccountSession& session) {
    ServiceContext service;
    service.baseAddress = WideToAnsi(config.ServiceAddress().c_str());
    service.programFolder = programFolder;
    // The context only points to the caller's session and texts; they must live until the wizard
    // returns, which the modal run ensures.
    service.session = &session;
    service.texts = &texts;
    service.device = CurrentDeviceIdentity();
    // Passing no message object makes the state create its own.
    return RunSignInWizard(service, nullptr);
}
