// The main window's play position while the outside player plays the book.
#include "tests/controller/controller_fixture.h"
#include "tests/winampside/fixture.h"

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

}  // namespace
}  // namespace controllertest
