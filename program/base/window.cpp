/*
 * Ties a C++ object to a window handle and routes the window's messages to it. A window of the
 * class registered here is bound by WindowProcedure at its first message; a window of another
 * class is bound afterwards through a subclass. Both routes store the object as a window property,
 * open the window for queued UI work and pass messages through Dispatch. Dispatch tries queued
 * work, then the child control that sent the message, then HandleMessage. WM_NCDESTROY undoes the
 * binding.
 */
#include "base/window.h"

#include <commctrl.h>

#include <utility>

#include "base/ui_thread.h"

namespace tomelo {

namespace {

// Window property that holds the object pointer.
const wchar_t kObjectProperty[] = L"TomeloWindowObject";
const wchar_t kClassName[] = L"TomeloWindow";
constexpr UINT_PTR kSubclassId = 0x546F6D65;  // any value unique among subclassers

// Hands the object to the window procedure during creation, which runs on the creating thread, so
// each thread has its own slots. With a separate slot for dialogs, WindowProcedure cannot bind a
// dialog object to an ordinary window.
thread_local Window* t_windowUnderConstruction = nullptr;
thread_local Window* t_dialogUnderConstruction = nullptr;

}  // namespace

void SetWindowUnderConstruction(Window* window, bool dialog) {
    (dialog ? t_dialogUnderConstruction : t_windowUnderConstruction) = window;
}

Window* TakeWindowUnderConstruction(bool dialog) {
    Window*& slot = dialog ? t_dialogUnderConstruction : t_windowUnderConstruction;
    // Taking empties the slot, so a further window created while the first handles its creation
    // messages cannot claim the same object.
    return std::exchange(slot, nullptr);
}

Window::~Window() {
    if (hwnd_ == nullptr) {
        return;
    }
    // A subclassed window outlives the object and goes back to its former procedure. Other windows
    // are destroyed with it, which DestroyWindow allows only on the thread that created them.
    if (binding_ == Binding::Subclassed) {
        Unsubclass();
    } else {
        // The window must not call back into a half-destroyed object.
        HWND window = hwnd_;
        // OnFinalMessage is not called on this path, because WindowProcedure no longer finds the
        // object when WM_NCDESTROY arrives.
        Unbind();
        ::DestroyWindow(window);
    }
}

Window* Window::FromHandle(HWND window) {
    if (window == nullptr) {
        return nullptr;
    }
    return static_cast<Window*>(::GetPropW(window, kObjectProperty));
}

// Registers the class on first use and remembers the outcome, so a failed registration gives null
// on later calls too. A class that already exists counts as success.
const wchar_t* Window::DefaultClassName() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        // Without this style the window would get no double-click messages.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &Window::WindowProcedure;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        // The system expects a colour index plus one here, so that index 0 differs from a null
        // brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kClassName;
        return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered ? kClassName : nullptr;
}

// Work is accepted last, once the handle and the property by which the object is found are in
// place.
void Window::Bind(HWND window, Binding binding) {
    hwnd_ = window;
    binding_ = binding;
    ::SetPropW(window, kObjectProperty, this);
    detail::AcceptUiWork(window);
}

void Window::Unbind() {
    if (hwnd_ != nullptr) {
        // Closes the queue first: work still waiting is dropped and must not run against an object
        // that is no longer bound.
        detail::RefuseUiWork(hwnd_);
        ::RemovePropW(hwnd_, kObjectProperty);
    }
    hwnd_ = nullptr;
    binding_ = Binding::None;
}

// The rectangle gives edges, not a size: {10, 20, 110, 70} makes a window at 10, 20 that is 100
// wide and 50 high. Fails when the object already has a window.
bool Window::Create(HWND parent, const wchar_t* title, DWORD style, DWORD exStyle, const RECT& rect,
                    UINT_PTR menuOrId, const wchar_t* className) {
    if (hwnd_ != nullptr) {
        return false;
    }
    if (className == nullptr) {
        className = DefaultClassName();
        if (className == nullptr) {
            return false;
        }
    }
    SetWindowUnderConstruction(this);
    HWND window =
        ::CreateWindowExW(exStyle, className, title, style, rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top, parent,
                          reinterpret_cast<HMENU>(menuOrId), ::GetModuleHandleW(nullptr), this);
    // Cleared in case the class procedure never ran (an unknown class).
    SetWindowUnderConstruction(nullptr);
    if (window == nullptr) {
        return false;
    }
    // An object bound this late has missed the messages sent during creation, WM_CREATE among
    // them.
    if (hwnd_ == nullptr) {
        // A class whose procedure is not ours: bind by subclassing.
        return Subclass(window);
    }
    return true;
}

bool Window::CreateControl(const wchar_t* className, HWND parent, const wchar_t* text, DWORD style,
                           DWORD exStyle, const RECT& rect, UINT id) {
    if (hwnd_ != nullptr) {
        return false;
    }
    // For a child window the menu argument carries the control's id, which GetDlgItem and
    // WM_COMMAND use.
    HWND window = ::CreateWindowExW(exStyle, className, text, style, rect.left, rect.top,
                                    rect.right - rect.left, rect.bottom - rect.top, parent,
                                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        return false;
    }
    // A control without its object would have no owner, so it is destroyed again.
    if (!Subclass(window)) {
        ::DestroyWindow(window);
        return false;
    }
    return true;
}

bool Window::Subclass(HWND window) {
    // One object per window: the subclass is keyed by procedure and id, so a second object would
    // replace the first one's pointer.
    if (hwnd_ != nullptr || window == nullptr || FromHandle(window) != nullptr) {
        return false;
    }
    if (!::SetWindowSubclass(window, &Window::SubclassProcedure, kSubclassId,
                             reinterpret_cast<DWORD_PTR>(this))) {
        return false;
    }
    Bind(window, Binding::Subclassed);
    return true;
}

void Window::Unsubclass() {
    if (binding_ != Binding::Subclassed || hwnd_ == nullptr) {
        return;
    }
    ::RemoveWindowSubclass(hwnd_, &Window::SubclassProcedure, kSubclassId);
    Unbind();
}

bool Window::Destroy() {
    if (hwnd_ == nullptr) {
        return false;
    }
    // The object stays bound during this call, handles the closing messages and is unbound at
    // WM_NCDESTROY.
    return ::DestroyWindow(hwnd_) != FALSE;
}

LRESULT Window::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    return DefaultProc(message, wparam, lparam);
}

bool Window::HandleReflected(UINT, WPARAM, LPARAM, LRESULT&) {
    return false;
}

LRESULT Window::DefaultProc(UINT message, WPARAM wparam, LPARAM lparam) {
    // DefSubclassProc passes the message on to the control's own procedure; DefWindowProcW would
    // bypass the control's behaviour.
    if (binding_ == Binding::Subclassed) {
        return ::DefSubclassProc(hwnd_, message, wparam, lparam);
    }
    return ::DefWindowProcW(hwnd_, message, wparam, lparam);
}

// Finds the object of the control that a notification to its parent is about, so that the control
// can answer it itself. Null means that the parent handles the message.
Window* ReflectionTarget(HWND parent, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND child = nullptr;
    switch (message) {
        case WM_COMMAND:
            child = reinterpret_cast<HWND>(lparam);  // null for menus and accelerators
            break;
        case WM_NOTIFY:
            if (lparam != 0) {
                child = reinterpret_cast<const NMHDR*>(lparam)->hwndFrom;
            }
            break;
        case WM_DRAWITEM: {
            auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
            if (item != nullptr && item->CtlType != ODT_MENU) {
                child = item->hwndItem;
            }
            break;
        }
        case WM_MEASUREITEM: {
            auto* item = reinterpret_cast<const MEASUREITEMSTRUCT*>(lparam);
            if (item != nullptr && item->CtlType != ODT_MENU) {
                // This message carries only the control's id, not its handle, so the control is
                // looked up in the parent.
                child = ::GetDlgItem(parent, static_cast<int>(item->CtlID));
            }
            break;
        }
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            child = reinterpret_cast<HWND>(lparam);
            break;
        default:
            return nullptr;
    }
    (void)wparam;
    // WM_CTLCOLORDLG names the dialog itself, which must not be its own reflection target.
    if (child == nullptr || child == parent) {
        return nullptr;
    }
    return Window::FromHandle(child);
}

LRESULT Window::Dispatch(UINT message, WPARAM wparam, LPARAM lparam) {
    try {
        // An item that is no longer queued for this window falls through to the normal handling.
        if (message == UiTaskMessage() && detail::RunUiWork(hwnd_, lparam)) {
            return 0;
        }
        if (Window* child = ReflectionTarget(hwnd_, message, wparam, lparam)) {
            LRESULT result = 0;
            // The child's result counts only when it returns true; otherwise the parent handles
            // the message as usual.
            if (child != this && child->HandleReflected(message, wparam, lparam, result)) {
                return result;
            }
        }
        return HandleMessage(message, wparam, lparam);
    } catch (...) {
        // Nothing may unwind through the system's code.
        return DefaultProc(message, wparam, lparam);
    }
}

LRESULT CALLBACK Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* object = FromHandle(window);
    if (object == nullptr) {
        // Binding at the first message, whichever it is, lets the object see those that precede
        // WM_NCCREATE, such as WM_GETMINMAXINFO.
        object = TakeWindowUnderConstruction();
        if (object == nullptr) {
            return ::DefWindowProcW(window, message, wparam, lparam);
        }
        object->Bind(window, Binding::OwnClass);
    }
    if (message == WM_NCDESTROY) {
        LRESULT result = object->Dispatch(message, wparam, lparam);
        object->Unbind();
        // Comes last, with the result already saved: no member is touched afterwards, so an
        // override may delete the object.
        object->OnFinalMessage();
        return result;
    }
    return object->Dispatch(message, wparam, lparam);
}

LRESULT CALLBACK Window::SubclassProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                           UINT_PTR, DWORD_PTR data) {
    // The object comes from the subclass data, so no property lookup is needed.
    auto* object = reinterpret_cast<Window*>(data);
    if (message == WM_NCDESTROY) {
        LRESULT result = object->Dispatch(message, wparam, lparam);
        ::RemoveWindowSubclass(window, &Window::SubclassProcedure, kSubclassId);
        object->Unbind();
        object->OnFinalMessage();
        return result;
    }
    return object->Dispatch(message, wparam, lparam);
}

}  // namespace tomelo
