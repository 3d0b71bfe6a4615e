// The sleep timer on the virtual clock: the fade's steps in the graph while
// the slider stays, the pause 10 s back, the end-of-track mode, a pause that
// holds the minutes, and the stop or "off" that disarm it.
#include <cstdlib>

#include "tests/playback/controller/controller_fixture.h"

namespace controllertest {

class SleepTest : public ControllerTest {
protected:
    void SetUp() override {
        setenv("VELLORA_SLEEP_MINUTE_MS", "2000", 1);  // 15 "minutes" are 30 s
        ControllerTest::SetUp();
        dlg.trackLengths[Full("long.mp3")] = "1650";
        longTrack.SetName("x");
        longTrack.SetPath("long.mp3");
        dlg.rewindOnResume = false;
        dlg.SetVolume(80);
    }
    void TearDown() override {
        ControllerTest::TearDown();
        unsetenv("VELLORA_SLEEP_MINUTE_MS");
    }
    LONG GraphVolume() {
        LONG got = 1;
        if (theMediaPlayer.pBA) theMediaPlayer.pBA->get_Volume(&got);
        return got;
    }
    // The graph's volume at each sleep tick from now until the timer pauses
    // (at most limit ms).
    std::vector<LONG> VolumesUntilAsleep(std::uint64_t limit) {
        std::vector<LONG> seen;
        dlg.onTimer = [&](UINT_PTR id) {
            if (id == TIMER_SLEEP) seen.push_back(GraphVolume());
        };
        const std::uint64_t until = fake.NowMs() + limit;
        fake.At(until, [] {});
        user::RunModalLoop([&] { return dlg.paused == 1 || fake.NowMs() >= until; });
        dlg.onTimer = nullptr;
        return seen;
    }
    static constexpr LONG kSlider80 = -323;  // the graph's volume for 80
    TocEntry longTrack;
};

TEST_F(SleepTest, MinutesFadeTheLastTenSecondsThenPauseTenSecondsBack) {
    Start(longTrack);
    ASSERT_EQ(GraphVolume(), kSlider80);
    dlg.ArmSleep(15);
    EXPECT_EQ(dlg.SleepMarkText(), "Сон: 15 мин"_cp);
    Run(20000);
    EXPECT_EQ(GraphVolume(), kSlider80) << "full until the last 10 s";
    EXPECT_EQ(dlg.SleepMarkText(), "Сон: 6 мин"_cp) << "minutes left, rounded up";
    const std::uint64_t fadeFrom = fake.NowMs();
    std::vector<LONG> steps;
    dlg.onTimer = [&](UINT_PTR id) {
        if (id == TIMER_SLEEP) steps.push_back(GraphVolume());
    };
    Run(9000);
    // The graph's place follows the wall clock, not the virtual one: a seek
    // puts it where 29 s of listening would be; the fade holds over it.
    const LONG faded = GraphVolume();
    dlg.SeekTo(29 * 25);
    EXPECT_EQ(GraphVolume(), faded);
    const std::vector<LONG> rest = VolumesUntilAsleep(5000);
    steps.insert(steps.end(), rest.begin(), rest.end());
    ASSERT_EQ(dlg.paused, 1);
    EXPECT_NEAR(static_cast<double>(fake.NowMs() - fadeFrom), 10000, 300) << "asleep at 30 s";
    // A step every 250 ms, each lower than the one before, down to near silence.
    ASSERT_GE(steps.size(), 40u);
    for (std::size_t i = 2; i < steps.size(); ++i) EXPECT_LT(steps[i], steps[i - 1]) << i;
    EXPECT_LT(steps.back(), -5000);
    EXPECT_EQ(dlg.volume, 80) << "the slider never moves";
    // Paused 10 s before the place, the slider's volume back, disarmed.
    EXPECT_NEAR(dlg.resumePosition, 29 * 25 - 250, 10);
    EXPECT_EQ(dlg.sleepChoice, 0);
    EXPECT_EQ(dlg.SleepMarkText(), "");
    dlg.TogglePause();
    EXPECT_EQ(dlg.paused, 0);
    EXPECT_NEAR(dlg.GetPlayPosition(), 29 * 25 - 250, 10);
    EXPECT_EQ(GraphVolume(), kSlider80);
}

TEST_F(SleepTest, AtTheEndOfTheTrackItFadesAndPausesInPlaceOfTheNextTrack) {
    Start(longTrack);
    dlg.ArmSleep(-1);
    EXPECT_EQ(dlg.SleepMarkText(), "Сон: 2 мин"_cp) << "66 s left";
    // The place set by seeks (the graph's place follows the wall clock).
    struct Step {
        int secondsLeft;
        LONG volume;  // the graph's: the slider's 80 scaled by the time left of 10 s
    } steps[] = {{15, kSlider80}, {8, -647}, {5, -1326}, {2, -2652}};
    for (const Step& step : steps) {
        dlg.SeekTo(1650 - step.secondsLeft * 25);
        EXPECT_NEAR(GraphVolume(), step.volume, 40) << step.secondsLeft;
        Run(300);
        EXPECT_NEAR(GraphVolume(), step.volume, 40) << step.secondsLeft;
        EXPECT_EQ(dlg.volume, 80);
    }
    RunUntilTimer(TIMER_TRACK_END, 3000);
    ASSERT_EQ(dlg.paused, 1);
    EXPECT_EQ(dlg.trackPath, "long.mp3") << "no next track";
    EXPECT_EQ(dlg.resumePosition, 1650 - 250) << "10 s before the track's end";
    EXPECT_EQ(dlg.GetPlayPosition(), 1650 - 250) << "the read-out's place";
    EXPECT_EQ(dlg.sleepChoice, 0);
    Run(5000);
    EXPECT_EQ(dlg.paused, 1);
    dlg.TogglePause();
    EXPECT_NEAR(dlg.GetPlayPosition(), 1650 - 250, 2);
    EXPECT_EQ(GraphVolume(), kSlider80);
}

TEST_F(SleepTest, APauseHoldsTheMinutesAndAStopOrOffDisarms) {
    Start(longTrack);
    dlg.ArmSleep(15);
    Run(25000);  // fading now
    ASSERT_TRUE(dlg.sleepFading);
    dlg.TogglePause();  // the listener pauses during the fade
    EXPECT_EQ(GraphVolume(), kSlider80);
    Run(60000);
    EXPECT_EQ(dlg.sleepChoice, 15) << "still armed";
    dlg.TogglePause();
    const std::vector<LONG> steps = VolumesUntilAsleep(10000);
    EXPECT_EQ(dlg.paused, 1) << "the rest of the time after the resume";
    EXPECT_LE(steps.size(), 22u);

    struct Case {
        const char* what;
        void (*disarm)(CPlayerDlg&);
    } cases[] = {
        {"stop", [](CPlayerDlg& d) { d.StopPlayback(); }},
        {"off", [](CPlayerDlg& d) { d.ArmSleep(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dlg.StopPlayback();
        dlg.resumePosition = 0;
        Start(longTrack);
        dlg.ArmSleep(15);
        Run(25000);
        ASSERT_TRUE(dlg.sleepFading);
        c.disarm(dlg);
        EXPECT_EQ(dlg.sleepChoice, 0);
        EXPECT_EQ(dlg.SleepMarkText(), "");
        if (dlg.paused == 0 && !theMediaPlayer.currentFile.empty()) {
            EXPECT_EQ(GraphVolume(), kSlider80);
        }
        Run(10000);
        EXPECT_EQ(dlg.paused, 0) << "no pause comes";
    }
}

}  // namespace controllertest

namespace controllertest {

// The control bar's menu lists the timer's choices with the armed one
// checked; choosing arms it, "off" disarms, and nothing is kept for the
// next run.
TEST_F(SleepTest, TheControlBarsMenuArmsAndShowsTheChoice) {
    Start(longTrack);
    POINT play{285, 461};
    dlg.ClientToScreen(&play);
    auto choose = [&](UINT command) {
        fake.AnswerMenu(command);
        EXPECT_TRUE(dlg.ShowPlayerMenu(play));
        return fake.Menus().back().items;
    };
    auto items = choose(ID_SLEEP_OFF + 2);
    std::vector<std::string> texts;
    for (const auto& item : items) {
        if (item.command < ID_SLEEP_OFF || item.command > ID_SLEEP_OFF + 5) continue;
        texts.push_back(item.text);
        EXPECT_EQ(item.checked, item.command == ID_SLEEP_OFF) << item.text;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Таймер сна выключен", "Уснуть через 15 минут", "Уснуть через 30 минут",
                                               "Уснуть через 45 минут", "Уснуть через 60 минут",
                                               "Уснуть в конце трека"}));
    EXPECT_EQ(dlg.sleepChoice, 30);
    EXPECT_EQ(dlg.SleepMarkText(), "Сон: 30 мин"_cp);
    items = choose(ID_SLEEP_OFF + 5);
    for (const auto& item : items) {
        if (item.command == ID_SLEEP_OFF + 2) {
            EXPECT_TRUE(item.checked) << "the armed choice";
        }
    }
    EXPECT_EQ(dlg.sleepChoice, -1);
    choose(ID_SLEEP_OFF);
    EXPECT_EQ(dlg.sleepChoice, 0);
    EXPECT_EQ(theApp.GetProfileInt("QZ-MP3-417_Player", "Sleep", 7), 7u) << "not remembered";
}

}  // namespace controllertest
