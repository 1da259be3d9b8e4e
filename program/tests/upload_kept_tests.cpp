// What the upload lists keep when the program ends at any moment: every change of the lists is
// in the shelf document on disk before it can be seen, the service's name for a file is on disk
// before its publication leaves, and a publication whose reply never came is sent again under
// that name (the file is not sent again), so that the service publishes it once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ids.h"
#include "service/account.h"
#include "shell/helpers.h"
#include "shell/text.h"
#include "upload/upload_transfer.h"
#include "upload_support.h"

namespace {

using testsupport::Service;
using testsupport::TempFolder;
using uploadtest::Details;
using uploadtest::PumpUntil;
using uploadtest::UploadBed;
using uploadtest::UploadTestWindow;

// The upload entries of the bed's shelf document as the file on disk holds them (read by a
// document of its own, as the next start would).
struct Stored {
    std::vector<UploadRecord> queue;
    std::vector<UploadRecord> finished;
};

Stored ReadStored(const std::wstring& programFolder, const std::wstring& accountId) {
    Stored stored;
    ShelfDocument copy;
    if (copy.OpenShelf(programFolder, accountId)) {
        copy.LoadUploads(stored.queue, stored.finished);
    }
    copy.CloseShelf();
    return stored;
}

Stored ReadStored(UploadBed& bed) {
    return ReadStored(bed.service.ProgramFolder(), bed.service.Session().UserId());
}

std::vector<std::wstring> Names(const std::vector<UploadRecord>& records) {
    std::vector<std::wstring> names;
    for (const UploadRecord& record : records) {
        names.push_back(record.name);
    }
    return names;
}

std::string FormValue(const std::string& form, const std::string& name) {
    for (const auto& [field, value] : uploadtest::DecodeForm(form)) {
        if (field == name) return value;
    }
    return std::string();
}

bool WorkerDone(CUplList& queue) {
    return !queue.WorkerRunning();
}

using Files = std::vector<std::wstring>;

TEST(UploadKept, EveryChangeOfTheListsIsOnDiskAtOnce) {
    UploadBed bed;
    TempFolder folder;
    UploadTestWindow window(bed.services);
    CUplList& queue = window.pane.Queue();
    CUpMsgList& finished = window.pane.Finished();

    queue.AddConfirmed(Details(uploadtest::MakeFile(folder, L"one.pdf", 100), L"One"));
    EXPECT_EQ(Names(ReadStored(bed).queue), Files{L"One"});
    queue.AddConfirmed(Details(uploadtest::MakeFile(folder, L"two.pdf", 100), L"Two"));
    EXPECT_EQ(Names(ReadStored(bed).queue), (Files{L"One", L"Two"}));
    queue.SelectRow(0);
    ASSERT_TRUE(queue.DeleteSelected());
    EXPECT_EQ(Names(ReadStored(bed).queue), Files{L"Two"});
    ASSERT_TRUE(queue.Clear());
    EXPECT_TRUE(ReadStored(bed).queue.empty());

    // Finished rows read back at the start, then deleted one by one and cleared.
    for (const wchar_t* name : {L"Old one", L"Old two", L"Old three"}) {
        UploadRecord record;
        record.name = name;
        record.time =
            std::wstring(L"2024-01-0") + std::to_wstring(finished.RowCount() + 1) + L" 10:00:00";
        finished.AppendStored(record);
    }
    ASSERT_EQ(window.pane.Save(), S_OK);
    finished.SelectRow(1);
    ASSERT_TRUE(finished.DeleteSelected());
    EXPECT_EQ(Names(ReadStored(bed).finished), (Files{L"Old one", L"Old three"}));
    finished.ClearAll();
    EXPECT_TRUE(ReadStored(bed).finished.empty());
}

TEST(UploadKept, TheServicesNameIsOnDiskBeforeThePublicationLeaves) {
    UploadBed bed;
    TempFolder folder;
    UploadTestWindow window(bed.services);
    CUplList& queue = window.pane.Queue();
    queue.AddConfirmed(Details(uploadtest::MakeFile(folder, L"kept.pdf", 1500), L"Kept"));

    const std::wstring programFolder = bed.service.ProgramFolder();
    const std::wstring accountId = bed.service.Session().UserId();
    Stored atPublication;
    std::string form;
    CUplList::TransferSteps steps;
    steps.sendFile = [](const std::string&, const std::wstring&, INet::ProgressCallback, void*,
                        const tomelo::StopToken&, std::wstring& tempName) {
        tempName = L"0123abcd.pdf";
        return 200;
    };
    // What a program ended while the publication is on its way would find at its next start.
    steps.publish = [&](const std::string&, const std::string&, const std::string& sent,
                        const tomelo::StopToken&) {
        atPublication = ReadStored(programFolder, accountId);
        form = sent;
        return kPublishedStatus;
    };
    queue.SetTransferSteps(steps);
    queue.Start();
    ASSERT_TRUE(PumpUntil([&] { return WorkerDone(queue) && queue.RowCount() == 0; }));

    ASSERT_EQ(atPublication.queue.size(), 1u);
    EXPECT_EQ(atPublication.queue[0].name, L"Kept");
    EXPECT_EQ(atPublication.queue[0].tempName, L"0123abcd.pdf");
    EXPECT_EQ(FormValue(form, "tempFile"), "0123abcd.pdf");
    // Published: moved to the finished list on disk at once, without the name.
    const Stored after = ReadStored(bed);
    EXPECT_TRUE(after.queue.empty());
    ASSERT_EQ(Names(after.finished), Files{L"Kept"});
    EXPECT_TRUE(after.finished[0].tempName.empty());
}

TEST(UploadKept, OnlyAnUnknownNameIsGivenUpAndItsFileSentAgain) {
    UploadBed bed;
    TempFolder folder;
    UploadTestWindow window(bed.services);
    CUplList& queue = window.pane.Queue();
    struct Case {
        int firstReply;  // to the first publication; 0: no reply came
        bool kept;       // the name stays for the next try
    };
    const Case cases[] = {{0, true}, {502, true}, {403, true}, {400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstReply);
        ASSERT_TRUE(queue.Clear());
        queue.AddConfirmed(Details(uploadtest::MakeFile(folder, L"again.pdf", 800), L"Again"));
        int filesSent = 0;
        std::vector<std::string> names;  // tempFile of each publication
        int reply = c.firstReply;
        CUplList::TransferSteps steps;
        steps.sendFile = [&](const std::string&, const std::wstring&, INet::ProgressCallback, void*,
                             const tomelo::StopToken&, std::wstring& tempName) {
            tempName = L"temp" + std::to_wstring(++filesSent) + L".pdf";
            return 200;
        };
        steps.publish = [&](const std::string&, const std::string&, const std::string& form,
                            const tomelo::StopToken&) {
            names.push_back(FormValue(form, "tempFile"));
            return reply;
        };
        queue.SetTransferSteps(steps);
        queue.Start();
        ASSERT_TRUE(PumpUntil([&] { return WorkerDone(queue) && names.size() == 1; }));
        PumpUntil([&] { return queue.Item(0)->state != UploadState::Uploading; }, 5000);
        ASSERT_EQ(queue.RowCount(), 1);
        EXPECT_EQ(queue.Item(0)->state, UploadState::Failed);
        const std::wstring kept = c.kept ? L"temp1.pdf" : L"";
        EXPECT_EQ(queue.Item(0)->tempName, kept);
        ASSERT_EQ(ReadStored(bed).queue.size(), 1u);
        EXPECT_EQ(ReadStored(bed).queue[0].tempName, kept);

        // Another try: with the name kept only the publication goes, under that name.
        reply = kPublishedStatus;
        ASSERT_TRUE(queue.Retry(0));
        queue.Start();
        ASSERT_TRUE(PumpUntil([&] { return WorkerDone(queue) && queue.RowCount() == 0; }));
        EXPECT_EQ(filesSent, c.kept ? 1 : 2);
        EXPECT_EQ(names,
                  (std::vector<std::string>{"temp1.pdf", c.kept ? "temp1.pdf" : "temp2.pdf"}));
    }
    EXPECT_EQ(window.pane.Finished().RowCount(), 4);
}

TEST(UploadKept, APublicationWhoseReplyWasLostIsPublishedOnce) {
    REQUIRE_SERVICE();
    UploadBed bed(Service().url);
    bed.SignIn();
    TempFolder folder;
    UploadTestWindow window(bed.services);
    CUplList& queue = window.pane.Queue();
    const std::wstring name = Utf8ToWide(testsupport::UniqueName("lost").c_str());
    queue.AddConfirmed(Details(uploadtest::MakeFile(folder, L"lost.txt", 2000), name));

    int filesSent = 0;
    bool replyLost = true;
    CUplList::TransferSteps steps;
    steps.sendFile = [&](const std::string& base, const std::wstring& path,
                         INet::ProgressCallback progress, void* user, const tomelo::StopToken& stop,
                         std::wstring& tempName) {
        ++filesSent;
        return SendUploadFile(base, path, progress, user, stop, tempName);
    };
    // The service publishes; its reply does not reach the program the first time.
    steps.publish = [&](const std::string& base, const std::string& cookie, const std::string& form,
                        const tomelo::StopToken& stop) {
        const int status = SendPublication(base, cookie, form, stop);
        return replyLost ? 0 : status;
    };
    queue.SetTransferSteps(steps);
    queue.Start();
    ASSERT_TRUE(PumpUntil([&] { return WorkerDone(queue); }, 60000));
    PumpUntil([&] { return queue.Item(0)->state != UploadState::Uploading; }, 5000);
    ASSERT_EQ(queue.RowCount(), 1);
    EXPECT_EQ(queue.Item(0)->state, UploadState::Failed);
    const std::string home = uploadtest::HomePagePath(bed.service.Session().UserId());
    EXPECT_EQ(uploadtest::PublishedCount(uploadtest::FetchPage(Service().url, home), name), 1);

    replyLost = false;
    queue.SelectRow(0);
    window.pane.HandleCommand(upload_cmd::StartSelected);
    ASSERT_TRUE(PumpUntil([&] { return WorkerDone(queue) && queue.RowCount() == 0; }, 60000))
        << "state " << static_cast<int>(queue.Item(0)->state);
    ASSERT_EQ(window.pane.Finished().RowCount(), 1);
    EXPECT_EQ(filesSent, 1);
    EXPECT_EQ(uploadtest::PublishedCount(uploadtest::FetchPage(Service().url, home), name), 1);
}

TEST(UploadKept, AStoredRowWithTheServicesNameIsPublishedWithoutItsFile) {
    REQUIRE_SERVICE();
    UploadBed bed(Service().url);
    bed.SignIn();
    TempFolder folder;
    const std::wstring name = Utf8ToWide(testsupport::UniqueName("ended").c_str());
    const std::wstring path = uploadtest::MakeFile(folder, L"ended.txt", 1800);
    // A run that ended after its publication left, before it handled the reply: the service
    // published the document and the shelf document holds the row with the service's name.
    UploadItem item = Details(path, name);
    std::wstring tempName;
    ASSERT_EQ(SendUploadFile(Service().url, path, nullptr, nullptr, {}, tempName), 200);
    ASSERT_EQ(SendPublication(Service().url, bed.service.Session().SessionCookie(),
                              PublicationForm(item, tempName), {}),
              kPublishedStatus);
    std::vector<UploadRecord> queued(1);
    queued[0].name = name;
    queued[0].path = path;
    queued[0].cate = item.categoryQuery;
    queued[0].category = item.categoryText;
    queued[0].share = true;
    queued[0].time = item.time;
    queued[0].tempName = tempName;
    ASSERT_EQ(bed.document.SaveShelf(queued, {}), S_OK);
    ASSERT_TRUE(::DeleteFileW(path.c_str()));  // nor is the file needed any more

    // The next start: the row comes back, and the service tells it is published.
    UploadTestWindow window(bed.services);
    window.pane.LoadFrom(bed.document);
    CUplList& queue = window.pane.Queue();
    ASSERT_EQ(queue.RowCount(), 1);
    EXPECT_EQ(queue.Item(0)->tempName, tempName);
    queue.Start();
    ASSERT_TRUE(PumpUntil([&] { return WorkerDone(queue) && queue.RowCount() == 0; }, 60000));
    EXPECT_TRUE(bed.messages.shown.empty()) << "no missing-file message";
    ASSERT_EQ(window.pane.Finished().RowCount(), 1);
    EXPECT_TRUE(ReadStored(bed).queue.empty());
    const std::string home = uploadtest::HomePagePath(bed.service.Session().UserId());
    EXPECT_EQ(uploadtest::PublishedCount(uploadtest::FetchPage(Service().url, home), name), 1);
}

}  // namespace
