// What a row shows beyond its item text: the parent's display text, cut
// with "…" to the row's width, and the whole text in a tooltip when the
// pointer rests on a cut row.
#include "tests/platform/comctl/tree_fixture.h"

namespace testing_comctl {
namespace {

// A tree whose parent adds " [n]" to the rows named in `extra`.
class DisplayText : public TreeTest {
public:
    std::map<HTREEITEM, std::string> extra;
    HTREEITEM shortRow = nullptr, longRow = nullptr, plainLong = nullptr;

    void SetUp() override {
        TreeTest::SetUp();
        MakeTree();
        P().answers[TVN_GETDISPLAYTEXT] = [this](const NMHDR* hdr) -> LRESULT {
            const auto* nm = reinterpret_cast<const NMTVDISPLAYTEXT*>(hdr);
            if (auto it = extra.find(nm->hItem); it != extra.end()) *nm->text = Text(nm->hItem) + it->second;
            return 0;
        };
        shortRow = Insert("Short");
        longRow = Insert("A label of many words");
        plainLong = Insert("A row with a text far too long for the tree without any help");
        extra[shortRow] = " [1]";
        extra[longRow] = " that the tree cannot show whole [2]";
    }
    std::string Shown(HTREEITEM item, bool asShown) {
        char buf[300] = {};
        TVITEMA it;
        it.hItem = item;
        it.pszText = buf;
        it.cchTextMax = sizeof buf;
        if (!SendMessageA(tree, TVM_GETDISPLAYTEXT, asShown ? TRUE : FALSE, reinterpret_cast<LPARAM>(&it)))
            return "<none>";
        return buf;
    }
    // Moves the pointer onto the middle of a row and lets it rest for ms.
    void RestOn(HTREEITEM item, std::uint64_t ms) {
        const POINT p = ToTop(Centre(ItemRect(item, true)));
        fake.MoveTo(Host(), p.x, p.y);
        user::PumpPending();
        Pause(ms);
    }
};

TEST_F(DisplayText, RowsShowTheParentsTextCutToTheRowWhileTheItemTextStays) {
    RECT client{};
    GetClientRect(tree, &client);
    const std::string cut = "\x85";
    struct Case {
        HTREEITEM item;
        std::string itemText, whole;
        bool isCut;
    } cases[] = {
        {shortRow, "Short", "Short [1]", false},
        {longRow, "A label of many words", "A label of many words that the tree cannot show whole [2]", true},
        {plainLong, "A row with a text far too long for the tree without any help",
         "A row with a text far too long for the tree without any help", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.itemText);
        EXPECT_EQ(Text(c.item), c.itemText);
        EXPECT_EQ(Shown(c.item, false), c.whole);
        const std::string shown = Shown(c.item, true);
        const RECT label = ItemRect(c.item, true);
        EXPECT_LE(label.right, client.right);
        if (!c.isCut) {
            EXPECT_EQ(shown, c.whole);
            continue;
        }
        // The start of the whole text, without the blanks before the "…".
        ASSERT_GT(shown.size(), 2u);
        EXPECT_EQ(shown.substr(shown.size() - 1), cut);
        const std::string start = shown.substr(0, shown.size() - 1);
        EXPECT_EQ(c.whole.substr(0, start.size()), start);
        EXPECT_NE(start.back(), ' ');
        EXPECT_GE(label.right, client.right - 20) << "cut far before the row's end";
    }
    // A click on the shown text beyond the item text's own width is on the label.
    const RECT label = ItemRect(shortRow, true);
    UINT flags = 0;
    EXPECT_EQ(Hit(label.right - 3, (label.top + label.bottom) / 2, &flags), shortRow);
    EXPECT_EQ(flags, TVHT_ONITEMLABEL);
    EXPECT_EQ(Shown(reinterpret_cast<HTREEITEM>(0x1234), false), "<none>");
}

TEST_F(DisplayText, ARestingPointerShowsACutRowWholeInATooltip) {
    const host::WindowId w = Host();
    // Not before the pointer has rested.
    RestOn(longRow, comctl::kToolTipDelayMs - 100);
    EXPECT_FALSE(fake.ToolTip());
    Pause(200);
    ASSERT_TRUE(fake.ToolTip());
    EXPECT_EQ(fake.ToolTip()->window, w);
    EXPECT_EQ(fake.ToolTip()->text, "A label of many words that the tree cannot show whole [2]");
    // Its area is the row, in the window's coordinates.
    const RECT row = ItemRect(longRow, false);
    const POINT origin = ToTop(POINT{0, 0});
    EXPECT_EQ(fake.ToolTip()->area, (host::Rect{origin.x + row.left, origin.y + row.top, origin.x + row.right,
                                                origin.y + row.bottom}));

    // A row that shows whole has none; moving there ends the other one.
    RestOn(shortRow, comctl::kToolTipDelayMs + 100);
    EXPECT_FALSE(fake.ToolTip());
    RestOn(plainLong, comctl::kToolTipDelayMs + 100);
    ASSERT_TRUE(fake.ToolTip());
    EXPECT_EQ(fake.ToolTip()->text, "A row with a text far too long for the tree without any help");

    // A press ends it and it does not come back by itself.
    const POINT p = ToTop(Centre(ItemRect(plainLong, true)));
    fake.Press(w, p.x, p.y);
    user::PumpPending();
    EXPECT_FALSE(fake.ToolTip());
    fake.Release(w, p.x, p.y);
    Pause(comctl::kToolTipDelayMs + 100);
    EXPECT_FALSE(fake.ToolTip());

    // Leaving the tree for its parent before the rest is over shows nothing.
    const std::size_t shown = fake.ToolTips().size();
    RestOn(longRow, 100);
    fake.MoveTo(w, 5, 5);
    user::PumpPending();
    Pause(comctl::kToolTipDelayMs + 100);
    EXPECT_FALSE(fake.ToolTip());
    EXPECT_EQ(fake.ToolTips().size(), shown);
    // Back on the same row after a tooltip went: it shows again.
    RestOn(longRow, comctl::kToolTipDelayMs + 100);
    ASSERT_TRUE(fake.ToolTip());
    fake.MoveTo(w, 5, 5);
    user::PumpPending();
    EXPECT_FALSE(fake.ToolTip());
    RestOn(longRow, comctl::kToolTipDelayMs + 100);
    EXPECT_TRUE(fake.ToolTip());
    // A key ends it.
    SetFocus(tree);
    fake.Key(w, VK_DOWN);
    user::PumpPending();
    EXPECT_FALSE(fake.ToolTip());
}

}  // namespace
}  // namespace testing_comctl
