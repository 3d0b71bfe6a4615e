// The whole main window on the fake host, started and closed like the
// player: what the profile holds after a run (saved to the registry file
// and read again, as a new process would) and what the next start shows.
#include "tests/book/book_fixture.h"

namespace booktest {
namespace {

// Both section names are the book's code, which the first test also reads from bookCode, plus a
// suffix. LastUsed holds single values of the last run; Bookmarks holds numbered entries, such as
// Last0 with Last0File and Last0Pos.
const std::string kLast = "QZ-MP3-417_LastUsed";
const std::string kLists = "QZ-MP3-417_Bookmarks";

// A window lives only inside RunPlayer, so a test copies the strings it needs out of `during` and
// checks the profile afterwards. Tree items and entries belong to one run and have to be looked up
// again in the next.
class RunTest : public BookFixture {
protected:
    // Starts the player; `during` runs once the window is up and running
    // (its modal loop started), the window closes two seconds later. The
    // offer to install the outside player is declined. The registry is
    // then saved and read back from its file.
    void RunPlayer(const std::function<void(CPlayerDlg&)>& during = nullptr) {
        // The window's initialisation hands the application a key text of its own.
        theApp.AdoptRegistryKey(nullptr);
        // A run that shows no box leaves its answer in the queue, so another is added only when
        // none is left. Otherwise unused answers would pile up over the runs of a test.
        if (queuedNo_ == 0) {
            fake.AnswerMessageBox(IDNO);
            ++queuedNo_;
        }
        // Boxes are counted from here because the fake host is shared by all runs of a test and
        // its list keeps growing.
        const std::size_t boxes = fake.MessageBoxes().size();
        CPlayerDlg dlg;
        // The callbacks below copy this number and compare it before they touch `dlg`. The dialog
        // is a local, so a callback that fires after this run would otherwise use a dead
        // reference.
        const int gen = ++generation_;
        WhenRunning(gen, dlg, [this, gen, &dlg, during] {
            if (during) during(dlg);
            // Scheduled after `during` returns. An ASSERT that fails in there leaves only that
            // function, so the window is still closed and DoModal comes back.
            fake.After(2000, [this, gen, &dlg] {
                if (gen == generation_ && dlg.m_hWnd) fake.Close(user::HostWindowOf(dlg.m_hWnd));
            });
        });
        dlg.DoModal();
        ++generation_;  // what was scheduled for this run does nothing later
        // Takes off one answer for each box this run showed: with one queued and one box shown the
        // count falls to 0, and the next run queues again. The min keeps it from going below 0
        // when more boxes appear than were queued.
        queuedNo_ -= std::min<int>(queuedNo_, static_cast<int>(fake.MessageBoxes().size() - boxes));
        Reopen();
        // Gives the application a key text again, so that the profile helpers work between runs.
        UseRegistryKey();
    }
    // Looks every 100 ms whether the modal loop has started and schedules itself again until it
    // has. Each try is a new timer callback, so the waiting does not nest calls.
    void WhenRunning(int gen, CPlayerDlg& dlg, std::function<void()> fn) {
        fake.After(100, [this, gen, &dlg, fn] {
            if (gen != generation_) return;
            if (dlg.IsInModalLoop())
                fn();
            else
                WhenRunning(gen, dlg, fn);
        });
    }

    static CBookTreeCtrl& Tree(CPlayerDlg& dlg) { return *dlg.bookTree; }
    static HTREEITEM Folder(CPlayerDlg& dlg, const std::string& name) {
        return Tree(dlg).FindItemByText(name, TVI_ROOT);
    }
    // The item's label centre in the main window's client coordinates.
    static POINT At(CPlayerDlg& dlg, HTREEITEM item) {
        // This may scroll the tree or open a parent, so the rectangle is asked for afterwards; one
        // taken earlier could point at another row.
        Tree(dlg).EnsureVisible(item);
        RECT r{};
        Tree(dlg).GetItemRect(item, &r, TRUE);
        return POINT{70 + (r.left + r.right) / 2, 147 + (r.top + r.bottom) / 2};
    }
    host::WindowId Win(CPlayerDlg& dlg) { return user::HostWindowOf(dlg.m_hWnd); }
    void DoubleClick(CPlayerDlg& dlg, HTREEITEM item) {
        POINT p = At(dlg, item);
        fake.DoubleClick(Win(dlg), p.x, p.y);
    }
    // The n-th chapter of the book and its m-th track (from 0).
    static HTREEITEM Chapter(CPlayerDlg& dlg, int n) {
        // Walks the top-level items, so n = 2 takes two steps from the first. The folders are
        // top-level items too and come after the chapters; an n past the last item gives null.
        HTREEITEM k = Tree(dlg).GetRootItem();
        while (k && n-- > 0) k = Tree(dlg).GetNextSiblingItem(k);
        return k;
    }
    static HTREEITEM Track(CPlayerDlg& dlg, int n, int m) {
        HTREEITEM k = Tree(dlg).GetChildItem(Chapter(dlg, n));
        while (k && m-- > 0) k = Tree(dlg).GetNextSiblingItem(k);
        return k;
    }

    // Goes up twice a run, at the start and after DoModal: the first run works under 1 and leaves
    // 2, the second works under 3. A late callback therefore matches no later run.
    int generation_ = 0;
    // Answers of "No" handed to the fake host and not yet used up by a message box.
    int queuedNo_ = 0;
};

TEST_F(RunTest, FirstStartSelectsTheFirstTrackAndShowsEmptyFolders) {
    // The checks sit in a callback; without this flag the test would pass even if the callback
    // were not called.
    bool ran = false;
    RunPlayer([&](CPlayerDlg& dlg) {
        ran = true;
        EXPECT_STREQ(dlg.bookCode, "QZ-MP3-417");
        EXPECT_TRUE(ChildTexts(Tree(dlg), Folder(dlg, kMarks)).empty());
        EXPECT_TRUE(ChildTexts(Tree(dlg), Folder(dlg, kRecent)).empty());
        // The folders follow the table of contents, bookmarks first.
        std::vector<std::string> roots = ChildTexts(Tree(dlg), TVI_ROOT);
        ASSERT_GE(roots.size(), 2U);
        EXPECT_EQ(roots[roots.size() - 2], kMarks);
        EXPECT_EQ(roots.back(), kRecent);
        // A folder has no entry behind it, so EntryOf gives null for it and its result must not be
        // followed there.
        EXPECT_EQ(Tree(dlg).GetItemData(Folder(dlg, kMarks)), 0U);
        EXPECT_EQ(Tree(dlg).GetSelectedItem(), Track(dlg, 0, 0));
        EXPECT_EQ(dlg.currentEntry, EntryOf(Tree(dlg), Track(dlg, 0, 0)));
        // The first track is selected and is the current entry, yet the captions stay at "none"
        // because nothing has been played or restored.
        EXPECT_EQ(dlg.chapterTitle, "none");
        EXPECT_EQ(dlg.trackTitle, "none");
        EXPECT_EQ(dlg.trackPath, "");
        EXPECT_EQ(dlg.resumePosition, 0);
        EXPECT_EQ(dlg.volume, 100);
        EXPECT_EQ(dlg.FindElement("VolumeSliderMover")->value, 100);
        EXPECT_EQ(dlg.FindElement("SongPositionMover")->value, 0);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(Text(kLast, "Chapter"), "none");
    EXPECT_EQ(Text(kLast, "Track"), "none");
    EXPECT_EQ(Number(kLast, "Volume"), 100);
    // Closing records a position even when nothing was played: the title is "none" and the file is
    // empty.
    EXPECT_EQ(Text(kLists, "Last0"), "none");
    EXPECT_EQ(Text(kLists, "Last0File"), "");
    EXPECT_EQ(Number(kLists, "Last0Pos"), Number(kLast, "Position"));
    // An empty text differs from "<missing>": the entry was written, with nothing in it. That is
    // how the end of a list looks in the profile.
    EXPECT_EQ(Text(kLists, "Bookmark0"), "");
    EXPECT_EQ(Text(kLists, "Last1"), "");
}

TEST_F(RunTest, TheNextStartShowsWhereTheLastRunStopped) {
    std::string chapter, track, path;
    RunPlayer([&](CPlayerDlg& dlg) {
        HTREEITEM t = Track(dlg, 1, 1);
        chapter = Tree(dlg).GetItemText(Chapter(dlg, 1));
        track = Tree(dlg).GetItemText(t);
        path = EntryOf(Tree(dlg), t)->path;
        // The chapter is opened first so that the track has a row to click.
        Tree(dlg).Expand(Chapter(dlg, 1), TVE_EXPAND);
        DoubleClick(dlg, t);
    });
    ASSERT_FALSE(track.empty());
    EXPECT_EQ(Text(kLast, "Chapter"), chapter);
    EXPECT_EQ(Text(kLast, "Track"), track);
    EXPECT_EQ(Text(kLists, "Last0"), track);
    EXPECT_EQ(Text(kLists, "Last0File"), path);
    const int position = Number(kLast, "Position");
    EXPECT_EQ(Number(kLists, "Last0Pos"), position);
    // A profile of its own choosing for the position, so that the restore shows it.
    PutNumber(kLast, "Position", 1234);
    // The position is kept twice, in the last-used values and in the newest recent entry. A run
    // saves the two equal, so both are changed alike.
    PutNumber(kLists, "Last0Pos", 1234);
    PutNumber(kLast, "Volume", 40);
    Reopen();

    RunPlayer([&](CPlayerDlg& dlg) {
        HTREEITEM recent = Folder(dlg, kRecent);
        ASSERT_EQ(ChildTexts(Tree(dlg), recent), std::vector<std::string>{track});
        const TocEntry* e = EntryOf(Tree(dlg), Tree(dlg).GetChildItem(recent));
        EXPECT_EQ(e->path, path);
        EXPECT_EQ(e->time, 1234);
        HTREEITEM selected = Tree(dlg).GetSelectedItem();
        // Compared by handle, since the recent row carries the same text and a check of the label
        // could not tell the two apart.
        EXPECT_EQ(selected, Track(dlg, 1, 1));  // the track in its chapter, not the recent position
        EXPECT_EQ(dlg.currentEntry, EntryOf(Tree(dlg), Track(dlg, 1, 1)));
        EXPECT_EQ(dlg.chapterTitle, chapter);
        EXPECT_EQ(dlg.trackTitle, track);
        EXPECT_EQ(dlg.trackPath, path);
        EXPECT_EQ(dlg.resumePosition, 1234);
        EXPECT_EQ(dlg.volume, 40);
        EXPECT_EQ(dlg.FindElement("VolumeSliderMover")->value, 40);
        EXPECT_EQ(dlg.FindElement("SongPositionMover")->value, 1234);
    });
}

TEST_F(RunTest, ElevenRunsKeepTheTenNewestPositions) {
    for (int run = 1; run <= 11; ++run) {
        RunPlayer([run](CPlayerDlg& dlg) {
            // Nothing is played. Closing the window records whatever title and path the dialog
            // holds, so setting them is enough to give each run its own entry.
            dlg.trackTitle = "Запуск "_cp + std::to_string(run);
            dlg.trackPath = "p\\" + std::to_string(run) + ".mp3";
        });
    }
    std::vector<std::string> want;
    // Newest first, 11 down to 2, which makes ten; the entry of run 1 has dropped out.
    for (int run = 11; run >= 2; --run) want.push_back("Запуск "_cp + std::to_string(run));
    RunPlayer([&](CPlayerDlg& dlg) {
        HTREEITEM recent = Folder(dlg, kRecent);
        EXPECT_EQ(ChildTexts(Tree(dlg), recent), want);
        EXPECT_STREQ(EntryOf(Tree(dlg), Tree(dlg).GetChildItem(recent))->path, "p\\11.mp3");
        EXPECT_EQ(dlg.trackPath, "p\\11.mp3");
    });
    // The twelfth run restored "Запуск 11" and saved it again on closing, without merging the two.
    // The list is now 11, 11, 10 and so on, so Last9 holds 3 and run 2 has dropped out.
    EXPECT_EQ(Text(kLists, "Last9"), "Запуск 3"_cp);  // the twelfth run pushed once more
    EXPECT_EQ(Text(kLists, "Last9File"), "p\\3.mp3");
    // The default comes back, so an eleventh entry was not even written empty.
    EXPECT_EQ(Text(kLists, "Last10"), "<missing>");
}

TEST_F(RunTest, ARunEndedOnABookmarkReselectsIt) {
    std::string label;
    RunPlayer([&](CPlayerDlg& dlg) {
        HTREEITEM t = Track(dlg, 2, 0);
        dlg.chapterTitle = Tree(dlg).GetItemText(Chapter(dlg, 2));
        dlg.trackTitle = Tree(dlg).GetItemText(t);
        dlg.trackPath = EntryOf(Tree(dlg), t)->path;
        dlg.AddBookmark();
        label = dlg.chapterTitle + " : " + dlg.trackTitle;
        HTREEITEM folder = Folder(dlg, kMarks);
        // The folder is selected and opened so that the new bookmark has a row that can take the
        // double click.
        Tree(dlg).SelectItem(folder);
        Tree(dlg).Expand(folder, TVE_EXPAND);
        DoubleClick(dlg, Tree(dlg).GetChildItem(folder));
    });
    // For a bookmark the folder's name is saved as the chapter and the bookmark's label as the
    // track; the next start finds the row by this pair.
    EXPECT_EQ(Text(kLast, "Chapter"), kMarks);
    EXPECT_EQ(Text(kLast, "Track"), label);
    EXPECT_EQ(Text(kLists, "Bookmark0"), label);
    EXPECT_EQ(Text(kLists, "Last0"), label);
    RunPlayer([&](CPlayerDlg& dlg) {
        HTREEITEM selected = Tree(dlg).GetSelectedItem();
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(Tree(dlg).GetItemText(selected), label);
        // The recent folder now holds a row with the same label, so the parent is what proves that
        // the bookmark was selected.
        EXPECT_EQ(Tree(dlg).GetParentItem(selected), Folder(dlg, kMarks));
    });
}

TEST_F(RunTest, ARunEndedAfterAChapterDoubleClickLeavesNoRecentPosition) {
    std::string chapter;
    RunPlayer([&](CPlayerDlg& dlg) {
        chapter = Tree(dlg).GetItemText(Chapter(dlg, 0));
        DoubleClick(dlg, Chapter(dlg, 0));
    });
    EXPECT_EQ(Text(kLast, "Chapter"), chapter);
    // A chapter has no track to record, so the track is saved empty, and the recent entry with it.
    EXPECT_EQ(Text(kLast, "Track"), "");
    EXPECT_EQ(Text(kLists, "Last0"), "");
    RunPlayer([&](CPlayerDlg& dlg) {
        // Unlike a first start, which falls back to the first track, a saved chapter with an empty
        // track selects nothing.
        EXPECT_EQ(Tree(dlg).GetSelectedItem(), nullptr);
        EXPECT_TRUE(ChildTexts(Tree(dlg), Folder(dlg, kRecent)).empty());
        EXPECT_EQ(dlg.trackPath, "");
    });
}

TEST_F(RunTest, DeletedAndRenamedBookmarksAreSavedAsTheTreeShowsThem) {
    for (int i = 0; i < 3; ++i) {
        PutText(kLists, "Bookmark" + std::to_string(i), "Метка "_cp + std::to_string(i));
        PutText(kLists, "Bookmark" + std::to_string(i) + "File", "m" + std::to_string(i) + ".mp3");
        PutNumber(kLists, "Bookmark" + std::to_string(i) + "Pos", 100 + i);
    }
    // The entries go through the file, so the run finds them as if an earlier process had left
    // them.
    Reopen();
    RunPlayer([&](CPlayerDlg& dlg) {
        HTREEITEM folder = Folder(dlg, kMarks);
        HTREEITEM first = Tree(dlg).GetChildItem(folder);
        // The second bookmark, "Метка 1", is deleted. `first` is another item, so its handle can
        // still be used for the renaming.
        Tree(dlg).SelectItem(Tree(dlg).GetNextSiblingItem(first));
        dlg.DeleteBookmark();
        Tree(dlg).SelectItem(first);
        dlg.RenameBookmark();
        CEdit* edit = Tree(dlg).GetEditControl();
        ASSERT_NE(edit, nullptr);
        edit->SetWindowText("Утро"_cp);
        // FALSE means do not cancel: the edited text is accepted as the new label.
        Tree(dlg).EndEditLabelNow(FALSE);
    });
    // The saved list is numbered anew without a gap: "Метка 2" moves to Bookmark1 and takes its
    // file and its position 102 along. The old Bookmark2 is overwritten with an empty text, or it
    // would show up again at the next start.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Bookmark0", "Утро"_cp}, {"Bookmark0File", "m0.mp3"}, {"Bookmark1", "Метка 2"_cp},
        {"Bookmark1File", "m2.mp3"}, {"Bookmark2", ""},
    };
    for (const auto& [name, value] : want) EXPECT_EQ(Text(kLists, name), value) << name;
    EXPECT_EQ(Number(kLists, "Bookmark0Pos"), 100);
    EXPECT_EQ(Number(kLists, "Bookmark1Pos"), 102);
    RunPlayer([&](CPlayerDlg& dlg) {
        EXPECT_EQ(ChildTexts(Tree(dlg), Folder(dlg, kMarks)), (std::vector<std::string>{"Утро"_cp, "Метка 2"_cp}));
    });
}

// GCC 12 at -O3 reports a false overlap inside std::string's operator+
// with a literal (a known GCC 12 false positive); the code is correct.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST_F(RunTest, NoDeletedBookmarkComesBackBeyondAHundred) {
    const int stored = 105;
    for (int i = 0; i < stored; ++i) PutText(kLists, "Bookmark" + std::to_string(i), "M" + std::to_string(i));
    Reopen();
    RunPlayer([&](CPlayerDlg& dlg) {
        HTREEITEM folder = Folder(dlg, kMarks);
        EXPECT_EQ(ChildTexts(Tree(dlg), folder).size(), static_cast<std::size_t>(stored));
        for (int i = 0; i < 3; ++i) {
            // The first child is looked up in each pass because the previous one is gone; this
            // deletes M0, M1 and M2.
            Tree(dlg).SelectItem(Tree(dlg).GetChildItem(folder));
            dlg.DeleteBookmark();
        }
    });
    EXPECT_EQ(Text(kLists, "Bookmark0"), "M3");
    // 105 less 3 leaves 102 bookmarks, numbered 0 to 101, each three places lower than before:
    // M104 moves from 104 to 101.
    EXPECT_EQ(Text(kLists, "Bookmark101"), "M104");
    // Places 102 to 104 held M102 to M104. Left as they were, they would be read again as extra
    // bookmarks, so each has to be blanked, also above a hundred.
    for (int i = stored - 3; i < stored; ++i) EXPECT_EQ(Text(kLists, "Bookmark" + std::to_string(i)), "") << i;
    RunPlayer([&](CPlayerDlg& dlg) {
        EXPECT_EQ(ChildTexts(Tree(dlg), Folder(dlg, kMarks)).size(), static_cast<std::size_t>(stored - 3));
    });
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST_F(RunTest, TheRightButtonOpensTheMenuOnlyOverABookmark) {
    PutText(kLists, "Bookmark0", "Метка"_cp);
    PutText(kLists, "Bookmark0File", "m.mp3");
    PutText(kLists, "Last0", "Недавнее"_cp);
    PutText(kLists, "Last0File", "r.mp3");
    Reopen();
    // One right click after the other, each aimed where its item is by then
    // (selecting an item can close a chapter above it).
    std::vector<std::size_t> menus;
    std::vector<std::string> selected;
    RunPlayer([&](CPlayerDlg& dlg) {
        HTREEITEM marks = Folder(dlg, kMarks), recent = Folder(dlg, kRecent);
        Tree(dlg).Expand(marks, TVE_EXPAND);
        Tree(dlg).Expand(recent, TVE_EXPAND);
        // Four targets that must not open a menu come first and the bookmark last, so the queued
        // answer is still there for it.
        const std::vector<HTREEITEM> targets = {Track(dlg, 1, 0), Tree(dlg).GetChildItem(recent), recent,
                                                Chapter(dlg, 2), Tree(dlg).GetChildItem(marks)};
        fake.AnswerMenu(32771);  // for the one menu: "Удалить"
        CPlayerDlg* window = &dlg;  // alive until the run ends, after these
        for (std::size_t i = 0; i < targets.size(); ++i) {
            // The clicks come 200 ms apart, from 200 to 1000 ms, and each result is read 100 ms
            // after its click, before the next one. The last is read at 1100 ms, ahead of the
            // close at 2000 ms. `window`, `i` and `targets` are copied because the enclosing
            // function has returned by then; `menus` and `selected` belong to the test and outlive
            // the run.
            fake.After(200 * (i + 1), [&, window, i, targets] {
                const std::size_t before = fake.Menus().size();
                POINT p = At(*window, targets[i]);
                fake.RightClick(Win(*window), p.x, p.y);
                fake.After(100, [&, window, before] {
                    menus.push_back(fake.Menus().size() - before);
                    HTREEITEM now = Tree(*window).GetSelectedItem();
                    selected.push_back(now ? Tree(*window).GetItemText(now) : "");
                });
            });
        }
    });
    EXPECT_EQ(menus, (std::vector<std::size_t>{0, 0, 0, 0, 1}));
    ASSERT_EQ(selected.size(), 5U);
    // The right click also selects the row under the pointer, even where no menu opens.
    EXPECT_EQ(selected[1], "Недавнее"_cp);
    EXPECT_EQ(selected[2], kRecent);
    // Tree texts are in code page 1251, one byte a letter, so five bytes are the whole word.
    EXPECT_EQ(selected[3].substr(0, 5), "Глава"_cp);
    EXPECT_EQ(Text(kLists, "Bookmark0"), "");  // "Удалить" was chosen
    // Closing the run put its own entry in front, which moved the stored one from Last0 to Last1.
    EXPECT_EQ(Text(kLists, "Last1"), "Недавнее"_cp);
}

}  // namespace
}  // namespace booktest
