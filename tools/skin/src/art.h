// The pictures of the skin, one function per resource (or family of resources), and the table
// that names each resource by its number and type.
#pragma once

#include <string>
#include <vector>

#include "canvas.h"
#include "encode.h"
#include "glyphs.h"

namespace skin {

// Controls.
enum class CaptionGlyph { Close, Maximize, Minimize };
Canvas CaptionButtonStrip(CaptionGlyph glyph);
Canvas PushButtonStrip(int cellWidth, int cellHeight, Color background);
Canvas MenuButtonStrip(int cellWidth, int cellHeight, Color background);
Canvas SymbolButtonStrip(int cellWidth, int cellHeight, Symbol symbol, Color background);
Canvas CheckBoxStrip(int cellWidth, int cellHeight, int box, int boxX, int boxY, Color background);
Canvas RadioStrip(int cell, Color background);
Canvas ToolTabStrip(int cellWidth, int cellHeight, Symbol symbol, Color background);
Canvas PaneTabStrip(int cellWidth, int cellHeight, Symbol symbol, Color background);
Canvas WaitBar();
Canvas UploadBar();
Canvas EndlessBar();
Canvas ShelfProgress();
Canvas ShelfItemButton();

// Bars, splitters and menus.
Canvas ScrollSkin();
Canvas BarGrid();
Canvas SplitterVertical();
Canvas SplitterHorizontal();
Canvas MenuColumn();
Canvas MenuIcons(Symbol symbol);

// Icons.
Canvas ListStrip();
Canvas TableStateStrip();
Canvas TreeGlyphs();
std::vector<Canvas> ProgramIcon();
std::vector<Canvas> MessageIcon(Icon icon);
// The program's emblem (an open book on an amber tile) in a square of the given size.
void DrawEmblem(Canvas& canvas, double x, double y, double size);

// Pictures.
Canvas Splash();
Canvas WizardBanner();
Canvas Logo();
Canvas HeaderBand();
Canvas PaneTabBand();
Canvas LastBookPanel();
Canvas AccountFrame();
Canvas AccountPlate();
Canvas PageField();
Canvas SearchPicture();
Canvas GuidePicture();
Canvas DefaultCover();
Canvas CoverFrame();
Canvas SelectionImage();

// The resource table.
enum class Kind { Bitmap, Icon, Png, Tiff };

struct SkinImage {
    int id;
    Kind kind;
    std::string macro;  // the name of the number in skin.h
    std::string file;   // file name in the output folder
    std::string use;    // one line saying what it is
    Bytes bytes;
};

std::vector<SkinImage> BuildSkin();
// The resource script fragment and the header of numbers.
std::string SkinRc(const std::vector<SkinImage>& images);
std::string SkinHeader(const std::vector<SkinImage>& images);

}  // namespace skin
