// The embedded skin pictures have the sizes the layout was drawn for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/kernel/kernel.h"
#include "skin/skin.h"

namespace {

TEST(SkinResources, PicturesHaveTheLayoutSizes) {
    skin::SkinState s;
    skin::LoadBackground(s);
    ASSERT_NE(s.background, nullptr) << "picture 200 is not embedded";
    EXPECT_EQ(s.skinWidth, 646);
    EXPECT_EQ(s.skinHeight, 486);
    for (const skin::LayoutRow& row : skin::LayoutTable()) {
        const bool text = std::strcmp(row.kind, "TransparentImage") == 0;
        for (int id : {row.normalId, row.pressedId}) {
            if (!id) continue;
            std::uint8_t* px = nullptr;
            std::uint32_t w = 0, h = 0;
            skin::LoadPicture(s, id, &px, &w, &h);
            EXPECT_NE(px, nullptr) << row.name << " " << id;
            EXPECT_EQ(w, static_cast<std::uint32_t>(row.width)) << row.name << " " << id;
            EXPECT_EQ(h, static_cast<std::uint32_t>(text ? row.range : row.height)) << row.name << " " << id;
        }
    }
}

// Picture id's embedded bytes and what the decoder makes of them.
struct Embedded {
    const std::uint8_t* bytes = nullptr;
    DWORD size = 0;
    std::vector<std::uint8_t> decoded;
};

Embedded Decoded(int id) {
    Embedded e;
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(400));
    if (!found) return e;
    e.bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, found)));
    e.size = SizeofResource(nullptr, found);
    skin::ImageBufferList list;
    std::uint8_t* px = nullptr;
    std::uint32_t w = 0, h = 0;
    skin::DecodeTga(list, e.bytes, e.size, &px, &w, &h);
    if (px) e.decoded.assign(px, px + std::size_t{w} * h * 4);
    return e;
}

// Embedded pictures are drawn from the program's own pages, aligned, with
// the decoder's pixels; a second use of a resource gets a copy of its own,
// and giving a side text's pages back loses none of its pixels.
TEST(SkinResources, EmbeddedPicturesAreDrawnWhereTheyLie) {
    const Embedded back = Decoded(200), spin = Decoded(209), author = Decoded(259);
    ASSERT_TRUE(back.bytes && spin.bytes && author.bytes);
    {
        skin::SkinState s;
        skin::LoadBackground(s);
        ASSERT_EQ(s.background, back.bytes + 18);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.background) % 16, 0u);
        EXPECT_EQ(std::memcmp(s.background, back.decoded.data(), back.decoded.size()), 0);

        std::uint8_t *first = nullptr, *second = nullptr;
        std::uint32_t w = 0, h = 0;
        skin::LoadPicture(s, 209, &first, &w, &h);
        skin::LoadPicture(s, 209, &second, &w, &h);
        EXPECT_EQ(first, spin.bytes + 18);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second, first);
        EXPECT_EQ(std::memcmp(second, spin.decoded.data(), spin.decoded.size()), 0);
        EXPECT_EQ(s.images.GetSize(), 3);
        EXPECT_TRUE(s.images.Contains(first) && s.images.Contains(second));

        std::uint8_t* text = nullptr;
        skin::LoadPictureLater(s, 259, &text, &w, &h);
        ASSERT_EQ(text, author.bytes + 18);
        skin::UsePicture(s, text);   // shown
        skin::UsePicture(s, first);  // no element shows the text: its pages go back
        ASSERT_EQ(s.laterPictures.size(), 1u);
        EXPECT_FALSE(s.laterPictures[0].resident);
        EXPECT_EQ(std::memcmp(text, author.decoded.data(), author.decoded.size()), 0);
    }  // frees the copy only (ASan reports a free of the program's own pages)
    EXPECT_EQ(std::memcmp(back.bytes + 18, back.decoded.data(), back.decoded.size()), 0);
}

}  // namespace
