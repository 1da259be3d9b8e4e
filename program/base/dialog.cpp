/*
 * Builds dialog templates in memory and ties a Dialog object to a system dialog window, modal or
 * modeless. DialogTemplate appends the header and then each item as 16-bit words; Dialog keeps its
 * own copy of those bytes or names a resource. DoModal and CreateModeless announce the object as
 * under construction, and DialogProcedure binds it to the window at the first message. From then
 * on messages go through Dispatch, and notHandled_ carries back whether the dialog manager should
 * apply its default.
 */
#include "base/dialog.h"

#include <cstring>

namespace tomelo {

DialogTemplate::DialogTemplate(DWORD style, DWORD exStyle, short x, short y, short cx, short cy,
                               const wchar_t* title, const wchar_t* font, WORD pointSize) {
    // The flag must be set before the style is written, because it tells the system that a point
    // size and font name follow the title.
    if (font != nullptr) {
        style |= DS_SETFONT;
    }
    AddDword(style);
    AddDword(exStyle);
    // This is word 4, after two words each for style and extended style; EndItem relies on that
    // position.
    words_.push_back(0);  // item count, filled in by AddItem
    words_.push_back(static_cast<WORD>(x));
    words_.push_back(static_cast<WORD>(y));
    words_.push_back(static_cast<WORD>(cx));
    words_.push_back(static_cast<WORD>(cy));
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the system dialog class
    AddString(title);
    if (font != nullptr) {
        words_.push_back(pointSize);
        AddString(font);
    }
}

// Item headers must start on a DWORD boundary counted from the template's start. The header takes
// 11 words before the title, so without a font "Hey" and its terminator make 15 and one padding
// word follows, while "Hi" makes 14 and needs none.
void DialogTemplate::AlignToDword() {
    if (words_.size() % 2 != 0) {
        words_.push_back(0);
    }
}

void DialogTemplate::AddDword(DWORD value) {
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
}

// Null text is written as a lone terminator, which the template format reads as an empty string.
void DialogTemplate::AddString(const wchar_t* text) {
    if (text != nullptr) {
        for (; *text != L'\0'; ++text) {
            words_.push_back(static_cast<WORD>(*text));
        }
    }
    words_.push_back(0);
}

void DialogTemplate::BeginItem(DWORD style, DWORD exStyle, short x, short y, short cx, short cy,
                               WORD id) {
    AlignToDword();
    AddDword(style);
    AddDword(exStyle);
    words_.push_back(static_cast<WORD>(x));
    words_.push_back(static_cast<WORD>(y));
    words_.push_back(static_cast<WORD>(cx));
    words_.push_back(static_cast<WORD>(cy));
    words_.push_back(id);
}

void DialogTemplate::EndItem(const wchar_t* text) {
    AddString(text);
    words_.push_back(0);  // no creation data
    ++count_;
    // The header's count is updated after each item, so the template is complete whenever an
    // AddItem call returns.
    words_[4] = count_;
}

DialogTemplate& DialogTemplate::AddItem(ControlClass controlClass, DWORD style, DWORD exStyle,
                                        short x, short y, short cx, short cy, WORD id,
                                        const wchar_t* text) {
    BeginItem(style, exStyle, x, y, cx, cy, id);
    // 0xFFFF marks the next word as a predefined class number; the other overload writes a class
    // name string in the same place.
    words_.push_back(0xFFFF);
    words_.push_back(controlClass);
    EndItem(text);
    return *this;
}

DialogTemplate& DialogTemplate::AddItem(const wchar_t* className, DWORD style, DWORD exStyle,
                                        short x, short y, short cx, short cy, WORD id,
                                        const wchar_t* text) {
    BeginItem(style, exStyle, x, y, cx, cy, id);
    AddString(className);
    EndItem(text);
    return *this;
}

Dialog::Dialog(UINT templateId, HINSTANCE module) : templateId_(templateId), module_(module) {}

Dialog::Dialog(const DialogTemplate& dialogTemplate) {
    // The bytes are copied, so the DialogTemplate may be destroyed before the dialog is shown.
    const auto* bytes = reinterpret_cast<const BYTE*>(dialogTemplate.Get());
    template_.assign(bytes, bytes + dialogTemplate.SizeInBytes());
}

Dialog::~Dialog() {
    // Unbinding comes first, so the messages sent by DestroyWindow do not reach an object whose
    // derived parts are already gone.
    if (Hwnd() != nullptr && !modal_) {
        HWND window = Hwnd();
        Unbind();
        ::DestroyWindow(window);
    }
}

INT_PTR Dialog::DoModal(HWND parent) {
    // One object serves one window at a time; a second call returns -1, the value DialogBoxParamW
    // also uses for failure.
    if (Hwnd() != nullptr) {
        return -1;
    }
    modal_ = true;
    HINSTANCE module = module_ != nullptr ? module_ : ::GetModuleHandleW(nullptr);
    // Messages can arrive before WM_INITDIALOG brings the object pointer, so the object is
    // announced here for DialogProcedure to pick up. The slot is cleared afterwards, even if
    // creation failed before any message came.
    SetWindowUnderConstruction(this, true);
    INT_PTR result;
    if (!template_.empty()) {
        result = ::DialogBoxIndirectParamW(module, reinterpret_cast<DLGTEMPLATE*>(template_.data()),
                                           parent, &Dialog::DialogProcedure,
                                           reinterpret_cast<LPARAM>(this));
    } else {
        result = ::DialogBoxParamW(module, MAKEINTRESOURCEW(templateId_), parent,
                                   &Dialog::DialogProcedure, reinterpret_cast<LPARAM>(this));
    }
    SetWindowUnderConstruction(nullptr, true);
    modal_ = false;
    return result;
}

bool Dialog::CreateModeless(HWND parent) {
    if (Hwnd() != nullptr) {
        return false;
    }
    modal_ = false;
    HINSTANCE module = module_ != nullptr ? module_ : ::GetModuleHandleW(nullptr);
    SetWindowUnderConstruction(this, true);
    HWND window;
    if (!template_.empty()) {
        window = ::CreateDialogIndirectParamW(
            module, reinterpret_cast<DLGTEMPLATE*>(template_.data()), parent,
            &Dialog::DialogProcedure, reinterpret_cast<LPARAM>(this));
    } else {
        window = ::CreateDialogParamW(module, MAKEINTRESOURCEW(templateId_), parent,
                                      &Dialog::DialogProcedure, reinterpret_cast<LPARAM>(this));
    }
    SetWindowUnderConstruction(nullptr, true);
    return window != nullptr;
}

void Dialog::EndDialog(INT_PTR result) {
    if (Hwnd() == nullptr) {
        return;
    }
    // A modal window must be closed through the system's EndDialog, which ends its loop and hands
    // result to DoModal. For a modeless dialog result is dropped.
    if (modal_) {
        ::EndDialog(Hwnd(), result);
    } else {
        ::DestroyWindow(Hwnd());
    }
}

LRESULT Dialog::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog() ? TRUE : FALSE;
        case WM_CLOSE:
            // Calling OnCancel directly lets the close box work even when keysEndDialog_ is false.
            OnCancel();
            return 0;
        case WM_COMMAND:
            // BN_CLICKED is 0, so this admits button clicks and commands without a control, but
            // not other notifications, such as an edit control's changes.
            if (lparam == 0 || HIWORD(wparam) == BN_CLICKED) {
                // Enter and Escape arrive from the dialog manager with no button (or one that does
                // not exist as a window of this dialog).
                const bool fromKeys =
                    lparam == 0 || ::GetParent(reinterpret_cast<HWND>(lparam)) != Hwnd();
                if (!keysEndDialog_ && fromKeys &&
                    (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
                    // Returning without DefaultProc marks the command as handled, so the key press
                    // ends here and the dialog stays open.
                    return 0;
                }
                if (LOWORD(wparam) == IDOK) {
                    OnOK();
                    return 0;
                }
                if (LOWORD(wparam) == IDCANCEL) {
                    OnCancel();
                    return 0;
                }
            }
            break;
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}

LRESULT Dialog::DefaultProc(UINT, WPARAM, LPARAM) {
    // DialogProcedure turns this flag into FALSE, which makes the dialog manager do its default
    // processing. An override that passes a message on must therefore end up here.
    notHandled_ = true;
    return 0;
}

INT_PTR CALLBACK Dialog::DialogProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* dialog = static_cast<Dialog*>(FromHandle(window));
    if (dialog == nullptr) {
        Window* pending = TakeWindowUnderConstruction(true);
        if (message == WM_INITDIALOG) {
            // lparam holds the Dialog pointer given at creation, so it takes precedence over the
            // announced object.
            pending = reinterpret_cast<Dialog*>(lparam);
        }
        // With no object to bind, such as after the destructor has unbound the window, the message
        // is left to the system.
        if (pending == nullptr) {
            return FALSE;
        }
        dialog = static_cast<Dialog*>(pending);
        dialog->Bind(window, Binding::Dialog);
    }

    // A handler may send another message to this dialog and re-enter this procedure. Saving and
    // restoring the flag keeps the inner outcome from changing the outer one.
    const bool saved = dialog->notHandled_;
    dialog->notHandled_ = false;
    LRESULT result = dialog->Dispatch(message, wparam, lparam);
    const bool handled = !dialog->notHandled_;
    dialog->notHandled_ = saved;

    // This is the window's last message. The object is unbound before OnFinalMessage, and this
    // call does not use it afterwards.
    if (message == WM_NCDESTROY) {
        dialog->Unbind();
        dialog->OnFinalMessage();
        return FALSE;
    }
    if (!handled) {
        return FALSE;
    }
    switch (message) {
        // These return their result directly rather than through DWLP_MSGRESULT.
        case WM_INITDIALOG:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
            // For these messages the system reads the procedure's own return value, such as a
            // brush for the colour messages or, for WM_INITDIALOG, whether to set the default
            // focus.
            return static_cast<INT_PTR>(result);
        default:
            ::SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
            // TRUE only says the message was handled; the sender gets the value stored in
            // DWLP_MSGRESULT, so a handled result of 0 still counts.
            return TRUE;
    }
}

}  // namespace tomelo
