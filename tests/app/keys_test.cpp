// The main window's keys on the fake host: each runs what its button runs,
// the tree keeps moving its selection, and the label editor keeps its keys.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "book/BookTree.h"
#include "book/Folders.h"
#include "host/fake/fake_host.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"
#include "playback/MediaPlayer.h"
#include "res/ids.h"

namespace {

// Drives the dialog through a modal run with keys, wheel turns and right clicks scheduled on a
// fake host, and checks its state from inside that run. Tests hand Run a list of steps; a step
// usually checks what the input of the step before it did and then sends its own, so an action and
// its check sit in neighbouring lambdas. Registry values last from one Run to the next within a
// test, which is how remembered settings are checked, and SetUp clears them between tests.
constexpr const char* kRegistryKey = "HKEY_CURRENT_USER\\Software\\Quillon\\Vellora";
constexpr unsigned kCtrl = 8;  // MK_CONTROL

class Keys : public ::testing::Test {
protected:
    void SetUp() override {
        host::SetCurrent(&fake);
        theApp.AdoptRegistryKey(strdup(kRegistryKey));
        // Every test starts as a first start.
        std::filesystem::remove(kernel::HomeDir() + "/registry.reg");
        // Comes after the file is removed, so that neither the file nor values held in memory
        // carry over from an earlier test.
        registry::ResetForTesting();
    }
    // The user layer is reset while the fake is still the current host. The pointer is then
    // cleared because the fake is a member and dies with the fixture.
    void TearDown() override {
        user::ResetForTests();
        host::SetCurrent(nullptr);
    }
    // Runs the window; each step gets 300 ms of virtual time after its keys.
    void Run(const std::vector<std::function<void(CPlayerDlg&, host::WindowId)>>& steps) {
        // Set before the window exists, so that a question asked while it opens already has its
        // answer.
        fake.AnswerMessageBox(IDNO);
        CPlayerDlg dlg;
        // Times count from this call in virtual milliseconds: three steps run at 1500, 1800 and
        // 2100, and the window closes at 2400.
        std::uint64_t at = 1500;
        for (const auto& step : steps) {
            // The host window is looked up when the step runs, not here: dlg has no window until
            // DoModal creates it. The step is copied, while dlg is taken by reference and outlives
            // the modal loop.
            fake.After(at, [&dlg, step, this] { step(dlg, user::HostWindowOf(dlg.m_hWnd)); });
            at += 300;
        }
        // DoModal blocks until the window closes, so this last event is what lets Run return.
        fake.After(at, [&] { fake.Close(user::HostWindowOf(dlg.m_hWnd)); });
        dlg.DoModal();
    }
    // Counts direct children only, since the walk stays among siblings; an empty folder gives 0.
    static int Children(CPlayerDlg& dlg, const std::string& folder) {
        CBookTreeCtrl& tree = *dlg.bookTree;
        int n = 0;
        for (HTREEITEM c = tree.GetChildItem(tree.FindItemByText(folder, TVI_ROOT)); c; c = tree.GetNextSiblingItem(c)) ++n;
        return n;
    }
    // The name must belong to an element of the skin, as the result is used without a null check.
    static bool Visible(CPlayerDlg& dlg, const char* name) { return dlg.FindElement(name)->visible != 0; }
    // One fake serves all runs of a test, so the menus it has recorded and its clock carry on into
    // a second Run.
    host::fake::FakeHost fake;
};

TEST_F(Keys, EachKeyRunsItsButton) {
    // Kept outside the steps because they are separate callbacks: one step records a value and a
    // later one compares with it.
    HTREEITEM first = nullptr, track = nullptr;
    bool firstExpanded = false;
    Run({
        [&](CPlayerDlg& d, host::WindowId w) {
            track = d.bookTree->GetSelectedItem();  // a first start selects the first track
            fake.Key(w, VK_DOWN);  // the window has the keyboard: the tree takes it
        },
        [&](CPlayerDlg& d, host::WindowId w) {
            first = d.bookTree->GetSelectedItem();
            // A failed ASSERT leaves only this lambda; the later steps and the closing of the
            // window still run.
            ASSERT_NE(first, nullptr);
            HTREEITEM chapter = d.bookTree->GetParentItem(first);
            // Remembered so that a later step can tell whether Left folded the chapter.
            firstExpanded = (d.bookTree->GetItemState(chapter, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
            fake.Key(w, VK_DOWN);
        },
        [&](CPlayerDlg& d, host::WindowId w) {
            EXPECT_NE(d.bookTree->GetSelectedItem(), first) << "Down moves the selection";
            EXPECT_EQ(GetFocus(), d.bookTree->GetSafeHwnd());
            fake.Key(w, VK_UP);
            fake.Key(w, VK_ESCAPE);  // the keyboard leaves the tree
            // A tree view answers Left on a child row by selecting its parent, so an unchanged
            // selection in the next step shows that the tree did not get the key.
            fake.Key(w, VK_LEFT);    // 5 s back: nothing is loaded, and the tree stays as it is
        },
        [&](CPlayerDlg& d, host::WindowId w) {
            EXPECT_EQ(d.bookTree->GetSelectedItem(), first);
            EXPECT_EQ(GetFocus(), d.m_hWnd);
            HTREEITEM chapter = d.bookTree->GetParentItem(first);
            EXPECT_EQ((d.bookTree->GetItemState(chapter, TVIS_EXPANDED) & TVIS_EXPANDED) != 0, firstExpanded);
            // Both minus keys take 5 off the volume: 100, 95, 90.
            fake.Key(w, VK_SUBTRACT);
            fake.Key(w, 0xBD);  // the main keyboard's minus
        },
        [&](CPlayerDlg& d, host::WindowId w) {
            EXPECT_EQ(d.volume, 90);
            EXPECT_EQ(d.FindElement("VolumeSliderMover")->value, 90);
            // Four steps of 5 from 90 would give 110, so this runs into the upper limit of 100.
            for (int i = 0; i < 4; ++i) fake.Key(w, VK_ADD);
        },
        [&](CPlayerDlg& d, host::WindowId w) {
            EXPECT_EQ(d.volume, 100) << "held at the top";
            fake.Key(w, '2', false, kCtrl);
        },
        [&](CPlayerDlg& d, host::WindowId w) {
            EXPECT_TRUE(Visible(d, "AnonsText"));
            EXPECT_FALSE(Visible(d, "AuthorText"));
            fake.Key(w, '1', false, kCtrl);
        },
        [&](CPlayerDlg& d, host::WindowId w) {
            EXPECT_TRUE(Visible(d, "AuthorText"));
            EXPECT_EQ(Children(d, book::kBookmarksFolder), 0);
            // The next step expects exactly one bookmark, which covers both keys: two would mean
            // that B without Ctrl adds one as well.
            fake.Key(w, 'B', false, kCtrl);
            fake.Key(w, 'B');  // without Ctrl: nothing
        },
        [&](CPlayerDlg& d, host::WindowId w) {
            EXPECT_EQ(Children(d, book::kBookmarksFolder), 1);
            fake.Key(w, VK_DELETE);  // a track is selected, not a bookmark: nothing
        },
        [&](CPlayerDlg& d, host::WindowId w) {
            EXPECT_EQ(Children(d, book::kBookmarksFolder), 1);
            CBookTreeCtrl& tree = *d.bookTree;
            // The folder holds just the one bookmark made above, so its first child is that
            // bookmark.
            tree.SelectItem(tree.GetChildItem(tree.FindItemByText(book::kBookmarksFolder, TVI_ROOT)));
            fake.Key(w, VK_DELETE);
        },
        [&](CPlayerDlg& d, host::WindowId w) {
            EXPECT_EQ(Children(d, book::kBookmarksFolder), 0);
            // Enter plays the selected row as a double-click would.
            d.bookTree->SelectItem(track);
            fake.Key(w, VK_RETURN);
        },
        [&](CPlayerDlg& d, host::WindowId) {
            // A track's row carries a pointer to its TocEntry as item data. Comparing paths shows
            // which track Enter chose without needing any sound.
            auto* entry = reinterpret_cast<TocEntry*>(d.bookTree->GetItemData(track));
            EXPECT_EQ(d.trackPath, entry->path);
            // Space on real sound: the desktop test of the keys.
        },
    });
}

TEST_F(Keys, TheLabelEditorKeepsItsKeys) {
    Run({
        [&](CPlayerDlg&, host::WindowId w) { fake.Key(w, 'B', false, kCtrl); },
        [&](CPlayerDlg& d, host::WindowId w) {
            CBookTreeCtrl& tree = *d.bookTree;
            tree.SelectItem(tree.GetChildItem(tree.FindItemByText(book::kBookmarksFolder, TVI_ROOT)));
            fake.Key(w, VK_F2);
        },
        [&](CPlayerDlg&, host::WindowId w) {
            // Typed into the editor: Space, a minus and Delete are text keys there.
            fake.Key(w, VK_DELETE);
            // If the window took this key, the volume would drop to 95; the last step expects 100.
            fake.Key(w, VK_SUBTRACT);
            fake.Key(w, VK_LEFT);
            // The label must end as exactly "a -b", so its one minus comes from here and not from
            // the VK_SUBTRACT press, and nothing of the old label remains.
            fake.Type(w, "a -b");
            fake.Key(w, VK_RETURN);
        },
        [&](CPlayerDlg& d, host::WindowId) {
            CBookTreeCtrl& tree = *d.bookTree;
            HTREEITEM mark = tree.GetChildItem(tree.FindItemByText(book::kBookmarksFolder, TVI_ROOT));
            // Stops here on null, before the handle is used to read the label.
            ASSERT_NE(mark, nullptr) << "Delete in the editor deleted no bookmark";
            EXPECT_EQ(tree.GetItemText(mark), "a -b");
            EXPECT_EQ(d.volume, 100);
        },
    });
}

TEST_F(Keys, TheWheelScrollsWhatItIsOver) {
    // Client points over the tree, the side text and the volume slider.
    const POINT tree{150, 240}, text{500, 250}, volume{300, 434};
    int treeTop = -1, textValue = -1;
    Run({
        [&](CPlayerDlg& d, host::WindowId w) {
            // Open a few chapters so that the tree can scroll.
            CBookTreeCtrl& t = *d.bookTree;
            for (HTREEITEM i = t.GetRootItem(); i; i = t.GetNextSiblingItem(i)) t.Expand(i, TVE_EXPAND);
            // The starting positions are read rather than assumed, so the later checks measure
            // only what the wheel moved.
            treeTop = t.GetScrollPos(SB_VERT);
            textValue = d.FindElement("AuthorText")->value;
            fake.Wheel(w, tree.x, tree.y, -2);  // two notches towards the user: down
        },
        [&](CPlayerDlg& d, host::WindowId w) {
            // Two notches of three rows each make 6.
            EXPECT_EQ(d.bookTree->GetScrollPos(SB_VERT), treeTop + 6) << "three rows a notch";
            EXPECT_GT(d.FindElement("TreeScrollMover")->y, d.FindElement("TreeScroll")->y) << "the skinned bar follows";
            fake.Wheel(w, text.x, text.y, -1);
        },
        [&](CPlayerDlg& d, host::WindowId w) {
            const int stepped = d.FindElement("AuthorText")->value;
            EXPECT_GT(stepped, textValue);
            // Undoes one button step. Landing exactly on the starting value proves that a wheel
            // notch and a button step are the same size.
            d.ScrollPanelText(-1);
            EXPECT_EQ(d.FindElement("AuthorText")->value, textValue) << "one step of the text's buttons";
            fake.Wheel(w, volume.x, volume.y, -3);
        },
        [&](CPlayerDlg& d, host::WindowId w) {
            // Three notches of 5 down from 100 give 85; the one notch up that follows gives 90.
            EXPECT_EQ(d.volume, 85);
            EXPECT_EQ(d.FindElement("VolumeSliderMover")->value, 85);
            fake.Wheel(w, volume.x, volume.y, 1);
        },
        [&](CPlayerDlg& d, host::WindowId) { EXPECT_EQ(d.volume, 90); },
    });
}

TEST_F(Keys, TheControlBarsMenuSwitchesTheRewindOnResume) {
    const POINT play{285, 461};  // the Play button, client coordinates
    Run({
        [&](CPlayerDlg& d, host::WindowId w) {
            EXPECT_TRUE(d.rewindOnResume) << "on by default";
            // The answer has to be in place before the right click that opens the menu.
            fake.AnswerMenu(33001);
            fake.RightClick(w, play.x, play.y);
        },
        [&](CPlayerDlg& d, host::WindowId) {
            ASSERT_FALSE(fake.Menus().empty());
            const auto& items = fake.Menus().back().items;
            ASSERT_GE(items.size(), 1u);
            EXPECT_EQ(items[0].text, "Продолжать на 3 секунды раньше");
            // The recorded item shows the menu as it opened, still checked, while the dialog's
            // flag below has already been switched off by the chosen command.
            EXPECT_TRUE(items[0].checked);
            EXPECT_FALSE(d.rewindOnResume);
            // The default passed here is 1, so a 0 can only come from a stored value.
            EXPECT_EQ(theApp.GetProfileInt("QZ-MP3-417_Player", "RewindOnResume", 1), 0u);
        },
    });
    // Remembered: the next run starts with it off, and the menu shows it so.
    Run({
        [&](CPlayerDlg& d, host::WindowId w) {
            EXPECT_FALSE(d.rewindOnResume);
            // Zero picks no command: the menu is only opened to look at its check mark, and the
            // setting stays as it is.
            fake.AnswerMenu(0);
            fake.RightClick(w, play.x, play.y);
        },
        [&](CPlayerDlg&, host::WindowId) { EXPECT_FALSE(fake.Menus().back().items[0].checked); },
    });
}

TEST_F(Keys, TheSpeedFromTheMenuOrCtrlUpDownIsKeptAndGreyedWithTheOutsidePlayer) {
    const POINT play{285, 461};
    // Picks the six speed commands out of the latest menu by their consecutive ids, so other
    // entries of the same menu do not disturb the comparison.
    auto speedItems = [&] {
        std::vector<host::MenuItem> speeds;
        for (const auto& item : fake.Menus().back().items)
            if (item.command >= ID_SPEED_FIRST && item.command < ID_SPEED_FIRST + 6) speeds.push_back(item);
        return speeds;
    };
    HTREEITEM selected = nullptr;
    Run({
        [&](CPlayerDlg& d, host::WindowId w) {
            EXPECT_EQ(d.speedPercent, 100);
            EXPECT_EQ(d.SpeedMarkText(), "") << "no mark at 1x";
            // The ids follow the order of the speeds, from 0,75x at offset 0 to 2x at offset 5, so
            // this chooses 200 percent.
            fake.AnswerMenu(ID_SPEED_FIRST + 5);
            fake.RightClick(w, play.x, play.y);
        },
        [&](CPlayerDlg& d, host::WindowId w) {
            const auto items = speedItems();
            std::vector<std::string> texts;
            for (const auto& item : items) {
                texts.push_back(item.text);
                // The mark is still on 1x because the menu was recorded before its command took
                // effect. Comparing both ways also makes sure that no second speed is checked.
                EXPECT_EQ(item.checked, item.text == "Скорость 1x") << item.text;
                EXPECT_FALSE(item.grayed) << item.text;
            }
            EXPECT_EQ(texts, (std::vector<std::string>{"Скорость 0,75x", "Скорость 1x", "Скорость 1,25x",
                                                       "Скорость 1,5x", "Скорость 1,75x", "Скорость 2x"}));
            EXPECT_EQ(d.speedPercent, 200);
            EXPECT_EQ(d.controller.PlayingRate(), 2.0);
            EXPECT_EQ(d.SpeedMarkText(), "2x");
            EXPECT_EQ(theApp.GetProfileInt("QZ-MP3-417_Player", "Speed", 100), 200u);
            selected = d.bookTree->GetSelectedItem();
            fake.Key(w, VK_UP, false, kCtrl);  // already the fastest
        },
        [&](CPlayerDlg& d, host::WindowId w) {
            EXPECT_EQ(d.speedPercent, 200);
            // The keys walk the menu's speeds one at a time: 200, 175, 150.
            fake.Key(w, VK_DOWN, false, kCtrl);
            fake.Key(w, VK_DOWN, false, kCtrl);
        },
        [&](CPlayerDlg& d, host::WindowId) {
            EXPECT_EQ(d.speedPercent, 150);
            // The mark uses a decimal comma, as the menu does, and drops the fraction for a whole
            // rate such as 2x.
            EXPECT_EQ(d.SpeedMarkText(), "1,5x");
            EXPECT_EQ(d.bookTree->GetSelectedItem(), selected) << "Ctrl+Down leaves the tree's selection";
            EXPECT_EQ(theApp.GetProfileInt("QZ-MP3-417_Player", "Speed", 100), 150u);
        },
    });
    // Remembered for the next run; through the outside player the choices
    // are greyed, the keys do nothing and the book plays at 1x.
    Run({
        [&](CPlayerDlg& d, host::WindowId w) {
            EXPECT_EQ(d.speedPercent, 150);
            EXPECT_EQ(d.controller.PlayingRate(), 1.5);
            fake.AnswerMenu(0);
            fake.RightClick(w, play.x, play.y);
        },
        [&](CPlayerDlg& d, host::WindowId w) {
            for (const auto& item : speedItems()) EXPECT_EQ(item.checked, item.text == "Скорость 1,5x") << item.text;
            theMediaPlayer.useWinamp = 1;
            // Offers the greyed 0,75x entry as the answer. If it were accepted the speed would
            // become 75, and the Ctrl+Up below would raise 150 to 175; the next step expects 150.
            fake.AnswerMenu(ID_SPEED_FIRST);
            fake.RightClick(w, play.x, play.y);
            fake.Key(w, VK_UP, false, kCtrl);
            d.DrawCaptions();
        },
        [&](CPlayerDlg& d, host::WindowId) {
            for (const auto& item : speedItems()) EXPECT_TRUE(item.grayed) << item.text;
            EXPECT_EQ(d.speedPercent, 150) << "neither the menu nor the keys change it";
            // Only the playing rate falls back to 1x; the chosen 150 percent is kept.
            EXPECT_EQ(d.controller.PlayingRate(), 1.0);
            EXPECT_EQ(d.SpeedMarkText(), "");
            // theMediaPlayer is global and SetUp does not touch this switch, so it has to be put
            // back here or later tests would start with the outside player on.
            theMediaPlayer.useWinamp = 0;
        },
    });
}

}  // namespace
