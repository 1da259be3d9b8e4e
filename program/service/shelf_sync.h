// The online shelf: fetching it (`bookshelf`) into the cache "shelf.res" of the user folder,
// reading the cache back, the account picture, removing books that left the shelf, and the
// synchronisation worker's run of these steps.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/thread.h"
#include "service/client.h"
#include "service/marks.h"

struct ShelfList;
class ShelfRecordList;
class ShelfDocument;

// Receives the decoded shelf, valid only during the call (the window fills its records).
using ShelfFill = std::function<void(const ShelfList& list)>;

enum class ShelfFetchResult {
    NoReply,      // also a reply cut short (shorter than announced); UI text 45 unless quiet
    NotUpdated,   // a code other than 403: its status text, "，", UI text 45 unless quiet
    CacheFailed,  // "shelf.res" could not be replaced: UI text 47 unless quiet
    Updated,      // the cache holds the new payload and fill ran
    Refused,      // the library reported a refusal (UI text 44 and the status text)
};

// One `bookshelf` exchange. quiet: no messages about a failed exchange.
ShelfFetchResult FetchShelf(const ServiceContext& context, bool quiet, const ShelfFill& fill);

// Decodes "shelf.res" of the user folder into fill; false when there is no cache.
bool LoadShelfCache(const ServiceContext& context, const ShelfFill& fill);

// Fetches the account picture into "face.user" of the user folder; false (and UI text 192
// unless quiet) when it did not arrive.
bool FetchAccountPicture(const ServiceContext& context, bool quiet);

// Deletes the book files "<id>.tomelo" of the user folder whose book is not on the shelf and
// removes their download entries. The open book's file stays; the result is then true and the
// document's last book is 0 (the window closes its reading view).
bool RemoveBooksLeftShelf(const ServiceContext& context, const ShelfRecordList& records,
                          int openBookId, ShelfDocument* document);

// How a synchronisation was started.
struct ShelfSyncOptions {
    bool shelfOnly = true;  // command 32894; false: 32934, with the bookmark and note passes
    bool quiet = false;     // the window's QuietSync: no messages about a failed exchange
    bool exiting = false;   // the closing synchronisation: the shelf document is saved at its end
};

// The window's side of a synchronisation. Every member may be empty. All are called on the
// worker: those that touch windows hand themselves to the window thread (view_handoff.h), and a
// window that is gone then simply sees nothing.
struct ShelfSyncSteps {
    std::function<void(TextId text)> label;   // the wait dialog's label
    std::function<void(int range)> barRange;  // its determinate bar: range 0 to range, position 0
    MarkSyncSteps marks;                      // the bookmark and note passes (after their label)
    std::function<void()> shelfFilled;        // the records were refilled: Load covers and views
    std::function<void()> repaintShelf;       // the filter list
    std::function<void()> refillOpenBook;     // the open book's bookmark pane and note strip
    std::function<int()> openBookId;          // the book open in the reading view, 0 for none
    std::function<void()> openBookLeft;       // that book left the shelf: disable the view
    std::function<void()> pictureFetched;     // "face.user" is new: show it
    std::function<void()> finish;             // close the wait dialog
};

struct ShelfSyncOutcome {
    ShelfFetchResult shelf = ShelfFetchResult::NoReply;
    uint32_t entries = 0;  // of the decoded shelf
    bool removed = false;  // books that left the shelf were looked for
    bool stopped = false;  // the stop request ended the run early (finish was not called)
};

// The synchronisation worker: the shelf exchange (records refilled from a new shelf, each with
// the bookmarks and notes of its caches, so that a shelf-only run or a failed mark request keeps
// them), the bookmark and note passes of a full synchronisation, and the removal of downloaded
// books that left the shelf, which runs only after a whole shelf reply that decoded to at least
// one book (a failed, cut short or undecodable reply removes nothing); then the account picture
// after a fresh sign-in. The closing synchronisation saves the shelf document at its end, since
// the window's closing save came before it. A stop request ends the run before its next step,
// and an exchange under way at once (the context's own stop token does too). document may be
// null.
ShelfSyncOutcome RunShelfSync(const ServiceContext& context, ShelfRecordList& records,
                              ShelfDocument* document, const ShelfSyncOptions& options,
                              const ShelfSyncSteps& steps,
                              const tomelo::StopToken& stop = tomelo::StopToken());
