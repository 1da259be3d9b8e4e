// Window objects bound to their HWND through a window property, with virtual message handling,
// subclassing of existing controls and reflection of notifications back to the child control
// that sent them.
#pragma once

#include <windows.h>

namespace tomelo {

class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    // Destroys a window this object created; a subclassed window is only released.
    virtual ~Window();

    HWND Hwnd() const { return hwnd_; }
    // The object bound to a window, or null.
    static Window* FromHandle(HWND window);

    // Name of the framework's window class, registered on first use with WindowProcedure.
    static const wchar_t* DefaultClassName();
    // Window procedure of every class whose windows are objects of this framework; a class of
    // one's own may be registered with it and passed to Create.
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam);

    // Creates a window of a framework class bound to this object. For a child window menuOrId
    // is its control id.
    bool Create(HWND parent, const wchar_t* title, DWORD style, DWORD exStyle, const RECT& rect,
                UINT_PTR menuOrId = 0, const wchar_t* className = nullptr);
    // Creates a window of any existing class (a control) and subclasses it.
    bool CreateControl(const wchar_t* className, HWND parent, const wchar_t* text, DWORD style,
                       DWORD exStyle, const RECT& rect, UINT id);
    // Binds this object to an existing window and routes its messages through HandleMessage
    // first; false when the window is already bound to an object.
    bool Subclass(HWND window);
    void Unsubclass();
    bool Destroy();

    LRESULT Send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const {
        return ::SendMessageW(hwnd_, message, wparam, lparam);
    }

protected:
    // Every message of the window. The default passes it on with DefaultProc.
    virtual LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
    // A notification that the parent received about this control (WM_COMMAND, WM_NOTIFY,
    // WM_DRAWITEM, WM_MEASUREITEM, WM_CTLCOLOR*), offered to the control before the parent's
    // own handling. Return true with the result when handled.
    virtual bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
    // The handling the window would get without this object.
    virtual LRESULT DefaultProc(UINT message, WPARAM wparam, LPARAM lparam);
    // Called after the window is gone (WM_NCDESTROY); the object may delete itself here.
    virtual void OnFinalMessage() {}

    // Runs the reflection step and HandleMessage for one message, shielding the caller (the
    // system) from exceptions.
    LRESULT Dispatch(UINT message, WPARAM wparam, LPARAM lparam);

    enum class Binding { None, OwnClass, Subclassed, Dialog };
    void Bind(HWND window, Binding binding);
    void Unbind();
    Binding binding_ = Binding::None;

private:
    static LRESULT CALLBACK SubclassProcedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam, UINT_PTR id, DWORD_PTR data);
    HWND hwnd_ = nullptr;
};

// The child control that a parent's notification is about, when it is one of our objects.
Window* ReflectionTarget(HWND parent, UINT message, WPARAM wparam, LPARAM lparam);

// The object being created on this thread, bound at the first message its window receives. A
// dialog's slot is apart from a plain window's, so that a control of a framework class created
// inside a dialog template never takes the dialog's object.
void SetWindowUnderConstruction(Window* window, bool dialog = false);
Window* TakeWindowUnderConstruction(bool dialog = false);

}  // namespace tomelo
