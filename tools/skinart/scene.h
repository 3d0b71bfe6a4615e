// The scene of the player's skin: colours, type, and where every part of the
// window stands. Positions are client pixels of the 646 x 486 window; the
// places of the skin elements are those of the player's built-in layout, so
// change them only together with it. Everything else (colours, fonts,
// decoration) is free to change.
#pragma once

#include <array>
#include <string>

namespace skinart {

struct Rgb {
  double r, g, b;  // 0..1
};

constexpr Rgb Hex(unsigned v) {
  return Rgb{((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}

struct Box {
  double x, y, w, h;
  constexpr double right() const { return x + w; }
  constexpr double bottom() const { return y + h; }
  constexpr double cx() const { return x + w / 2; }
  constexpr double cy() const { return y + h / 2; }
  constexpr Box inset(double d) const { return Box{x + d, y + d, w - 2 * d, h - 2 * d}; }
};

struct Point {
  double x, y;
};

// ---------------------------------------------------------------- colours
namespace colour {
// Cut away by the window region; only seen in previews.
constexpr Rgb kOutside = Hex(0x808080);
// Frame: a deep ink blue, like a cloth binding, with a brass rule.
constexpr Rgb kFrameDark = Hex(0x121b2e);
constexpr Rgb kFrameTop = Hex(0x2c3d5e);
constexpr Rgb kFrameBottom = Hex(0x1a2540);
constexpr Rgb kFrameEdgeLight = Hex(0x5a6f96);
constexpr Rgb kBrass = Hex(0xc8a45c);
constexpr Rgb kBrassLight = Hex(0xead08e);
constexpr Rgb kBrassDark = Hex(0x8a6a2e);
// The book plate in the header: burgundy cloth.
constexpr Rgb kPlateTop = Hex(0x7a2330);
constexpr Rgb kPlateBottom = Hex(0x4c1320);
// Paper of the tree (the tree control paints this colour itself).
constexpr Rgb kTreePaper = Rgb{251 / 255.0, 250 / 255.0, 245 / 255.0};
// Paper of the side text panel and the text pictures.
constexpr Rgb kPanelPaper = Hex(0xf6f1e4);
constexpr Rgb kInk = Hex(0x2b2722);
constexpr Rgb kInkSoft = Hex(0x6b6255);
constexpr Rgb kHeadingInk = Hex(0x7a2330);
// Control bar and its display.
constexpr Rgb kBarTop = Hex(0x34496e);
constexpr Rgb kBarBottom = Hex(0x1b2743);
constexpr Rgb kDisplay = Hex(0x0e1726);
constexpr Rgb kDisplayEdge = Hex(0x050a12);
// Buttons: brushed pewter with ink symbols.
constexpr Rgb kKeyTop = Hex(0xeef0f3);
constexpr Rgb kKeyBottom = Hex(0xa9b1be);
constexpr Rgb kKeyPressedTop = Hex(0x8e97a6);
constexpr Rgb kKeyPressedBottom = Hex(0xc9ced7);
constexpr Rgb kKeyEdge = Hex(0x0b111d);
constexpr Rgb kSymbol = Hex(0x1c2840);
constexpr Rgb kSymbolPressed = Hex(0x7a2330);
// Slider grooves and thumbs.
constexpr Rgb kGroove = Hex(0x0a111d);
constexpr Rgb kGrooveLight = Hex(0x4d6289);
// Tabs.
constexpr Rgb kTabBackTop = Hex(0x40557c);
constexpr Rgb kTabBackBottom = Hex(0x2a3a5a);
constexpr Rgb kTabBackText = Hex(0xd5dcea);
constexpr Rgb kTabFrontText = Hex(0x7a2330);
// Scroll bars beside the paper.
constexpr Rgb kScrollTrack = Hex(0xe4dccb);
constexpr Rgb kScrollTrackEdge = Hex(0xc2b79f);
constexpr Rgb kScrollThumbTop = Hex(0x5b6f95);
constexpr Rgb kScrollThumbBottom = Hex(0x34466a);
constexpr Rgb kScrollThumbPressed = Hex(0x7a2330);
constexpr Rgb kWhite = Hex(0xffffff);
}  // namespace colour

// ---------------------------------------------------------------- type
namespace font {
constexpr const char* kUi = "DejaVu Sans";          // buttons, labels, tabs
constexpr const char* kTitle = "Liberation Serif";  // book title, headings
constexpr const char* kBody = "Liberation Serif";   // the side panel texts
constexpr double kBodySize = 13.5;                  // pixels
}  // namespace font

// ---------------------------------------------------------------- book
// The book's credits: the sample book's unless --book names a book file
// (main.cpp sets them from it before anything is painted).
namespace book {
inline const char* kTitle = "Северный ветер";
inline const char* kAuthor = "Ефим Ладогин";
inline const char* kReaderName = "Ольга Вересова";
inline const char* kReader = "читает Ольга Вересова";
inline const char* kPublisher = "Квиллон";
inline const char* kPublisherLatin = "Quillon";
inline const char* kCatalogue = "QZ-MP3-417";
inline const char* kYear = "2026";
inline const char* kCover = "";  // a PNG file for the announcement's cover; "" draws one
constexpr const char* kProduct = "Vellora";
}  // namespace book

// ---------------------------------------------------------------- window
constexpr int kWindowW = 646;
constexpr int kWindowH = 486;

// The window's outline in its full and its small size (client pixels).
constexpr std::array<Point, 32> kFullOutline{{
    {7, 15},    {36, 15},   {37, 13},   {83, 14},   {118, 12},  {176, 6},   {238, 2},
    {264, 3},   {293, 8},   {309, 15},  {335, 15},  {351, 8},   {381, 2},   {445, 3},
    {512, 11},  {545, 12},  {609, 14},  {610, 15},  {638, 15},  {638, 472}, {472, 473},
    {471, 475}, {467, 480}, {393, 479}, {393, 482}, {252, 482}, {252, 480}, {175, 480},
    {171, 475}, {170, 472}, {7, 472},   {7, 15},
}};
constexpr std::array<Point, 18> kSmallOutline{{
    {181, 357}, {462, 357}, {468, 361}, {468, 431}, {472, 435}, {472, 475},
    {466, 480}, {393, 480}, {393, 482}, {252, 482}, {252, 480}, {176, 480},
    {172, 475}, {172, 434}, {176, 430}, {176, 361}, {180, 356}, {181, 357},
}};

// Places the player fills itself; the background leaves them plain.
namespace place {
constexpr Box kTree{70, 147, 207, 177};
constexpr Box kSideText{351, 62, 231, 275};
constexpr Box kChapterCaption{200, 370, 150, 25};
constexpr Box kTrackCaption{200, 395, 250, 15};
constexpr Box kReadout{401, 374, 45, 15};
}  // namespace place

// Skin elements with pictures (their sizes are the pictures' sizes).
namespace element {
constexpr Box kBookNameBack{49, 14, 254, 110};
constexpr Box kBottomLeftBack{49, 362, 117, 70};
constexpr Box kBottomRightBack{480, 357, 117, 70};
constexpr Box kClose{337, 360, 13, 12};
constexpr Box kSwitchSize{323, 361, 13, 11};
constexpr Box kAbout{296, 361, 13, 11};
constexpr Box kMinimize{309, 361, 14, 11};
constexpr Box kAddBookMark{368, 365, 21, 29};
constexpr Box kPrev{180, 442, 34, 32};
constexpr Box kRewind{215, 442, 36, 32};
constexpr Box kPlay{268, 448, 35, 26};
constexpr Box kPause{305, 448, 35, 26};
constexpr Box kStop{342, 448, 34, 26};
constexpr Box kFwd{393, 447, 36, 27};
constexpr Box kNext{430, 442, 35, 32};
constexpr Box kVolumeTrack{269, 430, 105, 10};
constexpr Box kPositionTrack{186, 416, 274, 10};
constexpr Box kSliderThumb{0, 0, 25, 10};  // size only
constexpr Box kTreeVTrack{293, 131, 9, 194};
constexpr Box kTreeUp{293, 123, 8, 8};
constexpr Box kTreeDown{293, 325, 8, 8};
constexpr Box kTreeHTrack{73, 339, 208, 8};
constexpr Box kTreeLeft{65, 339, 8, 8};
constexpr Box kTreeRight{279, 339, 8, 8};
constexpr Box kTextVTrack{581, 70, 8, 260};
constexpr Box kTextUp{581, 62, 8, 8};
constexpr Box kTextDown{581, 330, 8, 8};
constexpr Box kVThumb{0, 0, 8, 25};  // size only
constexpr Box kHThumb{0, 0, 25, 8};  // size only
constexpr Box kSpin{0, 0, 8, 8};     // size only
constexpr Box kTabStrip{324, 2, 286, 49};
// Hot areas of the three tabs; each tab's face is drawn there.
constexpr Box kAuthorTab{323, 3, 97, 38};
constexpr Box kAnonsTab{424, 3, 97, 38};
constexpr Box kAdvTab{525, 11, 97, 39};
}  // namespace element

// Decoration around the places (free to change).
namespace deco {
constexpr Box kTreeBox{61, 117, 246, 234};      // paper box around tree and its bars
constexpr Box kSideBox{321, 49, 274, 294};      // paper box of the side text, top edge in the tab strip
constexpr Box kControlDisplay{193, 373, 263, 41};  // dark display behind captions
// The bookmark ribbon's place cut out of the display's top edge: beside the
// chapter caption, above the track caption, left of the read-out.
constexpr Box kRibbonNiche{367, 372, 23, 22};
}  // namespace deco

// Text pictures of the side panel.
struct TextPicture {
  int id;
  int width;
  int height;
  const char* file;  // under the texts folder
};
constexpr std::array<TextPicture, 3> kTextPictures{{
    {259, 231, 1856, "author.txt"},
    {260, 220, 5489, "announcement.txt"},
    {261, 220, 2257, "advertising.txt"},
}};

// About dialog picture and its link areas (pixels of the dialog).
namespace about {
constexpr int kW = 501;
constexpr int kH = 383;
constexpr Box kContactMail{207, 114, 132, 18};
constexpr Box kMakerMail{210, 161, 113, 24};
constexpr Box kMakerSite{209, 184, 114, 23};
constexpr Box kHelpButton{242, 338, 75, 23};
constexpr Box kOkButton{413, 338, 50, 23};
inline const char* kContactMailText = "reader@quillon-audio.example";
inline const char* kMakerMailText = "info@quillon-audio.example";
inline const char* kMakerSiteText = "https://quillon-audio.example/";
}  // namespace about

}  // namespace skinart
