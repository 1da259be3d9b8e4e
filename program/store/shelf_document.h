// The account's shelf document "shelf.xml" in its user folder: which book was open last, the
// download entries with their states, last-read pages and zoom, and the upload queue and
// history. The window thread and the workers (downloads, synchronisation) share the document:
// one lock serialises every operation, every operation runs with COM entered on the calling
// thread (a thread that has not entered COM joins the multithreaded apartment for the call), and
// no node of the document leaves an operation, so nothing touches the DOM outside the lock.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/handles.h"
#include "shell/xmldoc.h"

// One document of the upload lists as the shelf document keeps it.
struct UploadRecord {
    std::wstring name;
    std::wstring size;  // as the list shows it
    std::wstring cate;  // category parameters of the upload request (queued entries)
    std::wstring category;
    bool share = false;
    std::wstring keyword;
    std::wstring intro;
    std::wstring author;
    std::wstring authorIntro;
    std::wstring press;
    std::wstring time;  // creation time, the entry's key
    std::wstring path;
    // Queued entries: the name under which the service keeps the document's file once it took
    // it (empty before): the publication is sent again with it, never the file a second time.
    std::wstring tempName;
    tomelo::UniqueIcon icon;  // small shell icon of path (queued entries, after LoadUploads)
};

class ShelfDocument {
public:
    static constexpr int kDefaultLastPage = 1;
    static constexpr int kDefaultZoom = 18;
    static constexpr uint32_t kDefaultBackground = 0xffffff;
    // Resource of type "XML" holding the default document.
    static constexpr WORD kDefaultDocumentResource = 222;

    // "<program folder>shelf\<account id>\".
    static std::wstring UserFolder(const std::wstring& programFolder,
                                   const std::wstring& accountId);
    static std::wstring ShelfPath(const std::wstring& programFolder, const std::wstring& accountId);
    // The account id as the shelf paths use it: without leading and trailing white space.
    static std::wstring TrimmedId(const std::wstring& accountId);
    // True when the trimmed id names one folder below "shelf": not empty, no path separators,
    // drive or wildcard characters, not "." or "..". The id comes from the service.
    static bool UsableAccountId(const std::wstring& accountId);

    // Opens the account's document; false without touching the disk when the trimmed id is
    // empty or not usable as a folder name. Runs MigrateStatus whatever the result.
    bool OpenShelf(const std::wstring& programFolder, const std::wstring& accountId);
    // OpenShelf; when that fails, prepares the user folder, writes the default document from
    // the module's resources and opens again.
    bool OpenOrCreateShelf(const std::wstring& programFolder, const std::wstring& accountId,
                           HMODULE module = nullptr);
    // Replaces download states stored as their Chinese texts with their digits.
    void MigrateStatus();
    // Releases the document without writing it.
    void CloseShelf();
    bool IsOpen() const;
    std::wstring Path() const;

    uint32_t GetBackground() const;
    int GetLastBook() const;
    void SetLastBook(int bookId);

    // Outputs may be null. False when the book has no entry.
    bool GetDownloadEntry(int bookId, std::wstring* created, int* state,
                          std::wstring* lastRead) const;
    struct DownloadEntryValues {
        std::wstring created;
        int state = 0;
        std::wstring lastRead;
    };
    // Every download entry in one pass, by book id: what GetDownloadEntry gives for each (the
    // first entry of an id). For a whole shelf of rows, where a look-up per book would search
    // the entries once for every book.
    std::unordered_map<int, DownloadEntryValues> DownloadEntries() const;
    // Creates the entry when missing and sets each given attribute.
    void SetDownloadEntry(int bookId, const std::wstring* created, const int* state,
                          const std::wstring* lastRead);
    // Removes the book's entry (books that left the online shelf).
    bool RemoveDownloadEntry(int bookId);
    int GetLastPage(int bookId) const;
    void SetLastPage(int bookId, int page);
    int GetZoom(int bookId) const;
    void SetZoom(int bookId, int zoom);
    // The size of the whole book as its last download announced it (attribute "total" of the
    // entry, bytes in decimal); -1 when unknown.
    int64_t GetDownloadTotal(int bookId) const;
    void SetDownloadTotal(int bookId, int64_t bytes);

    // Upload entries with status "0" go to the queue (with their small shell icon), the others
    // to the uploaded list.
    void LoadUploads(std::vector<UploadRecord>& queue, std::vector<UploadRecord>& uploaded) const;
    // Rebuilds the upload entries from the lists and writes the document; a failed write
    // leaves the previous file in place.
    HRESULT SaveShelf(const std::vector<UploadRecord>& queue,
                      const std::vector<UploadRecord>& uploaded);
    // Writes the document as it is (the upload entries of the last SaveShelf), as a save after
    // the closing one does.
    HRESULT Save();
    // Grows with every change of the document's entries (last book, download entries, last
    // page, zoom, uploads removed), from any thread: whoever saves compares it with the count
    // at its last save.
    uint64_t ChangeCount() const { return changes_.load(); }
    // The first upload entry with the creation time (without its icon); false when none.
    bool FindUpload(const std::wstring& time, UploadRecord* found = nullptr) const;
    void RemoveUpload(const std::wstring& time);

private:
    // The lock and the calling thread's COM for one operation.
    class Access;
    using Lock = Access;

    XmlNode FindUploadNode(const std::wstring& time) const;
    XmlNode DownloadEntry(int bookId) const;
    XmlNode EnsureDownloadEntry(int bookId);

    mutable tomelo::CriticalSection lock_;
    std::atomic<uint64_t> changes_{0};
    XmlDoc document_;
};

// The download state of a stored status text: its digit, or the state whose Chinese text it is;
// -1 for anything else.
int DownloadStateOfText(const std::wstring& text);
