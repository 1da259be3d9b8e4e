// Move-only owners of Win32 handles: kernel objects, files, find handles, GDI objects, icons,
// menus, registry keys, modules, global memory and device contexts.
#pragma once

#include <windows.h>

#include <utility>

namespace tomelo {

// Owner of one handle; Traits gives the type, the empty value and how to release it.
template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    // Takes ownership of the handle. It is explicit so that a raw handle cannot turn unnoticed
    // into a temporary owner that closes it at the end of the expression.
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    // With A held here and B in other, other is emptied first, then B is stored and A is closed
    // last.
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { Reset(); }

    Handle Get() const { return handle_; }
    // Compares with the traits' own empty value and nothing else, so the owner type must match how
    // the creating call reports failure: a null handle counts as valid in a FileHandle, and
    // INVALID_HANDLE_VALUE does in a KernelHandle.
    bool Valid() const { return handle_ != Traits::Empty(); }
    explicit operator bool() const { return Valid(); }

    // Gives up ownership without releasing.
    Handle Release() { return std::exchange(handle_, Traits::Empty()); }

    // The new handle is stored before the old one is closed, so the member does not refer to a
    // closed handle during Close. The argument must not be the handle already held, which would be
    // closed while still stored.
    void Reset(Handle handle = Traits::Empty()) {
        Handle old = std::exchange(handle_, handle);
        if (old != Traits::Empty()) {
            Traits::Close(old);
        }
    }

private:
    Handle handle_ = Traits::Empty();
};

struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle Empty() { return nullptr; }
    static void Close(Handle h) { ::CloseHandle(h); }
};

// CreateFile and friends report failure with INVALID_HANDLE_VALUE, not null.
struct FileHandleTraits {
    using Handle = HANDLE;
    static Handle Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { ::CloseHandle(h); }
};

struct FindHandleTraits {
    using Handle = HANDLE;
    static Handle Empty() { return INVALID_HANDLE_VALUE; }
    // Search handles from FindFirstFile are closed with FindClose, not CloseHandle, hence traits
    // separate from those for files.
    static void Close(Handle h) { ::FindClose(h); }
};

template <typename T>
struct GdiObjectTraits {
    using Handle = T;
    static Handle Empty() { return nullptr; }
    // A GDI object must not be deleted while it is selected into a DC. Declare the owner before
    // the SelectedObject that uses it, so that the selection is undone first.
    static void Close(Handle h) { ::DeleteObject(h); }
};

struct IconTraits {
    using Handle = HICON;
    static Handle Empty() { return nullptr; }
    // For icons the program created or copied; shared icons, such as those from LoadIcon, must not
    // be destroyed.
    static void Close(Handle h) { ::DestroyIcon(h); }
};

struct MenuTraits {
    using Handle = HMENU;
    static Handle Empty() { return nullptr; }
    // Submenus are destroyed along with the menu. A menu assigned to a window is destroyed with
    // that window, so call Release() on the owner once SetMenu has succeeded.
    static void Close(Handle h) { ::DestroyMenu(h); }
};

struct RegKeyTraits {
    using Handle = HKEY;
    static Handle Empty() { return nullptr; }
    static void Close(Handle h) { ::RegCloseKey(h); }
};

struct ModuleTraits {
    using Handle = HMODULE;
    static Handle Empty() { return nullptr; }
    // Gives back one reference, so the module must come from LoadLibrary; GetModuleHandle adds no
    // reference that could be given back.
    static void Close(Handle h) { ::FreeLibrary(h); }
};

struct GlobalMemoryTraits {
    using Handle = HGLOBAL;
    static Handle Empty() { return nullptr; }
    // After a successful SetClipboardData the system owns the memory: call Release() then, or it
    // would be freed twice.
    static void Close(Handle h) { ::GlobalFree(h); }
};

// A memory device context from CreateCompatibleDC.
struct MemoryDcTraits {
    using Handle = HDC;
    static Handle Empty() { return nullptr; }
    static void Close(Handle h) { ::DeleteDC(h); }
};

using KernelHandle = UniqueHandle<KernelHandleTraits>;
using FileHandle = UniqueHandle<FileHandleTraits>;
using FindHandle = UniqueHandle<FindHandleTraits>;
using UniqueBitmap = UniqueHandle<GdiObjectTraits<HBITMAP>>;
using UniqueBrush = UniqueHandle<GdiObjectTraits<HBRUSH>>;
using UniquePen = UniqueHandle<GdiObjectTraits<HPEN>>;
using UniqueFont = UniqueHandle<GdiObjectTraits<HFONT>>;
using UniqueRegion = UniqueHandle<GdiObjectTraits<HRGN>>;
using UniqueIcon = UniqueHandle<IconTraits>;
using UniqueMenu = UniqueHandle<MenuTraits>;
using RegKey = UniqueHandle<RegKeyTraits>;
using UniqueModule = UniqueHandle<ModuleTraits>;
using GlobalMemory = UniqueHandle<GlobalMemoryTraits>;
using MemoryDc = UniqueHandle<MemoryDcTraits>;

// A window's device context from GetDC, released to the same window.
class WindowDc {
public:
    WindowDc() = default;
    // A null window yields the DC of the whole screen. That is why the validity tests look at dc_
    // and not at window_.
    explicit WindowDc(HWND window) : window_(window), dc_(::GetDC(window)) {}
    WindowDc(WindowDc&& other) noexcept
        : window_(std::exchange(other.window_, nullptr)), dc_(std::exchange(other.dc_, nullptr)) {}
    WindowDc& operator=(WindowDc&& other) noexcept {
        if (this != &other) {
            // The own DC goes back first, while window_ still names the window it came from.
            Reset();
            window_ = std::exchange(other.window_, nullptr);
            dc_ = std::exchange(other.dc_, nullptr);
        }
        return *this;
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ~WindowDc() { Reset(); }

    HDC Get() const { return dc_; }
    HWND Window() const { return window_; }
    explicit operator bool() const { return dc_ != nullptr; }
    void Reset() {
        if (dc_ != nullptr) {
            ::ReleaseDC(window_, dc_);
        }
        dc_ = nullptr;
        window_ = nullptr;
    }

private:
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
};

// BeginPaint/EndPaint for one WM_PAINT.
class PaintDc {
public:
    // Use it only while handling WM_PAINT. BeginPaint also validates the update region; without it
    // the system would keep sending WM_PAINT.
    explicit PaintDc(HWND window) : window_(window) { dc_ = ::BeginPaint(window, &paint_); }
    PaintDc(const PaintDc&) = delete;
    PaintDc& operator=(const PaintDc&) = delete;
    ~PaintDc() { ::EndPaint(window_, &paint_); }

    HDC Get() const { return dc_; }
    const PAINTSTRUCT& Paint() const { return paint_; }

private:
    HWND window_;
    HDC dc_ = nullptr;
    PAINTSTRUCT paint_{};
};

// Selects a GDI object into a DC and puts the previous one back at the end of the scope.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    ~SelectedObject() {
        // SelectObject reports failure with null, or with HGDI_ERROR for regions; in both cases
        // there is nothing to put back.
        if (previous_ != nullptr && previous_ != HGDI_ERROR) {
            ::SelectObject(dc_, previous_);
        }
    }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// GlobalLock for a scope.
template <typename T>
class GlobalLockGuard {
public:
    explicit GlobalLockGuard(HGLOBAL memory)
        : memory_(memory), data_(static_cast<T*>(::GlobalLock(memory))) {}
    GlobalLockGuard(const GlobalLockGuard&) = delete;
    GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
    // Unlocks only what was locked, keeping the lock count balanced. The guard must end before the
    // memory is freed or handed over.
    ~GlobalLockGuard() {
        if (data_ != nullptr) {
            ::GlobalUnlock(memory_);
        }
    }
    T* Get() const { return data_; }

private:
    HGLOBAL memory_;
    T* data_;
};

// A recursive lock for data shared between the window thread and workers.
class CriticalSection {
public:
    CriticalSection() { ::InitializeCriticalSection(&section_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection() { ::DeleteCriticalSection(&section_); }
    // The lower-case names let std::lock_guard take this class. A thread that enters twice must
    // also leave twice before another thread gets in.
    void lock() { ::EnterCriticalSection(&section_); }
    void unlock() { ::LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

}  // namespace tomelo
