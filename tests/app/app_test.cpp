// The application object's start-up rules and the main window's placement.
#include <gtest/gtest.h>

#include <cstring>

#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "host/fake/fake_host.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"

namespace {

constexpr const char* kRegistryKey = "HKEY_CURRENT_USER\\Software\\Quillon\\Vellora";

TEST(StartUp, DiscRootAndFilterFollowTheExecutablePath) {
    struct Case {
        const char* module;
        const char* root;
        const char* command;
    };
    const Case cases[] = {
        {"E:\\VELLORA.EXE", "E:", "Regsvr32.exe /s \"E:\\orvoaudio.ax\""},
        {"d:\\books\\vellora.exe", "D:\\BOOKS", "Regsvr32.exe /s \"D:\\BOOKS\\orvoaudio.ax\""},
        {"Z:\\work\\disc with blanks\\Vellora.exe", "Z:\\WORK\\DISC WITH BLANKS",
         "Regsvr32.exe /s \"Z:\\WORK\\DISC WITH BLANKS\\orvoaudio.ax\""},
        // Another name: neither replacement finds its text.
        {"D:\\player.exe", "D:\\PLAYER.EXE", "Regsvr32.exe /s \"D:\\PLAYER.EXE\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DiscRootFromModulePath(c.module), c.root) << c.module;
        EXPECT_EQ(FilterRegistrationCommand(c.module), c.command) << c.module;
    }
}

class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::SetCurrent(&fake);
        theApp.AdoptRegistryKey(strdup(kRegistryKey));
    }
    void TearDown() override {
        user::ResetForTests();
        host::SetCurrent(nullptr);
    }
    // Starts the window, declines the outside player, and reports where the
    // window stands once it runs.
    RECT RunAndPlace() {
        fake.AnswerMessageBox(IDNO);
        CPlayerDlg dlg;
        RECT placed{};
        fake.After(1500, [&] {
            ::GetWindowRect(dlg.m_hWnd, &placed);
            fake.Close(user::HostWindowOf(dlg.m_hWnd));
        });
        dlg.DoModal();
        return placed;
    }
    host::fake::FakeHost fake;
};

TEST_F(PlacementTest, SavedPlaceIsClampedToTheDesktop) {
    struct Case {
        bool saved;
        int x, y;
        LONG left, top;
    };
    const Case cases[] = {
        {false, 0, 0, 0, 0},         // first start
        {true, -20, 5000, 0, 384},   // pulled back onto a 1024 x 768 desktop
        {true, 100, 50, 100, 50},
        {true, 2000, -3, 512, 0},
    };
    fake.SetDesktopRect({0, 0, 1024, 768});
    for (const Case& c : cases) {
        registry::ResetForTesting();
        if (c.saved) {
            theApp.WriteProfileInt("VelloraWnd", "X", c.x);
            theApp.WriteProfileInt("VelloraWnd", "Y", c.y);
        } else {
            theApp.WriteProfileString("VelloraWnd", "X", nullptr);
            theApp.WriteProfileString("VelloraWnd", "Y", nullptr);
        }
        RECT r = RunAndPlace();
        EXPECT_EQ(r.left, c.left) << c.x << "," << c.y;
        EXPECT_EQ(r.top, c.top) << c.x << "," << c.y;
        EXPECT_EQ(r.right - r.left, 646);
        EXPECT_EQ(r.bottom - r.top, 486);
        // Closing writes the place back, and the window opens there next time.
        EXPECT_EQ(static_cast<LONG>(theApp.GetProfileInt("VelloraWnd", "X", -1)), c.left);
        EXPECT_EQ(static_cast<LONG>(theApp.GetProfileInt("VelloraWnd", "Y", -1)), c.top);
    }
}

}  // namespace
