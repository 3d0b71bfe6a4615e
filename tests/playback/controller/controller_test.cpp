#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/base/cp1251.h"
#include "tests/playback/controller/controller_fixture.h"

namespace controllertest {

namespace {

// A delay of zero is the platform's shortest timer.
constexpr std::uint64_t kAtOnce = 10;

enum class State { Stopped, Playing, Paused };

const char* Name(State s) { return s == State::Stopped ? "stopped" : s == State::Playing ? "playing" : "paused"; }

}  // namespace

TEST_F(ControllerTest, TrackPathsHangBelowTheDiscRoot) {
    const std::string root = theApp.discRoot;
    EXPECT_EQ(dlg.MakeTrackPath("a\\01.mp3"), root + "\\a\\01.mp3");
    EXPECT_EQ(dlg.MakeTrackPath("\\a\\01.mp3"), root + "\\a\\01.mp3");
    EXPECT_EQ(dlg.MakeTrackPath(""), root + "\\");
}

TEST_F(ControllerTest, TrackLengthIsAskedOnceAndAFailedOneIsAskedAgain) {
    const std::string full = Full("late.mp3");
    std::uint64_t before = fake.NowMs();
    EXPECT_EQ(dlg.GetTrackLength(full), 0);
    EXPECT_EQ(fake.NowMs() - before, 0u) << "a missing file has no length to wait for";
    EXPECT_EQ(dlg.trackLengths[full], "0") << "the failure is stored";

    // The file appears: the stored failure does not stand in the way.
    soundtest::MakeMp3("late.mp3", 2.0, {"-b", "128"});
    before = fake.NowMs();
    std::int32_t frames = dlg.GetTrackLength(full);
    EXPECT_NEAR(frames, 50, 1);
    EXPECT_EQ(fake.NowMs(), before) << "answered at the first try";
    EXPECT_EQ(dlg.trackLengths[full], std::to_string(frames));

    // A good length is served from the cache, even when the file goes.
    std::filesystem::remove(folder + "/late.mp3");
    EXPECT_EQ(dlg.GetTrackLength(full), frames);
    EXPECT_EQ(fake.NowMs(), before);
}

TEST_F(ControllerTest, StartShowsTheThumbPressesPlayAndOpensTheFile) {
    Start(one);
    EXPECT_EQ(dlg.trackPath, "one.mp3");
    EXPECT_EQ(dlg.trackTitle, one.name);
    EXPECT_EQ(theMediaPlayer.currentFile, Full("one.mp3"));
    ASSERT_NE(theMediaPlayer.pMC, nullptr);
    EXPECT_EQ(Thumb()->currentImage, Thumb()->normalImage);
    EXPECT_NEAR(Thumb()->range, 75, 1);
    EXPECT_EQ(Thumb()->value, 0);
    EXPECT_TRUE(Pressed("PlayButton"));
    EXPECT_TRUE(Normal("PauseButton"));
}

TEST_F(ControllerTest, NothingHappensWithoutATrackOrWithAChapter) {
    dlg.PlayCurrentTrack();  // no track
    EXPECT_TRUE(theMediaPlayer.currentFile.empty());
    EXPECT_EQ(Thumb()->currentImage, nullptr);

    // A chapter entry stops what plays, hides the thumb and plays nothing.
    Start(one);
    TocEntry chapter;
    chapter.SetName("Глава"_cp);
    dlg.currentEntry = &chapter;
    dlg.PlayCurrentTrack();
    EXPECT_EQ(Thumb()->currentImage, nullptr);
    EXPECT_TRUE(dlg.trackPath.empty());
    EXPECT_EQ(TimersFiredDuring(2000), std::vector<UINT_PTR>{});
}

// Every transport action in every state: the state it leaves and the timers
// that run afterwards (track length 25 frames, so the end comes within 2 s).
TEST_F(ControllerTest, StateTable) {
    struct Case {
        State from;
        const char* action;
        State to;
        std::vector<UINT_PTR> timers;
    } cases[] = {
        {State::Stopped, "play", State::Playing, {1, 2}},
        {State::Stopped, "pause", State::Stopped, {}},
        {State::Stopped, "stop", State::Stopped, {}},
        {State::Stopped, "seek", State::Stopped, {}},
        {State::Playing, "play", State::Playing, {1, 2}},
        {State::Playing, "pause", State::Paused, {1}},
        {State::Playing, "stop", State::Stopped, {}},
        {State::Playing, "seek", State::Playing, {1, 2}},
        {State::Paused, "play", State::Playing, {1, 2}},
        {State::Paused, "pause", State::Playing, {1, 2}},
        {State::Paused, "stop", State::Stopped, {}},
        // Seeking keeps the paused flag, but the graph is opened and run again.
        {State::Paused, "seek", State::Paused, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Name(c.from)) + " + " + c.action);
        dlg.StopPlayback();
        dlg.trackLengths[Full("one.mp3")] = "25";
        if (c.from != State::Stopped) Start(one);
        if (c.from == State::Paused) dlg.TogglePause();

        std::string action = c.action;
        if (action == "play") Start(one);
        if (action == "pause") dlg.TogglePause();
        if (action == "stop") dlg.StopPlayback();
        if (action == "seek") dlg.SeekTo(10);

        switch (c.to) {
        case State::Stopped:
            EXPECT_EQ(dlg.paused, 0);
            EXPECT_EQ(Thumb()->currentImage, nullptr);
            EXPECT_TRUE(Normal("PlayButton") && Normal("PauseButton"));
            break;
        case State::Playing:
            EXPECT_EQ(dlg.paused, 0);
            EXPECT_EQ(Thumb()->currentImage, Thumb()->normalImage);
            EXPECT_TRUE(Pressed("PlayButton") && Normal("PauseButton"));
            break;
        case State::Paused:
            EXPECT_EQ(dlg.paused, 1);
            EXPECT_EQ(Thumb()->currentImage, Thumb()->normalImage);
            EXPECT_TRUE(Normal("PlayButton") && Pressed("PauseButton"));
            break;
        }
        EXPECT_EQ(TimersFiredDuring(2000), c.timers);
    }
}

TEST_F(ControllerTest, PauseRemembersThePositionAndResumeStartsThere) {
    dlg.trackLengths[Full("long.mp3")] = "1500";
    TocEntry entry;
    entry.SetName("x");
    entry.SetPath("long.mp3");
    Start(entry);
    dlg.SeekTo(40);
    dlg.TogglePause();
    std::int32_t remembered = dlg.resumePosition;
    EXPECT_GE(remembered, 40);
    EXPECT_LT(remembered, 40 + 25);
    EXPECT_EQ(dlg.GetPlayPosition(), remembered) << "a stopped graph keeps its place";

    dlg.TogglePause();  // resume: a fresh graph at the remembered place
    EXPECT_EQ(dlg.paused, 0);
    EXPECT_GE(dlg.GetPlayPosition(), remembered - 1);
    std::uint64_t resumed = fake.NowMs();
    EXPECT_EQ(RunUntilTimer(2, 70000) - resumed, std::uint64_t(1500 * 40 + 120 - remembered * 40));
}

TEST_F(ControllerTest, TransportDoesNothingWithNothingLoaded) {
    struct Case {
        const char* action;
        std::function<void(CPlayerDlg&)> run;
    } cases[] = {
        {"pause", [](CPlayerDlg& d) { d.TogglePause(); }},
        {"seek", [](CPlayerDlg& d) { d.SeekTo(100); }},
        {"forward", [](CPlayerDlg& d) { d.SkipForward(); }},
        {"back", [](CPlayerDlg& d) { d.SkipBack(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        dlg.StopPlayback();
        dlg.trackPath = "one.mp3";
        dlg.SetTimer(TIMER_TRACK_END, 300);  // seeking kills it even so
        c.run(dlg);
        EXPECT_EQ(dlg.paused, 0);
        EXPECT_EQ(dlg.resumePosition, 0);
        EXPECT_EQ(theMediaPlayer.pGB, nullptr);
        EXPECT_EQ(TimersFiredDuring(1000), std::vector<UINT_PTR>{}) << "the end-of-track timer is killed first";
    }
}

TEST_F(ControllerTest, SkipsMoveFiveSecondsAndNotBeforeTheStart) {
    dlg.trackLengths[Full("long.mp3")] = "1500";
    TocEntry entry;
    entry.SetName("x");
    entry.SetPath("long.mp3");
    Start(entry);
    dlg.SkipBack();  // within the first 125 frames
    EXPECT_EQ(dlg.resumePosition, 0);
    EXPECT_EQ(Thumb()->value, 0);
    EXPECT_LT(dlg.GetPlayPosition(), 25);

    dlg.SkipForward();
    std::int32_t forward = dlg.resumePosition;
    EXPECT_GE(forward, 125);
    EXPECT_LT(forward, 125 + 25);
    EXPECT_EQ(Thumb()->value, forward);

    dlg.SkipBack();
    EXPECT_GE(dlg.resumePosition, forward - 125);
    EXPECT_LT(dlg.resumePosition, forward - 125 + 25);
}

TEST_F(ControllerTest, VolumeReachesTheGraphInHundredthsOfDecibel) {
    Start(one);
    ASSERT_NE(theMediaPlayer.pBA, nullptr);
    struct Case {
        std::int32_t volume;
        LONG hundredths;
    } cases[] = {{100, 0}, {75, -416}, {50, -1003}, {25, -2006}, {10, -3333}, {1, -6666}, {0, -10000}};
    for (const Case& c : cases) {
        dlg.SetVolume(c.volume);
        LONG got = 1;
        theMediaPlayer.pBA->get_Volume(&got);
        EXPECT_EQ(got, c.hundredths) << c.volume;
        EXPECT_EQ(dlg.volume, c.volume);
    }
    // Seeking applies the remembered volume to the fresh graph.
    dlg.SetVolume(50);
    dlg.SeekTo(10);
    LONG got = 1;
    theMediaPlayer.pBA->get_Volume(&got);
    EXPECT_EQ(got, -1003);
}

// The end of a track comes exactly when its rest has been played, with 120 ms
// of margin from a start and 40 ms from a seek; a rest of zero or less ends
// the track at once.
TEST_F(ControllerTest, TrackEndDelays) {
    struct Case {
        const char* what;
        const char* length;  // stored in the cache; "0" is a length not learned
        std::int32_t resumeAt;
        std::int32_t seekTo;  // -1: no seek
        std::uint64_t delay;
    } cases[] = {
        {"start at 0", "1500", 0, -1, 60120},
        {"seek to 1000", "1500", 0, 1000, 20040},
        {"start at a resume position", "1500", 500, -1, 40120},
        {"seek to the last frame", "1500", 0, 1500, 40},
        {"seek past the end", "1500", 0, 1600, kAtOnce},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dlg.StopPlayback();
        const char* file = "long.mp3";
        const std::string full = Full(file);
        dlg.trackLengths[full] = c.length;
        TocEntry entry;
        entry.SetName("x");
        entry.SetPath(file);
        dlg.resumePosition = c.resumeAt;
        Start(entry);
        if (c.seekTo >= 0) dlg.SeekTo(c.seekTo);
        std::uint64_t armed = fake.NowMs();
        std::uint64_t fired = RunUntilTimer(TIMER_TRACK_END, 70000);
        ASSERT_NE(fired, 0u);
        EXPECT_EQ(fired - armed, c.delay);
        dlg.currentEntry = nullptr;
    }
}

TEST_F(ControllerTest, ReadOutTicksEveryHalfSecondAndMovesTheThumb) {
    dlg.trackLengths[Full("one.mp3")] = "100";
    Start(one);
    std::uint64_t started = fake.NowMs();
    Run(2100);
    std::vector<std::uint64_t> at;
    for (const Tick& t : dlg.ticks)
        if (t.id == TIMER_POSITION) at.push_back(t.at - started);
    EXPECT_EQ(at, (std::vector<std::uint64_t>{500, 1000, 1500, 2000}));

    // Paused at a known place, the thumb stands where its value puts it.
    dlg.SeekTo(50);
    dlg.TogglePause();
    CSkinElement& thumb = *Thumb();
    CSkinElement& bar = dlg.elements().ElementAt(thumb.link);
    const std::int32_t p = dlg.GetPlayPosition();
    const std::int32_t expected = bar.x + (bar.width - thumb.width) * p / thumb.range;

    // While the listener drags it, the tick leaves it under the pointer.
    dlg.captureName = "SongPositionMover";
    ASSERT_GT(expected, bar.x + 1);
    thumb.x = bar.x + 1;
    Run(600);
    EXPECT_EQ(thumb.x, bar.x + 1);
    dlg.captureName.clear();
    Run(600);
    EXPECT_EQ(thumb.x, expected);
}

TEST_F(ControllerTest, TheThumbStaysWhenTheLengthIsUnknown) {
    // A shown thumb without a length: the read-out tick moves nothing.
    CSkinElement& thumb = *Thumb();
    thumb.currentImage = thumb.normalImage;
    thumb.range = 0;
    const std::int32_t somewhere = dlg.elements().ElementAt(thumb.link).x + 5;  // inside the bar
    thumb.x = somewhere;
    dlg.SetTimer(TIMER_POSITION, 500);
    Run(600);
    EXPECT_EQ(thumb.x, somewhere);
    dlg.KillTimer(TIMER_POSITION);
}

// Without the disc's filter no graph can be built: the start stops, keeps
// the place, says why on stderr every time and shows one message box.
TEST_F(ControllerTest, SilenceIsToldOnStderrEveryTimeAndOnceInABox) {
    com::RegisterClass(CLSID_Orvoaudio, [](REFIID, void** out) {
        *out = nullptr;
        return E_FAIL;
    });
    const std::size_t boxes = fake.MessageBoxes().size();
    for (int i = 0; i < 2; ++i) {
        dlg.resumePosition = 12;
        testing::internal::CaptureStderr();
        Start(one);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("orvoaudio.ax is not registered"), std::string::npos) << err;
        EXPECT_EQ(Thumb()->currentImage, nullptr);
        EXPECT_EQ(dlg.resumePosition, 12);
        EXPECT_EQ(TimersFiredDuring(1000), std::vector<UINT_PTR>{});
    }
    ASSERT_EQ(fake.MessageBoxes().size() - boxes, 1u);
    EXPECT_EQ(fake.MessageBoxes().back().params.text,
              "Звук не воспроизводится: запись на диске не читается или нет звукового устройства.");
}

// A track that cannot be played (missing, empty, no sound file) is answered
// at once, without polls for a length: it stops there, keeps the place to
// start from, says so on stderr every time and once in a message box.
TEST_F(ControllerTest, AnUnplayableTrackStopsAtOnceAndIsToldOnce) {
    std::filesystem::create_directories(folder + "/bad");
    { std::FILE* f = std::fopen((folder + "/bad/empty.mp3").c_str(), "w"); if (f) std::fclose(f); }
    { std::FILE* f = std::fopen((folder + "/bad/text.mp3").c_str(), "w");
      if (f) { std::fputs("This is a text file, not a sound.\r\n", f); std::fclose(f); } }
    const std::size_t boxes = fake.MessageBoxes().size();
    int lines = 0;
    for (const char* file : {"bad\\missing.mp3", "bad\\empty.mp3", "bad\\text.mp3"}) {
        SCOPED_TRACE(file);
        TocEntry entry;
        entry.SetName("x");
        entry.SetPath(file);
        dlg.resumePosition = 33;
        const std::uint64_t before = fake.NowMs();
        testing::internal::CaptureStderr();
        Start(entry);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fake.NowMs() - before, 80u) << "the settle before the start, and no wait for a length";
        EXPECT_NE(err.find("nothing can be heard"), std::string::npos) << err;
        lines += static_cast<int>(std::count(err.begin(), err.end(), '\n'));
        EXPECT_EQ(Thumb()->currentImage, nullptr);
        EXPECT_TRUE(Normal("PlayButton"));
        EXPECT_EQ(dlg.resumePosition, 33) << "the place is kept";
        EXPECT_EQ(TimersFiredDuring(2000), std::vector<UINT_PTR>{});
        dlg.currentEntry = nullptr;
    }
    EXPECT_EQ(lines, 3) << "one line each time";
    EXPECT_EQ(fake.MessageBoxes().size() - boxes, 1u) << "one message box per run";

    // Not handed to the outside player either: without its window, an Open
    // would have said "Winamp closed!" and given up the outside player.
    theMediaPlayer.useWinamp = 1;
    TocEntry missing;
    missing.SetName("x");
    missing.SetPath("bad\\missing.mp3");
    testing::internal::CaptureStderr();
    Start(missing);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(theMediaPlayer.useWinamp, 1);
    EXPECT_EQ(fake.MessageBoxes().size() - boxes, 1u);
    theMediaPlayer.useWinamp = 0;
}

}  // namespace controllertest
