// Pointer input of the main window on the fake host: hover shapes, button
// presses and releases, the command table, spin repeat, thumbs, the
// position track's click and dragging the window.
#include <gtest/gtest.h>

#include "book/BookTree.h"
#include "tests/app/pointer/main_window_fixture.h"

namespace pointertest {
namespace {

using host::Cursor;

TEST_F(MainWindowTest, HoverShowsTheHandOverButtonsAndTheMovePointerOverHeaders) {
    struct Case {
        const char* element;
        Cursor want;
    } cases[] = {
        {"PlayButton", Cursor::Hand},
        {"TreeScrollDownButton", Cursor::Hand},
        {"AnonsButton", Cursor::Hand},
        {"LeftField", Cursor::SizeAll},
        {"BookNameBack", Cursor::Arrow},
    };
    for (const Case& c : cases) {
        Move(Center(c.element));
        EXPECT_EQ(Shape(), c.want) << c.element;
    }
    // A held button changes no shape on its way.
    Move(Center("BookNameBack"));
    Drag(Center("PlayButton"));
    EXPECT_EQ(Shape(), Cursor::Arrow);
}

TEST_F(MainWindowTest, ReleaseOverAButtonRunsItWhereverThePressBegan) {
    CSkinElement& thumb = ShowPositionThumb(1000);
    dlg.paused = 1;
    dlg.resumePosition = 77;
    Press(Center("BookNameBack"));
    Release(Center("StopButton"));
    EXPECT_EQ(dlg.paused, 0);
    EXPECT_EQ(dlg.resumePosition, 0);
    EXPECT_EQ(thumb.currentImage, nullptr);  // stopped: the thumb is hidden

    Press(Center("BookNameBack"));
    Release(Center("SwitchSizeButton"));
    EXPECT_EQ(E("SwitchSizeButton").value, 1);

    // Released beside it, a button runs nothing and keeps its pressed look.
    dlg.paused = 1;
    Press(Center("StopButton"));
    Release(Center("BookNameBack"));
    EXPECT_EQ(dlg.paused, 1);
    EXPECT_TRUE(Pressed("StopButton"));
    Move(Center("BookNameBack"));
    EXPECT_TRUE(Pressed("StopButton"));
}

TEST_F(MainWindowTest, PushButtonsReturnToNormalAndTabsKeepTheirPressedLook) {
    // The tabs of this skin have no pressed picture; lend one so the look shows.
    E("AnonsButton").pressedImage = E("AnonsButtonPic").normalImage;
    struct Case {
        const char* element;
        bool pressedAfterRelease;
    } cases[] = {{"StopButton", false}, {"AuthorTextScrollDownButton", false}, {"AnonsButton", true}};
    for (const Case& c : cases) {
        Press(Center(c.element));
        EXPECT_TRUE(Pressed(c.element)) << c.element;
        Release(Center(c.element));
        EXPECT_EQ(Pressed(c.element), c.pressedAfterRelease) << c.element;
        if (!c.pressedAfterRelease) {
            EXPECT_TRUE(Normal(c.element)) << c.element;
        }
    }
}

TEST_F(MainWindowTest, CommandsWithTheirOwnEffects) {
    Click(Center("CloseButton"));
    EXPECT_EQ(dlg.closeRequests, 1);

    theApp.discRoot = "D:";
    Click(Center("BottomRightBack"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].file, "D:\\Anketa.rtf");
    EXPECT_EQ(opened[0].owner, dlg.m_hWnd);

    Click(Center("MinimizeButton"));
    EXPECT_TRUE(dlg.IsIconic());
}

TEST_F(MainWindowTest, HeldSpinButtonActsAfterHalfASecondThenEveryTenthAndOnceMoreAtTheRelease) {
    CSkinElement& text = E("AuthorText");
    const int step = text.range / 100;  // 18 rows of the author's text
    POINT button = Center("AuthorTextScrollDownButton");
    Press(button);
    Run(499);
    EXPECT_EQ(text.value, 0);
    Run(1);
    EXPECT_EQ(text.value, step);
    Run(100);
    EXPECT_EQ(text.value, 2 * step);
    Run(250);
    EXPECT_EQ(text.value, 4 * step);
    Release(button);
    EXPECT_EQ(text.value, 5 * step);
    Run(1000);
    EXPECT_EQ(text.value, 5 * step);  // the repeat ended with the release
}

TEST_F(MainWindowTest, HeldTreeScrollButtonScrollsTheTreeOnTheSameBeat) {
    Pump();
    ASSERT_TRUE(dlg.bookTree && dlg.bookTree->GetSafeHwnd());
    // Open every chapter so that the tree has lines enough to scroll.
    for (HTREEITEM i = dlg.bookTree->GetRootItem(); i; i = dlg.bookTree->GetNextSiblingItem(i))
        dlg.bookTree->Expand(i, TVE_EXPAND);
    Pump();
    ASSERT_GE(dlg.bookTree->GetScrollLimit(SB_VERT), 6);
    auto line = [this] { return dlg.bookTree->GetScrollPos(SB_VERT); };
    POINT button = Center("TreeScrollDownButton");
    Press(button);
    Run(499);
    EXPECT_EQ(line(), 0);
    Run(1);
    EXPECT_EQ(line(), 1);
    Run(300);
    EXPECT_EQ(line(), 4);
    Release(button);
    EXPECT_EQ(line(), 5);
    Run(1000);
    EXPECT_EQ(line(), 5);
    Click(button);  // a short click: one line
    EXPECT_EQ(line(), 6);

    // Only a drag of the thumb itself scrolls the tree: a drag elsewhere,
    // with the thumb's value standing anywhere, leaves the tree's line alone.
    CSkinElement& thumb = E("TreeScrollMover");
    ASSERT_TRUE(thumb.visible && thumb.currentImage);
    thumb.value = 50;
    Drag(Center("BookNameBack"));
    Pump();
    EXPECT_EQ(line(), 6);
}

// The side text scrolled by its buttons stays where it is when the window is
// dragged by its header, and the thumb's value agrees with its place.
TEST_F(MainWindowTest, TheSideTextStaysWhereItWasScrolledAfterAnyDrag) {
    CSkinElement& text = E("AuthorText");
    CSkinElement& thumb = E("AuthorTextScrollMover");
    CSkinElement& track = TrackOf(thumb);
    for (int i = 0; i < 30; ++i) Click(Center("AuthorTextScrollDownButton"));
    const std::int32_t scrolled = text.value;
    ASSERT_GT(scrolled, 0);
    const std::int32_t percent = scrolled * 100 / (text.range - text.height);
    EXPECT_EQ(thumb.value, percent);
    EXPECT_EQ(thumb.y, track.y + (track.height - thumb.height) * percent / 100);

    POINT header = At("FullWindowHeader", 200, 5);
    Press(header);
    Drag(POINT{header.x + 30, header.y + 10});
    Release(POINT{header.x + 30, header.y + 10});
    Pump();
    EXPECT_EQ(text.value, scrolled);

    // A drag of the thumb itself still scrolls the text to its value.
    POINT grab{thumb.x + 2, thumb.y + 2};
    Press(grab);
    Drag(POINT{grab.x, track.y + 2});
    Release(POINT{grab.x, track.y + 2});
    Pump();
    EXPECT_EQ(thumb.value, 0);
    EXPECT_EQ(text.value, 0);
}

TEST_F(MainWindowTest, ShortClickOnASpinButtonActsOnce) {
    CSkinElement& text = E("AuthorText");
    Click(Center("AuthorTextScrollDownButton"));
    EXPECT_EQ(text.value, text.range / 100);
    Run(1000);
    EXPECT_EQ(text.value, text.range / 100);
}

// Released outside the window, a button never sees its release; the next
// move without the left button gives its look back and ends its repeat.
TEST_F(MainWindowTest, ButtonReleasedOutsideTheWindowIsRestoredByTheNextMove) {
    Press(Center("StopButton"));
    EXPECT_TRUE(Pressed("StopButton"));
    Drag(Center("BookNameBack"));
    EXPECT_TRUE(Pressed("StopButton"));
    Move(Center("BookNameBack"));  // back in the window, no button down
    EXPECT_TRUE(Normal("StopButton"));
    // Or straight to the next press, without a move in between.
    Press(Center("StopButton"));
    Press(Center("BookNameBack"));
    EXPECT_TRUE(Normal("StopButton"));
    Release(Center("BookNameBack"));

    CSkinElement& text = E("AuthorText");
    Press(Center("AuthorTextScrollDownButton"));
    Run(600);
    std::int32_t before = text.value;
    EXPECT_EQ(before, 2 * (text.range / 100));
    Move(Center("BookNameBack"));
    Run(1000);
    EXPECT_EQ(text.value, before);
}

// A play button that shows its pressed picture because a track plays keeps it.
TEST_F(MainWindowTest, MoveAfterAnOutsideReleaseKeepsALookItDidNotPress) {
    CSkinElement& play = E("PlayButton");
    play.currentImage = play.pressedImage;
    Press(Center("PlayButton"));
    Move(Center("BookNameBack"));
    EXPECT_TRUE(Pressed("PlayButton"));
}

TEST_F(MainWindowTest, DraggedThumbsStopAtTheirOwnBounds) {
    // The volume track is 105 wide with a 25-wide thumb: 80 pixels of travel.
    struct Case {
        const char* thumb;
        int dx, dy;  // where the pointer is dragged, from the press point
        std::int32_t value;
        std::int32_t offset;  // of the thumb's edge from the track's
    } cases[] = {
        {"VolumeSliderMover", 79, 0, 79 * 100 / 80, 79},
        {"VolumeSliderMover", 80, 0, 0, 0},  // one more pixel: the thumb stays
        {"VolumeSliderMover", -1, 0, 0, 0},  // left of the track
        {"VolumeSliderMover", 40, 7, 50, 40},  // the track's last row
        {"VolumeSliderMover", 40, 8, 0, 0},    // below the track
        {"VolumeSliderMover", 40, -3, 0, 0},   // above the track
        {"AuthorTextScrollMover", 0, 235, 100, 235},
        {"AuthorTextScrollMover", 0, 236, 0, 0},
        {"AuthorTextScrollMover", 0, -1, 0, 0},  // above the track
        {"AuthorTextScrollMover", 6, 100, 100 * 100 / 235, 100},  // the column right of the track
        {"AuthorTextScrollMover", 7, 100, 0, 0},
        {"AuthorTextScrollMover", -2, 100, 100 * 100 / 235, 100},  // the track's first column
        {"AuthorTextScrollMover", -3, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.thumb << " " << c.dx << "," << c.dy);
        CSkinElement& thumb = E(c.thumb);
        CSkinElement& track = TrackOf(thumb);
        bool horizontal = thumb.kind == "HSliderMover";
        // Each case starts with the thumb at the start of its track (the
        // volume's stands at 100 after the start).
        Press(At(c.thumb, 2, 2));
        Drag(POINT{track.x + 2, track.y + 2});
        Release(At(c.thumb, 2, 2));
        Pump();
        POINT press = At(c.thumb, 2, 2);
        Press(press);
        EXPECT_EQ(dlg.captureName, c.thumb);
        Drag(POINT{press.x + c.dx, press.y + c.dy});
        EXPECT_EQ(thumb.value, c.value);
        EXPECT_EQ(horizontal ? thumb.x - track.x : thumb.y - track.y, c.offset);
        Release(At(c.thumb, 2, 2));
        EXPECT_EQ(dlg.captureName, "");
        EXPECT_TRUE(Normal(c.thumb));
        if (horizontal) {
            EXPECT_EQ(dlg.volume, c.value);
        }
    }
}

TEST_F(MainWindowTest, PositionThumbFollowsOnlyWithinTheTrackRows) {
    CSkinElement& thumb = ShowPositionThumb(1000);
    CSkinElement& track = TrackOf(thumb);
    POINT press = At("SongPositionMover", 3, 3);
    Press(press);
    Drag(POINT{press.x + 30, press.y});
    EXPECT_EQ(thumb.x, track.x + 30);
    Drag(POINT{press.x + 60, track.y - 1});
    EXPECT_EQ(thumb.x, track.x + 30);
    Drag(POINT{press.x + 60, track.y + track.height});
    EXPECT_EQ(thumb.x, track.x + 30);
    Drag(POINT{press.x + 60, track.y + track.height - 1});
    EXPECT_EQ(thumb.x, track.x + 60);
    Release(At("SongPositionMover", 3, 3));
    EXPECT_EQ(dlg.resumePosition, 60 * 1000 / (track.width - thumb.width));
}

TEST_F(MainWindowTest, ThumbDragEndsUnappliedOnReleaseOutsideOrAModifierKey) {
    struct Case {
        const char* what;
        unsigned modifier;  // during the drag; 0: released outside the thumb
    } cases[] = {{"release outside", 0}, {"shift", static_cast<unsigned>(MK_SHIFT)},
                 {"control", static_cast<unsigned>(MK_CONTROL)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dlg.volume = 100;
        CSkinElement& thumb = E("VolumeSliderMover");
        CSkinElement& track = TrackOf(thumb);
        thumb.x = track.x;
        thumb.value = 0;
        POINT press = At("VolumeSliderMover", 2, 2);
        Press(press);
        Drag(POINT{press.x + 40, press.y});
        EXPECT_EQ(thumb.value, 50);
        if (c.modifier == 0) {
            Release(Center("BookNameBack"));
            EXPECT_EQ(dlg.captureName, "VolumeSliderMover");
            EXPECT_TRUE(Pressed("VolumeSliderMover"));
            EXPECT_EQ(thumb.x, track.x + 40);
            Move(Center("BookNameBack"));
        } else {
            Drag(POINT{press.x + 50, press.y}, c.modifier);
            EXPECT_EQ(thumb.x, track.x + 40);
            EXPECT_EQ(dlg.captureName, "");
            Release(At("VolumeSliderMover", 2, 2));
        }
        EXPECT_EQ(dlg.captureName, "");
        EXPECT_EQ(dlg.volume, 100);
    }
}

TEST_F(MainWindowTest, ClickOnThePositionTrackSeeksUnclampedButNotOnTheThumb) {
    CSkinElement& thumb = ShowPositionThumb(1000);
    CSkinElement& track = E("SongPosition");
    const int travel = track.width - thumb.width;
    struct Case {
        int x;  // from the track's left edge
        std::int32_t seek;
    } cases[] = {
        {track.width - 1, (track.width - 1) * 1000 / travel},  // beyond the range, passed on as it is
        {100, 100 * 1000 / travel},
    };
    for (const Case& c : cases) {
        Click(POINT{track.x + c.x, track.y + 2});
        EXPECT_EQ(dlg.resumePosition, c.seek) << c.x;
        EXPECT_EQ(thumb.value, c.seek) << c.x;
        dlg.KillTimer(TIMER_TRACK_END);
    }
    EXPECT_GT((track.width - 1) * 1000 / travel, 1000);

    // On the thumb the track does not jump: the thumb's own release keeps
    // the place it already has.
    std::int32_t value = thumb.value, x = thumb.x;
    Click(POINT{thumb.x + thumb.width - 2, track.y + 2});
    EXPECT_EQ(thumb.value, value);
    EXPECT_EQ(thumb.x, x);
    EXPECT_EQ(dlg.resumePosition, value);
    dlg.KillTimer(TIMER_TRACK_END);
}

// The read-out tick moves the thumb but leaves its value behind: a click on
// the thumb does not seek (to that value or anywhere), a drag seeks to where
// it is released.
TEST_F(MainWindowTest, AClickOnThePositionThumbLeavesThePlaybackAlone) {
    CSkinElement& thumb = ShowPositionThumb(1000);
    CSkinElement& track = TrackOf(thumb);
    const int travel = track.width - thumb.width;
    thumb.x = track.x + 50;  // where the tick put it; the value stays 0
    dlg.resumePosition = 777;
    Click(At("SongPositionMover", 3, 3));
    EXPECT_EQ(dlg.resumePosition, 777);
    EXPECT_EQ(thumb.x, track.x + 50);
    EXPECT_TRUE(Normal("SongPositionMover"));

    POINT press = At("SongPositionMover", 3, 3);
    Press(press);
    Drag(POINT{press.x + 20, press.y});
    Release(POINT{press.x + 20, press.y});
    EXPECT_EQ(dlg.resumePosition, 70 * 1000 / travel);
    dlg.KillTimer(TIMER_TRACK_END);
}

TEST_F(MainWindowTest, OverlappingElementsAllTakeThePressButOneTheRelease) {
    CSkinElement& size = E("SwitchSizeButton");
    CSkinElement& minimize = E("MinimizeButton");  // later in the array
    minimize.x = size.x;
    minimize.y = size.y;
    Press(Center("SwitchSizeButton"));
    EXPECT_TRUE(Pressed("SwitchSizeButton"));
    EXPECT_TRUE(Pressed("MinimizeButton"));
    Release(Center("SwitchSizeButton"));
    EXPECT_EQ(size.value, 1);
    EXPECT_FALSE(dlg.IsIconic());
    EXPECT_TRUE(Pressed("MinimizeButton"));
}

TEST_F(MainWindowTest, SizeSwitchTwiceGivesTheFullSizeAndNeverMovesTheWindow) {
    const host::Rect where = Geometry();
    const std::vector<host::Rect> full = fake.Window(win)->region;
    Click(Center("SwitchSizeButton"));
    EXPECT_EQ(E("SwitchSizeButton").value, 1);
    EXPECT_NE(fake.Window(win)->region.size(), 0u);
    bool changed = fake.Window(win)->region.size() != full.size();
    for (std::size_t i = 0; !changed && i < full.size(); ++i)
        changed = fake.Window(win)->region[i].left != full[i].left || fake.Window(win)->region[i].top != full[i].top;
    EXPECT_TRUE(changed);
    EXPECT_EQ(Geometry().left, where.left);
    EXPECT_EQ(Geometry().top, where.top);
    Click(Center("SwitchSizeButton"));
    EXPECT_EQ(E("SwitchSizeButton").value, 0);
    ASSERT_EQ(fake.Window(win)->region.size(), full.size());
    for (std::size_t i = 0; i < full.size(); ++i) {
        EXPECT_EQ(fake.Window(win)->region[i].left, full[i].left);
        EXPECT_EQ(fake.Window(win)->region[i].top, full[i].top);
        EXPECT_EQ(fake.Window(win)->region[i].right, full[i].right);
        EXPECT_EQ(fake.Window(win)->region[i].bottom, full[i].bottom);
    }
    EXPECT_EQ(Geometry().left, where.left);
    EXPECT_EQ(Geometry().top, where.top);
}

TEST_F(MainWindowTest, HeaderDragMovesTheWindowWithThePointerUntilAMoveWithoutTheButton) {
    POINT p = Center("LeftField");
    Press(p);
    EXPECT_EQ(dlg.captureName, "LeftField");
    EXPECT_EQ(fake.Capture(), win);
    EXPECT_EQ(Shape(), Cursor::SizeAll);
    Drag(POINT{p.x + 30, p.y + 20});
    EXPECT_EQ(Geometry().left, kLeft + 30);
    EXPECT_EQ(Geometry().top, kTop + 20);
    EXPECT_EQ(Geometry().Width(), dlg.skin.skinWidth);
    Drag(POINT{p.x - 5, p.y + 1});  // the pointer's client place is kept, so offsets add up
    EXPECT_EQ(Geometry().left, kLeft + 25);
    EXPECT_EQ(Geometry().top, kTop + 21);
    Release(p);
    EXPECT_EQ(dlg.captureName, "LeftField");
    Move(p);
    EXPECT_EQ(dlg.captureName, "");
    EXPECT_EQ(fake.Capture(), 0u);
    Drag(POINT{p.x + 30, p.y});
    EXPECT_EQ(Geometry().left, kLeft + 25);
}

TEST_F(MainWindowTest, MovesWithTheLeftButtonElsewhereLeaveTheTextAlone) {
    // The text follows its thumb's value only while the thumb is dragged.
    E("AuthorTextScrollMover").value = 50;
    Drag(Center("BookNameBack"));
    EXPECT_EQ(E("AuthorText").value, 0);
}

}  // namespace
}  // namespace pointertest
