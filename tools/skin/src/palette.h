// The skin's colours: dark greys, light text and one warm amber accent. The greys that the
// windows paint themselves (caption band, dialog body, frame lines, list backgrounds) are the
// ones the toolkit uses, so the pictures sit seamlessly on them.
#pragma once

#include "canvas.h"

namespace skin::pal {

// Transparency keys.
inline constexpr Color kKeyBlack = Rgb(0, 0, 0);
inline constexpr Color kKeyMagenta = Rgb(255, 0, 255);

// What the windows paint around the pictures.
inline constexpr Color kCaption = Rgb(61, 61, 61);    // caption band 0x3D3D3D
inline constexpr Color kBody = Rgb(43, 43, 43);       // dialog body 0x2B2B2B
inline constexpr Color kFrameLine = Rgb(83, 83, 83);  // 0x535353
inline constexpr Color kFrameDark = Rgb(23, 23, 23);  // 0x171717
inline constexpr Color kList = Rgb(19, 19, 19);       // list and tree background
inline constexpr Color kListAlt = Rgb(24, 24, 24);    // odd rows of the shelf table
inline constexpr Color kMenuRow = Rgb(41, 41, 41);    // menu rows 0x292929
inline constexpr Color kHeader = Rgb(48, 48, 48);     // tool band of the main window
inline constexpr Color kPane = Rgb(32, 32, 32);       // tab strip of the left pane
inline constexpr Color kTrack = Rgb(30, 30, 30);      // scroll tracks

// Button faces.
inline constexpr Color kFaceTop = Rgb(74, 74, 74);
inline constexpr Color kFaceBottom = Rgb(57, 57, 57);
inline constexpr Color kFaceHoverTop = Rgb(92, 92, 92);
inline constexpr Color kFaceHoverBottom = Rgb(68, 68, 68);
inline constexpr Color kFacePressedTop = Rgb(36, 36, 36);
inline constexpr Color kFacePressedBottom = Rgb(48, 48, 48);
inline constexpr Color kFaceDisabled = Rgb(52, 52, 52);
inline constexpr Color kFaceEdge = Rgb(28, 28, 28);
inline constexpr Color kFaceHighlight = Rgb(100, 100, 100);

// Ink.
inline constexpr Color kText = Rgb(230, 230, 230);
inline constexpr Color kInk = Rgb(196, 196, 196);
inline constexpr Color kInkHover = Rgb(250, 250, 250);
inline constexpr Color kInkDisabled = Rgb(96, 96, 96);
inline constexpr Color kInkDim = Rgb(140, 140, 140);

// The accent.
inline constexpr Color kAmber = Rgb(238, 146, 38);
inline constexpr Color kAmberLight = Rgb(255, 190, 96);
inline constexpr Color kAmberDark = Rgb(168, 92, 16);
inline constexpr Color kAmberDeep = Rgb(110, 60, 12);

// Signal colours of the small icons.
inline constexpr Color kGreen = Rgb(96, 178, 88);
inline constexpr Color kRed = Rgb(214, 74, 62);
inline constexpr Color kBlue = Rgb(82, 150, 212);
inline constexpr Color kPaper = Rgb(226, 226, 222);

}  // namespace skin::pal
