// The main window on the fake host with the real skin and resources, opened
// by its own initialisation with the disc's book and a fresh profile, without
// the outside player, and placed at (kLeft, kTop). Input goes through the
// fake host, so it reaches the window as the platform delivers it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "host/fake/fake_host.h"
#include "panels/AboutDlg.h"
#include "platform/user/user.h"
#include "playback/MediaPlayer.h"
#include "tests/app/main_window.h"

namespace pointertest {

// One call of the shell opener.
struct Opened {
    HWND owner;
    std::string verb, file, parameters, directory;
    int show;
};

// The main window, with its close requests counted instead of ending it.
class TestDlg : public CPlayerDlg {
public:
    void OnClose() override { ++closeRequests; }
    int closeRequests = 0;
};

class MainWindowTest : public ::testing::Test {
protected:
    struct CurrentHost {
        explicit CurrentHost(host::fake::FakeHost& f) { host::SetCurrent(&f); }
    };

    void SetUp() override {
        theMediaPlayer.useWinamp = 0;
        SetShellOpenerForTests([this](HWND owner, const char* verb, const char* file, const char* parameters,
                                      const char* directory, int show) {
            opened.push_back(Opened{owner, verb, file, parameters, directory, show});
        });
        ASSERT_TRUE(window.Open(fake, dlg));
        ASSERT_GT(dlg.elements().GetSize(), 0);
        dlg.SetWindowPos(nullptr, kLeft, kTop, dlg.skin.skinWidth, dlg.skin.skinHeight, SWP_SHOWWINDOW);
        win = user::HostWindowOf(dlg.m_hWnd);
        Pump();
    }
    void TearDown() override {
        SetShellOpenerForTests(nullptr);
        window.Close();
        theApp.discRoot.clear();
        user::ResetForTests();
        host::SetCurrent(nullptr);
    }

    void Pump() { user::PumpPending(); }
    // Runs the window's message loop for ms of virtual time.
    void Run(std::uint64_t ms) {
        std::uint64_t until = fake.NowMs() + ms;
        fake.At(until, [] {});
        user::RunModalLoop([&] { return fake.NowMs() >= until; });
        Pump();  // what comes due at that very moment
    }
    void Move(POINT p, unsigned flags = 0) {
        fake.MoveTo(win, p.x, p.y, flags);
        Pump();
    }
    void Drag(POINT p, unsigned extra = 0) { Move(p, static_cast<unsigned>(MK_LBUTTON) | extra); }
    // Presses far enough apart never make a double click.
    void Press(POINT p) {
        fake.Advance(1000);
        fake.Press(win, p.x, p.y);
        Pump();
    }
    void Release(POINT p) {
        fake.Release(win, p.x, p.y);
        Pump();
    }
    void Click(POINT p) {
        Press(p);
        Release(p);
    }

    CSkinElement& E(const char* name) {
        CSkinElement* e = dlg.FindElement(name);
        EXPECT_NE(e, nullptr) << name;
        return e ? *e : dlg.elements().ElementAt(0);
    }
    CSkinElement& TrackOf(const CSkinElement& thumb) { return dlg.elements().ElementAt(thumb.link); }
    POINT Center(const char* name) {
        CSkinElement& e = E(name);
        return POINT{e.x + e.width / 2, e.y + e.height / 2};
    }
    POINT At(const char* name, int dx, int dy) {
        CSkinElement& e = E(name);
        return POINT{e.x + dx, e.y + dy};
    }
    bool Pressed(const char* name) { return E(name).currentImage == E(name).pressedImage; }
    bool Normal(const char* name) { return E(name).currentImage == E(name).normalImage; }
    // A position thumb as a playing track shows it.
    CSkinElement& ShowPositionThumb(std::int32_t range) {
        CSkinElement& m = E("SongPositionMover");
        m.currentImage = m.normalImage;
        m.range = range;
        m.value = 0;
        skin::PlaceFromValue(m);
        m.dirty = 1;
        dlg.Compose();
        return m;
    }
    host::Cursor Shape() { return fake.Window(win)->cursor; }
    host::Rect Geometry() { return fake.Window(win)->geometry; }

    static constexpr int kLeft = 120, kTop = 80;
    host::fake::FakeHost fake;
    CurrentHost current{fake};
    TestDlg dlg;
    mainwindow::MainWindow window;
    host::WindowId win = 0;
    std::vector<Opened> opened;
};

}  // namespace pointertest
