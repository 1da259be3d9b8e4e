// The online shelf: fetching it (`bookshelf`) into the cache "shelf.res" of the user folder,
// reading the cache back, the account picture, and removing books that left the shelf.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "service/client.h"

struct ShelfList;
class ShelfRecordList;
class ShelfDocument;

// Receives the decoded shelf, valid only during the call (the window fills its records).
using ShelfFill = std::function<void(const ShelfList& list)>;

enum class ShelfFetchResult {
    NoReply,      // UI text 45 unless quiet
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
