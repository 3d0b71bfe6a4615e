// The skin engine of the main window: its state in one struct and the
// operations the main window calls on it.
//
// Order of use by the main window:
//   first           s.hwnd = the main window
//   initialisation  LoadBackground(s)      decode picture 200 (background)
//                   CreateBackBuffer(s)    CDib of the skin size + copy of it
//                   BuildLayout(s)         elements, window shape, first Compose
//                   ...
//                   CreateFonts(s)         large (20) and small (12) "Arial"
//   painting        PaintFromBackBuffer(s, paintDc, updateRect)
//   read-out tick   DrawReadout(s, "MM:SS"), move the thumb, Compose(s)
//   any change      set dirty on elements, then Compose(s)
//   captions        DrawCaptions(s, trackTitle, chapterTitle)
//   size switch     SetSizeMode(s, mode)
//   destruction     FreeImages(s) where the window frees its pictures; the
//                   state's destructor deletes the back buffer and the fonts.
// Everything runs on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/windef.h"
#include "skin/dib.h"
#include "skin/element.h"
#include "skin/layout.h"
#include "skin/tga.h"

namespace skin {

// Resource type of the skin pictures.
inline constexpr int kPictureType = 400;
inline constexpr int kBackgroundId = 200;
// The window's top-left corner in layout coordinates.
inline constexpr POINT kSkinOrigin{35, 68};

struct SkinState {
    SkinState() = default;
    ~SkinState();
    SkinState(const SkinState&) = delete;
    SkinState& operator=(const SkinState&) = delete;

    HWND hwnd = nullptr;  // the main window
    CSkinElementArray elements;
    ImageBufferList images;  // every decoded picture
    std::uint8_t* background = nullptr;  // picture 200, skinWidth x skinHeight, rows bottom-up
    std::int32_t skinWidth = 0;
    std::int32_t skinHeight = 0;
    std::unique_ptr<CDib> backBuffer;
    HFONT largeFont = nullptr;  // 20 pixels: the time read-out
    HFONT smallFont = nullptr;  // 12 pixels: the captions
    POINT originOffset{0, 0};   // set to kSkinOrigin by SetSizeMode
    // The side texts' pictures (tall, one shown at a time) are decoded when
    // first drawn, and their pages given back once no element shows them;
    // their buffers, and so the elements' pointers, stay the same.
    struct LaterPicture {
        std::uint8_t* pixels = nullptr;
        std::size_t bytes = 0;
        int id = 0;
        bool resident = false;
        bool inPlace = false;  // drawn from the embedded resource itself
    };
    std::vector<LaterPicture> laterPictures;
};

// Finds, loads, locks and decodes picture `id` (type 400) into a buffer of
// its own recorded in s.images. A missing resource writes nothing. An
// embedded picture already in buffer order is not copied: the pixels are
// its resource's own (recorded in s.images, never freed), unless the state
// already uses that resource, which then gets a copy.
void LoadPicture(SkinState& s, int id, std::uint8_t** pixels, std::uint32_t* width, std::uint32_t* height);
// As LoadPicture, but the pixels are decoded when UsePicture first asks for
// them (the buffer is made and recorded now).
void LoadPictureLater(SkinState& s, int id, std::uint8_t** pixels, std::uint32_t* width, std::uint32_t* height);
// Makes `picture` ready to be drawn: a picture loaded for later is decoded
// when it is not resident; every other such picture that no element shows
// gives its pages back.
void UsePicture(SkinState& s, const std::uint8_t* picture);
// Decodes the background (picture 200) into background, skinWidth, skinHeight.
void LoadBackground(SkinState& s);
// Creates the back buffer (32 bits, skin size, DIB section compatible with
// the window's DC) and copies the background into it.
void CreateBackBuffer(SkinState& s);
// Builds the element array from the layout table: SetSizeMode(0), decode
// every picture, link, move by the skin origin, set owner, Compose.
void BuildLayout(SkinState& s);
// Creates the large and the small font.
void CreateFonts(SkinState& s);
// Redraws every dirty element into the back buffer, in array order, and
// invalidates what changed (without erasing).
void Compose(SkinState& s);
// Redraws the two now-playing captions (small font, white, transparent).
void DrawCaptions(SkinState& s, std::string_view trackTitle, std::string_view chapterTitle);
// The time read-out rectangle in client coordinates (depends on the offset).
RECT ReadoutRect(const SkinState& s);
// Invalidates the read-out rectangle, restores its background and writes
// `text` ("MM:SS") with the large font, white, transparent, at its top-left
// corner. The text's cell reaches below the rectangle; that part is erased
// and invalidated too. Returns the rectangle touched.
// A leading "-" (a time left) is drawn in the margin left of the
// rectangle (ReadoutSignRect), the digits where they always stand.
RECT DrawReadout(SkinState& s, std::string_view text);
inline constexpr int kReadoutSignMargin = 9;
// The margin before the read-out where the minus of a time left stands.
RECT ReadoutSignRect(const SkinState& s);
// Copies a picture of w x h pixels into the back buffer at (x, y) and
// invalidates it (a thumb shown where no element draws it).
void DrawPictureAt(SkinState& s, const std::uint8_t* picture, int x, int y, int w, int h);
// Restores the background of `r`, invalidates it and writes `text` in it
// with the small font, white, transparent, left-aligned and centred in
// height (a note beside the read-out; empty text clears it).
void DrawNote(SkinState& s, const RECT& r, std::string_view text);
// Gives the window the polygon region of the full size (mode 0) or of the
// small size (any other value); sets the skin origin offset.
void SetSizeMode(SkinState& s, int mode);
// Copies `update` from the back buffer to `dc` at the same place (painting).
void PaintFromBackBuffer(const SkinState& s, HDC dc, const RECT& update);
// Frees every decoded picture and clears every pointer to them.
void FreeImages(SkinState& s);
// FindElement on the state's array.
inline CSkinElement* FindElement(SkinState& s, std::string_view name) { return FindElement(s.elements, name); }

// The caption rectangles and formats.
inline constexpr RECT kTrackCaptionRect{200, 395, 450, 410};
inline constexpr RECT kChapterCaptionRect{200, 370, 350, 395};

}  // namespace skin
