/*
 * Runs the per-account shelf document against real files in a temporary folder; each fixture test
 * gets its own folder and a shelf object that isn't opened yet. A test either lets the shelf
 * create its default file or writes XML by hand and opens it, then changes entries through the
 * setters and checks them through the getters. Where the stored form matters, the document is
 * saved and read again through a separate DOM or a second shelf object, so a value held only in
 * memory wouldn't pass. The last test shares one shelf object between worker threads and the main
 * thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/thread.h"
#include "shell/files.h"
#include "shell/iwinapp.h"
#include "store/shelf_document.h"
#include "support.h"

using testsupport::TempFolder;

namespace {

// Compared byte for byte with the created file, so the byte order mark, the CRLF line ends, the
// tabs and the attribute order all count.
const char kDefaultDocument[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<Tomelo name=\"Tomelovuvo\">\r\n"
    "\t<body bgm=\"0xffffff\"/>\r\n"
    "\t<book last=\"0\"/>\r\n"
    "</Tomelo>\r\n";

class ShelfTest : public ::testing::Test {
protected:
    // A shelf document for account 42 with the given body.
    void WriteShelf(const std::string& xml) {
        // The folders come first, since creating a file doesn't create its parents. A failed
        // ASSERT below leaves only this helper; the calling test goes on.
        MakeUserFolder();
        ASSERT_TRUE(testsupport::WriteBytes(ShelfDocument::ShelfPath(folder(), L"42"), xml));
    }
    // One call per level, because CreateDirectoryW doesn't make missing parents. The results are
    // ignored, so calling this again for folders that already exist does no harm.
    void MakeUserFolder() {
        ::CreateDirectoryW((folder() + L"shelf").c_str(), nullptr);
        ::CreateDirectoryW((folder() + L"shelf\\42").c_str(), nullptr);
    }
    std::wstring folder() const { return temp_.Path(); }
    std::wstring ShelfFile() const { return ShelfDocument::ShelfPath(folder(), L"42"); }
    // The document as it stands, written out and read back into a DOM of the test's own.
    XmlDoc Written() {
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        // The save has to come first: the DOM below sees only what is on disk.
        EXPECT_TRUE(SUCCEEDED(shelf_.Save()));
        XmlDoc doc;
        EXPECT_TRUE(doc.Open(ShelfFile()));
        return doc;
    }

    // Declared before the shelf so that it is destroyed after it: members go in reverse order, and
    // the folder is deleted once the shelf object is gone.
    TempFolder temp_;
    ShelfDocument shelf_;
};

// Fills a record with text that is hard to store: the intro has quotes, an ampersand and angle
// brackets, which XML must escape, and cate has an ampersand too. The path names a file the test
// doesn't create; a test that needs a real file replaces it.
UploadRecord Upload(const std::wstring& name, const std::wstring& time, bool share) {
    UploadRecord record;
    record.name = name;
    record.size = L"1.5KB";
    record.cate = L"cate=101&sub=2";
    record.category = L"文学/小说";
    record.share = share;
    record.keyword = L"关键词";
    record.intro = L"简介 with \"quotes\" & <tags>";
    record.author = L"作者";
    record.authorIntro = L"作者简介";
    record.press = L"出版社";
    record.time = time;
    record.path = L"C:\\docs\\" + name + L".pdf";
    return record;
}

}  // namespace

// Trimming covers tabs as well as spaces. An empty base adds no leading backslash, so the result
// is then a relative path.
TEST_F(ShelfTest, PathsUseTheTrimmedAccountId) {
    EXPECT_EQ(ShelfDocument::UserFolder(L"C:\\p\\", L" 42\t"), L"C:\\p\\shelf\\42\\");
    EXPECT_EQ(ShelfDocument::ShelfPath(L"C:\\p\\", L"42"), L"C:\\p\\shelf\\42\\shelf.xml");
    EXPECT_EQ(ShelfDocument::ShelfPath(L"", L"7"), L"shelf\\7\\shelf.xml");
}

TEST_F(ShelfTest, FreshAccountGetsTheDefaultDocument) {
    // OpenShelf doesn't create anything: without a file it returns false, and only
    // OpenOrCreateShelf writes the default document and leaves it open.
    EXPECT_FALSE(shelf_.OpenShelf(folder(), L"42"));
    ASSERT_TRUE(shelf_.OpenOrCreateShelf(folder(), L" 42 "));
    EXPECT_EQ(testsupport::ReadBytes(ShelfFile()), kDefaultDocument);
    EXPECT_EQ(shelf_.Path(), ShelfFile());
    EXPECT_EQ(shelf_.GetLastBook(), 0);
    EXPECT_EQ(shelf_.GetBackground(), 0xffffffu);

    // A malformed document is replaced as well.
    shelf_.CloseShelf();
    // Both elements are left unclosed, which no XML parser accepts. The byte comparison below
    // shows that nothing of the broken text is carried into the new file.
    ASSERT_TRUE(testsupport::WriteBytes(ShelfFile(), "<Tomelo><download>"));
    ASSERT_TRUE(shelf_.OpenOrCreateShelf(folder(), L"42"));
    EXPECT_EQ(testsupport::ReadBytes(ShelfFile()), kDefaultDocument);
}

TEST_F(ShelfTest, EmptyOrPathLikeAccountIdTouchesNothing) {
    EXPECT_FALSE(shelf_.OpenShelf(folder(), L"  "));
    // Each id is either empty after trimming or holds something with a meaning in a path: a parent
    // folder, a separator, a drive colon, a wildcard. Used as a folder name, ..\..\x would lead
    // out of the shelf folder.
    for (const wchar_t* id : {L"", L" \t", L"..", L"..\\..\\x", L"a/b", L"C:x", L"*"}) {
        EXPECT_FALSE(shelf_.OpenOrCreateShelf(folder(), id)) << id;
    }
    // Not even the parent folder may appear, so the id has to be checked before the first folder
    // is made.
    EXPECT_FALSE(testsupport::PathExists(folder() + L"shelf"));
    EXPECT_TRUE(ShelfDocument::UsableAccountId(L" 10086 "));
}

TEST_F(ShelfTest, DefaultsOfMissingEntriesAndAttributes) {
    // Book 5 has an entry with unusable values, book 99 has no entry and the book element is
    // missing, so the checks can tell these cases apart.
    WriteShelf(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Tomelo><body bgm=\"0x1a2B3c\"/>"
        "<download><book_5 lastreadpage=\"x\" zoom=\"\"/></download></Tomelo>");
    ASSERT_TRUE(shelf_.OpenShelf(folder(), L"42"));
    EXPECT_EQ(shelf_.GetBackground(), 0x1a2b3cu);
    EXPECT_EQ(shelf_.GetLastBook(), 0) << "no book element";
    // Without an entry the defaults are page 1 and zoom 18. An entry whose value isn't a number
    // gives 0 instead, as book 5 shows.
    EXPECT_EQ(shelf_.GetLastPage(99), 1);
    EXPECT_EQ(shelf_.GetZoom(99), 18);
    EXPECT_EQ(shelf_.GetLastPage(5), 0) << "not a number";
    EXPECT_EQ(shelf_.GetZoom(5), 0);

    // SetZoom on a book without an entry creates one with only the zoom.
    shelf_.SetZoom(77, 20);
    EXPECT_EQ(shelf_.GetZoom(77), 20);
    // The result is 0 and not the default 1, because the entry now exists and only its page
    // attribute is missing.
    EXPECT_EQ(shelf_.GetLastPage(77), 0);
    // The question marks must be gone afterwards: a missing attribute overwrites the output with
    // an empty string instead of leaving it alone.
    std::wstring created = L"?";
    int state = -1;
    std::wstring lastRead = L"?";
    ASSERT_TRUE(shelf_.GetDownloadEntry(77, &created, &state, &lastRead));
    EXPECT_EQ(created, L"");
    EXPECT_EQ(lastRead, L"");
    // All three outputs may be null, so the call also serves as a plain test for an entry.
    EXPECT_FALSE(shelf_.GetDownloadEntry(78, nullptr, nullptr, nullptr));

    // SetLastBook creates the missing book element at the end of the root.
    shelf_.SetLastBook(77);
    EXPECT_EQ(shelf_.GetLastBook(), 77);
    {
        XmlDoc doc = Written();
        // Walks along the siblings to the root's last child, as the new element must come after
        // body and download.
        XmlNode last = XmlDoc::FirstChild(doc.SelectNode(L"Tomelo"));
        while (XmlDoc::NextSibling(last)) {
            last = XmlDoc::NextSibling(last);
        }
        EXPECT_EQ(XmlDoc::NodeName(last), L"book");
        EXPECT_EQ(XmlDoc::GetAttr(doc.SelectNode(L"Tomelo/download/book_77"), L"zoom"), L"20");
        // An empty result shows that SetZoom made up no status for the new entry.
        EXPECT_EQ(XmlDoc::GetAttr(doc.SelectNode(L"Tomelo/download/book_77"), L"status"), L"");
    }

    // Neither value parses, so the background falls back to 0xffffff and the last book to 0. The
    // shelf is opened again without being closed, and the 0 in place of 77 shows that the new file
    // replaced the loaded document.
    WriteShelf("<?xml version=\"1.0\"?><Tomelo><body bgm=\"white\"/><book last=\"abc\"/></Tomelo>");
    ASSERT_TRUE(shelf_.OpenShelf(folder(), L"42"));
    EXPECT_EQ(shelf_.GetBackground(), 0xffffffu);
    EXPECT_EQ(shelf_.GetLastBook(), 0);
}

TEST_F(ShelfTest, DownloadEntriesCreatedAndUpdated) {
    ASSERT_TRUE(shelf_.OpenOrCreateShelf(folder(), L"42"));
    const std::wstring created = L"2024-05-01 10:00:00";
    const int downloading = 1;
    // A null pointer means that the field is left as it is. The first call sets the created time
    // and the state, the second the state and the read time, so the created time must survive the
    // second call.
    shelf_.SetDownloadEntry(12, &created, &downloading, nullptr);
    const int done = 0;
    const std::wstring read = L"2024-05-02 08:30:00";
    shelf_.SetDownloadEntry(12, nullptr, &done, &read);
    shelf_.SetLastPage(12, 33);

    std::wstring gotCreated;
    // Starts at -1 so that the 0 expected below must come from the call.
    int state = -1;
    std::wstring gotRead;
    ASSERT_TRUE(shelf_.GetDownloadEntry(12, &gotCreated, &state, &gotRead));
    EXPECT_EQ(gotCreated, created);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(gotRead, read);
    EXPECT_EQ(shelf_.GetLastPage(12), 33);

    // The second removal finds nothing and returns false. The page then reads 1, the default for a
    // book without an entry, and not the 33 set above.
    EXPECT_TRUE(shelf_.RemoveDownloadEntry(12));
    EXPECT_FALSE(shelf_.RemoveDownloadEntry(12));
    EXPECT_EQ(shelf_.GetLastPage(12), 1);
}

TEST_F(ShelfTest, MigratesChineseStateTexts) {
    // The texts are spelled as UTF-8 bytes, three for each character, so the stored document
    // doesn't depend on how the compiler reads this source.
    WriteShelf(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Tomelo><download>"
        "<book_1 status=\"\xE5\xB7\xB2\xE4\xB8\x8B\xE8\xBD\xBD\"/>"              // 已下载
        "<book_2 status=\"\xE4\xB8\x8B\xE8\xBD\xBD\xE4\xB8\xAD\"/>"              // 下载中
        "<book_3 status=\"\xE6\x9A\x82\xE5\x81\x9C\xE4\xB8\x8B\xE8\xBD\xBD\"/>"  // 暂停下载
        "<book_4 status=\"\xE4\xB8\x8B\xE8\xBD\xBD\xE5\xA4\xB1\xE8\xB4\xA5\"/>"  // 下载失败
        "<book_5 status=\"\xE6\x9C\xAA\xE4\xB8\x8B\xE8\xBD\xBD\"/>"              // 未下载
        "<book_6 status=\"7\"/><book_7 status=\"\"/><book_8/>"
        "</download></Tomelo>");
    ASSERT_TRUE(shelf_.OpenShelf(folder(), L"42"));
    // The five known texts become 0 to 4. A status that is already a number, an empty one and a
    // missing one stay as they are, even 7, which none of the texts maps to.
    const wchar_t* expected[] = {L"0", L"1", L"2", L"3", L"4", L"7", L"", L""};
    // Looks at the saved file, so the numbers must have replaced the texts in the document itself
    // and not just in what the getters return.
    XmlDoc doc = Written();
    for (int id = 1; id <= 8; ++id) {
        const std::wstring path = L"Tomelo/download/book_" + std::to_wstring(id);
        EXPECT_EQ(XmlDoc::GetAttr(doc.SelectNode(path.c_str()), L"status"), expected[id - 1]) << id;
    }
    EXPECT_EQ(DownloadStateOfText(L"暂停下载"), 2);
    // Only the texts are known here: a status already stored as a digit gives -1.
    EXPECT_EQ(DownloadStateOfText(L"7"), -1);
}

TEST_F(ShelfTest, UploadsSaveAndLoadThroughCycles) {
    ASSERT_TRUE(shelf_.OpenOrCreateShelf(folder(), L"42"));
    // 1536 bytes are 1.5 times 1024, which gives the size text 1.5KB.
    ASSERT_TRUE(testsupport::WriteBytes(folder() + L"queued.pdf", std::string(1536, 'p')));
    std::vector<UploadRecord> queue;
    queue.push_back(Upload(L"待传", L"2024-01-01 00:00:01", false));
    queue.back().path = folder() + L"queued.pdf";
    queue.push_back(Upload(L"丢失的文件", L"2024-01-01 00:00:02", true));
    std::vector<UploadRecord> uploaded;
    uploaded.push_back(Upload(L"已传", L"2024-01-01 00:00:03", true));

    // Each pass saves what the pass before loaded, so a field that is lost, doubled or escaped
    // twice shows up by the second pass at the latest.
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_SUCCEEDED(shelf_.SaveShelf(queue, uploaded)) << cycle;
        ShelfDocument reopened;
        ASSERT_TRUE(reopened.OpenShelf(folder(), L"42"));
        std::vector<UploadRecord> loadedQueue;
        std::vector<UploadRecord> loadedUploaded;
        reopened.LoadUploads(loadedQueue, loadedUploaded);
        ASSERT_EQ(loadedQueue.size(), 2u);
        ASSERT_EQ(loadedUploaded.size(), 1u);

        EXPECT_EQ(loadedQueue[0].name, L"待传");
        EXPECT_EQ(loadedQueue[0].size, L"1.5KB") << "measured from the file";
        // This record was first saved with the text 1.5KB, so 0.0B can't be the stored text coming
        // back.
        EXPECT_EQ(loadedQueue[1].size, L"0.0B") << "a missing file";
        EXPECT_EQ(loadedQueue[0].cate, L"cate=101&sub=2");
        EXPECT_EQ(loadedQueue[0].intro, L"简介 with \"quotes\" & <tags>");
        EXPECT_FALSE(loadedQueue[0].share);
        EXPECT_TRUE(loadedQueue[1].share);
        EXPECT_TRUE(loadedQueue[0].icon.Valid()) << "queued entries carry their shell icon";

        const UploadRecord& done = loadedUploaded[0];
        EXPECT_EQ(done.name, L"已传");
        EXPECT_EQ(done.size, L"1.5KB") << "kept as the list shows it";
        EXPECT_TRUE(done.share) << "shared stays shared";
        EXPECT_EQ(done.cate, L"") << "not written for uploaded entries";
        EXPECT_EQ(done.category, L"文学/小说");
        EXPECT_EQ(done.authorIntro, L"作者简介");
        EXPECT_EQ(done.press, L"出版社");
        EXPECT_EQ(done.time, L"2024-01-01 00:00:03");
        EXPECT_EQ(done.path, L"C:\\docs\\已传.pdf");

        queue = std::move(loadedQueue);
        queue[0].path = folder() + L"queued.pdf";
        uploaded = std::move(loadedUploaded);
    }

    // One upload element however often it is saved; empty lists leave it empty.
    ASSERT_SUCCEEDED(shelf_.SaveShelf({}, {}));
    ASSERT_SUCCEEDED(shelf_.SaveShelf({}, {}));
    {
        XmlDoc doc = Written();
        int uploads = 0;
        for (XmlNode n = XmlDoc::FirstChild(doc.SelectNode(L"Tomelo")); n;
             n = XmlDoc::NextSibling(n)) {
            // The comparison adds 1 for each direct child of the root with that name and 0 for the
            // others.
            uploads += XmlDoc::NodeName(n) == L"upload";
        }
        EXPECT_EQ(uploads, 1);
        EXPECT_FALSE(XmlDoc::FirstChild(doc.SelectNode(L"Tomelo/upload")));
    }
    const std::string saved = testsupport::ReadBytes(ShelfFile());
    // With a start of 0, rfind can match only at the very beginning, so this asks whether the file
    // still starts with the byte order mark and the declaration.
    EXPECT_EQ(saved.rfind("\xEF\xBB\xBF<?xml", 0), 0u);
}

TEST_F(ShelfTest, RemoveUploadTakesTheFirstMatchOnly) {
    ASSERT_TRUE(shelf_.OpenOrCreateShelf(folder(), L"42"));
    std::vector<UploadRecord> uploaded;
    // Records are looked up by their time text. Two of them share T2, so the order in the list
    // decides which one a search or a removal takes.
    uploaded.push_back(Upload(L"one", L"T1", false));
    uploaded.push_back(Upload(L"two", L"T2", false));
    uploaded.push_back(Upload(L"three", L"T2", false));
    ASSERT_SUCCEEDED(shelf_.SaveShelf({}, uploaded));

    // Loads into new vectors on each call and puts a space after each name, which is why the
    // expected texts end with one.
    auto names = [this] {
        std::vector<UploadRecord> queue;
        std::vector<UploadRecord> done;
        shelf_.LoadUploads(queue, done);
        std::wstring text;
        for (const auto& item : done) {
            text += item.name + L" ";
        }
        return text;
    };
    shelf_.RemoveUpload(L"no such time");
    EXPECT_EQ(names(), L"one two three ");
    UploadRecord found;
    ASSERT_TRUE(shelf_.FindUpload(L"T2", &found));
    EXPECT_EQ(found.name, L"two");
    EXPECT_EQ(found.press, L"出版社");
    shelf_.RemoveUpload(L"T2");
    EXPECT_EQ(names(), L"one three ");
    // The output record may be left out when only the existence of a match matters.
    EXPECT_FALSE(shelf_.FindUpload(L"T3"));
    EXPECT_TRUE(shelf_.FindUpload(L"T2")) << "the second of that time";
}

TEST_F(ShelfTest, FailedSaveKeepsTheDocumentOnDiskLoadable) {
    ASSERT_TRUE(shelf_.OpenOrCreateShelf(folder(), L"42"));
    std::vector<UploadRecord> uploaded;
    uploaded.push_back(Upload(L"第一", L"T1", true));
    ASSERT_SUCCEEDED(shelf_.SaveShelf({}, uploaded));
    const std::string good = testsupport::ReadBytes(ShelfFile());

    uploaded.push_back(Upload(L"第二", L"T2", true));
    // Writes a third of the data before it reports a full disk, so a save that went straight onto
    // the shelf file would leave it cut short.
    SetWriteFileRoutineForTesting([](HANDLE file, const void* data, DWORD size, DWORD* written) {
        ::WriteFile(file, data, size / 3, written, nullptr);
        ::SetLastError(ERROR_DISK_FULL);
        return FALSE;
    });
    EXPECT_FAILED(shelf_.SaveShelf({}, uploaded));
    // Reset before the first assertion that can end the test early; left in place, the routine
    // would make saves in later tests fail.
    SetWriteFileRoutineForTesting(nullptr);

    EXPECT_EQ(testsupport::ReadBytes(ShelfFile()), good);
    // The first object was handed both records, so only a new one shows what the file really
    // holds.
    ShelfDocument next;
    ASSERT_TRUE(next.OpenShelf(folder(), L"42")) << "the next start finds a whole document";
    std::vector<UploadRecord> queue;
    std::vector<UploadRecord> done;
    next.LoadUploads(queue, done);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].name, L"第一");
}

// Three workers that never entered COM themselves and the window thread (in its apartment) use
// the document at once; every operation enters COM on its thread for its own duration.
TEST_F(ShelfTest, ThreeWorkersAndTheWindowThreadShareTheDocument) {
    ASSERT_TRUE(shelf_.OpenOrCreateShelf(folder(), L"42"));
    constexpr int kWorkers = 3;
    constexpr int kBooksEach = 40;
    std::vector<tomelo::WorkerThread> workers(kWorkers);
    // Atomic because the workers may add to it at the same time.
    std::atomic<int> comLeftEntered{0};
    for (int w = 0; w < kWorkers; ++w) {
        // The worker number is captured by value, since the loop variable changes while the thread
        // runs.
        ASSERT_TRUE(workers[w].Start([this, w, &comLeftEntered] {
            for (int i = 0; i < kBooksEach; ++i) {
                // The ranges don't meet: 0 to 39, 1000 to 1039 and 2000 to 2039. The temporary
                // entries further down lie 500 higher, for example 1500 to 1530, and so stay clear
                // of them as well.
                const int book = w * 1000 + i;
                // Counts down so that 0 is written last. The first of the five calls creates the
                // entry and the other four must find it, even while other threads add their own.
                for (int state = 4; state >= 0; --state) {
                    shelf_.SetDownloadEntry(book, nullptr, &state, nullptr);
                }
                shelf_.SetLastPage(book, i);
                int state = -1;
                shelf_.GetDownloadEntry(book, nullptr, &state, nullptr);
                if (i % 10 == 0) {
                    shelf_.SetDownloadEntry(book + 500, nullptr, &state, nullptr);
                    shelf_.RemoveDownloadEntry(book + 500);
                    shelf_.GetLastBook();
                }
            }
            // The thread is not left inside COM by the document.
            if (SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
                ::CoUninitialize();
            } else {
                // Asking for a single-threaded apartment fails if the thread is still in the
                // multithreaded one, so such a leftover entry is what gets counted.
                ++comLeftEntered;
            }
            return 0u;
        }));
    }
    // Meanwhile the window thread reads, writes and saves.
    for (int i = 0; i < 100; ++i) {
        // Only this thread uses 99999, so the zoom read back below must be the one just written,
        // whatever the workers do in between.
        shelf_.SetZoom(99999, i);
        // Reads entries that the first worker may or may not have made yet, so the result is left
        // unchecked.
        shelf_.GetDownloadEntry(i % kBooksEach, nullptr, nullptr, nullptr);
        EXPECT_EQ(shelf_.GetZoom(99999), i);
        // Saves at 0, 25, 50 and 75, while the workers may still be changing the document.
        if (i % 25 == 0) {
            EXPECT_TRUE(SUCCEEDED(shelf_.SaveShelf({}, {})));
        }
    }
    for (auto& worker : workers) {
        // All workers have to be done before the counter and the entries are checked, or the
        // totals would still be moving.
        ASSERT_TRUE(worker.Wait(60000));
    }
    EXPECT_EQ(comLeftEntered.load(), 0);
    XmlDoc doc = Written();
    int entries = 0;
    for (XmlNode n = XmlDoc::FirstChild(doc.SelectNode(L"Tomelo/download")); n;
         n = XmlDoc::NextSibling(n)) {
        ++entries;
    }
    // Three times 40 books plus the zoom entry 99999 make 121. A duplicate, or one of the 12
    // temporary entries left behind, would raise the count.
    EXPECT_EQ(entries, kWorkers * kBooksEach + 1) << "no entry made twice, the removed ones gone";
    ShelfDocument reopened;
    ASSERT_TRUE(reopened.OpenShelf(folder(), L"42"));
    for (int w = 0; w < kWorkers; ++w) {
        for (int i = 0; i < kBooksEach; ++i) {
            int state = -1;
            ASSERT_TRUE(reopened.GetDownloadEntry(w * 1000 + i, nullptr, &state, nullptr));
            EXPECT_EQ(state, 0);
            EXPECT_EQ(reopened.GetLastPage(w * 1000 + i), i);
        }
    }
}
