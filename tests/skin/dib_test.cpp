#include "skin/dib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

struct DibCase {
    int width, height, bpp;
    int colours;
    std::size_t headerBytes;
    std::uint32_t imageSize;
};

class DibSizes : public testing::TestWithParam<DibCase> {};

TEST_P(DibSizes, HeaderAndImageSize) {
    const DibCase& c = GetParam();
    skin::CDib dib(c.width, c.height, c.bpp);
    EXPECT_EQ(dib.colourCount, c.colours);
    EXPECT_EQ(dib.HeaderBlockSize(), c.headerBytes);
    EXPECT_EQ(dib.imageSize, c.imageSize);
    EXPECT_EQ(dib.headerOwned, 1);
    EXPECT_EQ(dib.pixels, nullptr);
    EXPECT_EQ(dib.bitmap, nullptr);
    ASSERT_NE(dib.header, nullptr);
    const BITMAPINFOHEADER& h = dib.header->bmiHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, c.width);
    EXPECT_EQ(h.biHeight, c.height);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, c.bpp);
    EXPECT_EQ(h.biCompression, BI_RGB);
    EXPECT_EQ(h.biSizeImage, 0u);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(dib.colourTable), reinterpret_cast<std::uint8_t*>(dib.header) + 40);
    for (int i = 0; i < c.colours; ++i) {
        const RGBQUAD& q = dib.colourTable[i];
        EXPECT_EQ(q.rgbBlue | q.rgbGreen | q.rgbRed | q.rgbReserved, 0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Dib, DibSizes,
                         testing::Values(DibCase{646, 486, 32, 0, 40, 646u * 486u * 4u},
                                         DibCase{3, 2, 8, 256, 40 + 256 * 4, 8},
                                         DibCase{3, 1, 24, 0, 40, 12},
                                         DibCase{5, 1, 1, 2, 48, 4},
                                         DibCase{9, 2, 4, 16, 104, 16}));

TEST(Dib, SecondCreateSectionReturnsNoneAndKeepsTheFirst) {
    skin::CDib dib(4, 3, 32);
    HBITMAP first = dib.CreateSection(nullptr);
    ASSERT_NE(first, nullptr);
    void* bits = dib.pixels;
    ASSERT_NE(bits, nullptr);
    std::memset(bits, 0xAB, 4 * 3 * 4);  // the whole section is writable
    EXPECT_EQ(dib.CreateSection(nullptr), nullptr);
    EXPECT_EQ(dib.bitmap, first);
    EXPECT_EQ(dib.pixels, bits);
}

// Source pixels hold their own index; destination pixels start as 0xFFFFFFFF.
struct CopyCase {
    const char* what;
    int dx, dy, w, h, dstStride, dstHeight, sx, sy, srcStride, srcHeight;
    std::vector<std::pair<int, int>> moved;  // (destination index, source index)
};

class CopyRect : public testing::TestWithParam<CopyCase> {};

TEST_P(CopyRect, CopiesExactlyTheInRangePixels) {
    const CopyCase& c = GetParam();
    std::vector<std::uint32_t> src(static_cast<std::size_t>(c.srcStride) * c.srcHeight);
    std::iota(src.begin(), src.end(), 0u);
    std::vector<std::uint32_t> dst(static_cast<std::size_t>(c.dstStride) * c.dstHeight, 0xFFFFFFFFu);
    skin::CopyPixelRect(dst.data(), c.dx, c.dy, c.w, c.h, c.dstStride, c.dstHeight, src.data(), c.sx, c.sy,
                        c.srcStride, c.srcHeight);
    std::vector<std::uint32_t> want(dst.size(), 0xFFFFFFFFu);
    for (auto [d, s] : c.moved) want[static_cast<std::size_t>(d)] = static_cast<std::uint32_t>(s);
    EXPECT_EQ(dst, want);
}

INSTANTIATE_TEST_SUITE_P(
    Copy, CopyRect,
    testing::Values(
        CopyCase{"one pixel", 1, 1, 1, 1, 3, 3, 2, 0, 3, 3, {{4, 2}}},
        // 3 x 2 from a surface 10 wide into one 20 wide: rows 40 and 80 bytes apart.
        CopyCase{"strides",
                 2, 1, 3, 2, 20, 3, 4, 0, 10, 2,
                 {{22, 4}, {23, 5}, {24, 6}, {42, 14}, {43, 15}, {44, 16}}},
        CopyCase{"clipped at the destination's right and top", 3, 1, 3, 3, 4, 2, 0, 0, 4, 4, {{7, 0}}},
        CopyCase{"clipped at the destination's left and bottom", -1, -1, 2, 2, 4, 4, 0, 0, 4, 4, {{0, 5}}},
        CopyCase{"clipped at the source's edges", 0, 0, 3, 3, 4, 4, 2, 2, 4, 4, {{0, 10}, {1, 11}, {4, 14}, {5, 15}}},
        CopyCase{"wholly outside", 5, 0, 2, 2, 4, 4, 0, 0, 4, 4, {}},
        CopyCase{"empty rectangle", 0, 0, 0, 2, 4, 4, 0, 0, 4, 4, {}}));

}  // namespace
