// Support of the reader's tests: test books written with the library's writer, a host window
// that routes the reader's commands, a reading view whose questions a test answers, and a test
// bed with a user folder, a shelf document, book records and the English pack.
#pragma once

// clang-format off
#include <windows.h>
#include <richedit.h>
// clang-format on

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/window.h"
#include "book_writer.h"
#include "reader/reader_pane.h"
#include "shell/shelf_record.h"
#include "store/language.h"
#include "store/shelf_document.h"
#include "support.h"

namespace readertest {

// PNG bytes of a picture filled with one colour.
tomelo::writer::Bytes MakePng(int width, int height, COLORREF colour);
// PNG bytes of a black 8-bit grey picture of any size, written without a bitmap: its rows of
// zeros deflate about a thousandfold (12000 x 12000 pixels in some 140 KB), a picture bomb.
tomelo::writer::Bytes MakeBombPng(uint32_t width, uint32_t height);
// The size in pixels of the rich edit's picture object number i ({0, 0} when there is none),
// as its static object reports its extent.
SIZE ObjectSize(HWND rich, LONG i);

// The reader's test book: 5 pages, Chinese and Latin text, three styles (one red, one with a
// subset tag), two pictures, three chapter levels.
tomelo::writer::Book TestBook();
bool WriteBook(const std::wstring& path, const tomelo::writer::Book& book);
bool WriteBytes(const std::wstring& path, const tomelo::writer::Bytes& bytes);

// Records what the reading view tells its owner and routes the owner's commands to it.
class HostWindow : public tomelo::Window, public ReaderEvents {
public:
    HostWindow();
    ~HostWindow() override;
    ReaderPane* pane = nullptr;
    std::vector<UINT> commands;  // WM_COMMAND ids, in order
    std::vector<int> entered;
    std::vector<std::pair<int, bool>> opened;
    std::vector<std::pair<int, std::wstring>> lastRead;
    std::vector<std::pair<int, int>> pages;
    std::vector<bool> layouts;

    void ReaderEnterRequested(int bookId) override { entered.push_back(bookId); }
    void ReaderBookOpened(int bookId, bool switchView) override {
        opened.emplace_back(bookId, switchView);
    }
    void ReaderLastReadChanged(int bookId, const std::wstring& time) override {
        lastRead.emplace_back(bookId, time);
    }
    void ReaderPageShown(int bookId, int page) override { pages.emplace_back(bookId, page); }
    void ReaderLayoutChanged(bool hasNotes) override { layouts.push_back(hasNotes); }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
};

// A reading view whose questions are answered from queues (an empty queue cancels).
class TestPane : public ReaderPane {
public:
    std::deque<std::optional<std::wstring>> names;
    std::deque<std::optional<std::wstring>> notes;
    std::deque<bool> confirmations;
    int questions = 0;
    int saveFailures = 0;
    int readFailures = 0;

protected:
    bool AskBookmarkName(const std::wstring& initial, std::wstring& name) override;
    bool AskNote(std::wstring& text) override;
    bool ConfirmDeleteBookmark() override;
    void ReportMarksNotSaved() override { ++saveFailures; }
    void ReportMarksNotRead() override { ++readFailures; }

public:
    std::vector<std::wstring> initialNames;  // what each name question started with
    // The export's save dialog: the paths to answer (an empty queue cancels), the names it
    // suggested, and the problems reported.
    std::deque<std::wstring> exportPaths;
    std::vector<std::wstring> suggestedNames;
    std::vector<TextId> exportProblems;

protected:
    bool AskExportPath(const std::wstring& suggested, std::wstring& path) override;
    void ReportExport(TextId problem) override { exportProblems.push_back(problem); }
};

// A user folder with its shelf document, the book records and a reading view in a host window.
class ReaderBed {
public:
    static constexpr int kBookId = 7;
    static constexpr const wchar_t* kAccount = L"1001";

    ReaderBed();
    ~ReaderBed();
    ReaderBed(const ReaderBed&) = delete;
    ReaderBed& operator=(const ReaderBed&) = delete;

    std::wstring UserFolder() const;
    std::wstring BookPath(int bookId) const;
    // Writes the test book as book kBookId and adds its record (bookmarks and notes as given).
    ShelfRecordPtr AddTestBook(MarkItems bookmarks = {}, MarkItems notes = {});
    // A record for a book file (pages read from the file when 0).
    ShelfRecordPtr AddRecord(int bookId, int pages, const std::wstring& title,
                             const std::wstring& author);
    // A new reading view (the old one goes): as after a restart of the program.
    TestPane& NewPane();

    TestPane& Pane() { return *pane_; }
    HostWindow& Host() { return *host_; }
    ShelfDocument& Shelf() { return shelf_; }
    ShelfRecordList& Records() { return records_; }
    const LanguagePacks& Texts() const { return texts_; }
    std::wstring Text(int number) const { return texts_.LangText(number); }

private:
    testsupport::TempFolder folder_;
    ShelfDocument shelf_;
    ShelfRecordList records_;
    std::vector<ShelfRecordPtr> recordList_;
    LanguagePacks texts_;
    std::unique_ptr<HostWindow> host_;
    std::unique_ptr<TestPane> pane_;
};

// Character format at a text position of a rich edit.
CHARFORMAT2W FormatAt(HWND rich, int position);
// The rich edit's text as it reads it (a picture reads as one character, paragraphs as CR).
std::wstring RichText(HWND rich);
// Number of embedded objects (pictures) of a rich edit, and their text positions.
int ObjectCount(HWND rich);
std::vector<LONG> ObjectPositions(HWND rich);
// The folder of the outside books (TOMELO_READER_BOOKS) as a Windows path with a backslash at the
// end; empty when the variable is not set.
std::wstring OutsideBooks();
std::wstring OutsideBookValue(const std::string& key);

}  // namespace readertest
