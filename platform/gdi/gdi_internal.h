// What platform/user and the text renderer need of GDI's objects, beyond the
// public calls: the pixels a device context draws into, window DCs over a
// surface, and the rectangles of a region. Not for the system's own code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/windef.h"

namespace gdi_internal {

// 32-bit pixels (blue, green, red, unused). bottomUp: row 0 in memory is the
// bottom row (DIB sections); otherwise the top row (window surfaces).
struct Surface {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row
    bool bottomUp = false;
};

// Where a DC draws: the surface, the offset of the DC's (0, 0) on it and
// the clip rectangle in the DC's own coordinates (empty = whole surface).
struct Target {
    Surface surface;
    POINT origin;
    RECT clip;
    bool valid = false;
};

// A DC that draws into a window's surface (owned by platform/user); origin
// and clip describe a child window's place. Delete with DeleteDC.
HDC CreateSurfaceDC(const Surface& surface, POINT origin, RECT clip);
// The target of any DC: a memory DC's selected bitmap or a surface DC.
// The caller may draw anywhere in it, so the DC counts as drawn all over.
Target GetTarget(HDC dc);
// The bounding box of what was drawn through a DC since it was made, in its
// own coordinates; *all is set when that is not known (then the box is
// empty and everything the DC may reach counts as drawn).
RECT GetDrawnBounds(HDC dc, bool* all);
// The font selected into a DC (may be the stock default font).
HFONT GetCurrentFont(HDC dc);
COLORREF GetTextColorOf(HDC dc);
int GetBkModeOf(HDC dc);
COLORREF GetBkColorOf(HDC dc);

// A bitmap's pixels; false for anything that is not a bitmap.
bool GetBitmapSurface(HBITMAP bitmap, Surface* out);
// A 32-bit DIB section created from top-down pixels (icons, resource bitmaps).
HBITMAP CreateBitmapFromPixels(int width, int height, const std::uint32_t* topDownPixels);

// The rectangles of a region, in its own coordinates (empty region: none).
std::vector<RECT> RegionRects(HRGN region);
bool IsRegion(HGDIOBJ object);

// Font details for the text renderer: the requested face and height.
struct FontParams {
    std::string face;
    int height = 0;
    int weight = 0;
    bool italic = false;
};
bool GetFontParams(HFONT font, FontParams* out);

// The colour of a system colour index (COLOR_BTNFACE ...); FillRect takes
// index + 1 in place of a brush, as on the original platform.
COLORREF SystemColour(int index);
// A DC's clip when nothing may be drawn (an empty update area): a 1×1
// rectangle far outside any surface, since an empty clip means "whole surface".
inline constexpr RECT kClipNothing{-1000000, -1000000, -999999, -999999};
// The bitmap selected into a memory DC (none for other DCs).
HBITMAP GetSelectedBitmap(HDC dc);
bool IsDC(HDC dc);

}  // namespace gdi_internal
