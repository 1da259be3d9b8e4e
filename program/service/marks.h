// A book's bookmarks and notes: fetched from the service (`bookmark`, `booknote`) into the
// caches "<id>.bmk" and "<id>.bnt" of the user folder and the book's record, and read back
// from those caches.
#pragma once

#include <functional>
#include <string>

#include "service/client.h"

class ShelfRecord;
class ShelfRecordList;

enum class MarkFetchResult {
    NoReply,    // bookmarks: UI text 59; notes: UI text 62, the title, UI text 54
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
// Every record's bookmarks, then every record's notes.
void LoadAllMarksFromCache(const ServiceContext& context, const ShelfRecordList& records);

// The bookmark and note passes of a full synchronisation: bookmarks of every downloaded book,
// then notes of every downloaded book with an id other than 0. step is called after every
// book of each pass with the book (fetched or not), for the wait dialog's bar.
void SyncAllMarks(const ServiceContext& context, const ShelfRecordList& records,
                  const std::function<void(const ShelfRecord& record, bool notes)>& step);
