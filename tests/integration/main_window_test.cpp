// The whole main window on the fake host, from start-up to close: the real
// resources and book, a disc of short generated tracks mapped as drive D:,
// real graphs (GStreamer into a synchronised fake sink) and real lengths.
//
// GStreamer plays in real time while the fake host's clock is virtual. A
// pacer keeps the two together: the script advances the virtual clock in
// steps of 10 ms, and each step takes at least 10 ms of real time. Waits of
// the system itself (Sleep) stay virtual, so the virtual clock may run ahead
// of the real one but never falls behind it; positions are compared with the
// real time that passed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "book/BookTree.h"
#include "host/fake/fake_host.h"
#include "platform/base/cp1251.h"
#include "platform/com/com.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/dshow_internal.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "playback/MediaPlayer.h"
#include "tests/platform/dshow/sound_fixtures.h"
#include "tests/integration/book_tracks.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr UINT WM_SCRIPT_STEP = 0x8000 + 77;  // WM_APP + 77
constexpr std::uint64_t kPaceMs = 10;

double RealMs(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

struct Tick {
    double realMs;  // since the test began
    std::int32_t frames;  // what the read-out showed
    std::string track;
    int paused;
};

struct Step {
    std::string name;
    std::function<bool()> poll;  // called every pacing step until it returns true
    double limitMs = 15000;      // real time before the step counts as hung
};

HRESULT Hand(IUnknown* object, REFIID iid, void** out) {
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

// The main window, with its read-out ticks recorded and a script that runs
// one step per pacing message, inside the window's own message handling.
class ScriptedDlg : public CPlayerDlg {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SCRIPT_STEP) {
            RunScript();
            return 0;
        }
        return CPlayerDlg::WindowProc(message, wParam, lParam);
    }
    void OnTimer(UINT_PTR id) override {
        if (id == TIMER_POSITION)
            ticks.push_back(Tick{RealMs(begin), GetPlayPosition(), trackPath, paused});
        CPlayerDlg::OnTimer(id);
    }

    void RunScript() {
        if (step >= script.size()) return;
        Step& s = script[step];
        if (stepStart == 0) stepStart = RealMs(begin);
        if (s.poll()) {
            log.push_back(s.name + ": " + std::to_string(static_cast<int>(RealMs(begin) - stepStart)) + " ms");
            ++step;
            stepStart = 0;
            if (step == script.size()) EndDialog(IDOK);
        } else if (RealMs(begin) - stepStart > s.limitMs) {
            ADD_FAILURE() << "step hung: " << s.name;
            step = script.size();
            EndDialog(IDCANCEL);
        }
    }

    Clock::time_point begin = Clock::now();
    std::vector<Step> script;
    std::size_t step = 0;
    double stepStart = 0;
    std::vector<Tick> ticks;
    std::vector<std::string> log;
};

using booktracks::BookTracks;
using booktracks::HostPathOf;

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        disc = soundtest::TempDir() + "/disc";
        std::filesystem::create_directories(disc);
        setenv("VELLORA_DRIVES", ("D=" + disc).c_str(), 1);
        host::SetCurrent(&fake);
        CoInitialize(nullptr);
    }
    static void TearDownTestSuite() {
        // Whatever the window drew was presented before the loop waited.
        EXPECT_EQ(fake.UnpresentedAtWait(), 0);
        theMediaPlayer.CloseGraph();
        host::SetCurrent(nullptr);
    }
    void SetUp() override {
        dshow::RegisterBuiltinClasses();
        // A plain converter stands in for the disc's own filter.
        com::RegisterClass(CLSID_Orvoaudio, [](REFIID iid, void** out) {
            return Hand(static_cast<IBaseFilter*>(dshow::detail::MakeElementFilter("audioconvert")), iid, out);
        });
        theApp.discRoot = "D:";
        tracks = BookTracks();
        ASSERT_GE(tracks.size(), 8u) << "the book has enough tracks for this walk";
    }

    void WriteTrack(std::size_t index, const std::string& bytes) {
        std::string path = HostPathOf(disc, tracks[index]);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Keeps posting the script's steps, each pacing step at least kPaceMs of
    // real time long.
    void Pace() {
        double spent = RealMs(lastPace);
        if (spent < kPaceMs) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(kPaceMs - spent));
        lastPace = Clock::now();
        if (dlg.m_hWnd) PostMessageA(dlg.m_hWnd, WM_SCRIPT_STEP, 0, 0);
        if (dlg.step < dlg.script.size()) fake.After(kPaceMs, [this] { Pace(); });
    }
    Clock::time_point lastPace = Clock::now();

    // Client point of a tree item (made visible first).
    POINT ItemPoint(HTREEITEM item) {
        dlg.bookTree->EnsureVisible(item);
        RECT r{};
        dlg.bookTree->GetItemRect(item, &r, TRUE);
        CRect tree;
        dlg.bookTree->GetWindowRect(&tree);
        dlg.ScreenToClient(&tree);
        return POINT{tree.left + (r.left + r.right) / 2, tree.top + (r.top + r.bottom) / 2};
    }
    HTREEITEM ItemOf(const std::string& path) { return dlg.bookTree->FindItemByPath(path, TVI_ROOT); }
    std::uint32_t Window() { return user::HostWindowOf(dlg.m_hWnd); }
    void DoubleClickTrack(std::size_t index) {
        POINT p = ItemPoint(ItemOf(tracks[index]));
        fake.DoubleClick(Window(), p.x, p.y);
    }
    void ClickElement(const char* name) {
        CSkinElement* e = dlg.FindElement(name);
        ASSERT_NE(e, nullptr) << name;
        fake.Click(Window(), e->x + e->width / 2, e->y + e->height / 2);
    }
    bool PlayingTrack(std::size_t index) {
        CSkinElement* thumb = dlg.FindElement("SongPositionMover");
        return dlg.trackPath == tracks[index] && dlg.paused == 0 && thumb && thumb->currentImage &&
               theMediaPlayer.currentFile == dlg.MakeTrackPath(tracks[index]);
    }
    // A step that waits `ms` of real time.
    Step Wait(const std::string& name, double ms) {
        auto since = std::make_shared<double>(-1);
        return Step{name, [this, since, ms] {
                        if (*since < 0) *since = RealMs(dlg.begin);
                        return RealMs(dlg.begin) - *since >= ms;
                    }};
    }
    Step Do(const std::string& name, std::function<void()> action) {
        return Step{name, [action] {
                        action();
                        return true;
                    }};
    }
    Step Until(const std::string& name, std::function<bool()> condition, double limitMs = 15000) {
        return Step{name, std::move(condition), limitMs};
    }
    // Real time of the first moment a step saw `mark`.
    Step Mark(double& at) {
        return Do("mark", [this, &at] { at = RealMs(dlg.begin); });
    }

    // The ticks between two real times, checked against a position that
    // moves with real time from `fromFrames` at `fromMs`.
    void ExpectTicksFollowRealTime(double fromMs, double toMs, std::int32_t fromFrames, const char* what) {
        int checked = 0;
        for (const Tick& t : dlg.ticks) {
            if (t.realMs <= fromMs + 100 || t.realMs >= toMs) continue;
            double expected = fromFrames * 40.0 + (t.realMs - fromMs);
            EXPECT_NEAR(t.frames * 40.0, expected, 500.0) << what << " at " << t.realMs << " ms";
            ++checked;
        }
        EXPECT_GT(checked, 0) << what << ": no read-out tick";
    }

    static host::fake::FakeHost fake;
    static std::string disc;
    std::vector<std::string> tracks;
    ScriptedDlg dlg;
};
host::fake::FakeHost MainWindowTest::fake;
std::string MainWindowTest::disc;

TEST_F(MainWindowTest, PlaysPausesSeeksAndStopsAtABadTrack) {
    // Tracks 0 and 1 play; 2 is missing, 3 empty, 4 cut short, 5 a text file
    // named .mp3; 6 plays again.
    const std::string good6 = soundtest::ReadFile(soundtest::MakeMp3("six.mp3", 6.0, {"-b", "128"}));
    const std::string good2 = soundtest::ReadFile(soundtest::MakeMp3("two.mp3", 2.0, {"-b", "128"}));
    WriteTrack(0, good6);
    WriteTrack(1, good2);
    WriteTrack(3, "");
    WriteTrack(4, good6.substr(0, 3000));
    WriteTrack(5, "This is a text file, not a sound.\r\n");
    WriteTrack(6, good6);

    fake.AnswerMessageBox(IDNO);  // no outside player: the graph plays
    const std::size_t boxesBefore = fake.MessageBoxes().size();

    double playAt = 0, resumeAt = 0, seekAt = 0, pausedAt = 0, nextAt = 0, badAt = 0;
    std::int32_t remembered = -1;
    bool readoutWhite = false;
    std::vector<std::pair<std::string, double>> arrivals;  // track changes after a bad track
    auto stoppedOn = [this](std::size_t index) {
        CSkinElement* thumb = dlg.FindElement("SongPositionMover");
        return dlg.trackPath == tracks[index] && thumb && !thumb->currentImage;
    };
    auto note = [&, this] {
        if (arrivals.empty() || arrivals.back().first != dlg.trackPath)
            arrivals.emplace_back(dlg.trackPath, RealMs(dlg.begin) - badAt);
        return false;
    };
    dlg.script = {
        Until("tree filled", [this] { return dlg.bookTree && dlg.bookTree->GetCount() > 0 && ItemOf(tracks[0]); }),
        Do("double-click the first track", [this] { DoubleClickTrack(0); }),
        Until("first track plays", [this] { return PlayingTrack(0); }, 3000),
        Mark(playAt),
        Wait("play", 1600),
        Do("pause", [this] { ClickElement("PauseButton"); }),
        Until("paused", [this] { return dlg.paused == 1; }, 3000),
        Mark(pausedAt),
        Do("remember", [&] { remembered = dlg.resumePosition; }),
        Wait("stay paused", 1100),
        Do("resume", [this] { ClickElement("PauseButton"); }),
        Until("resumed", [this] { return dlg.paused == 0; }, 3000),
        Mark(resumeAt),
        Wait("play on", 1100),
        Do("seek", [this] { dlg.SeekTo(100); }),
        Mark(seekAt),
        Wait("play after the seek", 1100),
        Until("the end moves on to the next track", [this] { return PlayingTrack(1); }, 5000),
        Mark(nextAt),
        Wait("next track plays", 800),
        // A missing track stops there: the walk does not go on through the book.
        Do("double-click the missing track", [&, this] {
            DoubleClickTrack(2);
            badAt = RealMs(dlg.begin);
        }),
        Until("stopped on the missing track", [&] { return stoppedOn(2); }, 1000),
        Until("and stays there", [&] { return note() || RealMs(dlg.begin) - badAt > 1500; }, 3000),
        // The cut-short track plays what it has; the text file after it
        // stops the walk again.
        Do("double-click the cut-short track", [&, this] {
            DoubleClickTrack(4);
            badAt = RealMs(dlg.begin);
        }),
        Until("stopped on the text file", [&] { return note() || stoppedOn(5); }, 5000),
        Until("and stays there too", [&] { return note() || RealMs(dlg.begin) - badAt > 1500; }, 5000),
        Do("double-click the last good track", [this] { DoubleClickTrack(6); }),
        Until("it plays", [this] { return PlayingTrack(6) && theMediaPlayer.GetPosition() > 200; }, 5000),
        Wait("the read-out is drawn", 600),
        Do("look at the read-out", [&, this] {
            RECT r = skin::ReadoutRect(dlg.skin);
            for (int y = r.top; y < r.bottom && !readoutWhite; ++y)
                for (int x = r.left; x < r.right && !readoutWhite; ++x)
                    readoutWhite = fake.Pixel(Window(), x, y) == 0x00FFFFFF;
        }),
    };
    fake.After(kPaceMs, [this] { Pace(); });
    INT_PTR result = dlg.DoModal();
    EXPECT_EQ(result, IDOK);
    for (const std::string& line : dlg.log) std::printf("  %s\n", line.c_str());
    for (auto& [track, ms] : arrivals) std::printf("  after a bad track: %s at %.0f ms\n", cp1251::Cp1251ToUtf8(track).c_str(), ms);

    // Read-out against real time: playing from 0, paused, resumed, after the seek.
    ExpectTicksFollowRealTime(playAt, pausedAt - 50, 0, "playing");
    for (const Tick& t : dlg.ticks)
        if (t.realMs > pausedAt + 50 && t.realMs < resumeAt - 50) {
            // The graph stops a few milliseconds after the position was
            // remembered, so it may stand one frame further.
            EXPECT_NEAR(t.frames, remembered, 1) << "paused";
        }
    ExpectTicksFollowRealTime(resumeAt, seekAt - 50, remembered, "resumed");
    ExpectTicksFollowRealTime(seekAt, nextAt - 300, 100, "after the seek");
    EXPECT_GT(remembered, 30);
    EXPECT_LT(remembered, 60);

    // The missing track and the text file each ended the walk on themselves;
    // the listener was told once that nothing can be heard.
    std::vector<std::string> seen;
    for (auto& [track, ms] : arrivals) seen.push_back(track);
    EXPECT_EQ(seen, (std::vector<std::string>{tracks[2], tracks[4], tracks[5]}));
    std::size_t silenceBoxes = 0;
    for (std::size_t i = boxesBefore; i < fake.MessageBoxes().size(); ++i)
        if (fake.MessageBoxes()[i].params.text.find("Звук не воспроизводится") != std::string::npos) ++silenceBoxes;
    EXPECT_EQ(silenceBoxes, 1u);
    EXPECT_TRUE(readoutWhite) << "white digits in the read-out's rectangle on the screen";
}

}  // namespace
