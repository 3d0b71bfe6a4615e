#include <cstring>
#include <new>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "skin/skin.h"

namespace skin {

namespace {

// clang-format off
constexpr LayoutRow kRows[] = {
    // name                          kind                x    y    w    h   normal pressed current dirty spin range
    {"FullWindowHeader",            "WindowHeader",     44,   0,  -1,  21,   0,   0, false, false, -1, 0},
    {"BookNameBack",                "static",           84,  82, 254, 110, 263,   0, true,  true,  -1, 0},
    {"BottomLeftBack",              "static",           84, 430, 117,  70, 264,   0, true,  true,  -1, 0},
    {"BottomRightBack",             "Button",          515, 425, 117,  70, 265, 265, true,  true,  -1, 0},
    {"LeftField",                   "WindowHeader",     30,  81,  55, 461,   0,   0, false, false, -1, 0},
    {"RightUpField",                "WindowHeader",    644,  79,  33,  41,   0,   0, false, false, -1, 0},
    {"RightDownField",              "WindowHeader",    630, 119,  51, 424,   0,   0, false, false, -1, 0},
    {"DownLeftField",               "WindowHeader",     84, 420, 121, 123,   0,   0, false, false, -1, 0},
    {"LeftFromButtons",             "WindowHeader",    208, 421, 122,  12,   0,   0, false, false, -1, 0},
    {"SmallWindowHeader1",          "WindowHeader",    215, 424, 117,  11,   0,   0, false, false, -1, 0},
    {"SmallWindowHeader2",          "WindowHeader",    385, 424, 112,  11,   0,   0, false, false, -1, 0},
    {"CloseButton",                 "Button",          372, 428,  13,  12,   0,   0, false, false, -1, 0},
    {"SwitchSizeButton",            "Button",          358, 429,  13,  11,   0, 236, false, false, -1, 0},
    {"VolumeSlider",                "Slider",          304, 498, 105,  10,   0,   0, false, false, -1, 0},
    {"VolumeSliderMover",           "HSliderMover",    304, 498,  25,  10, 240, 239, true,  true,  -1, 0},
    {"SongPosition",                "Slider",          221, 484, 274,  10,   0,   0, false, false, -1, 0},
    {"SongPositionMover",           "HSliderMover",    221, 484,  25,  10, 231, 232, false, true,  -1, 0},
    {"TreeScroll",                  "Slider",          328, 199,   9, 194, 241,   0, true,  false, -1, 0},
    {"TreeScrollMover",             "VSliderMover",    328, 199,   8,  25, 217, 218, true,  false, -1, 0},
    {"TreeScrollUpperButton",       "SpinButton",      328, 191,   8,   8, 238, 237, false, false, 18, 0},
    {"TreeScrollDownButton",        "SpinButton",      328, 393,   8,   8, 209, 210, false, false, 18, 0},
    {"HTreeScroll",                 "Slider",          108, 407, 208,   8, 242,   0, true,  false, -1, 0},
    {"HTreeScrollMover",            "HSliderMover",    108, 407,  25,   8, 215, 216, true,  false, -1, 0},
    {"TreeScrollLeftButton",        "SpinButton",      100, 407,   8,   8, 212, 213, false, false, 22, 0},
    {"TreeScrollRightButton",       "SpinButton",      314, 407,   8,   8, 227, 228, false, false, 22, 0},
    {"AboutButton",                 "Button",          331, 429,  13,  11,   0, 201, false, false, -1, 0},
    {"MinimizeButton",              "Button",          344, 429,  14,  11,   0, 214, false, false, -1, 0},
    {"AddBookMarkButton",           "Button",          403, 433,  21,  29,   0, 202, false, false, -1, 0},
    {"PrevButtonRed",               "Button",          215, 510,  34,  32,   0, 225, false, false, -1, 0},
    {"RewindButtonRed",             "Button",          250, 510,  36,  32,   0, 226, false, false, -1, 0},
    {"PlayButton",                  "Button",          303, 516,  35,  26,   0, 223, false, false, -1, 0},
    {"PauseButton",                 "Button",          340, 516,  35,  26,   0, 221, false, false, -1, 0},
    {"StopButton",                  "Button",          377, 516,  34,  26,   0, 235, false, false, -1, 0},
    {"FwdButton",                   "Button",          428, 515,  36,  27,   0, 211, false, false, -1, 0},
    {"NextButton",                  "Button",          465, 510,  35,  32,   0, 220, false, false, -1, 0},
    {"AuthorButtonPic",             "TabButtonPic",    359,  70, 286,  49, 207,   0, true,  true,  -1, 0},
    {"AuthorButton",                "TabButton",       358,  71,  97,  38,   0,   0, false, false, -1, 0},
    {"AnonsButtonPic",              "TabButtonPic",    359,  70, 286,  49, 205,   0, false, false, -1, 0},
    {"AnonsButton",                 "TabButton",       459,  71,  97,  38,   0,   0, false, false, -1, 0},
    {"AdvButtonPic",                "TabButtonPic",    359,  70, 286,  49, 204,   0, false, false, -1, 0},
    {"AdvButton",                   "TabButton",       560,  79,  97,  39,   0,   0, false, false, -1, 0},
    {"AuthorText",                  "TransparentImage",386, 130, 231, 275, 259,   0, false, false, -1, 1856},
    {"AnonsText",                   "TransparentImage",386, 130, 220, 275, 260,   0, false, false, -1, 5489},
    {"ReklamaText",                 "TransparentImage",386, 130, 220, 275, 261,   0, false, false, -1, 2257},
    {"AuthorTextScroll",            "Slider",          616, 138,   8, 260, 262,   0, true,  false, -1, 0},
    {"AuthorTextScrollMover",       "VSliderMover",    616, 138,   8,  25, 217, 218, true,  false, -1, 0},
    {"AuthorTextScrollUpperButton", "SpinButton",      616, 130,   8,   8, 238, 237, false, false, 45, 0},
    {"AuthorTextScrollDownButton",  "SpinButton",      616, 398,   8,   8, 209, 210, false, false, 45, 0},
};
// clang-format on
static_assert(std::size(kRows) == 48);

bool IsThumb(const char* kind) {
    return std::strcmp(kind, "HSliderMover") == 0 || std::strcmp(kind, "VSliderMover") == 0;
}

}  // namespace

std::span<const LayoutRow> LayoutTable() { return kRows; }

namespace {

// A picture embedded in the program whose pixels are already in buffer
// order is drawn from where it lies: nothing is copied, and its pages are
// the executable's, which the system reads again from the file whenever they
// were given back. A resource used a second time gets a copy, so that every
// picture still has a buffer of its own. The pixels are never written (the
// pages are read-only).
std::uint8_t* InPlace(SkinState& s, const void* data, DWORD size, std::uint32_t* width, std::uint32_t* height) {
    if (!kernel::IsEmbeddedResource(data)) return nullptr;
    std::uint32_t w = 0, h = 0;
    const std::uint8_t* found = TgaPixelsInPlace(data, size, &w, &h);
    auto* pixels = const_cast<std::uint8_t*>(found);
    if (!pixels || s.images.Contains(pixels)) return nullptr;
    try {
        s.images.AddInPlace(pixels);
    } catch (const std::bad_alloc&) {
        return nullptr;  // the copy's own error path reports it
    }
    if (width) *width = w;
    if (height) *height = h;
    return pixels;
}

}  // namespace

void LoadPicture(SkinState& s, int id, std::uint8_t** pixels, std::uint32_t* width, std::uint32_t* height) {
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(kPictureType));
    if (!found) return;  // as DecodeTga of no data: nothing written
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* data = LockResource(loaded);
    DWORD size = SizeofResource(nullptr, found);
    if (std::uint8_t* inPlace = InPlace(s, data, size, width, height)) {
        if (pixels) *pixels = inPlace;
        GlobalUnlock(loaded);
        return;
    }
    DecodeTga(s.images, data, size, pixels, width, height);
    GlobalUnlock(loaded);
    // The picture is decoded: its embedded bytes need not stay resident.
    FreeResource(loaded);
}

void LoadPictureLater(SkinState& s, int id, std::uint8_t** pixels, std::uint32_t* width, std::uint32_t* height) {
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(kPictureType));
    if (!found) return;
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* data = LockResource(loaded);
    DWORD size = SizeofResource(nullptr, found);
    std::uint8_t* inPlace = InPlace(s, data, size, width, height);
    if (inPlace) {
        if (pixels) *pixels = inPlace;
    } else {
        ReserveTga(s.images, data, size, pixels, width, height);
    }
    GlobalUnlock(loaded);
    if (!inPlace) FreeResource(loaded);
    if (pixels && *pixels && width && height)
        s.laterPictures.push_back({*pixels, std::size_t{*width} * *height * 4, id, false, inPlace != nullptr});
}

void UsePicture(SkinState& s, const std::uint8_t* picture) {
    for (SkinState::LaterPicture& p : s.laterPictures) {
        if (p.pixels == picture) {
            if (p.resident) continue;
            // A picture in place faults its pages in again by itself.
            if (!p.inPlace) {
                HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(p.id), MAKEINTRESOURCEA(kPictureType));
                if (!found) continue;
                HGLOBAL loaded = LoadResource(nullptr, found);
                FillTga(LockResource(loaded), SizeofResource(nullptr, found), p.pixels);
                GlobalUnlock(loaded);
                FreeResource(loaded);
            }
            p.resident = true;
        } else if (p.resident) {
            bool shown = false;
            for (const CSkinElement& e : s.elements) shown = shown || e.currentImage == p.pixels;
            if (shown) continue;
            VirtualAlloc(p.pixels, p.bytes, MEM_RESET, 0);
            p.resident = false;
        }
    }
}

void LoadBackground(SkinState& s) {
    std::uint32_t w = static_cast<std::uint32_t>(s.skinWidth), h = static_cast<std::uint32_t>(s.skinHeight);
    LoadPicture(s, kBackgroundId, &s.background, &w, &h);
    s.skinWidth = static_cast<std::int32_t>(w);
    s.skinHeight = static_cast<std::int32_t>(h);
}

void CreateBackBuffer(SkinState& s) {
    s.backBuffer = std::make_unique<CDib>(s.skinWidth, s.skinHeight, 32);
    HDC dc = GetDC(s.hwnd);
    s.backBuffer->CreateSection(dc);
    ReleaseDC(s.hwnd, dc);
    if (s.backBuffer->pixels && s.background)
        std::memcpy(s.backBuffer->pixels, s.background,
                    static_cast<std::size_t>(s.skinWidth) * static_cast<std::size_t>(s.skinHeight) * 4);
}

void BuildLayout(SkinState& s) {
    SetSizeMode(s, 0);
    for (const LayoutRow& row : kRows) {
        CSkinElement e;
        e.name = row.name;
        e.kind = row.kind;
        e.value = 0;
        e.x = row.x;
        e.y = row.y;
        e.width = row.width < 0 ? s.skinWidth - 84 : row.width;
        e.height = row.height;
        const bool text = std::strcmp(row.kind, "TransparentImage") == 0;
        if (text) e.range = row.range;
        // Each picture gets a buffer of its own, also where a resource repeats.
        auto load = [&](int id, std::uint8_t** picture) {
            std::uint32_t w = static_cast<std::uint32_t>(e.width);
            std::uint32_t h = static_cast<std::uint32_t>(text ? e.range : e.height);
            if (text)
                LoadPictureLater(s, id, picture, &w, &h);
            else
                LoadPicture(s, id, picture, &w, &h);
            e.width = static_cast<std::int32_t>(w);
            if (text)
                e.range = static_cast<std::int32_t>(h);
            else
                e.height = static_cast<std::int32_t>(h);
        };
        if (row.normalId) load(row.normalId, &e.normalImage);
        if (row.pressedId) load(row.pressedId, &e.pressedImage);
        if (text) e.height = e.range < kTextWindowRows ? e.range : kTextWindowRows;

        if (IsThumb(row.kind) && s.elements.GetSize() > 0) {
            e.link = s.elements.GetSize() - 1;
            const CSkinElement& track = s.elements.ElementAt(e.link);
            e.x = track.x;
            e.y = track.y;
            e.range = 100;
        } else if (std::strcmp(row.kind, "TabButton") == 0 && s.elements.GetSize() > 0) {
            e.link = s.elements.GetSize() - 1;
        } else if (row.spinLink >= 0) {
            e.link = row.spinLink;
        }
        e.currentImage = row.currentIsNormal ? e.normalImage : nullptr;
        e.dirty = row.dirty ? 1 : 0;
        s.elements.Add(e);
    }
    for (int i = 1; i < s.elements.GetSize(); ++i) {
        CSkinElement& e = s.elements.ElementAt(i);
        e.x -= s.originOffset.x;
        e.y -= s.originOffset.y;
    }
    for (CSkinElement& e : s.elements) e.owner = &s;
    Compose(s);
}

}  // namespace skin
