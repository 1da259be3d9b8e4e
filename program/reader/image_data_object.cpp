/*
 * Wraps a bitmap in a small IDataObject from which OLE can build a static picture for a rich edit
 * control. InsertBitmap drives the sequence: it stores the bitmap through SetData, gets the
 * control's OLE interface and client site, creates a storage in memory, and has OLE create the
 * object, which draws its copy from GetData. Methods that this path does not depend on answer
 * E_NOTIMPL.
 */
#include "reader/image_data_object.h"

#include <ole2.h>
#include <richedit.h>
#include <richole.h>

#include "base/com.h"

HRESULT CImageDataObject::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
        *object = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CImageDataObject::AddRef() {
    return ++references_;
}

ULONG CImageDataObject::Release() {
    // The new count is kept in a local because the member no longer exists after the delete.
    const ULONG left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT CImageDataObject::GetData(FORMATETC*, STGMEDIUM* medium) {
    if (medium == nullptr) {
        return E_POINTER;
    }
    // The requested format is not looked at: the answer is a copy of the held bitmap, or E_HANDLE
    // when none is held or copying fails.
    HANDLE copy = medium_.tymed == TYMED_GDI && medium_.hBitmap != nullptr
                      ? ::OleDuplicateData(medium_.hBitmap, CF_BITMAP, GMEM_FIXED)
                      : nullptr;
    if (copy == nullptr) {
        return E_HANDLE;
    }
    medium->tymed = TYMED_GDI;
    medium->hBitmap = static_cast<HBITMAP>(copy);
    // A null pUnkForRelease tells the receiver to free the copy itself, through ReleaseStgMedium.
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

HRESULT CImageDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) {
    return E_NOTIMPL;
}

HRESULT CImageDataObject::QueryGetData(FORMATETC*) {
    return E_NOTIMPL;
}

HRESULT CImageDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
    if (out != nullptr) {
        out->ptd = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT CImageDataObject::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL) {
    if (format == nullptr || medium == nullptr) {
        return E_POINTER;
    }
    format_ = *format;
    // Only the handle is copied, so the bitmap must stay alive for as long as GetData can be
    // called.
    medium_ = *medium;
    return S_OK;
}

HRESULT CImageDataObject::EnumFormatEtc(DWORD, IEnumFORMATETC**) {
    return E_NOTIMPL;
}

HRESULT CImageDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) {
    return E_NOTIMPL;
}

HRESULT CImageDataObject::DUnadvise(DWORD) {
    return E_NOTIMPL;
}

HRESULT CImageDataObject::EnumDAdvise(IEnumSTATDATA**) {
    return E_NOTIMPL;
}

HRESULT CImageDataObject::InsertBitmap(HWND richEdit, HBITMAP bitmap) {
    if (richEdit == nullptr || bitmap == nullptr) {
        return E_INVALIDARG;
    }
    tomelo::ComPtr<IDataObject> data;
    // QueryInterface raises the count from 0 to 1, and the smart pointer holds that one reference.
    HRESULT result = (new CImageDataObject())->QueryInterface(IID_IDataObject, data.PutVoid());
    if (FAILED(result)) {
        return result;
    }
    // The content aspect: with the icon aspect no static object is made from the data.
    FORMATETC format{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
    STGMEDIUM medium{};
    medium.tymed = TYMED_GDI;
    medium.hBitmap = bitmap;
    data->SetData(&format, &medium, FALSE);

    IRichEditOle* rawOle = nullptr;
    ::SendMessageW(richEdit, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&rawOle));
    auto ole = tomelo::ComPtr<IRichEditOle>::Adopt(rawOle);
    // A window that does not answer the message leaves the pointer null.
    if (!ole) {
        return E_NOINTERFACE;
    }
    tomelo::ComPtr<IOleClientSite> site;
    if (FAILED(result = ole->GetClientSite(site.Put()))) {
        return result;
    }
    tomelo::ComPtr<ILockBytes> bytes;
    // TRUE ties the global memory to the lock bytes, so it is freed with their last release.
    if (FAILED(result = ::CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Put()))) {
        return result;
    }
    tomelo::ComPtr<IStorage> storage;
    if (FAILED(result = ::StgCreateDocfileOnILockBytes(
                   bytes.Get(), STGM_SHARE_EXCLUSIVE | STGM_CREATE | STGM_READWRITE, 0,
                   storage.Put()))) {
        return result;
    }
    tomelo::ComPtr<IOleObject> object;
    if (FAILED(result =
                   ::OleCreateStaticFromData(data.Get(), IID_IOleObject, OLERENDER_FORMAT, &format,
                                             site.Get(), storage.Get(), object.PutVoid()))) {
        return result;
    }
    if (FAILED(result = ::OleSetContainedObject(object.Get(), TRUE))) {
        return result;
    }
    REOBJECT insert{};
    insert.cbStruct = sizeof(insert);
    if (FAILED(result = object->GetUserClassID(&insert.clsid))) {
        return result;
    }
    // The picture goes in at the current selection, not at a fixed character position.
    insert.cp = REO_CP_SELECTION;
    insert.dvaspect = DVASPECT_CONTENT;
    insert.poleobj = object.Get();
    insert.polesite = site.Get();
    insert.pstg = storage.Get();
    // The structure carries plain pointers; the control takes its own references before the local
    // smart pointers let go of theirs.
    return ole->InsertObject(&insert);
}
