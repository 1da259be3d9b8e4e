// Pictures of the upload's windows (bin/shots/upload/): both lists with rows in every state in a
// skinned frame laid out as the main window's upload page, the details dialog filled in, and the
// category chooser with a category chosen.
#include <gtest/gtest.h>

#include <string>

#include "shell/helpers.h"
#include "ui/size_dlg.h"
#include "ui/toolkit.h"
#include "upload/book_info.h"
#include "upload_support.h"

namespace {

using testsupport::TempFolder;
using uploadtest::Details;
using uploadtest::PumpUntil;
using uploadtest::UploadBed;

// A skinned frame holding the upload pane where the main window puts it.
class UploadFrame : public CxSizeDlg {
public:
    // The services are kept as a member because the pane can only be created later, in
    // OnInitDialog, once the frame has a window handle.
    explicit UploadFrame(const UploadServices& services) : services_(services) {}
    UploadPane pane;

protected:
    bool OnInitDialog() override {
        CxSizeDlg::OnInitDialog();
        CaptionLabel().SetText(L"Tomelo");
        pane.Create(Hwnd(), services_);
        ::SetWindowPos(Hwnd(), nullptr, 20, 20, 760, 470, SWP_NOZORDER);
        // The queue spans y 30 to 324 and the finished list 332 to 458, leaving 8 pixels between
        // them. Both keep 12 pixels from the left and right edges of the 760 pixel wide frame.
        pane.Place(RECT{12, 30, 748, 30 + 294}, RECT{12, 332, 748, 332 + 126});
        pane.Show(true);
        StartFadeIn();
        return true;
    }

private:
    UploadServices services_;
};

// The result of PumpUntil is ignored: if the fade has not ended after five seconds the test goes
// on and takes its picture anyway.
void WaitForFade(const CxSizeDlg& dialog) {
    PumpUntil([&] { return !dialog.Fade().Running(); }, 5000);
}

TEST(UploadShots, ListsAndDialogs) {
    UploadBed bed;
    TempFolder folder;
    UploadFrame frame(bed.services);
    frame.CreateModeless(nullptr);
    CUplList& queue = frame.pane.Queue();
    CUpMsgList& finished = frame.pane.Finished();

    struct Row {
        const wchar_t* file;
        size_t size;
        const wchar_t* name;
        UploadState state;
        int percent;
    };
    const Row rows[] = {
        {L"annual report 2023.pdf", 2'400'000, L"Annual report 2023", UploadState::Uploading, 40},
        {L"山中岁月.docx", 380'000, L"山中岁月：一个读书人的笔记与回忆，三十个汉字以上的长书名测试",
         UploadState::Waiting, 0},
        {L"slides.pptx", 5'100'000, L"Quarterly slides", UploadState::Failed, 0},
        {L"notes.odt", 64'000, L"Field notes", UploadState::Waiting, 0},
        {L"finished.rtf", 12'000, L"Published a moment ago", UploadState::Done, 100},
    };
    for (const Row& row : rows) {
        UploadItem details = Details(uploadtest::MakeFile(folder, row.file, row.size), row.name);
        const int index = queue.AddConfirmed(details);
        UploadItem* item = queue.Item(index);
        item->state = row.state;
        item->total = static_cast<int32_t>(row.size);
        // Multiplying before dividing keeps the whole-number percentage exact: 2,400,000 * 40 /
        // 100 is 960,000, where 40 / 100 first would give 0.
        item->done = static_cast<int32_t>(row.size * row.percent / 100);
        // No upload runs here, so the cells that show its progress are filled by hand.
        if (row.state == UploadState::Uploading) {
            queue.SetCell(index, CUplList::kSpeed, L"512.0KB/s");
            queue.SetCell(index, CUplList::kElapsed, L"2秒");
            queue.SetCell(index, CUplList::kRemaining, L"3秒");
        }
    }
    // Selects the row with the overlong name, so one picture shows both the selection and how a
    // long title is cut.
    queue.SelectRow(1);
    const struct {
        const wchar_t* name;
        const wchar_t* category;
        const wchar_t* author;
        int shared;
    } done[] = {
        {L"旅行手记", L"文学-散文随笔", L"王小明", 1},
        {L"Household budget", L"经济管理-金融投资", L"Ann Lee", 0},
        {L"Poems of the year", L"文学-诗歌", L"R. Stone", 1},
    };
    for (const auto& one : done) {
        // All three rows share one path that is never created; only the texts matter, and the size
        // is handed to AppendFinished as text.
        UploadItem item = Details(folder / L"x.pdf", one.name);
        item.categoryText = one.category;
        item.author = one.author;
        item.shared = one.shared;
        item.tags = L"notes, travel";
        item.introduction = L"A short introduction.";
        item.publisher = L"Self";
        finished.AppendFinished(item, L"1.2MB");
    }
    WaitForFade(frame);
    EXPECT_TRUE(uploadtest::SaveShot(frame.Hwnd(), L"upload_lists"));

    // Declared before the dialog so that it is destroyed after it; the dialog is given this item
    // to work on.
    UploadItem item;
    CBookInfo details(bed.services, L"C:\\Users\\reader\\Documents\\My Book.pdf", item);
    details.CreateModeless(frame.Hwnd());
    ::SetWindowTextW(details.CategoryField().Hwnd(), L"Novels-Romance");
    ::SetWindowTextW(details.TagsField().Hwnd(), L"romance, city, 小说");
    ::SetWindowTextW(details.IntroductionField().Hwnd(),
                     L"Two strangers meet on the last train home.\r\n"
                     L"一个关于城市与相遇的故事。\r\nThird line\r\nFourth line");
    ::SetWindowTextW(details.AuthorField().Hwnd(), L"王小明");
    ::SetWindowTextW(details.AuthorIntroductionField().Hwnd(), L"Writes on the night train.");
    ::SetWindowTextW(details.PublisherField().Hwnd(), L"Self-published");
    WaitForFade(details);
    EXPECT_TRUE(uploadtest::SaveShot(details.Hwnd(), L"book_details"));

    // The program's own catalogue.
    ASSERT_TRUE(bed.config.LoadConfig(testsupport::ExecutableFolder()));
    CClsDlg chooser(bed.services, ::GetDlgItem(details.Hwnd(), kChooseCategoryCommand));
    chooser.CreateModeless(details.Hwnd());
    HWND tree = chooser.Tree().Hwnd();
    HTREEITEM literature = TreeView_GetRoot(tree);
    // The picture needs at least two top-level categories: both are expanded, then the first child
    // of the first one is selected.
    HTREEITEM second = TreeView_GetNextSibling(tree, literature);
    TreeView_Expand(tree, literature, TVE_EXPAND);
    TreeView_Expand(tree, second, TVE_EXPAND);
    TreeView_SelectItem(tree, TreeView_GetChild(tree, literature));
    // Each dialog is captured only after its fade, since a half-transparent window would let what
    // lies behind it into the picture.
    WaitForFade(chooser);
    EXPECT_TRUE(uploadtest::SaveShot(chooser.Hwnd(), L"category_chooser"));
}

}  // namespace
