// tomelo-reading-window: the reading view in a window of its own, over books given on the
// command line (or a small sample book written here).
//   tomelo-reading-window.exe [--lang English|Chinese] [--shot DIR]
//       [--book FILE [--name NAME] [--title TEXT] [--author TEXT] [--page N] [--zoom N]
//        [--bookmark PAGE TEXT]... [--note PAGE TEXT]...]...
// With --shot each book is opened in turn and the window saved as DIR\<name>.png; the exit code
// is 0 only when every picture was saved.
// clang-format off
#include <windows.h>
#include <objidl.h>
#include <ole2.h>
#include <gdiplus.h>
// clang-format on

#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"
#include "book_writer.h"
#include "reader/note_dlg.h"
#include "reader/window/reading_window.h"
#include "service/library_memory.h"
#include "shell/files.h"
#include "shell/helpers.h"
#include "shell/shelf_record.h"
#include "shell/text.h"
#include "store/language.h"
#include "store/shelf_document.h"
#include "ui/images.h"
#include "ui/toolkit.h"

namespace {

// One --book with the options that follow it. A page or zoom of 0 means none was given, and the
// shelf is then left without an entry for it.
struct BookArgument {
    std::wstring file;
    std::wstring name;
    std::wstring title;
    std::wstring author;
    int page = 0;
    int zoom = 0;
    MarkItems bookmarks;
    MarkItems notes;
};

// The result keeps its trailing backslash, so names can be appended directly: "C:\apps\reader.exe"
// gives "C:\apps\". Without any separator, npos + 1 wraps to 0 and the result is empty.
std::wstring ModuleFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// A small book when none is given: Chinese and English text in a few styles, one picture.
std::string SampleBook() {
    using tomelo::writer::Fragment;
    tomelo::writer::Book book;
    book.styles = {{12, 0x202020, false, "SimSun"}, {20, 0x2E3AB0, false, "SimSun"}};
    book.pages.resize(2);
    book.pages[0].segments = {{{Fragment::Text(1, "第一章 Chapter One")}},
                              {{Fragment::Text(0,
                                               "山中岁月，静水流深。The quiet years in the "
                                               "mountains, where still water runs deep.")}}};
    book.pages[1].segments = {{{Fragment::Text(0, "第二页 Page two.")}}};
    // Chapters name their pages from 1, while the pages vector counts from 0: chapter page 2 is
    // pages[1].
    book.chapters = {{1, 0, "第一章 Chapter One"}, {2, 0, "第二页 Page two"}};
    tomelo::writer::Bytes bytes = tomelo::writer::WriteBook(book);
    // Built from the range, not from a C string, because the book's bytes may include zeros.
    return std::string(bytes.begin(), bytes.end());
}

// Keeps the window alive for at least the given time without a modal loop; the queue is emptied at
// least once even for 0. The unsigned subtraction survives the tick counter's wrap: from
// 0xFFFFFFF0 to 0x10 it still yields 32.
void Pump(DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    do {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(10);
    } while (::GetTickCount() - start < milliseconds);
}

// What the screen shows of the window, as a PNG.
bool SaveShot(HWND window, const std::wstring& path) {
    ::RedrawWindow(window, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    // The picture is taken from the screen, not from the window's own drawing, so the repaint
    // needs time to get there.
    Pump(400);
    RECT rect{};
    ::GetWindowRect(window, &rect);
    tomelo::UniqueBitmap bitmap(ui::CaptureScreenRect(rect));
    return ui::SaveBitmapAsPng(bitmap.Get(), path);
}

}  // namespace

// Reads the arguments, builds a throwaway shelf in the temp folder, opens the window over it, then
// either takes pictures or runs until the window closes. Exit code 2 means a bad argument, 1 that
// the shelf or window could not be made or a picture run had failures. Without --shot, the
// failures counted along the way do not change the result.
int wmain(int argc, wchar_t** argv) {
    ::OleInitialize(nullptr);
    InstallLibraryAllocator();
    ui::EnsureGdiplus();

    std::wstring pack = L"English";
    std::wstring shotFolder;
    std::vector<BookArgument> books;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        // An option that needs a value but stands last fails every test below and is reported as
        // unknown.
        const bool hasValue = i + 1 < argc;
        if (arg == L"--lang" && hasValue) {
            pack = argv[++i];
        } else if (arg == L"--shot" && hasValue) {
            shotFolder = argv[++i];
        } else if (arg == L"--book" && hasValue) {
            BookArgument book;
            book.file = argv[++i];
            // Later options apply to books.back(), so the order on the command line matters:
            // --name before any --book is rejected by the next branch.
            books.push_back(std::move(book));
        } else if (books.empty()) {
            ::fwprintf(stderr, L"unknown argument: %ls\n", arg.c_str());
            return 2;
        } else if (arg == L"--name" && hasValue) {
            books.back().name = argv[++i];
        } else if (arg == L"--title" && hasValue) {
            books.back().title = argv[++i];
        } else if (arg == L"--author" && hasValue) {
            books.back().author = argv[++i];
        } else if (arg == L"--page" && hasValue) {
            books.back().page = _wtoi(argv[++i]);
        } else if (arg == L"--zoom" && hasValue) {
            books.back().zoom = _wtoi(argv[++i]);
        } else if ((arg == L"--bookmark" || arg == L"--note") && i + 2 < argc) {
            // The command line gives page then text, while MarkItem takes the text first. Both
            // values must be present, hence the i + 2 test and the double step.
            MarkItem item{argv[i + 2], _wtoi(argv[i + 1])};
            (arg == L"--note" ? books.back().notes : books.back().bookmarks).push_back(item);
            i += 2;
        } else {
            ::fwprintf(stderr, L"unknown argument: %ls\n", arg.c_str());
            return 2;
        }
    }

    // A program folder of this run, removed at the end.
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // The process id keeps two runs at the same time in separate folders.
    const std::wstring programFolder = std::wstring(temp) + L"tomelo-reading-window-" +
                                       std::to_wstring(::GetCurrentProcessId()) + L"\\";
    const std::wstring account = L"reader";
    const std::wstring userFolder = ShelfDocument::UserFolder(programFolder, account);
    CreateFolderPath(userFolder);
    ShelfDocument shelf;
    LanguagePacks texts;
    texts.LoadPack(ModuleFolder() + L"lang\\" + pack + L".xml");
    // The lambda holds texts by reference, so the source is taken back at the end, before texts
    // goes out of scope.
    ui::SetToolkitTextSource([&texts](int number) { return texts.LangText(number); });
    if (!shelf.OpenOrCreateShelf(programFolder, account)) {
        ::fwprintf(stderr, L"cannot make a shelf document in %ls\n", programFolder.c_str());
        return 1;
    }
    // The sample becomes an ordinary entry in books and takes the same path as a given file,
    // including the copy below.
    if (books.empty()) {
        const std::string sample = SampleBook();
        ReplaceFileContents(userFolder + L"sample.tomelo", sample.data(), sample.size());
        BookArgument book;
        book.file = userFolder + L"sample.tomelo";
        book.name = L"sample";
        book.title = L"山中岁月 Sample";
        book.author = L"Tomelo";
        books.push_back(std::move(book));
    }

    ShelfRecordList records;
    std::vector<ShelfRecordPtr> list;
    int failures = 0;
    for (size_t i = 0; i < books.size(); ++i) {
        BookArgument& book = books[i];
        // The id is the position plus one, and the picture loop computes it the same way. A book
        // that cannot be copied therefore leaves a gap in the ids instead of shifting the later
        // ones.
        const int id = static_cast<int>(i) + 1;
        // The reader works on a copy named after the id, for example "2.tomelo" for the second
        // book, so the file given is only read.
        const std::wstring target = userFolder + std::to_wstring(id) + L".tomelo";
        if (!::CopyFileW(book.file.c_str(), target.c_str(), FALSE)) {
            ::fwprintf(stderr, L"cannot read %ls\n", book.file.c_str());
            ++failures;
            continue;
        }
        auto record = std::make_shared<ShelfRecord>(id, 1, 0, book.title, book.author, L"");
        record->SetBookmarks(book.bookmarks);
        record->SetNotes(book.notes);
        list.push_back(record);
        // _wtoi gives 0 for text that is not a number, so a malformed --page or --zoom ends up the
        // same as none.
        if (book.page > 0) {
            shelf.SetLastPage(id, book.page);
        }
        if (book.zoom > 0) {
            shelf.SetZoom(id, book.zoom);
        }
    }
    records.Fill(list);

    // The setup holds bare pointers. The shelf, records and texts are declared before the window,
    // so they are destroyed after it.
    ReaderSetup setup;
    setup.shelf = &shelf;
    setup.records = &records;
    setup.texts = &texts;
    setup.userFolder = userFolder;
    CReadingWindow window(setup);
    if (!window.CreateModeless(nullptr)) {
        return 1;
    }
    int result = 0;
    if (!shotFolder.empty()) {
        for (size_t i = 0; i < books.size(); ++i) {
            if (!window.Open(static_cast<int>(i) + 1)) {
                ++failures;
                continue;
            }
            Pump(700);  // past the fade-in
            // A book without a name is saved under its position: the second becomes
            // "reading-2.png".
            const std::wstring name =
                books[i].name.empty() ? L"reading-" + std::to_wstring(i + 1) : books[i].name;
            if (!SaveShot(window.Hwnd(), shotFolder + L"\\" + name + L".png")) {
                ::fwprintf(stderr, L"cannot save %ls\n", name.c_str());
                ++failures;
            }
        }
        // The two dialogs of the bookmark list over the window.
        const CTextEntryDlg::Texts note{
            texts.LangText(Number(TextId::NoteCaption)), texts.LangText(Number(TextId::NoteLabel)),
            texts.LangText(Number(TextId::OK)), texts.LangText(Number(TextId::Cancel)),
            texts.LangText(Number(TextId::InterfaceFont))};
        // Copying the note's texts keeps the OK, Cancel and font entries; only the caption and
        // label differ.
        CTextEntryDlg::Texts name = note;
        name.caption = texts.LangText(Number(TextId::BookmarkCaption));
        name.label = texts.LangText(Number(TextId::BookmarkNameLabel));
        CNoteDlg noteDialog(note);
        CNewDlg nameDialog(name, books.empty() ? L"" : books.front().title);
        // The two dialogs have different types, so the casts give the list one common pointer
        // type. Each dialog is destroyed before the next is created, which keeps it out of the
        // next picture.
        for (CTextEntryDlg* dialog :
             {static_cast<CTextEntryDlg*>(&noteDialog), static_cast<CTextEntryDlg*>(&nameDialog)}) {
            if (!dialog->CreateModeless(window.Hwnd())) {
                ++failures;
                continue;
            }
            // Only the note dialog needs filling, with eight lines including a blank one; the name
            // dialog already received the first book's title when it was constructed.
            if (dialog == &noteDialog) {
                ::SetWindowTextW(
                    dialog->TextBox().Hwnd(),
                    (pack == L"Chinese"
                         ? std::wstring(L"雨停了，屋檐上的水珠一颗一颗地落下来。\r\n")
                         : std::wstring(L"The rabbit hole went straight on like a tunnel.\r\n"))
                        .append(L"\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6")
                        .c_str());
            }
            Pump(700);
            const std::wstring shot =
                dialog == &noteDialog ? L"reader-note-dialog-" : L"reader-name-dialog-";
            if (!SaveShot(dialog->Hwnd(), shotFolder + L"\\" + shot + pack + L".png")) {
                ++failures;
            }
            ::DestroyWindow(dialog->Hwnd());
        }
        // Any failure counts, including a book that could not be copied before the window existed.
        result = failures == 0 ? 0 : 1;
        ::DestroyWindow(window.Hwnd());
    } else {
        // Without --shot only the first book is opened; the others stay on the shelf.
        window.Open(1);
        MSG message;
        // IsWindow is tested before each GetMessageW, so the loop ends once a dispatched message
        // has destroyed the window, without needing WM_QUIT. IsDialogMessageW comes first to give
        // Tab and Enter their dialog meaning.
        while (::IsWindow(window.Hwnd()) && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (!::IsDialogMessageW(window.Hwnd(), &message)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
    }
    // Closed before the delete below, because the shelf lives in the folder about to go.
    shelf.CloseShelf();
    ui::SetToolkitTextSource(nullptr);
    // The run's folder goes; the books given stay where they were.
    SHFILEOPSTRUCTW remove{};
    // pFrom is a list of paths ended by an empty one, so it needs two terminators: this one and
    // the one c_str() supplies.
    std::wstring from = programFolder + L'\0';
    remove.wFunc = FO_DELETE;
    remove.pFrom = from.c_str();
    // No confirmation, progress or error windows, so an unattended picture run cannot stop at a
    // prompt.
    remove.fFlags = FOF_NO_UI;
    ::SHFileOperationW(&remove);
    ::OleUninitialize();
    return result;
}
