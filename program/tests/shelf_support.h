// Support of the shelf views' tests: a test window that hosts the views and records what they
// report to their owner, a message recorder, books made in memory, and pixel reads.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/window.h"
#include "ids.h"
#include "service/client.h"
#include "service/messages.h"
#include "service_support.h"
#include "shelf/shelf_views.h"
#include "store/language.h"
#include "store/shelf_document.h"
#include "support.h"

namespace shelftest {

// A program folder with an account (id "1001" until a test signs in), its shelf document, the
// English pack, a message recorder and the views' services over all of them.
class ShelfBed {
public:
    explicit ShelfBed(const std::string& baseAddress = "http://127.0.0.1:9");
    ~ShelfBed();
    testsupport::ServiceTestBed service;
    ShelfDocument document;
    shelf::ShelfServices services;

    ServiceContext& Context() { return service.Context(); }
    testsupport::RecordingMessages& Messages() { return service.Messages(); }
    std::wstring Text(TextId id) const { return service.Text(Number(id)); }
    std::wstring UserFolder() { return Context().UserFolder(); }
    // Uses another account id (after a sign-in: the session's) and opens its shelf document.
    void OpenAccount(const std::wstring& id);
};

// A visible top-level window hosting the shelf views, standing in for the main window.
class ShelfTestWindow : public tomelo::Window, public shelf::ShelfViewsOwner {
public:
    explicit ShelfTestWindow(const shelf::ShelfServices& services, int width = 980,
                             int height = 660);
    ~ShelfTestWindow() override;

    shelf::ShelfViews views;

    // What the views reported.
    std::vector<int32_t> opened;
    std::vector<int32_t> downloadRequests;
    std::vector<int32_t> bookMenus;
    std::vector<UINT> commands;
    std::wstring heading;
    int32_t openBook = 0;

    std::vector<bool> finishedSyncs;  // shelfOnly of each finished synchronisation
    int openBookLeft = 0;
    int marksRefreshed = 0;
    std::wstring picture;
    bool queueRequests = false;  // route download requests to the download list (32883)

    void OpenBook(int32_t bookId) override { opened.push_back(bookId); }
    void DownloadRequested(int32_t bookId) override {
        downloadRequests.push_back(bookId);
        if (queueRequests) views.QueueDownload(bookId);
    }
    void OpenBookLeftShelf() override { ++openBookLeft; }
    void RefreshOpenBookMarks() override { ++marksRefreshed; }
    void AccountPictureChanged(const std::wstring& path) override { picture = path; }
    void SynchronisationFinished(bool shelfOnly) override { finishedSyncs.push_back(shelfOnly); }
    void ShowBookMenu(int32_t bookId, POINT) override { bookMenus.push_back(bookId); }
    void SetShelfHeading(const std::wstring& text) override { heading = text; }
    void RunCommand(UINT command) override { commands.push_back(command); }
    int32_t OpenBookId() const override { return openBook; }
    HWND MainWindow() const override { return Hwnd(); }

    // Places the children: lists on the left, the shelf view on the right.
    void Layout();
};

// Runs the thread's messages until the condition holds; false after the time.
bool PumpUntil(const std::function<bool()>& condition, DWORD milliseconds = 60000);

// A record made in memory.
ShelfRecordPtr Book(int32_t id, const std::wstring& title, uint8_t kind = 1,
                    const std::wstring& category = L"", int32_t pages = 10,
                    const std::wstring& author = L"Author");

// A picture as PNG bytes.
std::string PngOf(Gdiplus::Bitmap& bitmap);
// A PNG of a solid colour (for covers), made with GDI+: 24 bits, or 32 with an alpha below 255.
std::string SolidPng(int width, int height, COLORREF colour, BYTE alpha = 255);

}  // namespace shelftest

namespace shelftest {

// The demo shelf of the service with covers drawn here (a few books without one, one
// downloading), for pictures of the views.
std::vector<ShelfRecordPtr> DemoShelf();
// Saves what the screen shows of a window as a PNG; false when it could not be written.
bool SaveWindowShot(HWND window, const std::wstring& path);

}  // namespace shelftest
