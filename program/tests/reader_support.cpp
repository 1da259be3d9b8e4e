/*
 * Builds the surroundings a reader test needs: generated pictures and books, a visible host
 * window, a pane whose questions are answered from queues, and functions that read back what a
 * rich edit holds. A test makes a ReaderBed, puts a book file in its user folder and a record in
 * its list, then opens the book through the pane. The bed's shelf, records and texts outlive each
 * pane, so NewPane can act as a restart that keeps the stored state. Commands sent to the host are
 * logged first and then passed to whichever pane the host points to. OLE is initialised once,
 * before the first test, because the pictures are OLE objects.
 */
#include "reader_support.h"

// clang-format off
#include <gtest/gtest.h>
#include <windows.h>
#include <objidl.h>
#include <ole2.h>
#include <richole.h>
#include <gdiplus.h>
// clang-format on

#include <sstream>

#include "base/com.h"
#include "reader/book_file.h"
#include "service/library_memory.h"
#include "shell/files.h"
#include "shell/helpers.h"
#include "shell/text.h"
#include "ui/images.h"
#include "ui/toolkit.h"

namespace readertest {

namespace {

// OLE and the library's allocator, as the program's start-up prepares them.
class ReaderEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::OleInitialize(nullptr);
        InstallLibraryAllocator();
        ui::EnsureGdiplus();
    }
    void TearDown() override { ::OleUninitialize(); }
};

// The registration runs during static initialisation, before the tests start. Google Test owns the
// environment and deletes it, so this pointer must not be deleted.
const auto* const g_readerEnvironment = ::testing::AddGlobalTestEnvironment(new ReaderEnvironment);

}  // namespace

// Fills a bitmap, encodes it into a memory stream and copies the stream out. The result is empty
// when the encoder, the stream or the save fails.
tomelo::writer::Bytes MakePng(int width, int height, COLORREF colour) {
    ui::EnsureGdiplus();
    Gdiplus::Bitmap bitmap(width, height, PixelFormat24bppRGB);
    {
        // The Graphics ends with this block, so its drawing is finished before Save reads the
        // bitmap.
        Gdiplus::Graphics graphics(&bitmap);
        Gdiplus::SolidBrush brush(
            Gdiplus::Color(255, GetRValue(colour), GetGValue(colour), GetBValue(colour)));
        graphics.FillRectangle(&brush, 0, 0, width, height);
    }
    CLSID png{};
    tomelo::ComPtr<IStream> stream;
    if (!ui::PngEncoderClsid(png) || FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, stream.Put())) ||
        bitmap.Save(stream.Get(), &png, nullptr) != Gdiplus::Ok) {
        return {};
    }
    // The stream's size sets the buffer's length. STATFLAG_NONAME means no name is allocated that
    // would have to be freed.
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    tomelo::writer::Bytes bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    // Saving leaves the position behind the last byte written, so without this seek the read would
    // not start at the PNG's signature.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    bytes.resize(read);
    return bytes;
}

tomelo::writer::Bytes MakeBombPng(uint32_t width, uint32_t height) {
    const std::string bytes = testsupport::BombPng(width, height);
    return tomelo::writer::Bytes(bytes.begin(), bytes.end());
}

SIZE ObjectSize(HWND rich, LONG i) {
    IRichEditOle* raw = nullptr;
    ::SendMessageW(rich, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&raw));
    // The message hands out a counted reference, which Adopt takes over without adding another.
    auto ole = tomelo::ComPtr<IRichEditOle>::Adopt(raw);
    REOBJECT object{};
    // GetObject checks this size, so it has to be set before the call.
    object.cbStruct = sizeof(object);
    if (!ole || FAILED(ole->GetObject(i, &object, REO_GETOBJ_POLEOBJ)) ||
        object.poleobj == nullptr) {
        return {0, 0};
    }
    auto held = tomelo::ComPtr<IOleObject>::Adopt(object.poleobj);
    // MulDiv rounds to the nearest integer: an extent of 1058 gives 1058 * 96 / 2540 = 39.99, so
    // 40 pixels. Callers should allow for a pixel of rounding.
    SIZEL extent{};
    if (FAILED(held->GetExtent(DVASPECT_CONTENT, &extent))) {
        return {0, 0};
    }
    // HIMETRIC (0.01 mm) at the screen's 96 pixels per inch.
    return {::MulDiv(extent.cx, 96, 2540), ::MulDiv(extent.cy, 96, 2540)};
}

// The tests use exact character positions, sizes and page numbers from this book, so changing a
// text, style or picture here changes what they must expect.
tomelo::writer::Book TestBook() {
    using tomelo::writer::Fragment;
    tomelo::writer::Book book;
    book.cover = MakePng(30, 40, RGB(40, 80, 120));
    // Text fragments name a style by its index in this list, and image fragments name a picture
    // the same way.
    book.styles = {
        {12, 0x0000FF, false, "Arial"},          // stored as 00 00 FF: red
        {16, 0x336699, false, "ABCDEF+SimSun"},  // a subset tag before the face
        {10, 0x202020, true, "宋体"},
    };
    book.images = {MakePng(40, 30, RGB(200, 30, 30)), MakePng(20, 10, RGB(30, 30, 200))};
    book.pages.resize(5);
    // The middle segment is empty on purpose: it still yields a line feed in the page view.
    book.pages[0].segments = {
        {{Fragment::Text(0, "Hello "), Fragment::Image(0, 400, 300),
          Fragment::Text(2, "中文段落")}},
        {{}},
        {{Fragment::Text(1, "Second")}},
    };
    book.pages[1].segments = {{{Fragment::Text(0, "Page two")}}};
    book.pages[2].segments = {{{Fragment::Text(2, "第三页 with an Apple and a PEAR")}}};
    book.pages[3].segments = {{{Fragment::Image(1, 20, 10), Fragment::Text(0, "Four")}}};
    book.pages[4].segments = {{{Fragment::Text(0, "The end")}}};
    // Each entry is start page, level and title. Levels 0, 1, 2, 1, 0 make a part with two
    // chapters, a section under the first of them, and a second root.
    book.chapters = {
        {1, 0, "第一部"},    {2, 1, "Chapter 1"}, {3, 2, "Section 1.1"},
        {4, 1, "Chapter 2"}, {5, 0, "Appendix"},
    };
    return book;
}

bool WriteBytes(const std::wstring& path, const tomelo::writer::Bytes& bytes) {
    return testsupport::WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

bool WriteBook(const std::wstring& path, const tomelo::writer::Book& book) {
    return WriteBytes(path, tomelo::writer::WriteBook(book));
}

// ---- host ----

HostWindow::HostWindow() {
    // Shown without activation: under Wine on a display without a window manager, hiding or
    // destroying an active top-level window waits about two seconds.
    Create(nullptr, L"reader test host", WS_POPUP | WS_CLIPCHILDREN, 0,
           RECT{20, 20, 20 + 1000, 20 + 760});
    ::ShowWindow(Hwnd(), SW_SHOWNOACTIVATE);
    ::UpdateWindow(Hwnd());
}

HostWindow::~HostWindow() = default;

LRESULT HostWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    // A zero lparam marks a menu, accelerator or directly sent command; notifications from
    // controls carry their window handle and are not logged. The log is written before routing, so
    // it also holds commands the pane does not handle.
    if (message == WM_COMMAND && lparam == 0) {
        commands.push_back(LOWORD(wparam));
        if (pane != nullptr && pane->HandleCommand(LOWORD(wparam))) {
            return 0;
        }
    }
    if (message == WM_ERASEBKGND) {
        return 1;
    }
    return DefaultProc(message, wparam, lparam);
}

// ---- pane ----

bool TestPane::AskBookmarkName(const std::wstring& initial, std::wstring& name) {
    // Counted and logged before the queue is looked at, so a cancelled question leaves its trace
    // too.
    ++questions;
    initialNames.push_back(initial);
    if (names.empty()) {
        return false;
    }
    // A queued nullopt also cancels, but it is used up, so a later question can still get an
    // answer. The caller's name stays untouched on a cancel.
    std::optional<std::wstring> answer = names.front();
    names.pop_front();
    if (!answer) {
        return false;
    }
    name = *answer;
    return true;
}

bool TestPane::AskNote(std::wstring& text) {
    ++questions;
    if (notes.empty()) {
        return false;
    }
    std::optional<std::wstring> answer = notes.front();
    notes.pop_front();
    if (!answer) {
        return false;
    }
    text = *answer;
    return true;
}

bool TestPane::ConfirmDeleteBookmark() {
    ++questions;
    if (confirmations.empty()) {
        return false;
    }
    const bool answer = confirmations.front();
    confirmations.pop_front();
    return answer;
}

bool TestPane::AskExportPath(const std::wstring& suggested, std::wstring& path) {
    suggestedNames.push_back(suggested);
    if (exportPaths.empty()) {
        return false;
    }
    path = exportPaths.front();
    exportPaths.pop_front();
    return true;
}

// ---- bed ----

ReaderBed::ReaderBed() {
    // The shelf, the texts and the host must be ready before NewPane, which passes their addresses
    // to the pane and creates it inside the host.
    shelf_.OpenOrCreateShelf(folder_.Path(), kAccount);
    texts_.LoadPack(testsupport::ExecutableFolder() + L"lang\\English.xml");
    host_ = std::make_unique<HostWindow>();
    NewPane();
}

ReaderBed::~ReaderBed() {
    // The pane goes first, because it lives in the host's window and was given the host as its
    // event receiver.
    pane_.reset();
    host_.reset();
}

std::wstring ReaderBed::UserFolder() const {
    return ShelfDocument::UserFolder(folder_.Path(), kAccount);
}

std::wstring ReaderBed::BookPath(int bookId) const {
    return reader::BookFile::PathOf(UserFolder(), bookId);
}

TestPane& ReaderBed::NewPane() {
    if (pane_) {
        // Cleared before the pane is destroyed, so that a command arriving meanwhile cannot reach
        // it.
        host_->pane = nullptr;
        pane_.reset();
        // The children of the old view go with the objects; a new view makes its own.
        HWND child = nullptr;
        while ((child = ::GetWindow(host_->Hwnd(), GW_CHILD)) != nullptr) {
            ::DestroyWindow(child);
        }
    }
    pane_ = std::make_unique<TestPane>();
    ReaderSetup setup;
    setup.shelf = &shelf_;
    setup.records = &records_;
    setup.texts = &texts_;
    setup.userFolder = UserFolder();
    setup.events = host_.get();
    EXPECT_TRUE(pane_->Create(host_->Hwnd(), setup));
    pane_->PlacePages(RECT{260, 71, 990, 750});
    ::MoveWindow(pane_->Contents().Hwnd(), 10, 240, 240, 500, TRUE);
    ::MoveWindow(pane_->Bookmarks().Hwnd(), 10, 71, 240, 160, TRUE);
    pane_->Show(true);
    // Set last: commands that arrive during creation are logged but not routed.
    host_->pane = pane_.get();
    return *pane_;
}

ShelfRecordPtr ReaderBed::AddRecord(int bookId, int pages, const std::wstring& title,
                                    const std::wstring& author) {
    // Without a page count the file is read, so it must already be in the user folder.
    if (pages <= 0) {
        reader::BookFile book;
        book.Open(BookPath(bookId));
        pages = book.ReadPageCount();
    }
    auto record = std::make_shared<ShelfRecord>(bookId, 1, pages, title, author, L"Test");
    recordList_.push_back(record);
    // The whole list is filled again, so records added earlier stay.
    records_.Fill(recordList_);
    return record;
}

ShelfRecordPtr ReaderBed::AddTestBook(MarkItems bookmarks, MarkItems notes) {
    CreateFolderPath(UserFolder());
    // EXPECT is used because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(WriteBook(BookPath(kBookId), TestBook()));
    ShelfRecordPtr record = AddRecord(kBookId, 5, L"测试之书 Test Book", L"Author A");
    record->SetBookmarks(std::move(bookmarks));
    record->SetNotes(std::move(notes));
    return record;
}

// ---- rich edit reads ----

CHARFORMAT2W FormatAt(HWND rich, int position) {
    // This moves the selection, so a test must check the caret or a found range before it asks for
    // a format.
    CHARRANGE range{position, position + 1};
    ::SendMessageW(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    ::SendMessageW(rich, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return format;
}

std::wstring RichText(HWND rich) {
    // 1200 is the UTF-16 code page. The length leaves out the terminating null, hence the extra
    // character in the buffer below.
    GETTEXTLENGTHEX query{GTL_NUMCHARS | GTL_PRECISE, 1200};
    const LRESULT length =
        ::SendMessageW(rich, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&query), 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GETTEXTEX get{};
    get.cb = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    get.flags = GT_DEFAULT;
    get.codepage = 1200;
    text.resize(
        static_cast<size_t>(::SendMessageW(rich, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get),
                                           reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

int ObjectCount(HWND rich) {
    IRichEditOle* raw = nullptr;
    ::SendMessageW(rich, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&raw));
    auto ole = tomelo::ComPtr<IRichEditOle>::Adopt(raw);
    // -1 tells a control without the OLE interface from one that holds no objects.
    return ole ? ole->GetObjectCount() : -1;
}

std::vector<LONG> ObjectPositions(HWND rich) {
    IRichEditOle* raw = nullptr;
    ::SendMessageW(rich, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&raw));
    auto ole = tomelo::ComPtr<IRichEditOle>::Adopt(raw);
    std::vector<LONG> positions;
    for (LONG i = 0; ole && i < ole->GetObjectCount(); ++i) {
        REOBJECT object{};
        object.cbStruct = sizeof(object);
        // No interfaces are requested, so there is nothing to release.
        if (SUCCEEDED(ole->GetObject(i, &object, REO_GETOBJ_NO_INTERFACES))) {
            positions.push_back(object.cp);
        }
    }
    return positions;
}

std::wstring OutsideBooks() {
    char value[1024] = {};
    if (::GetEnvironmentVariableA("TOMELO_READER_BOOKS", value, sizeof(value)) == 0) {
        return L"";
    }
    // A Unix path of the host as Wine shows it: drive Z: is the root.
    std::wstring path = L"Z:" + Utf8ToWide(value);
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path + L"\\";
}

std::wstring OutsideBookValue(const std::string& key) {
    std::string bytes;
    ReadWholeFile(OutsideBooks() + L"books.env", bytes);
    std::istringstream env(bytes);
    std::string line;
    while (std::getline(env, line)) {
        // The key must start the line and be followed by the equals sign, so title2 does not match
        // title21=x. The first match wins.
        if (line.rfind(key + "=", 0) == 0) {
            return Utf8ToWide(line.substr(key.size() + 1).c_str());
        }
    }
    return L"";
}

}  // namespace readertest
