/*
 * Checks the text renderer by drawing short strings into small pixel arrays and looking at which
 * pixels changed. The usual path is that a Canvas lends its memory as a Target, Draw() runs
 * DrawTextOn on it, and Ink() or Pixel() reads the outcome back. Positions that depend on the font
 * are worked out from MeasureText or compared with a second canvas drawn another way, so few
 * widths are fixed numbers. The last test sends the same text through device context handles and
 * expects the bitmap to match the direct path pixel for pixel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/cp1251.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text_render.h"

namespace {

using gdi_internal::FontParams;
using gdi_internal::Target;

constexpr std::uint32_t kBlack = 0xFF000000;  // fourth byte set, so a change to it shows
constexpr std::uint32_t kWhite = RGB(255, 255, 255);

// A top-down or bottom-up surface of black pixels; Pixel() reads top-down.
struct Canvas {
    int width, height;
    bool bottomUp;
    std::vector<std::uint32_t> px;
    Canvas(int w, int h, bool up = false) : width(w), height(h), bottomUp(up), px(static_cast<std::size_t>(w) * h, kBlack) {}
    // The target points into px, so it must not outlive the canvas. Tests that leave the clip all
    // zero still expect ink: an empty clip means no clipping beyond the text rect.
    Target target(POINT origin = {0, 0}, RECT clip = {}) {
        Target t;
        t.surface.pixels = reinterpret_cast<std::uint8_t*>(px.data());
        t.surface.width = width;
        t.surface.height = height;
        // Counted in bytes and positive for both row orders; only bottomUp tells the two apart.
        t.surface.stride = width * 4;
        t.surface.bottomUp = bottomUp;
        t.origin = origin;
        t.clip = clip;
        t.valid = true;
        return t;
    }
    std::uint32_t Pixel(int x, int y) const {
        // With bottomUp set, the first row in memory is the lowest line: at height 20, y = 0 reads
        // row 19.
        int row = bottomUp ? height - 1 - y : y;
        return px[static_cast<std::size_t>(row) * width + x];
    }
    bool Inked(int x, int y) const { return (Pixel(x, y) & 0xFFFFFF) != 0; }
    // Bounding box of the changed pixels (right and bottom exclusive); empty when none.
    RECT Ink() const {
        // Starts inside out, so the first changed pixel sets all four sides. An untouched 100 by
        // 30 canvas gives {100, 30, 0, 0}, and right < left then tells that nothing was drawn.
        RECT r{width, height, 0, 0};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (Pixel(x, y) != kBlack) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }
};

FontParams Arial(int height) {
    FontParams f;
    f.face = "Arial";
    f.height = height;
    f.weight = FW_NORMAL;
    return f;
}

gdi_text::TextStyle White() {
    gdi_text::TextStyle s;
    s.color = kWhite;
    s.bkMode = TRANSPARENT;
    return s;
}

// The rect is taken by value, so changes DrawTextOn makes to it are lost here; a test that needs
// them has to call DrawTextOn itself. The result is passed on unchanged.
int Draw(Canvas& c, const std::string& text, RECT r, UINT format, int height = 12,
         gdi_text::TextStyle style = White(), Target t = {}) {
    // A target not marked valid stands for "the whole canvas"; only the test of origin and clip
    // passes its own.
    if (!t.valid) t = c.target();
    return gdi_text::DrawTextOn(t, Arial(height), style, text, &r, format);
}

TEST(Text, ArialResolvesToAMetricCompatibleSans) {
    std::string file = gdi_text::FaceFileOf(Arial(12));
    EXPECT_TRUE(file.find("LiberationSans") != std::string::npos || file.find("DejaVuSans") != std::string::npos)
        << file;
}

TEST(Text, CellHeightIsTheFontHeight) {
    for (int h : {12, 20}) {
        TEXTMETRICA m = gdi_text::MetricsOf(Arial(h));
        EXPECT_EQ(m.tmHeight, h);
        // Exact on purpose: rounding ascent and descent separately could make a 12-pixel cell 11
        // or 13 pixels high.
        EXPECT_EQ(m.tmAscent + m.tmDescent, h);
        EXPECT_GT(m.tmAscent, m.tmDescent);
        EXPECT_GT(m.tmAveCharWidth, 0);
        EXPECT_EQ(gdi_text::MeasureText(Arial(h), "00:00").cy, h);
    }
    // Digits of the 20-pixel font: the read-out "MM:SS" fits its 45-pixel field.
    EXPECT_LE(gdi_text::MeasureText(Arial(20), "05:30").cx, 46);
    EXPECT_GE(gdi_text::MeasureText(Arial(20), "05:30").cx, 40);
}

// The heights of one face share its file: a glyph first asked for after
// another height was opened is still made at its own height.
TEST(Text, HeightsOfOneFaceKeepTheirOwnSizes) {
    const int small = 11, large = 23;  // heights no other test opens
    gdi_text::MetricsOf(Arial(small));
    gdi_text::MetricsOf(Arial(large));  // both open, no glyph made yet
    for (const char* text : {"MW", "Q8", "mw"}) {
        const double a = gdi_text::MeasureText(Arial(small), text).cx;
        const double b = gdi_text::MeasureText(Arial(large), text).cx;
        ASSERT_GT(a, 0) << text;
        // 23 / 11 is about 2.09. The slack of 0.25 covers widths rounded to whole pixels, while
        // glyphs made at one shared size would give a ratio near 1 and fail.
        EXPECT_NEAR(b / a, static_cast<double>(large) / small, 0.25) << text;
    }
    Canvas c(60, 30);
    // Without clipping, a glyph made too large would show in full and break the height check
    // below.
    Draw(c, "Hg", RECT{0, 0, 60, 30}, DT_SINGLELINE | DT_NOCLIP, small);
    EXPECT_LE(c.Ink().bottom - c.Ink().top, small);
}

TEST(Text, TransparentWhiteTextStaysInsideItsCellAndRect) {
    Canvas c(120, 40);
    int h = Draw(c, "Hello", RECT{10, 5, 110, 30}, DT_SINGLELINE);
    EXPECT_EQ(h, 12);
    RECT ink = c.Ink();
    ASSERT_LT(ink.left, ink.right);
    EXPECT_GE(ink.left, 10);
    // The first letter may start a little right of the rect because of its own side margin, here
    // at most 2 pixels.
    EXPECT_LT(ink.left, 13);
    EXPECT_GE(ink.top, 5);
    EXPECT_LE(ink.bottom, 5 + 12);
    std::uint32_t brightest = 0;
    for (auto p : c.px) {
        EXPECT_EQ(p & 0xFF000000, 0xFF000000u);  // the fourth byte is left alone
        EXPECT_TRUE((p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == ((p >> 16) & 0xFF));  // grey: white blended
        brightest = std::max(brightest, p & 0xFF);
    }
    // Edge pixels are blended and may be dim, but the core of a stroke has to come out nearly
    // white.
    EXPECT_GE(brightest, 0xE0u);
}

TEST(Text, OpaqueFillsTheTextCell) {
    Canvas c(80, 30);
    gdi_text::TextStyle s = White();
    s.bkMode = OPAQUE;
    // A COLORREF keeps red in its low byte, so this blue is the number 0xFF0000, while the surface
    // stores it as 0x0000FF. Black and white look the same either way, so this is the test that
    // notices a missing swap.
    s.bkColor = RGB(0, 0, 255);
    Draw(c, "ab", RECT{5, 5, 75, 25}, DT_SINGLELINE, 12, s);
    SIZE size = gdi_text::MeasureText(Arial(12), "ab");
    // The background changes each pixel of the cell, so the box is the cell itself and can be
    // compared exactly, unlike the box of bare glyphs.
    RECT ink = c.Ink();
    EXPECT_EQ(ink.left, 5);
    EXPECT_EQ(ink.top, 5);
    EXPECT_EQ(ink.right, 5 + size.cx);
    EXPECT_EQ(ink.bottom, 5 + 12);
    EXPECT_EQ(c.Pixel(5, 5) & 0xFFFFFF, 0x0000FFu);  // blue: the first of the bytes B, G, R
}

// One alignment and the columns its ink may use; expectRightMax is exclusive, like the right side
// of Ink().
struct AlignCase {
    const char* what;
    UINT format;
    int expectLeft;  // -1: not checked
    int expectRightMax;
};

TEST(Text, HorizontalAlignment) {
    const RECT r{10, 0, 110, 20};
    // The rect is 100 pixels wide. If w were 20, the text would start at 10 when left aligned, at
    // 90 when right aligned and at 50 when centred.
    const int w = gdi_text::MeasureText(Arial(12), "Mm").cx;
    for (const AlignCase& a : {AlignCase{"left", DT_SINGLELINE, 10, 10 + w + 1},
                               AlignCase{"right", DT_SINGLELINE | DT_RIGHT, 110 - w, 110},
                               AlignCase{"centre", DT_SINGLELINE | DT_CENTER, 10 + (100 - w) / 2, 10 + (100 - w) / 2 + w + 1}}) {
        Canvas c(120, 20);
        Draw(c, "Mm", r, a.format);
        RECT ink = c.Ink();
        EXPECT_GE(ink.left, a.expectLeft) << a.what;
        EXPECT_LE(ink.left, a.expectLeft + 2) << a.what;
        EXPECT_LE(ink.right, a.expectRightMax) << a.what;
    }
}

TEST(Text, VerticalCentreOnASingleLine) {
    Canvas top(60, 60), mid(60, 60);
    Draw(top, "H", RECT{0, 10, 60, 50}, DT_SINGLELINE);
    int ret = Draw(mid, "H", RECT{0, 10, 60, 50}, DT_SINGLELINE | DT_VCENTER);
    // Both canvases hold the same glyph, so its own top margin cancels out and the difference is
    // the pure offset, 14.
    EXPECT_EQ(mid.Ink().top - top.Ink().top, (40 - 12) / 2);
    // With DT_VCENTER the result is measured from the top of the rect to the bottom of the text,
    // 14 + 12 = 26, not the bare text height.
    EXPECT_EQ(ret, (40 - 12) / 2 + 12);
}

TEST(Text, ClipsToTheRectUnlessNoClip) {
    // The rect is 20 by 8 pixels, too small for the text in both directions, so one drawing tests
    // the right and the bottom limit.
    Canvas clipped(100, 30), free(100, 30);
    const std::string text = "Wide text here";
    Draw(clipped, text, RECT{10, 0, 30, 8}, DT_SINGLELINE);
    Draw(free, text, RECT{10, 0, 30, 8}, DT_SINGLELINE | DT_NOCLIP);
    RECT a = clipped.Ink(), b = free.Ink();
    EXPECT_GE(a.left, 10);
    EXPECT_LE(a.right, 30);
    EXPECT_LE(a.bottom, 8);
    EXPECT_GT(b.right, 30);
    EXPECT_GT(b.bottom, 8);
}

TEST(Text, RightAlignedOverlongTextShowsItsEnd) {
    const std::string text = "The beginning is cut off but the end shows";
    Canvas all(400, 20), cut(400, 20);
    Draw(all, text, RECT{0, 0, 400, 20}, DT_SINGLELINE | DT_RIGHT);
    Draw(cut, text, RECT{300, 0, 400, 20}, DT_SINGLELINE | DT_RIGHT);
    // Inside the narrow rect the picture is that of the whole text's end.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 400; ++x)
            ASSERT_EQ(cut.Pixel(x, y), x >= 300 ? all.Pixel(x, y) : kBlack) << x << "," << y;
    // Shows that the text really overflows the 100-pixel rect; a short text would pass the
    // comparison above without being cut.
    EXPECT_LT(cut.Ink().left, 302);  // reaches the left edge
}

TEST(Text, CalcRectMeasuresWithoutDrawing) {
    Canvas c(100, 30);
    RECT r{5, 6, 90, 28};
    // Called directly because the rect is also the output: right becomes left plus the text width,
    // and bottom becomes 6 + 20 = 26.
    int h = gdi_text::DrawTextOn(c.target(), Arial(20), White(), "12:34", &r, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 6);
    EXPECT_EQ(r.right, 5 + gdi_text::MeasureText(Arial(20), "12:34").cx);
    EXPECT_EQ(r.bottom, 26);
    EXPECT_LT(c.Ink().right, c.Ink().left);  // nothing drawn
}

TEST(Text, BottomUpSurfacesShowTheSamePicture) {
    Canvas down(60, 20, false), up(60, 20, true);
    Draw(down, "Abc", RECT{2, 2, 60, 20}, DT_SINGLELINE);
    Draw(up, "Abc", RECT{2, 2, 60, 20}, DT_SINGLELINE);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) ASSERT_EQ(down.Pixel(x, y), up.Pixel(x, y));
}

TEST(Text, OriginAndClipOfTheTarget) {
    Canvas plain(80, 40), offset(80, 40);
    Draw(plain, "Xyz", RECT{0, 0, 40, 20}, DT_SINGLELINE);
    // A DC whose (0, 0) lies at (20, 10), clipped to its first 8 columns.
    Draw(offset, "Xyz", RECT{0, 0, 40, 20}, DT_SINGLELINE, 12, White(), offset.target({20, 10}, {0, 0, 8, 20}));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) {
            // The clip counts from the target's origin, so columns 0 to 7 land on 20 to 27. Pixel
            // (23, 12) here has to equal (3, 2) of the plain drawing.
            bool inside = x >= 20 && x < 28 && y >= 10 && y < 30;
            ASSERT_EQ(offset.Pixel(x, y), inside ? plain.Pixel(x - 20, y - 10) : kBlack) << x << "," << y;
        }
}

TEST(Text, TextOutDrawsAtTheCellCorner) {
    Canvas a(80, 40), b(80, 40);
    Draw(a, "05:30", RECT{7, 9, 80, 40}, DT_SINGLELINE, 20);
    gdi_text::TextOutOn(b.target(), Arial(20), White(), 7, 9, "05:30");
    EXPECT_EQ(a.px, b.px);
}

TEST(Text, CyrillicIsDrawnFromCp1251) {
    const std::string cyr = "Глава"_cp;
    SIZE cyrillic = gdi_text::MeasureText(Arial(12), cyr);
    // Byte 0x98 has no character in CP1251. Were the Cyrillic letters missing as well, both
    // strings would be five equal placeholders of the same width.
    SIZE unknown = gdi_text::MeasureText(Arial(12), std::string(5, '\x98'));
    EXPECT_GT(cyrillic.cx, 0);
    EXPECT_NE(cyrillic.cx, unknown.cx);
    Canvas c(80, 20);
    Draw(c, cyr, RECT{0, 0, 80, 20}, DT_SINGLELINE);
    EXPECT_GT(c.Ink().right, c.Ink().left);
}

TEST(Text, ThroughADeviceContextOnADibSection) {
    BITMAPINFO info;
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = 60;
    // A positive height makes the rows bottom-up, which is why the expected canvas below is built
    // with up = true.
    info.bmiHeader.biHeight = 20;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    auto* px = static_cast<std::uint32_t*>(bits);
    std::fill(px, px + 60 * 20, kBlack);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    // FW_DONTCARE has to give the same face and weight as FW_NORMAL in Arial(), or the widths and
    // pixels compared below would differ.
    HFONT font = CreateFontA(12, 0, 0, 0, FW_DONTCARE, 0, 0, 0, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, "Arial");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kWhite);
    RECT r{2, 2, 60, 20};
    EXPECT_EQ(DrawTextA(dc, "Abc", -1, &r, DT_SINGLELINE), 12);
    SIZE size;
    EXPECT_TRUE(GetTextExtentPoint32A(dc, "Abc", 3, &size));
    EXPECT_EQ(size.cx, gdi_text::MeasureText(Arial(12), "Abc").cx);
    TEXTMETRICA tm;
    EXPECT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 12);

    Canvas expected(60, 20, true);
    Draw(expected, "Abc", RECT{2, 2, 60, 20}, DT_SINGLELINE);
    // Compares raw memory, which works because both sides are bottom-up with 4-byte pixels and no
    // padding. The bits belong to the bitmap, so this has to come before it is deleted.
    EXPECT_EQ(std::vector<std::uint32_t>(px, px + 60 * 20), expected.px);

    // The old objects go back first: a font or bitmap should not be deleted while it is selected
    // into a DC.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBmp);
    DeleteDC(dc);
    DeleteObject(font);
    DeleteObject(bmp);
}

}  // namespace
