// The main window on the fake host for the book tree: the real skin and
// resources, the tree made as the window makes it, the profile in the
// registry file of the test's fresh VELLORA_HOME. BookWindowTest builds the
// window without its modal run (the tests call the operations); the run
// tests start the whole window with DoModal.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "book/BookTree.h"
#include "book/TocParser.h"
#include "host/fake/fake_host.h"
#include "platform/base/cp1251.h"
#include "platform/com/com.h"
#include "platform/dshow/dshow.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"
#include "playback/MediaPlayer.h"

namespace booktest {

inline const std::string kMarks = "Закладки"_cp;
inline const std::string kRecent = "Последние"_cp;
inline constexpr const char* kRegistryKey = "HKEY_CURRENT_USER\\Software\\Quillon\\Vellora";

// Lines joined with CR LF, each one ended.
inline std::string Lines(std::initializer_list<std::string> lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

// A small book: chapter 1 with two tracks, chapter 2 with twelve (so that
// the tree no longer fits when it is open), a top-level track.
inline std::string SmallBook() {
    std::vector<std::string> lines = {"QZ-TEST", "Глава 1"_cp, "", "0", "qqq", "qqq", "qqq",
                                      "Начало"_cp, "g1\\a.mp3", "0", "Дорога"_cp, "g1\\b.mp3", "0", "", "", "",
                                      "Глава 2"_cp, "", "0", "qqq", "qqq", "qqq"};
    for (int i = 1; i <= 12; ++i) {
        lines.push_back("Часть "_cp + std::to_string(i));
        lines.push_back("g2\\" + std::to_string(i) + ".mp3");
        lines.push_back("0");
    }
    for (const char* l : {"", "", "", "Эпилог"_cp, "epilog.mp3", "0", "", "", ""}) lines.emplace_back(l);
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

// The profile as the window reads it.
inline std::string Text(const std::string& section, const std::string& entry) {
    return theApp.GetProfileString(section.c_str(), entry.c_str(), "<missing>");
}
inline int Number(const std::string& section, const std::string& entry) {
    return static_cast<int>(theApp.GetProfileInt(section.c_str(), entry.c_str(), -12345));
}
inline void PutText(const std::string& section, const std::string& entry, const std::string& value) {
    theApp.WriteProfileString(section.c_str(), entry.c_str(), value.c_str());
}
inline void PutNumber(const std::string& section, const std::string& entry, int value) {
    theApp.WriteProfileInt(section.c_str(), entry.c_str(), value);
}

// The profile in the registry, as the window's initialisation sets it (the
// application object owns and frees the text).
inline void UseRegistryKey() { theApp.AdoptRegistryKey(strdup(kRegistryKey)); }

// Forgets the registry and removes its file: a machine that never ran the player.
inline void FreshRegistry() {
    std::remove((kernel::HomeDir() + "/registry.reg").c_str());
    registry::ResetForTesting();
}
// What a new process sees: the saved file, read again.
inline void Reopen() {
    registry::Flush();
    registry::ResetForTesting();
}

inline TocEntry* EntryOf(CTreeCtrl& tree, HTREEITEM item) {
    return item ? reinterpret_cast<TocEntry*>(tree.GetItemData(item)) : nullptr;
}
inline std::vector<std::string> ChildTexts(CTreeCtrl& tree, HTREEITEM parent) {
    std::vector<std::string> out;
    for (HTREEITEM k = parent == TVI_ROOT ? tree.GetRootItem() : tree.GetChildItem(parent); k;
         k = tree.GetNextSiblingItem(k))
        out.push_back(tree.GetItemText(k));
    return out;
}

class BookFixture : public ::testing::Test {
protected:
    host::fake::FakeHost fake;

    void SetUp() override {
        host::SetCurrent(&fake);
        CoInitialize(nullptr);
        dshow::RegisterBuiltinClasses();
        theMediaPlayer.useWinamp = 0;
        UseRegistryKey();
        FreshRegistry();
    }
    void TearDown() override {
        theMediaPlayer.CloseGraph();
        user::ResetForTests();
        kernel::SetResourceTableForTesting(nullptr, 0);
        registry::ResetForTesting();
        host::SetCurrent(nullptr);
    }
};

// The window with its skin and tree, no modal run.
class BookWindowTest : public BookFixture {
protected:
    CPlayerDlg dlg;

    void SetUp() override {
        BookFixture::SetUp();
        ASSERT_TRUE(dlg.CreateEx(0, nullptr, "Vellora", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0));
        dlg.skin.hwnd = dlg.m_hWnd;
        skin::LoadBackground(dlg.skin);
        skin::CreateBackBuffer(dlg.skin);
        dlg.BuildLayout();
        dlg.CreateBookTree();
        dlg.CreateFonts();
        ASSERT_TRUE(dlg.bookTree && dlg.bookTree->GetSafeHwnd());
    }
    void TearDown() override {
        dlg.StopPlayback();
        dlg.DeleteTreeItems(nullptr);
        dlg.bookTree->DestroyWindow();  // the window's destruction then saves nothing
        dlg.DestroyWindow();
        user::PumpPending();
        BookFixture::TearDown();
    }

    CBookTreeCtrl& Tree() { return *dlg.bookTree; }
    // Fills the tree from a table-of-contents text as the resource would.
    void Parse(const std::string& text) {
        const char* pos = text.data();
        const char* end = text.data() + text.size();
        std::string_view code;
        ASSERT_TRUE(toc::ReadLine(pos, end, code));
        TocEntry::Assign(dlg.bookCode, code);
        dlg.ParseTocLevel(pos, end, TVI_ROOT);
    }
    // The small book with the two folders of a first start.
    void SmallTree() {
        Parse(SmallBook());
        dlg.RestoreState();
        user::PumpPending();
    }
    HTREEITEM Root(const std::string& text) { return Tree().FindItemByText(text, TVI_ROOT); }
    HTREEITEM Child(HTREEITEM parent, const std::string& text) { return Tree().FindItemByText(text, parent); }
    CSkinElement& E(const char* name) { return *dlg.FindElement(name); }
    // A point in the middle of an item's label, in the tree's client coordinates.
    POINT LabelPoint(HTREEITEM item) {
        RECT r{};
        Tree().GetItemRect(item, &r, TRUE);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Adds a bookmark under the folder as AddBookmark would with these captions.
    HTREEITEM Bookmark(const std::string& chapter, const std::string& track, const std::string& path) {
        dlg.chapterTitle = chapter;
        dlg.trackTitle = track;
        dlg.trackPath = path;
        dlg.AddBookmark();
        HTREEITEM folder = Root(kMarks);
        HTREEITEM last = nullptr;
        for (HTREEITEM k = Tree().GetChildItem(folder); k; k = Tree().GetNextSiblingItem(k)) last = k;
        return last;
    }
};

}  // namespace booktest
