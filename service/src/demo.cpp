/*
 * Fills a new service folder with categories and, on request, a demo account, generated books, a
 * shelf and marks. InitDemo drives it: it opens the store, adds the categories, creates the
 * account, then takes each row of the book table through MakeBook, the book writer and
 * AddBookFile. Pictures and text are computed from the row's colour and its position in the table,
 * with no random input, so the same row gives the same content. The categories go in before the
 * books, which refer to them by id.
 */
#include "demo.h"

#include <algorithm>

#include "book_writer.h"
#include "catalogue.h"
#include "crypto.h"
#include "picture.h"
#include "store.h"

namespace tomelo::service {
namespace {

// The built-in catalogue: top-level categories with their sub-categories, to three levels.
const std::vector<Category> kCategories = {
    {1, 0, "Literature"}, {11, 1, "Fiction"},       {111, 11, "Classics"},
    {112, 11, "Modern"},  {12, 1, "Essays"},        {13, 1, "Poetry"},
    {2, 0, "Magazines"},  {21, 2, "Lifestyle"},     {22, 2, "Science & Technology"},
    {3, 0, "Education"},  {31, 3, "Computing"},     {32, 3, "Languages"},
    {4, 0, "Business"},   {41, 4, "Reports"},       {42, 4, "Management"},
    {5, 0, "Children"},   {51, 5, "Picture books"}, {52, 5, "Stories"},
};

// `category` is a name that CategoryFor turns into an id. `chinese` selects the sentences, fonts
// and heading words, and `colour` is 0xRRGGBB.
struct DemoBook {
    const char* title;
    const char* author;
    int kind;
    const char* category;
    bool chinese;
    uint32_t colour;
};

// The order matters: a row's position is its variant in MakeBook, and InitDemo uses it to decide
// which books get marks and which one stays off the shelf.
const DemoBook kBooks[] = {
    {"The Lighthouse Keeper", "Margaret Hale", 1, "Classics", false, 0x2E5C8A},
    {"山中岁月", "林清远", 1, "Essays", true, 0x4F7F3A},
    {"Modern Gardening Monthly", "Green Leaf Press", 2, "Lifestyle", false, 0x7FA33C},
    {"科技前沿 第12期", "未来科技编辑部", 2, "Science & Technology", true, 0x3A3F8F},
    {"Quarterly Report Template", "Northwind Ltd.", 4, "Reports", false, 0x6B6B6B},
    {"算法入门讲义", "陈思远", 4, "Computing", true, 0x8F3A3A},
    {"The Cat Who Painted Stars", "Ellie Moon", 8, "Picture books", false, 0xC9772E},
    {"小熊的冬天", "王小雨", 8, "Stories", true, 0x2E8A7F},
    {"Poems of the Four Seasons", "Various", 1, "Poetry", false, 0x8A2E6B},
};

// Both sentence tables must keep at least six entries, because MakeBook picks from them with an
// index modulo 6.
const char* kEnglishSentences[] = {
    "The wind came in from the sea and rattled the old shutters.",
    "Nobody in the village remembered when the light had first been lit.",
    "She kept a notebook of every ship that passed, and of every storm.",
    "In the morning the fog lifted slowly, as if it were reluctant to leave.",
    "There is a kind of silence that only exists at the edge of the water.",
    "He climbed the one hundred and twelve steps twice a day, every day.",
};

const char* kChineseSentences[] = {
    "清晨的山谷里，雾气缓缓升起，像一条白色的河流。",
    "老屋前的槐树已经有一百多年了，每到五月便开满了花。",
    "我们沿着石阶往上走，听见远处传来隐约的钟声。",
    "书桌上放着一盏旧台灯，灯下是写了一半的信。",
    "雨停了，屋檐上的水珠一颗一颗地落下来。",
    "他说，读书就像走路，一步一步，总会走到远方。",
};

std::string Picture(uint32_t colour, int variant, int width, int height) {
    Canvas canvas(width, height, 0xFFFFFF);
    canvas.VerticalGradient(colour, 0xF0F0F0);
    // The shift to the right is (variant * 7) % (width / 3), so the centre stays in the middle
    // third. At width 320 and variant 3 it is 106 + 21 = 127.
    canvas.Disc(width / 3 + variant * 7 % (width / 3), height / 3, std::min(width, height) / 6,
                0xFFD966);
    // Halves each colour channel at once; the mask drops the bit that slides in from the channel
    // above. For example, 0x3A3F8F shifts to 0x1D1FC7 and is masked to 0x1D1F47.
    canvas.Fill(0, height * 2 / 3, width, height / 3, colour >> 1 & 0x7F7F7F);
    // Five bars, 10, 22 or 34 pixels high by (i + variant) % 3. Their top moves up by the same
    // amount, so they all stand on the upper edge of the dark band.
    for (int i = 0; i < 5; ++i)
        canvas.Fill(width / 10 + i * width / 6, height * 2 / 3 - (i + variant) % 3 * 12 - 10,
                    width / 12, (i + variant) % 3 * 12 + 10, 0x333333);
    return canvas.Png();
}

std::string Cover(uint32_t colour, int variant) {
    Canvas canvas(300, 400, colour);
    canvas.VerticalGradient(colour, 0x101010);
    canvas.Fill(20, 20, 260, 4, 0xFFFFFF);
    canvas.Fill(20, 376, 260, 4, 0xFFFFFF);
    canvas.Fill(40, 120, 220, 60, 0xF5F0E6);
    // The radius grows with the variant to tell covers apart. The ninth book, variant 8, gets 64,
    // so its disc spans 216 to 344 and stays clear of the panel above and the line below.
    canvas.Disc(150, 280, 40 + variant * 3, 0xF5F0E6);
    return canvas.Png();
}

writer::Bytes ToBytes(const std::string& s) {
    return writer::Bytes(s.begin(), s.end());
}

// Styles hold Windows colour values (red in the lowest byte); the table below is written as
// 0xRRGGBB.
uint32_t StyleColour(uint32_t rgb) {
    // Swaps the red and blue bytes and leaves green in place: 0x2E5C8A becomes 0x8A5C2E.
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

// A book with parts, chapters and sections (three levels), styled text and pictures.
writer::Book MakeBook(const DemoBook& demo, int variant) {
    writer::Book book;
    book.cover = ToBytes(Cover(demo.colour, variant));
    const char* body_font = demo.chinese ? "宋体" : "Times New Roman";
    const char* heading_font = demo.chinese ? "黑体" : "Arial";
    // Text fragments name these styles by position, so the order is fixed: 0 for body text, 1 for
    // section headings in the book's colour, 2 and 3 for the differently coloured runs inside a
    // paragraph.
    book.styles = {
        {12, StyleColour(0x202020), false, body_font},
        {20, StyleColour(demo.colour), false, std::string("ABCDEF+") + heading_font},
        {12, StyleColour(0x555555), true, body_font},
        {14, StyleColour(0xB03A2E), false, heading_font},
    };
    for (int i = 0; i < 3; ++i)
        book.images.push_back(ToBytes(Picture(demo.colour, variant + i, 320, 200)));

    const char** sentences = demo.chinese ? kChineseSentences : kEnglishSentences;
    // Joins four consecutive sentences, wrapping round the table: seed 4 takes sentences 4, 5, 0
    // and 1. English sentences need a space between them; the Chinese ones are joined directly.
    auto paragraph = [&](int seed) {
        std::string text;
        for (int i = 0; i < 4; ++i) {
            text += sentences[(seed + i) % 6];
            if (!demo.chinese) text += " ";
        }
        return text;
    };
    // Two of each, with two pages to a section, make 2 × 2 × 2 × 2 = 16 pages.
    int parts = 2, chapters = 2, sections = 2;
    for (int p = 1; p <= parts; ++p) {
        std::string part =
            demo.chinese ? "第" + std::to_string(p) + "部" : "Part " + std::to_string(p);
        // Page numbers count from 1, so size() + 1 is the page about to be added. An entry must
        // therefore be pushed before its pages; part 2 starts after 8 pages, at page 9, and its
        // first chapter and section carry the same number.
        book.chapters.push_back({uint16_t(book.pages.size() + 1), 0, part});
        for (int c = 1; c <= chapters; ++c) {
            // Chapter numbers run on across parts: the first chapter of part 2 is (2 - 1) * 2 + 1
            // = 3, and its first section is "Chapter 3.1".
            std::string chapter = demo.chinese
                                      ? "第" + std::to_string((p - 1) * chapters + c) + "章"
                                      : "Chapter " + std::to_string((p - 1) * chapters + c);
            book.chapters.push_back({uint16_t(book.pages.size() + 1), 1, chapter});
            for (int s = 1; s <= sections; ++s) {
                std::string section = chapter + "." + std::to_string(s);
                book.chapters.push_back({uint16_t(book.pages.size() + 1), 2, section});
                for (int page_in_section = 0; page_in_section < 2; ++page_in_section) {
                    // The seed rises by one with each page and starts at the book's variant, so
                    // neighbouring pages and different books begin at different sentences.
                    int seed = int(book.pages.size()) + variant;
                    writer::Page page;
                    if (page_in_section == 0)
                        page.segments.push_back({{writer::Fragment::Text(1, section)}});
                    page.segments.push_back({{writer::Fragment::Text(0, paragraph(seed))}});
                    page.segments.push_back(
                        {{writer::Fragment::Text(0, paragraph(seed + 1)),
                          writer::Fragment::Text(2, paragraph(seed + 2)),
                          writer::Fragment::Text(3, demo.chinese ? "（重点）" : " (Note well.)")}});
                    if (seed % 3 == 0)
                        page.segments.push_back(
                            {{writer::Fragment::Image(uint16_t(seed % 3), 320, 200)}});
                    page.segments.push_back({{writer::Fragment::Text(0, paragraph(seed + 3))}});
                    book.pages.push_back(std::move(page));
                }
            }
        }
    }
    // Every book shows at least one picture on its first pages.
    book.pages[1].segments.push_back({{writer::Fragment::Image(1, 320, 200)}});
    return book;
}

// Matches names without regard to ASCII case and takes the first hit. A list read from a file may
// lack the wanted name: then the first category is used, or 0 when the list is empty.
int64_t CategoryFor(const std::vector<Category>& categories, const std::string& name) {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
    for (const auto& c : categories)
        if (lower(c.name) == lower(name)) return c.id;
    return categories.empty() ? 0 : categories.front().id;
}

}  // namespace

bool InitDemo(const std::filesystem::path& dir, const std::filesystem::path& category_file,
              int password_iterations, bool with_demo, std::string* error) {
    if (std::filesystem::exists(dir / "service.db")) {
        *error = dir.string() + " already holds a service database";
        return false;
    }
    auto store = Store::Open(dir, error);
    if (!store) return false;
    // Set before the demo account is created, so that the account is made with this count.
    store->set_password_iterations(password_iterations);

    std::vector<Category> categories = kCategories;
    if (!category_file.empty()) {
        // A category file replaces the built-in list rather than adding to it.
        categories.clear();
        if (!ReadCategoryFile(category_file, &categories, error)) return false;
    }
    for (const auto& c : categories) store->AddCategory(c);
    // Without the demo content the service starts with its categories only, and that counts as
    // success.
    if (!with_demo) return true;

    Canvas avatar(96, 96, 0x3A6EA5);
    avatar.Disc(48, 36, 18, 0xF2D0B5);
    // The centre lies below the 96-pixel canvas, so only the top of this disc shows, from y = 62
    // down, as shoulders under the head.
    avatar.Disc(48, 100, 38, 0xF2D0B5);
    // The account is given the MD5 hex digest because that is what the client sends in place of
    // the password.
    auto account = store->CreateAccount(kDemoAccount, Md5Hex(kDemoPassword), "演示读者 Demo",
                                        avatar.Png(), "image/png");
    if (!account) {
        *error = "cannot create the demo account";
        return false;
    }

    int variant = 0;
    for (const DemoBook& demo : kBooks) {
        // MakeBook gets the value before the increment, which is the row's position.
        writer::Book content = MakeBook(demo, variant++);
        writer::Bytes bytes = writer::WriteBook(content);
        Book book;
        book.kind = demo.kind;
        // Counted from the generated content, so it follows any change to MakeBook's loops.
        book.pages = int(content.pages.size());
        book.title = demo.title;
        book.author = demo.author;
        book.category_id = CategoryFor(categories, demo.category);
        auto id = AddBookFile(*store, std::string(bytes.begin(), bytes.end()), book, error);
        // AddBookFile has been given `error` for its message. Books added before the failure are
        // not removed here.
        if (!id) return false;
        // The last book stays in the library only, off the demo shelf.
        if (&demo == &kBooks[std::size(kBooks) - 1]) continue;
        store->AddToShelf(*account, *id);
        // Undoes the increment above. Rows 0 and 1, one English and one Chinese, get two bookmarks
        // and two notes each, row 2 gets one bookmark, and the other shelved books get no marks.
        int index = variant - 1;
        if (index < 2) {
            store->AddMark(*account, *id, MarkKind::Bookmark,
                           {1, demo.chinese ? "开篇" : "Opening"});
            store->AddMark(*account, *id, MarkKind::Bookmark,
                           {5, demo.chinese ? "最喜欢的一段" : "My favourite passage"});
            store->AddMark(*account, *id, MarkKind::Note,
                           {2, demo.chinese ? "这里的描写很细腻，值得再读。"
                                            : "Lovely description; read again."});
            store->AddMark(*account, *id, MarkKind::Note,
                           {7, demo.chinese ? "与第一章呼应。" : "Echoes the first chapter."});
        } else if (index == 2) {
            store->AddMark(*account, *id, MarkKind::Bookmark, {3, "书签 Bookmark"});
        }
    }

    return true;
}

}  // namespace tomelo::service
