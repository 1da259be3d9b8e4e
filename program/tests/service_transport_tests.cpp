// The shelf, download, bookmark and note transports: against the running tomelo-service for the
// real exchanges, and against a scripted peer for replies the service does not give.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <atomic>
#include <cwctype>
#include <functional>
#include <memory>
#include <thread>

#include "net_support_server.h"
#include "service/account.h"
#include "service/download.h"
#include "service/marks.h"
#include "service/shelf_sync.h"
#include "service/streams.h"
#include "service_support.h"
#include "shell/files.h"
#include "shell/iwinapp.h"
#include "shell/shelf_record.h"
#include "shell/text.h"
#include "store/shelf_document.h"
#include "support.h"
#include "tomelodll.h"

namespace {

using testsupport::ReadBytes;
using testsupport::ScriptedServer;
using testsupport::Service;
using testsupport::ServiceTestBed;

using testsupport::GdiplusSession;
using testsupport::Reply;
using testsupport::SignInDemo;

// Records what a download shows; onRedraw plays the user (or a synchronisation) during the
// transfer.
class RecordingView : public DownloadView {
public:
    // States are appended and not overwritten, so a test can compare the whole sequence across
    // several runs with one view. For example {216, 216, 217} is a paused run followed by one that
    // finished.
    void ShowState(int32_t, TextId state) override { states.push_back(Number(state)); }
    void ShowTotal(int32_t, const std::wstring& text) override { total = text; }
    // Keeps both the latest speed, which a finished download leaves empty, and the full list of
    // reports, because the resume test has to look at the first one, which is overwritten in speed
    // soon after.
    void ShowSpeed(int32_t, const std::wstring& text) override {
        speed = text;
        speeds.push_back(text);
    }
    void ShowRemaining(int32_t, const std::wstring& text) override { remaining = text; }
    // The counter goes up before the callback runs, so onRedraw sees the current call already
    // counted: redraws == 2 means "during the second call". The callback runs inside Redraw, so
    // whatever it changes is in place before the transfer goes on.
    void Redraw(int32_t bookId) override {
        ++redraws;
        if (onRedraw) {
            onRedraw(bookId);
        }
    }
    std::vector<int> states;
    std::wstring total, speed, remaining;
    std::vector<std::wstring> speeds;
    int redraws = 0;
    std::function<void(int32_t bookId)> onRedraw;
};

// A list of the given records.
std::unique_ptr<ShelfRecordList> ListOf(std::vector<ShelfRecordPtr> records) {
    // The list is built on the heap, so its address stays the same for callbacks and worker
    // threads that hold a reference to it. The caller's unique_ptr has to outlive them.
    auto list = std::make_unique<ShelfRecordList>();
    list->Fill(std::move(records));
    return list;
}

// Makes a new record object on each call, even for an id that was used before. The refill test
// relies on this to tell the record that was dropped from the one that took its place.
ShelfRecordPtr Book(int32_t id, const std::wstring& title) {
    return std::make_shared<ShelfRecord>(id, 1, 10, title, L"", L"");
}

// The user pauses once the book's current record has received more than the bytes.
std::function<void(int32_t)> PauseAfter(const ShelfRecordList& records, int32_t bytes) {
    // The list is captured by reference and has to outlive the returned callback. The done flag is
    // the callback's own state, hence mutable: it lets the pause happen only once, so a later
    // resume with the same callback would run on.
    return [&records, bytes, done = false](int32_t id) mutable {
        // Looked up by id at each report instead of once, so the pause reaches the record the list
        // holds now, even after a refill. Find gives null for a book that is gone, which the next
        // condition covers.
        ShelfRecordPtr record = records.Find(id);
        if (!done && record && record->ReceivedBytes() > bytes) {
            record->SetDownloadState(kPaused);  // the window thread's toggle
            done = true;
        }
    };
}

// Goes from a real fetch to the cache file and back: the same fill callback serves both the
// network fetch and the cache load, so the two results can be compared directly.
TEST(ShelfSync, FetchWritesTheCacheAndFillsTheShelf) {
    REQUIRE_SERVICE();
    ServiceTestBed bed(Service().url);
    SignInDemo(bed);
    std::vector<std::pair<uint32_t, std::wstring>> books;
    // Copies ids and titles out of the list during the call, so the test needs nothing from the
    // list once the fetch has returned. Clearing first makes a repeated call replace the books and
    // not append to them.
    auto fill = [&books](const ShelfList& list) {
        books.clear();
        for (uint32_t i = 0; i < list.count; ++i) {
            books.emplace_back(list.entries[i].bookid, Utf8ToWide(list.entries[i].title));
        }
    };
    EXPECT_EQ(FetchShelf(bed.Context(), false, fill), ShelfFetchResult::Updated);
    ASSERT_EQ(books.size(), 8u);
    EXPECT_EQ(books[0].first, 1u);
    EXPECT_EQ(books[0].second, L"The Lighthouse Keeper");
    EXPECT_TRUE(bed.Messages().shown.empty());
    const std::string cache = ReadBytes(bed.Context().UserFolder() + L"shelf.res");
    // Stops the test on a missing or tiny file, since the next line indexes the first byte.
    ASSERT_GT(cache.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(cache[0]), 0x78);  // the zlib payload, without status digits

    // The cache gives the same shelf at the next start.
    const auto fetched = books;
    // Emptied so that the comparison below can only succeed through what the cache load fills in.
    books.clear();
    EXPECT_TRUE(LoadShelfCache(bed.Context(), fill));
    EXPECT_EQ(books, fetched);

    // The account picture.
    EXPECT_TRUE(FetchAccountPicture(bed.Context(), false));
    // rfind with start position 0 can match only at the beginning, so this is a prefix test: the
    // saved file has to start with the PNG signature.
    EXPECT_EQ(ReadBytes(bed.Context().UserFolder() + L"face.user").rfind("\x89PNG", 0), 0u);
}

TEST(ShelfSync, FailuresKeepTheCacheAndSpeakUnlessQuiet) {
    REQUIRE_SERVICE();
    ServiceTestBed bed(Service().url);
    // A fresh account has no books, which is how the real service is brought to answer with an
    // empty shelf. The unique name keeps a second run against the same service from colliding with
    // the first.
    const std::string name = testsupport::UniqueName("empty");
    ASSERT_TRUE(testsupport::CreateAccount(Service().url, name, name, "secret-4"));
    ASSERT_EQ(SignIn(bed.Context(), AnsiToWide(name.c_str()), L"secret-4").result,
              SignInResult::SignedIn);
    // Drops anything the sign-in showed, so the lists compared below hold only messages of the
    // fetches.
    bed.Messages().shown.clear();
    const std::wstring cache = bed.Context().UserFolder() + L"shelf.res";
    CreateFolderPath(bed.Context().UserFolder());
    // The text is a marker, not a real payload: if any failing fetch wrote the cache, even with an
    // empty file, the later comparisons with "previous" would show it.
    ASSERT_TRUE(testsupport::WriteBytes(cache, "previous"));

    int fills = 0;
    auto fill = [&fills](const ShelfList&) { ++fills; };
    // An empty shelf (402): the status text, the full-width comma and text 45.
    EXPECT_EQ(FetchShelf(bed.Context(), true, fill), ShelfFetchResult::NotUpdated);
    EXPECT_TRUE(bed.Messages().shown.empty());
    EXPECT_EQ(FetchShelf(bed.Context(), false, fill), ShelfFetchResult::NotUpdated);
    EXPECT_EQ(bed.Messages().Texts(),
              std::vector<std::wstring>{bed.Text(135) + L"\xFF0C" + bed.Text(45)});
    EXPECT_EQ(fills, 0);
    EXPECT_EQ(ReadBytes(cache), "previous");

    // No service at all.
    bed.Context().baseAddress = "http://127.0.0.1:" + std::to_string(testsupport::UnusedPort());
    bed.Messages().shown.clear();
    // Both fetches fail in the same way, but only one message is expected after them: the quiet
    // one returns its result without showing anything.
    EXPECT_EQ(FetchShelf(bed.Context(), true, fill), ShelfFetchResult::NoReply);
    EXPECT_EQ(FetchShelf(bed.Context(), false, fill), ShelfFetchResult::NoReply);
    EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{bed.Text(45)});
    // The picture is fetched from an address held in the session and not from baseAddress, so it
    // is pointed at the unused port separately to make this fetch fail as well.
    bed.Session().StoreSessionValue(AccountSession::Value::Header,
                                    AnsiToWide(bed.Context().baseAddress.c_str()) + L"/picture");
    EXPECT_FALSE(FetchAccountPicture(bed.Context(), false));
    EXPECT_EQ(bed.Messages().Texts().back(), bed.Text(192));
    EXPECT_EQ(bed.Messages().shown.back().beep, kBeepError);
    EXPECT_EQ(ReadBytes(cache), "previous");
}

TEST(ShelfSync, ReplyCutShortKeepsTheCacheAndTheShelf) {
    ServiceTestBed bed("");
    // There is no sign-in here. The user id is set by hand so that there is a user folder for the
    // cache, and the address follows once a scripted server has its port.
    bed.Session().SetUserId(L"77");
    const std::wstring cache = bed.Context().UserFolder() + L"shelf.res";
    CreateFolderPath(bed.Context().UserFolder());
    ASSERT_TRUE(testsupport::WriteBytes(cache, "previous"));
    // Runs quiet first, then loud. The messages are checked only after the loop, where exactly one
    // text 45 must have come from the two passes.
    for (const bool quiet : {true, false}) {
        // The connection ends after 4 of 100 announced bytes.
        ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n403\x78\x9c\x01\x02");
        // The reply opens with status digits and the start of a zlib stream, so it looks like a
        // shelf. Only the announced length shows that it is incomplete, and the fetch has to
        // report NoReply without calling fill.
        bed.Context().baseAddress = server.Url("");
        int fills = 0;
        EXPECT_EQ(FetchShelf(bed.Context(), quiet, [&fills](const ShelfList&) { ++fills; }),
                  ShelfFetchResult::NoReply);
        EXPECT_EQ(fills, 0);
        EXPECT_EQ(ReadBytes(cache), "previous");
    }
    EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{bed.Text(45)});
}

TEST(Download, PausedByProgressAndResumedToTheSameBytes) {
    REQUIRE_SERVICE();
    ASSERT_FALSE(Service().book1File.empty());
    const std::string expected = ReadBytes(Service().book1File);
    // The pause comes after 100000 bytes. A book of more than 500000 leaves enough still to arrive
    // for the transfer to be stopped in the middle and not to finish first.
    ASSERT_GT(expected.size(), 500000u) << "the fixture makes book 1 large";
    // GDI+ has to be running when the cover is decoded. Declared before the records, the session
    // is also destroyed after them, so no cover outlives it.
    GdiplusSession gdiplus;
    ServiceTestBed bed(Service().url);
    SignInDemo(bed);
    auto records = ListOf({Book(1, L"The Lighthouse Keeper")});
    ShelfRecordPtr record = records->Find(1);
    // A toggle acts on the state it finds: from kPaused it starts or resumes the transfer, while
    // from kNotDownloaded it would only change the book to paused.
    record->SetDownloadState(kPaused);
    const DownloadPaths paths = PathsOfBook(bed.Context(), 1);

    ShelfDocument document;
    ASSERT_TRUE(document.OpenOrCreateShelf(bed.ProgramFolder(), bed.Session().UserId()));
    int stored = -1;

    RecordingView view;
    view.onRedraw = PauseAfter(*records, 100000);
    // The call runs the whole transfer on this thread and returns when it has ended, so the state,
    // the document and the files can be checked straight afterwards without waiting.
    ToggleDownload(bed.Context(), *records, 1, &document, view);
    EXPECT_EQ(record->DownloadState(), kPaused);
    ASSERT_TRUE(document.GetDownloadEntry(1, nullptr, &stored, nullptr));
    EXPECT_EQ(stored, kDownloading);  // the pause itself is the toggle's (the window's) to write
    EXPECT_FALSE(FileExists(paths.book));
    const std::string partial = ReadBytes(paths.partial);
    ASSERT_GT(partial.size(), 100000u);
    ASSERT_LT(partial.size(), expected.size());
    // The partial file must be an exact beginning of the book, without the reply's status digits.
    // The resume appends at the offset given by the file's size, so one stray byte would shift
    // everything after it.
    EXPECT_EQ(partial, expected.substr(0, partial.size()));
    EXPECT_EQ(record->TotalBytes(), static_cast<int32_t>(expected.size()));
    // Only the start is shown. A pause set on the record from outside adds no state of its own
    // here, whereas pausing through ToggleDownload shows 215.
    EXPECT_EQ(view.states, std::vector<int>{216});
    EXPECT_TRUE(bed.Messages().shown.empty());

    // Resumed in the same run after a long while: the run measures its total again and its
    // speed from its own start, not from the paused run's last report.
    record->SetLastProgressTime(::GetTickCount() - 20u * 24 * 3600 * 1000);  // twenty days ago
    // Twenty days are 1,728,000,000 ms, which fits in 32 bits, and the unsigned subtraction wraps
    // correctly even if the machine started more recently. Clearing the total and the speeds
    // leaves only what the resumed run reports.
    view.total.clear();
    view.speeds.clear();
    view.onRedraw = nullptr;
    ToggleDownload(bed.Context(), *records, 1, &document, view);
    EXPECT_EQ(record->DownloadState(), kDownloaded);
    ASSERT_TRUE(document.GetDownloadEntry(1, nullptr, &stored, nullptr));
    EXPECT_EQ(stored, kDownloaded);
    EXPECT_EQ(record->ReceivedBytes(), record->TotalBytes());
    EXPECT_EQ(record->TotalBytes(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(view.total, FormatByteSize(expected.size()));
    // The first report's piece over the twenty-day-old interval would be well under a byte per
    // second (any piece of this run, however small, over its own few milliseconds is more).
    ASSERT_FALSE(view.speeds.empty());
    const std::wstring& first = view.speeds.front();
    EXPECT_TRUE(first != L"0.0B/s" && first != L"0B/s") << first;
    EXPECT_FALSE(FileExists(paths.partial));
    EXPECT_EQ(ReadBytes(paths.book), expected);
    // The view was not cleared of states, so the list covers both runs: 216 from the paused one,
    // then 216 and 217 from the one that finished.
    EXPECT_EQ(view.states, (std::vector<int>{216, 216, 217}));
    EXPECT_EQ(view.remaining, L"");
    EXPECT_EQ(view.speed, L"");
    EXPECT_TRUE(record->Cover() != nullptr) << "the cover is read from the new book";
    // Its bookmarks and notes came with it.
    ASSERT_TRUE(record->Bookmarks() != nullptr);
    EXPECT_EQ(record->Bookmarks()->size(), 2u);
    ASSERT_TRUE(record->Notes() != nullptr);
    EXPECT_EQ(record->Notes()->size(), 2u);
    EXPECT_TRUE(bed.Messages().shown.empty());

    // A downloaded book stays as it is; a book without a record is left alone.
    ToggleDownload(bed.Context(), *records, 1, nullptr, view);
    ToggleDownload(bed.Context(), *records, 2, nullptr, view);
    EXPECT_EQ(view.states.size(), 3u);
}

TEST(Download, RefilledRecordsDuringADownloadKeepThePauseAndGetTheFinish) {
    REQUIRE_SERVICE();
    const std::string expected = ReadBytes(Service().book1File);
    GdiplusSession gdiplus;
    ServiceTestBed bed(Service().url);
    SignInDemo(bed);
    ShelfRecordList records;
    // Two books, so that the refill can also swap their order. The running download then has to
    // find its record by id and cannot rely on a position in the list.
    records.Fill({Book(1, L"The Lighthouse Keeper"), Book(2, L"山中岁月")});
    const ShelfRecordPtr first = records.Find(1);
    first->SetDownloadState(kPaused);

    // A synchronisation refills the records once the transfer is under way; the user then
    // pauses on the new record.
    ShelfRecordPtr second;
    RecordingView view;
    // Has two stages. At the second redraw the list gets new record objects. Later the pause is
    // set on the new one, which happens only if the transfer's byte count and kDownloading state
    // have reached it. If updates still went to the old record, the download would run to its end.
    view.onRedraw = [&](int32_t) {
        if (!second && view.redraws == 2) {  // the first progress report
            records.Fill({Book(2, L"山中岁月"), Book(1, L"The Lighthouse Keeper")});
            second = records.Find(1);
        } else if (second && second->ReceivedBytes() > 200000 &&
                   second->DownloadState() == kDownloading) {
            second->SetDownloadState(kPaused);
        }
    };
    ToggleDownload(bed.Context(), records, 1, nullptr, view);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->DownloadState(), kPaused) << "the pause on the new record stopped it";
    const DownloadPaths paths = PathsOfBook(bed.Context(), 1);
    EXPECT_FALSE(FileExists(paths.book));
    EXPECT_LT(ReadBytes(paths.partial).size(), expected.size());

    // Resumed, and refilled again meanwhile: the finish lands on the record the shelf has now.
    ShelfRecordPtr third;
    // The counter runs on across transfers, so it is set back to zero for the second redraw of
    // this run to be recognised. The later run below does the same.
    view.redraws = 0;
    view.onRedraw = [&](int32_t) {
        if (!third && view.redraws == 2) {
            records.Fill({Book(1, L"The Lighthouse Keeper")});
            third = records.Find(1);
        }
    };
    ToggleDownload(bed.Context(), records, 1, nullptr, view);
    ASSERT_TRUE(third);
    EXPECT_EQ(ReadBytes(paths.book), expected);
    // The new record has to receive everything the finish sets: state, byte count, cover and
    // marks. The transfer began with a different object, so a pointer kept from its start would
    // update the wrong one.
    EXPECT_EQ(third->DownloadState(), kDownloaded);
    EXPECT_EQ(third->ReceivedBytes(), static_cast<int32_t>(expected.size()));
    EXPECT_TRUE(third->Cover() != nullptr);
    ASSERT_TRUE(third->Bookmarks() != nullptr);
    EXPECT_EQ(third->Bookmarks()->size(), 2u);
    EXPECT_TRUE(second->Cover() == nullptr) << "the dropped record got nothing";
    EXPECT_TRUE(second->Bookmarks()->empty());

    // A book that left the shelf during its download stops, keeping what arrived.
    ASSERT_TRUE(::DeleteFileW(paths.book.c_str()));
    // The book file has been removed and the state set back to paused, so the toggle starts a new
    // transfer, and a book file found afterwards could only come from this run.
    third->SetDownloadState(kPaused);
    view.redraws = 0;
    view.onRedraw = [&](int32_t) {
        if (view.redraws == 2) {
            // The refill leaves out book 1, so from here on the lookup by id finds nothing. The
            // transfer must take that as a stop: no rename to the book file, no message, and the
            // bytes so far stay in the partial file.
            records.Fill({Book(2, L"山中岁月")});
        }
    };
    ToggleDownload(bed.Context(), records, 1, nullptr, view);
    EXPECT_FALSE(FileExists(paths.book));
    const std::string kept = ReadBytes(paths.partial);
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), expected.size());
    EXPECT_TRUE(bed.Messages().shown.empty());
}

TEST(Download, AFailedRenameKeepsTheWholeBookForTheNextToggle) {
    REQUIRE_SERVICE();
    const std::string expected = ReadBytes(Service().book1File);
    GdiplusSession gdiplus;
    ServiceTestBed bed(Service().url);
    SignInDemo(bed);
    auto records = ListOf({Book(1, L"The Lighthouse Keeper")});
    ShelfRecordPtr record = records->Find(1);
    record->SetDownloadState(kPaused);
    const DownloadPaths paths = PathsOfBook(bed.Context(), 1);
    // A folder where the book file should go: the rename cannot replace it.
    CreateFolderPath(paths.book + L"\\");
    // Confirms that the obstacle is really there. Without it the rename would succeed and the
    // checks below would have no failure to look at.
    ASSERT_TRUE(testsupport::PathExists(paths.book));

    RecordingView view;
    ToggleDownload(bed.Context(), *records, 1, nullptr, view);
    EXPECT_EQ(record->DownloadState(), kFailed);
    EXPECT_EQ(view.states, (std::vector<int>{216, 225}));
    EXPECT_EQ(ReadBytes(paths.partial), expected) << "the finished download is kept";
    EXPECT_EQ(bed.Messages().Texts(),
              std::vector<std::wstring>{bed.Text(53) + L"The Lighthouse Keeper" + bed.Text(54)});

    // Once the way is free the next toggle completes it without asking the service again.
    ASSERT_TRUE(::RemoveDirectoryW(paths.book.c_str()));
    // With no service to ask, the book can only be completed from the partial file already on
    // disk. A request for its bytes would fail and leave the state at kFailed.
    bed.Context().baseAddress = "http://127.0.0.1:" + std::to_string(testsupport::UnusedPort());
    bed.Messages().shown.clear();
    ToggleDownload(bed.Context(), *records, 1, nullptr, view);
    EXPECT_EQ(record->DownloadState(), kDownloaded);
    EXPECT_EQ(ReadBytes(paths.book), expected);
    // The partial file becomes the book file, so it must be gone. The book counts as downloaded
    // although both mark fetches that follow fail.
    EXPECT_FALSE(FileExists(paths.partial));
    // The bookmark and note fetches of the finish find no service: their messages only.
    EXPECT_EQ(bed.Messages().Texts(),
              (std::vector<std::wstring>{bed.Text(59),
                                         bed.Text(62) + L"The Lighthouse Keeper" + bed.Text(54)}));
}

TEST(Download, AWholeBookLeftInThePartialFileAfterARestartIsFetchedAgain) {
    // After a failed rename and a restart the records know no totals: the resume asks at the
    // book's end, which the service refuses. The run starts again from the beginning instead of
    // refusing every later try.
    REQUIRE_SERVICE();
    const std::string expected = ReadBytes(Service().book1File);
    GdiplusSession gdiplus;
    ServiceTestBed bed(Service().url);
    SignInDemo(bed);
    const DownloadPaths paths = PathsOfBook(bed.Context(), 1);
    CreateFolderPath(bed.Context().UserFolder());
    // The whole book, and more than the book (the service has since replaced it).
    for (const std::string& held : {expected, expected + "more"}) {
        // A new list for each pass gives records without a total, as after a restart. With a known
        // total the partial file could be recognised as complete, and the service would not be
        // asked.
        auto records = ListOf({Book(1, L"The Lighthouse Keeper")});
        ShelfRecordPtr record = records->Find(1);
        record->SetDownloadState(kPaused);
        ::DeleteFileW(paths.book.c_str());
        ASSERT_TRUE(testsupport::WriteBytes(paths.partial, held));

        RecordingView view;
        ToggleDownload(bed.Context(), *records, 1, nullptr, view);
        EXPECT_EQ(record->DownloadState(), kDownloaded) << held.size();
        // Compared inside EXPECT_TRUE so that a mismatch prints only the held size and not two
        // books of more than half a megabyte each. The equality also shows that the held bytes
        // were replaced, not extended.
        EXPECT_TRUE(ReadBytes(paths.book) == expected) << held.size();
        EXPECT_FALSE(FileExists(paths.partial));
        EXPECT_TRUE(bed.Messages().shown.empty())
            << held.size() << testing::PrintToString(bed.Messages().Texts());
    }
}

TEST(Download, AStopEndsTheTransferAsAPause) {
    REQUIRE_SERVICE();
    const std::string expected = ReadBytes(Service().book1File);
    ServiceTestBed bed(Service().url);
    SignInDemo(bed);
    auto records = ListOf({Book(1, L"The Lighthouse Keeper")});
    ShelfRecordPtr record = records->Find(1);
    const DownloadPaths paths = PathsOfBook(bed.Context(), 1);
    ShelfDocument document;
    ASSERT_TRUE(document.OpenOrCreateShelf(bed.ProgramFolder(), bed.Session().UserId()));

    // Stopped at a progress report.
    {
        record->SetDownloadState(kPaused);
        tomelo::StopSource stop;
        RecordingView view;
        view.onRedraw = [&](int32_t) {
            if (record->ReceivedBytes() > 100000) {
                stop.RequestStop();
            }
        };
        ToggleDownload(bed.Context(), *records, 1, &document, view, stop.Token());
        EXPECT_EQ(record->DownloadState(), kPaused);
        int stored = -1;
        ASSERT_TRUE(document.GetDownloadEntry(1, nullptr, &stored, nullptr));
        EXPECT_EQ(stored, kPaused);
        const std::string partial = ReadBytes(paths.partial);
        ASSERT_GT(partial.size(), 100000u);
        ASSERT_LT(partial.size(), expected.size());
        EXPECT_EQ(partial, expected.substr(0, partial.size()));
    }
    // Stopped while the receive waits on a silent service: it ends at once, not at the
    // receive limit.
    {
        ::DeleteFileW(paths.partial.c_str());
        ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n305abc",
                              ScriptedServer::After::Hold);
        bed.Context().baseAddress = server.Url("");
        record->SetDownloadState(kPaused);
        record->SetReceivedBytes(0);
        tomelo::WorkerThread worker;
        RecordingView view;
        ASSERT_TRUE(worker.Start([&](const tomelo::StopToken& stop) {
            ToggleDownload(bed.Context(), *records, 1, &document, view, stop);
            return 0u;
        }));
        // Once the reply's three book bytes have arrived the transfer waits for the rest.
        const DWORD arrival = ::GetTickCount();
        while (record->ReceivedBytes() < 3 && ::GetTickCount() - arrival < 60000) {
            ::Sleep(10);
        }
        const DWORD start = ::GetTickCount();
        EXPECT_TRUE(worker.StopAndWait(10000));
        EXPECT_LT(::GetTickCount() - start, 3000u);
        EXPECT_EQ(record->DownloadState(), kPaused);
        EXPECT_EQ(ReadBytes(paths.partial), "abc");
    }
    EXPECT_TRUE(bed.Messages().shown.empty());
}

TEST(Download, RefusalsAndFailuresLeaveThePartialFile) {
    REQUIRE_SERVICE();
    ServiceTestBed bed(Service().url);
    SignInDemo(bed);
    // A book the service does not have: a bare refusal code, text 227, nothing written.
    auto records = ListOf({Book(999, L"Missing"), Book(2, L"山中岁月")});
    ShelfRecordPtr missing = records->Find(999);
    missing->SetDownloadState(kPaused);
    RecordingView view;
    ToggleDownload(bed.Context(), *records, 999, nullptr, view);
    EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{bed.Text(227)});
    EXPECT_EQ(bed.Messages().shown[0].beep, kBeepError);
    EXPECT_EQ(missing->DownloadState(), kNotDownloaded);
    EXPECT_EQ(view.states, (std::vector<int>{216, 218}));
    const DownloadPaths paths = PathsOfBook(bed.Context(), 999);
    EXPECT_FALSE(FileExists(paths.partial));

    // A refusal with a body: the partial file is not touched by it.
    ShelfRecordPtr book = records->Find(2);
    const DownloadPaths bookPaths = PathsOfBook(bed.Context(), 2);
    ASSERT_TRUE(testsupport::WriteBytes(bookPaths.partial, "kept"));
    {
        ScriptedServer server(Reply("208 the book is not on your shelf"));
        bed.Context().baseAddress = server.Url("");
        book->SetDownloadState(kPaused);
        bed.Messages().shown.clear();
        ToggleDownload(bed.Context(), *records, 2, nullptr, view);
        ASSERT_TRUE(server.WaitServed());
        EXPECT_NE(server.Received().find("&location=34"), std::string::npos);  // "4"
        EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{bed.Text(139)});
        EXPECT_EQ(ReadBytes(bookPaths.partial), "kept");
    }
    // Status digits only: text 227; cut short right after them or inside them: the cut.
    const std::wstring cut = bed.Text(265) + L"山中岁月" + bed.Text(267);
    const std::pair<const char*, std::wstring> shortReplies[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n305", bed.Text(227)},
        {"HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n305", cut},
        {"HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n30", cut},
    };
    for (const auto& [reply, text] : shortReplies) {
        ScriptedServer server(reply);
        bed.Context().baseAddress = server.Url("");
        book->SetDownloadState(kPaused);
        bed.Messages().shown.clear();
        ToggleDownload(bed.Context(), *records, 2, nullptr, view);
        EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{text}) << reply;
        EXPECT_EQ(ReadBytes(bookPaths.partial), "kept");
        EXPECT_EQ(book->DownloadState(), kNotDownloaded);
    }
    // An HTTP failure whose body looks like book data writes nothing.
    {
        ScriptedServer server("HTTP/1.1 500 Oops\r\nContent-Length: 8\r\n\r\n305bytes");
        bed.Context().baseAddress = server.Url("");
        book->SetDownloadState(kPaused);
        bed.Messages().shown.clear();
        ToggleDownload(bed.Context(), *records, 2, nullptr, view);
        EXPECT_EQ(book->DownloadState(), kFailed);
        EXPECT_EQ(ReadBytes(bookPaths.partial), "kept");
    }
    // No reply: failed, with the book's title in the message, and the partial file kept.
    bed.Context().baseAddress = "http://127.0.0.1:" + std::to_string(testsupport::UnusedPort());
    book->SetDownloadState(kPaused);
    bed.Messages().shown.clear();
    view.states.clear();
    ToggleDownload(bed.Context(), *records, 2, nullptr, view);
    EXPECT_EQ(book->DownloadState(), kFailed);
    EXPECT_EQ(view.states, (std::vector<int>{216, 225}));
    EXPECT_EQ(bed.Messages().Texts(),
              std::vector<std::wstring>{bed.Text(53) + L"山中岁月" + bed.Text(54)});
    EXPECT_EQ(ReadBytes(bookPaths.partial), "kept");
    bed.Context().baseAddress = Service().url;
}

TEST(Download, SeveralAtOnceOnTheirOwnThreads) {
    REQUIRE_SERVICE();
    GdiplusSession gdiplus;
    ServiceTestBed bed(Service().url);
    SignInDemo(bed);
    auto records = ListOf({Book(5, L"Quarterly Report Template"), Book(6, L"算法入门讲义"),
                           Book(7, L"The Cat Who Painted Stars")});
    // One view per thread: RecordingView has no lock, so sharing one would mix the sequences and
    // race on its vectors. The list, the context and the messages are shared by the three
    // downloads.
    RecordingView views[3];
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) {
        records->Find(5 + i)->SetDownloadState(kPaused);
        // The index is captured by value because the loop changes it while the threads run.
        // Everything else is taken by reference, which holds because the threads are joined before
        // any of it goes out of scope.
        workers.emplace_back([&, i] {
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            ToggleDownload(bed.Context(), *records, 5 + i, nullptr, views[i]);
            ::CoUninitialize();
        });
    }
    // Joining comes before any check, so the views, records and messages are no longer being
    // written when they are read.
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::string previous;
    for (int i = 0; i < 3; ++i) {
        const ShelfRecordPtr book = records->Find(5 + i);
        EXPECT_EQ(book->DownloadState(), kDownloaded) << i;
        const std::string bytes = ReadBytes(PathsOfBook(bed.Context(), book->BookId()).book);
        EXPECT_EQ(static_cast<int32_t>(bytes.size()), book->TotalBytes()) << i;
        // Compares neighbours only: book 5 with an empty string, so it must have content, then 6
        // with 5 and 7 with 6. Equal bytes would mean that one download had written another's
        // data.
        EXPECT_NE(bytes, previous);
        previous = bytes;
        EXPECT_EQ(views[i].states, (std::vector<int>{216, 217})) << i;
    }
    EXPECT_TRUE(bed.Messages().shown.empty());
}

TEST(Download, TogglePausesARunningBookAndStartsANotDownloadedOne) {
    ServiceTestBed bed("http://127.0.0.1:1");
    RecordingView view;
    auto records = ListOf({Book(5, L"T")});
    records->Find(5)->SetDownloadState(kDownloading);
    ToggleDownload(bed.Context(), *records, 5, nullptr, view);
    EXPECT_EQ(records->Find(5)->DownloadState(), kPaused);
    EXPECT_EQ(view.states, (std::vector<int>{215}));
    EXPECT_TRUE(bed.Messages().shown.empty());
    // A download that ended without its book (cut) starts again at once: here it finds no
    // service.
    records->Find(5)->SetDownloadState(kNotDownloaded);
    ToggleDownload(bed.Context(), *records, 5, nullptr, view);
    EXPECT_EQ(view.states, (std::vector<int>{215, 216, 225}));
    EXPECT_EQ(records->Find(5)->DownloadState(), kFailed);
}

TEST(Marks, FetchedIntoCachesAndReadBack) {
    REQUIRE_SERVICE();
    ServiceTestBed bed(Service().url);
    SignInDemo(bed);
    ShelfRecord book(1, 1, 10, L"The Lighthouse Keeper", L"", L"");
    EXPECT_EQ(FetchBookmarks(bed.Context(), book), MarkFetchResult::Updated);
    EXPECT_EQ(FetchNotes(bed.Context(), book), MarkFetchResult::Updated);
    ASSERT_TRUE(book.Bookmarks() && book.Notes());
    ASSERT_EQ(book.Bookmarks()->size(), 2u);
    EXPECT_EQ(book.Notes()->size(), 2u);
    EXPECT_TRUE(FileExists(bed.Context().UserFolder() + L"1.bmk"));
    EXPECT_TRUE(FileExists(bed.Context().UserFolder() + L"1.bnt"));

    // A second record for the same book that has had no fetch. The lists it ends up with can only
    // come from the two cache files.
    ShelfRecord again(1, 1, 10, L"The Lighthouse Keeper", L"", L"");
    EXPECT_TRUE(LoadBookmarksFromCache(bed.Context(), again));
    EXPECT_TRUE(LoadNotesFromCache(bed.Context(), again));
    ASSERT_TRUE(again.Bookmarks() && again.Notes());
    EXPECT_EQ((*again.Bookmarks())[0].text, (*book.Bookmarks())[0].text);
    EXPECT_EQ((*again.Bookmarks())[0].page, (*book.Bookmarks())[0].page);
    EXPECT_EQ(again.Notes()->size(), 2u);

    // A book without notes (bare 406) and one without either (bare 404): nothing changes.
    ShelfRecord third(3, 2, 10, L"Modern Gardening Monthly", L"", L"");
    EXPECT_EQ(FetchBookmarks(bed.Context(), third), MarkFetchResult::Updated);
    EXPECT_EQ(FetchNotes(bed.Context(), third), MarkFetchResult::NoPayload);
    EXPECT_FALSE(FileExists(bed.Context().UserFolder() + L"3.bnt"));
    ShelfRecord fourth(4, 2, 10, L"科技前沿 第12期", L"", L"");
    EXPECT_EQ(FetchBookmarks(bed.Context(), fourth), MarkFetchResult::NoPayload);
    EXPECT_TRUE(fourth.Bookmarks() == nullptr || fourth.Bookmarks()->empty());
    // The refused fetch must not leave a cache file behind, not even an empty one, so there is
    // nothing to load.
    EXPECT_FALSE(LoadBookmarksFromCache(bed.Context(), fourth));
    EXPECT_TRUE(bed.Messages().shown.empty());
}

TEST(Marks, ScriptedRepliesKeepOrReplaceTheCache) {
    ServiceTestBed bed("");
    bed.Session().SetUserId(L"77");
    ShelfRecord book(12, 1, 10, L"Title", L"", L"");
    const std::wstring cache = bed.Context().UserFolder() + L"12.bmk";
    CreateFolderPath(bed.Context().UserFolder());
    ASSERT_TRUE(testsupport::WriteBytes(cache, "old payload"));

    // A bare 404 keeps cache and list; a refusal carrying text does not overwrite the cache.
    for (const char* body : {"404", "108 no such user"}) {
        ScriptedServer server(Reply(body));
        bed.Context().baseAddress = server.Url("");
        FetchBookmarks(bed.Context(), book);
        ASSERT_TRUE(server.WaitServed());
        EXPECT_NE(server.Received().find("&bookid=3132"), std::string::npos);
        EXPECT_EQ(ReadBytes(cache), "old payload") << body;
        EXPECT_TRUE(book.Bookmarks() == nullptr || book.Bookmarks()->empty());
    }
    EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{bed.Text(59)});

    // A note refusal: text 61 with its own icon, over the synchronisation's wait dialog.
    {
        ScriptedServer server(Reply("110 not on the shelf"));
        bed.Context().baseAddress = server.Url("");
        bed.Messages().shown.clear();
        EXPECT_EQ(FetchNotes(bed.Context(), book), MarkFetchResult::Refused);
        ASSERT_EQ(bed.Messages().shown.size(), 1u);
        EXPECT_EQ(bed.Messages().shown[0].text, bed.Text(61));
        EXPECT_EQ(bed.Messages().shown[0].icon, kIconNote);
        EXPECT_EQ(bed.Messages().shown[0].owner, MessageOwner::WaitDialog);
        EXPECT_FALSE(FileExists(bed.Context().UserFolder() + L"12.bnt"));
    }
    // An HTTP failure of the note fetch names the book.
    {
        ScriptedServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        bed.Context().baseAddress = server.Url("");
        bed.Messages().shown.clear();
        EXPECT_EQ(FetchNotes(bed.Context(), book), MarkFetchResult::NoReply);
        EXPECT_EQ(bed.Messages().Texts(),
                  std::vector<std::wstring>{bed.Text(62) + L"Title" + bed.Text(54)});
    }
    // A 405 cut short by the connection is no usable reply: the cache and list stay.
    {
        ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n405\x78\x9c");
        bed.Context().baseAddress = server.Url("");
        bed.Messages().shown.clear();
        EXPECT_EQ(FetchBookmarks(bed.Context(), book), MarkFetchResult::NoReply);
        EXPECT_EQ(ReadBytes(cache), "old payload");
        EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{bed.Text(59)});
    }
    // A whole 405 whose cache cannot be written whole: the old cache stays as it was.
    {
        ScriptedServer server(Reply("405new payload"));
        bed.Context().baseAddress = server.Url("");
        SetWriteFileRoutineForTesting(
            [](HANDLE file, const void* data, DWORD size, DWORD* written) {
                ::WriteFile(file, data, size / 2, written, nullptr);
                ::SetLastError(ERROR_DISK_FULL);
                return FALSE;
            });
        FetchBookmarks(bed.Context(), book);
        SetWriteFileRoutineForTesting(nullptr);
        EXPECT_EQ(ReadBytes(cache), "old payload");
    }
}

TEST(Marks, SyncAllFetchesOnlyDownloadedBooksAndReportsEachPass) {
    // Nothing listens at this address, so a mark request that is made fails with a message. The
    // messages therefore show which requests were sent.
    ServiceTestBed bed("http://127.0.0.1:" + std::to_string(testsupport::UnusedPort()));
    bed.Session().SetUserId(L"77");
    CreateFolderPath(bed.Context().UserFolder());
    // The book file on disk is what makes book 0 count as downloaded. The other two have none and
    // are skipped without a request.
    ASSERT_TRUE(testsupport::WriteBytes(bed.Context().UserFolder() + L"0.tomelo", "book"));
    ShelfRecordList records;
    records.Fill({Book(7, L"Seven"), Book(0, L"Zero"), Book(8, L"Eight")});
    std::wstring seen;
    MarkSyncSteps steps;
    steps.passStarted = [&seen](bool notes, size_t books) {
        seen += (notes ? L"[notes " : L"[marks ") + std::to_wstring(books) + L"]";
    };
    steps.bookDone = [&seen](const ShelfRecord& record, bool) { seen += L" " + record.Title(); };
    SyncAllMarks(bed.Context(), records, steps);
    // Both passes announce all three books and report each one as done, including those skipped,
    // so a progress display driven by these steps reaches its end.
    EXPECT_EQ(seen, L"[marks 3] Seven Zero Eight[notes 3] Seven Zero Eight");
    // Only book 0 is downloaded; it gets a bookmark request and, with id 0, no note request.
    EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{bed.Text(59)});

    // A stop ends the passes before the next book.
    tomelo::StopSource stop;
    seen.clear();
    steps.bookDone = [&](const ShelfRecord& record, bool) {
        seen += L" " + record.Title();
        stop.RequestStop();
    };
    SyncAllMarks(bed.Context(), records, steps, stop.Token());
    // The stop comes while the first book is being reported. Neither the other two books nor the
    // start of the notes pass may appear after it.
    EXPECT_EQ(seen, L"[marks 3] Seven");
}

TEST(ShelfSync, BooksThatLeftTheShelfAreRemoved) {
    ServiceTestBed bed("");
    bed.Session().SetUserId(L"77");
    const std::wstring folder = bed.Context().UserFolder();
    CreateFolderPath(folder);
    // The names probe the match: the extension counts in either case and the rest has to be a
    // number. So 12.TOMELO is a book file, while x.tomelo, 14a.tomelo, the partial file and the
    // bookmark cache are not.
    for (const wchar_t* name : {L"1.tomelo", L"12.TOMELO", L"13.tomelo", L"12.~tomelo", L"12.bmk",
                                L"x.tomelo", L"14a.tomelo"}) {
        ASSERT_TRUE(testsupport::WriteBytes(folder + name, "b"));
    }
    ShelfDocument document;
    ASSERT_TRUE(document.OpenOrCreateShelf(bed.ProgramFolder(), L"77"));
    const int downloaded = kDownloaded;
    for (int id : {1, 12, 13}) {
        document.SetDownloadEntry(id, nullptr, &downloaded, nullptr);
    }
    // The last book is one that is no longer on the shelf, so the clean-up has to set it back to
    // 0.
    document.SetLastBook(13);
    ShelfRecordList records;
    records.Fill({std::make_shared<ShelfRecord>(1, 1, 1, L"One", L"", L"")});
    // Only book 1 is still on the shelf. Book 13 is passed as the open one, which protects its
    // file but not its document entry or its place as last book.
    EXPECT_TRUE(RemoveBooksLeftShelf(bed.Context(), records, 13, &document));
    EXPECT_TRUE(document.GetDownloadEntry(1, nullptr, nullptr, nullptr));
    EXPECT_FALSE(document.GetDownloadEntry(12, nullptr, nullptr, nullptr));
    EXPECT_FALSE(document.GetDownloadEntry(13, nullptr, nullptr, nullptr));
    EXPECT_EQ(document.GetLastBook(), 0);
    EXPECT_TRUE(FileExists(folder + L"1.tomelo"));
    EXPECT_FALSE(FileExists(folder + L"12.TOMELO"));
    EXPECT_TRUE(FileExists(folder + L"13.tomelo"));  // open in the reader
    for (const wchar_t* kept : {L"12.~tomelo", L"12.bmk", L"x.tomelo", L"14a.tomelo"}) {
        EXPECT_TRUE(FileExists(folder + kept)) << kept;
    }
    // With 0 no book is open any more, so the file that was spared above goes now. The document is
    // optional; the files are dealt with without it.
    EXPECT_FALSE(RemoveBooksLeftShelf(bed.Context(), records, 0, nullptr));
    EXPECT_FALSE(FileExists(folder + L"13.tomelo"));
}

TEST(Streams, FileAndMemoryStreamsReadAsTheLibraryExpects) {
    testsupport::TempFolder folder;
    ASSERT_TRUE(testsupport::WriteBytes(folder / L"s.bin", "abcdef"));
    StreamSource file{};
    ASSERT_TRUE(OpenFileStream(folder / L"s.bin", file));
    StreamSource memory{};
    // The length of 6 leaves out the terminating zero of the literal, so both sources hold the
    // same six bytes. The status passed in is handed on in the stream.
    OpenMemoryStream(reinterpret_cast<const uint8_t*>("abcdef"), 6, 405, memory);
    EXPECT_EQ(memory.status, 405);
    // The same calls run on both kinds of stream, and each continues from where the last one
    // stopped: one byte, then two, then a seek to 4, which leaves "ef" to be read.
    for (StreamSource* stream : {&file, &memory}) {
        char buffer[16] = {};
        EXPECT_EQ(stream->read_byte(stream->handle), 'a');
        EXPECT_EQ(stream->read(stream->handle, buffer, 2), 2);
        EXPECT_EQ(std::string(buffer, 2), "bc");
        EXPECT_EQ(stream->seek(stream->handle, 4), 4);
        // The third argument is an offset into the buffer, not into the stream: "ef" lands at
        // buffer + 8. Ten bytes are asked for, two are left, and the count of bytes really read
        // comes back. At the end of the data the next call returns -1 and not 0.
        EXPECT_EQ(stream->read_at(stream->handle, buffer, 8, 10), 2);
        EXPECT_EQ(std::string(buffer + 8, 2), "ef");
        EXPECT_EQ(stream->read_at(stream->handle, buffer, 0, 10), -1);
        EXPECT_EQ(stream->close(stream->handle), 0);
    }
    StreamSource none{};
    EXPECT_FALSE(OpenFileStream(folder / L"missing", none));
    // A failed open leaves the handle null, so a caller has nothing to close.
    EXPECT_EQ(none.handle, nullptr);
}

}  // namespace
