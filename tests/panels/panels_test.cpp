// The side panels and the About dialog on the fake host, in the main window
// with the real skin and resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/app/pointer/main_window_fixture.h"

namespace pointertest {
namespace {

// The back buffer against the background in a rectangle: true when every
// pixel there is the background's.
bool ShowsBackground(const skin::SkinState& s, RECT r) {
    const auto* back = reinterpret_cast<const std::uint32_t*>(s.backBuffer->pixels);
    const auto* bg = reinterpret_cast<const std::uint32_t*>(s.background);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            std::size_t i = static_cast<std::size_t>(s.skinHeight - 1 - y) * s.skinWidth + x;
            if ((back[i] & 0xFFFFFF) != (bg[i] & 0xFFFFFF)) return false;
        }
    return true;
}

using PanelTest = MainWindowTest;

TEST_F(PanelTest, AtStartTheAuthorPanelIsShownFromItsTop) {
    EXPECT_TRUE(E("AuthorText").visible);
    EXPECT_EQ(E("AuthorText").value, 0);
    EXPECT_FALSE(E("AnonsText").visible);
    EXPECT_FALSE(E("ReklamaText").visible);
    EXPECT_EQ(E("AuthorTextScrollMover").y, E("AuthorTextScroll").y);
    EXPECT_TRUE(E("AuthorTextScrollUpperButton").visible);
}

TEST_F(PanelTest, EachTabShowsItsTextFromTheTopAndItsStripPicture) {
    struct Case {
        const char* tab;
        const char* text;
        const char* strip;
    } cases[] = {{"AnonsButton", "AnonsText", "AnonsButtonPic"},
                 {"AdvButton", "ReklamaText", "AdvButtonPic"},
                 {"AdvButton", "ReklamaText", "AdvButtonPic"},  // the chosen tab again
                 {"AuthorButton", "AuthorText", "AuthorButtonPic"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        for (int i = 0; i < 3; ++i) Click(Center("AuthorTextScrollDownButton"));
        EXPECT_GT(E(c.text).value + E("AuthorText").value + E("AnonsText").value + E("ReklamaText").value, 0);
        Click(Center(c.tab));
        for (const char* text : {"AuthorText", "AnonsText", "ReklamaText"}) {
            EXPECT_EQ(E(text).visible != 0, std::strcmp(text, c.text) == 0) << text;
        }
        EXPECT_EQ(E(c.text).value, 0);
        EXPECT_EQ(E("AuthorTextScrollMover").y, E("AuthorTextScroll").y);
        EXPECT_EQ(E("AuthorTextScrollMover").value, 0);
        for (const char* strip : {"AuthorButtonPic", "AnonsButtonPic", "AdvButtonPic"}) {
            bool chosen = std::strcmp(strip, c.strip) == 0;
            EXPECT_EQ(E(strip).currentImage, chosen ? E(strip).normalImage : nullptr) << strip;
        }
    }
}

TEST_F(PanelTest, AdvertisingPanelShowsNothingOfTheWiderAuthorPicture) {
    CSkinElement& author = E("AuthorText");
    CSkinElement& adv = E("ReklamaText");
    ASSERT_GT(author.width, adv.width);
    dlg.ShowAdvertisingPanel();
    // The scroll bar's track covers the author picture's last column.
    std::int32_t right = std::min(author.x + author.width, E("AuthorTextScroll").x);
    ASSERT_GT(right, adv.x + adv.width);
    EXPECT_TRUE(ShowsBackground(dlg.skin, RECT{adv.x + adv.width, author.y, right, author.y + author.height}));
}

TEST_F(PanelTest, ScrollButtonsStepByAHundredthAndStopAtTheEnds) {
    CSkinElement& text = E("AuthorText");
    CSkinElement& thumb = E("AuthorTextScrollMover");
    CSkinElement& track = E("AuthorTextScroll");
    dlg.ScrollPanelText(-1);
    EXPECT_EQ(text.value, 0);
    dlg.ScrollPanelText(1);
    EXPECT_EQ(text.value, 18);
    EXPECT_EQ(thumb.y, track.y + (track.height - thumb.height) * (18 * 100 / 1581) / 100);
    for (int i = 0; i < 120; ++i) dlg.ScrollPanelText(1);
    EXPECT_EQ(text.value, 1856 - 275);
    EXPECT_EQ(thumb.y, track.y + track.height - thumb.height);
}

TEST_F(PanelTest, PictureNoTallerThanItsWindowKeepsTheThumbAtTheTop) {
    CSkinElement& text = E("AuthorText");
    text.range = text.height;
    for (int step : {1, -1, 1}) {
        dlg.ScrollPanelText(step);
        EXPECT_EQ(text.value, 0);
        EXPECT_EQ(E("AuthorTextScrollMover").y, E("AuthorTextScroll").y);
    }
}

TEST_F(PanelTest, NoVisibleTextMeansNoScrolling) {
    for (const char* name : {"AuthorText", "AnonsText", "ReklamaText"}) skin::HideQuietly(E(name));
    std::int32_t y = E("AuthorTextScrollMover").y;
    dlg.ScrollPanelText(1);
    EXPECT_EQ(E("AuthorTextScrollMover").y, y);
    EXPECT_FALSE(E("AuthorText").visible);
}

TEST_F(PanelTest, DraggingTheTextThumbScrollsTheAnnouncementByItsPercentage) {
    dlg.ShowAnnouncementPanel();
    CSkinElement& thumb = E("AuthorTextScrollMover");
    CSkinElement& text = E("AnonsText");
    struct Case {
        int rows;  // the thumb dragged down by
        std::int32_t percent, row;
    } cases[] = {{118, 50, 5489 * 50 / 100}, {235, 100, 5489 - 275}, {0, 0, 0}};
    for (const Case& c : cases) {
        POINT press = At("AuthorTextScrollMover", 2, 2);
        Press(press);
        Drag(POINT{press.x, E("AuthorTextScroll").y + 2 + c.rows});
        EXPECT_EQ(thumb.value, c.percent);
        EXPECT_EQ(text.value, c.row) << c.percent;
        Release(At("AuthorTextScrollMover", 2, 2));
    }
}

}  // namespace
}  // namespace pointertest
