// A book's bookmarks and notes: fetched from the service (`bookmark`, `booknote`) into the
// caches "<id>.bmk" and "<id>.bnt" of the user folder and the book's record, and read back
// from those caches.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/thread.h"
#include "service/client.h"
#include "shell/shelf_record.h"

enum class MarkFetchResult {
    NoReply,    // also a reply cut short; bookmarks: UI text 59; notes: UI text 62, title, 54
    NoPayload,  // a reply of the status digits only: nothing shown, nothing changed
    Updated,    // cache and list replaced
    Refused,    // a refusal or a reply without marks: bookmarks UI text 59, notes UI text 61
    Unrecognised,
};

// owner: where the refusal messages go (the running synchronisation's wait dialog, or the
// main window).
MarkFetchResult FetchBookmarks(const ServiceContext& context, ShelfRecord& record,
                               MessageOwner owner = MessageOwner::MainWindow);
MarkFetchResult FetchNotes(const ServiceContext& context, ShelfRecord& record,
                           MessageOwner owner = MessageOwner::WaitDialog);

// Replace the record's list from the cache; false (list unchanged) when there is none.
bool LoadBookmarksFromCache(const ServiceContext& context, ShelfRecord& record);
bool LoadNotesFromCache(const ServiceContext& context, ShelfRecord& record);
// Every record's bookmarks, then every record's notes, from the caches there are (the user folder
// is listed once); a record without a cache keeps its lists.
void LoadMarksFromCache(const ServiceContext& context, const std::vector<ShelfRecordPtr>& records);
void LoadAllMarksFromCache(const ServiceContext& context, const ShelfRecordList& records);

// What the wait dialog shows of the two passes; both may be empty. They are called on the
// worker: steps that touch the dialog hand themselves to the window thread (view_handoff.h).
struct MarkSyncSteps {
    // At the start of each pass (notes false: bookmarks), with the number of books: the label
    // (UI text 51 or 52), the determinate bar shown (its range 0 to 2 x books set at the start of
    // the bookmark pass; the note pass continues from there).
    std::function<void(bool notes, size_t books)> passStarted;
    // After every book of a pass, fetched or not: the bar's text (the title) and one step.
    std::function<void(const ShelfRecord& record, bool notes)> bookDone;
};

// The bookmark and note passes of a full synchronisation: bookmarks of every downloaded book,
// then notes of every downloaded book with an id other than 0. A stop request ends the passes
// before the next book, and a request under way at once.
void SyncAllMarks(const ServiceContext& context, const ShelfRecordList& records,
                  const MarkSyncSteps& steps, const tomelo::StopToken& stop = tomelo::StopToken());
