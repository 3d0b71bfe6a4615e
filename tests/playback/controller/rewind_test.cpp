// Resuming a little earlier: after a long pause and at the run's first
// start the place goes back 3 s, a bookmark starts at its own place, and the
// listener's setting turns it off. On the virtual clock.
#include "tests/playback/controller/controller_fixture.h"

namespace controllertest {

TEST_F(ControllerTest, ResumingAfterALongPauseOrAtTheFirstStartGoesBackThreeSeconds) {
    struct Case {
        const char* what;
        bool setting;
        std::uint64_t pauseMs;
        std::int32_t firstStartAt, firstExpected;  // the run's first start from a remembered place
        std::int32_t resumeBack;                   // frames the resume goes back
    };
    const Case cases[] = {
        {"short pause", true, 60 * 1000, 500, 425, 0},
        {"pause of just 5 min", true, 5 * 60 * 1000 - 100, 500, 425, 0},
        {"long pause", true, 5 * 60 * 1000 + 1000, 500, 425, 75},
        {"near the start", true, 6 * 60 * 1000, 30, 0, -1},
        {"setting off", false, 6 * 60 * 1000, 500, 500, 0},
    };
    dlg.trackLengths[Full("long.mp3")] = "1650";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TocEntry entry;
        entry.SetName("x");
        entry.SetPath("long.mp3");
        dlg.StopPlayback();
        dlg.startedThisRun = false;
        dlg.rewindOnResume = c.setting;
        dlg.resumePosition = c.firstStartAt;
        Start(entry);
        EXPECT_EQ(dlg.resumePosition, c.firstExpected);
        EXPECT_NEAR(dlg.GetPlayPosition(), c.firstExpected, 2);

        dlg.TogglePause();
        const std::int32_t paused = dlg.resumePosition;
        Run(c.pauseMs);
        dlg.TogglePause();
        const std::int32_t expected = c.resumeBack < 0 ? 0 : paused - c.resumeBack;
        EXPECT_EQ(dlg.resumePosition, expected);
        EXPECT_NEAR(dlg.GetPlayPosition(), expected, 2);
        // The track's end stays in step with the place it resumed from.
        const std::uint64_t resumed = fake.NowMs();
        EXPECT_EQ(RunUntilTimer(TIMER_TRACK_END, 80000) - resumed, std::uint64_t(1650 * 40 + 120 - expected * 40));
    }
}

TEST_F(ControllerTest, ABookmarkStartsAtItsOwnPlaceEvenAtTheFirstStart) {
    dlg.trackLengths[Full("long.mp3")] = "1650";
    TocEntry mark;
    mark.SetName("Закладки : x"_cp);
    mark.SetPath("long.mp3");
    mark.time = 500;
    dlg.chapterTitle = "Закладки"_cp;
    dlg.currentEntry = &mark;
    dlg.trackPath = mark.path;
    dlg.resumePosition = mark.time;
    // As a double-click on it: the chapter caption is the folder's.
    dlg.trackTitle = mark.name;
    dlg.PlayCurrentTrack();
    EXPECT_EQ(dlg.resumePosition, 500);
}

}  // namespace controllertest
