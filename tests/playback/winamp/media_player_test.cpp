// The media player driving the outside player: the messages it sends, the
// add hand-over, and what it does when the player is missing, hung or killed.
#include <cmath>

#include "platform/com/com.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/dshow_internal.h"
#include "playback/MediaPlayer.h"
#include "tests/platform/dshow/sound_fixtures.h"
#include "tests/playback/winamp/fixture.h"

namespace winampside {
namespace {

using Message = FakePlayer::Message;

class MediaPlayerWinampTest : public HostTest {};

TEST_F(MediaPlayerWinampTest, WithoutWindowOpenFallsBackToTheGraph) {
    com::RegisterClass(CLSID_Orvoaudio, [](REFIID iid, void** out) {
        IBaseFilter* f = dshow::detail::MakeElementFilter("audioconvert");
        HRESULT hr = f->QueryInterface(iid, out);
        f->Release();
        return hr;
    });
    std::string mp3 = kernel::ToWindowsPath(soundtest::MakeMp3("tone.mp3", 1.0, {"-b", "128"})).value_or("");
    ASSERT_FALSE(mp3.empty());
    CoInitialize(nullptr);
    {
        CMediaPlayer mp;
        EXPECT_EQ(mp.GetPosition(), 0);
        EXPECT_EQ(mp.Open(mp3, 0, nullptr), 0);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Winamp closed!"});
        EXPECT_EQ(mp.useWinamp, 0);
        EXPECT_EQ(mp.pGB, nullptr);
        EXPECT_EQ(mp.Open(mp3, 0, nullptr), 1);
        EXPECT_NE(mp.pGB, nullptr);
        EXPECT_EQ(host_.MessageBoxes().size(), 1u);
    }
    CoUninitialize();
}

TEST_F(MediaPlayerWinampTest, TransportReachesThePlayer) {
    FakePlayer player;
    CMediaPlayer mp;
    EXPECT_EQ(mp.GetPosition(), -1);  // stopped
    EXPECT_EQ(mp.SetPosition(LONGLONG{90061} * 10000 + 9999), 1);
    EXPECT_EQ(mp.Play(), 0);
    EXPECT_GT(mp.GetPosition(), 90061);
    EXPECT_EQ(mp.Stop(), 0);
    EXPECT_EQ(mp.GetPosition(), -1);
    auto log = player.Log();
    std::vector<Message> expected = {
        {WM_USER, 0, WINAMP_USER_GET_POSITION},
        {WM_USER, 90061, WINAMP_USER_JUMP_TO_TIME},
        {WM_USER, 0, WINAMP_USER_GET_POSITION},  // before play: -1
        {WM_COMMAND, WINAMP_COMMAND_PLAY, 0},
        {WM_USER, 0, WINAMP_USER_GET_POSITION},  // differs at once: play has started
        {WM_USER, 0, WINAMP_USER_GET_POSITION},
        {WM_COMMAND, WINAMP_COMMAND_STOP, 0},
        {WM_USER, 0, WINAMP_USER_GET_POSITION},
    };
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(host_.MessageBoxes().empty());

    // Volume: the level 2.55 x volume, truncated.
    struct Case {
        double volume;
        int level;
    } cases[] = {{100, 255}, {50, 127}, {10, 25}, {1, 2}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        mp.SetVolume(static_cast<float>(std::log10(10 * c.volume) / 3));
        EXPECT_EQ(player.Volume(), c.level);
    }
}

// The add hand-over starts the player's executable with the file; the
// executable is the one that was started, or the running player's own.
TEST_F(MediaPlayerWinampTest, OpenHandsTheFileOverAndWaitsForThePlaylist) {
    host_.SetRealMs(20);
    fs::path record = fs::path(kernel::HomeDir()) / "added";
    fs::path stub = DriveC() / "Stub" / "add";
    WriteRecorder(stub, record);
    // The executable's folder holds a quote, which no program name on a
    // command line can: it is named as the module instead.
    fs::path quotedStub = DriveC() / "St\"ub $(touch m)" / "add";
    WriteRecorder(quotedStub, record);
    const std::string track = "C:\\Книги\\Глава 1\\01.mp3"_cp;
    const std::string hostile = "C:\\Книги\\\"$(touch m)`touch m`;&|\\\\01.mp3\\"_cp;
    struct Case {
        const char* name;
        std::string winampPath;
        bool publishExecutable;
        std::string track;
    } cases[] = {
        {"started by us", "C:\\Stub\\add.exe", false, track},
        {"found running", "", true, track},
        {"a track path with quotes and shell signs", "C:\\Stub\\add.exe", false, hostile},
        {"an executable in a folder with a quote", "C:\\St\"ub $(touch m)\\add.exe", false, hostile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(record);
        FakePlayer player;
        if (c.publishExecutable) player.Server().SetExecutablePath(stub.string());
        player.EntryWhenExists(record);
        CMediaPlayer mp;
        mp.winampPath = c.winampPath;
        EXPECT_EQ(mp.Open(c.track, 0, nullptr), 0);
        EXPECT_EQ(mp.useWinamp, 1);
        EXPECT_EQ(mp.currentFile, c.track);
        EXPECT_EQ(Lines(record), (std::vector<std::string>{"/ADD", cp1251::Cp1251ToUtf8(c.track)}));
        auto log = player.Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), (Message{WM_USER, 0, WINAMP_USER_CLEAR_PLAYLIST}));
        EXPECT_EQ(log.back(), (Message{WM_USER, 0, WINAMP_USER_PLAYLIST_LENGTH}));
        EXPECT_TRUE(host_.MessageBoxes().empty());
    }
    EXPECT_FALSE(fs::exists("m"));
    EXPECT_FALSE(fs::exists(fs::path(kernel::HomeDir()) / "m"));
}

// A file the player never takes: after 5 s the player counts as gone.
TEST_F(MediaPlayerWinampTest, OpenGivesUpOnAPlaylistThatStaysEmpty) {
    host_.SetRealMs(20);
    fs::path record = fs::path(kernel::HomeDir()) / "added";
    WriteRecorder(DriveC() / "Stub" / "add", record);
    FakePlayer player;  // never counts an entry
    CMediaPlayer mp;
    mp.winampPath = "C:\\Stub\\add.exe";
    auto start = host_.NowMs();
    EXPECT_EQ(mp.Open("C:\\x.mp3", 0, nullptr), 0);
    EXPECT_EQ(mp.useWinamp, 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Winamp closed!"});
    auto waited = host_.NowMs() - start;
    EXPECT_GE(waited, 5000u);
    EXPECT_LE(waited, 11000u);
}

// A running player whose executable is unknown cannot be handed a file.
TEST_F(MediaPlayerWinampTest, OpenWithoutAnExecutableFallsBack) {
    FakePlayer player;
    player.Server().SetExecutablePath("");
    CMediaPlayer mp;
    EXPECT_EQ(mp.Open("C:\\x.mp3", 0, nullptr), 0);
    EXPECT_EQ(mp.useWinamp, 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Winamp closed!"});
}

// A player that never answers costs a call one reply timeout, not one per
// request; the media player does not wait on its clock for it either.
TEST_F(MediaPlayerWinampTest, HungPlayerCostsOneTimeoutPerCall) {
    foreign::SetReplyTimeout(100);
    FakePlayer player(/*hung=*/true);
    CMediaPlayer mp;
    mp.winampPath = "C:\\Stub\\add.exe";
    auto start = host_.NowMs();
    EXPECT_EQ(mp.GetPosition(), 0);
    EXPECT_EQ(mp.Play(), 0);
    mp.SetVolume(1.0f);
    EXPECT_EQ(mp.SetPosition(10000000), 0);
    EXPECT_EQ(host_.NowMs(), start);  // no waits on the player's behalf
    EXPECT_EQ(mp.Open("C:\\x.mp3", 0, nullptr), 0);
    EXPECT_EQ(mp.useWinamp, 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Winamp closed!"});
    EXPECT_EQ(host_.NowMs(), start);  // nothing was started
    player.Release();
}

#ifdef WINAMP_EXE
TEST_F(MediaPlayerWinampTest, KilledPlayerIsAbsentAtTheNextCall) {
    StandIn standIn(WINAMP_EXE);
    ASSERT_GT(standIn.Pid(), 0);
    ASSERT_NE(WaitForWindow(true), nullptr);
    CMediaPlayer mp;
    EXPECT_EQ(mp.GetPosition(), -1);
    standIn.Kill();
    EXPECT_EQ(mp.GetPosition(), 0);
    EXPECT_EQ(FindWindowA(WINAMP_WINDOW_CLASS, nullptr), nullptr);
    EXPECT_EQ(mp.Open("C:\\x.mp3", 0, nullptr), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Winamp closed!"});
}
#endif

}  // namespace
}  // namespace winampside
