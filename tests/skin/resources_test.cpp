// The embedded skin pictures have the sizes the layout was drawn for.
#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
