// The shelf views' side of the local shelf: loading it into the kept records, adding files
// under a wait dialog, removing a book. Window thread throughout.
#include <windows.h>
// after windows.h
#include <commdlg.h>

#include <algorithm>

#include "ids.h"
#include "service/client.h"
#include "shelf/shelf_views.h"
#include "store/shelf_document.h"
#include "ui/msgbox.h"

namespace shelf {

namespace {

// Accepts both kinds of slash; a name without one comes back whole. For C:\Books\a.epub the result
// is a.epub.
std::wstring FileNameOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Gives whole paths in each case, and an empty vector when the dialog is cancelled or fails.
std::vector<std::wstring> ShelfViews::ChooseLocalFiles() const {
    auto text = [this](TextId id) { return services_.Text(Number(id)); };
    // The platform wants the pairs separated by NULs and ended by two.
    std::wstring filter = text(TextId::LocalFilesFilter);
    // Each NUL is added as a character of its own: added inside a literal, the text would end at
    // the first NUL and the rest would be lost.
    filter += L'\0';
    filter += L"*.epub;*.md;*.markdown;*.txt;*.tomelo";
    filter += L'\0';
    filter += L"EPUB (*.epub)";
    filter += L'\0';
    filter += L"*.epub";
    filter += L'\0';
    filter += L"Markdown (*.md, *.markdown)";
    filter += L'\0';
    filter += L"*.md;*.markdown";
    filter += L'\0';
    filter += text(TextId::LocalAllFiles) + L" (*.*)";
    filter += L'\0';
    filter += L"*.*";
    filter += L'\0';
    // The second NUL in a row ends the whole list of pairs.
    filter += L'\0';
    const std::wstring title = text(TextId::LocalOpenTitle);
    // Room for many names: the platform fails the dialog when the choice does not fit.
    std::vector<wchar_t> buffer(64 * 1024, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner_->MainWindow();
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    // The buffer starts as zeros, so the dialog opens without a suggested file name.
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lpstrTitle = title.c_str();
    // OFN_EXPLORER makes a multiple choice come back separated by NULs, which the loop below
    // relies on. OFN_NOCHANGEDIR keeps the dialog from moving the program's current folder.
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER |
                   OFN_ALLOWMULTISELECT | OFN_NOCHANGEDIR;
    if (!::GetOpenFileNameW(&dialog)) {
        return {};
    }
    // One file: its whole path. Several: the folder, then each name, each ended by a NUL.
    std::vector<std::wstring> parts;
    // Each step skips one text and its NUL; an empty text ends the walk. Two files chosen in
    // C:\Books give three parts: the folder, then the two names.
    for (const wchar_t* at = buffer.data(); *at != L'\0'; at += parts.back().size() + 1) {
        parts.emplace_back(at);
    }
    if (parts.size() <= 1) {
        return parts;
    }
    std::wstring folder = parts.front();
    // The root of a drive already ends in a backslash, while other folders come without one.
    if (!folder.empty() && folder.back() != L'\\') {
        folder += L'\\';
    }
    std::vector<std::wstring> files;
    for (size_t i = 1; i < parts.size(); ++i) {
        files.push_back(folder + parts[i]);
    }
    return files;
}

bool ShelfViews::LoadLocalShelf() {
    const std::wstring folder = services_.context->UserFolder();
    // The result is remembered because SaveLocal writes nothing after a failed load. The kept
    // records are replaced in either case.
    localReadable_ = shelf::LoadLocalShelf(LocalShelfPath(folder), local_);
    filters_.Records().SetKept(RecordsOfLocalShelf(local_));
    return localReadable_;
}

std::wstring ShelfViews::LocalOriginal(int32_t bookId) const {
    for (const LocalBook& book : local_.books) {
        if (book.id == bookId) {
            return book.original;
        }
    }
    return {};
}

void ShelfViews::SaveLocal() {
    const std::wstring folder = services_.context->UserFolder();
    // The order matters: after a failed load the save is not even tried, so a file that could not
    // be read is not overwritten. Both cases show the same message.
    if (!localReadable_ || SaveLocalShelf(LocalShelfPath(folder), local_) != ERROR_SUCCESS) {
        ShowMessage(owner_->MainWindow(), services_.Text(Number(TextId::LocalShelfNotSaved)), L"",
                    IDI_MSG_WARNING, MB_ICONERROR, {services_.Text(Number(TextId::OK))});
    }
}

void ShelfViews::ShowLocalBooks() {
    // The rows and counts are rebuilt first, because choosing the row then shows its books and
    // sets the heading.
    filters_.RebuildCategoryRows();
    filters_.ChooseRow(kLocalFilterRow);
}

// Joins a finished batch to the shelf, its books and its records alike, and saves only when a book
// was really added.
void ShelfViews::TakeLocalBooks(const std::vector<LocalBook>& added, int32_t nextId,
                                const std::vector<ShelfRecordPtr>& records) {
    // Books removed meanwhile stay removed: the new ones join the shelf as it is now.
    local_.nextId = std::min(local_.nextId, nextId);
    // The ids count downwards, so the smaller next id wins above: with -3 here and -5 from the
    // batch, -5 stays and no id is given out twice.
    local_.books.insert(local_.books.end(), added.begin(), added.end());
    std::vector<ShelfRecordPtr> kept = filters_.Records().Kept();
    kept.insert(kept.end(), records.begin(), records.end());
    filters_.Records().SetKept(std::move(kept));
    if (!added.empty()) {
        SaveLocal();
    }
}

// Returns how many books were added; refused files are listed in one message, each with its
// reason. The local filter row is shown even if all were refused.
size_t ShelfViews::AddLocalBooks(const std::vector<std::wstring>& files) {
    if (files.empty()) {
        return 0;
    }
    auto text = [this](TextId id) { return services_.Text(Number(id)); };
    if (!localReadable_) {
        // Books added now could not be listed: they would be lost at the next start.
        SaveLocal();
        return 0;
    }
    // Built at the first use and kept for later calls, with its reason texts as they were then.
    if (!converter_) {
        LocalBookReasons reasons;
        reasons.notABook = text(TextId::LocalNotABook);
        reasons.unreadable = text(TextId::LocalUnreadable);
        reasons.damaged = text(TextId::LocalDamaged);
        reasons.notWritten = text(TextId::LocalNotWritten);
        reasons.unavailable = text(TextId::LocalUnavailable);
        reasons.tooLarge = text(TextId::LocalTooLarge);
        converter_ = DefaultLocalBookConverter(reasons);
    }
    const AddedBooks outcome = synchroniser_.AddLocalBooks(files, local_, converter_);
    ShowLocalBooks();
    if (!outcome.refused.empty()) {
        std::wstring message = text(TextId::LocalNotAdded);
        for (const RefusedFile& file : outcome.refused) {
            message += L"\n" + FileNameOf(file.path) + L": " + file.reason;
        }
        ShowMessage(owner_->MainWindow(), message, L"", IDI_MSG_WARNING, MB_ICONWARNING,
                    {text(TextId::OK)});
    }
    return outcome.added.size();
}

// Nothing is changed until the book's removal from the local shelf has succeeded; the stored
// entry, the kept records and the rows follow after that. Without asking, the question is skipped
// but the other checks still hold.
bool ShelfViews::RemoveLocalBook(int32_t bookId, bool ask) {
    const ShelfRecordPtr record = filters_.Records().Find(bookId);
    if (!IsLocalBookId(bookId) || !record) {
        return false;
    }
    auto text = [this](TextId id) { return services_.Text(Number(id)); };
    if (ask) {
        std::wstring question = text(TextId::LocalRemoveQuestion);
        const size_t at = question.find(L"{title}");
        if (at != std::wstring::npos) {
            // 7 is the length of the placeholder {title}. A text without it is shown as it stands.
            question.replace(at, 7, record->Title());
        }
        if (ShowMessage(owner_->MainWindow(), question, L"", IDI_MSG_QUESTION, MB_ICONQUESTION,
                        {text(TextId::OK), text(TextId::Cancel)}) != 1) {
            return false;
        }
    }
    if (!localReadable_) {
        SaveLocal();  // tells the user the list cannot be written
        return false;
    }
    const std::wstring folder = services_.context->UserFolder();
    if (!shelf::RemoveLocalBook(folder, bookId, local_)) {
        ShowMessage(owner_->MainWindow(), text(TextId::LocalNotRemoved), L"", IDI_MSG_WARNING,
                    MB_ICONERROR, {text(TextId::OK)});
        return false;
    }
    if (services_.document != nullptr) {
        services_.document->RemoveDownloadEntry(bookId);
        // The last book must not go on naming a book that no longer exists.
        if (services_.document->GetLastBook() == bookId) {
            services_.document->SetLastBook(0);
        }
    }
    std::vector<ShelfRecordPtr> kept = filters_.Records().Kept();
    std::erase_if(kept, [bookId](const ShelfRecordPtr& kept) { return kept->BookId() == bookId; });
    filters_.Records().SetKept(std::move(kept));
    SaveLocal();
    // Read before the rebuild, which removes the category rows and can take the selection with
    // them. Without a selection, row 0 is chosen.
    const int row = filters_.SelectedRow();
    filters_.RebuildCategoryRows();
    filters_.ChooseRow(row >= 0 ? row : 0);
    return true;
}

}  // namespace shelf
