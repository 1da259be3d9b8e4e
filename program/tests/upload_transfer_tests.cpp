// The queue's worker against tomelo-service (and a scripted peer for the replies the service
// does not give): uploads in order and published, a failed first step blocking the rows behind,
// a refused publication kept in the queue, a stop during the transfer, the missing file said
// once, one worker at a time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "ids.h"
#include "net_support_server.h"
#include "service/account.h"
#include "shell/helpers.h"
#include "shell/text.h"
#include "ui_support.h"
#include "upload/upload_transfer.h"
#include "upload_support.h"

namespace {

using testsupport::Service;
using testsupport::TempFolder;
using uploadtest::Details;
using uploadtest::PumpUntil;
using uploadtest::UploadBed;
using uploadtest::UploadTestWindow;

UploadState StateOf(CUplList& queue, int row) {
    const UploadItem* item = queue.Item(row);
    return item != nullptr ? item->state : static_cast<UploadState>(-1);
}

bool WorkerDone(CUplList& queue) {
    return !queue.WorkerRunning();
}

// Waits for the condition while this thread's messages stay queued.
bool WaitWithoutMessages(const std::function<bool()>& condition, DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    while (!condition()) {
        if (::GetTickCount() - start > milliseconds) return false;
        ::Sleep(5);
    }
    return true;
}

void PumpOne() {
    MSG message;
    if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Ends the test program with a message when the test's thread hangs: a deadlock fails at once
// with its cause instead of running into the test time limit.
class Watchdog {
public:
    Watchdog(DWORD milliseconds, const char* what) : what_(what), milliseconds_(milliseconds) {
        done_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] {
            if (::WaitForSingleObject(done_, milliseconds_) != WAIT_OBJECT_0) {
                std::fprintf(stderr, "watchdog: %s\n", what_);
                std::fflush(stderr);
                std::_Exit(3);
            }
        });
    }
    ~Watchdog() {
        ::SetEvent(done_);
        thread_.join();
        ::CloseHandle(done_);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    const char* what_;
    DWORD milliseconds_;
    HANDLE done_ = nullptr;
    std::thread thread_;
};

// The home page line of a published document: its name, author and state, as the page shows it.
std::string DocumentLine(const std::string& page, const std::wstring& name) {
    const std::string text = uploadtest::Unescaped(page);
    const size_t section = text.find("<h2>Published documents</h2>");
    if (section == std::string::npos) return std::string();
    std::string needle(">");
    needle += WideToUtf8(name.c_str());
    const size_t at = text.find(needle, section);
    if (at == std::string::npos) return std::string();
    const size_t end = text.find("</li>", at);
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

TEST(UploadTransfer, ThreeWaitingRowsAreUploadedInOrderAndPublished) {
    REQUIRE_SERVICE();
    UploadBed bed(Service().url);
    bed.SignIn();
    TempFolder folder;
    UploadTestWindow window(bed.services);
    CUplList& queue = window.pane.Queue();
    CUpMsgList& finished = window.pane.Finished();

    const std::wstring stem = Utf8ToWide(testsupport::UniqueName("upl").c_str());
    const std::wstring names[] = {stem + L" one", stem + L" A&B=C%D+E", stem + L" 中文书名"};
    const std::wstring authors[] = {L"Ann", L"R&D = 100% + more", L"王小明"};
    for (int i = 0; i < 3; ++i) {
        UploadItem details = Details(
            uploadtest::MakeFile(folder, L"doc" + std::to_wstring(i) + L".txt", 3000), names[i]);
        details.author = authors[i];
        details.introduction = L"First line\r\nsecond & third";
        details.publisher = L"P&publishId=9";
        ASSERT_EQ(queue.AddConfirmed(details), i);
    }

    window.pane.HandleCommand(ids::cmd::StartUpload);
    ASSERT_TRUE(PumpUntil([&] { return WorkerDone(queue); }, 120000));
    ASSERT_EQ(queue.RowCount(), 0) << "head state " << static_cast<int>(StateOf(queue, 0));
    EXPECT_EQ(queue.WorkersStarted(), 1);
    EXPECT_TRUE(bed.messages.shown.empty());
    ASSERT_EQ(finished.RowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(finished.Cell(i, CUpMsgList::kName), names[i]);
        EXPECT_EQ(finished.Cell(i, CUpMsgList::kShared), bed.Text(TextId::Yes));
        EXPECT_EQ(finished.Cell(i, CUpMsgList::kSize), L"2.9KB");
        EXPECT_EQ(finished.Cell(i, CUpMsgList::kAuthor), authors[i]);
    }

    // Published on the account's home page with the texts as typed; the first is converted
    // into a book of the shelf.
    const std::string home = uploadtest::HomePagePath(bed.service.Session().UserId());
    std::string page;
    ASSERT_TRUE(PumpUntil(
        [&] {
            page = uploadtest::FetchPage(Service().url, home);
            return DocumentLine(page, names[0]).find("on your shelf") != std::string::npos;
        },
        90000))
        << DocumentLine(page, names[0]);
    for (int i = 0; i < 3; ++i) {
        const std::string line = DocumentLine(page, names[i]);
        EXPECT_EQ(
            line.rfind(WideToUtf8((names[i] + L" — " + authors[i] + L" (shared)").c_str()), 0), 0u)
            << line;
    }
    std::string book(">");
    book += WideToUtf8(names[0].c_str());
    book += "</a> — Ann";
    EXPECT_NE(uploadtest::Unescaped(page).find(book), std::string::npos);
}

TEST(UploadTransfer, FailedFirstStepBlocksTheRowsBehindIt) {
    testsupport::ScriptedServer server(
        "HTTP/1.1 500 Internal Server Error\r\n"
        "Content-Length: 5\r\n\r\nerror");
    UploadBed bed(server.Url(""));
    TempFolder folder;
    UploadTestWindow window(bed.services);
    CUplList& queue = window.pane.Queue();
    queue.AddConfirmed(Details(uploadtest::MakeFile(folder, L"Report.PDF", 1200), L"First"));
    queue.AddConfirmed(Details(uploadtest::MakeFile(folder, L"second.docx", 1200), L"Second"));

    queue.Start();
    ASSERT_TRUE(PumpUntil([&] { return WorkerDone(queue) && queue.WorkersStarted() == 1; }));
    EXPECT_EQ(StateOf(queue, 0), UploadState::Failed);
    EXPECT_EQ(StateOf(queue, 1), UploadState::Waiting);
    EXPECT_EQ(window.pane.Finished().RowCount(), 0);
    EXPECT_TRUE(bed.messages.shown.empty());

    // One request, the file as the multipart part "file" named "a" + its extension.
    ASSERT_TRUE(server.WaitServed());
    const std::string& request = server.Received();
    EXPECT_EQ(request.rfind("POST /swfupload.do HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("Content-Type: multipart/form-data; boundary="
                           "-----------------------8c64f47716481f0\r\n"),
              std::string::npos);
    EXPECT_NE(request.find("name=\"file\"; filename=\"a.PDF\""), std::string::npos);
    EXPECT_EQ(request.find("Cookie:"), std::string::npos);

    // Another try puts it back in line.
    queue.SelectRow(0);
    EXPECT_TRUE(queue.Retry(0));
    EXPECT_EQ(StateOf(queue, 0), UploadState::Waiting);
    EXPECT_FALSE(queue.Retry(1));
}

TEST(UploadTransfer, RefusedPublicationStaysInTheQueueAsFailed) {
    REQUIRE_SERVICE();
    // Not signed in: the file is taken, the publication is refused (403).
    UploadBed bed(Service().url);
    TempFolder folder;
    UploadTestWindow window(bed.services);
    CUplList& queue = window.pane.Queue();
    UploadItem details = Details(uploadtest::MakeFile(folder, L"kept.pdf", 2000), L"Kept");
    details.tags = L"tag";
    details.author = L"Author";
    queue.AddConfirmed(details);
    queue.AddConfirmed(Details(uploadtest::MakeFile(folder, L"behind.pdf", 2000), L"Behind"));

    queue.Start();
    ASSERT_TRUE(PumpUntil([&] { return WorkerDone(queue) && queue.WorkersStarted() == 1; }, 60000));
    ASSERT_EQ(queue.RowCount(), 2);
    EXPECT_EQ(StateOf(queue, 0), UploadState::Failed);
    EXPECT_EQ(queue.Item(0)->tags, L"tag");
    EXPECT_EQ(queue.Item(0)->author, L"Author");
    EXPECT_EQ(StateOf(queue, 1), UploadState::Waiting);
    EXPECT_EQ(window.pane.Finished().RowCount(), 0);
    // Stored as a queued entry: it comes back after the next start.
    const std::vector<UploadRecord> records = window.pane.QueueRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, L"Kept");
}

TEST(UploadTransfer, StopDuringTheTransferPutsTheRowBackToWaiting) {
    REQUIRE_SERVICE();
    UploadBed bed(Service().url);
    bed.SignIn();
    TempFolder folder;
    UploadTestWindow window(bed.services);
    CUplList& queue = window.pane.Queue();
    const std::wstring name = Utf8ToWide(testsupport::UniqueName("stop").c_str());
    queue.AddConfirmed(Details(uploadtest::MakeFile(folder, L"big.pdf", 3'000'000), name));

    queue.Start();
    ASSERT_TRUE(PumpUntil([&] {
        const UploadItem* item = queue.Item(0);
        return item != nullptr && item->done > 0 && item->state == UploadState::Uploading;
    }));
    EXPECT_EQ(queue.Item(0)->total, 3'000'000);
    window.pane.HandleCommand(ids::cmd::StopUpload);
    // The worker's last hand-offs are taken one by one, and its end is awaited without taking
    // the notice it posts last: the new start below then comes before that notice, as a quick
    // Stop, Start of the user's may. (An old notice taken for the new worker once deadlocked.)
    const DWORD stopped = ::GetTickCount();
    while (queue.WorkerRunning() && ::GetTickCount() - stopped < 20000) {
        if (!WaitWithoutMessages([&] { return WorkerDone(queue); }, 300)) {
            PumpOne();
        }
    }
    ASSERT_TRUE(WorkerDone(queue));
    ASSERT_EQ(queue.RowCount(), 1);
    EXPECT_EQ(StateOf(queue, 0), UploadState::Waiting);
    EXPECT_EQ(queue.Item(0)->done, 0);
    EXPECT_EQ(window.pane.Finished().RowCount(), 0);
    // An empty bar: no "done" part at the left of the progress cell.
    const RECT bar{
        static_cast<LONG>(queue.Send(LVM_GETCOLUMNWIDTH, 0) + queue.Send(LVM_GETCOLUMNWIDTH, 1)), 0,
        0, 0};
    RECT row{};
    row.left = LVIR_BOUNDS;
    queue.Send(LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    const uitest::Capture pixels(queue.Hwnd());
    const COLORREF todo = pixels.At(bar.left + 60, row.top + 8);
    EXPECT_EQ(pixels.At(bar.left + 5, row.top + 8), todo);

    // A new start uploads it from the beginning.
    Watchdog watchdog(150000, "the new start deadlocked");
    queue.Start();
    ASSERT_TRUE(PumpUntil([&] { return WorkerDone(queue); }, 120000));
    ASSERT_EQ(queue.RowCount(), 0) << "state " << static_cast<int>(StateOf(queue, 0));
    EXPECT_EQ(queue.WorkersStarted(), 2);
    ASSERT_EQ(window.pane.Finished().RowCount(), 1);
    EXPECT_EQ(window.pane.Finished().Cell(0, CUpMsgList::kName), name);
}

TEST(UploadTransfer, MissingFileIsSaidOnceAndTheWorkerEnds) {
    UploadBed bed;
    TempFolder folder;
    UploadTestWindow window(bed.services);
    CUplList& queue = window.pane.Queue();
    const std::wstring gone = folder / L"gone.pdf";
    queue.AddConfirmed(Details(gone, L"Gone"));
    queue.AddConfirmed(Details(uploadtest::MakeFile(folder, L"here.pdf", 100), L"Here"));

    queue.Start();
    ASSERT_TRUE(PumpUntil([&] { return WorkerDone(queue) && queue.WorkersStarted() == 1; }));
    ASSERT_EQ(bed.messages.shown.size(), 1u);
    EXPECT_EQ(bed.messages.shown[0].message.text, bed.Text(TextId::UploadFileMissing) + gone);
    EXPECT_EQ(bed.messages.shown[0].message.icon, static_cast<UINT>(IDI_MSG_WARNING));
    EXPECT_EQ(StateOf(queue, 0), UploadState::Waiting);
    EXPECT_EQ(StateOf(queue, 1), UploadState::Waiting);
}

TEST(UploadTransfer, StartWhileAWorkerRunsStartsNoSecondWorker) {
    REQUIRE_SERVICE();
    UploadBed bed(Service().url);
    bed.SignIn();
    TempFolder folder;
    UploadTestWindow window(bed.services);
    CUplList& queue = window.pane.Queue();
    const std::wstring stem = Utf8ToWide(testsupport::UniqueName("once").c_str());
    for (int i = 0; i < 2; ++i) {
        queue.AddConfirmed(
            Details(uploadtest::MakeFile(folder, L"d" + std::to_wstring(i) + L".pdf", 1'000'000),
                    stem + std::to_wstring(i)));
    }
    queue.Start();
    ASSERT_TRUE(PumpUntil([&] { return StateOf(queue, 0) == UploadState::Uploading; }));
    queue.Start();
    queue.Start();
    EXPECT_EQ(queue.WorkersStarted(), 1);
    ASSERT_TRUE(PumpUntil([&] { return queue.RowCount() == 0 && WorkerDone(queue); }, 120000));
    // Each document once, in order (a start asked for during the run follows it, finding
    // nothing left).
    ASSERT_EQ(window.pane.Finished().RowCount(), 2);
    EXPECT_EQ(window.pane.Finished().Cell(0, CUpMsgList::kName), stem + L"0");
    EXPECT_EQ(window.pane.Finished().Cell(1, CUpMsgList::kName), stem + L"1");
    EXPECT_LE(queue.WorkersStarted(), 2);
}

TEST(UploadTransfer, ThePartNamesTheFileByItsOwnExtensionAlone) {
    TempFolder folder;
    // A folder with a dot in its name: the extension search stays inside the file's name.
    const std::wstring dotted = folder.Path() + L"my.documents\\";
    ASSERT_TRUE(::CreateDirectoryW(dotted.c_str(), nullptr));
    struct Case {
        std::wstring file;
        std::string partName;
    };
    const Case cases[] = {{L"report", "a"}, {L"x.docx", "a.docx"}, {L"two.dots.PDF", "a.PDF"}};
    for (const Case& c : cases) {
        const std::wstring path = dotted + c.file;
        ASSERT_TRUE(testsupport::WriteBytes(path, std::string(1200, 'd')));
        testsupport::ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nt.nm");
        std::wstring tempName;
        EXPECT_EQ(SendUploadFile(server.Url(""), path, nullptr, nullptr, {}, tempName), 200);
        EXPECT_EQ(tempName, L"t.nm");
        ASSERT_TRUE(server.WaitServed());
        const std::string& request = server.Received();
        EXPECT_NE(request.find("filename=\"" + c.partName + "\"\r\n"), std::string::npos)
            << request.substr(0, 400);
        EXPECT_EQ(request.find("documents"), std::string::npos) << "the path left the machine";
        // The announced length is the body's.
        const size_t body = request.find("\r\n\r\n") + 4;
        EXPECT_NE(request.find("Content-Length: " + std::to_string(request.size() - body) + "\r\n"),
                  std::string::npos);
    }
}

TEST(UploadTransfer, RepliesBeyondTheBoundAreNotRead) {
    TempFolder folder;
    const std::wstring path = uploadtest::MakeFile(folder, L"big-reply.pdf", 1200);
    // A complete reply, one byte over the bound, to either step.
    const std::string body(kMaxUploadReply + 1, 'n');
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    {
        testsupport::ScriptedServer server(reply);
        std::wstring tempName;
        EXPECT_EQ(SendUploadFile(server.Url(""), path, nullptr, nullptr, {}, tempName), 0);
        EXPECT_TRUE(tempName.empty());
    }
    {
        testsupport::ScriptedServer server("HTTP/1.1 302 Found\r\nContent-Length: " +
                                           std::to_string(body.size()) + "\r\n\r\n" + body);
        EXPECT_EQ(SendPublication(server.Url(""), "cookie", "bookName=x", {}), 0);
    }
    // At the bound the reply is read.
    testsupport::ScriptedServer server(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxUploadReply) + "\r\n\r\n" +
        std::string(kMaxUploadReply, 'n'));
    std::wstring tempName;
    EXPECT_EQ(SendUploadFile(server.Url(""), path, nullptr, nullptr, {}, tempName), 200);
    EXPECT_EQ(tempName.size(), static_cast<size_t>(kMaxUploadReply));
}

TEST(UploadTransfer, AWorkerThatFailsStillEndsAndItsHeadIsFailed) {
    UploadBed bed;
    TempFolder folder;
    UploadTestWindow window(bed.services);
    CUplList& queue = window.pane.Queue();
    queue.AddConfirmed(Details(uploadtest::MakeFile(folder, L"first.pdf", 1200), L"First"));
    queue.AddConfirmed(Details(uploadtest::MakeFile(folder, L"second.pdf", 1200), L"Second"));
    int calls = 0;
    CUplList::TransferSteps steps;
    steps.sendFile = [&calls](const std::string&, const std::wstring&, INet::ProgressCallback,
                              void*, const tomelo::StopToken&, std::wstring&) -> int {
        ++calls;
        throw std::bad_alloc();
    };
    steps.publish = [](const std::string&, const std::string&, const std::string&,
                       const tomelo::StopToken&) { return 302; };
    queue.SetTransferSteps(steps);

    queue.Start();
    ASSERT_TRUE(PumpUntil([&] { return WorkerDone(queue); }));
    // The worker's end notice reaches this thread.
    PumpUntil([&] { return StateOf(queue, 0) != UploadState::Uploading; }, 5000);
    EXPECT_EQ(StateOf(queue, 0), UploadState::Failed) << "left as it was while uploading";
    EXPECT_EQ(StateOf(queue, 1), UploadState::Waiting);
    EXPECT_EQ(calls, 1);
    // The end notice came: a start runs a new worker, which passes the failed head over.
    queue.Start();
    ASSERT_TRUE(PumpUntil([&] { return WorkerDone(queue) && queue.WorkersStarted() == 2; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(queue.Retry(0));
}

}  // namespace
