// The main window on the fake host for the book tree: the real skin and
// resources, the tree made as the window makes it, the profile in the
// registry file of the test's fresh VELLORA_HOME. BookWindowTest opens the
// window through its own initialisation without the modal run (the tests
// call the operations); the run tests start the whole window with DoModal.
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
#include "book/Folders.h"
#include "book/TocParser.h"
#include "host/fake/fake_host.h"
#include "platform/base/cp1251.h"
#include "platform/com/com.h"
#include "platform/dshow/dshow.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"
#include "playback/MediaPlayer.h"
#include "tests/app/main_window.h"

namespace booktest {

inline const std::string& kMarks = book::kBookmarksFolder;
inline const std::string& kRecent = book::kRecentFolder;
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

using mainwindow::FreshRegistry;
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

// The window as its initialisation makes it, no modal run. Each test opens
// it with the book (and the profile) it needs.
class BookWindowTest : public BookFixture {
protected:
    CPlayerDlg dlg;
    mainwindow::MainWindow window;

    void TearDown() override {
        window.Close();
        BookFixture::TearDown();
    }
    // The window with the disc's own book, or with `book` ("" for none), on
    // the profile as the test left it.
    void Open(std::optional<std::string> book = std::nullopt) {
        ASSERT_TRUE(window.Open(fake, dlg, mainwindow::Options{std::move(book), false}));
    }

    CBookTreeCtrl& Tree() { return *dlg.bookTree; }
    // The window with the small book, restored from the profile as it stands.
    void SmallTree() { Open(SmallBook()); }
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
