// The main window's timer ticks, called directly on a window without its
// modal run: the read-out tick's position thumb, the scroll refresh and the
// hiding of the tree's own bars.
#include "tests/book/book_fixture.h"

namespace booktest {
namespace {

class TimersTest : public BookWindowTest {};

TEST_F(TimersTest, ThePositionTickPlacesTheThumbUnlessItIsHeld) {
    Open("");
    CSkinElement& thumb = E("SongPositionMover");
    CSkinElement& track = dlg.elements().ElementAt(thumb.link);
    const int travel = track.width - thumb.width;
    ASSERT_GT(travel, 0);
    // Nothing plays here, so the position is 0 and a moved thumb goes to
    // the start of its track; one left alone stays where it was put.
    struct Case {
        std::int32_t range;
        const char* capture;
        bool moves;
    };
    const Case cases[] = {
        {7450, "", true},
        {1, "", true},
        {0, "", false},                     // no length: left alone
        {-1, "", false},
        {7450, "SongPositionMover", false}, // dragged: stays under the pointer
        {7450, "VolumeSliderMover", true},
    };
    ASSERT_EQ(dlg.GetPlayPosition(), 0);
    for (const Case& c : cases) {
        thumb.range = c.range;
        thumb.value = 11;
        thumb.x = track.x + 3;  // somewhere on the track (the compose keeps a thumb on it)
        dlg.captureName = c.capture;
        dlg.OnTimer(TIMER_POSITION);
        EXPECT_EQ(thumb.x, c.moves ? track.x : track.x + 3) << c.range << " " << c.capture;
        EXPECT_EQ(thumb.value, 11);  // the value is the user's, not the tick's
    }
    dlg.captureName.clear();
    dlg.KillTimer(TIMER_POSITION);
}

TEST_F(TimersTest, TheRefreshTickReplacesTheThumbAndTheHideTickHidesTheNativeBars) {
    SmallTree();
    Tree().SelectItem(Root("Глава 2"_cp));  // twelve tracks: the tree scrolls
    user::PumpPending();
    const int limit = Tree().GetScrollLimit(SB_VERT);
    ASSERT_GT(limit, 1);
    Tree().SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);  // no refresh is posted for this
    CSkinElement& thumb = E("TreeScrollMover");
    thumb.value = -5;
    dlg.SetTimer(TIMER_SCROLL_REFRESH, 200);
    dlg.OnTimer(TIMER_SCROLL_REFRESH);
    EXPECT_EQ(thumb.value, -5);  // posted, not sent
    user::PumpPending();
    EXPECT_EQ(thumb.value, Tree().GetScrollPos(SB_VERT) * 100 / limit);

    Tree().ShowScrollBar(SB_BOTH, TRUE);
    ASSERT_TRUE(user::IsScrollBarShown(Tree(), SB_VERT));
    dlg.OnTimer(TIMER_HIDE_TREE_BARS);
    EXPECT_FALSE(user::IsScrollBarShown(Tree(), SB_VERT));
    EXPECT_FALSE(user::IsScrollBarShown(Tree(), SB_HORZ));
}

}  // namespace
}  // namespace booktest
