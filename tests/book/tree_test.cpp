// The book tree inside the main window: what the table of contents and the
// restore put into it, selection, deletion, the skinned scroll bars, the
// double-click, renaming, the searches and the bookmark menu.
#include "tests/book/book_fixture.h"

namespace booktest {
namespace {

class TreeTest : public BookWindowTest {
protected:
    // What a desktop delivers for a double-click: down, up, double-click, up.
    void DoubleClick(POINT p) {
        const LPARAM at = MAKELPARAM(p.x, p.y);
        Tree().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        Tree().SendMessage(WM_LBUTTONUP, 0, at);
        Tree().SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        Tree().SendMessage(WM_LBUTTONUP, 0, at);
    }
};

TEST_F(TreeTest, TheBookOfTheDiscFillsTheTreeAndNamesTheProfile) {
    Open();
    dlg.LoadTableOfContents();  // the tree again, as the parse alone leaves it
    EXPECT_STREQ(dlg.bookCode, "QZ-MP3-417");
    std::vector<std::string> roots = ChildTexts(Tree(), TVI_ROOT);
    ASSERT_FALSE(roots.empty());
    int chapters = 0, tracks = 0;
    for (HTREEITEM c = Tree().GetRootItem(); c; c = Tree().GetNextSiblingItem(c)) {
        int image = -1, selected = -1;
        Tree().GetItemImage(c, image, selected);
        EXPECT_EQ(image, 0);
        EXPECT_EQ(selected, 1);
        ASSERT_NE(EntryOf(Tree(), c), nullptr);
        EXPECT_STREQ(EntryOf(Tree(), c)->path, "");
        EXPECT_EQ(Tree().GetItemText(c), EntryOf(Tree(), c)->name);
        ++chapters;
        for (HTREEITEM t = Tree().GetChildItem(c); t; t = Tree().GetNextSiblingItem(t)) {
            Tree().GetItemImage(t, image, selected);
            EXPECT_EQ(image, 2);
            EXPECT_EQ(selected, 2);
            const TocEntry* e = EntryOf(Tree(), t);
            ASSERT_NE(e, nullptr);
            EXPECT_NE(std::string(e->path).find(".mp3"), std::string::npos) << e->path;
            EXPECT_EQ(e->time, 0);
            ++tracks;
        }
    }
    EXPECT_EQ(chapters, 14);
    EXPECT_EQ(tracks, 34);
    // Nothing is opened or selected by the parse.
    EXPECT_EQ(Tree().GetSelectedItem(), nullptr);
    EXPECT_EQ(Tree().GetItemState(Tree().GetRootItem(), TVIS_EXPANDED) & TVIS_EXPANDED, 0U);
}

TEST_F(TreeTest, WithoutTheResourceTheTreeStaysEmpty) {
    Open();
    kernel::ResourceEntry none{};
    kernel::SetResourceTableForTesting(&none, 0);
    dlg.LoadTableOfContents();
    EXPECT_STREQ(dlg.bookCode, "");
    EXPECT_EQ(Tree().GetCount(), 0U);
}

TEST_F(TreeTest, AResourceThatEndsEarlyKeepsWhatWasRead) {
    Open();
    const std::string text = Lines({"QZ-CUT", "Глава"_cp, "", "0", "qqq", "qqq", "qqq", "Трек"_cp, "a.mp3", "0"}) +
                             "Вто"_cp;  // the data ends inside a name
    const kernel::ResourceEntry table[] = {{400, 299, reinterpret_cast<const unsigned char*>(text.data()),
                                            reinterpret_cast<const unsigned char*>(text.data() + text.size())}};
    kernel::SetResourceTableForTesting(table, 1);
    dlg.LoadTableOfContents();
    EXPECT_STREQ(dlg.bookCode, "QZ-CUT");
    EXPECT_EQ(ChildTexts(Tree(), TVI_ROOT), std::vector<std::string>{"Глава"_cp});
    EXPECT_EQ(ChildTexts(Tree(), Tree().GetRootItem()), std::vector<std::string>{"Трек"_cp});
}

TEST_F(TreeTest, DeletingAllItemsFreesEveryEntryOnceAndLeavesNothingSelected) {
    SmallTree();
    Bookmark("Глава 1"_cp, "Начало"_cp, "g1\\a.mp3");
    Bookmark("Глава 1"_cp, "Дорога"_cp, "g1\\b.mp3");
    HTREEITEM mark = Bookmark("Глава 2"_cp, "Часть 3"_cp, "g2\\3.mp3");
    Tree().SelectItem(mark);
    ASSERT_EQ(dlg.currentEntry, EntryOf(Tree(), mark));
    dlg.DeleteTreeItems(nullptr);  // a double free or a leak fails the sanitizer build
    EXPECT_EQ(Tree().GetCount(), 0U);
    EXPECT_EQ(dlg.currentEntry, nullptr);
    dlg.DeleteTreeItems(nullptr);  // an empty tree: nothing to do
}

TEST_F(TreeTest, SelectionSetsTheCurrentEntryAndOpensOneChapterAtATime) {
    SmallTree();
    HTREEITEM g1 = Root("Глава 1"_cp), g2 = Root("Глава 2"_cp);
    // The first start selected the first track of the first chapter.
    HTREEITEM first = Child(g1, "Начало"_cp);
    EXPECT_EQ(Tree().GetSelectedItem(), first);
    EXPECT_EQ(dlg.currentEntry, EntryOf(Tree(), first));

    Tree().SelectItem(g2);
    EXPECT_EQ(dlg.currentEntry, EntryOf(Tree(), g2));
    EXPECT_TRUE(Tree().GetItemState(g2, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_FALSE(Tree().GetItemState(g1, TVIS_EXPANDED) & TVIS_EXPANDED);

    Tree().SelectItem(Root(kRecent));
    EXPECT_EQ(dlg.currentEntry, nullptr);  // the folders carry no entry
}

TEST_F(TreeTest, DeletingTheSelectedBookmarkMovesTheSelectionOn) {
    SmallTree();
    HTREEITEM a = Bookmark("Глава 1"_cp, "Начало"_cp, "g1\\a.mp3");
    HTREEITEM b = Bookmark("Глава 1"_cp, "Дорога"_cp, "g1\\b.mp3");
    Tree().SelectItem(a);
    dlg.DeleteBookmark();
    HTREEITEM now = Tree().GetSelectedItem();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(ChildTexts(Tree(), Root(kMarks)), std::vector<std::string>{"Глава 1 : Дорога"_cp});
    EXPECT_EQ(dlg.currentEntry, EntryOf(Tree(), now));
    EXPECT_EQ(now, b);

    // The command deletes bookmarks only: a selected track stays.
    HTREEITEM track = Child(Root("Глава 1"_cp), "Дорога"_cp);
    Tree().SelectItem(track);
    dlg.DeleteBookmark();
    EXPECT_EQ(Child(Root("Глава 1"_cp), "Дорога"_cp), track);
}

TEST_F(TreeTest, TheSkinnedVerticalBarFollowsTheScrollState) {
    SmallTree();
    Tree().SelectItem(Root("Глава 1"_cp));  // two tracks open: everything fits
    dlg.SendMessage(WM_TREE_SCROLL_REFRESH);
    for (const char* name : {"TreeScroll", "TreeScrollMover", "TreeScrollUpperButton", "TreeScrollDownButton",
                             "HTreeScroll", "HTreeScrollMover", "TreeScrollLeftButton", "TreeScrollRightButton"})
        EXPECT_EQ(E(name).visible, 0) << name;

    Tree().SelectItem(Root("Глава 2"_cp));  // twelve tracks: no longer fits
    dlg.SendMessage(WM_TREE_SCROLL_REFRESH);
    CSkinElement& track = E("TreeScroll");
    CSkinElement& thumb = E("TreeScrollMover");
    for (const char* name : {"TreeScroll", "TreeScrollMover", "TreeScrollUpperButton", "TreeScrollDownButton"})
        EXPECT_EQ(E(name).visible, 1) << name;
    EXPECT_EQ(E("HTreeScroll").visible, 0);  // the tree never scrolls sideways
    const int limit = Tree().GetScrollLimit(SB_VERT);
    ASSERT_GT(limit, 1);
    EXPECT_EQ(thumb.value, Tree().GetScrollPos(SB_VERT) * 100 / limit);

    // Up to the first line (opening the chapter brought its tracks into view).
    for (int guard = 0; Tree().GetScrollPos(SB_VERT) > 0 && guard < 100; ++guard) dlg.ScrollTreeLine(-1);
    user::PumpPending();
    EXPECT_EQ(thumb.y, track.y);
    EXPECT_EQ(thumb.value, 0);
    for (int line = 1; line <= limit; ++line) {
        dlg.ScrollTreeLine(+1);
        user::PumpPending();
        EXPECT_EQ(Tree().GetScrollPos(SB_VERT), line);
        EXPECT_EQ(thumb.value, line * 100 / limit);
        EXPECT_EQ(thumb.y, track.y + (track.height - thumb.height) * thumb.value / 100);
        EXPECT_FALSE(user::IsScrollBarShown(Tree(), SB_VERT));
    }
    EXPECT_EQ(thumb.value, 100);
    EXPECT_EQ(thumb.y + thumb.height, track.y + track.height);
    // At the end a line further changes nothing.
    HTREEITEM top = Tree().GetFirstVisibleItem();
    dlg.ScrollTreeLine(+1);
    user::PumpPending();
    EXPECT_EQ(Tree().GetScrollPos(SB_VERT), limit);
    EXPECT_EQ(Tree().GetFirstVisibleItem(), top);
    EXPECT_EQ(thumb.value, 100);

    dlg.ScrollTreeLine(-1);
    user::PumpPending();
    EXPECT_EQ(Tree().GetScrollPos(SB_VERT), limit - 1);
    // Sideways: the tree ignores it, only the refresh runs.
    dlg.ScrollTreeColumn(+1);
    user::PumpPending();
    EXPECT_EQ(Tree().GetScrollPos(SB_VERT), limit - 1);
    EXPECT_EQ(E("HTreeScroll").visible, 0);
}

TEST_F(TreeTest, DraggedPercentagesScrollTheTreeAndTheTextPanels) {
    SmallTree();
    Tree().SelectItem(Root("Глава 2"_cp));  // twelve tracks: the tree scrolls
    user::PumpPending();
    const int limit = Tree().GetScrollLimit(SB_VERT);
    ASSERT_GT(limit, 1);
    for (int percent : {100, 0, 50, 33, 99}) {
        dlg.SendMessage(WM_TREE_VSCROLL_PERCENT, static_cast<WPARAM>(percent));
        user::PumpPending();
        EXPECT_EQ(Tree().GetScrollPos(SB_VERT), percent * limit / 100) << percent;
    }
    // Sideways the tree has no range: nothing moves.
    dlg.SendMessage(WM_TREE_HSCROLL_PERCENT, 50);
    user::PumpPending();
    EXPECT_EQ(Tree().GetScrollPos(SB_HORZ), 0);

    // The first visible of the three text panels takes the offset, kept
    // within 0 .. range - height.
    struct Case {
        std::vector<const char*> visible;
        WPARAM percent;
        const char* moved;  // none: no panel is visible
        int value;
    };
    const Case cases[] = {
        {{"AuthorText"}, 50, "AuthorText", 1856 * 50 / 100},
        {{"AuthorText"}, 100, "AuthorText", 1856 - 275},
        {{"AuthorText"}, 0, "AuthorText", 0},
        {{"AnonsText", "ReklamaText"}, 50, "ReklamaText", 2257 * 50 / 100},
        {{"AnonsText"}, 90, "AnonsText", 5489 * 90 / 100},
        {{}, 50, nullptr, 0},
    };
    const char* panels[] = {"AuthorText", "ReklamaText", "AnonsText"};
    for (const Case& c : cases) {
        for (const char* name : panels) {
            E(name).visible = 0;
            E(name).value = -7;
        }
        for (const char* name : c.visible) E(name).visible = 1;
        ASSERT_EQ(E("AuthorText").range, 1856);
        ASSERT_EQ(E("AuthorText").height, 275);
        dlg.SendMessage(WM_TEXT_SCROLL_PERCENT, c.percent);
        for (const char* name : panels) {
            const bool moved = c.moved && std::strcmp(name, c.moved) == 0;
            EXPECT_EQ(E(name).value, moved ? c.value : -7) << name << " " << c.percent;
        }
        if (c.moved) {
            EXPECT_EQ(E(c.moved).currentImage, E(c.moved).normalImage);
        }
    }
}

TEST_F(TreeTest, DoubleClickStartsWhatTheItemStandsFor) {
    PutText("QZ-TEST_Bookmarks", "Last0", "Часть 5"_cp);
    PutText("QZ-TEST_Bookmarks", "Last0File", "g2\\5.mp3");
    PutNumber("QZ-TEST_Bookmarks", "Last0Pos", 444);
    SmallTree();
    HTREEITEM recent = Tree().GetChildItem(Root(kRecent));
    ASSERT_NE(recent, nullptr);
    HTREEITEM mark = Bookmark("Глава 2"_cp, "Часть 3"_cp, "g2\\3.mp3\\");
    EntryOf(Tree(), mark)->time = 777;
    struct Case {
        const char* what;
        HTREEITEM item;
        std::string chapter, track, path;
        std::int32_t resume;
    };
    HTREEITEM g1 = Root("Глава 1"_cp);
    const std::vector<Case> cases = {
        {"a track", Child(g1, "Дорога"_cp), "Глава 1"_cp, "Дорога"_cp, "g1\\b.mp3", 0},
        {"a chapter", g1, "Глава 1"_cp, "", "", 0},
        {"a bookmark, at its time, its path without the trailing backslash", mark, kMarks,
         "Глава 2 : Часть 3"_cp, "g2\\3.mp3", 777},
        {"a top-level track", Root("Эпилог"_cp), "", "Эпилог"_cp, "epilog.mp3", 0},
        // A recent position's label is its track's own name: the start
        // finds the table-of-contents track first and shows its chapter,
        // but keeps the position the double-click took from the entry.
        {"a recent position, at its time", recent, "Глава 2"_cp, "Часть 5"_cp, "g2\\5.mp3", 444},
    };
    for (const Case& c : cases) {
        dlg.StopPlayback();
        // Everything closed, so that the first click opening a chapter
        // moves no row under the pointer.
        Tree().SelectItem(Root(kRecent));
        for (HTREEITEM k = Tree().GetRootItem(); k; k = Tree().GetNextSiblingItem(k)) Tree().Expand(k, TVE_COLLAPSE);
        Tree().EnsureVisible(c.item);
        POINT p = LabelPoint(c.item);
        dlg.resumePosition = 5;
        DoubleClick(p);
        EXPECT_EQ(dlg.chapterTitle, c.chapter) << c.what;
        EXPECT_EQ(dlg.trackTitle, c.track) << c.what;
        EXPECT_EQ(dlg.trackPath, c.path) << c.what;
        EXPECT_EQ(dlg.resumePosition, c.resume) << c.what;
        EXPECT_EQ(dlg.paused, 0) << c.what;
    }
    EXPECT_STREQ(EntryOf(Tree(), mark)->path, "g2\\3.mp3");

    // A folder only opens or closes; playback is not touched.
    dlg.StopPlayback();
    dlg.trackTitle = "keep";
    dlg.resumePosition = 5;
    HTREEITEM folder = Root(kMarks);
    Tree().EnsureVisible(folder);
    POINT p = LabelPoint(folder);
    Tree().SelectItem(folder);
    const UINT before = Tree().GetItemState(folder, TVIS_EXPANDED) & TVIS_EXPANDED;
    Tree().SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    EXPECT_NE(Tree().GetItemState(folder, TVIS_EXPANDED) & TVIS_EXPANDED, before);
    EXPECT_EQ(dlg.trackTitle, "keep");
    EXPECT_EQ(dlg.resumePosition, 5);
    // Empty space below the last row.
    Tree().SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(100, 170));
    EXPECT_EQ(dlg.trackTitle, "keep");
}

// A double-click acts on the row its first click hit, and selects it: right
// of a label (where a click selects nothing), and when the first click
// opened a chapter below an open one, which closes and moves the rows up.
TEST_F(TreeTest, DoubleClickActsOnTheRowUnderTheFirstClick) {
    SmallTree();
    HTREEITEM g1 = Root("Глава 1"_cp), g2 = Root("Глава 2"_cp);
    HTREEITEM road = Child(g1, "Дорога"_cp), start = Child(g1, "Начало"_cp);

    Tree().SelectItem(start);
    Tree().Expand(g2, TVE_COLLAPSE);
    Tree().EnsureVisible(road);
    RECT r{};
    Tree().GetItemRect(road, &r, TRUE);
    DoubleClick(POINT{r.right + 10, (r.top + r.bottom) / 2});
    EXPECT_EQ(Tree().GetSelectedItem(), road);
    EXPECT_EQ(dlg.currentEntry, EntryOf(Tree(), road));
    EXPECT_EQ(dlg.trackPath, "g1\\b.mp3");
    EXPECT_EQ(dlg.trackTitle, "Дорога"_cp);

    // Chapter 1 open above, chapter 2 closed: its first click opens it and
    // closes chapter 1, so a track of chapter 2 comes under the pointer.
    dlg.StopPlayback();
    Tree().SelectItem(start);
    ASSERT_TRUE(Tree().GetItemState(g1, TVIS_EXPANDED) & TVIS_EXPANDED);
    POINT p = LabelPoint(g2);
    DoubleClick(p);
    EXPECT_EQ(Tree().GetSelectedItem(), g2);
    EXPECT_TRUE(Tree().GetItemState(g2, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ(dlg.chapterTitle, "Глава 2"_cp);
    EXPECT_EQ(dlg.trackTitle, "");
    EXPECT_EQ(dlg.trackPath, "");
    EXPECT_EQ(dlg.FindElement("SongPositionMover")->currentImage, nullptr) << "a chapter plays nothing";
}

TEST_F(TreeTest, OnlyBookmarksTakeANewLabel) {
    PutText("QZ-TEST_Bookmarks", "Bookmark0", "Глава 1 : Начало"_cp);
    PutText("QZ-TEST_Bookmarks", "Last0", "Начало"_cp);
    PutText("QZ-TEST_Bookmarks", "Last0File", "g1\\a.mp3");
    SmallTree();
    HTREEITEM     mark = Child(Root(kMarks), "Глава 1 : Начало"_cp);
    ASSERT_NE(mark, nullptr);
    HTREEITEM recent = Tree().GetChildItem(Root(kRecent));
    ASSERT_NE(recent, nullptr);

    for (HTREEITEM refused : {Root("Глава 1"_cp), Child(Root("Глава 1"_cp), "Начало"_cp), recent, Root(kMarks),
                              Root("Эпилог"_cp)}) {
        Tree().SelectItem(refused);
        dlg.RenameBookmark();
        EXPECT_EQ(Tree().GetEditControl(), nullptr) << Tree().GetItemText(refused);
    }

    Tree().SelectItem(mark);
    dlg.RenameBookmark();
    CEdit* edit = Tree().GetEditControl();
    ASSERT_NE(edit, nullptr);
    edit->SetWindowText("Утро"_cp);
    Tree().EndEditLabelNow(TRUE);  // cancelled: the name stays
    EXPECT_STREQ(EntryOf(Tree(), mark)->name, "Глава 1 : Начало"_cp);
    EXPECT_EQ(Tree().GetItemText(mark), "Глава 1 : Начало"_cp);

    dlg.RenameBookmark();
    edit = Tree().GetEditControl();
    ASSERT_NE(edit, nullptr);
    edit->SetWindowText("Утро"_cp);
    Tree().EndEditLabelNow(FALSE);
    EXPECT_STREQ(EntryOf(Tree(), mark)->name, "Утро"_cp);
    EXPECT_EQ(Tree().GetItemText(mark), "Утро"_cp);

    // A label longer than the entry holds is cut, in the entry and the item alike.
    dlg.RenameBookmark();
    edit = Tree().GetEditControl();
    ASSERT_NE(edit, nullptr);
    edit->SetWindowText(std::string(300, 'x'));
    Tree().EndEditLabelNow(FALSE);
    EXPECT_EQ(std::string(EntryOf(Tree(), mark)->name), std::string(254, 'x'));
    EXPECT_EQ(Tree().GetItemText(mark), std::string(254, 'x'));

    // An empty label is refused: an empty name would end the list of saved
    // bookmarks and lose the ones after it.
    dlg.RenameBookmark();
    edit = Tree().GetEditControl();
    ASSERT_NE(edit, nullptr);
    edit->SetWindowText("");
    Tree().EndEditLabelNow(FALSE);
    EXPECT_EQ(std::string(EntryOf(Tree(), mark)->name), std::string(254, 'x'));
    EXPECT_EQ(Tree().GetItemText(mark), std::string(254, 'x'));
}

TEST_F(TreeTest, SearchesFindTheTableOfContentsFirst) {
    PutText("QZ-TEST_Bookmarks", "Last0", "Дорога"_cp);
    PutText("QZ-TEST_Bookmarks", "Last0File", "g1\\b.mp3");
    PutText("QZ-TEST_Bookmarks", "Bookmark0", "Глава 2"_cp);
    SmallTree();
    HTREEITEM g1 = Root("Глава 1"_cp);
    HTREEITEM road = Tree().GetNextSiblingItem(Tree().GetChildItem(g1));
    ASSERT_EQ(Tree().GetItemText(road), "Дорога"_cp);

    struct Case {
        const char* what;
        HTREEITEM found, want;
    };
    HTREEITEM folders[] = {Root(kMarks), Root(kRecent)};
    ASSERT_NE(folders[0], nullptr);
    ASSERT_NE(folders[1], nullptr);
    const std::vector<Case> cases = {
        {"a folder from the root", Tree().FindItemByText(kMarks, TVI_ROOT), folders[0]},
        {"a folder from none", Tree().FindItemByText(kRecent, nullptr), folders[1]},
        {"a track named like a recent position", Tree().FindItemByText("Дорога"_cp, TVI_ROOT), road},
        {"a chapter named like a bookmark", Tree().FindItemByText("Глава 2"_cp, TVI_ROOT),
         Tree().GetNextSiblingItem(g1)},
        {"below a parent only", Tree().FindItemByText("Дорога"_cp, folders[1]), Tree().GetChildItem(folders[1])},
        {"the parent itself is not compared", Tree().FindItemByText("Глава 1"_cp, g1), nullptr},
        {"exact bytes", Tree().FindItemByText("дорога"_cp, TVI_ROOT), nullptr},
        {"a path from the root", Tree().FindItemByPath("g1\\b.mp3", TVI_ROOT), road},
        {"a path below the recent folder", Tree().FindItemByPath("g1\\b.mp3", folders[1]),
         Tree().GetChildItem(folders[1])},
        {"the empty path is a chapter's, never a folder's", Tree().FindItemByPath("", TVI_ROOT), g1},
        {"an unknown path", Tree().FindItemByPath("nowhere.mp3", TVI_ROOT), nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(c.found, c.want) << c.what;
}

TEST_F(TreeTest, TheMenuOpensOnlyOverABookmark) {
    SmallTree();
    HTREEITEM mark = Bookmark("Глава 1"_cp, "Начало"_cp, "g1\\a.mp3");
    Tree().Expand(Root(kMarks), TVE_EXPAND);
    Tree().EnsureVisible(mark);
    CRect tree;
    Tree().GetWindowRect(&tree);
    auto Screen = [&](HTREEITEM item) {
        Tree().EnsureVisible(item);
        POINT p = LabelPoint(item);
        return POINT{p.x + tree.left, p.y + tree.top};
    };
    HTREEITEM track = Child(Root("Глава 1"_cp), "Начало"_cp);
    HTREEITEM rest = Root("Эпилог"_cp);
    struct Case {
        const char* what;
        std::function<POINT()> at;
        HTREEITEM selects;
        std::size_t menus;
    };
    const std::vector<Case> cases = {
        {"the menu key", [] { return POINT{-1, -1}; }, rest, 0},
        {"outside the tree", [&] { return POINT{tree.left - 5, tree.top + 5}; }, rest, 0},
        {"a track: selected, no menu", [&] { return Screen(track); }, track, 0},
        {"a folder: selected, no menu", [&] { return Screen(Root(kMarks)); }, Root(kMarks), 0},
        {"a bookmark: selected, the menu", [&] { return Screen(mark); }, mark, 1},
    };
    for (const Case& c : cases) {
        Tree().SelectItem(rest);
        POINT at = c.at();
        const std::size_t before = fake.Menus().size();
        dlg.ShowBookmarkMenu(at);
        EXPECT_EQ(fake.Menus().size() - before, c.menus) << c.what;
        EXPECT_EQ(Tree().GetSelectedItem(), c.selects) << c.what;
    }
    ASSERT_FALSE(fake.Menus().empty());
    const auto& items = fake.Menus().back().items;
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(items[0].command, 32771U);
    EXPECT_EQ(items[1].command, 32772U);
    EXPECT_EQ(items[2].command, 32773U);
    // The host shows UTF-8.
    EXPECT_EQ(items[0].text, "Удалить");
    EXPECT_EQ(items[1].text, "Переименовать");
    EXPECT_EQ(items[2].text, "Добавить");

    // The chosen command arrives as WM_COMMAND: delete.
    fake.AnswerMenu(32771);
    Tree().SelectItem(rest);
    dlg.ShowBookmarkMenu(Screen(mark));
    user::PumpPending();
    EXPECT_TRUE(ChildTexts(Tree(), Root(kMarks)).empty());
}

TEST_F(TreeTest, ABookmarkJoinsTheChapterAndTrackCaptions) {
    SmallTree();
    struct Case {
        std::string chapter, track;
        const char* added;  // none: nothing is added
    };
    const std::vector<Case> cases = {
        {"Глава 1"_cp, "Начало"_cp, "Глава 1 : Начало"},
        {kRecent, "Начало"_cp, "Последние : Начало"},
        {"none", "none", "none : none"},
        {kMarks, "Глава 1 : Начало"_cp, nullptr},
        {"Глава 1"_cp, "", nullptr},
        {"", "Эпилог"_cp, nullptr},
    };
    for (const Case& c : cases) {
        std::size_t before = ChildTexts(Tree(), Root(kMarks)).size();
        HTREEITEM added = Bookmark(c.chapter, c.track, "g1\\a.mp3");
        std::vector<std::string> now = ChildTexts(Tree(), Root(kMarks));
        if (!c.added) {
            EXPECT_EQ(now.size(), before) << c.chapter << "|" << c.track;
            continue;
        }
        ASSERT_EQ(now.size(), before + 1);
        EXPECT_EQ(now.back(), cp1251::Utf8ToCp1251(c.added));
        const TocEntry* e = EntryOf(Tree(), added);
        EXPECT_STREQ(e->path, "g1\\a.mp3");
        int image = -1, selected = -1;
        Tree().GetItemImage(added, image, selected);
        EXPECT_EQ(image, 2);
        EXPECT_EQ(selected, 2);
    }
    // Neither selected nor opened by it.
    EXPECT_NE(Tree().GetParentItem(Tree().GetSelectedItem()), Root(kMarks));
}

}  // namespace
}  // namespace booktest
