// The skin's pictures: every resource at the size, type and cell layout its readers expect,
// the committed files equal to what the generator draws, and the properties of the pictures
// that the drawing code relies on (keys, stretchable columns, distinct states).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "art.h"
#include "image_readers.h"

namespace {

using skin::Kind;
using skintest::Image;
using skintest::Pixel;

// Builds the skin on the first call and hands out the same vector afterwards, so pointers from
// Find stay valid for the rest of the run. If BuildSkin throws, as Bitmap does for a pixel that is
// not opaque, the static stays unset and the next call tries again.
const std::vector<skin::SkinImage>& Skin() {
    static const std::vector<skin::SkinImage> images = skin::BuildSkin();
    return images;
}

// Linear search that returns the first match, or null for an unknown number. A second image with
// the same number would stay hidden here; the multiset comparison in
// TheTableCoversEveryGeneratedImageOnce catches that case.
const skin::SkinImage* Find(int id) {
    for (const auto& image : Skin())
        if (image.id == id) return &image;
    return nullptr;
}

// The decoded picture of a resource (the largest image of an icon group).
Image Decode(int id) {
    const skin::SkinImage* image = Find(id);
    if (!image) {
        // ADD_FAILURE marks the test as failed but lets it go on. The ASSERT macros would not
        // compile here, because they return without a value and this function returns an Image.
        ADD_FAILURE() << "no resource " << id;
        return {};
    }
    std::string why;
    std::optional<Image> decoded;
    switch (image->kind) {
        case Kind::Bitmap:
            decoded = skintest::ReadBmp(image->bytes, &why);
            break;
        case Kind::Png:
            decoded = skintest::ReadPng(image->bytes, &why);
            break;
        case Kind::Tiff:
            decoded = skintest::ReadTiff(image->bytes, &why);
            break;
        case Kind::Icon: {
            auto entries = skintest::ReadIco(image->bytes, &why);
            // The last entry is the largest because the groups are stored in ascending size;
            // IconGroupsHoldTheirSizes checks that order.
            if (entries) decoded = entries->back().image;
            break;
        }
    }
    if (!decoded) {
        ADD_FAILURE() << "resource " << id << " does not decode: " << why;
        return {};
    }
    return *decoded;
}

// Pixel equality compares alpha too, so both key colours are written as opaque.
constexpr Pixel kBlack{0, 0, 0, 255};
constexpr Pixel kMagenta{255, 0, 255, 255};

// Compares two w x h areas of the same image, with top left corners at (ax, ay) and (bx, by). Both
// must lie inside the picture, since At does no range check. Cells 1 and 2 of strip 129, for
// example, start at x 8 and 16 and are compared as 8x8 areas.
bool SameRect(const Image& img, int ax, int ay, int bx, int by, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!(img.At(ax + x, ay + y) == img.At(bx + x, by + y))) return false;
    return true;
}

// True if the whole area has the colour of its top left pixel. A uniform piece can be stretched or
// tiled in both directions without a visible change.
bool Uniform(const Image& img, int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (!(img.At(x, y) == img.At(x0, y0))) return false;
    return true;
}

// The channels are promoted to int before the additions, so p.g + 40 can't wrap at 255. (230, 150,
// 40) passes, as 230 > 190 and 150 > 60. A grey such as (200, 200, 200) fails at 200 > 240, so no
// pixel is both Amber and Grey.
bool Amber(const Pixel& p) { return p.r > 150 && p.r > p.g + 40 && p.g > p.b + 20; }
bool Grey(const Pixel& p) { return p.r == p.g && p.g == p.b; }

// The inventory: resource number, type, size and the number of equal cells left to right
// (0 where the picture is not a strip). The first block is fixed by the toolkit and the views;
// the second holds the pictures whose size the skin chooses.
struct Expected {
    int id;
    Kind kind;
    // Size of the whole picture, not of one cell; for an icon group it is the size of the image
    // Decode picks.
    int width, height;
    // Counts columns only: 174 has 9 columns of 13 pixels, and its height of 39 holds three rows
    // of them.
    int cells;
};

// A new picture in BuildSkin needs exactly one row here, and a removed one must lose its row, or
// the inventory tests fail. CellWidth also takes its numbers from this table, so a changed cell
// count moves the areas that the strip tests compare.
const Expected kInventory[] = {
    {129, Kind::Bitmap, 56, 8, 7},
    {130, Kind::Bitmap, 63, 8, 7},
    {131, Kind::Bitmap, 63, 8, 7},
    {142, Kind::Bitmap, 23, 562, 0},
    {143, Kind::Bitmap, 54, 18, 3},
    {144, Kind::Bitmap, 54, 18, 3},
    {146, Kind::Bitmap, 54, 18, 3},
    {165, Kind::Bitmap, 54, 18, 3},
    {168, Kind::Bitmap, 846, 18, 47},
    {174, Kind::Bitmap, 117, 39, 9},
    {176, Kind::Bitmap, 28, 15, 2},
    {183, Kind::Bitmap, 560, 20, 7},
    {187, Kind::Bitmap, 272, 20, 0},
    {190, Kind::Bitmap, 488, 71, 0},
    {192, Kind::Bitmap, 243, 34, 9},
    {195, Kind::Bitmap, 93, 8, 0},
    {202, Kind::Bitmap, 64, 96, 0},
    {208, Kind::Bitmap, 217, 20, 7},
    {217, Kind::Bitmap, 38, 20, 0},
    {219, Kind::Bitmap, 133, 19, 7},
    {229, Kind::Bitmap, 27, 22, 0},
    {230, Kind::Bitmap, 20, 20, 0},
    {173, Kind::Tiff, 8, 48, 0},
    {194, Kind::Tiff, 48, 9, 0},
    {188, Kind::Tiff, 130, 180, 0},
    {216, Kind::Png, 84, 112, 0},
    {223, Kind::Png, 480, 300, 0},
    {128, Kind::Icon, 256, 256, 0},
    {198, Kind::Icon, 48, 48, 0},
    {199, Kind::Icon, 48, 48, 0},
    {204, Kind::Icon, 48, 48, 0},
    {205, Kind::Icon, 48, 48, 0},
    // Sizes chosen by the skin.
    {132, Kind::Bitmap, 140, 22, 0},
    {137, Kind::Bitmap, 44, 44, 0},
    {175, Kind::Bitmap, 74, 20, 0},
    {193, Kind::Bitmap, 8, 41, 0},
    {207, Kind::Bitmap, 184, 96, 0},
    {225, Kind::Bitmap, 8, 50, 0},
    {231, Kind::Bitmap, 425, 260, 0},
    {232, Kind::Bitmap, 144, 16, 9},
    {240, Kind::Png, 27, 27, 0},
    {241, Kind::Png, 40, 20, 2},
    {242, Kind::Png, 80, 16, 0},
    {243, Kind::Bitmap, 110, 22, 5},
    {244, Kind::Bitmap, 279, 27, 9},
    {245, Kind::Bitmap, 279, 27, 9},
    {246, Kind::Bitmap, 279, 27, 9},
    {247, Kind::Bitmap, 450, 41, 9},
    {248, Kind::Bitmap, 450, 41, 9},
    {249, Kind::Bitmap, 261, 27, 9},
    {250, Kind::Bitmap, 261, 27, 9},
    {251, Kind::Bitmap, 770, 22, 7},
    {252, Kind::Bitmap, 203, 27, 7},
    {253, Kind::Bitmap, 203, 27, 7},
    {254, Kind::Bitmap, 203, 27, 7},
    {255, Kind::Bitmap, 203, 27, 7},
    {256, Kind::Bitmap, 203, 27, 7},
    {257, Kind::Bitmap, 133, 19, 7},
    {258, Kind::Bitmap, 133, 19, 7},
    {259, Kind::Bitmap, 133, 19, 7},
    {260, Kind::Bitmap, 133, 19, 7},
    {261, Kind::Bitmap, 135, 15, 9},
    {262, Kind::Bitmap, 133, 19, 7},
    {263, Kind::Bitmap, 450, 41, 9},
};

// An unknown number throws instead of returning a dummy row; GoogleTest reports the exception as a
// failure of the running test.
const Expected& InventoryOf(int id) {
    for (const Expected& e : kInventory)
        if (e.id == id) return e;
    throw std::out_of_range("not in the inventory");
}

// Valid only for rows with a cell count above zero, because it divides by it. For 183 it gives 560
// / 7 = 80.
int CellWidth(int id) {
    const Expected& e = InventoryOf(id);
    return e.width / e.cells;
}

TEST(SkinInventory, EveryResourceHasTheTypeAndSizeOfTheTable) {
    for (const Expected& e : kInventory) {
        SCOPED_TRACE("resource " + std::to_string(e.id));
        const skin::SkinImage* image = Find(e.id);
        // Fatal on purpose of the next line, which dereferences the pointer; a missing resource
        // therefore ends the loop and later rows go unchecked in that run.
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->kind, e.kind);
        Image img = Decode(e.id);
        EXPECT_EQ(img.width, e.width);
        EXPECT_EQ(img.height, e.height);
        // Skips the rows marked 0, where the remainder would be a division by zero. For strips it
        // makes sure that CellWidth loses no pixels to rounding.
        if (e.cells) {
            EXPECT_EQ(e.width % e.cells, 0);
        }
    }
}

TEST(SkinInventory, TheTableCoversEveryGeneratedImageOnce) {
    // Multisets keep duplicates, so a number generated twice but listed once makes the two sides
    // differ; plain sets would hide it.
    std::multiset<int> generated, expected;
    for (const auto& image : Skin()) generated.insert(image.id);
    for (const Expected& e : kInventory) expected.insert(e.id);
    EXPECT_EQ(generated, expected);
}

TEST(SkinInventory, AlphaChannelsAreWhereTheLoadersWantThem) {
    struct Case {
        int id;
        bool alpha;
    };
    // For the TIFF pictures 188, 173 and 194 these values mirror the alpha argument BuildSkin
    // passes to Tiff. The PNG pictures are all expected to carry alpha.
    for (Case c : {Case{223, true}, Case{216, true}, Case{240, true}, Case{241, true},
                   Case{242, true}, Case{188, true}, Case{173, false}, Case{194, false}}) {
        SCOPED_TRACE("resource " + std::to_string(c.id));
        EXPECT_EQ(Decode(c.id).hasAlpha, c.alpha);
    }
}

TEST(SkinInventory, IconGroupsHoldTheirSizes) {
    struct Case {
        int id;
        std::vector<int> sizes;
    };
    for (const Case& c :
         {Case{128, {16, 24, 32, 48, 256}}, Case{198, {16, 32, 48}}, Case{199, {16, 32, 48}},
          Case{204, {16, 32, 48}}, Case{205, {16, 32, 48}}}) {
        SCOPED_TRACE("icon " + std::to_string(c.id));
        std::string why;
        auto entries = skintest::ReadIco(Find(c.id)->bytes, &why);
        ASSERT_TRUE(entries) << why;
        std::vector<int> sizes;
        for (const auto& entry : *entries) {
            sizes.push_back(entry.image.width);
            // Equality checks both directions: the 256-pixel image must be stored as PNG, and the
            // smaller ones must not be.
            EXPECT_EQ(entry.png, entry.image.width == 256);
            // Round icons: transparent corners, opaque middle.
            EXPECT_EQ(entry.image.At(0, 0).a, 0);
            EXPECT_EQ(entry.image.At(entry.image.width / 2, entry.image.height / 2).a, 255);
        }
        // Vector comparison includes the order, which Decode relies on when it takes the last
        // entry as the largest.
        EXPECT_EQ(sizes, c.sizes);
    }
}

// Binary mode keeps the bytes free of newline translation. A file that can't be opened yields an
// empty vector, so a missing file shows up as a mismatch in the caller.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The comparison is byte for byte, so a changed encoder fails it as surely as a changed drawing.
// EXPECT_TRUE around == keeps a mismatch from printing both byte vectors.
TEST(SkinOutput, CommittedFilesAreWhatTheGeneratorDraws) {
    const std::filesystem::path dir = TOMELO_SKIN_OUTPUT;
    for (const auto& image : Skin())
        EXPECT_TRUE(ReadFile(dir / image.file) == image.bytes)
            << image.file << " is out of date; run tomelo-skin " << dir;
    // Both texts are generated with plain \n line ends, so a copy on disk converted to \r\n does
    // not match.
    std::string rc = skin::SkinRc(Skin()), header = skin::SkinHeader(Skin());
    EXPECT_TRUE(ReadFile(dir / "skin.rc") == std::vector<uint8_t>(rc.begin(), rc.end()));
    EXPECT_TRUE(ReadFile(dir / "skin.h") == std::vector<uint8_t>(header.begin(), header.end()));
}

TEST(SkinOutput, ResourceScriptDeclaresEveryImageUnderItsNumberAndType) {
    std::map<std::string, int> numbers;
    std::istringstream header(skin::SkinHeader(Skin()));
    for (std::string line; std::getline(header, line);) {
        std::istringstream words(line);
        std::string directive, name;
        int value = 0;
        // Only lines with a number as third word count. "#define IDB_LOGO 175 // ..." stores 175
        // under IDB_LOGO, while the include guard's #define has no value, fails the read and is
        // skipped.
        if (words >> directive >> name >> value && directive == "#define") numbers[name] = value;
    }
    std::map<int, std::pair<std::string, std::string>> declared;  // number -> type, file
    std::istringstream rc(skin::SkinRc(Skin()));
    for (std::string line; std::getline(rc, line);) {
        std::istringstream words(line);
        std::string name, type, file;
        // Drops the comment lines, the #include and blank lines: they have too few words or start
        // with a word that is no known macro. The file name contains no spaces, so it is read as
        // one word with its quotes still on.
        if (!(words >> name >> type >> file) || !numbers.count(name)) continue;
        // Two script lines that resolve to the same number would overwrite each other in the map,
        // so the clash is reported before the assignment.
        EXPECT_FALSE(declared.count(numbers[name])) << name;
        declared[numbers[name]] = {type, file};
    }
    // Spelled out again because TypeName is local to skin.cpp; a new Kind needs an entry here, or
    // at() throws.
    const std::map<Kind, std::string> types = {
        {Kind::Bitmap, "BITMAP"}, {Kind::Icon, "ICON"}, {Kind::Png, "PNG"}, {Kind::Tiff, "IMG"}};
    ASSERT_EQ(declared.size(), Skin().size());
    for (const auto& image : Skin()) {
        SCOPED_TRACE(image.file);
        // operator[] adds an empty pair for a number that was not declared, so the comparison
        // fails with readable output instead of an exception.
        EXPECT_EQ(declared[image.id].first, types.at(image.kind));
        EXPECT_EQ(declared[image.id].second, "\"skin/" + image.file + "\"");
    }
}

// Seven-cell button strips: 0 shape, 1 normal, 2 hover, 3 pressed, 4 disabled, 5 normal with
// focus, 6 hover with focus.
const int kSevenCellStrips[] = {129, 130, 131, 183, 208, 219, 251, 252, 253,
                                254, 255, 256, 257, 258, 259, 260, 262};

TEST(SkinArt, SevenCellStripsShowEveryStateDifferently) {
    for (int id : kSevenCellStrips) {
        SCOPED_TRACE("resource " + std::to_string(id));
        Image img = Decode(id);
        int w = CellWidth(id);
        // Turns cell numbers into x offsets: in strip 183, with cells of 80 pixels, same(1, 2)
        // compares the areas starting at x 80 and 160.
        auto same = [&](int a, int b) { return SameRect(img, a * w, 0, b * w, 0, w, img.height); };
        for (auto [a, b] :
             {std::pair{1, 2}, {1, 3}, {1, 4}, {2, 3}, {3, 4}, {1, 5}, {2, 6}, {5, 6}})
            EXPECT_FALSE(same(a, b)) << "cells " << a << " and " << b;
        // The region is cut from cell 0 and applied to the other looks, so its outline has to be
        // that of the normal button.
        EXPECT_TRUE(same(0, 1)) << "the shape cell is the normal look";
    }
}

TEST(SkinArt, ButtonRegionsComeFromTheBlackOfTheFirstCell) {
    // Rounded push buttons lose their black corners; the others keep their whole cell.
    for (int id : kSevenCellStrips) {
        SCOPED_TRACE("resource " + std::to_string(id));
        Image img = Decode(id);
        int w = CellWidth(id), h = img.height;
        // These three are drawn by PushButtonStrip and MenuButtonStrip. Comparing against this
        // flag also demands that the remaining strips have no black in the two tested corners.
        bool rounded = id == 183 || id == 208 || id == 251;
        EXPECT_EQ(img.At(0, 0) == kBlack, rounded);
        EXPECT_EQ(img.At(w - 1, h - 1) == kBlack, rounded);
        int black = 0;
        // The outermost ring of pixels is left out, since rounded corners put their black there.
        // In an 80x20 cell this scans x 1 to 78 and y 1 to 18.
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x) black += img.At(x, y) == kBlack;
        EXPECT_EQ(black, 0) << "black inside the shape would punch holes in the region";
    }
}

TEST(SkinArt, CloseGlyphOfTheMessageBoxIsInTheSecondCell) {
    Image img = Decode(129);
    // Must equal the background the glyph is drawn on, because each pixel of another colour counts
    // as ink.
    const Pixel caption{61, 61, 61, 255};
    int ink = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 8; x < 16; ++x) ink += !(img.At(x, y) == caption);
    // The two diagonals of an 8x8 cell share no pixel, so a cross one pixel thick already has 16.
    EXPECT_GE(ink, 16);
    EXPECT_TRUE(img.At(8, 0) == img.At(15, 7)) << "a symmetric cross";
}

TEST(SkinArt, NineCellStripsShowEveryStateDifferently) {
    // 1-4 disabled, normal, hover, pressed unticked; 5-8 the same ticked.
    for (int id : {192, 232, 261, 244, 245, 246, 247, 248, 249, 250, 263}) {
        SCOPED_TRACE("resource " + std::to_string(id));
        Image img = Decode(id);
        int w = CellWidth(id);
        // Compares each pair among cells 1 to 8 once, 28 in all. Cell 0 is left out, as it may
        // repeat one of the looks.
        for (int a = 1; a <= 8; ++a)
            for (int b = a + 1; b <= 8; ++b)
                EXPECT_FALSE(SameRect(img, a * w, 0, b * w, 0, w, img.height))
                    << "cells " << a << " and " << b;
    }
}

TEST(SkinArt, MagentaStripsKeepTheirKeyAroundEveryImage) {
    struct Case {
        // cell is the width of one image in pixels, so 168 gives 846 / 18 = 47 images. minimumInk
        // is the least number of pixels that must differ from the key, which catches an empty
        // cell.
        int id, cell, minimumInk;
    };
    for (Case c : {Case{168, 18, 30}, Case{243, 22, 60}, Case{176, 14, 12}}) {
        SCOPED_TRACE("resource " + std::to_string(c.id));
        Image img = Decode(c.id);
        for (int k = 0; k < img.width / c.cell; ++k) {
            int x0 = k * c.cell, ink = 0;
            // Two opposite corners must show the key, so an image can't fill its cell from edge to
            // edge.
            EXPECT_TRUE(img.At(x0, 0) == kMagenta) << "cell " << k;
            EXPECT_TRUE(img.At(x0 + c.cell - 1, img.height - 1) == kMagenta) << "cell " << k;
            for (int y = 0; y < img.height; ++y)
                for (int x = x0; x < x0 + c.cell; ++x) ink += !(img.At(x, y) == kMagenta);
            EXPECT_GE(ink, c.minimumInk) << "cell " << k;
        }
    }
}

TEST(SkinArt, ListImagesTheViewsNameAreDifferent) {
    // 0/1/2 chapters, 4 category, 6 other state, 9 category row, 12 device and uploading,
    // 13/14 bookmarks, 17 downloading, 19 failed, 20 done.
    Image img = Decode(168);
    // Image numbers, not pixel positions. The others of the 47 images aren't compared, so they may
    // look alike; a number that a view starts to use belongs in this list.
    const int used[] = {0, 1, 2, 4, 6, 9, 12, 13, 14, 17, 19, 20};
    for (int a : used)
        for (int b : used)
            if (a < b) {
                EXPECT_FALSE(SameRect(img, a * 18, 0, b * 18, 0, 18, 18)) << a << " " << b;
            }
}

TEST(SkinArt, MenuColumnCellsAreAlike) {
    Image img = Decode(142);
    // 562 / 22 is 25 in whole numbers, so cell 0 is compared with cells 1 to 24. The 12 rows below
    // the last full cell are not looked at.
    for (int k = 1; k < 562 / 22; ++k) EXPECT_TRUE(SameRect(img, 0, 0, 0, 22 * k, 23, 22)) << k;
}

TEST(SkinArt, MenuIconsUseBlackAsTheirKey) {
    for (int id : {143, 144, 146, 165}) {
        SCOPED_TRACE("resource " + std::to_string(id));
        Image img = Decode(id);
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(img.At(18 * k, 0) == kBlack);
        // Neighbouring states must differ: highlighted from normal here, normal from grayed on the
        // next line.
        EXPECT_FALSE(SameRect(img, 0, 0, 18, 0, 18, 18));
        EXPECT_FALSE(SameRect(img, 18, 0, 36, 0, 18, 18));
    }
}

TEST(SkinArt, EndlessBarColumnsFitBothReaders) {
    Image img = Decode(217);
    // Compares two one-pixel columns over the full height. A reader that stretches one column
    // repeats exactly these pixels, so equal columns give the same track.
    auto column = [&](int a, int b) { return SameRect(img, a, 0, b, 0, 1, img.height); };
    // The endless bar stretches column 11, the segmented bar column 34: both plain track.
    EXPECT_TRUE(column(11, 34));
    EXPECT_TRUE(column(11, 33)) << "the segment (26, 3) ends in a track-coloured gap";
    // The segment is 7 amber columns, 26 to 32, and column 33 is the gap, so repeated segments
    // stay apart.
    for (int x = 26; x < 33; ++x) EXPECT_TRUE(Amber(img.At(x, 9))) << x;
    for (int x : {4, 12, 19}) EXPECT_FALSE(img.At(x, 9) == img.At(11, 9)) << x;
    EXPECT_FALSE(Amber(img.At(11, 9)));
}

TEST(SkinArt, WaitBarHasDoneAndToDoColumns) {
    Image img = Decode(187);
    EXPECT_TRUE(Amber(img.At(4, 10)));
    EXPECT_TRUE(Grey(img.At(267, 10)));
    // The right cap is the left one mirrored: columns 0 to 3 match 271 down to 268. That makes 4
    // the first column after the left cap and 267 the last before the right one.
    for (int x = 0; x < 4; ++x) EXPECT_TRUE(SameRect(img, x, 0, 271 - x, 0, 1, 20)) << x;
    Image upload = Decode(195);
    // This bar has no caps, so its outermost columns, 0 and 92, are themselves the ones to
    // stretch.
    EXPECT_TRUE(Amber(upload.At(0, 4)));
    EXPECT_TRUE(Grey(upload.At(92, 4)));
}

TEST(SkinArt, ScrollSkinPiecesStretchCleanly) {
    Image img = Decode(202);
    EXPECT_TRUE(Uniform(img, 48, 0, 1, 40)) << "column 48 is shared by thumb, tracks, corner";
    EXPECT_TRUE(Uniform(img, 48, 0, 16, 4)) << "vertical track";
    EXPECT_TRUE(Uniform(img, 48, 4, 4, 16)) << "horizontal track";
    // k is the state of the thumb. The upright thumbs are 12 rows apart, and their rows 8 to 11
    // must be equal, for instance 20 to 23 for k = 1; the lying thumbs follow the same rule with
    // columns. Any of these lines can then be repeated to lengthen the thumb.
    for (int k = 0; k < 3; ++k) {
        for (int y = 1; y < 4; ++y)
            EXPECT_TRUE(SameRect(img, 32, 12 * k + 8, 32, 12 * k + 8 + y, 17, 1)) << k;
        for (int x = 1; x < 4; ++x)
            EXPECT_TRUE(SameRect(img, 12 * k + 8, 80, 12 * k + 8 + x, 80, 1, 16)) << k;
    }
    for (auto [a, b] : {std::pair{0, 16}, {0, 32}, {16, 32}}) {
        EXPECT_FALSE(SameRect(img, 0, a, 0, b, 16, 16)) << "up arrow states";
        EXPECT_FALSE(SameRect(img, a, 48, b, 48, 16, 16)) << "left arrow states";
        // Turns the arrow spacing of 16 into the thumb spacing of 12: 0, 16 and 32 become 0, 12
        // and 24. The multiplication comes first, so nothing is lost to whole-number division.
        EXPECT_FALSE(SameRect(img, 32, a * 3 / 4, 32, b * 3 / 4, 17, 12)) << "thumb states";
    }
}

TEST(SkinArt, BarGridCellsStretchCleanly) {
    Image img = Decode(174);
    const int t = 13;
    EXPECT_TRUE(Uniform(img, 3 * t, 0, t, t)) << "vertical track";
    EXPECT_TRUE(Uniform(img, 7 * t, 0, t, t)) << "horizontal track";
    // The rows of the grid are the states. In column 2 the pixel rows 3 to 9 of a cell must be
    // equal, and in column 6 the pixel columns 3 to 9, which leaves three fixed pixels at either
    // end of the 13.
    for (int r = 0; r < 3; ++r)
        for (int k = 4; k < t - 3; ++k) {
            EXPECT_TRUE(SameRect(img, 2 * t, r * t + 3, 2 * t, r * t + k, t, 1)) << r;
            EXPECT_TRUE(SameRect(img, 6 * t + 3, r * t, 6 * t + k, r * t, 1, t)) << r;
        }
    // Columns 3 and 7 are tracks and column 8 holds the corner grips, so none of them has to show
    // the three states.
    for (int c : {0, 1, 2, 4, 5, 6}) {
        EXPECT_FALSE(SameRect(img, c * t, 0, c * t, t, t, t)) << "normal and hot, column " << c;
        EXPECT_FALSE(SameRect(img, c * t, t, c * t, 2 * t, t, t)) << "hot and pressed, " << c;
    }
    EXPECT_FALSE(SameRect(img, 8 * t, 0, 8 * t, t, t, t)) << "corner grips on both sides";
}

TEST(SkinArt, SplittersFillTheirBarFromAnEdge) {
    Image v = Decode(173);
    // The last row equals the first, so a bar filled on with the last row ends in the same colours
    // it starts with. The horizontal picture follows the same rule with its columns.
    EXPECT_TRUE(SameRect(v, 0, v.height - 1, 0, 0, v.width, 1));
    Image h = Decode(194);
    EXPECT_TRUE(SameRect(h, 0, 0, h.width - 1, 0, 1, h.height));
}

TEST(SkinArt, AlphaPicturesAreSeeThroughWhereTheyShouldBe) {
    Image splash = Decode(223);
    EXPECT_EQ(splash.At(0, 0).a, 0);
    EXPECT_EQ(splash.At(splash.width / 2, splash.height / 2).a, 255);
    int partial = 0;
    // Counts pixels that are neither clear nor opaque; a hard-edged picture would have next to
    // none.
    for (const Pixel& p : splash.pixels) partial += p.a > 0 && p.a < 255;
    EXPECT_GT(partial, 1000) << "a soft shadow";
    Image frame = Decode(240);
    // The corners are 9 pixels, so the middle part covers 9 to 17 and (13, 13) is its centre. Rows
    // 0 to 8 above it are the top edge: row 8 touches the cover, row 1 lies near the outside.
    EXPECT_EQ(frame.At(13, 13).a, 0) << "the cover shows through the frame's middle";
    EXPECT_GT(frame.At(13, 4).a, 0);
    EXPECT_GT(frame.At(13, 8).a, frame.At(13, 1).a) << "the shadow fades outward";
    Image selection = Decode(188);
    EXPECT_EQ(selection.At(0, 0).a, 0);
    EXPECT_GT(selection.At(65, 90).a, 0);
    // The centre has to be translucent: at 0 the selection would be invisible, at 255 it would
    // hide what lies under it.
    EXPECT_LT(selection.At(65, 90).a, 255);
    EXPECT_EQ(Decode(216).At(42, 56).a, 255);
}

}  // namespace
