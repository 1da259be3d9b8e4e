// What the service client keeps when exchanges go wrong: synchronisation requests that end on
// their worker's stop, the synchronised marks kept through a refill, downloads that show only
// book data as progress, a whole book that stays downloaded, the partial file flushed before its
// rename and held by one download at a time.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/inet.h"
#include "net_support_server.h"
#include "service/download.h"
#include "service/marks.h"
#include "service/shelf_sync.h"
#include "service_support.h"
#include "shell/helpers.h"
#include "shell/shelf_record.h"
#include "shell/text.h"
#include "store/shelf_document.h"
#include "support.h"

namespace {

using testsupport::ReadBytes;
using testsupport::ScriptedServer;
using testsupport::Service;
using testsupport::ServiceTestBed;

ShelfRecordPtr Book(int32_t id, const std::wstring& title) {
    return std::make_shared<ShelfRecord>(id, 1, 10, title, L"", L"");
}

// What a download shows, by book; onRedraw plays the user during the transfer.
class ShownView : public DownloadView {
public:
    void ShowState(int32_t, TextId state) override { states.push_back(Number(state)); }
    void ShowTotal(int32_t, const std::wstring& text) override { total = text; }
    void ShowSpeed(int32_t, const std::wstring&) override {}
    void ShowRemaining(int32_t, const std::wstring&) override {}
    void Redraw(int32_t bookId) override {
        if (onRedraw) {
            onRedraw(bookId);
        }
    }
    std::vector<int> states;
    std::wstring total;
    std::function<void(int32_t)> onRedraw;
};

// The messages of a download, with what the book's record showed while each one was up.
class MessagesWithRecord : public ServiceMessages {
public:
    explicit MessagesWithRecord(const ShelfRecord& record) : record_(record) {}
    int ShowServiceMessage(const ServiceMessage& message) override {
        texts.push_back(message.text);
        states.push_back(record_.DownloadState());
        barFull.push_back(record_.TotalBytes() > 0 &&
                          record_.ReceivedBytes() >= record_.TotalBytes());
        return 1;
    }
    std::vector<std::wstring> texts;
    std::vector<int32_t> states;
    std::vector<bool> barFull;

private:
    const ShelfRecord& record_;
};

std::unique_ptr<ShelfRecordList> ListOf(std::vector<ShelfRecordPtr> records) {
    auto list = std::make_unique<ShelfRecordList>();
    list->Fill(std::move(records));
    return list;
}

// Stands in for a function the program imports from KERNEL32 (its import slot in this
// executable, which holds the program's code) for the object's life.
class KernelImport {
public:
    KernelImport(const char* name, void* replacement) {
        auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* module =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             module->Name != 0; ++module) {
            if (_stricmp(reinterpret_cast<const char*>(base + module->Name), "KERNEL32.dll") != 0) {
                continue;
            }
            auto* names =
                reinterpret_cast<const IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                    continue;
                }
                const auto* byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0) {
                    slot_ = reinterpret_cast<void**>(&slots->u1.Function);
                }
            }
        }
        if (slot_ != nullptr) {
            original_ = Swap(replacement);
        }
    }
    ~KernelImport() {
        if (slot_ != nullptr) {
            Swap(original_);
        }
    }
    KernelImport(const KernelImport&) = delete;
    KernelImport& operator=(const KernelImport&) = delete;
    bool Found() const { return slot_ != nullptr; }
    void* Original() const { return original_; }

private:
    void* Swap(void* function) {
        DWORD protection = 0;
        ::VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &protection);
        void* previous = *slot_;
        *slot_ = function;
        ::VirtualProtect(slot_, sizeof(void*), protection, &protection);
        return previous;
    }
    void** slot_ = nullptr;
    void* original_ = nullptr;
};

// The receive limit of every exchange, for the object's life. A minute is far above any bound a
// test checks: an exchange that waits for it instead of its stop shows as a test that takes a
// minute.
class ReceiveLimit {
public:
    explicit ReceiveLimit(DWORD milliseconds) : saved_(INet::DefaultTimeouts()) {
        INet::SetDefaultTimeouts(INet::Timeouts{saved_.connect, milliseconds});
    }
    ~ReceiveLimit() { INet::SetDefaultTimeouts(saved_); }
    ReceiveLimit(const ReceiveLimit&) = delete;
    ReceiveLimit& operator=(const ReceiveLimit&) = delete;

private:
    INet::Timeouts saved_;
};

// Runs the work on a worker, requests its stop once the silent service has the connection, and
// returns how long the worker took from the stop to its end (or a minute and more).
DWORD MillisecondsToStop(ScriptedServer& server,
                         const std::function<void(const tomelo::StopToken&)>& work) {
    tomelo::WorkerThread worker;
    EXPECT_TRUE(worker.Start([&work](const tomelo::StopToken& stop) {
        work(stop);
        return 0u;
    }));
    const DWORD connecting = ::GetTickCount();
    while (!server.Connected() && ::GetTickCount() - connecting < 20000) {
        ::Sleep(10);
    }
    EXPECT_TRUE(server.Connected());
    ::Sleep(100);  // the request is sent and the exchange waits for the reply
    const DWORD start = ::GetTickCount();
    worker.StopAndWait(90000);
    return ::GetTickCount() - start;
}

TEST(KeptSync, ShelfMarkAndPictureRequestsEndOnTheWorkersStop) {
    ReceiveLimit limit(60000);
    ServiceTestBed bed("");
    bed.Session().SetUserId(L"77");
    const std::wstring folder = bed.Context().UserFolder();
    CreateFolderPath(folder);
    ASSERT_TRUE(testsupport::WriteBytes(folder + L"5.tomelo", "a downloaded book"));
    ShelfRecordList records;
    records.Fill({Book(5, L"Five")});

    struct Case {
        const char* name;
        std::function<void(const ServiceContext&, const tomelo::StopToken&)> run;
    } cases[] = {
        {"the shelf request of a synchronisation",
         [&](const ServiceContext& context, const tomelo::StopToken& stop) {
             ShelfSyncOptions options;
             options.shelfOnly = false;
             EXPECT_TRUE(RunShelfSync(context, records, nullptr, options, {}, stop).stopped);
         }},
        {"a bookmark request of the mark passes",
         [&](const ServiceContext& context, const tomelo::StopToken& stop) {
             SyncAllMarks(context, records, {}, stop);
         }},
        {"a request made with the context's own stop token",
         [&](const ServiceContext& context, const tomelo::StopToken& stop) {
             ServiceContext stopping = context;
             stopping.stop = stop;
             FetchNotes(stopping, *records.Find(5));
         }},
        {"the account picture",
         [&](const ServiceContext& context, const tomelo::StopToken& stop) {
             ServiceContext stopping = context;
             stopping.stop = stop;
             EXPECT_FALSE(FetchAccountPicture(stopping, true));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service takes the request and never answers.
        ScriptedServer silent("", ScriptedServer::After::Hold);
        bed.Context().baseAddress = silent.Url("");
        bed.Session().StoreSessionValue(AccountSession::Value::Header,
                                        AnsiToWide(silent.Url("/picture").c_str()));
        const ServiceContext& context = bed.Context();
        EXPECT_LT(MillisecondsToStop(silent,
                                     [&](const tomelo::StopToken& stop) { c.run(context, stop); }),
                  5000u);
    }
}

TEST(KeptSync, RefilledRecordsKeepTheSynchronisedMarksOfTheirCaches) {
    REQUIRE_SERVICE();
    ServiceTestBed bed(Service().url);
    testsupport::SignInDemo(bed);
    const std::wstring folder = bed.Context().UserFolder();
    CreateFolderPath(folder);
    // Book 2 is downloaded and its two bookmarks and two notes fetched into their caches.
    ASSERT_TRUE(testsupport::WriteBytes(folder + L"2.tomelo", "a downloaded book"));
    ShelfRecordList records;
    records.Fill({Book(2, L"山中岁月")});
    ASSERT_EQ(FetchBookmarks(bed.Context(), *records.Find(2)), MarkFetchResult::Updated);
    ASSERT_EQ(FetchNotes(bed.Context(), *records.Find(2)), MarkFetchResult::Updated);
    auto marksOf = [&records](int32_t id) {
        const ShelfRecordPtr record = records.Find(id);
        const auto bookmarks = record ? record->Bookmarks() : nullptr;
        const auto notes = record ? record->Notes() : nullptr;
        return std::make_pair(bookmarks ? bookmarks->size() : 0, notes ? notes->size() : 0);
    };
    const std::pair<size_t, size_t> both{2, 2};

    // A shelf-only synchronisation: new records, the marks as the caches have them.
    ShelfSyncOptions options;
    options.shelfOnly = true;
    const ShelfRecordPtr before = records.Find(2);
    EXPECT_EQ(RunShelfSync(bed.Context(), records, nullptr, options, {}).entries, 8u);
    EXPECT_NE(records.Find(2), before);
    EXPECT_EQ(marksOf(2), both);

    // A full one whose mark requests find no service: the book keeps the cached marks.
    options.shelfOnly = false;
    ShelfSyncSteps steps;
    steps.marks.passStarted = [&bed](bool, size_t) {
        bed.Context().baseAddress = "http://127.0.0.1:" + std::to_string(testsupport::UnusedPort());
    };
    bed.Messages().shown.clear();
    EXPECT_EQ(RunShelfSync(bed.Context(), records, nullptr, options, steps).shelf,
              ShelfFetchResult::Updated);
    EXPECT_EQ(marksOf(2), both);
    EXPECT_EQ(bed.Messages().Texts(),
              (std::vector<std::wstring>{bed.Text(59), bed.Text(62) + L"山中岁月" + bed.Text(54)}));
}

TEST(KeptDownload, ARefusalOrABareCodeIsNoBookProgress) {
    ServiceTestBed bed("");
    bed.Session().SetUserId(L"77");
    auto records = ListOf({Book(2, L"Two")});
    const ShelfRecordPtr record = records->Find(2);
    const DownloadPaths paths = PathsOfBook(bed.Context(), 2);
    CreateFolderPath(bed.Context().UserFolder());
    struct Case {
        const char* name;
        std::string body;
        int text;  // the message
    } cases[] = {
        {"a refusal with its text", "208 the book is not on your shelf", 139},
        {"the status digits of book data alone", "305", 227},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::WriteBytes(paths.partial, "kept"));
        ScriptedServer server(testsupport::Reply(c.body));
        bed.Context().baseAddress = server.Url("");
        MessagesWithRecord messages(*record);
        bed.Context().messages = &messages;
        record->SetDownloadState(kPaused);
        ShownView view;
        ToggleDownload(bed.Context(), *records, 2, nullptr, view);
        EXPECT_EQ(messages.texts, std::vector<std::wstring>{bed.Text(c.text)});
        // While the message is up the book is not downloaded and no bar is full.
        EXPECT_EQ(messages.states, std::vector<int32_t>{kNotDownloaded});
        EXPECT_EQ(messages.barFull, std::vector<bool>{false});
        EXPECT_EQ(record->DownloadState(), kNotDownloaded);
        EXPECT_LT(record->ReceivedBytes(), static_cast<int32_t>(4 + c.body.size() - 3));
        EXPECT_TRUE(view.total.empty()) << "no size of a book that did not come";
        EXPECT_EQ(ReadBytes(paths.partial), "kept");
        EXPECT_FALSE(FileExists(paths.book));
    }
}

// The demo account signed in, with the record of its large book 1 and that book's bytes.
class KeptLargeBook : public ::testing::Test {
protected:
    KeptLargeBook() : bed(Service().url) {
        testsupport::SignInDemo(bed);
        paths = PathsOfBook(bed.Context(), 1);
    }
    void SetUp() override { REQUIRE_SERVICE(); }

    const std::string expected = ReadBytes(Service().book1File);
    ServiceTestBed bed;
    const std::unique_ptr<ShelfRecordList> records = ListOf({Book(1, L"The Lighthouse Keeper")});
    const ShelfRecordPtr record = records->Find(1);
    DownloadPaths paths;
};

TEST_F(KeptLargeBook, TheRestartAfterARefusedResumePointIsADownloadThatPauses) {
    // The partial file holds the whole book (its rename failed before a restart): the service
    // refuses the resume point and the run starts again from the first byte.
    CreateFolderPath(bed.Context().UserFolder());
    ASSERT_TRUE(testsupport::WriteBytes(paths.partial, expected));

    // The user pauses the new run once 100 KB of it have arrived.
    ShownView view;
    ShownView pausing;
    int32_t stateSeen = -1;
    bool barFullSeen = true;
    view.onRedraw = [&](int32_t) {
        if (stateSeen == -1 && record->TotalBytes() > 0 && record->ReceivedBytes() > 100000) {
            stateSeen = record->DownloadState();
            barFullSeen = record->ReceivedBytes() >= record->TotalBytes();
            ToggleDownload(bed.Context(), *records, 1, nullptr, pausing);
        }
    };
    record->SetDownloadState(kPaused);
    ToggleDownload(bed.Context(), *records, 1, nullptr, view);
    EXPECT_EQ(stateSeen, kDownloading);
    EXPECT_FALSE(barFullSeen);
    EXPECT_EQ(pausing.states, std::vector<int>{215});
    EXPECT_EQ(record->DownloadState(), kPaused);
    EXPECT_FALSE(FileExists(paths.book));
    const std::string partial = ReadBytes(paths.partial);
    EXPECT_LT(partial.size(), expected.size());
    EXPECT_EQ(partial, expected.substr(0, partial.size()));

    // Resumed: the rest of the book.
    view.onRedraw = nullptr;
    ToggleDownload(bed.Context(), *records, 1, nullptr, view);
    EXPECT_EQ(record->DownloadState(), kDownloaded);
    EXPECT_TRUE(ReadBytes(paths.book) == expected);
    EXPECT_TRUE(bed.Messages().shown.empty());
}

TEST_F(KeptLargeBook, AWholeBookIsDownloadedEvenWhenAPauseLandsOnItsLastReceive) {
    testsupport::GdiplusSession gdiplus;
    ShelfDocument document;
    ASSERT_TRUE(document.OpenOrCreateShelf(bed.ProgramFolder(), bed.Session().UserId()));

    // The user's pause read the book as downloading just before its last report and writes
    // paused just after it.
    ShownView view;
    bool paused = false;
    view.onRedraw = [&](int32_t) {
        if (!paused && record->DownloadState() == kDownloaded) {
            record->SetDownloadState(kPaused);
            paused = true;
        }
    };
    record->SetDownloadState(kPaused);
    ToggleDownload(bed.Context(), *records, 1, &document, view);
    ASSERT_TRUE(paused);
    EXPECT_EQ(record->DownloadState(), kDownloaded);
    int stored = -1;
    ASSERT_TRUE(document.GetDownloadEntry(1, nullptr, &stored, nullptr));
    EXPECT_EQ(stored, kDownloaded);
    EXPECT_TRUE(ReadBytes(paths.book) == expected);
    EXPECT_TRUE(record->Cover() != nullptr);

    // A book file without a partial one that a restart finds paused (the run ended hard before
    // its finish): the next toggle asks the service for nothing and the book is downloaded.
    // (No service now: a download would fail.)
    bed.Context().baseAddress = "http://127.0.0.1:" + std::to_string(testsupport::UnusedPort());
    record->SetDownloadState(kPaused);
    view.onRedraw = nullptr;
    ToggleDownload(bed.Context(), *records, 1, &document, view);
    EXPECT_EQ(record->DownloadState(), kDownloaded);
    EXPECT_TRUE(ReadBytes(paths.book) == expected);
    EXPECT_FALSE(FileExists(paths.partial));
}

// What the download did to its files, in order: "flush <bytes>" for a flushed file of that size,
// "rename" for a partial file renamed to its book with the rename written through, "rename
// unsafe" for one without.
std::vector<std::string> fileSteps;
KernelImport* flushImport = nullptr;
KernelImport* moveImport = nullptr;

BOOL WINAPI FlushAndNote(HANDLE file) {
    LARGE_INTEGER size{};
    ::GetFileSizeEx(file, &size);
    fileSteps.push_back("flush " + std::to_string(size.QuadPart));
    return reinterpret_cast<decltype(&::FlushFileBuffers)>(flushImport->Original())(file);
}

BOOL WINAPI MoveAndNote(LPCWSTR from, LPCWSTR to, DWORD flags) {
    const std::wstring source = from != nullptr ? from : L"";
    if (source.size() > 8 && source.compare(source.size() - 8, 8, L".~tomelo") == 0) {
        fileSteps.push_back((flags & MOVEFILE_WRITE_THROUGH) ? "rename" : "rename unsafe");
    }
    return reinterpret_cast<decltype(&::MoveFileExW)>(moveImport->Original())(from, to, flags);
}

TEST_F(KeptLargeBook, TheBookIsFlushedBeforeItsRenameAndTheRenameWrittenThrough) {
    KernelImport flush("FlushFileBuffers", reinterpret_cast<void*>(&FlushAndNote));
    KernelImport move("MoveFileExW", reinterpret_cast<void*>(&MoveAndNote));
    ASSERT_TRUE(flush.Found() && move.Found());
    flushImport = &flush;
    moveImport = &move;
    fileSteps.clear();

    ShownView view;
    record->SetDownloadState(kPaused);
    ToggleDownload(bed.Context(), *records, 1, nullptr, view);
    EXPECT_EQ(record->DownloadState(), kDownloaded);
    // (The bookmark and note caches written afterwards are flushed too.)
    const std::string whole = "flush " + std::to_string(expected.size());
    ASSERT_GE(fileSteps.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(fileSteps.begin(), fileSteps.begin() + 2),
              (std::vector<std::string>{whole, "rename"}));

    // A whole book left in its partial file by a rename that failed: renamed written through.
    ASSERT_TRUE(::MoveFileExW(paths.book.c_str(), paths.partial.c_str(), 0));
    record->SetDownloadState(kFailed);
    fileSteps.clear();
    ToggleDownload(bed.Context(), *records, 1, nullptr, view);
    EXPECT_EQ(record->DownloadState(), kDownloaded);
    ASSERT_FALSE(fileSteps.empty());
    EXPECT_EQ(fileSteps.front(), "rename");
    EXPECT_TRUE(ReadBytes(paths.book) == expected);
}

TEST_F(KeptLargeBook, OneDownloadAtATimeAppendsToAPartialFile) {
    // Two copies of the program on one account: each with its own records, one user folder.
    auto first = ListOf({Book(1, L"The Lighthouse Keeper")});
    auto second = ListOf({Book(1, L"The Lighthouse Keeper")});
    constexpr size_t kArrived = 100 * 1024;

    // The first copy's service stalls after 100 KB of the book.
    ScriptedServer stalled(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(3 + expected.size()) +
            "\r\n\r\n305" + expected.substr(0, kArrived),
        ScriptedServer::After::Hold);
    ServiceContext firstContext = bed.Context();
    firstContext.baseAddress = stalled.Url("");
    ShownView firstView;
    first->Find(1)->SetDownloadState(kPaused);
    tomelo::WorkerThread firstCopy;
    ASSERT_TRUE(firstCopy.Start([&](const tomelo::StopToken& stop) {
        ToggleDownload(firstContext, *first, 1, nullptr, firstView, stop);
        return 0u;
    }));
    const DWORD start = ::GetTickCount();
    while (first->Find(1)->ReceivedBytes() < static_cast<int32_t>(kArrived) &&
           ::GetTickCount() - start < 30000) {
        ::Sleep(10);
    }
    ASSERT_EQ(FileLength(paths.partial), kArrived);

    // The second copy starts the same book meanwhile: it asks for nothing and says why.
    ScriptedServer answering(testsupport::Reply("305more of the book"));
    bed.Context().baseAddress = answering.Url("");
    const ShelfRecordPtr book = second->Find(1);
    book->SetDownloadState(kPaused);
    ShownView secondView;
    ToggleDownload(bed.Context(), *second, 1, nullptr, secondView);
    EXPECT_FALSE(answering.Connected());
    EXPECT_EQ(book->DownloadState(), kPaused);
    EXPECT_EQ(secondView.states.back(), Number(TextId::StatePaused));
    EXPECT_EQ(bed.Messages().Texts(),
              std::vector<std::wstring>{bed.Text(263) + L"The Lighthouse Keeper" + bed.Text(264)});

    // The first copy ends (its window closes): its partial file is the book's first bytes.
    EXPECT_TRUE(firstCopy.StopAndWait(30000));
    EXPECT_TRUE(ReadBytes(paths.partial) == expected.substr(0, kArrived));

    // Alone now, the second copy resumes it to the whole book.
    bed.Context().baseAddress = Service().url;
    ToggleDownload(bed.Context(), *second, 1, nullptr, secondView);
    EXPECT_EQ(book->DownloadState(), kDownloaded);
    EXPECT_TRUE(ReadBytes(paths.book) == expected);
}

TEST_F(KeptLargeBook, ACutOrStalledTransferSaysSoAndOneToggleResumesIt) {
    ShelfDocument document;
    ASSERT_TRUE(document.OpenOrCreateShelf(bed.ProgramFolder(), bed.Session().UserId()));
    auto limit = std::make_unique<ReceiveLimit>(1500);  // a stall is over soon
    struct Case {
        const char* name;
        size_t arrived;
        ScriptedServer::After after;
        int prefix;  // of the message, before the title and text 267
    } cases[] = {
        {"the connection ends", 70000, ScriptedServer::After::Close, 265},
        {"the service goes silent", 50000, ScriptedServer::After::Hold, 266},
    };
    size_t held = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rest of the book announced from the resume point, of which only some arrives.
        ScriptedServer server(
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(3 + expected.size() - held) +
                "\r\n\r\n305" + expected.substr(held, c.arrived),
            c.after);
        bed.Context().baseAddress = server.Url("");
        bed.Messages().shown.clear();
        record->SetDownloadState(kPaused);
        ShownView view;
        ToggleDownload(bed.Context(), *records, 1, &document, view);
        held += c.arrived;
        EXPECT_EQ(bed.Messages().Texts(),
                  std::vector<std::wstring>{bed.Text(c.prefix) + L"The Lighthouse Keeper" +
                                            bed.Text(267)});
        EXPECT_EQ(record->DownloadState(), kNotDownloaded);
        EXPECT_EQ(record->ReceivedBytes(), static_cast<int32_t>(held)) << "the bar shows it";
        EXPECT_TRUE(ReadBytes(paths.partial) == expected.substr(0, held));
        // The book's size is kept for the row of a later start.
        EXPECT_EQ(document.GetDownloadTotal(1), static_cast<int64_t>(expected.size()));
    }
    limit.reset();

    // One toggle resumes the cut download where it stopped.
    bed.Context().baseAddress = Service().url;
    bed.Messages().shown.clear();
    ShownView view;
    ToggleDownload(bed.Context(), *records, 1, &document, view);
    EXPECT_EQ(record->DownloadState(), kDownloaded);
    EXPECT_TRUE(ReadBytes(paths.book) == expected);
    EXPECT_TRUE(bed.Messages().shown.empty());
}

}  // namespace
