// The service's client requests made through tomelodll's request exports, as the program makes
// them, with transports over a plain socket to the service under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tomelo::service::test {

struct ShelfBook {
    uint32_t bookid;
    uint16_t pages;
    uint8_t kind;
    std::string title, author, category;
};

struct MarkText {
    uint16_t page;
    std::string text;
};

// What one request export produced: which callback ran (or none), the code and the records.
struct Outcome {
    int32_t result = -2;   // the export's return value
    std::string callback;  // "succeeded", "refused", "other" or "" (none)
    int status = 0;
    std::vector<std::string> items;  // regist fields
    std::vector<ShelfBook> shelf;
    std::vector<MarkText> marks;
    int page_count = -1;  // book: read through the decoders during the callback
    std::string cover;
};

struct Device {
    std::string deviceid = "00-1A-2B-3C-4D-5E";
    std::string userid;
};

class LibraryClient {
public:
    explicit LibraryClient(int port);
    Outcome Regist(const Device& device, const std::string& name, const std::string& password,
                   const std::string& version = "111", const std::string& devicetype = "PC");
    Outcome Logout(const std::string& deviceid, const std::string& userid);
    Outcome Shelf(const Device& device);
    Outcome Book(const Device& device, const std::string& bookid, const std::string& location);
    Outcome Bookmarks(const Device& device, const std::string& bookid);
    Outcome Notes(const Device& device, const std::string& bookid);

private:
    int port_;
};

}  // namespace tomelo::service::test
