/*
 * Turns files the user picked into numbered book files and keeps the list of them as tab-separated
 * text. A caller loads the list into a LocalShelfFile, lets AddLocalBooks or RemoveLocalBook
 * change it in memory along with the files on disk, and then calls SaveLocalShelf, as neither of
 * those two writes the list. For each picked file AddLocalBooks takes an id, names the target
 * after it and hands both paths to a converter, which copies a finished book file or reads,
 * paginates and writes a document. Paths are made by joining strings, so userFolder must end with
 * a separator.
 */
#include "shelf/local_shelf.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwctype>
#include <exception>
#include <unordered_set>

#include "service/streams.h"
#include "shell/files.h"
#include "shell/helpers.h"
#include "shell/line_fields.h"
#include "shell/text.h"
#include "tomelodll.h"

#if TOMELO_LOCAL_CONVERT
#include <filesystem>

#include "document.h"
#include "document_inputs.h"
#endif

namespace shelf {

namespace {

// Decoding compares this with the whole first line, so changing the text makes lists already on
// disk unreadable.
constexpr std::string_view kFirstLine = "TomeloLocalShelf 1";
// A local shelf of many thousand books stays far below this; anything larger is not ours.
constexpr size_t kLargestFile = 64 * 1024 * 1024;
// A text in the system code page is read whole to be converted to UTF-8.
constexpr uint64_t kLargestCodePageText = 64 * 1024 * 1024;

// A decimal int32_t with nothing else around it.
bool ParseInt(std::string_view text, int32_t& value) {
    // Eleven characters is the length of "-2147483648". With longer texts turned away here,
    // strtoll cannot overflow and the range check below sees the true number.
    if (text.empty() || text.size() > 11) {
        return false;
    }
    // strtoll needs a terminating null, which a view into the middle of a line does not have.
    const std::string copy(text);
    char* end = nullptr;
    const long long parsed = std::strtoll(copy.c_str(), &end, 10);
    if (end == copy.c_str() || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) {
        return false;
    }
    // Written on success only; a failed parse leaves the caller's value as it was.
    value = static_cast<int32_t>(parsed);
    return true;
}

// The extension with its dot, in lower case. A dot before the last separator belongs to a folder:
// "C:\my.books\readme" gives an empty string, "C:\my.books\Readme.TXT" gives ".txt".
std::wstring LowerExtension(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) {
        return {};
    }
    std::wstring extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return extension;
}

// Only the last extension is cut, so "C:\a\notes.v2.md" becomes "notes.v2". A name that starts
// with its only dot, such as ".epub", is kept whole, so stripping never leaves an empty name
// there.
std::wstring NameOfFile(const std::wstring& path, bool stripExtension) {
    const size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (stripExtension) {
        const size_t dot = name.rfind(L'.');
        if (dot != std::wstring::npos && dot > 0) {
            name.erase(dot);
        }
    }
    return name;
}

std::wstring BookFileOf(const std::wstring& userFolder, int32_t id) {
    return userFolder + std::to_wstring(id) + L".tomelo";
}

std::wstring MarksFileOf(const std::wstring& userFolder, int32_t id) {
    return userFolder + std::to_wstring(id) + L".lmk";
}

// The page count of a book file through the book library; 0 when it cannot be read.
int32_t PagesOfBookFile(const std::wstring& path) {
    StreamSource stream{};
    if (!OpenFileStream(path, stream)) {
        // Kept apart from 0 so that the converter can tell a file that does not open (unreadable)
        // from one that opens but yields no pages (damaged).
        return -1;
    }
    StreamCloser closer(stream);
    const BookFields fields{"", "", "", "", "0"};
    BookDecoders decoders{};
    bookdownloadstruct(&stream, &fields, &decoders);
    uint16_t count = 0;
    // The table starts out zeroed, so a decoder that was not filled in is null here and the count
    // stays 0.
    if (decoders.read_page_count != nullptr) {
        decoders.read_page_count(&stream, &fields, &count);
    }
    return count;
}

// Copies source to target through a temporary file beside target.
bool CopyWhole(const std::wstring& source, const std::wstring& target) {
    // Beside the target means on the same volume, where the move below is a rename: the target
    // name never shows a half-copied book.
    const std::wstring temporary = target + L".part";
    if (!::CopyFileW(source.c_str(), temporary.c_str(), FALSE)) {
        return false;
    }
    // A copy keeps the source's read-only attribute: the book file must stay deletable.
    ::SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ::DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

#if TOMELO_LOCAL_CONVERT
namespace input = tomelo::service;

std::filesystem::path PathOf(const std::wstring& path) {
    return std::filesystem::u8path(WideToUtf8(path.c_str()));
}

// The document of an EPUB, Markdown or text file; nothing with the reason otherwise.
std::optional<tomelo::pack::Document> ReadDocumentOf(const std::wstring& source,
                                                     const std::wstring& scratch,
                                                     const LocalBookReasons& reasons,
                                                     std::wstring& reason) {
    const std::wstring extension = LowerExtension(source);
    const input::InputLimits limits;
    input::InputRefusal refusal;
    std::optional<tomelo::pack::Document> document;
    if (extension == L".epub") {
        document = input::ReadEpubDocument(PathOf(source), limits, &refusal);
    } else if (extension == L".md" || extension == L".markdown") {
        // The user's own file: pictures beside it or below its folder are read.
        document = input::ReadMarkdownDocument(PathOf(source), input::PictureSource::BesideFile,
                                               limits, &refusal);
    } else {
        // Too long to load for a look at its encoding: the reader gets the file as it is, together
        // with its own limits.
        if (FileLength(source) > kLargestCodePageText) {
            document = input::ReadTextDocument(PathOf(source), limits, &refusal);
        } else {
            std::string bytes;
            if (!ReadWholeFile(source, bytes)) {
                reason = reasons.unreadable;
                return std::nullopt;
            }
            // Plain ASCII is valid UTF-8 too, so such files take this way and need no scratch
            // copy.
            if (tomelo::pack::IsUtf8(bytes)) {
                document = input::ReadTextDocument(PathOf(source), limits, &refusal);
            } else {
                // The system code page, as the platform's own editors write text.
                const std::string utf8 = WideToUtf8(MultiByteToWide(CP_ACP, bytes).c_str());
                if (ReplaceFileContents(scratch, utf8.data(), utf8.size()) != ERROR_SUCCESS) {
                    reason = reasons.notWritten;
                    return std::nullopt;
                }
                document = input::ReadTextDocument(PathOf(scratch), limits, &refusal);
                ::DeleteFileW(scratch.c_str());
                if (document) {
                    // The reader names a text after its file: the user's, not the scratch copy.
                    document->title = WideToUtf8(NameOfFile(source, true).c_str());
                }
            }
        }
    }
    if (!document) {
        // The reason in the user's language, the converter's own words after it.
        std::wstring detail = Utf8ToWide(refusal.reason.c_str());
        // The message names the file already: its path in the detail would only stretch it.
        for (size_t at = detail.find(source); at != std::wstring::npos;
             at = detail.find(source, at)) {
            detail.replace(at, source.size(), NameOfFile(source, false));
        }
        // Whichever reader ran, an empty document ends here, and over_limit alone decides between
        // the two reasons.
        reason = refusal.over_limit ? reasons.tooLarge : reasons.damaged;
        // A limit's own words speak of the service's limits: the reason alone says enough.
        if (!detail.empty() && !refusal.over_limit) {
            reason += L" (" + detail + L")";
        }
    }
    return document;
}
#endif

}  // namespace

std::wstring LocalShelfPath(const std::wstring& userFolder) {
    return userFolder + L"local.shelf";
}

// The line order matters: DecodeLocalShelf accepts the heading only as the first line. The four
// texts are escaped because a raw tab would change the field count and a raw line break would
// split the line, and decoding drops a book line without exactly seven fields.
std::string EncodeLocalShelf(const LocalShelfFile& shelf) {
    std::string text(kFirstLine);
    text += "\r\nnext\t" + std::to_string(shelf.nextId) + "\r\n";
    for (const LocalBook& book : shelf.books) {
        text += "B\t" + std::to_string(book.id) + "\t" + std::to_string(book.pages) + "\t" +
                EscapeField(book.added) + "\t" + EscapeField(book.title) + "\t" +
                EscapeField(book.author) + "\t" + EscapeField(book.original) + "\r\n";
    }
    return text;
}

bool DecodeLocalShelf(std::string_view bytes, LocalShelfFile& shelf) {
    // Cleared first, so that nothing the caller had in the shelf survives a refused text.
    shelf = LocalShelfFile{};
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    std::unordered_set<int32_t> seen;
    bool first = true;
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        // Without a further line feed, end is npos and substr takes all that is left, so a last
        // line without a line break still counts.
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (first) {
            if (line != kFirstLine) {
                return false;
            }
            first = false;
            continue;
        }
        const std::vector<std::string_view> fields = SplitAt(line, '\t');
        int32_t value = 0;
        // A "next" line with a bad number falls through to the book check, fails it with its two
        // fields and is dropped; nextId then keeps its default of -1 until the books below correct
        // it.
        if (fields.size() == 2 && fields[0] == "next" && ParseInt(fields[1], value) &&
            IsLocalBookId(value)) {
            shelf.nextId = value;
            continue;
        }
        LocalBook book;
        // The insert into seen stands last on purpose: a line that fails an earlier test does not
        // claim its id, so a later good line with the same id is still taken. Among good lines
        // with one id, the first wins.
        if (fields.size() != 7 || fields[0] != "B" || !ParseInt(fields[1], book.id) ||
            !IsLocalBookId(book.id) || !ParseInt(fields[2], book.pages) || book.pages < 0 ||
            !seen.insert(book.id).second) {
            continue;
        }
        book.added = UnescapeField(fields[3]);
        book.title = UnescapeField(fields[4]);
        book.author = UnescapeField(fields[5]);
        book.original = UnescapeField(fields[6]);
        shelf.books.push_back(std::move(book));
    }
    // Still set only when there was no line at all, as with an empty file or a lone byte order
    // mark. That is refused, not read as an empty shelf.
    if (first) {
        return false;
    }
    // The next id is below every id in use, whatever the file said.
    for (const LocalBook& book : shelf.books) {
        // With next -2 and books -3 and -7, the first book moves it to -4 and the second to -8. At
        // INT32_MIN + 1 it stops going down.
        if (book.id <= shelf.nextId) {
            shelf.nextId = book.id == INT32_MIN + 1 ? book.id : book.id - 1;
        }
    }
    return true;
}

bool LoadLocalShelf(const std::wstring& path, LocalShelfFile& shelf) {
    shelf = LocalShelfFile{};
    // Only this error means that there is no list yet. Others, such as denied access, go on to the
    // reading below instead of passing for an empty shelf, which a later save would write over the
    // real one.
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
        ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        return true;
    }
    // Checked before reading, so that an oversized file is never loaded into memory.
    if (FileLength(path) > kLargestFile) {
        return false;
    }
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        return false;
    }
    return DecodeLocalShelf(bytes, shelf);
}

DWORD SaveLocalShelf(const std::wstring& path, const LocalShelfFile& shelf) {
    const std::string text = EncodeLocalShelf(shelf);
    return ReplaceFileContents(path, text.data(), text.size());
}

int32_t TakeLocalId(LocalShelfFile& shelf, const std::wstring& userFolder) {
    // nextId is a plain field that a caller may have set, so a value that is no local id falls
    // back to -1 before the books and files push it down.
    int32_t id = IsLocalBookId(shelf.nextId) ? shelf.nextId : -1;
    for (const LocalBook& book : shelf.books) {
        id = std::min(id, book.id - 1);
    }
    // With nextId -1 and books -1 and -4, the loop above arrives at -5. If "-5.lmk" lies in the
    // folder, this step goes to -6, and nextId becomes -7.
    while (id > INT32_MIN + 1 &&
           (FileExists(BookFileOf(userFolder, id)) || FileExists(MarksFileOf(userFolder, id)))) {
        --id;
    }
    shelf.nextId = id > INT32_MIN + 1 ? id - 1 : id;
    return id;
}

ShelfRecordPtr RecordOfLocalBook(const LocalBook& book) {
    auto record = std::make_shared<ShelfRecord>(book.id, kLocalBookKind, book.pages, book.title,
                                                book.author, std::wstring());
    record->SetDownloadState(kDownloaded);
    record->SetCreated(book.added);
    return record;
}

std::vector<ShelfRecordPtr> RecordsOfLocalShelf(const LocalShelfFile& shelf) {
    std::vector<ShelfRecordPtr> records;
    records.reserve(shelf.books.size());
    for (const LocalBook& book : shelf.books) {
        records.push_back(RecordOfLocalBook(book));
    }
    return records;
}

bool IsLocalBookFile(const std::wstring& path) {
    const std::wstring extension = LowerExtension(path);
    return extension == L".epub" || extension == L".md" || extension == L".markdown" ||
           extension == L".txt" || extension == L".tomelo";
}

bool ConvertsDocuments() {
    return TOMELO_LOCAL_CONVERT != 0;
}

LocalBookConverter DefaultLocalBookConverter(const LocalBookReasons& reasons) {
    // The reasons are captured by copy, since the returned function may run long after the
    // caller's object is gone.
    return [reasons](const std::wstring& source, const std::wstring& target, ConvertedBook& book,
                     std::wstring& reason) {
        if (!IsLocalBookFile(source)) {
            reason = reasons.notABook;
            return false;
        }
        if (::GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES) {
            reason = reasons.unreadable;
            return false;
        }
        // The pages are counted on the source before anything is copied, so a file refused for
        // them never reaches the target name. Title and author stay empty here, and AddLocalBooks
        // then takes the title from the file name.
        if (LowerExtension(source) == L".tomelo") {
            const int32_t pages = PagesOfBookFile(source);
            if (pages < 0) {
                reason = reasons.unreadable;
                return false;
            }
            if (pages == 0) {
                reason = reasons.damaged;
                return false;
            }
            if (!CopyWhole(source, target)) {
                reason = reasons.notWritten;
                return false;
            }
            book.pages = pages;
            return true;
        }
#if TOMELO_LOCAL_CONVERT
        try {
            // The scratch copy is named after the target, as in "-5.tomelo.txt", so it shares the
            // id's uniqueness and lies in the user folder, not beside the user's file. On failure
            // the reason is already set.
            std::optional<tomelo::pack::Document> document =
                ReadDocumentOf(source, target + L".txt", reasons, reason);
            if (!document) {
                return false;
            }
            const tomelo::pack::PackOptions options;
            const auto made = tomelo::pack::Paginate(*document, options);
            // A document can be read and still give no pages; it is refused, as a book file
            // without pages is.
            if (made.pages.empty()) {
                reason = reasons.damaged;
                return false;
            }
            std::string error;
            if (!tomelo::pack::WriteBookFile(WideToUtf8(target.c_str()), made, &error)) {
                reason = reasons.notWritten;
                return false;
            }
            book.title = Utf8ToWide(document->title.c_str());
            book.author = Utf8ToWide(document->author.c_str());
            book.pages = static_cast<int32_t>(made.pages.size());
            return true;
        } catch (const std::exception&) {
            // A path the file system refuses, or memory: the file is not added.
            ::DeleteFileW((target + L".txt").c_str());
            reason = reasons.unreadable;
            return false;
        }
#else
        reason = reasons.unavailable;
        return false;
#endif
    };
}

AddedBooks AddLocalBooks(const std::wstring& userFolder, const std::vector<std::wstring>& files,
                         const LocalBookConverter& converter, LocalShelfFile& shelf,
                         const AddSteps& steps, const tomelo::StopToken& stop) {
    AddedBooks outcome;
    CreateFolderPath(userFolder);
    for (size_t i = 0; i < files.size(); ++i) {
        // Asked once per file, before an id is taken. Books added up to then stay in the shelf and
        // in the outcome, so the caller still has something to save after a stop.
        if (stop.StopRequested() || (steps.cancelled && steps.cancelled())) {
            outcome.stopped = true;
            return outcome;
        }
        const std::wstring& path = files[i];
        if (steps.fileStarted) {
            steps.fileStarted(i, files.size(), path);
        }
        // The id is needed before the conversion because it names the target. A refused file uses
        // it up all the same: if -5 is refused, the next file gets -6 or lower.
        const int32_t id = TakeLocalId(shelf, userFolder);
        const std::wstring target = BookFileOf(userFolder, id);
        ConvertedBook made;
        std::wstring reason;
        if (!converter(path, target, made, reason)) {
            ::DeleteFileW(target.c_str());  // nothing of a refused file stays
            outcome.refused.push_back(RefusedFile{path, reason});
            continue;
        }
        LocalBook book;
        book.id = id;
        // A negative count must not reach the list, as DecodeLocalShelf would drop the whole line
        // and the book with it.
        book.pages = made.pages > 0 ? made.pages : 0;
        book.added = FormatNow(L"%Y-%m-%d %H:%M:%S");
        book.title = made.title.empty() ? NameOfFile(path, true) : made.title;
        book.author = made.author;
        book.original = path;
        // Copied first and moved second; the other way round the shelf would receive an emptied
        // book.
        shelf.books.push_back(book);
        outcome.added.push_back(std::move(book));
    }
    return outcome;
}

bool RemoveLocalBook(const std::wstring& userFolder, int32_t bookId, LocalShelfFile& shelf) {
    const auto found = std::find_if(shelf.books.begin(), shelf.books.end(),
                                    [bookId](const LocalBook& book) { return book.id == bookId; });
    if (!IsLocalBookId(bookId) || found == shelf.books.end()) {
        return false;
    }
    const std::wstring book = BookFileOf(userFolder, bookId);
    // A book file that is already gone counts as deleted, so its line can still be removed. Only
    // one that remains, for instance because it is open elsewhere, stops the removal, and this
    // comes before the marks are touched.
    if (!::DeleteFileW(book.c_str()) && FileExists(book)) {
        return false;
    }
    ::DeleteFileW(MarksFileOf(userFolder, bookId).c_str());
    // nextId is left alone, so the freed id does not come back into use.
    shelf.books.erase(found);
    return true;
}

}  // namespace shelf
