// The main window's play position while the outside player plays the book.
#include <functional>
#include <vector>

#include "tests/playback/controller/controller_fixture.h"
#include "tests/playback/winamp/fixture.h"

namespace controllertest {

host::fake::FakeHost ControllerTest::fake;
std::string ControllerTest::folder;

namespace {

// A stopped outside player reports -1: the window then shows the position
// it remembered; a playing one gives its own position in frames.
TEST_F(ControllerTest, OutsidePlayerPositionOrTheRememberedOne) {
    winampside::FakePlayer player;
    theMediaPlayer.useWinamp = 1;
    dlg.resumePosition = 1234;
    EXPECT_EQ(theMediaPlayer.GetPosition(), -1);
    EXPECT_EQ(dlg.GetPlayPosition(), 1234);
    theMediaPlayer.SetPosition(LONGLONG{40000} * 10000);  // 40 s
    theMediaPlayer.Play();
    std::int32_t frames = dlg.GetPlayPosition();
    EXPECT_GE(frames, 1000);  // 25 frames a second
    EXPECT_LT(frames, 1100);
    theMediaPlayer.useWinamp = 0;
}

// What reaches the outside player, in order, from each transport action
// (position polls left out): resuming jumps before and after the play
// command, a resume by the Play button only after it, a seek jumps and sets
// the volume without stopping.
TEST_F(ControllerTest, OutsidePlayerOrderOfTransportMessages) {
    using M = winampside::FakePlayer::Message;
    const M jumpResume{WM_USER, 250 * 40, WINAMP_USER_JUMP_TO_TIME};
    const M play{WM_COMMAND, WINAMP_COMMAND_PLAY, 0};
    const M stop{WM_COMMAND, WINAMP_COMMAND_STOP, 0};
    struct Case {
        const char* what;
        int paused;
        std::function<void(CPlayerDlg&)> run;
        std::vector<M> messages;
    } cases[] = {
        {"resume by Pause", 1, [](CPlayerDlg& d) { d.TogglePause(); }, {jumpResume, play, jumpResume}},
        {"resume by Play", 1, [](CPlayerDlg& d) { d.PlayCurrentTrack(); }, {play, jumpResume}},
        {"pause", 0, [](CPlayerDlg& d) { d.TogglePause(); }, {stop}},
        {"seek", 0, [](CPlayerDlg& d) { d.SeekTo(500); },
         {M{WM_USER, 500 * 40, WINAMP_USER_JUMP_TO_TIME}, M{WM_USER, 255, WINAMP_USER_SET_VOLUME}}},
        {"stop", 0, [](CPlayerDlg& d) { d.StopPlayback(); }, {stop}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        winampside::FakePlayer player;
        theMediaPlayer.useWinamp = 1;
        theMediaPlayer.currentFile = Full("one.mp3");
        dlg.trackLengths[Full("one.mp3")] = "1500";
        dlg.trackPath = "one.mp3";
        dlg.currentEntry = nullptr;
        dlg.volume = 100;
        dlg.paused = c.paused;
        dlg.resumePosition = 250;
        Thumb()->currentImage = Thumb()->normalImage;  // a track is loaded
        c.run(dlg);
        std::vector<M> got;
        for (const M& m : player.Log())
            if (!(m.msg == WM_USER && m.lParam == WINAMP_USER_GET_POSITION)) got.push_back(m);
        EXPECT_EQ(got, c.messages);
        dlg.StopPlayback();
        theMediaPlayer.useWinamp = 0;
    }
}

// The read-out with the outside player: the time left at its position
// while it plays, at the remembered place while paused (it then reports
// none), and after a stop the start of the track, where Play begins.
TEST_F(ControllerTest, OutsidePlayerReadOutTellsThePlace) {
    winampside::FakePlayer player;
    theMediaPlayer.useWinamp = 1;
    theMediaPlayer.currentFile = Full("one.mp3");
    dlg.trackLengths[Full("one.mp3")] = "1500";
    dlg.trackPath = "one.mp3";
    dlg.currentEntry = &one;
    dlg.readOutRemaining = true;
    Thumb()->currentImage = Thumb()->normalImage;  // a track is loaded
    theMediaPlayer.SetPosition(LONGLONG{40000} * 10000);  // 40 s
    theMediaPlayer.Play();
    dlg.OnTimer(TIMER_POSITION);
    ASSERT_EQ(dlg.readOutShown.substr(0, 4), "-00:");
    const int left = std::stoi(dlg.readOutShown.substr(4));
    EXPECT_GE(left, 16);
    EXPECT_LE(left, 20);

    dlg.TogglePause();
    ASSERT_EQ(theMediaPlayer.GetPosition(), -1);
    dlg.OnTimer(TIMER_POSITION);
    EXPECT_EQ(dlg.readOutShown, dlg.ReadOutText("one.mp3", dlg.resumePosition));
    EXPECT_GE(dlg.resumePosition, 1000);

    dlg.StopPlayback();
    dlg.Compose();
    EXPECT_EQ(dlg.readOutShown, "-01:00") << "the whole track, from its start";
    EXPECT_EQ(dlg.idleThumbX, E("SongPosition").x);
    theMediaPlayer.useWinamp = 0;
}

}  // namespace
}  // namespace controllertest
