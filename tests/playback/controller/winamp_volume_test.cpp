// The volume through the outside player: the stand-in runs as a process of
// its own and reports the level it was given.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "platform/foreign/foreign.h"
#include "playback/WinampApi.h"
#include "standins/winamp/private.h"
#include "tests/playback/controller/controller_fixture.h"

namespace controllertest {

namespace {

class OutsidePlayerVolume : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        std::string exe = WINAMP_EXE;
        char* argv[] = {exe.data(), nullptr};
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Window() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(Window(), nullptr) << "the stand-in's window";
    }
    void TearDown() override {
        if (Window()) foreign::Send(Window(), WM_COMMAND, WINAMP_COMMAND_CLOSE, 0);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        theMediaPlayer.useWinamp = 0;
        ControllerTest::TearDown();
    }
    static HWND Window() { return foreign::FindWindowByClass(WINAMP_WINDOW_CLASS); }
    pid_t pid = -1;
};

}  // namespace

TEST_F(OutsidePlayerVolume, LevelIsTwoPointFiveFiveTimesTheVolume) {
    theMediaPlayer.useWinamp = 1;
    struct Case {
        std::int32_t volume;
        LRESULT level;
    } cases[] = {{100, 255}, {75, 191}, {50, 127}, {10, 25}, {1, 2}, {0, 0}};
    for (const Case& c : cases) {
        dlg.SetVolume(c.volume);
        EXPECT_EQ(foreign::Send(Window(), WM_USER, 0, WINAMP_PRIVATE_GET_VOLUME), c.level) << c.volume;
    }
}

}  // namespace controllertest

namespace controllertest {

// The sleep timer's fade reaches the outside player as levels, and the
// slider's level comes back with the pause. The stand-in is told the level
// only: the window stands as it does while the outside player plays.
TEST_F(OutsidePlayerVolume, TheSleepTimerFadesItsLevelThenPauses) {
    setenv("VELLORA_SLEEP_MINUTE_MS", "2000", 1);  // 15 "minutes" are 30 s
    theMediaPlayer.useWinamp = 1;
    theMediaPlayer.currentFile = Full("long.mp3");
    dlg.trackPath = "long.mp3";
    dlg.paused = 0;
    Thumb()->currentImage = Thumb()->normalImage;
    dlg.SetVolume(80);
    dlg.ArmSleep(15);
    auto level = [] { return foreign::Send(Window(), WM_USER, 0, WINAMP_PRIVATE_GET_VOLUME); };
    Run(19000);
    EXPECT_EQ(level(), 204);
    Run(6000);  // 5 s left: half the slider's level
    EXPECT_NEAR(static_cast<double>(level()), 102, 8);
    Run(6000);
    EXPECT_EQ(dlg.paused, 1);
    EXPECT_EQ(dlg.volume, 80);
    EXPECT_EQ(level(), 204);
    unsetenv("VELLORA_SLEEP_MINUTE_MS");
}

}  // namespace controllertest
