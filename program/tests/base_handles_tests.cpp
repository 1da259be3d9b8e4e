/*
 * Checks the owning wrappers for kernel, GDI and global memory handles and the COM pointer, string
 * and variant helpers. The handle tests keep the raw handle and ask Windows about it after a move
 * or reset, so they see whether the resource itself is alive and not just what the wrapper
 * reports. The COM pointer test does the same with an object whose reference count it can read.
 */
#include <gtest/gtest.h>

#include "base/com.h"
#include "base/handles.h"

using namespace tomelo;

TEST(Handles, KernelHandleMovesOwnershipAndClosesOnce) {
    KernelHandle first(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(first.Valid());
    const HANDLE raw = first.Get();

    KernelHandle second(std::move(first));
    EXPECT_FALSE(first.Valid());
    EXPECT_EQ(second.Get(), raw);

    KernelHandle third;
    third = std::move(second);
    DWORD flags = 0;
    EXPECT_TRUE(::GetHandleInformation(raw, &flags));
    third.Reset();
    // The query fails only once the handle is closed; after the two moves above it still
    // succeeded, so neither move closed it.
    EXPECT_FALSE(::GetHandleInformation(raw, &flags));
}

TEST(Handles, FileHandleTreatsInvalidValueAsEmpty) {
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so a plain null test would
    // take this result for an open file.
    FileHandle file(::CreateFileW(L"Z:\\no\\such\\folder\\file", GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(file.Valid());
}

TEST(Handles, GdiObjectsAndDeviceContexts) {
    UniqueBrush brush(::CreateSolidBrush(RGB(1, 2, 3)));
    const HBRUSH raw = brush.Get();
    EXPECT_EQ(::GetObjectType(raw), static_cast<DWORD>(OBJ_BRUSH));
    brush.Reset();
    // GetObjectType gives 0 for a handle that no longer names an object.
    EXPECT_EQ(::GetObjectType(raw), 0u);

    WindowDc screen(nullptr);
    ASSERT_TRUE(screen);
    MemoryDc memory(::CreateCompatibleDC(screen.Get()));
    ASSERT_TRUE(memory.Valid());
    UniqueBitmap bitmap(::CreateCompatibleBitmap(screen.Get(), 4, 4));
    const HGDIOBJ original = ::GetCurrentObject(memory.Get(), OBJ_BITMAP);
    {
        // GDI does not delete a bitmap that is still selected into a device context, and bitmap is
        // destroyed before memory here, so the guard must put the original back first.
        SelectedObject selected(memory.Get(), bitmap.Get());
        EXPECT_EQ(::GetCurrentObject(memory.Get(), OBJ_BITMAP), bitmap.Get());
    }
    EXPECT_EQ(::GetCurrentObject(memory.Get(), OBJ_BITMAP), original);

    WindowDc moved(std::move(screen));
    EXPECT_FALSE(screen);
    EXPECT_TRUE(moved);
}

TEST(Handles, GlobalMemoryLock) {
    GlobalMemory memory(::GlobalAlloc(GMEM_MOVEABLE, 16));
    ASSERT_TRUE(memory.Valid());
    {
        GlobalLockGuard<char> lock(memory.Get());
        ASSERT_NE(lock.Get(), nullptr);
        lock.Get()[0] = 'x';
    }
    // The low byte of GlobalFlags is the lock count; 0 shows that the guard unlocked the block.
    EXPECT_EQ(::GlobalFlags(memory.Get()) & GMEM_LOCKCOUNT, 0u);
}

namespace {

// An object that counts its references and answers for IUnknown and IStream-less IDispatch.
class Counted : public IUnknown {
public:
    // The initial 1 stands for the test's own reference. Release never deletes, so the object can
    // live on the stack and its count can be read at the end.
    LONG references = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
};

}  // namespace

TEST(ComPtrTest, CountsReferences) {
    Counted object;
    {
        ComPtr<IUnknown> first(&object);
        EXPECT_EQ(object.references, 2);
        ComPtr<IUnknown> copy = first;
        EXPECT_EQ(object.references, 3);
        ComPtr<IUnknown> moved = std::move(copy);
        EXPECT_EQ(object.references, 3);
        EXPECT_FALSE(copy);
        ComPtr<IUnknown> queried = first.As<IUnknown>();
        // The test's own reference, first, moved and queried make 4; copy gave its reference to
        // moved.
        EXPECT_EQ(object.references, 4);
        ComPtr<IStream> missing = first.As<IStream>();
        EXPECT_FALSE(missing);
        first = first;  // self-assignment keeps the count
        EXPECT_EQ(object.references, 4);
    }
    EXPECT_EQ(object.references, 1);

    ComPtr<IUnknown> adopted = ComPtr<IUnknown>::Adopt(&object);
    // Adopt takes over an existing reference without AddRef, and Detach lets go without Release.
    // Without the Detach, the destructor of adopted would take the count to 0.
    EXPECT_EQ(object.references, 1);
    adopted.Detach();
    EXPECT_EQ(object.references, 1);
}

TEST(ComPtrTest, BstrAndVariantRelease) {
    Bstr text(L"中文 text");
    // Length counts UTF-16 units: two Chinese characters, a space and four letters.
    EXPECT_EQ(text.Length(), 7u);
    Bstr moved(std::move(text));
    EXPECT_EQ(text.Get(), nullptr);
    EXPECT_STREQ(moved.Get(), L"中文 text");

    Variant value;
    value.Get()->vt = VT_BSTR;
    value.Get()->bstrVal = ::SysAllocString(L"x");
    EXPECT_EQ(value.Put()->vt, VT_EMPTY);  // cleared, not leaked
}
