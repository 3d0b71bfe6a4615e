#include "skin/element.h"

#include <gtest/gtest.h>

#include <climits>

#include "skin/skin.h"

namespace {

struct PlaceCase {
    std::int32_t trackX, trackWidth, thumbWidth, range, value;
    std::int32_t x;
};

class Place : public testing::TestWithParam<PlaceCase> {};

TEST_P(Place, FromValue) {
    const PlaceCase& c = GetParam();
    skin::SkinState s;
    skin::CSkinElement track;
    track.x = c.trackX;
    track.width = c.trackWidth;
    skin::CSkinElement thumb;
    thumb.x = 12345;
    thumb.width = c.thumbWidth;
    thumb.range = c.range;
    thumb.value = c.value;
    thumb.link = s.elements.Add(track);
    thumb.owner = &s;
    skin::PlaceFromValue(thumb);
    EXPECT_EQ(thumb.x, c.x);
}

INSTANTIATE_TEST_SUITE_P(Element, Place,
                         testing::Values(PlaceCase{186, 274, 25, 1500, 750, 310},  // 124.5 truncated
                                         PlaceCase{186, 274, 25, 0, 750, 0},
                                         PlaceCase{186, 274, 25, -5, 750, 0},
                                         PlaceCase{186, 274, 25, 100, -10, 162},  // -24.9 toward zero
                                         PlaceCase{186, 274, 25, 100, 100, 435},
                                         // The product wraps in 32 bits: 249 * INT_MAX.
                                         PlaceCase{186, 274, 25, 1, INT_MAX, 2147483585},
                                         // The sum wraps: INT_MAX - 100 + 249.
                                         PlaceCase{INT_MAX - 100, 274, 25, 1, 1, -2147483500}));

TEST(Element, PlaceFromValueChangesOnlyX) {
    skin::SkinState s;
    skin::CSkinElement track;
    track.x = 10;
    track.width = 110;
    skin::CSkinElement thumb;
    thumb.width = 10;
    thumb.y = 7;
    thumb.range = 100;
    thumb.value = 50;
    thumb.link = s.elements.Add(track);
    thumb.owner = &s;
    skin::PlaceFromValue(thumb);
    EXPECT_EQ(thumb.x, 60);
    EXPECT_EQ(thumb.y, 7);
    EXPECT_EQ(thumb.dirty, 0);
}

TEST(Element, FindElementIsExactAndReturnsTheFirst) {
    skin::CSkinElementArray a;
    EXPECT_EQ(skin::FindElement(a, "PlayButton"), nullptr);
    skin::CSkinElement e;
    e.name = "PlayButton";
    e.value = 1;
    a.Add(e);
    e.value = 2;
    a.Add(e);
    e.name = "PlayButtons";
    a.Add(e);
    ASSERT_NE(skin::FindElement(a, "PlayButton"), nullptr);
    EXPECT_EQ(skin::FindElement(a, "PlayButton"), &a.ElementAt(0));
    EXPECT_EQ(skin::FindElement(a, "playbutton"), nullptr);
    EXPECT_EQ(skin::FindElement(a, "Play"), nullptr);
    EXPECT_EQ(skin::FindElement(a, "PlayButtons"), &a.ElementAt(2));
}

TEST(Element, AddStoresACopy) {
    skin::CSkinElementArray a;
    skin::CSkinElement e;
    e.name = "PlayButton";
    EXPECT_EQ(a.Add(e), 0);
    e.name = "Other";
    EXPECT_EQ(a.Add(e), 1);
    EXPECT_EQ(a.GetSize(), 2);
    EXPECT_EQ(a.ElementAt(0).name, "PlayButton");
}

TEST(Element, ConstructionDefaults) {
    skin::CSkinElement e;
    EXPECT_TRUE(e.name.empty() && e.kind.empty());
    EXPECT_EQ(e.currentImage, nullptr);
    EXPECT_EQ(e.dirty, 0);
    EXPECT_EQ(e.visible, 1);
}

struct FlagCase {
    void (*op)(skin::CSkinElement&);
    bool showsNormal;
    std::int32_t dirty, visible;
};

TEST(Element, ShowHideAndHideQuietly) {
    std::uint8_t normal = 0, pressed = 0;
    for (const FlagCase& c : {FlagCase{skin::Show, true, 1, 1}, FlagCase{skin::Hide, false, 1, 0},
                              FlagCase{skin::HideQuietly, false, 0, 0}}) {
        skin::CSkinElement e;
        e.normalImage = &normal;
        e.pressedImage = &pressed;
        e.currentImage = &pressed;
        e.dirty = c.dirty ? 0 : 1;
        e.visible = c.visible ? 0 : 1;
        c.op(e);
        EXPECT_EQ(e.currentImage, c.showsNormal ? &normal : nullptr);
        EXPECT_EQ(e.dirty, c.dirty);
        EXPECT_EQ(e.visible, c.visible);
    }
}

}  // namespace
