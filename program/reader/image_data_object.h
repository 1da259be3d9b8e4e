// CImageDataObject: a data object that carries one bitmap, and the insertion of a bitmap into
// a rich edit control as a static picture object at its own pixel size.
#pragma once

// clang-format off
#include <windows.h>
#include <objidl.h>
// clang-format on

#include <atomic>

class CImageDataObject : public IDataObject {
public:
    // The reference count starts at 0: the first QueryInterface or AddRef takes it.
    CImageDataObject() = default;
    CImageDataObject(const CImageDataObject&) = delete;
    CImageDataObject& operator=(const CImageDataObject&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDataObject: GetData hands out a copy of the held bitmap (the caller owns it); SetData
    // keeps the format and the medium (the bitmap stays the giver's).
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override;
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink,
                                      DWORD* connection) override;
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override;
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** advises) override;

    const FORMATETC& Format() const { return format_; }

    // Inserts the bitmap at the rich edit's selection as a static picture object. The rich
    // edit keeps a copy; the bitmap stays the caller's. Any failing OLE step ends the insertion
    // and its result is returned: the picture is then left out and nothing else changes.
    static HRESULT InsertBitmap(HWND richEdit, HBITMAP bitmap);

private:
    virtual ~CImageDataObject() = default;
    std::atomic<ULONG> references_{0};
    FORMATETC format_{};
    STGMEDIUM medium_{};
};
