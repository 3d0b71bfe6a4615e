#include "skin/tga.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/kernel.h"
#include "tests/skin/probe.h"
#include "tests/skin/tga_builder.h"

namespace {

using skintest::Put;
using skintest::Tga;

constexpr std::uint32_t A = 0x11223344, B = 0x55667788, C = 0x99AABBCC, D = 0xDDEEFF00, P = 0x01020304,
                        Q = 0xA0B0C0D0;

std::vector<std::uint8_t> Pixels(std::initializer_list<std::uint32_t> px) {
    std::vector<std::uint8_t> v;
    for (auto p : px) Put(v, p);
    return v;
}
std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint8_t> b) { return b; }
std::vector<std::uint8_t> Cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct DecodeCase {
    const char* what;
    std::vector<std::uint8_t> file;
    std::uint32_t width, height;
    std::vector<std::uint32_t> buffer;  // buffer order: row 0 (bottom) first
    bool cutShort;
};

class DecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, StoresPixelsBottomUp) {
    const DecodeCase& c = GetParam();
    kernel::ClearDebugLog();
    skin::ImageBufferList list;
    auto data = skintest::Exact(c.file);
    std::uint8_t* pixels = nullptr;
    std::uint32_t w = 77, h = 77;
    skin::DecodeTga(list, data.get(), c.file.size(), &pixels, &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(list.At(0), pixels);
    std::vector<std::uint32_t> got(c.buffer.size());
    std::memcpy(got.data(), pixels, got.size() * 4);
    EXPECT_EQ(got, c.buffer);
    bool debugText = false;
    for (const auto& line : kernel::DebugLog()) debugText |= line.find("TGA") != std::string::npos;
    EXPECT_EQ(debugText, c.cutShort);
}

INSTANTIATE_TEST_SUITE_P(
    Tga, DecodeTable,
    testing::Values(
        DecodeCase{"first row at the bottom", Tga(2, 2, 2, 0x08, Pixels({A, B, C, D})), 2, 2, {A, B, C, D}, false},
        DecodeCase{"first row at the top", Tga(2, 2, 2, 0x28, Pixels({A, B, C, D})), 2, 2, {C, D, A, B}, false},
        DecodeCase{"one run packet", Tga(10, 3, 1, 0x08, Cat(Bytes({0x82}), Pixels({P}))), 3, 1, {P, P, P}, false},
        DecodeCase{"run across the end of a row",
                   Tga(10, 2, 2, 0x08, Cat(Cat(Bytes({0x82}), Pixels({P})), Cat(Bytes({0x00}), Pixels({Q})))), 2,
                   2, {P, P, P, Q}, false},
        DecodeCase{"run past the last pixel stops there",
                   Tga(10, 2, 1, 0x08, Cat(Bytes({0x85}), Pixels({P}))), 2, 1, {P, P}, false},
        DecodeCase{"raw packet past the last pixel stops there",
                   Tga(10, 1, 1, 0x08, Cat(Bytes({0x01}), Pixels({A}))), 1, 1, {A}, false},
        DecodeCase{"uncompressed data cut short", Tga(2, 2, 2, 0x08, Pixels({A, B, C})), 2, 2, {A, B, C, 0}, true},
        DecodeCase{"uncompressed data cut inside a pixel",
                   Tga(2, 2, 2, 0x08, Cat(Pixels({A}), Bytes({1, 2}))), 2, 2, {A, 0, 0, 0}, true},
        DecodeCase{"top-first data cut short", Tga(2, 2, 2, 0x28, Pixels({A})), 2, 2, {0, 0, A, 0}, true},
        DecodeCase{"run data cut short", Tga(10, 2, 2, 0x08, Cat(Bytes({0x82}), Pixels({P}))), 2, 2, {P, P, P, 0},
                   true},
        DecodeCase{"run packet without its pixel", Tga(10, 2, 1, 0x08, Bytes({0x81, 1, 2})), 2, 1, {0, 0}, true},
        DecodeCase{"raw packet cut short", Tga(10, 2, 2, 0x08, Cat(Bytes({0x03}), Pixels({A, B}))), 2, 2,
                   {A, B, 0, 0}, true},
        DecodeCase{"no pixel data at all", Tga(2, 1, 2, 0x08, {}), 1, 2, {0, 0}, true}),
    [](const testing::TestParamInfo<DecodeCase>& info) {
        std::string n = info.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Tga, NoDataWritesNothing) {
    skin::ImageBufferList list;
    std::uint8_t sentinel = 0;
    std::uint8_t* pixels = &sentinel;
    std::uint32_t w = 5, h = 6;
    skin::DecodeTga(list, nullptr, 100, &pixels, &w, &h);
    EXPECT_EQ(pixels, &sentinel);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 6u);
    EXPECT_EQ(list.GetSize(), 0);
}

TEST(Tga, ShortHeaderDecodesToNothing) {
    skin::ImageBufferList list;
    auto file = Tga(2, 2, 2, 0x08, Pixels({A, B, C, D}));
    auto data = skintest::Exact(std::vector<std::uint8_t>(file.begin(), file.begin() + 17));
    std::uint8_t sentinel = 0;
    std::uint8_t* pixels = &sentinel;
    std::uint32_t w = 5, h = 6;
    skin::DecodeTga(list, data.get(), 17, &pixels, &w, &h);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(list.GetSize(), 0);
}

TEST(Tga, EachDecodeGivesABufferOfItsOwn) {
    skin::ImageBufferList list;
    auto file = Tga(2, 2, 2, 0x08, Pixels({A, B, C, D}));
    std::uint8_t *first = nullptr, *second = nullptr;
    std::uint32_t w = 0, h = 0;
    skin::DecodeTga(list, file.data(), file.size(), &first, &w, &h);
    skin::DecodeTga(list, file.data(), file.size(), &second, &w, &h);
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_NE(first, second);
    EXPECT_TRUE(list.Contains(first) && list.Contains(second));
    EXPECT_EQ(std::memcmp(first, second, 16), 0);
    list.FreeAll();
    EXPECT_EQ(list.GetSize(), 0);
}

TEST(Tga, FailedAllocationShowsReadErrorAndEmptiesTheOutputs) {
    skintest::TakeMessageBoxes();
    skin::SetTgaAllocatorForTesting([](std::size_t) -> void* { return nullptr; });
    skin::ImageBufferList list;
    auto file = Tga(2, 2, 2, 0x08, Pixels({A, B, C, D}));
    std::uint8_t sentinel = 0;
    std::uint8_t* pixels = &sentinel;
    std::uint32_t w = 0, h = 0;
    skin::DecodeTga(list, file.data(), file.size(), &pixels, &w, &h);
    skin::SetTgaAllocatorForTesting(nullptr);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(list.GetSize(), 0);
    EXPECT_EQ(skintest::TakeMessageBoxes(), std::vector<std::string>{"Read error TGA"});
}

TEST(Tga, PictureWithoutPixelsRecordsNothing) {
    skin::ImageBufferList list;
    auto file = Tga(2, 0, 3, 0x08, {});
    std::uint8_t* pixels = nullptr;
    std::uint32_t w = 9, h = 9;
    skin::DecodeTga(list, file.data(), file.size(), &pixels, &w, &h);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(list.GetSize(), 0);
}

}  // namespace
