#include <gtest/gtest.h>

#include <set>

#include "tests/skin/skin_fixture.h"

namespace {

using skintest::RectOf;
using skintest::SkinWindow;

skin::CSkinElement& Element(SkinWindow& w, const char* name) {
    skin::CSkinElement* e = skin::FindElement(w.s, name);
    EXPECT_NE(e, nullptr) << name;
    return *e;
}

TEST(Layout, BuildsTheTableInOrder) {
    SkinWindow w;
    ASSERT_EQ(w.s.elements.GetSize(), 48);
    auto table = skin::LayoutTable();
    for (int i = 0; i < 48; ++i) {
        const skin::CSkinElement& e = w.s.elements.ElementAt(i);
        EXPECT_EQ(e.name, table[static_cast<std::size_t>(i)].name);
        EXPECT_EQ(e.kind, table[static_cast<std::size_t>(i)].kind);
        EXPECT_EQ(e.value, 0) << e.name;
        EXPECT_EQ(e.visible, 1) << e.name;
        EXPECT_EQ(e.owner, &w.s) << e.name;
        EXPECT_EQ(e.dirty, 0) << e.name;  // the first compose drew the dirty ones
    }
    const skin::CSkinElement& play = Element(w, "PlayButton");
    EXPECT_EQ(&play, &w.s.elements.ElementAt(30));
    EXPECT_EQ(play.x, 268);
    EXPECT_EQ(play.y, 448);
    EXPECT_EQ(play.width, 35);
    EXPECT_EQ(play.height, 26);
    EXPECT_EQ(play.normalImage, nullptr);
    ASSERT_NE(play.pressedImage, nullptr);
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(play.pressedImage), skintest::PicturePixel(223));
}

struct PlaceCase {
    const char* name;
    int x, y, width, height, link, range;
};

TEST(Layout, PositionsSizesAndLinks) {
    SkinWindow w;
    for (const PlaceCase& c : {
             PlaceCase{"FullWindowHeader", 44, 0, 562, 21, 0, 0},
             PlaceCase{"LeftField", -5, 13, 55, 461, 0, 0},
             PlaceCase{"SmallWindowHeader1", 180, 356, 117, 11, 0, 0},
             PlaceCase{"SmallWindowHeader2", 350, 356, 112, 11, 0, 0},
             PlaceCase{"VolumeSliderMover", 269, 430, 25, 10, 13, 100},
             PlaceCase{"SongPositionMover", 186, 416, 25, 10, 15, 100},
             PlaceCase{"TreeScrollMover", 293, 131, 8, 25, 17, 100},
             PlaceCase{"HTreeScrollMover", 73, 339, 25, 8, 21, 100},
             PlaceCase{"AuthorTextScrollMover", 581, 70, 8, 25, 44, 100},
             PlaceCase{"TreeScrollUpperButton", 293, 123, 8, 8, 18, 0},
             PlaceCase{"TreeScrollLeftButton", 65, 339, 8, 8, 22, 0},
             PlaceCase{"AuthorTextScrollDownButton", 581, 330, 8, 8, 45, 0},
             PlaceCase{"AuthorButton", 323, 3, 97, 38, 35, 0},
             PlaceCase{"AnonsButton", 424, 3, 97, 38, 37, 0},
             PlaceCase{"AdvButton", 525, 11, 97, 39, 39, 0},
             PlaceCase{"AuthorText", 351, 62, 231, 275, 0, 1856},
             PlaceCase{"AnonsText", 351, 62, 220, 275, 0, 5489},
             PlaceCase{"ReklamaText", 351, 62, 220, 275, 0, 2257},
         }) {
        const skin::CSkinElement& e = Element(w, c.name);
        EXPECT_EQ(RectOf(e), (RECT{c.x, c.y, c.x + c.width, c.y + c.height})) << c.name;
        if (c.link) {
            EXPECT_EQ(e.link, c.link) << c.name;
        }
        if (c.range) {
            EXPECT_EQ(e.range, c.range) << c.name;
        }
    }
}

TEST(Layout, HeaderFollowsTheBackgroundAndTextHeightFollowsThePicture) {
    skintest::SkinSizes sizes;
    sizes.backgroundWidth = 700;
    sizes.textRows[259] = 200;
    SkinWindow w(sizes);
    EXPECT_EQ(Element(w, "FullWindowHeader").width, 616);
    EXPECT_EQ(Element(w, "AuthorText").height, 200);
    EXPECT_EQ(Element(w, "AuthorText").range, 200);
    EXPECT_EQ(Element(w, "AnonsText").height, 275);
}

TEST(Layout, EveryPictureHasABufferOfItsOwn) {
    SkinWindow w;
    std::set<const std::uint8_t*> pictures;
    int references = 0;
    for (const skin::CSkinElement& e : w.s.elements)
        for (const std::uint8_t* p : {e.normalImage, e.pressedImage})
            if (p) {
                ++references;
                pictures.insert(p);
                EXPECT_TRUE(w.s.images.Contains(p)) << e.name;
            }
    EXPECT_EQ(static_cast<int>(pictures.size()), references);
    EXPECT_EQ(w.s.images.GetSize(), references + 1);  // and the background
    const skin::CSkinElement& brb = Element(w, "BottomRightBack");
    EXPECT_NE(brb.normalImage, brb.pressedImage);
    EXPECT_EQ(brb.currentImage, brb.normalImage);
}

TEST(Layout, FirstComposeDrawsTheDirtyRows) {
    SkinWindow w;
    for (auto [name, id] : {std::pair{"BookNameBack", 263}, {"BottomLeftBack", 264}, {"BottomRightBack", 265},
                            {"VolumeSliderMover", 240}, {"AuthorButtonPic", 207}})
        EXPECT_TRUE(w.ShowsPicture(RectOf(Element(w, name)), id)) << name;
    RECT volume = RectOf(Element(w, "VolumeSlider"));
    volume.left += 25;  // right of the thumb
    EXPECT_TRUE(w.ShowsBackground(volume));
    EXPECT_TRUE(w.ShowsBackground(RectOf(Element(w, "SongPosition"))));
    EXPECT_TRUE(w.ShowsBackground(RectOf(Element(w, "TreeScroll"))));  // not dirty: never drawn
}

TEST(Region, FullAndSmallSize) {
    SkinWindow w;
    struct P {
        int x, y;
        bool full, small;
    };
    for (const P& p : {P{10, 20, true, false}, P{3, 3, false, false}, P{300, 450, true, true},
                       P{300, 200, true, false}, P{500, 400, true, false}, P{343, 366, true, true},
                       P{400, 356, true, false}, P{400, 357, true, true}}) {
        skin::SetSizeMode(w.s, 0);
        EXPECT_EQ(w.InRegion(p.x, p.y), p.full) << p.x << "," << p.y;
        skin::SetSizeMode(w.s, 1);
        EXPECT_EQ(w.InRegion(p.x, p.y), p.small) << p.x << "," << p.y;
    }
    RECT before{}, after{};
    GetWindowRect(w.hwnd, &before);
    skin::SetSizeMode(w.s, 0);
    GetWindowRect(w.hwnd, &after);
    EXPECT_EQ(before, after);
    EXPECT_EQ(w.s.originOffset.x, 35);
    EXPECT_EQ(w.s.originOffset.y, 68);
}

}  // namespace
