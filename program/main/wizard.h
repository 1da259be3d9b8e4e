// The sign-in wizard that the start-up runs when no account is signed in: the terms page
// (CWizDlg), the introduction (CWiz1), the sign-in page (CWiz2), which binds this machine to the
// account and stores the session, and the closing page (CWiz3). Everything runs on the window
// thread; the sign-in exchange blocks the page until the reply arrives.
//
// Page flow: the start-up runs the terms page, then the introduction. The introduction's OK runs
// the sign-in page modally inside its own handler; the sign-in page's Back runs a new
// introduction (so a Back and a later OK nest a new sign-in page inside the old chain). Cancel on
// the introduction or the sign-in page, once confirmed, clears WizardNotCancelled, which the
// start-up reads after the introduction returns.
//
// The pages can be told apart from outside (tests, other processes) by their controls: the
// terms text kTermsTextId on the terms page, Back (kBackId) on the sign-in page, Cancel (IDCANCEL)
// on the introduction, only OK on the closing page.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"
#include "main/device_list.h"
#include "service/client.h"
#include "ui/controls.h"
#include "ui/size_dlg.h"

class AccountSession;
class LanguagePacks;
class ProgramConfig;

// State shared by the pages of one wizard run. The typed texts live only in memory and are
// wiped when the state ends.
class WizardState {
public:
    // service: the base address, program folder, session and texts; its messages are replaced
    // by messages (the program's message boxes when null).
    WizardState(const ServiceContext& service, DialogMessages* messages = nullptr);
    WizardState(const WizardState&) = delete;
    WizardState& operator=(const WizardState&) = delete;
    ~WizardState();

    const ServiceContext& Service() const { return service_; }
    DialogMessages& Messages() { return *messages_; }
    std::wstring Text(int number) const { return service_.Text(number); }

    // Set when the terms page is created, cleared by a confirmed cancel.
    bool WizardNotCancelled = false;
    // What the sign-in page's Back keeps for the next sign-in page of the run.
    std::wstring typedName;
    std::wstring typedPassword;
    bool rememberBox = false;

    // Overwrites the typed password (and name) and empties them.
    void WipeTypedTexts();

private:
    ServiceContext service_;
    std::unique_ptr<DialogMessages> ownMessages_;
    DialogMessages* messages_;
};

// What all four pages share: the frame with the wizard's title, the banner, the fonts, label and
// button helpers, and registration as the window the wizard's messages are shown over.
class CWizardPage : public CxSizeDlg {
public:
    enum : int { kWidth = 500 };

    // lineTop: where the engraved line above the buttons runs, 0 for none.
    CWizardPage(WizardState& state, int height, int lineTop);
    ~CWizardPage() override;

protected:
    bool OnInitDialog() override;
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    // An action of the page (OK, Cancel, Back, the close request), one at a time and only while
    // the page runs.
    virtual LRESULT Act(UINT message, WPARAM wparam, LPARAM lparam);
    // Creates the page's own controls (after the frame and banner exist).
    virtual void CreateControls() = 0;
    // The body, the engraved line, what the page adds (PaintBody), the inner frames and the
    // common frame.
    void PaintBackground(HDC dc, int width, int height) override;
    virtual void PaintBody(HDC, int, int) {}

    // Ends the page's modal run; the page then takes no more actions.
    void EndPage(INT_PTR result);
    CIStaticEx& AddLabel(int textNumber, int x, int y, int width, int height, HFONT font);
    CIButton& AddButton(UINT id, int textNumber, int x, int y);
    // Asks a yes/no question over this page; true unless the second button was pressed.
    bool Confirm(int textNumber);

    WizardState& state_;
    int height_;
    int lineTop_;
    tomelo::UniqueFont labelFont_;  // "Microsoft Sans Serif" 15
    tomelo::UniqueFont boldFont_;   // the wizard face (UI text 156), 15, bold

private:
    bool acting_ = false;
    bool ended_ = false;
    MessageWindowScope messageScope_;
    CIPic banner_;
    std::vector<std::unique_ptr<CIStaticEx>> labels_;
    std::vector<std::unique_ptr<CIButton>> buttons_;
};

// The terms page: accept (OK) or cancel after a question.
class CWizDlg : public CWizardPage {
public:
    enum : int { kHeight = 350, kTermsTextId = 1039 };
    explicit CWizDlg(WizardState& state);

protected:
    void CreateControls() override;
    void OnCancel() override;
    void PaintBody(HDC dc, int width, int height) override;

private:
    tomelo::UniqueFont headingFont_;  // the two headings: "Microsoft Sans Serif" 17, bold
    tomelo::UniqueFont textFont_;
    CIEdit terms_;
};

// The introduction page: OK runs the sign-in page; cancel after a question ends the wizard.
class CWiz1 : public CWizardPage {
public:
    enum : int { kHeight = 350, kLineTop = 302 };
    explicit CWiz1(WizardState& state);

protected:
    void CreateControls() override;
    void OnOK() override;
    void OnCancel() override;
};

// The sign-in page.
class CWiz2 : public CWizardPage {
public:
    enum : int {
        kHeight = 410,
        kLineTop = 355,
        kNameEditId = 1036,
        kPasswordEditId = 1037,
        kRememberId = 1038,
        kBackId = 1040,
    };
    explicit CWiz2(WizardState& state);

protected:
    void CreateControls() override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT Act(UINT message, WPARAM wparam, LPARAM lparam) override;
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void Back();
    void KeepTypedTexts();
    void WipePasswordEdit();

    tomelo::UniqueFont nameFont_;
    tomelo::UniqueFont passwordFont_;
    CIEdit name_;
    CIEdit password_;
    CICheckBox remember_;
    CILink forgotten_;
    CILink create_;
};

// The closing page: its button ends the wizard.
class CWiz3 : public CWizardPage {
public:
    enum : int { kHeight = 350, kLineTop = 302 };
    explicit CWiz3(WizardState& state);

protected:
    void CreateControls() override;

private:
    CILink website_;
};

// Runs the whole wizard: the terms page, then the introduction with the chain it starts. True
// when the program may go on: the wizard was not cancelled and an account is signed in (the
// session values are then stored). service.messages is not used; messages, when given, shows
// every question and notice (the program's message boxes when null).
bool RunSignInWizard(const ServiceContext& service, DialogMessages* messages = nullptr);
// The same for the start-up: the service address from the configuration, the device identity
// of this machine.
bool RunSignInWizard(const std::wstring& programFolder, const ProgramConfig& config,
                     const LanguagePacks& texts, AccountSession& session);
