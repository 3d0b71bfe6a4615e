/*
 * Checks regions, bitmaps, brushes and device contexts by drawing into memory the tests can read
 * back. Region tests compare the rectangles a polygon turns into, or probe single pixels. Drawing
 * tests select a DIB into a memory DC, or wrap a plain pixel array as a surface, and then compare
 * pixels with a value computed from their coordinates. Clean-up follows one order throughout: the
 * old bitmap is selected back before the drawn one is deleted, because a selected bitmap refuses
 * deletion.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"

namespace {

std::vector<RECT> Rects(HRGN r) { return gdi_internal::RegionRects(r); }

// The order counts: region rectangles are expected band by band from the top, and from left to
// right within a band.
bool SameRects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right || a[i].bottom != b[i].bottom)
            return false;
    return true;
}

// An empty expected list stands for an empty region, not for a failed call.
struct PolygonCase {
    const char* name;
    std::vector<POINT> points;
    int mode;
    std::vector<RECT> expected;
};

// A pixel belongs to the polygon when its centre does; a centre exactly on a left edge is in, on a
// right edge out. For the line from (4,0) to (0,4), row 0 is sampled at y = 0.5, where the edge is
// at x = 3.5, the centre of pixel 3. As a right edge it leaves pixels 0 to 2, as a left edge it
// starts at pixel 3.
TEST(Region, PolygonsRasteriseByPixelCentres) {
    const std::vector<PolygonCase> cases = {
        {"axis rectangle", {{0, 0}, {4, 0}, {4, 3}, {0, 3}}, ALTERNATE, {{0, 0, 4, 3}}},
        {"rectangle given clockwise the other way", {{0, 0}, {0, 3}, {4, 3}, {4, 0}}, WINDING, {{0, 0, 4, 3}}},
        // The hypotenuse runs through pixel centres; on a right edge they are outside.
        {"hypotenuse on the right", {{0, 0}, {4, 0}, {0, 4}}, ALTERNATE, {{0, 0, 3, 1}, {0, 1, 2, 2}, {0, 2, 1, 3}}},
        // The same line as a left edge: those centres are inside.
        {"hypotenuse on the left",
         {{4, 0}, {4, 4}, {0, 4}},
         WINDING,
         {{3, 0, 4, 1}, {2, 1, 4, 2}, {1, 2, 4, 3}, {0, 3, 4, 4}}},
        // Twice around the same square: winding number 2.
        {"double loop, winding", {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 4}, {0, 4}}, WINDING, {{0, 0, 4, 4}}},
        {"double loop, alternate", {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 4}, {0, 4}}, ALTERNATE, {}},
        // A notch in the top edge: bands split where the spans change.
        {"notched", {{0, 0}, {2, 0}, {2, 2}, {4, 2}, {4, 0}, {6, 0}, {6, 4}, {0, 4}}, ALTERNATE,
         {{0, 0, 2, 2}, {4, 0, 6, 2}, {0, 2, 6, 4}}},
        {"negative coordinates", {{-3, -2}, {1, -2}, {1, 1}, {-3, 1}}, WINDING, {{-3, -2, 1, 1}}},
        {"collinear", {{0, 0}, {2, 2}, {4, 4}}, ALTERNATE, {}},
        {"two points", {{0, 0}, {5, 5}}, ALTERNATE, {}},
    };
    for (const auto& c : cases) {
        HRGN r = CreatePolygonRgn(c.points.data(), static_cast<int>(c.points.size()), c.mode);
        // Even collinear or too few points yield a valid handle, to an empty region that still has
        // to be deleted.
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_TRUE(SameRects(Rects(r), c.expected)) << c.name;
        RECT box;
        int kind = GetRgnBox(r, &box);
        // The returned kind follows the number of rectangles: none, one, or more.
        EXPECT_EQ(kind, c.expected.empty() ? NULLREGION : c.expected.size() == 1 ? SIMPLEREGION : COMPLEXREGION)
            << c.name;
        EXPECT_TRUE(DeleteObject(r));
    }
}

TEST(Region, PiecesSharingAnEdgeSplitTheRectangle) {
    // Every pixel of the 7×5 rectangle belongs to exactly one of two pieces
    // that share a slanted edge, whatever the slope.
    using Poly = std::vector<POINT>;
    const std::vector<std::pair<Poly, Poly>> splits = {
        {{{0, 0}, {7, 0}, {7, 5}}, {{0, 0}, {7, 5}, {0, 5}}},
        {{{0, 0}, {7, 0}, {0, 5}}, {{7, 0}, {7, 5}, {0, 5}}},
        {{{0, 0}, {7, 0}, {7, 4}, {0, 2}}, {{0, 2}, {7, 4}, {7, 5}, {0, 5}}},
        {{{0, 0}, {3, 0}, {5, 5}, {0, 5}}, {{3, 0}, {7, 0}, {7, 5}, {5, 5}}},
    };
    for (const auto& [a, b] : splits) {
        // The two pieces use different fill modes, so both modes have to settle a centre on the
        // shared edge the same way.
        HRGN l = CreatePolygonRgn(a.data(), static_cast<int>(a.size()), ALTERNATE);
        HRGN r = CreatePolygonRgn(b.data(), static_cast<int>(b.size()), WINDING);
        // The loops run one pixel past the rectangle on each side to catch a piece that spills
        // over.
        for (int y = -1; y <= 5; ++y)
            for (int x = -1; x <= 7; ++x) {
                bool inside = x >= 0 && x < 7 && y >= 0 && y < 5;
                // A sum of 2 would be an overlap and 0 a gap along the shared edge.
                EXPECT_EQ(PtInRegion(l, x, y) + PtInRegion(r, x, y), inside ? 1 : 0) << x << "," << y;
            }
        DeleteObject(l);
        DeleteObject(r);
    }
}

// A bottom-up 32-bit DIB whose pixel (x, y) (y from the top) holds value(x, y).
HBITMAP MakeDib(int w, int h, bool bottomUp, std::uint32_t** bits) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // A negative height stores the top row first, so pixel (x, y) is at y * w + x; a positive one
    // stores the bottom row first, at (h - 1 - y) * w + x.
    bi.bmiHeader.biHeight = bottomUp ? h : -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* p = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    *bits = static_cast<std::uint32_t*>(p);
    return b;
}
// Encodes the position, so a wrong pixel tells where it came from: Value(2, 1) is 0x020003. Adding
// one keeps every pixel in use apart from black.
std::uint32_t Value(int x, int y) { return 0x010000u * static_cast<std::uint32_t>(y + 1) + static_cast<std::uint32_t>(x + 1); }

TEST(BitBlt, CopiesBetweenBottomUpAndTopDownSurfaces) {
    std::uint32_t* dib = nullptr;
    HBITMAP bmp = MakeDib(4, 3, true, &dib);
    ASSERT_NE(bmp, nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) dib[(2 - y) * 4 + x] = Value(x, y);  // row 0 in memory is the bottom
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ stock = SelectObject(mem, bmp);
    ASSERT_NE(stock, nullptr);

    std::vector<std::uint32_t> screen(6 * 5, 0xEEEEEEu);
    // The surface draws straight into the vector's storage, so the vector must not be resized
    // while a DC on it is in use.
    gdi_internal::Surface s{reinterpret_cast<std::uint8_t*>(screen.data()), 6, 5, 24, false};

    struct Case {
        const char* name;
        POINT origin;
        RECT clip;
        int x, y, w, h, sx, sy;
    };
    // Columns are the DC origin on the surface, the clip in DC coordinates (empty means none),
    // then the BitBlt arguments. With origin (2,1) and clip {0,0,3,2}, only surface columns 2 to 4
    // in rows 1 and 2 change, taking bitmap columns 0 to 2 of rows 0 and 1.
    const std::vector<Case> cases = {
        {"whole", {0, 0}, {}, 1, 1, 4, 3, 0, 0},
        {"dest off the left and top", {0, 0}, {}, -2, -1, 4, 3, 0, 0},
        {"source beyond its bitmap", {0, 0}, {}, 0, 0, 6, 5, 1, 1},
        {"dc clip", {0, 0}, {2, 1, 4, 3}, 0, 0, 4, 3, 0, 0},
        {"child origin and clip", {2, 1}, {0, 0, 3, 2}, 0, 0, 4, 3, 0, 0},
        {"negative source", {0, 0}, {}, 0, 0, 4, 3, -1, -2},
    };
    for (const auto& c : cases) {
        std::fill(screen.begin(), screen.end(), 0xEEEEEEu);
        HDC dc = gdi_internal::CreateSurfaceDC(s, c.origin, c.clip);
        ASSERT_TRUE(BitBlt(dc, c.x, c.y, c.w, c.h, mem, c.sx, c.sy, SRCCOPY)) << c.name;
        for (int py = 0; py < 5; ++py)
            for (int px = 0; px < 6; ++px) {
                // In DC coordinates:
                int dx = px - c.origin.x, dy = py - c.origin.y;
                bool inDest = dx >= c.x && dx < c.x + c.w && dy >= c.y && dy < c.y + c.h;
                bool inClip = IsRectEmpty(&c.clip) || PtInRect(&c.clip, POINT{dx, dy});
                // Maps the pixel back to its source. With source (-1,-2), DC pixel (1,2) reads
                // bitmap pixel (0,0), while (0,0) reads outside the bitmap.
                int bx = dx - c.x + c.sx, by = dy - c.y + c.sy;
                bool inSrc = bx >= 0 && bx < 4 && by >= 0 && by < 3;
                // Pixels without a source keep the background; they are not blackened, and BitBlt
                // still reports success.
                std::uint32_t want = (inDest && inClip && inSrc) ? Value(bx, by) : 0xEEEEEEu;
                EXPECT_EQ(screen[py * 6 + px], want) << c.name << " at " << px << "," << py;
            }
        DeleteDC(dc);
    }

    // Back from the top-down surface into a bottom-up DIB.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) screen[y * 6 + x] = Value(x, y);
    HDC dc = gdi_internal::CreateSurfaceDC(s, {0, 0}, {});
    ASSERT_TRUE(BitBlt(mem, 0, 0, 4, 3, dc, 2, 1, SRCCOPY));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dib[(2 - y) * 4 + x], Value(x + 2, y + 1));
    // Within one surface, overlapping.
    ASSERT_TRUE(BitBlt(dc, 1, 0, 5, 5, dc, 0, 0, SRCCOPY));
    // Each pixel must get the value its left neighbour had before the copy. Copying in place from
    // left to right would smear column 0 across the row.
    for (int y = 0; y < 5; ++y)
        for (int x = 1; x < 6; ++x) EXPECT_EQ(screen[y * 6 + x], Value(x - 1, y));
    // BLACKNESS and WHITENESS need no source.
    ASSERT_TRUE(BitBlt(dc, 0, 0, 2, 2, nullptr, 0, 0, BLACKNESS));
    EXPECT_EQ(screen[0], 0u);
    // Column 2 lies just outside the black square and still holds what the shift by one put there.
    EXPECT_EQ(screen[2], Value(1, 0));
    ASSERT_TRUE(BitBlt(mem, 0, 0, 1, 1, nullptr, 0, 0, WHITENESS));
    // The top-left pixel of this bottom-up bitmap starts the last row in memory. The mask leaves
    // the unused top byte open.
    EXPECT_EQ(dib[2 * 4] & 0xFFFFFFu, 0xFFFFFFu);
    DeleteDC(dc);

    EXPECT_EQ(SelectObject(mem, stock), bmp);
    EXPECT_TRUE(DeleteDC(mem));
    EXPECT_TRUE(DeleteObject(bmp));
}

// Follows handles through selection, deletion and reuse. A call given a dead handle or one of the
// wrong kind has to report its ordinary failure value and leave live objects usable.
TEST(Gdi, StaleAndWrongHandlesFailQuietly) {
    HDC mem = CreateCompatibleDC(nullptr);
    std::uint32_t* bits = nullptr;
    HBITMAP bmp = MakeDib(2, 2, false, &bits);
    HGDIOBJ stock = SelectObject(mem, bmp);
    BITMAP bm;
    ASSERT_EQ(GetObjectA(stock, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 1);  // a new memory DC holds a 1×1 bitmap
    EXPECT_FALSE(DeleteObject(bmp)) << "a selected bitmap stays alive";
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, bmp), nullptr) << "one DC at a time";
    SelectObject(mem, stock);
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_FALSE(DeleteObject(bmp));
    EXPECT_EQ(SelectObject(mem, bmp), nullptr);
    EXPECT_EQ(GetObjectA(bmp, sizeof bm, &bm), 0);
    // A live brush handle is passed where a bitmap, a region and a DC are expected, so validity
    // alone is not enough; the kind is checked too.
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_EQ(GetObjectA(brush, sizeof bm, &bm), 0);
    EXPECT_FALSE(PtInRegion(brush, 0, 0));
    EXPECT_FALSE(BitBlt(reinterpret_cast<HDC>(brush), 0, 0, 1, 1, mem, 0, 0, SRCCOPY));
    EXPECT_TRUE(DeleteDC(mem));
    EXPECT_FALSE(DeleteDC(mem));
    EXPECT_FALSE(BitBlt(other, 0, 0, 1, 1, mem, 0, 0, SRCCOPY));
    EXPECT_EQ(SetTextColor(mem, 0), 0xFFFFFFFFu);
    // The freed slot is reused; the old handle still fails.
    HDC again = CreateCompatibleDC(nullptr);
    // A handle has to differ from an earlier one for the same slot, otherwise the stale mem would
    // delete the new DC.
    EXPECT_NE(again, mem);
    EXPECT_FALSE(DeleteDC(mem));
    EXPECT_TRUE(DeleteDC(again));
    EXPECT_TRUE(DeleteDC(other));
    EXPECT_TRUE(DeleteObject(brush));
}

TEST(Gdi, DibSectionSizesFollowTheHeader) {
    struct Case {
        int w, h, bpp;
        int stride;
    };
    // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits take 9 bytes and become 12,
    // 5 of 8 bits become 8, and 7 of 32 bits fill 28 exactly.
    for (Case c : std::vector<Case>{{3, 2, 24, 12}, {5, -3, 8, 8}, {7, 4, 32, 28}}) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = c.w;
        bi.bmiHeader.biHeight = c.h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = static_cast<WORD>(c.bpp);
        void* bits = nullptr;
        HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(bits, nullptr);
        // Touches the full stride times height, 24, 24 and 112 bytes for the three cases, so the
        // allocation has to include the padding.
        std::memset(bits, 0x5A, static_cast<std::size_t>(c.stride) * static_cast<std::size_t>(std::abs(c.h)));
        BITMAP bm;
        ASSERT_GT(GetObjectA(b, sizeof bm, &bm), 0);
        EXPECT_EQ(bm.bmWidthBytes, c.stride);
        // A top-down bitmap, created with a negative height, reports the height as positive.
        EXPECT_EQ(bm.bmHeight, std::abs(c.h));
        EXPECT_EQ(bm.bmBitsPixel, c.bpp);
        // Only 32-bit bitmaps can be had as a surface.
        EXPECT_EQ(gdi_internal::GetBitmapSurface(b, nullptr), c.bpp == 32);
        DeleteObject(b);
    }
    BITMAPINFO bad{};
    bad.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bad.bmiHeader.biWidth = 100000;
    bad.bmiHeader.biHeight = 100000;
    bad.bmiHeader.biBitCount = 32;
    // Starts out non-null to show that a failed call clears the pointer.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
}

TEST(Gdi, FillRectUsesBrushesAndSystemColours) {
    std::uint32_t* bits = nullptr;
    HBITMAP b = MakeDib(3, 3, true, &bits);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, b);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // Reaches past the 3-pixel width, so the fill is clipped to columns 1 and 2 of the top row.
    RECT r{1, 0, 5, 1};
    EXPECT_EQ(FillRect(mem, &r, red), 1);
    EXPECT_EQ(bits[2 * 3 + 0], 0u);
    // RGB() keeps red in the lowest byte, while a 32-bit DIB pixel has it in bits 16 to 23, so the
    // fill has to swap red and blue.
    EXPECT_EQ(bits[2 * 3 + 1], 0x00FF0000u);  // top row is the last in memory
    EXPECT_EQ(bits[2 * 3 + 2], 0x00FF0000u);
    RECT all{0, 0, 3, 3};
    // A small integer in place of a brush handle means a system colour index plus one; here index
    // 5, which is expected to be white.
    EXPECT_EQ(FillRect(mem, &all, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(5 + 1))), 1);
    EXPECT_EQ(bits[0], 0x00FFFFFFu);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(b);
    DeleteObject(red);
}

}  // namespace
