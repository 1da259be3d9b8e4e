/*
 * Turns the bookmarks and notes of books into Markdown, then saves the text to a file or puts it
 * on the clipboard. CollectMarks merges a book's marks into one list sorted by page, and
 * BookMarkdown or BooksMarkdown writes that list through AppendMarks. AppendMarks starts a heading
 * whenever the page number changes, so it relies on that sorting. Titles, names and labels reach
 * the text through MarkdownText, note lines through QuotedLine, and both end in AppendEscaped.
 * AskSavePath only picks a path; WriteMarkdownFile does the writing.
 */
#include "reader/marks_export.h"

#include <commdlg.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "base/handles.h"
#include "reader/book_file.h"
#include "shell/files.h"
#include "shell/text.h"

namespace reader {

namespace {

constexpr wchar_t kLineEnd[] = L"\r\n";
constexpr wchar_t kDash[] = L" \u2014 ";
constexpr wchar_t kDot[] = L" \u00B7 ";

// Holds only what is escaped wherever it stands. Characters that matter just at the start of a
// line, such as "-" or the dot of "1.", are left to QuotedLine, so ordinary hyphens and full stops
// stay unescaped.
bool IsMarkdownPunctuation(wchar_t c) {
    switch (c) {
        case L'\\':
        case L'`':
        case L'*':
        case L'_':
        case L'[':
        case L']':
        case L'<':
        case L'>':
        case L'#':
        case L'|':
        case L'~':
        case L'&':
            return true;
        default:
            return false;
    }
}

// 0x2028 and 0x2029 are Unicode's line and paragraph separators. Lines and MarkdownText both rely
// on this test, so a break added here changes notes and one-line texts alike.
bool IsLineBreak(wchar_t c) {
    return c == L'\r' || c == L'\n' || c == 0x2028 || c == 0x2029;
}

// Escapes the characters Markdown reads as formatting; other control characters become spaces.
void AppendEscaped(std::wstring& out, std::wstring_view text) {
    for (const wchar_t c : text) {
        if (IsMarkdownPunctuation(c)) {
            out += L'\\';
            out += c;
        } else if (c < 0x20 || c == 0x7F) {
            out += L' ';
        } else {
            out += c;
        }
    }
}

// The result points into the caller's characters, so those must outlive it. 0x3000 is the
// ideographic space of CJK text. Line breaks are not trimmed here, which is why callers split or
// flatten them first.
std::wstring_view TrimmedView(std::wstring_view text) {
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == 0x3000; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// One line of a note at the start of a line of the quotation: what would open a list, a heading
// underline or an ordered list there is escaped too.
std::wstring QuotedLine(std::wstring_view line) {
    line = TrimmedView(line);  // leading spaces would make code of it
    std::wstring out;
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= L'0' && line[digits] <= L'9') {
        ++digits;
    }
    // Only the first character needs this: "- milk" becomes "\- milk". It is taken off the line
    // here so that AppendEscaped handles just the rest.
    if (!line.empty() && (line[0] == L'-' || line[0] == L'+' || line[0] == L'=')) {
        out += L'\\';
        out += line[0];
        line.remove_prefix(1);
    } else if (digits > 0 && digits < line.size() &&
               (line[digits] == L'.' || line[digits] == L')')) {
        // The backslash goes before the dot or bracket, since Markdown does not take one before a
        // digit as an escape. With "12. May", digits is 2 and the result is "12\. May"; a line of
        // digits alone, such as "2024", does not come this way.
        out.append(line.substr(0, digits));
        out += L'\\';
        out += line[digits];
        line.remove_prefix(digits + 1);
    }
    AppendEscaped(out, line);
    return out;
}

// The lines of a text, split at every kind of line break (CR LF as one).
std::vector<std::wstring_view> Lines(std::wstring_view text) {
    // The views point into the text passed in. "a\r\nb\n" gives "a", "b" and an empty last line.
    std::vector<std::wstring_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsLineBreak(text[i])) {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    // The rest is added even when it is empty, so an empty text gives one empty line and the
    // result always has an element.
    lines.push_back(text.substr(start));
    return lines;
}

void AppendParagraph(std::wstring& out, const std::wstring& paragraph) {
    out += paragraph;
    // The first line end closes the line, the second makes the blank line that Markdown needs to
    // end a paragraph.
    out += kLineEnd;
    out += kLineEnd;
}

// A note's text as a quotation: each line behind "> ", a line break inside a paragraph kept as a
// hard break (a backslash at the end of the line), blank lines as the quotation's own paragraph
// breaks; blank lines at both ends left out.
void AppendQuotation(std::wstring& out, std::wstring_view text) {
    std::vector<std::wstring_view> lines = Lines(text);
    auto blank = [](std::wstring_view line) { return TrimmedView(line).empty(); };
    while (!lines.empty() && blank(lines.front())) {
        lines.erase(lines.begin());
    }
    while (!lines.empty() && blank(lines.back())) {
        lines.pop_back();
    }
    if (lines.empty()) {
        return;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        // The first line is not blank after the trimming above, so i is at least 1 here and
        // looking at lines[i - 1] stays in range.
        if (blank(lines[i])) {
            // Several blank lines are one paragraph break.
            if (!blank(lines[i - 1])) {
                out += L">";
                out += kLineEnd;
            }
            continue;
        }
        out += L"> ";
        out += QuotedLine(lines[i]);
        // The hard break is written only when text follows directly; before a blank line or at the
        // end the backslash would show as a character. Lines a, b, blank, blank, c come out as ">
        // a\", "> b", ">", "> c".
        if (i + 1 < lines.size() && !blank(lines[i + 1])) {
            out += L'\\';
        }
        out += kLineEnd;
    }
    // The blank line closes the quotation. Without it Markdown would draw the next mark's
    // paragraph into the quotation as a continuation.
    out += kLineEnd;
}

std::wstring Heading(const std::wstring& title, const std::wstring& author) {
    std::wstring heading = MarkdownText(title);
    const std::wstring by = MarkdownText(author);
    if (!by.empty()) {
        heading += kDash + by;
    }
    return heading;
}

// The marks of a book under headings of the given level ("##" for the pages of a book alone).
void AppendMarks(std::wstring& out, const BookExport& book, const ExportTexts& texts,
                 const std::wstring& level) {
    // No page has been seen yet: -1 differs from any page of 0 or more, so the first mark gets its
    // heading.
    int page = -1;
    for (const ExportedMark& mark : book.marks) {
        if (mark.page != page) {
            page = mark.page;
            std::wstring heading =
                level + L" " + MarkdownText(TextWithNumber(texts.page, static_cast<size_t>(page)));
            // The chapter is read from the first mark of the page only; without one the heading
            // ends at the page number.
            if (const std::wstring chapter = MarkdownText(mark.chapter); !chapter.empty()) {
                heading += kDot + chapter;
            }
            AppendParagraph(out, heading);
        }
        // The stars are added after escaping, so they stay formatting. MarkdownText also trims the
        // words, which matters because a space just inside the stars would stop the emphasis.
        const std::wstring origin =
            L"*" + MarkdownText(mark.local ? texts.madeHere : texts.fromAccount) + L"*";
        if (mark.note) {
            AppendParagraph(out, L"**" + MarkdownText(texts.note) + L"**" + kDash + origin);
            // A blank note adds nothing here, but its "Note" line above is still written.
            AppendQuotation(out, mark.text);
        } else {
            std::wstring line = L"**" + MarkdownText(texts.bookmark) + L"**";
            if (const std::wstring name = MarkdownText(mark.text); !name.empty()) {
                line += L" " + name;
            }
            AppendParagraph(out, line + kDash + origin);
        }
    }
}

// The words before the date keep the space they end with.
std::wstring ExportedOn(const ExportTexts& texts, const std::wstring& date) {
    std::wstring words;
    // Goes straight to AppendEscaped because MarkdownText would trim the closing space away.
    AppendEscaped(words, texts.exportedOn);
    return words + MarkdownText(date);
}

}  // namespace

std::wstring MarkdownText(std::wstring_view text) {
    std::wstring flat(text);
    // Breaks and tabs turn into spaces before the trim, so those at either end vanish with it: a
    // line break, "A*b" and a tab give "A\*b". TrimmedView returns a view of flat, which therefore
    // has to stay alive until the escaping is done.
    for (wchar_t& c : flat) {
        if (IsLineBreak(c) || c == L'\t') {
            c = L' ';
        }
    }
    std::wstring out;
    AppendEscaped(out, TrimmedView(flat));
    return out;
}

BookExport CollectMarks(const std::wstring& title, const std::wstring& author,
                        const MarkItems& syncedBookmarks, const MarkItems& syncedNotes,
                        const LocalMarks& local, const ChapterIndex& chapters) {
    BookExport book;
    book.title = title;
    book.author = author;
    for (const BookmarkRow& row : MergeBookmarks(syncedBookmarks, local)) {
        // The chapter stays empty here and is filled in for all marks by the last loop.
        book.marks.push_back(ExportedMark{row.page, {}, false, row.name, row.local});
    }
    for (const MarkItem& note : syncedNotes) {
        book.marks.push_back(ExportedMark{note.page, {}, true, note.text, false});
    }
    for (const MarkItem& note : local.notes) {
        book.marks.push_back(ExportedMark{note.page, {}, true, note.text, true});
    }
    // The sort must be stable: marks of one page keep the order they were added in, bookmarks,
    // synchronised notes, local notes. Bookmarks on pages 9 and 3 and a note on page 3 come out as
    // bookmark 3, note 3, bookmark 9.
    std::stable_sort(book.marks.begin(), book.marks.end(),
                     [](const ExportedMark& a, const ExportedMark& b) { return a.page < b.page; });
    for (ExportedMark& mark : book.marks) {
        mark.chapter = chapters.TitleOf(mark.page);
    }
    return book;
}

ChapterIndex ChaptersOfBook(const std::wstring& path) {
    BookFile file;
    if (!file.Open(path)) {
        // A file that does not open is not reported as an error; the caller gets a default index
        // and the export can go on.
        return ChapterIndex();
    }
    BookChapters chapters;
    file.ReadChapters(chapters);
    return ChapterIndex(chapters.Chapters(), chapters.Count());
}

std::wstring BookMarkdown(const BookExport& book, const ExportTexts& texts,
                          const std::wstring& date) {
    std::wstring out;
    AppendParagraph(out, L"# " + Heading(book.title, book.author));
    AppendParagraph(out, ExportedOn(texts, date));
    AppendMarks(out, book, texts, L"##");
    return out;
}

std::wstring BooksMarkdown(const std::vector<BookExport>& books, const ExportTexts& texts,
                           const std::wstring& date) {
    std::wstring out;
    AppendParagraph(out, L"# " + MarkdownText(texts.allBooks));
    AppendParagraph(out, ExportedOn(texts, date));
    // Headings sit one level lower than in BookMarkdown, "##" for a book and "###" for its pages,
    // to leave "#" for the whole text. A book without marks still gets its heading.
    for (const BookExport& book : books) {
        AppendParagraph(out, L"## " + Heading(book.title, book.author));
        AppendMarks(out, book, texts, L"###");
    }
    return out;
}

std::wstring ExportFileName(const std::wstring& title, const std::wstring& fallback) {
    std::wstring name;
    for (const wchar_t c : title) {
        const bool refused = c < 0x20 || c == 0x7F || std::wcschr(L"\\/:*?\"<>|", c) != nullptr;
        name += refused ? L'_' : c;
    }
    // The limit counts UTF-16 units before the extension is added. The cut comes before the
    // trimming below because it can itself leave a space or dot at the end.
    if (name.size() > 80) {
        name.resize(80);
        if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF) {
            name.pop_back();  // never half a surrogate pair
        }
    }
    // Windows drops spaces and dots at the end of a name.
    while (!name.empty() && (name.back() == L' ' || name.back() == L'.')) {
        name.pop_back();
    }
    while (!name.empty() && name.front() == L' ') {
        name.erase(name.begin());
    }
    if (name.empty()) {
        name = fallback;
    }
    // Windows reserves a device name even when an extension follows, so only the part before the
    // first dot is compared, in capitals: "con.1" gives "CON" and ends as "_con.1.md".
    std::wstring upper = name.substr(0, name.find(L'.'));
    for (wchar_t& c : upper) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    static const wchar_t* const kDevices[] = {L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2",
                                              L"COM3", L"COM4", L"COM5", L"COM6", L"COM7", L"COM8",
                                              L"COM9", L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5",
                                              L"LPT6", L"LPT7", L"LPT8", L"LPT9"};
    for (const wchar_t* device : kDevices) {
        if (upper == device) {
            name.insert(0, L"_");
            break;
        }
    }
    return name + L".md";
}

bool AskSavePath(HWND owner, const SaveDialogTexts& texts, const std::wstring& suggested,
                 std::wstring& path) {
    // The dialog reads pairs of label and pattern, each closed by a NUL, with one more NUL after
    // the last pair. The NULs are added as single characters because a string literal appended
    // here would stop at its first one.
    std::wstring filter = texts.markdownFiles + L'\0' + L"*.md" + L'\0' + texts.allFiles + L'\0' +
                          L"*.*" + L'\0' + L'\0';
    // The buffer is both the suggested name going in and the chosen path coming out. It starts
    // zeroed and the copy leaves the last element alone, so the name is always terminated.
    std::vector<wchar_t> file(32768, L'\0');
    std::copy_n(suggested.begin(), std::min(suggested.size(), file.size() - 1), file.begin());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = texts.title.c_str();
    dialog.lpstrDefExt = L"md";
    dialog.Flags =
        OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!::GetSaveFileNameW(&dialog)) {
        // Zero means cancelled or failed alike; path is left as it was.
        return false;
    }
    path = file.data();
    return !path.empty();
}

DWORD WriteMarkdownFile(const std::wstring& path, const std::wstring& text) {
    // The text is handed over as a NUL-terminated string. That loses nothing of the texts built
    // above, since AppendEscaped turns a NUL into a space.
    const std::string bytes = WideToUtf8(text.c_str());
    return ReplaceFileContents(path, bytes.data(), bytes.size());
}

bool CopyTextToClipboard(HWND owner, const std::wstring& text) {
    // The clipboard is busy while another program holds it: a few tries.
    bool open = false;
    // Each failed try waits 20 ms, so the calling thread is held for about 100 ms at most.
    for (int attempt = 0; attempt < 5 && !open; ++attempt) {
        open = ::OpenClipboard(owner) != FALSE;
        if (!open) {
            ::Sleep(20);
        }
    }
    if (!open) {
        return false;
    }
    // Declared only once the clipboard is open, so each return below closes it, and an attempt
    // that never opened it does not.
    struct Closer {
        ~Closer() { ::CloseClipboard(); }
    } closer;
    // Emptying also makes the owner window the clipboard's owner, so it has to come before
    // SetClipboardData. From here on the earlier contents are gone, even if a later step fails.
    if (!::EmptyClipboard()) {
        return false;
    }
    // Readers of CF_UNICODETEXT find the end by its NUL, so that is counted and copied too: "abc"
    // takes 8 bytes. The clipboard wants a movable block for it.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (block == nullptr) {
        return false;
    }
    if (void* target = ::GlobalLock(block)) {
        std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(target));
        ::GlobalUnlock(block);
    } else {
        ::GlobalFree(block);
        return false;
    }
    if (::SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
        ::GlobalFree(block);  // still ours when the clipboard did not take it
        return false;
    }
    // The block now belongs to the system and must not be freed or written to here.
    return true;
}

}  // namespace reader
