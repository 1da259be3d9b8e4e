/*
 * Provides what the upload queue needs around a single document: its row icon, copying of its
 * details, the test and the file dialog through which files come in, and text trimming. The
 * dialog's filter is written with bars as separators, which the chooser turns into the
 * NUL-separated form the platform reads. The run flag is the only state kept here, an atomic
 * integer so that two threads can use it without a lock.
 */
#include "upload/upload_item.h"

#include <commdlg.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <vector>

#include "shell/helpers.h"

namespace {

std::atomic<int> runFlag{1};

}  // namespace

int UploadStateIcon(UploadState state) {
    switch (state) {
        case UploadState::Done:
            return 20;
        case UploadState::Uploading:
            return 12;
        case UploadState::Waiting:
            return 6;
        case UploadState::Failed:
            return 19;
    }
    // Reached only by a value outside the enumeration, since each named state returns above.
    return 4;
}

// Works field by field, so a new detail has to be added here too. tempName stays behind as well:
// it belongs to the other item's transfer.
void UploadItem::CopyDetailsFrom(const UploadItem& other) {
    path = other.path;
    name = other.name;
    categoryQuery = other.categoryQuery;
    categoryText = other.categoryText;
    tags = other.tags;
    introduction = other.introduction;
    author = other.author;
    authorIntroduction = other.authorIntroduction;
    publisher = other.publisher;
    time = other.time;
    shared = other.shared;
}

int UploadRunFlag() {
    return runFlag.load();
}

void SetUploadRunFlag(int value) {
    runFlag.store(value);
}

// The office documents, then the books the service converts as well (EPUB, Markdown, text).
const std::array<const wchar_t*, 22> kUploadExtensions = {
    L".pdf",  L".doc",  L".docx", L".xls", L".xlsx", L".ppt",      L".pptx", L".pps",
    L".ppsx", L".pot",  L".potx", L".rtf", L".vsd",  L".odt",      L".odp",  L".sxw",
    L".sxi",  L".etc",  L".epub", L".md",  L".markdown", L".txt"};

bool IsAcceptedUploadFile(const std::wstring& path) {
    // The table's entries begin with a dot, so the extension must carry one to match. "Report.PDF"
    // is lowered to ".pdf" and accepted.
    std::wstring extension = FileExtOfPath(path);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return std::any_of(kUploadExtensions.begin(), kUploadExtensions.end(),
                       [&](const wchar_t* accepted) { return extension == accepted; });
}

std::wstring UploadFileFilter(const std::function<std::wstring(int)>& text) {
    std::wstring filter = text(223);
    filter +=
        L"(*.pdf,*.doc,*.docx, "
        L"*.xls,*.xlsx,*.ppt,*.pptx,*.pps,*.ppsx,*.pot,*.potx,*.vsd,*.odt,*.odp,*.sxw,*.sxi,*.rtf,"
        L"*.epub,*.md,*.markdown,*.txt)|"
        L"*.pdf;*.doc;*.docx;*.xls;*.xlsx;*.ppt;*.pptx;*.pps;*.ppsx;*.pot;*.potx;*.vsd;*.odt;*."
        L"odp;*.sxw;*.sxi;*.rtf;*.epub;*.md;*.markdown;*.txt|";
    filter += L"Adobe PDF(*.pdf)|*.pdf|";
    filter += L"Microsoft Word(*.doc,*.docx)|*.doc;*.docx|";
    filter += L"Microsoft Excel(*.xls,*.xlsx)|*.xls;*.xlsx|";
    filter +=
        L"Microsoft Powerpoint(*.ppt,*.pptx,*.pps,*.ppsx,*.pot,*.potx)|*.ppt;*.pptx;*.pps;*.ppsx;"
        L"*.pot;*.potx|";
    filter += L"Microsoft Visio(*.vsd)|*.vsd|";
    filter += L"Open Office(*.odt,*.odp,*.sxw,*.sxi)|*.odt;*.odp;*.sxw;*.sxi|";
    filter += text(224);
    filter += L"(*.rtf)|*.rtf|";
    filter += L"EPUB, Markdown(*.epub,*.md,*.markdown,*.txt)|*.epub;*.md;*.markdown;*.txt|";
    return filter;
}

std::wstring ChooseUploadFile(HWND owner, const std::wstring& filter) {
    // The platform wants the pairs separated by NULs and ended by two.
    std::wstring pairs = filter;
    std::replace(pairs.begin(), pairs.end(), L'|', L'\0');
    // The filter's own last bar has become the first closing NUL; this adds the second.
    pairs.push_back(L'\0');
    // Zeroed, because the dialog takes any text found here as the initial file name.
    std::vector<wchar_t> file(MAX_PATH * 4, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = pairs.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    // Zero means a cancel or an error; both come back as an empty string.
    if (!::GetOpenFileNameW(&dialog)) {
        return std::wstring();
    }
    return file.data();
}

std::wstring TrimmedText(const std::wstring& text) {
    const auto space = [](wchar_t c) { return std::iswspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    // base() of the reverse search is one past the last character kept: " ab " gives positions 1
    // and 3. For blank text first is the end and last the beginning, hence the comparison.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), space).base();
    return first < last ? std::wstring(first, last) : std::wstring();
}
