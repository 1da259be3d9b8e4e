#include "store/shelf_document.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "base/com.h"
#include "shell/helpers.h"

// One operation on the document: COM entered on the calling thread first (joining the
// multithreaded apartment when the thread has not entered COM; a thread already in an apartment
// keeps it), then the lock; released in the opposite order, after every node of the operation
// has gone.
class ShelfDocument::Access {
public:
    explicit Access(const ShelfDocument& document)
        : com_(COINIT_MULTITHREADED), lock_(document.lock_) {}
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

private:
    // Members are built in the order declared here and destroyed in reverse, whatever the
    // constructor's list says, so com_ has to stay before lock_.
    tomelo::ComScope com_;
    std::lock_guard<tomelo::CriticalSection> lock_;
};

namespace {

// The Chinese texts of the five download states, by state number.
const wchar_t* const kStateTexts[] = {L"已下载", L"下载中", L"暂停下载", L"下载失败", L"未下载"};

std::wstring BookElementName(int bookId) {
    return L"book_" + std::to_wstring(bookId);
}

// Leading decimal number of a text as "%d" reads it; false when there is none.
bool ParseInt(const std::wstring& text, int& value) {
    // Leading white space is skipped and trailing text ignored, so " 12ab" gives 12. Without a
    // number the value stays as it was, which lets callers preset a default.
    return std::swscanf(text.c_str(), L"%d", &value) == 1;
}

}  // namespace

// The position in the table is the state number: the third text gives 2. The match is exact, so a
// status already stored as a digit gives -1.
int DownloadStateOfText(const std::wstring& text) {
    for (int state = 0; state < 5; ++state) {
        if (text == kStateTexts[state]) {
            return state;
        }
    }
    return -1;
}

std::wstring ShelfDocument::TrimmedId(const std::wstring& accountId) {
    size_t begin = 0;
    size_t end = accountId.size();
    while (begin < end && std::iswspace(accountId[begin])) {
        ++begin;
    }
    while (end > begin && std::iswspace(accountId[end - 1])) {
        --end;
    }
    return accountId.substr(begin, end - begin);
}

bool ShelfDocument::UsableAccountId(const std::wstring& accountId) {
    // The trimmed form is checked because UserFolder uses it as one folder name. A separator would
    // add a folder level, and "." or ".." would lead to the shelf folder itself or the one above
    // it.
    const std::wstring id = TrimmedId(accountId);
    return !id.empty() && id != L"." && id != L".." &&
           id.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos &&
           std::none_of(id.begin(), id.end(), [](wchar_t c) { return c < 32; });
}

std::wstring ShelfDocument::UserFolder(const std::wstring& programFolder,
                                       const std::wstring& accountId) {
    // The program folder has to end with a backslash: "C:\P\" and " 12 " give "C:\P\shelf\12\".
    // The id is not checked here, so callers test it with UsableAccountId first.
    return programFolder + L"shelf\\" + TrimmedId(accountId) + L"\\";
}

std::wstring ShelfDocument::ShelfPath(const std::wstring& programFolder,
                                      const std::wstring& accountId) {
    return UserFolder(programFolder, accountId) + L"shelf.xml";
}

bool ShelfDocument::OpenShelf(const std::wstring& programFolder, const std::wstring& accountId) {
    // The lock is taken before any node exists, so locals declared after it are released while it
    // is still held. OpenOrCreateShelf and MigrateStatus take it on the same thread as well, so it
    // has to be re-entrant.
    Lock lock(*this);
    if (!UsableAccountId(accountId)) {
        return false;
    }
    const bool opened = document_.Open(ShelfPath(programFolder, accountId));
    MigrateStatus();
    return opened;
}

bool ShelfDocument::OpenOrCreateShelf(const std::wstring& programFolder,
                                      const std::wstring& accountId, HMODULE module) {
    Lock lock(*this);
    if (OpenShelf(programFolder, accountId)) {
        return true;
    }
    // OpenShelf also fails for an unusable id; testing it again keeps folders from being made out
    // of one.
    if (!UsableAccountId(accountId)) {
        return false;
    }
    // The folder has to exist before the file is written into it. Neither result is looked at: the
    // second OpenShelf decides the outcome.
    CreateFolderPath(UserFolder(programFolder, accountId));
    ExtractResourceToFile(kDefaultDocumentResource, L"XML", ShelfPath(programFolder, accountId),
                          module);
    return OpenShelf(programFolder, accountId);
}

// Replaces a state stored as text by its number, such as the third text by "2". Numbers match no
// text, so running it on each open leaves them alone. Nothing is written here; the new values
// reach the file with the next save.
void ShelfDocument::MigrateStatus() {
    Lock lock(*this);
    XmlNode download = document_.SelectNode(L"Tomelo/download");
    for (XmlNode entry = XmlDoc::FirstChild(download); entry; entry = XmlDoc::NextSibling(entry)) {
        if (!XmlDoc::IsElement(entry)) {
            continue;
        }
        const std::wstring status = XmlDoc::GetAttr(entry, L"status");
        for (int state = 0; state < 5; ++state) {
            if (status == kStateTexts[state]) {
                XmlDoc::SetAttr(entry, L"status", std::to_wstring(state));
                break;
            }
        }
    }
}

void ShelfDocument::CloseShelf() {
    Lock lock(*this);
    document_.Close();
}

bool ShelfDocument::IsOpen() const {
    Lock lock(*this);
    return document_.IsOpen();
}

std::wstring ShelfDocument::Path() const {
    Lock lock(*this);
    return document_.Path();
}

uint32_t ShelfDocument::GetBackground() const {
    Lock lock(*this);
    XmlNode body = document_.SelectNode(L"Tomelo/body");
    unsigned int colour = 0;
    // The prefix is part of the format: "0xff8040" is read as 0xff8040, while "ff8040" fails to
    // match and gives the default.
    if (!body || std::swscanf(XmlDoc::GetAttr(body, L"bgm").c_str(), L"0x%x", &colour) != 1) {
        return kDefaultBackground;
    }
    return colour;
}

int ShelfDocument::GetLastBook() const {
    Lock lock(*this);
    int bookId = 0;
    XmlNode book = document_.SelectNode(L"Tomelo/book");
    if (!book || !ParseInt(XmlDoc::GetAttr(book, L"last"), bookId)) {
        return 0;
    }
    return bookId;
}

void ShelfDocument::SetLastBook(int bookId) {
    ++changes_;
    Lock lock(*this);
    XmlNode book = document_.SelectNode(L"Tomelo/book");
    if (!book) {
        XmlNode root = document_.SelectNode(L"Tomelo");
        if (!root) {
            return;
        }
        book = document_.InsertElement(root, L"book");
    }
    XmlDoc::SetAttr(book, L"last", std::to_wstring(bookId));
}

// Takes no lock, as its callers already hold it. For id 42 the path is Tomelo/download/book_42,
// and the first match counts.
XmlNode ShelfDocument::DownloadEntry(int bookId) const {
    const std::wstring path = L"Tomelo/download/" + BookElementName(bookId);
    return document_.SelectNode(path.c_str());
}

// Creates the missing levels from the top down, download first and then the entry. Without a root
// the result is empty, which SetAttr accepts, so SetLastPage and SetZoom pass it on unchecked.
XmlNode ShelfDocument::EnsureDownloadEntry(int bookId) {
    XmlNode entry = DownloadEntry(bookId);
    if (entry) {
        return entry;
    }
    XmlNode download = document_.SelectNode(L"Tomelo/download");
    if (!download) {
        XmlNode root = document_.SelectNode(L"Tomelo");
        if (!root) {
            return {};
        }
        download = document_.InsertElement(root, L"download");
    }
    return document_.InsertElement(download, BookElementName(bookId).c_str());
}

bool ShelfDocument::GetDownloadEntry(int bookId, std::wstring* created, int* state,
                                     std::wstring* lastRead) const {
    Lock lock(*this);
    XmlNode entry = DownloadEntry(bookId);
    if (!entry) {
        return false;
    }
    if (created != nullptr) {
        *created = XmlDoc::GetAttr(entry, L"create");
    }
    if (state != nullptr) {
        *state = 0;
        ParseInt(XmlDoc::GetAttr(entry, L"status"), *state);
    }
    if (lastRead != nullptr) {
        *lastRead = XmlDoc::GetAttr(entry, L"lastread");
    }
    return true;
}

std::unordered_map<int, ShelfDocument::DownloadEntryValues> ShelfDocument::DownloadEntries() const {
    Lock lock(*this);
    std::unordered_map<int, DownloadEntryValues> entries;
    // Goes through the root's children in one pass instead of one query for each book, and covers
    // several download elements as the path query of DownloadEntry does.
    const XmlNode root = document_.SelectNode(L"Tomelo");
    for (XmlNode download = XmlDoc::FirstChild(root); download;
         download = XmlDoc::NextSibling(download)) {
        if (!XmlDoc::IsElement(download) || XmlDoc::NodeName(download) != L"download") {
            continue;
        }
        for (XmlNode entry = XmlDoc::FirstChild(download); entry;
             entry = XmlDoc::NextSibling(entry)) {
            if (!XmlDoc::IsElement(entry)) {
                continue;
            }
            // Only the names GetDownloadEntry looks for: "book_" and the id as written.
            const std::wstring name = XmlDoc::NodeName(entry);
            int bookId = 0;
            // The substr(5) is reached once the five-character prefix has matched, so its start
            // lies within the name. The name is rebuilt from the id to refuse spellings like
            // book_007, and a repeated id keeps its first entry, the one DownloadEntry would find.
            if (name.compare(0, 5, L"book_") != 0 || !ParseInt(name.substr(5), bookId) ||
                BookElementName(bookId) != name || entries.count(bookId) != 0) {
                continue;
            }
            DownloadEntryValues& values = entries[bookId];
            values.created = XmlDoc::GetAttr(entry, L"create");
            ParseInt(XmlDoc::GetAttr(entry, L"status"), values.state);
            values.lastRead = XmlDoc::GetAttr(entry, L"lastread");
        }
    }
    return entries;
}

void ShelfDocument::SetDownloadEntry(int bookId, const std::wstring* created, const int* state,
                                     const std::wstring* lastRead) {
    ++changes_;
    Lock lock(*this);
    XmlNode entry = EnsureDownloadEntry(bookId);
    if (!entry) {
        return;
    }
    if (created != nullptr) {
        XmlDoc::SetAttr(entry, L"create", *created);
    }
    if (state != nullptr) {
        XmlDoc::SetAttr(entry, L"status", std::to_wstring(*state));
    }
    if (lastRead != nullptr) {
        XmlDoc::SetAttr(entry, L"lastread", *lastRead);
    }
}

bool ShelfDocument::RemoveDownloadEntry(int bookId) {
    ++changes_;
    Lock lock(*this);
    XmlNode entry = DownloadEntry(bookId);
    return entry && SUCCEEDED(XmlDoc::RemoveNode(entry));
}

int ShelfDocument::GetLastPage(int bookId) const {
    Lock lock(*this);
    XmlNode entry = DownloadEntry(bookId);
    if (!entry) {
        return kDefaultLastPage;
    }
    int page = 0;
    // An entry without a readable page gives 0; the default above is for a book with no entry.
    // GetZoom keeps the same distinction.
    return ParseInt(XmlDoc::GetAttr(entry, L"lastreadpage"), page) ? page : 0;
}

void ShelfDocument::SetLastPage(int bookId, int page) {
    ++changes_;
    Lock lock(*this);
    XmlDoc::SetAttr(EnsureDownloadEntry(bookId), L"lastreadpage", std::to_wstring(page));
}

int ShelfDocument::GetZoom(int bookId) const {
    Lock lock(*this);
    XmlNode entry = DownloadEntry(bookId);
    if (!entry) {
        return kDefaultZoom;
    }
    int zoom = 0;
    return ParseInt(XmlDoc::GetAttr(entry, L"zoom"), zoom) ? zoom : 0;
}

void ShelfDocument::SetZoom(int bookId, int zoom) {
    ++changes_;
    Lock lock(*this);
    XmlDoc::SetAttr(EnsureDownloadEntry(bookId), L"zoom", std::to_wstring(zoom));
}

int64_t ShelfDocument::GetDownloadTotal(int bookId) const {
    Lock lock(*this);
    XmlNode entry = DownloadEntry(bookId);
    int total = 0;
    if (!entry || !ParseInt(XmlDoc::GetAttr(entry, L"total"), total) || total < 0) {
        return -1;
    }
    return total;
}

void ShelfDocument::SetDownloadTotal(int bookId, int64_t bytes) {
    ++changes_;
    Lock lock(*this);
    XmlDoc::SetAttr(EnsureDownloadEntry(bookId), L"total", std::to_wstring(bytes));
}

namespace {

// The attributes of an upload entry; cate only for a queued one.
UploadRecord UploadOfNode(const XmlNode& book, bool& queued) {
    UploadRecord record;
    record.name = XmlDoc::GetAttr(book, L"name");
    record.size = XmlDoc::GetAttr(book, L"size");
    record.category = XmlDoc::GetAttr(book, L"category");
    record.share = XmlDoc::GetAttr(book, L"share") == L"1";
    record.keyword = XmlDoc::GetAttr(book, L"keyword");
    record.intro = XmlDoc::GetAttr(book, L"intro");
    record.author = XmlDoc::GetAttr(book, L"author");
    record.authorIntro = XmlDoc::GetAttr(book, L"authorintro");
    record.press = XmlDoc::GetAttr(book, L"press");
    record.path = XmlDoc::GetAttr(book, L"path");
    record.time = XmlDoc::GetAttr(book, L"time");
    queued = XmlDoc::GetAttr(book, L"status") == L"0";
    if (queued) {
        record.cate = XmlDoc::GetAttr(book, L"cate");
        record.tempName = XmlDoc::GetAttr(book, L"tempfile");
    }
    return record;
}

}  // namespace

void ShelfDocument::LoadUploads(std::vector<UploadRecord>& queue,
                                std::vector<UploadRecord>& uploaded) const {
    Lock lock(*this);
    XmlNode upload = document_.SelectNode(L"Tomelo/upload");
    for (XmlNode book = XmlDoc::FirstChild(upload); book; book = XmlDoc::NextSibling(book)) {
        if (XmlDoc::NodeName(book) != L"book") {
            continue;
        }
        bool queued = false;
        UploadRecord record = UploadOfNode(book, queued);
        if (queued) {
            SHFILEINFOW info;
            if (ShellFileIcon(record.path, info, false)) {
                // The icon handle goes into the record and moves with it into the queue; without
                // an icon the entry is queued all the same.
                record.icon.Reset(info.hIcon);
            }
            queue.push_back(std::move(record));
        } else {
            uploaded.push_back(std::move(record));
        }
    }
}

HRESULT ShelfDocument::SaveShelf(const std::vector<UploadRecord>& queue,
                                 const std::vector<UploadRecord>& uploaded) {
    Lock lock(*this);
    if (!document_.IsOpen()) {
        return E_POINTER;
    }
    if (XmlNode old = document_.SelectNode(L"Tomelo/upload")) {
        XmlDoc::RemoveNode(old);
    }
    XmlNode root = document_.SelectNode(L"Tomelo");
    XmlNode upload = document_.InsertElement(root, L"upload");
    for (const UploadRecord& item : queue) {
        XmlNode book = document_.InsertElement(upload, L"book");
        XmlDoc::SetAttr(book, L"name", item.name);
        XmlDoc::SetAttr(book, L"status", L"0");
        XmlDoc::SetAttr(book, L"size", FormatByteSize(FileLength(item.path)));
        XmlDoc::SetAttr(book, L"cate", item.cate);
        XmlDoc::SetAttr(book, L"category", item.category);
        XmlDoc::SetAttr(book, L"share", item.share ? L"1" : L"0");
        XmlDoc::SetAttr(book, L"keyword", item.keyword);
        XmlDoc::SetAttr(book, L"intro", item.intro);
        XmlDoc::SetAttr(book, L"author", item.author);
        XmlDoc::SetAttr(book, L"authorintro", item.authorIntro);
        XmlDoc::SetAttr(book, L"press", item.press);
        XmlDoc::SetAttr(book, L"time", item.time);
        XmlDoc::SetAttr(book, L"path", item.path);
        if (!item.tempName.empty()) {
            XmlDoc::SetAttr(book, L"tempfile", item.tempName);
        }
    }
    for (const UploadRecord& item : uploaded) {
        XmlNode book = document_.InsertElement(upload, L"book");
        XmlDoc::SetAttr(book, L"name", item.name);
        XmlDoc::SetAttr(book, L"status", L"1");
        XmlDoc::SetAttr(book, L"size", item.size);
        XmlDoc::SetAttr(book, L"category", item.category);
        XmlDoc::SetAttr(book, L"share", item.share ? L"1" : L"0");
        XmlDoc::SetAttr(book, L"keyword", item.keyword);
        XmlDoc::SetAttr(book, L"intro", item.intro);
        XmlDoc::SetAttr(book, L"author", item.author);
        XmlDoc::SetAttr(book, L"authorintro", item.authorIntro);
        XmlDoc::SetAttr(book, L"press", item.press);
        XmlDoc::SetAttr(book, L"path", item.path);
        XmlDoc::SetAttr(book, L"time", item.time);
    }
    return document_.Save();
}

HRESULT ShelfDocument::Save() {
    Lock lock(*this);
    if (!document_.IsOpen()) {
        return E_POINTER;
    }
    return document_.Save();
}

bool ShelfDocument::FindUpload(const std::wstring& time, UploadRecord* found) const {
    Lock lock(*this);
    XmlNode book = FindUploadNode(time);
    // A null found asks only whether the entry exists. The record copied out has no icon, as
    // UploadOfNode sets none.
    if (book && found != nullptr) {
        bool queued = false;
        *found = UploadOfNode(book, queued);
    }
    return static_cast<bool>(book);
}

// Takes no lock, as FindUpload and RemoveUpload hold it already. The time serves as the key; if
// two entries share one, the first is found.
XmlNode ShelfDocument::FindUploadNode(const std::wstring& time) const {
    XmlNode upload = document_.SelectNode(L"Tomelo/upload");
    for (XmlNode book = XmlDoc::FirstChild(upload); book; book = XmlDoc::NextSibling(book)) {
        if (XmlDoc::NodeName(book) == L"book" && XmlDoc::GetAttr(book, L"time") == time) {
            return book;
        }
    }
    return {};
}

void ShelfDocument::RemoveUpload(const std::wstring& time) {
    ++changes_;
    Lock lock(*this);
    if (XmlNode book = FindUploadNode(time)) {
        XmlDoc::RemoveNode(book);
    }
}
