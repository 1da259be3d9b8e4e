// Support of the upload tests: a program folder with an account, its shelf document, a small
// category catalogue, the English pack and a message recorder behind the upload's services; a
// window that hosts the two lists as the main window does; drops made in memory; pixel reads.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/window.h"
#include "service_support.h"
#include "store/config.h"
#include "store/shelf_document.h"
#include "support.h"
#include "upload/upload_pane.h"

namespace uploadtest {

// One message the upload showed.
struct Shown {
    HWND parent = nullptr;
    ServiceMessage message;
};

// Records the messages and answers them from a queue (button 1 when it is empty).
class RecordingUploadMessages : public UploadMessages {
public:
    int Show(HWND parent, const ServiceMessage& message) override;
    std::vector<Shown> shown;
    std::deque<int> answers;
    std::vector<std::wstring> Texts() const;
    // A hook run while a message is up (before it is answered).
    std::function<void(const ServiceMessage&)> whileShown;
};

// The services over a test bed of their own (account "1001" until a test signs in). The
// catalogue: Novels (3) > Romance (17) > Modern (40); Essays (5).
class UploadBed {
public:
    explicit UploadBed(const std::string& baseAddress = "http://127.0.0.1:9");
    ~UploadBed();
    testsupport::ServiceTestBed service;
    ShelfDocument document;
    ProgramConfig config;
    RecordingUploadMessages messages;
    UploadServices services;

    std::wstring Text(TextId id) const { return service.Text(Number(id)); }
    // Signs this process's own account in (made at the first call) and opens its shelf document.
    void SignIn();
};

// A visible top-level window hosting the upload pane, standing in for the main window; it
// records the commands the lists send it.
class UploadTestWindow : public tomelo::Window {
public:
    explicit UploadTestWindow(const UploadServices& services, int width = 760, int height = 420);
    ~UploadTestWindow() override;
    UploadPane pane;
    std::vector<UINT> commands;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
};

// Details as the details dialog would confirm them.
UploadItem Details(const std::wstring& path, const std::wstring& name,
                   const std::wstring& query = L"bookCategoryId=1&level1category=11");
// A drop of the files, as the shell hands it to a window (the receiver frees it).
HDROP MakeDrop(const std::vector<std::wstring>& paths);
// Runs the thread's messages until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& condition, DWORD milliseconds = 10000);
// A file of the given size (its bytes repeat a pattern).
std::wstring MakeFile(const testsupport::TempFolder& folder, const std::wstring& name, size_t size);

// The texts of a urlencoded form, decoded ("+" is a space): name and value in order.
std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body);

// GET of a page of the service; its body as UTF-8 ("" without a reply).
std::string FetchPage(const std::string& baseAddress, const std::string& path);
// The account's home page path ("/user/home.html/" + Base64 of the marker and the id).
std::string HomePagePath(const std::wstring& accountId);
// The page text with the five HTML entities of the service turned back into characters.
std::string Unescaped(const std::string& html);
// How many documents of the name the account's home page lists as published.
int PublishedCount(const std::string& page, const std::wstring& name);

// Saves a picture of a window (screen capture) as shots\upload\NAME.png beside the test program.
bool SaveShot(HWND window, const std::wstring& name);

}  // namespace uploadtest
