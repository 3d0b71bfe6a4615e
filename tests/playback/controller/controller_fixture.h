// The main window on the fake host with the real skin and a real graph, for
// the playback controller: opened by its own initialisation with an empty
// book (the tree holds only the listener's folders), so each test sets up
// the track it plays. Timer expiries are recorded with the virtual clock's
// time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "host/fake/fake_host.h"
#include "platform/base/cp1251.h"
#include "platform/com/com.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/dshow_internal.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "playback/MediaPlayer.h"
#include "tests/app/main_window.h"
#include "tests/platform/dshow/sound_fixtures.h"

namespace controllertest {

struct Tick {
    UINT_PTR id;
    std::uint64_t at;
};

// The main window with its timer expiries recorded.
class RecordingDlg : public CPlayerDlg {
public:
    void OnTimer(UINT_PTR id) override {
        ticks.push_back(Tick{id, host::Current().NowMs()});
        if (onTimer) onTimer(id);
        CPlayerDlg::OnTimer(id);
    }
    std::vector<Tick> ticks;
    std::function<void(UINT_PTR)> onTimer;
};

inline HRESULT Hand(IUnknown* object, REFIID iid, void** out) {
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

// The graph's classes, with a plain converter standing in for the disc's
// filter so that these tests do not need the plugin file.
inline void RegisterGraphClasses() {
    dshow::RegisterBuiltinClasses();
    com::RegisterClass(CLSID_Orvoaudio, [](REFIID iid, void** out) {
        return Hand(static_cast<IBaseFilter*>(dshow::detail::MakeElementFilter("audioconvert")), iid, out);
    });
}

class ControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        host::SetCurrent(&fake);
        CoInitialize(nullptr);
        folder = soundtest::TempDir();
        soundtest::MakeMp3("one.mp3", 3.0, {"-b", "128"});
        soundtest::MakeMp3("two.mp3", 3.0, {"-b", "128"});
        soundtest::MakeMp3("long.mp3", 66.0, {"-b", "32"});
        theApp.discRoot = kernel::ToWindowsPath(folder).value_or("");
    }
    static void TearDownTestSuite() {
        theMediaPlayer.CloseGraph();
        host::SetCurrent(nullptr);
    }

    void SetUp() override {
        RegisterGraphClasses();
        theMediaPlayer.CloseGraph();
        theMediaPlayer.useWinamp = 0;
        theMediaPlayer.currentFile.clear();
        ASSERT_TRUE(window.Open(fake, dlg, mainwindow::Options{.book = ""}));
        ASSERT_NE(Thumb(), nullptr);
        one.SetName("Первая"_cp);
        one.SetPath("one.mp3");
        two.SetName("Вторая"_cp);
        two.SetPath("two.mp3");
    }
    void TearDown() override { window.Close(); }

    CSkinElement* Thumb() { return dlg.FindElement("SongPositionMover"); }
    CSkinElement& E(const char* name) { return *dlg.FindElement(name); }
    bool Pressed(const char* name) { return E(name).currentImage == E(name).pressedImage; }
    bool Normal(const char* name) { return E(name).currentImage == E(name).normalImage; }
    std::string Full(const char* rel) { return dlg.MakeTrackPath(rel); }

    // Selects an entry as the tree's selection change would, names its track
    // as a double-click would, and starts it with the Play button.
    void Start(TocEntry& entry) {
        dlg.currentEntry = &entry;
        dlg.trackPath = entry.path;
        dlg.PlayCurrentTrack();
    }
    // Runs the window's message loop for ms of virtual time.
    void Run(std::uint64_t ms) {
        std::uint64_t until = fake.NowMs() + ms;
        fake.At(until, [] {});
        user::RunModalLoop([&] { return fake.NowMs() >= until; });
    }
    // Runs until timer `id` fires (at most `limit` ms); its time, or 0.
    std::uint64_t RunUntilTimer(UINT_PTR id, std::uint64_t limit) {
        std::size_t seen = dlg.ticks.size();
        std::uint64_t until = fake.NowMs() + limit;
        fake.At(until, [] {});
        std::uint64_t at = 0;
        user::RunModalLoop([&] {
            for (std::size_t i = seen; i < dlg.ticks.size(); ++i)
                if (dlg.ticks[i].id == id) {
                    at = dlg.ticks[i].at;
                    return true;
                }
            return fake.NowMs() >= until;
        });
        return at;
    }
    // The playback timers (1 and 2) that fire within ms.
    std::vector<UINT_PTR> TimersFiredDuring(std::uint64_t ms) {
        std::size_t seen = dlg.ticks.size();
        Run(ms);
        std::vector<UINT_PTR> ids;
        for (std::size_t i = seen; i < dlg.ticks.size(); ++i)
            if (dlg.ticks[i].id <= TIMER_TRACK_END && std::find(ids.begin(), ids.end(), dlg.ticks[i].id) == ids.end()) ids.push_back(dlg.ticks[i].id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    static host::fake::FakeHost fake;
    static std::string folder;
    RecordingDlg dlg;
    mainwindow::MainWindow window;
    TocEntry one, two;
};

}  // namespace controllertest
