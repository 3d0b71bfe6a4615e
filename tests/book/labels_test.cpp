// The rows of bookmarks and recent positions in the window: their place
// beside the label, cut to the tree's width and whole in a tooltip and for
// the screen reader, while the label alone stays the row's text, the key
// the restore finds it by and what the profile keeps.
#include "app/Accessible.h"
#include "playback/TimeFormat.h"
#include "tests/book/book_fixture.h"

namespace booktest {
namespace {

constexpr const char* kLists = "QZ-TEST_Bookmarks";
constexpr int kFrames = 25;  // a second

// A host with a screen reader listening: keeps what the window publishes.
class ListeningHost : public host::fake::FakeHost {
public:
    bool AccessibilityActive() override { return true; }
    void SetAccessibleNodes(host::WindowId, const std::vector<host::AccessibleNode>& n) override { nodes = n; }
    std::vector<host::AccessibleNode> nodes;
};

class LabelsTest : public BookWindowTest {
protected:
    const std::string shortMark = "Глава 1 : Дорога"_cp;
    const std::string longMark = "Глава 2 : Часть 12, где дорога уходит за реку и дальше"_cp;
    HTREEITEM mark = nullptr, longRow = nullptr, recent = nullptr;

    void SetUp() override {
        BookWindowTest::SetUp();
        PutText(kLists, "Bookmark0", shortMark);
        PutText(kLists, "Bookmark0File", "g1\\b.mp3");
        PutNumber(kLists, "Bookmark0Pos", (12 * 60 + 34) * kFrames);
        PutText(kLists, "Bookmark1", longMark);
        PutText(kLists, "Bookmark1File", "g2\\12.mp3");
        PutNumber(kLists, "Bookmark1Pos", (3600 + 2 * 60 + 3) * kFrames);
        PutText(kLists, "Last0", "Дорога"_cp);
        PutText(kLists, "Last0File", "g1\\b.mp3");
        PutNumber(kLists, "Last0Pos", 10 * kFrames);
        // Saved by a run that never played: no track, so no place to show.
        PutText(kLists, "Last1", "none");
        PutNumber(kLists, "Last1Pos", 100);
        // The last run ended on the short bookmark.
        PutText("QZ-TEST_LastUsed", "Chapter", kMarks);
        PutText("QZ-TEST_LastUsed", "Track", shortMark);
        SmallTree();
        mark = Child(Root(kMarks), shortMark);
        longRow = Child(Root(kMarks), longMark);
        recent = Tree().GetChildItem(Root(kRecent));
        ASSERT_TRUE(mark && longRow && recent);
        // Both folders open, so every row is on the screen.
        Tree().Expand(Root("Глава 1"_cp), TVE_COLLAPSE);
        Tree().Expand(Root(kMarks), TVE_EXPAND);
        Tree().Expand(Root(kRecent), TVE_EXPAND);
        Tree().EnsureVisible(recent);
        user::PumpPending();
    }
    host::WindowId Window() { return user::HostWindowOf(dlg.GetSafeHwnd()); }
    // The middle of a row's shown text, in the window's client coordinates.
    POINT OnRow(HTREEITEM item) {
        RECT tree{};
        Tree().GetWindowRect(&tree);
        RECT top{};
        dlg.GetWindowRect(&top);
        const POINT p = LabelPoint(item);
        return POINT{p.x + tree.left - top.left, p.y + tree.top - top.top};
    }
    void Rest(std::uint64_t ms) {
        bool stop = false;
        fake.After(ms, [&stop] { stop = true; });
        user::RunModalLoop([&stop] { return stop; });
    }
};

TEST_F(LabelsTest, PlacesShowBesideTheLabelWhichStaysTheRowsText) {
    struct Case {
        HTREEITEM item;
        std::string label, whole;
        int image;
    } cases[] = {
        {mark, shortMark, shortMark + " — 12:34"_cp, 2},
        {longRow, longMark, longMark + " — 1:02:03"_cp, 2},
        {recent, "Дорога"_cp, "Дорога — 00:10"_cp, 3},
        {Tree().GetNextSiblingItem(recent), "none", "none", 3},
        {Child(Root("Глава 1"_cp), "Дорога"_cp), "Дорога"_cp, "Дорога"_cp, 2},  // a track shows its name
        {Root(kMarks), kMarks, kMarks, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(cp1251::Cp1251ToUtf8(c.whole));
        EXPECT_EQ(Tree().GetItemText(c.item), c.label);
        EXPECT_EQ(Tree().GetItemDisplayText(c.item, false), c.whole);
        int image = -1, selected = -1;
        Tree().GetItemImage(c.item, image, selected);
        EXPECT_EQ(image, c.image);
    }
    // The restore found the last bookmark by its label.
    EXPECT_EQ(Tree().GetSelectedItem(), mark);
    EXPECT_EQ(Tree().FindItemByText(shortMark, Root(kMarks)), mark);
    EXPECT_EQ(Tree().FindItemByText(shortMark + " — 12:34"_cp, TVI_ROOT), nullptr);

    // The short rows show whole; the long one ends with "…" inside the tree.
    EXPECT_EQ(Tree().GetItemDisplayText(mark, true), shortMark + " — 12:34"_cp);
    const std::string shown = Tree().GetItemDisplayText(longRow, true);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), '\x85');
    EXPECT_EQ(longMark.substr(0, shown.size() - 1), shown.substr(0, shown.size() - 1));
    RECT label{}, client{};
    Tree().GetItemRect(longRow, &label, TRUE);
    Tree().GetClientRect(&client);
    EXPECT_LE(label.right, client.right);

    // The screen reader says the whole label with its place.
    ListeningHost listening;
    host::SetCurrent(&listening);
    PublishAccessibleNodes(dlg, true);
    host::SetCurrent(&fake);
    std::vector<std::string> names;
    for (const host::AccessibleNode& n : listening.nodes)
        if (n.role == host::AccessibleRole::TreeItem) names.push_back(n.name);
    for (const char* said : {"Глава 1 : Дорога — 12:34", "Глава 2 : Часть 12, где дорога уходит за реку и дальше — 1:02:03",
                             "Дорога — 00:10"})
        EXPECT_NE(std::find(names.begin(), names.end(), said), names.end()) << said;
}

TEST_F(LabelsTest, RenamingEditsTheLabelAloneAndTheProfileKeepsIt) {
    Tree().SelectItem(mark);
    dlg.RenameBookmark();
    CEdit* edit = Tree().GetEditControl();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetWindowText(), shortMark);  // no place in the editor
    edit->SetWindowText("Утро"_cp);
    Tree().EndEditLabelNow(FALSE);
    EXPECT_EQ(Tree().GetItemText(mark), "Утро"_cp);
    EXPECT_STREQ(EntryOf(Tree(), mark)->name, "Утро"_cp);
    EXPECT_EQ(Tree().GetItemDisplayText(mark, false), "Утро — 12:34"_cp);
    EXPECT_EQ(Tree().FindItemByText("Утро"_cp, TVI_ROOT), mark);

    // A new bookmark shows where it was made.
    HTREEITEM added = Bookmark("Глава 1"_cp, "Начало"_cp, "g1\\a.mp3");
    ASSERT_NE(added, nullptr);
    const std::int32_t at = EntryOf(Tree(), added)->time;
    EXPECT_EQ(Tree().GetItemDisplayText(added, false), "Глава 1 : Начало — "_cp + FormatClock(at));

    dlg.SaveState();
    Reopen();
    EXPECT_EQ(Text(kLists, "Bookmark0"), "Утро"_cp);
    EXPECT_EQ(Number(kLists, "Bookmark0Pos"), (12 * 60 + 34) * kFrames);
    EXPECT_EQ(Text(kLists, "Bookmark1"), longMark);
    EXPECT_EQ(Text(kLists, "Bookmark2"), "Глава 1 : Начало"_cp);
    EXPECT_EQ(Text(kLists, "Last1"), "Дорога"_cp);
}

TEST_F(LabelsTest, APointerRestingOnACutRowShowsItWhole) {
    const POINT p = OnRow(longRow);
    fake.MoveTo(Window(), p.x, p.y);
    Rest(comctl::kToolTipDelayMs + 100);
    ASSERT_TRUE(fake.ToolTip());
    EXPECT_EQ(fake.ToolTip()->text, "Глава 2 : Часть 12, где дорога уходит за реку и дальше — 1:02:03");
    // A row that shows whole has none.
    const POINT q = OnRow(mark);
    fake.MoveTo(Window(), q.x, q.y);
    Rest(comctl::kToolTipDelayMs + 100);
    EXPECT_FALSE(fake.ToolTip());
}

}  // namespace
}  // namespace booktest
