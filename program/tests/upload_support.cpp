#include "upload_support.h"

#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shlobj.h>
#include <wincrypt.h>
// clang-format on

#include <cstring>

#include "base/handles.h"
#include "net/inet.h"
#include "service/account.h"
#include "shell/helpers.h"
#include "shell/text.h"
#include "ui/images.h"
#include "ui/toolkit.h"

namespace uploadtest {

namespace {

// A small tree with both shapes a reader of it must handle: Novels (3) holds Romance (17), which
// holds Modern (40), while Essays (5) has no children.
const char kCatalogue[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<tomelo langure=\"\" service=\"http://127.0.0.1:9\" codepage=\"\" marker=\"TomeloID\">"
    "<category>"
    "<type name=\"Novels\" id=\"3\"><type name=\"Romance\" id=\"17\">"
    "<type name=\"Modern\" id=\"40\"/></type></type>"
    "<type name=\"Essays\" id=\"5\"/>"
    "</category></tomelo>";

// Returns -1 for anything but a hexadecimal digit; DecodeValue relies on that to spot a broken
// escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Undoes form encoding byte by byte: "a+b%41" becomes "a bA", since 4 * 16 + 1 is 65. A percent
// sign without two hexadecimal digits after it is copied as it stands. The result is raw bytes,
// with no character set conversion.
std::string DecodeValue(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

// The message is recorded before the hook runs, so the hook can already find it in shown. The
// answer is taken after the hook, which may therefore still queue one. With nothing queued the
// result is 1.
int RecordingUploadMessages::Show(HWND parent, const ServiceMessage& message) {
    shown.push_back(Shown{parent, message});
    if (whileShown) {
        whileShown(message);
    }
    if (answers.empty()) {
        return 1;
    }
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

std::vector<std::wstring> RecordingUploadMessages::Texts() const {
    std::vector<std::wstring> texts;
    for (const Shown& one : shown) {
        texts.push_back(one.message.text);
    }
    return texts;
}

// The catalogue has to be written before LoadConfig reads the folder. The session's user id and
// the shelf's id are the same, so code that goes by the session meets the shelf opened here.
UploadBed::UploadBed(const std::string& baseAddress) : service(baseAddress) {
    ui::SetToolkitTextSource([this](int n) { return service.Text(n); });
    testsupport::WriteBytes(service.ProgramFolder() + L"tomelo.xml", kCatalogue);
    config.LoadConfig(service.ProgramFolder());
    services.context = &service.Context();
    services.document = &document;
    services.texts = service.Context().texts;
    services.config = &config;
    services.messages = &messages;
    service.Session().SetUserId(L"1001");
    document.OpenOrCreateShelf(service.ProgramFolder(), L"1001");
}

UploadBed::~UploadBed() {
    // The text source installed by the constructor captures this bed, so it must be replaced
    // before the bed is gone.
    ui::SetToolkitTextSource({});
    document.CloseShelf();
}

// A failed ASSERT leaves only this function, not the calling test, so a caller that needs the
// sign-in has to check for failure itself.
void UploadBed::SignIn() {
    // An account of this process's own: a sign-in replaces the cookie of the machine it names,
    // so a suite running beside this one and signing in to a shared account would make the
    // publication of a running upload answer 403.
    static const std::string account = [this] {
        // Runs once per process, and later beds reuse the name. A failure is kept too, as an empty
        // string, so every later call fails at the check below without trying again.
        const std::string name = testsupport::UniqueName("uploader");
        return testsupport::CreateAccount(service.Context().baseAddress, name, name,
                                          "uploader-pass-1")
                   ? name
                   : std::string();
    }();
    ASSERT_FALSE(account.empty()) << "the upload tests' account could not be made";
    service.Context().device.deviceid = "0A-DE-40-00-00-01";
    ASSERT_EQ(::SignIn(service.Context(), Utf8ToWide(account.c_str()), L"uploader-pass-1").result,
              SignInResult::SignedIn);
    // Drops whatever the sign-in itself showed, so tests count only their own messages. The shelf
    // opened for the placeholder id is then closed and replaced by the signed-in account's.
    service.Messages().shown.clear();
    document.CloseShelf();
    document.OpenOrCreateShelf(service.ProgramFolder(), service.Session().UserId());
}

UploadTestWindow::UploadTestWindow(const UploadServices& services, int width, int height) {
    // Shown without activation: activating a window and destroying an active one cost about
    // two seconds each under Wine without a window manager.
    Create(nullptr, L"Tomelo uploads", WS_POPUP | WS_CLIPCHILDREN, 0,
           RECT{20, 20, 20 + width, 20 + height});
    pane.Create(Hwnd(), services);
    // The lower list is 88 pixels high and sits 8 below the upper one. The height must exceed 112,
    // or the upper list, from 8 to height - 104, has no room.
    pane.Place(RECT{8, 8, width - 8, height - 104}, RECT{8, height - 96, width - 8, height - 8});
    pane.Show(true);
    ::ShowWindow(Hwnd(), SW_SHOWNOACTIVATE);
    ::UpdateWindow(Hwnd());
}

// Left to the base destructor, the window would be destroyed after the pane and commands members
// had already ended, while its messages could still need them.
UploadTestWindow::~UploadTestWindow() {
    // The children go first, while their objects are whole.
    Destroy();
}

LRESULT UploadTestWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND) {
        commands.push_back(LOWORD(wparam));
        if (UploadPane::IsUploadCommand(LOWORD(wparam))) {
            pane.HandleCommand(LOWORD(wparam));
        }
        return 0;
    }
    if (message == WM_ERASEBKGND) {
        RECT client{};
        ::GetClientRect(Hwnd(), &client);
        ui::FillSolid(reinterpret_cast<HDC>(wparam), client, palette::kDialogBody);
        return 1;
    }
    return DefaultProc(message, wparam, lparam);
}

// The category text is fixed whatever query is passed. The time has a resolution of one second, so
// items made in quick succession can share it; tests that look entries up by time set their own.
UploadItem Details(const std::wstring& path, const std::wstring& name, const std::wstring& query) {
    UploadItem item;
    item.path = path;
    item.name = name;
    item.categoryQuery = query;
    item.categoryText = L"Literature-Fiction";
    item.shared = 1;
    item.time = FormatNow(L"%Y-%m-%d %H:%M:%S");
    return item;
}

// Builds the block a WM_DROPFILES receiver expects: the header, each path with its terminator, and
// one more null to end the list. The count starts at 1 for that last null: paths of 4 and 5
// characters need 1 + 5 + 6 = 12. GHND zeroes the memory, so the header fields not set here are
// zero. The caller owns the handle.
HDROP MakeDrop(const std::vector<std::wstring>& paths) {
    size_t characters = 1;
    for (const std::wstring& path : paths) {
        characters += path.size() + 1;
    }
    const size_t bytes = sizeof(DROPFILES) + characters * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GHND, bytes);
    auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto* names = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(header) + sizeof(DROPFILES));
    for (const std::wstring& path : paths) {
        std::memcpy(names, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
        names += path.size() + 1;
    }
    *names = L'\0';
    ::GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

bool PumpUntil(const std::function<bool()>& condition, DWORD milliseconds) {
    // One message at a time, the condition checked after each: a test can act between two
    // reports of a worker.
    const DWORD start = ::GetTickCount();
    // The condition is tested before the time limit, so one that is already true succeeds even
    // with a limit of zero. The unsigned subtraction stays correct when the tick count wraps. An
    // idle wait lasts at most 5 milliseconds, so a change made by another thread without a message
    // is still noticed.
    while (!condition()) {
        if (::GetTickCount() - start > milliseconds) return false;
        MSG message;
        if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        } else {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
    return true;
}

std::wstring MakeFile(const testsupport::TempFolder& folder, const std::wstring& name,
                      size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The line is 25 characters long, so the remainder never reaches its terminator. The
        // content depends only on the size, whatever type the file name claims.
        bytes[i] = static_cast<char>("Tomelo upload test line.\n"[i % 25]);
    }
    const std::wstring path = folder / name;
    testsupport::WriteBytes(path, bytes);
    return path;
}

// Splits first and decodes afterwards, so an escaped & or = stays inside its value. Order and
// repeated names are kept. The loop also runs with start at the very end: "a=1&" gives the field a
// and then an empty one, and an empty body gives a single empty field. A piece without = becomes a
// name with an empty value.
std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string piece = body.substr(start, end - start);
        const size_t equals = piece.find('=');
        fields.emplace_back(
            DecodeValue(piece.substr(0, equals)),
            equals == std::string::npos ? "" : DecodeValue(piece.substr(equals + 1)));
        start = end + 1;
    }
    return fields;
}

std::string FetchPage(const std::string& baseAddress, const std::string& path) {
    INet net;
    std::wstring head;
    std::wstring body;
    BodyBuffer buffer;
    const std::string url = baseAddress + path;
    const int32_t received =
        net.Request(false, url.c_str(), nullptr, head, nullptr, nullptr, 0, body, &buffer);
    // A failed request and an empty page both come back as an empty string, so a test cannot tell
    // them apart. The page is returned as the bytes received, not the wide text.
    if (received <= 0 || buffer.data() == nullptr) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(received));
}

std::string HomePagePath(const std::wstring& accountId) {
    // The first conversion call only asks for the size, which counts the terminator; the second
    // sets it to the length without one, and the resize trims the string to that. For account 1001
    // the 12 joined bytes need 17 characters at first and end as 16.
    const std::string joined = "TomeloID" + WideToAnsi(accountId.c_str());
    DWORD size = 0;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    ::CryptBinaryToStringA(reinterpret_cast<const BYTE*>(joined.data()),
                           static_cast<DWORD>(joined.size()), flags, nullptr, &size);
    std::string encoded(size, '\0');
    ::CryptBinaryToStringA(reinterpret_cast<const BYTE*>(joined.data()),
                           static_cast<DWORD>(joined.size()), flags, encoded.data(), &size);
    encoded.resize(size);
    return "/user/home.html/" + encoded;
}

// One pass from left to right that never looks again at what it wrote: "&amp;lt;" becomes "&lt;",
// not "<". An entity outside the table is copied unchanged.
std::string Unescaped(const std::string& html) {
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (size_t i = 0; i < html.size();) {
        bool replaced = false;
        for (const auto& [entity, character] : kEntities) {
            const size_t length = std::strlen(entity);
            if (html.compare(i, length, entity) == 0) {
                out.push_back(character);
                i += length;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out.push_back(html[i++]);
        }
    }
    return out;
}

int PublishedCount(const std::string& page, const std::wstring& name) {
    // "<li class=\"document stateN\">NAME — author (shared): state</li>"
    const std::string text = Unescaped(page);
    const std::string needle = "\">" + WideToUtf8(name.c_str());
    int count = 0;
    size_t at = text.find("<h2>Published documents</h2>");
    while (at != std::string::npos && (at = text.find(needle, at)) != std::string::npos) {
        at += needle.size();
        if (at < text.size() && (text[at] == ' ' || text[at] == ':')) {
            ++count;
        }
    }
    return count;
}

// The picture is copied from the screen, so the window must be visible and uncovered.
bool SaveShot(HWND window, const std::wstring& name) {
    ::RedrawWindow(window, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    // The condition is never true, so this simply handles messages for 200 milliseconds and lets
    // late painting finish before the capture.
    PumpUntil([] { return false; }, 200);
    RECT rect{};
    ::GetWindowRect(window, &rect);
    tomelo::UniqueBitmap bitmap(ui::CaptureScreenRect(rect));
    const std::wstring folder = testsupport::ExecutableFolder() + L"shots\\upload\\";
    ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    ui::EnsureGdiplus();
    return ui::SaveBitmapAsPng(bitmap.Get(), folder + name + L".png");
}

}  // namespace uploadtest
