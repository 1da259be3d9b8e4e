// The upload's data rules: the document types, the chooser's filter, the publication form and
// its encoding, the progress figures, the book name of a path, the progress bar's width.
#include <gtest/gtest.h>

#include <string>

#include "shell/helpers.h"
#include "shell/text.h"
#include "upload/book_info.h"
#include "upload/upload_lists.h"
#include "upload/upload_transfer.h"
#include "upload_support.h"

namespace {

using uploadtest::DecodeForm;

// A type is what follows the last dot of the whole path, not of the file name alone.
// C:\my.pdf\readme is refused because that tail is ".pdf\readme", and notes.md.bak because its
// tail is ".bak".
TEST(UploadData, DocumentTypesCompareLowerCasedFromTheLastDot) {
    const struct {
        const wchar_t* path;
        bool accepted;
    } cases[] = {
        {L"C:\\docs\\Report.PDF", true}, {L"C:\\docs\\notes.txt", true},
        {L"C:\\docs\\book.EPUB", true},  {L"C:\\docs\\notes.markdown", true},
        {L"C:\\docs\\book.tomelo", false}, {L"C:\\docs\\notes.md.bak", false},
        {L"C:\\docs\\report.etc", true}, {L"D:\\a\\b.DocX", true},
        {L"C:\\my.pdf\\readme", false},  {L"C:\\x\\archive.pdf.zip", false},
        {L"C:\\x\\slides.PPSX", true},   {L"C:\\x\\drawing.vsd", true},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(IsAcceptedUploadFile(one.path), one.accepted) << one.path;
    }
    // The chooser's filter below names 21 patterns; .etc is accepted here but not offered there,
    // which makes 22. A new type has to change this count and the filter text together.
    EXPECT_EQ(kUploadExtensions.size(), 22u);
}

TEST(UploadData, ChooserFilterOffersTheOfficeTypesThenTheBooksInOrder) {
    const std::wstring filter = UploadFileFilter([](int n) {
        return n == 223 ? L"All" : n == 224 ? L"RTF" : L"?";
    });
    // Each entry is a label and its patterns, both ended by a bar. The label separates the
    // patterns with commas, the pattern part with semicolons. The first entry joins all the groups
    // after it.
    EXPECT_EQ(filter,
              L"All(*.pdf,*.doc,*.docx, *.xls,*.xlsx,*.ppt,*.pptx,*.pps,*.ppsx,*.pot,*.potx,*.vsd,"
              L"*.odt,*.odp,*.sxw,*.sxi,*.rtf,*.epub,*.md,*.markdown,*.txt)|*.pdf;*.doc;*.docx;"
              L"*.xls;*.xlsx;*.ppt;*.pptx;*.pps;*.ppsx;*.pot;*.potx;*.vsd;*.odt;*.odp;*.sxw;*.sxi;"
              L"*.rtf;*.epub;*.md;*.markdown;*.txt|"
              L"Adobe PDF(*.pdf)|*.pdf|"
              L"Microsoft Word(*.doc,*.docx)|*.doc;*.docx|"
              L"Microsoft Excel(*.xls,*.xlsx)|*.xls;*.xlsx|"
              L"Microsoft Powerpoint(*.ppt,*.pptx,*.pps,*.ppsx,*.pot,*.potx)|*.ppt;*.pptx;*.pps;"
              L"*.ppsx;*.pot;*.potx|"
              L"Microsoft Visio(*.vsd)|*.vsd|"
              L"Open Office(*.odt,*.odp,*.sxw,*.sxi)|*.odt;*.odp;*.sxw;*.sxi|"
              L"RTF(*.rtf)|*.rtf|"
              L"EPUB, Markdown(*.epub,*.md,*.markdown,*.txt)|*.epub;*.md;*.markdown;*.txt|");
    EXPECT_EQ(filter.find(L"etc"), std::wstring::npos);
}

TEST(UploadData, PublicationFormOfTheExampleAndTheShareStatus) {
    UploadItem item;
    item.name = L"A";
    item.categoryQuery = L"bookCategoryId=7";
    item.shared = 1;
    // The share flag is turned round on its way out: shared 1 is sent as shareStatus=0, and shared
    // 0 as 1. Empty texts still send their field with no value, and the category query becomes
    // fields of its own after shareStatus.
    EXPECT_EQ(PublicationForm(item, L"t1"),
              "bookName=A&shareStatus=0&bookCategoryId=7&tags=&introduction=&author=&"
              "authorintroduction=&publishId=-1&publisher=&tempFile=t1");
    item.shared = 0;
    item.categoryQuery = L"bookCategoryId=3&level1category=17&level2category=40";
    item.publisher = L"P";
    EXPECT_EQ(PublicationForm(item, L"t2"),
              "bookName=A&shareStatus=1&bookCategoryId=3&level1category=17&level2category=40&"
              "tags=&introduction=&author=&authorintroduction=&publishId=-1&publisher=P&"
              "tempFile=t2");
}

TEST(UploadData, PublicationFormCarriesHostileTextsAsTheyWereTyped) {
    // Every field decodes back to exactly the text typed, and no text adds or changes a field.
    UploadItem item;
    // Sent unescaped, this name would add a second shareStatus that contradicts the 0 made from
    // shared = 1.
    item.name = L"A&shareStatus=1";
    item.categoryQuery = L"bookCategoryId=7";
    item.tags = L"x=y%z+w";
    item.introduction = L"line one\r\nline two & more";
    item.author = L"王小明 & Co";
    item.authorIntroduction = L"50% + 50% = 100%";
    item.publisher = L"&publishId=5";
    item.shared = 1;
    const std::string body = PublicationForm(item, L"0123abcd.pdf");
    // Neither a raw space nor a raw plus may appear: form decoding reads a plus as a space, so the
    // typed "50% + 50%" has to send both characters as escapes.
    EXPECT_EQ(body.find(' '), std::string::npos);
    EXPECT_EQ(body.find('+'), std::string::npos);
    const auto fields = DecodeForm(body);
    const std::vector<std::pair<std::string, std::wstring>> expected = {
        {"bookName", item.name},
        {"shareStatus", L"0"},
        {"bookCategoryId", L"7"},
        {"tags", item.tags},
        {"introduction", item.introduction},
        {"author", item.author},
        {"authorintroduction", item.authorIntroduction},
        {"publishId", L"-1"},
        {"publisher", item.publisher},
        {"tempFile", L"0123abcd.pdf"},
    };
    // An assertion that stops the test, because the loop indexes fields by the expected count. It
    // also catches a field that a typed text split off.
    ASSERT_EQ(fields.size(), expected.size()) << body;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fields[i].first, expected[i].first);
        EXPECT_EQ(fields[i].second, WideToUtf8(expected[i].second.c_str())) << fields[i].first;
    }
}

TEST(UploadData, StoredCategoryQueryKeepsItsOwnFieldsOnly) {
    // A damaged stored query can neither smuggle separators into its values nor add fields of
    // other names: only bookCategoryId and levelNcategory pass, in their order.
    UploadItem item;
    item.name = L"N";
    // Passing are bookCategoryId, level1category and level12category. The value ends at the next
    // &, not at a second equals sign, so level1category keeps "9=1". Names must match whole and in
    // case: level0category, levelcategory, Level2category and bookCategoryId2 are dropped, as are
    // the empty piece and the bare x.
    item.categoryQuery =
        L"tempFile=evil&bookCategoryId=7 8&shareStatus=0&level1category=9=1&&x&level0category=5"
        L"&level12category=4&levelcategory=3&Level2category=2&bookCategoryId2=1";
    const auto fields = DecodeForm(PublicationForm(item, L"t"));
    // The shareStatus of 1 comes from the item's untouched share flag, not from the query, whose
    // shareStatus=0 is dropped. The same holds for tempFile, which stays "t".
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"bookName", "N"},         {"shareStatus", "1"},     {"bookCategoryId", "7 8"},
        {"level1category", "9=1"}, {"level12category", "4"}, {"tags", ""},
        {"introduction", ""},      {"author", ""},           {"authorintroduction", ""},
        {"publishId", "-1"},       {"publisher", ""},        {"tempFile", "t"}};
    EXPECT_EQ(fields, expected);
}

TEST(UploadData, ProgressOfA250000ByteFileInPiecesOf100000) {
    // Reported after 100000, 200000 and 300000 bytes with 250 ms between the reports.
    const int32_t total = 250000;
    uint32_t last = 1000;
    const struct {
        int32_t passed;
        int32_t done;
        const wchar_t* remaining;
    } steps[] = {
        {100000, 100000, L"375毫秒"}, {200000, 200000, L"125毫秒"}, {300000, 250000, L"0毫秒"}};
    for (const auto& step : steps) {
        const uint32_t now = last + 250;
        // The speed is the last piece over the time since the last report: 100000 bytes in 250 ms
        // are 400000 bytes/s, or 390.6KB/s. The 150000 bytes left after the first piece then take
        // 375 ms. The third report passes the total, so done is held at 250000 and nothing
        // remains.
        const UploadProgress report = ComputeProgress(step.passed, total, 100000, now, 1000, last);
        EXPECT_EQ(report.total, total);
        EXPECT_EQ(report.done, step.done);
        EXPECT_TRUE(report.hasSpeed);
        EXPECT_EQ(report.speed, L"390.6KB/s");
        EXPECT_EQ(report.remaining, step.remaining);
        // Without this step the second report would span 500 ms and show half the speed.
        last = now;
    }
    // The loop leaves last at 1750, so this report comes at 2000, 1000 ms after the start at 1000.
    EXPECT_EQ(ComputeProgress(300000, total, 100000, last + 250, 1000, last).elapsed, L"1秒");
    // No time since the last report: no speed; a piece of 0 bytes: no estimate.
    EXPECT_FALSE(ComputeProgress(10, 100, 10, 5000, 1000, 5000).hasSpeed);
    EXPECT_EQ(ComputeProgress(10, 100, 0, 5000, 1000, 4000).remaining, L"0毫秒");
}

TEST(UploadData, BookNameIsTheFileNameBeforeItsLastDot) {
    EXPECT_EQ(BookNameOfPath(L"C:\\docs\\My Book.pdf"), L"My Book");
    EXPECT_EQ(BookNameOfPath(L"C:\\docs\\a.b.docx"), L"a.b");
    // The only dot belongs to the folder, so the file has no name before a dot. The result is
    // empty, not README.
    EXPECT_EQ(BookNameOfPath(L"C:\\docs.old\\README"), L"");
    EXPECT_EQ(BookNameOfPath(L"书稿.pdf"), L"书稿");
}

TEST(UploadData, ProgressBarWidthIn64Bits) {
    // 30 MB of 40 MB over 93 pixels: 32-bit products overflow beyond ~23 MB.
    EXPECT_EQ(ui::BarFilledWidth(30'000'000, 40'000'000, 93), 69);
    // The exact width for 30 of 40 million is 69.75, and the fraction is cut off. Here the product
    // is 186,000,000,000, yet a full bar must still come out as exactly 93.
    EXPECT_EQ(ui::BarFilledWidth(2'000'000'000, 2'000'000'000, 93), 93);
    // A total of 0 gives an empty bar instead of a division by zero. More done than the total, as
    // in the next check, stops at the full 93 pixels instead of 139.
    EXPECT_EQ(ui::BarFilledWidth(50, 0, 93), 0);
    EXPECT_EQ(ui::BarFilledWidth(150, 100, 93), 93);
}

TEST(UploadData, QueueNameColumnKeepsRoomForTwoIcons) {
    // 30 Chinese characters (60 bytes under code page 936) in a 200-pixel column 0: cut after
    // (200 - 33 - 20) / 6 = 24 bytes, 12 characters.
    const UINT before = NarrowCodePage();
    // The code page is shared state that outlives this test, so it is put back at the end. The
    // checks between are EXPECT ones, which do not leave the test early and skip that.
    SetNarrowCodePage(936);
    std::wstring name;
    for (int i = 0; i < 30; ++i) name += L'书';
    // The width is counted in bytes of the code page, two for each of these characters, and the
    // dots come on top of the 12 kept. The time column gives up only the 20 pixels: (200 - 20) / 6
    // = 30 bytes, 15 characters.
    EXPECT_EQ(CUplList::FittedCellText(name, CUplList::kName, 200, true),
              name.substr(0, 12) + L"...");
    // Five bytes fit in the 24, so the text comes back whole and without dots.
    EXPECT_EQ(CUplList::FittedCellText(L"short", CUplList::kName, 200, true), L"short");
    // Other columns keep their whole width.
    EXPECT_EQ(CUplList::FittedCellText(name, CUplList::kTime, 200, true),
              name.substr(0, 15) + L"...");
    SetNarrowCodePage(before);
}

}  // namespace
