// Dialog objects over dialog templates from the resources or built in memory, run modally or
// modeless, with an initialisation hook and OK/Cancel handling.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/window.h"

namespace tomelo {

// A dialog template built in memory (DLGTEMPLATE with DS_SETFONT and its items).
class DialogTemplate {
public:
    // Predefined control classes, by their system atoms.
    enum ControlClass : WORD {
        kButton = 0x0080,
        kEdit = 0x0081,
        kStatic = 0x0082,
        kListBox = 0x0083,
        kScrollBar = 0x0084,
        kComboBox = 0x0085,
    };

    DialogTemplate(DWORD style, DWORD exStyle, short x, short y, short cx, short cy,
                   const wchar_t* title, const wchar_t* font = L"MS Shell Dlg", WORD pointSize = 9);
    DialogTemplate& AddItem(ControlClass controlClass, DWORD style, DWORD exStyle, short x, short y,
                            short cx, short cy, WORD id, const wchar_t* text);
    DialogTemplate& AddItem(const wchar_t* className, DWORD style, DWORD exStyle, short x, short y,
                            short cx, short cy, WORD id, const wchar_t* text);
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }
    size_t SizeInBytes() const { return words_.size() * sizeof(WORD); }
    size_t ItemCount() const { return count_; }

private:
    void AlignToDword();
    void AddDword(DWORD value);
    void AddString(const wchar_t* text);
    void BeginItem(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, WORD id);
    void EndItem(const wchar_t* text);

    std::vector<WORD> words_;
    WORD count_ = 0;
};

class Dialog : public Window {
public:
    // From the dialog resource templateId of the module (null: the program's module).
    explicit Dialog(UINT templateId, HINSTANCE module = nullptr);
    // From a template built in memory; the template is copied.
    explicit Dialog(const DialogTemplate& dialogTemplate);
    ~Dialog() override;

    // Runs the dialog modally: the result passed to EndDialog (IDOK, IDCANCEL, ...), -1 when the
    // dialog could not be created.
    INT_PTR DoModal(HWND parent);
    // Creates the dialog modeless; EndDialog then destroys it.
    bool CreateModeless(HWND parent);
    void EndDialog(INT_PTR result);
    bool IsModal() const { return modal_; }
    // Whether Enter and Escape (the dialog manager's IDOK/IDCANCEL without a button) end the
    // dialog through OnOK/OnCancel; on by default. A dialog that serves as a main window turns
    // it off: the close request (WM_CLOSE) still reaches OnCancel.
    void SetKeysEndDialog(bool keysEnd) { keysEndDialog_ = keysEnd; }
    bool KeysEndDialog() const { return keysEndDialog_; }
    HWND Item(int id) const { return ::GetDlgItem(Hwnd(), id); }

protected:
    // The initialisation hook (WM_INITDIALOG); true lets the system set the focus.
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    // For a dialog the default handling is the system's dialog manager: the message is
    // reported as not handled.
    LRESULT DefaultProc(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam);
    UINT templateId_ = 0;
    HINSTANCE module_ = nullptr;
    std::vector<BYTE> template_;
    bool modal_ = false;
    bool notHandled_ = false;
    bool keysEndDialog_ = true;
};

}  // namespace tomelo
