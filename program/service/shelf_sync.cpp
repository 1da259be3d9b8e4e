/*
 * Synchronises a user's online shelf with its local files. FetchShelf hands the library a table of
 * callbacks. The transport stores the reply's payload in the cache and opens that file as the
 * stream to decode, and the success callback passes the decoded list to the caller's fill. The
 * callbacks find their caller's data through a thread-local pointer that is set just around the
 * library call. RunShelfSync builds on this: records are refilled first, then marks are
 * synchronised, and files of missing books are deleted last, because that step trusts the refilled
 * records.
 */
#include "service/shelf_sync.h"

#include <cwchar>
#include <cwctype>

#include "base/handles.h"
#include "net/inet.h"
#include "service/streams.h"
#include "shell/files.h"
#include "shell/helpers.h"
#include "shell/shelf_record.h"
#include "shell/text.h"
#include "store/shelf_document.h"
#include "tomelodll.h"

namespace {

// What FetchShelf and its callbacks share during one exchange. The pointers borrow FetchShelf's
// own arguments, so the struct must not outlive that call. The result starts as NoReply, which is
// also what the caller gets if no callback sets it.
struct ShelfExchange {
    const ServiceContext* context = nullptr;
    bool quiet = false;
    const ShelfFill* fill = nullptr;
    ShelfFetchResult result = ShelfFetchResult::NoReply;
};

// The callbacks get no pointer of the caller's, so they reach the exchange here. They use it
// without a null check and so must run on the thread that called FetchShelf, before bookshelf
// returns. Being per thread, it keeps exchanges on different threads apart.
thread_local ShelfExchange* current = nullptr;

void Say(const ShelfExchange& exchange, const std::wstring& text, UINT beep = kBeepInformation) {
    if (!exchange.quiet) {
        exchange.context->Tell(MessageOwner::WaitDialog, text, kIconWarning, beep);
    }
}

int32_t ShelfTransport(const char* query, int32_t, StreamSource* reply) {
    ShelfExchange& exchange = *current;
    const ServiceContext& context = *exchange.context;
    BodyBuffer body;
    int status = 0;
    const int32_t received =
        PostQuery(context, "/client/bookshelf", query, 100000, &body, nullptr, &status);
    // A body shorter than announced (the connection ended or the receive limit ran out) is no
    // usable reply: the previous cache and records stay.
    if (received == 0 || status != 200 || received != body.length()) {
        Say(exchange, context.Text(TextId::ShelfSyncFailed));
        exchange.result = ShelfFetchResult::NoReply;
        return -1;
    }
    const int code = ReplyStatus(body.data(), static_cast<size_t>(received));
    reply->status = code;
    // Two codes are checked: the HTTP status has to be 200 above, while the service's own code in
    // the body has to be 403 for a shelf to be accepted. Every other code leaves the cache as it
    // is.
    if (code != 403) {
        Say(exchange, context.Status(code) + L"\xFF0C" + context.Text(TextId::ShelfSyncFailed));
        exchange.result = ShelfFetchResult::NotUpdated;
        return -1;
    }
    const std::wstring folder = context.UserFolder();
    CreateFolderPath(folder);
    // The payload starts after the first three bytes of the body, so a reply of 1003 bytes leaves
    // 1000 in the cache. LoadShelfCache can then decode the file from its start.
    const std::wstring cache = folder + L"shelf.res";
    // Replaced whole or not at all: a failed write keeps the previous cache.
    if (ReplaceFileContents(cache, body.data() + 3, static_cast<size_t>(received - 3)) !=
        ERROR_SUCCESS) {
        Say(exchange, context.Text(TextId::ShelfCacheReplaceFailed));
        exchange.result = ShelfFetchResult::CacheFailed;
        return -1;
    }
    if (!OpenFileStream(cache, *reply)) {
        Say(exchange, context.Text(TextId::ShelfCacheReplaceFailed));
        exchange.result = ShelfFetchResult::CacheFailed;
        return -1;
    }
    // OpenFileStream sets the status to 0, so the service's code has to be put back after it.
    reply->status = code;
    return 0;
}

// The result becomes Updated even when there is no list or the fill is empty. Fill then does not
// run and the entry count in RunShelfSync stays 0, which is why the removal of books tests both.
void ShelfSucceeded(void* result) {
    const auto* shelf = static_cast<const ShelfResult*>(result);
    current->result = ShelfFetchResult::Updated;
    if (shelf->list != nullptr && *current->fill) {
        (*current->fill)(*shelf->list);
    }
}

// Serves both failure slots of the results table. It calls Tell directly instead of Say, so this
// message appears in a quiet exchange too.
void ShelfNotUpdated(void* result) {
    const auto* shelf = static_cast<const ShelfResult*>(result);
    const ServiceContext& context = *current->context;
    current->result = ShelfFetchResult::Refused;
    context.Tell(MessageOwner::WaitDialog,
                 context.Text(TextId::ShelfSyncFailedPrefix) + context.Status(shelf->status),
                 kIconWarning, kBeepInformation);
}

// The records of a new shelf, made as a refill makes them, with the bookmarks and notes of their
// caches before anyone sees them: a refill must not leave the books without their synchronised
// marks (the download fields alone carry over from the old records).
std::vector<ShelfRecordPtr> RecordsWithCachedMarks(const ServiceContext& context,
                                                   const ShelfList& list) {
    std::vector<ShelfRecordPtr> records;
    {
        ShelfRecordList made;  // empty before: the records share nothing, and it goes now
        made.Fill(&list);
        records = made.Records();
    }
    LoadMarksFromCache(context, records);
    return records;
}

// The fields are built from c_str() pointers, so context and userid have to stay alive and
// unchanged while the fields are in use. Pass a named string for userid, not a temporary.
ShelfFields MakeShelfFields(const ServiceContext& context, const std::string& userid) {
    return ShelfFields{context.device.deviceid.c_str(), userid.c_str(),
                       context.device.version.c_str()};
}

}  // namespace

ShelfFetchResult FetchShelf(const ServiceContext& context, bool quiet, const ShelfFill& fill) {
    const std::string userid = context.UserIdText();
    const ShelfFields fields = MakeShelfFields(context, userid);
    // Both tables hold nothing but function pointers, so every call can share them; what belongs
    // to one exchange goes through current.
    static const ServiceTransport transport{nullptr, nullptr, ShelfTransport,
                                            nullptr, nullptr, nullptr};
    static const ServiceResults results{ShelfSucceeded, ShelfNotUpdated, ShelfNotUpdated};
    const ServiceRequest request{&transport, &results, &fields};
    ShelfExchange exchange;
    exchange.context = &context;
    exchange.quiet = quiet;
    exchange.fill = &fill;
    // If a fill or a message leads to another FetchShelf on this thread, the inner call puts the
    // outer exchange back when it ends, so the outer callbacks still find their own data.
    ShelfExchange* previous = current;
    current = &exchange;
    bookshelf(&request);
    current = previous;
    return exchange.result;
}

// True means that the cache could be opened, not that it held any books: fill also receives a list
// that decoded to nothing.
bool LoadShelfCache(const ServiceContext& context, const ShelfFill& fill) {
    StreamSource stream{};
    if (!OpenFileStream(context.UserFolder() + L"shelf.res", stream)) {
        return false;
    }
    StreamCloser closer(stream);
    const std::string userid = context.UserIdText();
    const ShelfFields fields = MakeShelfFields(context, userid);
    ShelfList list{};
    bookshelfstruct(&stream, &fields, &list);
    if (fill) {
        fill(list);
    }
    // The list's memory is released after fill returns, so fill must copy whatever it keeps.
    freebookshelfstruct(&list);
    return true;
}

// Uses context.session without a null check; RunShelfSync tests it before calling.
bool FetchAccountPicture(const ServiceContext& context, bool quiet) {
    const std::string url = WideToAnsi(context.session->SessionPicture().c_str());
    INet net;
    net.SetStopToken(context.stop);
    BodyBuffer body;
    std::wstring head;
    std::wstring text;
    const int32_t received =
        net.Request(false, url.c_str(), nullptr, head, nullptr, nullptr, 51200, text, &body);
    if (HttpStatus(head) == 200 && received == body.length()) {
        const std::wstring folder = context.UserFolder();
        CreateFolderPath(folder);
        if (SaveBody(folder + L"face.user", body) == 1) {
            return true;
        }
    }
    if (!quiet) {
        context.Tell(MessageOwner::WaitDialog, context.Text(TextId::AccountPictureFailed),
                     kIconWarning, kBeepError);
    }
    return false;
}

// Records must hold the complete current shelf. With an empty list every downloaded book that is
// not local would count as gone, and its file would be deleted unless it is the open one.
bool RemoveBooksLeftShelf(const ServiceContext& context, const ShelfRecordList& records,
                          int openBookId, ShelfDocument* document) {
    const std::wstring folder = context.UserFolder();
    bool openBookLeft = false;
    WIN32_FIND_DATAW data;
    tomelo::FindHandle find(::FindFirstFileW((folder + L"*").c_str(), &data));
    if (!find) {
        return false;
    }
    // Names are gathered first and files deleted afterwards, so the folder does not change while
    // it is being listed.
    std::vector<std::pair<int, std::wstring>> books;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            continue;
        }
        const std::wstring name = data.cFileName;
        // The length test keeps the pointer from starting before the name. For "12.tomelo", nine
        // characters, the comparison starts at offset 2.
        if (name.size() < 7 || _wcsicmp(name.c_str() + name.size() - 7, L".tomelo") != 0) {
            continue;
        }
        // "%d.tomelo": decimal digits (a sign allowed) and nothing else before the extension.
        int id = 0;
        // Room for seven characters and the terminator. "12.tomelo" gives id 12 and the rest
        // ".tomelo"; "12a.tomelo" gives the rest "a.tomel" and is passed over.
        wchar_t rest[8] = {};
        if (std::swscanf(name.c_str(), L"%d%7ls", &id, rest) != 2 || _wcsicmp(rest, L".tomelo")) {
            continue;
        }
        if (IsLocalBookId(id)) {
            continue;  // a book of the local shelf: no shelf reply says anything about it
        }
        books.emplace_back(id, name);
    } while (::FindNextFileW(find.Get(), &data));

    for (const auto& [id, name] : books) {
        if (records.Find(id)) {
            continue;
        }
        if (id == openBookId) {
            openBookLeft = true;
            if (document != nullptr) {
                document->SetLastBook(0);
            }
        } else {
            ::DeleteFileW((folder + name).c_str());
        }
        // The download entry goes for the open book as well, although its file stays.
        if (document != nullptr) {
            document->RemoveDownloadEntry(id);
        }
    }
    return openBookLeft;
}

ShelfSyncOutcome RunShelfSync(const ServiceContext& shared, ShelfRecordList& records,
                              ShelfDocument* document, const ShelfSyncOptions& options,
                              const ShelfSyncSteps& steps, const tomelo::StopToken& stop) {
    // The exchanges end on the run's stop request too, not only between steps.
    const StoppingContext stopping(shared, stop);
    const ServiceContext& context = stopping.Get();
    ShelfSyncOutcome outcome;
    auto label = [&steps](TextId text) {
        if (steps.label) {
            steps.label(text);
        }
    };
    auto run = [](const std::function<void()>& step) {
        if (step) {
            step();
        }
    };
    // Each check stores its answer in the outcome, so an early return already carries the right
    // flag.
    auto stopped = [&] {
        outcome.stopped = stop.StopRequested();
        return outcome.stopped;
    };

    label(TextId::SyncingShelf);
    if (steps.barRange) {
        steps.barRange(2);
    }
    // Fill runs inside this call, so capturing by reference is sound. When the exchange fails it
    // does not run, and the old records stay with entries at 0.
    outcome.shelf = FetchShelf(context, options.quiet, [&](const ShelfList& list) {
        outcome.entries = list.count;
        records.Fill(RecordsWithCachedMarks(context, list));
    });
    if (stopped()) {
        return outcome;
    }
    if (outcome.shelf == ShelfFetchResult::Updated) {
        run(steps.shelfFilled);
    }
    run(steps.repaintShelf);

    if (!options.shelfOnly) {
        MarkSyncSteps marks = steps.marks;
        // The wrapper sets the label and then calls the caller's own step. It must go through
        // steps.marks, since marks.passStarted is now this wrapper and would call itself.
        marks.passStarted = [&](bool notes, size_t books) {
            label(notes ? TextId::SyncingNotes : TextId::SyncingBookmarks);
            if (steps.marks.passStarted) {
                steps.marks.passStarted(notes, books);
            }
        };
        SyncAllMarks(context, records, marks, stop);
        if (stopped()) {
            return outcome;
        }
    }
    run(steps.refillOpenBook);

    // Only a whole shelf that decoded says which books left it.
    if (outcome.shelf == ShelfFetchResult::Updated && outcome.entries > 0) {
        const int openBook = steps.openBookId ? steps.openBookId() : 0;
        // The stop request may have come while waiting for the window's answer. A step made with
        // SentTo then returns its fallback, and with a fallback of 0 an open book 1200 would look
        // closed and its file could be deleted.
        if (stopped()) {
            return outcome;
        }
        if (RemoveBooksLeftShelf(context, records, openBook, document)) {
            run(steps.openBookLeft);
        }
        outcome.removed = true;
    }

    if (context.session != nullptr && context.session->FreshSignIn()) {
        // Cleared before the fetch, so a picture that fails to arrive is not requested again by
        // the next run unless the flag is set anew.
        context.session->SetFreshSignIn(false);
        label(TextId::FetchingAccountPicture);
        if (FetchAccountPicture(context, options.quiet)) {
            run(steps.pictureFetched);
        }
    }
    // The save comes before the last stop check, so a stop during the removal or the picture fetch
    // does not skip it; a stop noticed at an earlier check does.
    if (options.exiting && document != nullptr) {
        document->Save();
    }
    if (stopped()) {
        return outcome;
    }
    run(steps.finish);
    return outcome;
}
