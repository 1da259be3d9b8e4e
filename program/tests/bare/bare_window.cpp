// The floors of the start-up benchmark: a bare Win32 program that registers a class, shows a
// window of the main window's size and marks itself started, as the main window does at the end
// of its start-up; with --platform it first starts what every start of the program needs of the
// platform (COM, an MSXML document loading a small text, GDI+, the rich edit library).
#include <windows.h>
// clang-format off
#include <objidl.h>
#include <gdiplus.h>
#include <msxml2.h>
// clang-format on

#include <cstring>

namespace {

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

// COM, an MSXML document that loads a small text, GDI+ and the rich edit library.
void StartPlatform() {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IXMLDOMDocument* document = nullptr;
    CLSID clsid{};
    if (SUCCEEDED(::CLSIDFromProgID(L"MSXML2.DOMDocument.3.0", &clsid)) &&
        SUCCEEDED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                     reinterpret_cast<void**>(&document)))) {
        VARIANT_BOOL loaded = VARIANT_FALSE;
        BSTR text = ::SysAllocString(L"<Tomelo><book_1 state=\"0\"/></Tomelo>");
        document->loadXML(text, &loaded);
        ::SysFreeString(text);
        document->Release();
    }
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    ::LoadLibraryW(L"riched20.dll");
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    if (commandLine != nullptr && std::strstr(commandLine, "--platform") != nullptr) {
        StartPlatform();
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &Procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"BareWindow";
    ::RegisterClassW(&windowClass);
    HWND window = ::CreateWindowExW(0, L"BareWindow", L"Bare window", WS_OVERLAPPEDWINDOW, 330, 330,
                                    750, 490, nullptr, nullptr, instance, nullptr);
    ::ShowWindow(window, SW_SHOW);
    ::UpdateWindow(window);
    ::SetPropW(window, L"TomeloStarted", reinterpret_cast<HANDLE>(1));
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    ::RemovePropW(window, L"TomeloStarted");
    return 0;
}
