// The playback speed on the virtual clock: the track's end comes after the
// book time left divided by the speed, a change mid-track re-arms it, seeks
// and a pause keep the speed, the graph's place is book time, and the sleep
// timer's minutes are minutes of the book.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "tests/playback/controller/controller_fixture.h"

namespace controllertest {

class SpeedTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        dlg.trackLengths[Full("long.mp3")] = "1650";  // 66 s
        longTrack.SetName("x");
        longTrack.SetPath("long.mp3");
        dlg.rewindOnResume = false;
    }
    void TearDown() override {
        dlg.ApplySpeed(100, false);
        ControllerTest::TearDown();
    }
    // Virtual milliseconds from now until the track's end fires.
    std::uint64_t UntilTrackEnd() {
        const std::uint64_t from = fake.NowMs();
        const std::uint64_t at = RunUntilTimer(TIMER_TRACK_END, 200000);
        return at ? at - from : 0;
    }
    double GraphRate() {
        double rate = 0;
        if (theMediaPlayer.pMS) theMediaPlayer.pMS->GetRate(&rate);
        return rate;
    }
    TocEntry longTrack;
};

TEST_F(SpeedTest, TheTrackEndsAfterTheBookTimeLeftDividedByTheSpeed) {
    struct Case {
        int percent;
        std::int32_t from;
        std::uint64_t wallMs;  // the book's ms left / speed, and the start's 120 ms of margin
    } cases[] = {
        {200, 0, 66000 / 2 + 120},
        {75, 900, 30000 * 4 / 3 + 120},
        {125, 400, 50000 * 4 / 5 + 120},
        {100, 1000, 26000 + 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        dlg.StopPlayback();
        dlg.ApplySpeed(c.percent, false);
        dlg.resumePosition = c.from;
        Start(longTrack);
        EXPECT_EQ(GraphRate(), c.percent / 100.0) << "the new graph plays at the speed";
        EXPECT_EQ(UntilTrackEnd(), c.wallMs);
    }
}

TEST_F(SpeedTest, AChangeMidTrackReArmsTheEndAndSeeksAndPausesKeepTheSpeed) {
    Start(longTrack);
    Run(1000);
    dlg.ApplySpeed(200, false);
    const std::int32_t at = dlg.GetPlayPosition();
    EXPECT_EQ(GraphRate(), 2.0) << "the running graph changed its rate";
    // From the place at the change: what is left at 2x, and a seek's 40 ms.
    EXPECT_NEAR(static_cast<double>(UntilTrackEnd()), (1650 - at) * 20 + 40, 3 * 20);

    dlg.SeekTo(1000);
    EXPECT_EQ(GraphRate(), 2.0);
    EXPECT_EQ(UntilTrackEnd(), 650u * 20 + 40);

    // The graph's place is book time: it runs at twice the wall clock.
    dlg.SeekTo(300);
    const auto wallFrom = std::chrono::steady_clock::now();
    const std::int32_t from = dlg.GetPlayPosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallFrom).count();
    EXPECT_NEAR((dlg.GetPlayPosition() - from) * 0.04 / wall, 2.0, 0.25);

    // Paused, the speed changed back to 1x, resumed: the fresh graph and the
    // end follow the speed chosen during the pause.
    dlg.TogglePause();
    const std::int32_t paused = dlg.resumePosition;
    dlg.ApplySpeed(100, false);
    EXPECT_EQ(dlg.paused, 1) << "a change during a pause does not resume";
    dlg.TogglePause();
    EXPECT_EQ(GraphRate(), 1.0);
    EXPECT_EQ(UntilTrackEnd(), static_cast<std::uint64_t>(1650 - paused) * 40 + 120);
    dlg.TogglePause();
    dlg.ApplySpeed(200, false);
    dlg.TogglePause();
    EXPECT_EQ(GraphRate(), 2.0) << "resumed at 2x";
    EXPECT_NEAR(dlg.GetPlayPosition(), dlg.resumePosition, 3);

    // Paused at 1x (a graph without the time stretch), 1.5x chosen, resumed with
    // the Play button: a new graph at the place and the speed.
    dlg.ApplySpeed(100, false);
    dlg.SeekTo(600);
    dlg.TogglePause();
    const std::int32_t place = dlg.resumePosition;
    dlg.ApplySpeed(150, false);
    EXPECT_EQ(dlg.GetPlayPosition(), place) << "the read-out keeps the place";
    dlg.PlayCurrentTrack();
    EXPECT_EQ(dlg.paused, 0);
    EXPECT_EQ(GraphRate(), 1.5);
    EXPECT_NEAR(dlg.GetPlayPosition(), place, 3);
    EXPECT_EQ(UntilTrackEnd(), static_cast<std::uint64_t>(std::llround((1650 - place) * 40 / 1.5)) + 120);
}

TEST_F(SpeedTest, TheSleepTimersMinutesAreMinutesOfTheBook) {
    setenv("VELLORA_SLEEP_MINUTE_MS", "2000", 1);  // 15 "minutes" are 30 s
    dlg.ApplySpeed(200, false);
    Start(longTrack);
    dlg.ArmSleep(15);
    const std::uint64_t from = fake.NowMs();
    const std::uint64_t until = from + 40000;
    fake.At(until, [] {});
    user::RunModalLoop([&] { return dlg.paused == 1 || fake.NowMs() >= until; });
    unsetenv("VELLORA_SLEEP_MINUTE_MS");
    ASSERT_EQ(dlg.paused, 1);
    EXPECT_NEAR(static_cast<double>(fake.NowMs() - from), 15000, 300) << "30 s of the book at 2x";
}

}  // namespace controllertest
