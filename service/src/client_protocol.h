// The six client requests: a hex query in, three status digits and a payload out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "settings.h"
#include "store.h"

namespace tomelo::service {

// Service status codes of the client protocol.
enum Status : int {
    kBadQuery = 101,            // malformed query: not hex, keys missing, repeated or unknown
    kUnknownUser = 102,         // sign-in: no account of that name
    kWrongPassword = 103,       // sign-in: the password digest does not match
    kAccountDisabled = 104,     // sign-in: the account is switched off
    kAccountLocked = 105,       // sign-in: too many wrong passwords, locked for a while
    kNoDeviceId = 106,          // sign-in: the machine sent no device id
    kBadVersion = 107,          // client version missing, not a number or too old
    kUnknownUserId = 108,       // the user id names no account
    kUnknownBook = 110,         // no such book (bookmarks and notes: or not on the shelf)
    kBadDeviceType = 201,       // sign-in: a device type other than "PC"
    kTryLater = 203,            // sign-in: the service cannot store it now (full disk, I/O)
    kMachineNotBound = 204,     // sign-out: the device is not bound to the account
    kDeviceNotBound = 205,      // shelf, book, bookmarks, notes: the device is not bound
    kNotOnShelf = 206,          // book: the book is not on the account's shelf
    kBadLocation = 207,         // book: resume location negative or at/past the end
    kBookUnavailable = 208,     // book: the book file is missing on the service
    kSignedIn = 301,            // sign-in on a machine that was bound already
    kSignedInNewMachine = 302,  // sign-in that bound this machine to a free slot
    kReleased = 304,
    kBookFollows = 305,
    kNoFreeSlot = 401,
    kEmptyShelf = 402,
    kShelfFollows = 403,
    kNoBookmarks = 404,
    kBookmarksFollow = 405,
    kNoNotes = 406,
    kNotesFollow = 407,
};

struct ClientReply {
    int status = kBadQuery;
    std::string body;  // the whole body, except for a book
    // 305: the body is the status digits followed by `length` bytes of the book file from
    // `offset` on.
    std::filesystem::path book_file;
    int64_t offset = 0;
    int64_t length = 0;
};

class ClientProtocol {
public:
    ClientProtocol(Store& store, const Settings& settings) : store_(store), settings_(settings) {}

    // `source`: the client's address; wrong passwords are counted per account and address.
    ClientReply Register(std::string_view query, const std::string& source);
    ClientReply Logout(std::string_view query);
    ClientReply Shelf(std::string_view query);
    ClientReply Book(std::string_view query);
    ClientReply Bookmarks(std::string_view query, MarkKind kind);

private:
    Store& store_;
    const Settings& settings_;
};

// Address of an account's picture.
std::string PictureUrl(const Settings& settings, const Account& account);

}  // namespace tomelo::service
