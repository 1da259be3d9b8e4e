#include "service/marks.h"

#include "net/inet.h"
#include "service/streams.h"
#include "service/user_files.h"
#include "shell/files.h"
#include "shell/helpers.h"
#include "shell/shelf_record.h"
#include "shell/text.h"
#include "tomelodll.h"

namespace {

// What the callbacks of one fetch need to know. The pointers are borrowed from FetchMarks'
// arguments, so an exchange must not outlive that call.
struct MarkExchange {
    const ServiceContext* context = nullptr;
    ShelfRecord* record = nullptr;
    bool notes = false;
    MessageOwner owner = MessageOwner::MainWindow;
    // The outcome the caller sees if neither the transport nor a result callback runs.
    MarkFetchResult result = MarkFetchResult::NoReply;
};

// One pointer per thread, so fetches on different threads do not see each other's exchange. It is
// set only while FetchMarks is inside an export; the callbacks use it without a null check.
thread_local MarkExchange* current = nullptr;

std::wstring CachePath(const ServiceContext& context, int32_t bookId, bool notes) {
    return context.UserFolder() + std::to_wstring(bookId) + (notes ? L".bnt" : L".bmk");
}

// Copies the library's entries into the program's own strings, so the list may be freed
// afterwards. A null entries pointer gives an empty result whatever count says.
MarkItems ItemsOf(const MarkList& list) {
    MarkItems items;
    items.reserve(list.count);
    for (uint32_t i = 0; i < list.count && list.entries != nullptr; ++i) {
        items.push_back(MarkItem{Utf8ToWide(list.entries[i].text), list.entries[i].page});
    }
    return items;
}

// Returns 0 when reply holds a stream for the library to parse and -1 when there is none. The
// exchange's result is set on each path except the cached one, where it is left to the result
// callbacks.
int32_t MarkTransport(const char* query, StreamSource* reply) {
    MarkExchange& exchange = *current;
    const ServiceContext& context = *exchange.context;
    BodyBuffer body;
    int status = 0;
    const int32_t received =
        PostQuery(context, exchange.notes ? "/client/booknote" : "/client/bookmark", query, 51200,
                  &body, nullptr, &status);
    // A body shorter than announced is no usable reply either: the cache keeps the last one.
    if (received == 0 || status != 200 || received != body.length()) {
        const std::wstring text = exchange.notes ? context.Text(TextId::NoteFetchFailedPrefix) +
                                                       exchange.record->Title() +
                                                       context.Text(TextId::DownloadFailedSuffix)
                                                 : context.Text(TextId::BookmarkSyncFailed);
        // A missing reply is reported over the main window whatever owner the caller named; that
        // choice applies to refusals only.
        context.Tell(MessageOwner::MainWindow, text, kIconWarning, kBeepInformation);
        exchange.result = MarkFetchResult::NoReply;
        return -1;
    }
    const int code = ReplyStatus(body.data(), static_cast<size_t>(received));
    reply->status = code;
    // The first three bytes are the status digits. With 3 bytes received there is nothing to
    // parse; with 23, the payload is the 20 bytes after the digits.
    if (received <= 3) {
        exchange.result = MarkFetchResult::NoPayload;
        return -1;
    }
    const uint8_t* payload = body.data() + 3;
    const size_t length = static_cast<size_t>(received - 3);
    // The code must match the kind asked for: a 407 reply to a bookmark query is not written to
    // the bookmark cache.
    const int payloadCode = exchange.notes ? 407 : 405;
    if (code == payloadCode) {
        // The id is taken from the query being answered. A negative one fails the test below
        // before anything is written under the path built from it.
        const int64_t bookId = BookIdFromQuery(query);
        const std::wstring folder = context.UserFolder();
        CreateFolderPath(folder);
        const std::wstring cache = CachePath(context, static_cast<int32_t>(bookId), exchange.notes);
        // Replaced whole or not at all.
        if (bookId >= 0 && ReplaceFileContents(cache, payload, length) == ERROR_SUCCESS &&
            OpenFileStream(cache, *reply)) {
            // Set again because the open call was handed the whole reply structure. The cache
            // holds no status digits, so the code cannot be read back from the file.
            reply->status = code;
            return 0;
        }
    }
    // Any other body is not marks: the cache keeps the last payload, the library sees the code.
    OpenMemoryStream(payload, length, code, *reply);
    // Provisional: MarksSucceeded or MarksNotUpdated overwrites it if the library calls one of
    // them. A marks payload that could not be cached or reopened also comes this way, and can
    // still end as Updated.
    exchange.result = MarkFetchResult::Unrecognised;
    return 0;
}

int32_t BookmarkTransport(const char* query, int32_t, StreamSource* reply) {
    return MarkTransport(query, reply);
}

int32_t NoteTransport(const char* query, int32_t, StreamSource* reply) {
    return MarkTransport(query, reply);
}

// A null list counts as an empty one: the record's old marks are replaced by nothing rather than
// kept.
void MarksSucceeded(void* result) {
    const auto* marks = static_cast<const MarkResult*>(result);
    MarkItems items = marks->list != nullptr ? ItemsOf(*marks->list) : MarkItems();
    if (current->notes) {
        current->record->SetNotes(std::move(items));
    } else {
        current->record->SetBookmarks(std::move(items));
    }
    current->result = MarkFetchResult::Updated;
}

// Serves as both the second and the third result callback. The record's list is left as it was.
void MarksNotUpdated(void*) {
    const ServiceContext& context = *current->context;
    current->result = MarkFetchResult::Refused;
    if (current->notes) {
        context.Tell(current->owner, context.Text(TextId::NoteSyncFailed), kIconNote,
                     kBeepInformation);
    } else {
        context.Tell(current->owner, context.Text(TextId::BookmarkSyncFailed), kIconWarning,
                     kBeepInformation);
    }
}

MarkFetchResult FetchMarks(const ServiceContext& context, ShelfRecord& record, bool notes,
                           MessageOwner owner) {
    const std::string userid = context.UserIdText();
    const std::string bookid = std::to_string(record.BookId());
    // The fields only point into these strings, so userid and bookid have to be named locals that
    // live until the export returns.
    const MarkFields fields{context.device.deviceid.c_str(), userid.c_str(),
                            context.device.version.c_str(), bookid.c_str()};
    // Shared by all fetches, which works because nothing in the tables belongs to a single call;
    // that data is reached through current. Only the bookmark and note slots are filled.
    static const ServiceTransport transport{nullptr, nullptr,           nullptr,
                                            nullptr, BookmarkTransport, NoteTransport};
    static const ServiceResults results{MarksSucceeded, MarksNotUpdated, MarksNotUpdated};
    const ServiceRequest request{&transport, &results, &fields};
    MarkExchange exchange;
    exchange.context = &context;
    exchange.record = &record;
    exchange.notes = notes;
    exchange.owner = owner;
    // Saved and put back afterwards, so a fetch started on this thread while another is still
    // inside its export leaves the outer one its exchange, and current does not keep pointing at a
    // dead stack frame.
    MarkExchange* previous = current;
    current = &exchange;
    if (notes) {
        booknote(&request);
    } else {
        bookmark(&request);
    }
    current = previous;
    return exchange.result;
}

// Parses the payload as the transport stored it, without status digits, using the same fields as a
// fetch. A file that opens replaces the record's list even when the parse yields no entries.
bool LoadFromCache(const ServiceContext& context, ShelfRecord& record, bool notes) {
    StreamSource stream{};
    if (!OpenFileStream(CachePath(context, record.BookId(), notes), stream)) {
        return false;
    }
    StreamCloser closer(stream);
    const std::string userid = context.UserIdText();
    const std::string bookid = std::to_string(record.BookId());
    const MarkFields fields{context.device.deviceid.c_str(), userid.c_str(),
                            context.device.version.c_str(), bookid.c_str()};
    MarkList list{};
    if (notes) {
        booknotestruct(&stream, &fields, &list);
        // The items must be copied out before the list is released on the next line.
        record.SetNotes(ItemsOf(list));
        freebooknotestruct(&list);
    } else {
        bookmarkstruct(&stream, &fields, &list);
        record.SetBookmarks(ItemsOf(list));
        freebookmarkstruct(&list);
    }
    return true;
}

}  // namespace

MarkFetchResult FetchBookmarks(const ServiceContext& context, ShelfRecord& record,
                               MessageOwner owner) {
    return FetchMarks(context, record, false, owner);
}

MarkFetchResult FetchNotes(const ServiceContext& context, ShelfRecord& record, MessageOwner owner) {
    return FetchMarks(context, record, true, owner);
}

bool LoadBookmarksFromCache(const ServiceContext& context, ShelfRecord& record) {
    return LoadFromCache(context, record, false);
}

bool LoadNotesFromCache(const ServiceContext& context, ShelfRecord& record) {
    return LoadFromCache(context, record, true);
}

void LoadMarksFromCache(const ServiceContext& context, const std::vector<ShelfRecordPtr>& records) {
    const std::wstring folder = context.UserFolder();
    for (const bool notes : {false, true}) {
        const std::unordered_set<int32_t> cached =
            BookIdsWithFile(folder, notes ? L".bnt" : L".bmk");
        for (const ShelfRecordPtr& record : records) {
            if (cached.count(record->BookId()) != 0) {
                LoadFromCache(context, *record, notes);
            }
        }
    }
}

void LoadAllMarksFromCache(const ServiceContext& context, const ShelfRecordList& records) {
    LoadMarksFromCache(context, records.Records());
}

void SyncAllMarks(const ServiceContext& shared, const ShelfRecordList& records,
                  const MarkSyncSteps& steps, const tomelo::StopToken& stop) {
    const StoppingContext stopping(shared, stop);
    const ServiceContext& context = stopping.Get();
    const std::vector<ShelfRecordPtr> all = records.Records();
    const std::wstring folder = context.UserFolder();
    for (const bool notes : {false, true}) {
        if (stop.StopRequested()) {
            return;
        }
        if (steps.passStarted) {
            steps.passStarted(notes, all.size());
        }
        for (const ShelfRecordPtr& record : all) {
            if (stop.StopRequested()) {
                return;
            }
            // A local book's marks stay on this computer.
            const bool downloaded =
                !IsLocalBookId(record->BookId()) &&
                FileExists(folder + std::to_wstring(record->BookId()) + L".tomelo");
            if (downloaded && !(notes && record->BookId() == 0)) {
                FetchMarks(context, *record, notes,
                           notes ? MessageOwner::WaitDialog : MessageOwner::MainWindow);
            }
            if (steps.bookDone) {
                steps.bookDone(*record, notes);
            }
        }
    }
}
