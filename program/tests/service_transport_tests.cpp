// The shelf, download, bookmark and note transports: against the running tomelo-service for the
// real exchanges, and against a scripted peer for replies the service does not give.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <atomic>
#include <thread>

#include "net_support_server.h"
#include "service/account.h"
#include "service/download.h"
#include "service/marks.h"
#include "service/shelf_sync.h"
#include "service/streams.h"
#include "service_support.h"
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

#define REQUIRE_SERVICE() ASSERT_TRUE(Service().problem.empty()) << Service().problem

class GdiplusSession {
public:
    GdiplusSession() {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token_, &input, nullptr);
    }
    ~GdiplusSession() { Gdiplus::GdiplusShutdown(token_); }

private:
    ULONG_PTR token_ = 0;
};

// Signs the demo account in, always from the same machine, so that the account's machine
// slots are not used up by the tests.
void SignInDemo(ServiceTestBed& bed) {
    bed.Context().device.deviceid = "0A-DE-40-00-00-01";
    ASSERT_EQ(SignIn(bed.Context(), L"demo", L"demo1234").result, SignInResult::SignedIn);
    bed.Messages().shown.clear();
}

// A whole reply of the scripted peer with the body.
std::string Reply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class RecordingView : public DownloadView {
public:
    void ShowState(const ShelfRecord&, int textNumber) override { states.push_back(textNumber); }
    void ShowTotal(const ShelfRecord&, const std::wstring& text) override { total = text; }
    void ShowSpeed(const ShelfRecord&, const std::wstring& text) override { speed = text; }
    void ShowRemaining(const ShelfRecord&, const std::wstring& text) override { remaining = text; }
    void Redraw(const ShelfRecord& record) override {
        ++redraws;
        if (pauseAfter >= 0 && record.ReceivedBytes() > pauseAfter) {
            const_cast<ShelfRecord&>(record).SetDownloadState(kPaused);  // the user's toggle
            pauseAfter = -1;
        }
    }
    std::vector<int> states;
    std::wstring total, speed, remaining;
    int redraws = 0;
    int32_t pauseAfter = -1;
};

TEST(ShelfSync, FetchWritesTheCacheAndFillsTheShelf) {
    REQUIRE_SERVICE();
    ServiceTestBed bed(Service().url);
    SignInDemo(bed);
    std::vector<std::pair<uint32_t, std::wstring>> books;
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
    ASSERT_GT(cache.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(cache[0]), 0x78);  // the zlib payload, without status digits

    // The cache gives the same shelf at the next start.
    const auto fetched = books;
    books.clear();
    EXPECT_TRUE(LoadShelfCache(bed.Context(), fill));
    EXPECT_EQ(books, fetched);

    // The account picture.
    EXPECT_TRUE(FetchAccountPicture(bed.Context(), false));
    EXPECT_EQ(ReadBytes(bed.Context().UserFolder() + L"face.user").rfind("\x89PNG", 0), 0u);
}

TEST(ShelfSync, FailuresKeepTheCacheAndSpeakUnlessQuiet) {
    REQUIRE_SERVICE();
    ServiceTestBed bed(Service().url);
    const std::string name = testsupport::UniqueName("empty");
    ASSERT_TRUE(testsupport::CreateAccount(Service().url, name, name, "secret-4"));
    ASSERT_EQ(SignIn(bed.Context(), AnsiToWide(name.c_str()), L"secret-4").result,
              SignInResult::SignedIn);
    bed.Messages().shown.clear();
    const std::wstring cache = bed.Context().UserFolder() + L"shelf.res";
    CreateFolderPath(bed.Context().UserFolder());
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
    EXPECT_EQ(FetchShelf(bed.Context(), true, fill), ShelfFetchResult::NoReply);
    EXPECT_EQ(FetchShelf(bed.Context(), false, fill), ShelfFetchResult::NoReply);
    EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{bed.Text(45)});
    bed.Session().StoreSessionValue(AccountSession::Value::Header,
                                    AnsiToWide(bed.Context().baseAddress.c_str()) + L"/picture");
    EXPECT_FALSE(FetchAccountPicture(bed.Context(), false));
    EXPECT_EQ(bed.Messages().Texts().back(), bed.Text(192));
    EXPECT_EQ(bed.Messages().shown.back().beep, kBeepError);
    EXPECT_EQ(ReadBytes(cache), "previous");
}

TEST(ShelfSync, ReplyCutShortWritesWhatArrived) {
    ServiceTestBed bed("");
    bed.Session().SetUserId(L"77");
    ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n403\x78\x9c\x01\x02");
    bed.Context().baseAddress = server.Url("");
    int fills = 0;
    EXPECT_EQ(FetchShelf(bed.Context(), false,
                         [&fills](const ShelfList& list) {
                             ++fills;
                             EXPECT_EQ(list.count, 0u);  // a payload that does not inflate: empty
                         }),
              ShelfFetchResult::Updated);
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(ReadBytes(bed.Context().UserFolder() + L"shelf.res"), "\x78\x9c\x01\x02");
}

TEST(Download, PausedByProgressAndResumedToTheSameBytes) {
    REQUIRE_SERVICE();
    ASSERT_FALSE(Service().book1File.empty());
    const std::string expected = ReadBytes(Service().book1File);
    ASSERT_GT(expected.size(), 500000u) << "the fixture makes book 1 large";
    GdiplusSession gdiplus;
    ServiceTestBed bed(Service().url);
    SignInDemo(bed);
    ShelfRecord record(1, 1, 10, L"The Lighthouse Keeper", L"", L"");
    record.SetDownloadState(kPaused);
    const DownloadPaths paths = PathsOfBook(bed.Context(), 1);

    ShelfDocument document;
    ASSERT_TRUE(document.OpenOrCreateShelf(bed.ProgramFolder(), bed.Session().UserId()));
    int stored = -1;

    RecordingView view;
    view.pauseAfter = 100000;
    ToggleDownload(bed.Context(), record, &document, view);
    EXPECT_EQ(record.DownloadState(), kPaused);
    ASSERT_TRUE(document.GetDownloadEntry(1, nullptr, &stored, nullptr));
    EXPECT_EQ(stored, kDownloading);  // the pause itself is the toggle's (the window's) to write
    EXPECT_FALSE(FileExists(paths.book));
    const std::string partial = ReadBytes(paths.partial);
    ASSERT_GT(partial.size(), 100000u);
    ASSERT_LT(partial.size(), expected.size());
    EXPECT_EQ(partial, expected.substr(0, partial.size()));
    EXPECT_EQ(record.TotalBytes(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(view.states, std::vector<int>{216});
    EXPECT_TRUE(bed.Messages().shown.empty());

    // Toggling a paused book resumes from the partial file's length.
    ToggleDownload(bed.Context(), record, &document, view);
    EXPECT_EQ(record.DownloadState(), kDownloaded);
    ASSERT_TRUE(document.GetDownloadEntry(1, nullptr, &stored, nullptr));
    EXPECT_EQ(stored, kDownloaded);
    EXPECT_EQ(record.ReceivedBytes(), record.TotalBytes());
    EXPECT_FALSE(FileExists(paths.partial));
    EXPECT_EQ(ReadBytes(paths.book), expected);
    EXPECT_EQ(view.states, (std::vector<int>{216, 216, 217}));
    EXPECT_EQ(view.remaining, L"");
    EXPECT_EQ(view.speed, L"");
    EXPECT_TRUE(record.Cover() != nullptr) << "the cover is read from the new book";
    // Its bookmarks and notes came with it.
    ASSERT_TRUE(record.Bookmarks() != nullptr);
    EXPECT_EQ(record.Bookmarks()->size(), 2u);
    ASSERT_TRUE(record.Notes() != nullptr);
    EXPECT_EQ(record.Notes()->size(), 2u);
    EXPECT_TRUE(bed.Messages().shown.empty());

    // A downloaded book stays as it is.
    ToggleDownload(bed.Context(), record, nullptr, view);
    EXPECT_EQ(view.states.size(), 3u);
}

TEST(Download, RefusalsAndFailuresLeaveThePartialFile) {
    REQUIRE_SERVICE();
    ServiceTestBed bed(Service().url);
    SignInDemo(bed);
    // A book the service does not have: a bare refusal code, text 227, nothing written.
    ShelfRecord missing(999, 1, 1, L"Missing", L"", L"");
    missing.SetDownloadState(kPaused);
    RecordingView view;
    ToggleDownload(bed.Context(), missing, nullptr, view);
    EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{bed.Text(227)});
    EXPECT_EQ(bed.Messages().shown[0].beep, kBeepError);
    EXPECT_EQ(missing.DownloadState(), kNotDownloaded);
    EXPECT_EQ(view.states, (std::vector<int>{216, 218}));
    const DownloadPaths paths = PathsOfBook(bed.Context(), 999);
    EXPECT_FALSE(FileExists(paths.partial));

    // A refusal with a body: the partial file is not touched by it.
    ShelfRecord book(2, 1, 1, L"山中岁月", L"", L"");
    const DownloadPaths bookPaths = PathsOfBook(bed.Context(), 2);
    ASSERT_TRUE(testsupport::WriteBytes(bookPaths.partial, "kept"));
    {
        ScriptedServer server(Reply("207 the location is past the end"));
        bed.Context().baseAddress = server.Url("");
        book.SetDownloadState(kPaused);
        bed.Messages().shown.clear();
        ToggleDownload(bed.Context(), book, nullptr, view);
        ASSERT_TRUE(server.WaitServed());
        EXPECT_NE(server.Received().find("&location=34"), std::string::npos);  // "4"
        EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{bed.Text(137)});
        EXPECT_EQ(ReadBytes(bookPaths.partial), "kept");
    }
    // Status digits only: text 227.
    {
        ScriptedServer server(Reply("305"));
        bed.Context().baseAddress = server.Url("");
        book.SetDownloadState(kPaused);
        bed.Messages().shown.clear();
        ToggleDownload(bed.Context(), book, nullptr, view);
        EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{bed.Text(227)});
        EXPECT_EQ(ReadBytes(bookPaths.partial), "kept");
        EXPECT_EQ(book.DownloadState(), kNotDownloaded);
    }
    // No reply: failed, with the book's title in the message, and the partial file kept.
    bed.Context().baseAddress = "http://127.0.0.1:" + std::to_string(testsupport::UnusedPort());
    book.SetDownloadState(kPaused);
    bed.Messages().shown.clear();
    view.states.clear();
    ToggleDownload(bed.Context(), book, nullptr, view);
    EXPECT_EQ(book.DownloadState(), kFailed);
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
    ShelfRecord books[] = {{5, 4, 1, L"Quarterly Report Template", L"", L""},
                           {6, 1, 1, L"算法入门讲义", L"", L""},
                           {7, 8, 1, L"The Cat Who Painted Stars", L"", L""}};
    RecordingView views[3];
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) {
        books[i].SetDownloadState(kPaused);
        workers.emplace_back([&, i] {
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            ToggleDownload(bed.Context(), books[i], nullptr, views[i]);
            ::CoUninitialize();
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::string previous;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(books[i].DownloadState(), kDownloaded) << i;
        const std::string bytes = ReadBytes(PathsOfBook(bed.Context(), books[i].BookId()).book);
        EXPECT_EQ(static_cast<int32_t>(bytes.size()), books[i].TotalBytes()) << i;
        EXPECT_NE(bytes, previous);
        previous = bytes;
        EXPECT_EQ(views[i].states, (std::vector<int>{216, 217})) << i;
    }
    EXPECT_TRUE(bed.Messages().shown.empty());
}

TEST(Download, TogglePausesARunningOrNotDownloadedBook) {
    ServiceTestBed bed("http://127.0.0.1:1");
    RecordingView view;
    for (int32_t state : {kDownloading, kNotDownloaded}) {
        ShelfRecord record(5, 1, 1, L"T", L"", L"");
        record.SetDownloadState(state);
        ToggleDownload(bed.Context(), record, nullptr, view);
        EXPECT_EQ(record.DownloadState(), kPaused);
    }
    EXPECT_EQ(view.states, (std::vector<int>{215, 215}));
    EXPECT_TRUE(bed.Messages().shown.empty());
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
}

TEST(Marks, SyncAllFetchesOnlyDownloadedBooks) {
    ServiceTestBed bed("http://127.0.0.1:" + std::to_string(testsupport::UnusedPort()));
    bed.Session().SetUserId(L"77");
    CreateFolderPath(bed.Context().UserFolder());
    ASSERT_TRUE(testsupport::WriteBytes(bed.Context().UserFolder() + L"0.tomelo", "book"));
    ShelfRecordList records;
    records.Fill({std::make_shared<ShelfRecord>(7, 1, 1, L"Seven", L"", L""),
                  std::make_shared<ShelfRecord>(0, 1, 1, L"Zero", L"", L""),
                  std::make_shared<ShelfRecord>(8, 1, 1, L"Eight", L"", L"")});
    int steps = 0;
    SyncAllMarks(bed.Context(), records, [&steps](const ShelfRecord&, bool) { ++steps; });
    EXPECT_EQ(steps, 6);
    // Only book 0 is downloaded; it gets a bookmark request and, with id 0, no note request.
    EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{bed.Text(59)});
}

TEST(ShelfSync, BooksThatLeftTheShelfAreRemoved) {
    ServiceTestBed bed("");
    bed.Session().SetUserId(L"77");
    const std::wstring folder = bed.Context().UserFolder();
    CreateFolderPath(folder);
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
    document.SetLastBook(13);
    ShelfRecordList records;
    records.Fill({std::make_shared<ShelfRecord>(1, 1, 1, L"One", L"", L"")});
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
    EXPECT_FALSE(RemoveBooksLeftShelf(bed.Context(), records, 0, nullptr));
    EXPECT_FALSE(FileExists(folder + L"13.tomelo"));
}

TEST(Streams, FileAndMemoryStreamsReadAsTheLibraryExpects) {
    testsupport::TempFolder folder;
    ASSERT_TRUE(testsupport::WriteBytes(folder / L"s.bin", "abcdef"));
    StreamSource file{};
    ASSERT_TRUE(OpenFileStream(folder / L"s.bin", file));
    StreamSource memory{};
    OpenMemoryStream(reinterpret_cast<const uint8_t*>("abcdef"), 6, 405, memory);
    EXPECT_EQ(memory.status, 405);
    for (StreamSource* stream : {&file, &memory}) {
        char buffer[16] = {};
        EXPECT_EQ(stream->read_byte(stream->handle), 'a');
        EXPECT_EQ(stream->read(stream->handle, buffer, 2), 2);
        EXPECT_EQ(std::string(buffer, 2), "bc");
        EXPECT_EQ(stream->seek(stream->handle, 4), 4);
        EXPECT_EQ(stream->read_at(stream->handle, buffer, 8, 10), 2);
        EXPECT_EQ(std::string(buffer + 8, 2), "ef");
        EXPECT_EQ(stream->read_at(stream->handle, buffer, 0, 10), -1);
        EXPECT_EQ(stream->close(stream->handle), 0);
    }
    StreamSource none{};
    EXPECT_FALSE(OpenFileStream(folder / L"missing", none));
    EXPECT_EQ(none.handle, nullptr);
}

}  // namespace
