// COM ownership: a smart interface pointer, a BSTR owner, a VARIANT owner and a scope that
// initialises COM for the calling thread.
#pragma once

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <utility>

namespace tomelo {

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference on the pointer.
    explicit ComPtr(T* pointer) : pointer_(pointer) {
        if (pointer_ != nullptr) {
            pointer_->AddRef();
        }
    }
    ComPtr(const ComPtr& other) : ComPtr(other.pointer_) {}
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(const ComPtr& other) {
        ComPtr copy(other);
        Swap(copy);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr moved(std::move(other));
        Swap(moved);
        return *this;
    }
    ~ComPtr() { Reset(); }

    // Adopts a pointer that already carries a reference for us.
    static ComPtr Adopt(T* pointer) {
        ComPtr result;
        result.pointer_ = pointer;
        return result;
    }

    T* Get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    bool operator==(const ComPtr& other) const { return pointer_ == other.pointer_; }

    // Releases what is held and returns the slot for an out parameter.
    T** Put() {
        Reset();
        return &pointer_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    T* Detach() { return std::exchange(pointer_, nullptr); }
    void Reset() {
        if (T* old = std::exchange(pointer_, nullptr)) {
            old->Release();
        }
    }
    void Swap(ComPtr& other) noexcept { std::swap(pointer_, other.pointer_); }

    // QueryInterface into another smart pointer; empty on failure.
    template <typename U>
    ComPtr<U> As() const {
        return As<U>(__uuidof(U));
    }
    // The same for interfaces whose headers declare no uuid for __uuidof.
    template <typename U>
    ComPtr<U> As(REFIID iid) const {
        ComPtr<U> result;
        if (pointer_ != nullptr) {
            pointer_->QueryInterface(iid, result.PutVoid());
        }
        return result;
    }

private:
    T* pointer_ = nullptr;
};

// Owner of a BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const wchar_t* text)
        : text_(text != nullptr ? ::SysAllocString(text) : nullptr) {}
    Bstr(const wchar_t* text, size_t length)
        : text_(::SysAllocStringLen(text, static_cast<UINT>(length))) {}
    Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept {
        if (this != &other) {
            Reset();
            text_ = std::exchange(other.text_, nullptr);
        }
        return *this;
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { Reset(); }

    BSTR Get() const { return text_; }
    BSTR* Put() {
        Reset();
        return &text_;
    }
    size_t Length() const { return text_ != nullptr ? ::SysStringLen(text_) : 0; }
    void Reset() {
        if (text_ != nullptr) {
            ::SysFreeString(text_);
            text_ = nullptr;
        }
    }

private:
    BSTR text_ = nullptr;
};

// Owner of a VARIANT, cleared at the end.
class Variant {
public:
    Variant() { ::VariantInit(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { ::VariantClear(&value_); }

    VARIANT* Get() { return &value_; }
    const VARIANT& Value() const { return value_; }
    VARIANT* Put() {
        ::VariantClear(&value_);
        return &value_;
    }

private:
    VARIANT value_;
};

// CoInitializeEx for the lifetime of the scope, balanced only when it succeeded.
class ComScope {
public:
    explicit ComScope(DWORD model = COINIT_APARTMENTTHREADED)
        : result_(::CoInitializeEx(nullptr, model)) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (SUCCEEDED(result_)) {
            ::CoUninitialize();
        }
    }
    HRESULT Result() const { return result_; }

private:
    HRESULT result_;
};

}  // namespace tomelo
