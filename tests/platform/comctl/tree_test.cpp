// The tree view on the fake host: items, selection and its notifications,
// expansion, scrolling, hit test against the painted picture, label editing,
// keyboard and mouse.
#include <cstring>

#include "platform/base/cp1251.h"
#include "platform/gdi/gdi_internal.h"
#include "tests/platform/comctl/tree_fixture.h"

using namespace testing_comctl;

namespace {

// A, with a1 a2 a3; B with b1; C (leaf).
struct Sample {
    // The test tables name items by pointer to member of this struct. Fill stores new handles on
    // each run, so a handle written into a table would go stale.
    HTREEITEM A, a1, a2, a3, B, b1, C;
};

class TreeItems : public TreeTest {
protected:
    Sample s{};
    // Needs a tree from MakeTree and adds seven items to whatever it already holds. The notes are
    // cleared at the end so that tests count from a quiet start.
    void Fill() {
        s.A = Insert("A");
        s.a1 = Insert("a1", s.A);
        // a3 goes in before a2, so that inserting a2 after a1 has to place it between two existing
        // siblings.
        s.a3 = Insert("a3", s.A);
        s.a2 = Insert("a2", s.A, s.a1);  // after a1
        s.B = Insert("B");
        s.b1 = Insert("b1", s.B);
        s.C = Insert("C");
        P().notes.clear();
    }
};

TEST_F(TreeItems, InsertionOrderAndNavigation) {
    // Without TVS_SINGLEEXPAND or the label-editing style, so just the links between items are at
    // work.
    MakeTree(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
    Fill();
    HTREEITEM z = Insert("z", s.A, TVI_FIRST);
    // With z first, the children of A read z, a1, a2, a3. The rows follow these links in both
    // directions, past both ends (null) and from TVI_ROOT, whose first child is the first root.
    struct Case {
        HTREEITEM from;
        UINT code;
        HTREEITEM want;
    } cases[] = {
        {nullptr, TVGN_ROOT, s.A},  {s.A, TVGN_NEXT, s.B},     {s.B, TVGN_NEXT, s.C},   {s.C, TVGN_NEXT, nullptr},
        {s.B, TVGN_PREVIOUS, s.A},  {s.A, TVGN_PREVIOUS, nullptr}, {s.A, TVGN_CHILD, z}, {z, TVGN_NEXT, s.a1},
        {s.a1, TVGN_NEXT, s.a2},    {s.a2, TVGN_NEXT, s.a3},   {s.a3, TVGN_PARENT, s.A}, {s.A, TVGN_PARENT, nullptr},
        {s.C, TVGN_CHILD, nullptr}, {TVI_ROOT, TVGN_CHILD, s.A}, {nullptr, TVGN_CARET, nullptr},
        {nullptr, TVGN_FIRSTVISIBLE, s.A},
    };
    for (const Case& c : cases) EXPECT_EQ(Next(c.from, c.code), c.want) << Text(c.from) << " code " << c.code;
    // Seven items from Fill plus z; items inside closed branches count too.
    EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), 8);
}

TEST_F(TreeItems, ItemFieldsRoundTripAndTextIsCutToTheBuffer) {
    MakeTree();
    const std::string name = "Глава первая"_cp;
    HTREEITEM h = Insert(name, TVI_ROOT, TVI_LAST, 0, 1);
    TVITEMA set;
    // Text and selected image are left out of the mask, so they must keep the values from Insert.
    // The checks below expect the full name and image 1.
    set.mask = TVIF_PARAM | TVIF_IMAGE;
    set.hItem = h;
    set.lParam = 0x1234;
    set.iImage = 2;
    EXPECT_TRUE(SendMessageA(tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&set)));
    // Five bytes hold four characters and the terminator. The call still succeeds and gives the
    // first four bytes of the name.
    char buf[5] = {};
    TVITEMA get;
    get.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
    get.hItem = h;
    get.pszText = buf;
    get.cchTextMax = sizeof buf;
    ASSERT_TRUE(SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&get)));
    EXPECT_EQ(std::string(buf), name.substr(0, 4));
    EXPECT_EQ(get.lParam, 0x1234);
    EXPECT_EQ(get.iImage, 2);
    EXPECT_EQ(get.iSelectedImage, 1);
    EXPECT_EQ(get.cChildren, 0);
    // The cut affected the caller's copy alone; the stored label is still whole.
    EXPECT_EQ(Text(h), name);
    // A stale handle is refused, not followed.
    SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(h));
    EXPECT_FALSE(SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&get)));
}

TEST_F(TreeItems, StaleHandlesAndMissingArgumentsAreRefused) {
    MakeTree();
    Fill();
    // Created and deleted straight away, which gives a handle that was once valid and leaves the
    // count at Fill's seven.
    HTREEITEM gone = Insert("gone");
    SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(gone));
    const auto stale = reinterpret_cast<LPARAM>(gone);
    // Messages that take a structure get a null pointer, and those that take an item get the
    // deleted handle. TVM_ENDEDITLABELNOW is sent with no edit in progress. Each must return 0.
    struct Case {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    } cases[] = {
        {TVM_INSERTITEMA, 0, 0},          {TVM_GETITEMA, 0, 0},        {TVM_SETITEMA, 0, 0},
        {TVM_HITTEST, 0, 0},              {TVM_GETITEMRECT, TRUE, 0},  {TVM_DELETEITEM, 0, stale},
        {TVM_EXPAND, TVE_EXPAND, stale},  {TVM_EDITLABELA, 0, stale},  {TVM_ENSUREVISIBLE, 0, stale},
        {TVM_SELECTITEM, TVGN_CARET, stale}, {TVM_GETNEXTITEM, TVGN_CHILD, stale}, {TVM_ENDEDITLABELNOW, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SendMessageA(tree, c.msg, c.wParam, c.lParam), 0) << std::hex << c.msg;
    // An insertion under a stale parent fails too, and the tree is unchanged.
    EXPECT_EQ(Insert("orphan", gone), nullptr);
    EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), 7);
    // The stale TVM_SELECTITEM in the table must not have set a selection.
    EXPECT_EQ(Selected(), nullptr);
}

TEST_F(TreeItems, DeletingTheSelectionSelectsNextThenPreviousThenParent) {
    MakeTree(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
    // Each row gives the item selected beforehand, the item deleted and the selection expected
    // afterwards. When A goes with a2 selected inside it, a3 is no candidate because the whole
    // branch disappears, so the selection lands on B.
    struct Case {
        const char* name;
        HTREEITEM Sample::*selected;
        HTREEITEM Sample::*deleted;
        HTREEITEM Sample::*expected;  // nullptr: none
    } cases[] = {
        {"middle child -> next", &Sample::a2, &Sample::a2, &Sample::a3},
        {"last child -> previous", &Sample::a3, &Sample::a3, &Sample::a2},
        {"only child -> parent", &Sample::b1, &Sample::b1, &Sample::B},
        {"parent of the selection -> its next sibling", &Sample::a2, &Sample::A, &Sample::B},
        {"last root -> previous root", &Sample::C, &Sample::C, &Sample::B},
        {"unselected item -> unchanged", &Sample::a1, &Sample::b1, &Sample::a1},
    };
    for (const Case& c : cases) {
        // Emptying the tree first gives every case the same seven items; Fill alone would add to
        // those left by the case before.
        SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        Fill();
        ASSERT_TRUE(Select(s.*c.selected));
        // Selecting has sent its own TVN_SELCHANGED, which would spoil the count of one below.
        P().notes.clear();
        ASSERT_TRUE(SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(s.*c.deleted))) << c.name;
        EXPECT_EQ(Selected(), s.*c.expected) << c.name;
        auto changed = Notes(TVN_SELCHANGEDA);
        // Compares the member pointers, not the handles: equal members mean the selection was not
        // touched, so no change may be reported.
        if (c.selected == c.expected) {
            EXPECT_TRUE(changed.empty()) << c.name;
        } else {
            ASSERT_EQ(changed.size(), 1u) << c.name;
            EXPECT_EQ(changed[0].newItem, s.*c.expected) << c.name;
            // The old item is already deleted here, so its handle serves for comparison and must
            // not be sent to the tree.
            EXPECT_EQ(changed[0].oldItem, s.*c.selected) << c.name;
        }
    }
    // The only item goes: nothing is selected afterwards.
    SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    HTREEITEM only = Insert("only");
    Select(only);
    SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(only));
    EXPECT_EQ(Selected(), nullptr);
    // TVI_ROOT empties the tree.
    Fill();
    Select(s.a1);
    SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(Next(nullptr, TVGN_ROOT), nullptr);
    EXPECT_EQ(Selected(), nullptr);
}

TEST_F(TreeItems, SingleExpandOpensTheNewBranchAndClosesTheOld) {
    MakeTree();
    Fill();
    // Without a child a2 could not be expanded, and there would be no nested branch to open and
    // close below A.
    HTREEITEM a2x = Insert("a2x", s.a2);  // a2 gets a child
    // The steps build on each other: every selection starts from the branches that the previous
    // one left open.
    struct Step {
        HTREEITEM Sample::*select;
        std::vector<HTREEITEM Sample::*> open;
    };
    // Each step: what is selected, then which items are expanded.
    std::vector<Step> steps = {
        {&Sample::A, {&Sample::A}},
        {&Sample::a2, {&Sample::A, &Sample::a2}},
        {&Sample::a1, {&Sample::A}},  // a2 closes, A (ancestor of both) stays
        {&Sample::b1, {&Sample::B}},  // selecting a child opens its parent to show it
        {&Sample::C, {}},
        {&Sample::B, {&Sample::B}},
    };
    for (const Step& st : steps) {
        ASSERT_TRUE(Select(s.*st.select));
        // These three are the sample items with children, so any branch that is open without being
        // listed in the step is caught.
        for (HTREEITEM Sample::*m : {&Sample::A, &Sample::a2, &Sample::B}) {
            bool want = std::find(st.open.begin(), st.open.end(), m) != st.open.end();
            EXPECT_EQ(IsExpanded(s.*m), want) << "after selecting " << Text(s.*st.select) << ": " << Text(s.*m);
        }
    }
    (void)a2x;
    // Order of the notifications when B -> A: the selection first, then the
    // old branch closes, then the new one opens.
    P().notes.clear();
    Select(s.A);
    // Six codes: two for the selection, two for closing B and two for opening A. B was left
    // selected and open by the last step above.
    std::vector<UINT> want = {TVN_SELCHANGINGA,   TVN_SELCHANGEDA,    TVN_ITEMEXPANDINGA,
                              TVN_ITEMEXPANDEDA, TVN_ITEMEXPANDINGA, TVN_ITEMEXPANDEDA};
    auto notes = P().notes;
    std::vector<UINT> codes;
    for (const Note& n : notes)
        if (n.code != NM_SETFOCUS && n.code != NM_KILLFOCUS) codes.push_back(n.code);
    EXPECT_EQ(codes, want);
    // The indexes below go into the unfiltered list. They match the order in want only if no focus
    // notes came in between, so the sizes are compared first.
    ASSERT_EQ(notes.size(), want.size());
    EXPECT_EQ(notes[2].newItem, s.B);
    EXPECT_EQ(notes[2].action, TVE_COLLAPSE);
    EXPECT_EQ(notes[4].newItem, s.A);
    EXPECT_EQ(notes[4].action, TVE_EXPAND);
}

TEST_F(TreeItems, ExpandingIsCancelledByANonZeroAnswerAndReportsItsResult) {
    MakeTree(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
    Fill();
    // The veto has to stop the expansion before it happens: the state stays closed and no
    // TVN_ITEMEXPANDED follows.
    P().answers[TVN_ITEMEXPANDINGA] = [](const NMHDR*) { return LRESULT{1}; };
    EXPECT_FALSE(Expand(s.A, TVE_EXPAND));
    EXPECT_FALSE(IsExpanded(s.A));
    EXPECT_TRUE(Notes(TVN_ITEMEXPANDEDA).empty());
    // With the veto still in place the table below would fail at its first row.
    P().answers.clear();
    // The rows run in order on one tree. A is opened, opened again, closed, closed again and
    // toggled, so the second collapse returns FALSE because there is nothing left to close. A is
    // open when the loop ends.
    struct Case {
        HTREEITEM Sample::*item;
        UINT code;
        BOOL result;
        bool expanded;
    } cases[] = {
        {&Sample::A, TVE_EXPAND, TRUE, true},    {&Sample::A, TVE_EXPAND, TRUE, true},  // already open: success
        {&Sample::A, TVE_COLLAPSE, TRUE, false}, {&Sample::A, TVE_COLLAPSE, FALSE, false},
        {&Sample::A, TVE_TOGGLE, TRUE, true},    {&Sample::C, TVE_EXPAND, FALSE, false},  // no children
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Expand(s.*c.item, c.code), c.result) << Text(s.*c.item) << " " << c.code;
        EXPECT_EQ(IsExpanded(s.*c.item), c.expanded) << Text(s.*c.item) << " " << c.code;
    }
    // A non-zero answer to TVN_SELCHANGING keeps the old selection.
    Select(s.B);
    P().answers[TVN_SELCHANGINGA] = [](const NMHDR*) { return LRESULT{1}; };
    // The refusal shows in the return value as well as in the unchanged selection.
    EXPECT_FALSE(Select(s.C));
    EXPECT_EQ(Selected(), s.B);
    P().answers.clear();
    // Collapsing the parent of the selection moves the selection up.
    Select(s.a2);
    // A is still open from the toggle above. Closing it hides a2, and the selection may not stay
    // on a hidden item.
    Expand(s.A, TVE_COLLAPSE);
    EXPECT_EQ(Selected(), s.A);
}

// ---- scrolling ---------------------------------------------------------------------------------------

TEST_F(TreeTest, ScrollStateFollowsTheRowsAndStopsAtTheLimit) {
    MakeTree();
    // All rows are roots without children, so a row's index here equals its scroll position until
    // rows are deleted.
    std::vector<HTREEITEM> rows;
    for (int i = 0; i < 30; ++i) rows.push_back(Insert("row " + std::to_string(i)));
    const int fit = static_cast<int>(SendMessageA(tree, TVM_GETVISIBLECOUNT, 0, 0));
    RECT c{};
    GetClientRect(tree, &c);
    // The integer division leaves out a row that is cut off at the bottom edge.
    ASSERT_EQ(fit, (c.bottom - c.top) / comctl::kItemHeight);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(tree, SB_VERT, &si));
    EXPECT_EQ(si.nMin, 0);
    EXPECT_EQ(si.nMax, 29);
    EXPECT_EQ(static_cast<int>(si.nPage), fit);
    // The highest position is the one that puts the last row at the bottom of the page. If 10 rows
    // fit, it is 29 - 10 + 1 = 20.
    const int limit = si.nMax - static_cast<int>(si.nPage) + 1;
    ASSERT_EQ(limit, 30 - fit);

    // WM_VSCROLL carries the code in the low word and the thumb position in the high word; the
    // position is ignored for the other codes. Returns where the tree ended up.
    auto scroll = [&](int code, int pos = 0) {
        SendMessageA(tree, WM_VSCROLL, MAKELONG(static_cast<WORD>(code), static_cast<WORD>(pos)), 0);
        return GetScrollPos(tree, SB_VERT);
    };
    // Each step starts where the last one stopped. A page is one row less than fits, so one row
    // stays in view. If 10 rows fit, the expected positions are 10, 9, 0, 0, 9, 20, 20, 20 and 11.
    struct Step {
        int code, pos, want;
    } steps[] = {
        {SB_THUMBPOSITION, 50 * limit / 100, 50 * limit / 100},
        {SB_LINEUP, 0, 50 * limit / 100 - 1},
        {SB_TOP, 0, 0},
        {SB_LINEUP, 0, 0},
        {SB_PAGEDOWN, 0, fit - 1},
        {SB_BOTTOM, 0, limit},
        {SB_LINEDOWN, 0, limit},  // at the end nothing changes
        {SB_THUMBPOSITION, 1000, limit},
        {SB_PAGEUP, 0, limit - (fit - 1)},
    };
    for (const Step& st : steps) {
        EXPECT_EQ(scroll(st.code, st.pos), st.want) << "code " << st.code;
        EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), rows[static_cast<std::size_t>(st.want)]);
    }
    // Thumb percentages as the skin computes them: position * 100 / limit.
    scroll(SB_BOTTOM);
    EXPECT_EQ(GetScrollPos(tree, SB_VERT) * 100 / limit, 100);
    scroll(SB_TOP);
    EXPECT_EQ(GetScrollPos(tree, SB_VERT) * 100 / limit, 0);
    // The wheel: three lines a notch, down for a negative delta.
    SendMessageA(tree, WM_MOUSEWHEEL, MAKELONG(0, static_cast<WORD>(-120)), 0);
    // One notch down from position 0, where SB_TOP left the tree.
    EXPECT_EQ(GetScrollPos(tree, SB_VERT), 3);
    // Selecting an item below the window scrolls it into the last full row.
    Select(rows[20]);
    // Row 20 becomes the last full row, so the first one is 20 - fit + 1, which is 11 if 10 rows
    // fit.
    EXPECT_EQ(GetScrollPos(tree, SB_VERT), 20 - fit + 1);
    // Rows deleted while scrolled to the end: the position follows the new limit.
    scroll(SB_BOTTOM);
    // The five deleted rows are above the window. With 25 left the limit is 25 - fit, and because
    // rows still holds the deleted handles, the first visible row has index 25 - fit + 5 = 30 -
    // fit.
    for (int i = 0; i < 5; ++i)
        SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(rows[static_cast<std::size_t>(i)]));
    EXPECT_EQ(GetScrollPos(tree, SB_VERT), 25 - fit);
    EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), rows[static_cast<std::size_t>(30 - fit)]);
    // Fewer rows than fit: no scrolling possible.
    SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    for (int i = 0; i < 3; ++i) Insert("short " + std::to_string(i));
    si.fMask = SIF_ALL;
    GetScrollInfo(tree, SB_VERT, &si);
    // The limit formula from above gives zero or less when the page covers every row, and a line
    // down must then stay at 0.
    EXPECT_LE(si.nMax - static_cast<int>(si.nPage) + 1, 0);
    EXPECT_EQ(scroll(SB_LINEDOWN), 0);
}

// ---- painting and hit testing --------------------------------------------------------------------------

// Bounds of the pixels of one colour inside the tree's place on the screen,
// in the tree's client coordinates.
RECT Bounds(host::fake::FakeHost& fake, host::WindowId w, POINT origin, RECT client, std::uint32_t colour) {
    // Starts inside out so that the first match sets all four sides. A single pixel at (3, 4)
    // gives {3, 4, 4, 5}, with right and bottom exclusive. Without a match right stays -1, which
    // the caller takes as not visible.
    RECT b{1 << 20, 1 << 20, -1, -1};
    for (int y = client.top; y < client.bottom; ++y)
        for (int x = client.left; x < client.right; ++x)
            if (fake.Pixel(w, x + origin.x, y + origin.y) == colour) {
                b.left = std::min<LONG>(b.left, x);
                b.top = std::min<LONG>(b.top, y);
                b.right = std::max<LONG>(b.right, x + 1);
                b.bottom = std::max<LONG>(b.bottom, y + 1);
            }
    return b;
}

TEST_F(TreeItems, HitTestFindsWhatIsPaintedWhereItIsPainted) {
    // Without focus the selection is drawn in the button face colour: find
    // that box on the screen and ask the hit test about it, scrolled or not.
    MakeTree();
    // The scan finds the selection by colour alone, so the background must not share the button
    // face colour.
    SendMessageA(tree, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(RGB(251, 250, 245)));
    std::vector<HTREEITEM> roots;
    // Every third chapter has a long name, so the label boxes differ in width. The child gives
    // each chapter a button.
    for (int i = 0; i < 14; ++i) {
        roots.push_back(Insert("Глава "_cp + std::to_string(i + 1) + (i % 3 ? "" : " длинное название"_cp)));
        Insert("Трек"_cp, roots.back());
    }
    const COLORREF face = gdi_internal::SystemColour(COLOR_BTNFACE);
    // A COLORREF keeps red in the lowest byte, while the host's pixels have it in the highest of
    // the three. RGB(1, 2, 3) is 0x030201 as a COLORREF and 0x010203 here.
    const std::uint32_t facePixel =
        (static_cast<std::uint32_t>(GetRValue(face)) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    RECT client{};
    GetClientRect(tree, &client);
    for (int scrolled : {0, 3}) {
        for (std::size_t i : {std::size_t{1}, std::size_t{4}, std::size_t{8}, std::size_t{12}}) {
            // Select by message (which also opens it), then close it again so
            // the rows stay one per chapter.
            Select(roots[i]);
            Expand(roots[i], TVE_COLLAPSE);
            // The position is set after selecting, because selecting can itself scroll the tree to
            // show the item.
            SendMessageA(tree, WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, static_cast<WORD>(scrolled)), 0);
            // The screen must be repainted before its pixels are read.
            user::PumpPending();
            const RECT box = Bounds(fake, Host(), kTreeOrigin(), client, facePixel);
            if (box.right < 0) continue;  // scrolled out of view
            const RECT label = ItemRect(roots[i], true);
            EXPECT_EQ(box.left, label.left);
            EXPECT_EQ(box.top, label.top);
            EXPECT_EQ(box.right, label.right);
            // A row at the lower edge is painted as far as the client area reaches, while its item
            // rectangle goes on below it.
            EXPECT_EQ(box.bottom, std::min(label.bottom, client.bottom));
            // Two opposite corners and the centre. The far corner is one pixel back because right
            // and bottom lie just outside the box.
            for (POINT p : {POINT{box.left, box.top}, POINT{box.right - 1, box.bottom - 1}, Centre(box)}) {
                UINT flags = 0;
                EXPECT_EQ(Hit(p.x, p.y, &flags), roots[i]) << "row " << i << " scrolled " << scrolled;
                EXPECT_EQ(flags, TVHT_ONITEMLABEL);
            }
            UINT flags = 0;
            // The first pixel past the label still belongs to the row but no longer to the text.
            Hit(box.right, Centre(box).y, &flags);
            EXPECT_EQ(flags, TVHT_ONITEMRIGHT);
        }
    }
    // The +/- box of a chapter: its black sign sits at the centre of the
    // button column, which the hit test calls the button.
    SendMessageA(tree, WM_VSCROLL, MAKELONG(SB_TOP, 0), 0);
    user::PumpPending();
    const RECT row = ItemRect(roots[0], false);
    const RECT label = ItemRect(roots[0], true);
    // The middle of the first indent column, at half the row's height; roots have their button
    // there because of TVS_LINESATROOT.
    const int cx = comctl::kIndent / 2, cy = (row.top + row.bottom) / 2;
    POINT o = kTreeOrigin();
    EXPECT_EQ(fake.Pixel(Host(), o.x + cx, o.y + cy), 0x000000u);
    EXPECT_EQ(fake.Pixel(Host(), o.x + cx - 4, o.y + cy), 0x808080u);  // the box's border
    UINT flags = 0;
    EXPECT_EQ(Hit(cx, cy, &flags), roots[0]);
    EXPECT_EQ(flags, TVHT_ONITEMBUTTON);
    EXPECT_EQ(label.left > cx, true);
    // Below the last row and outside the window.
    SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    // With a single row left, y = 100 lies below it but still inside the client area. The two
    // points after it lie outside, above and to the right.
    Insert("one");
    EXPECT_EQ(Hit(10, 100, &flags), nullptr);
    EXPECT_EQ(flags, TVHT_NOWHERE);
    EXPECT_EQ(Hit(10, -5, &flags), nullptr);
    EXPECT_EQ(flags, TVHT_ABOVE);
    EXPECT_EQ(Hit(client.right + 3, 5, &flags), nullptr);
    EXPECT_EQ(flags, TVHT_TORIGHT);
}

// ---- mouse -----------------------------------------------------------------------------------------------

TEST_F(TreeItems, ClicksSelectButtonsToggleDoubleClicksToggleThenNotify) {
    // Without TVS_SINGLEEXPAND and TVS_EDITLABELS a click can neither open a branch by selecting
    // it nor start an edit, so each effect below has one cause.
    MakeTree(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS);
    Fill();
    ClickAt(Centre(ItemRect(s.B, true)));
    EXPECT_EQ(Selected(), s.B);
    EXPECT_EQ(GetFocus(), tree);
    auto changed = Notes(TVN_SELCHANGEDA);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].action, TVC_BYMOUSE);
    EXPECT_FALSE(IsExpanded(s.B));  // no single-expand here
    // Keeps the next click from being taken as the second half of a double-click.
    Pause();
    // The +/- box.
    const RECT row = ItemRect(s.A, false);
    ClickAt(POINT{comctl::kIndent / 2, (row.top + row.bottom) / 2});
    EXPECT_TRUE(IsExpanded(s.A));
    // The button toggles A without taking the selection away from B.
    EXPECT_EQ(Selected(), s.B);
    Pause();
    ClickAt(POINT{comctl::kIndent / 2, (row.top + row.bottom) / 2});
    EXPECT_FALSE(IsExpanded(s.A));
    Pause();
    // Double-clicks on the label: open, then close; NM_DBLCLK comes after
    // the control's own handling.
    P().notes.clear();
    DoubleClickAt(Centre(ItemRect(s.A, true)));
    EXPECT_TRUE(IsExpanded(s.A));
    EXPECT_EQ(Selected(), s.A);
    // The first click selects A and the second opens it, so the selection change comes first.
    // Codes not listed here are left out of the comparison.
    EXPECT_EQ(TakeCodes({TVN_SELCHANGEDA, TVN_ITEMEXPANDEDA, NM_DBLCLK}),
              (std::vector<UINT>{TVN_SELCHANGEDA, TVN_ITEMEXPANDEDA, NM_DBLCLK}));
    Pause();
    // A is selected already, so this double-click has just the toggle left to do.
    DoubleClickAt(Centre(ItemRect(s.A, true)));
    EXPECT_FALSE(IsExpanded(s.A));
    Pause();
    // A double-click on a leaf only notifies.
    P().notes.clear();
    DoubleClickAt(Centre(ItemRect(s.C, true)));
    // C has no children, so not even the asking TVN_ITEMEXPANDING is sent. The selection change to
    // C is not in the filter and does not appear.
    EXPECT_EQ(TakeCodes({TVN_ITEMEXPANDINGA, NM_DBLCLK}), (std::vector<UINT>{NM_DBLCLK}));
}

TEST_F(TreeItems, WithSingleExpandADoubleClickLeavesTheChapterOpen) {
    MakeTree();
    Fill();
    // The first click selects B and so opens it. The second must not toggle it shut again, or the
    // chapter would end up closed.
    DoubleClickAt(Centre(ItemRect(s.B, true)));
    EXPECT_EQ(Selected(), s.B);
    EXPECT_TRUE(IsExpanded(s.B));
    Pause();
    // On the selected, open chapter it closes; the next one opens it again.
    DoubleClickAt(Centre(ItemRect(s.B, true)));
    EXPECT_FALSE(IsExpanded(s.B));
    Pause();
    DoubleClickAt(Centre(ItemRect(s.B, true)));
    EXPECT_TRUE(IsExpanded(s.B));
}

// ---- keyboard -------------------------------------------------------------------------------------------

TEST_F(TreeItems, KeyboardMovesTheSelectionAndOpensAndClosesBranches) {
    MakeTree(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
    Fill();
    // Keys are sent to the host window of the top-level window and reach the tree through the
    // focus.
    SetFocus(tree);
    Select(s.A);
    // Each key acts on the state left by the one before. Right first opens A and then enters it;
    // Left goes from a2 up to A and then closes it. End, Home and the page keys move over the
    // visible rows, and the last Up stays on the first row.
    struct Step {
        UINT key;
        HTREEITEM Sample::*selected;
        bool aOpen;
    } steps[] = {
        {VK_DOWN, &Sample::B, false},    {VK_UP, &Sample::A, false},      {VK_RIGHT, &Sample::A, true},
        {VK_RIGHT, &Sample::a1, true},   {VK_DOWN, &Sample::a2, true},    {VK_LEFT, &Sample::A, true},
        {VK_LEFT, &Sample::A, false},    {VK_ADD, &Sample::A, true},      {VK_END, &Sample::C, true},
        {VK_HOME, &Sample::A, true},     {VK_NEXT, &Sample::C, true},     {VK_PRIOR, &Sample::A, true},
        {VK_SUBTRACT, &Sample::A, false}, {VK_UP, &Sample::A, false},
    };
    for (const Step& st : steps) {
        fake.Key(Host(), st.key);
        user::PumpPending();
        EXPECT_EQ(Selected(), s.*st.selected) << "key " << st.key << " gave " << Text(Selected());
        EXPECT_EQ(IsExpanded(s.A), st.aOpen) << "key " << st.key;
    }
    auto changed = Notes(TVN_SELCHANGEDA);
    ASSERT_FALSE(changed.empty());
    // The last entry is looked at because the first one comes from the Select call, not from a
    // key.
    EXPECT_EQ(changed.back().action, TVC_BYKEYBOARD);
    // Type-ahead over the visible rows, case-insensitive; a pause starts anew.
    Expand(s.A, TVE_EXPAND);
    // Again cumulative. From C, "a" wraps round to A, and a second "a" goes on to a1. "A2" finds
    // a2. For "b1" the "b" reaches B, and the longer prefix matches no visible row, so B stays
    // selected.
    struct Typed {
        const char* text;
        HTREEITEM Sample::*selected;
    } typed[] = {{"c", &Sample::C}, {"a", &Sample::A}, {"a", &Sample::a1}, {"A2", &Sample::a2}, {"b1", &Sample::B}};  // b1 is hidden in closed B
    for (const Typed& t : typed) {
        // Long enough for the typed prefix to be forgotten; otherwise "c" and "a" would be
        // searched as "ca".
        Pause(1500);
        fake.Type(Host(), t.text);
        user::PumpPending();
        EXPECT_EQ(Selected(), s.*t.selected) << t.text;
    }
}

// ---- label editing -----------------------------------------------------------------------------------------

class LabelEdit : public TreeItems {
protected:
    // Null when no label is being edited, which the tests use to see whether an edit is open.
    HWND Edit() { return reinterpret_cast<HWND>(SendMessageA(tree, TVM_GETEDITCONTROL, 0, 0)); }
    // Starts an edit by message, without the click delay. Returns the edit window, or null if the
    // parent refused.
    HWND Begin(HTREEITEM item) {
        return reinterpret_cast<HWND>(SendMessageA(tree, TVM_EDITLABELA, 0, reinterpret_cast<LPARAM>(item)));
    }
    void SetUp() override {
        TreeItems::SetUp();
        MakeTree();
        Fill();
        // Accepts new labels. The parent's default answer of 0 would count as FALSE and keep the
        // old text. It is set after the base SetUp, which resets the answers.
        P().answers[TVN_ENDLABELEDITA] = [](const NMHDR*) { return LRESULT{TRUE}; };
    }
};

TEST_F(LabelEdit, RefusedByTheBeginNotification) {
    P().answers[TVN_BEGINLABELEDITA] = [](const NMHDR*) { return LRESULT{1}; };
    EXPECT_EQ(Begin(s.a2), nullptr);
    EXPECT_EQ(Edit(), nullptr);
    // An edit that did not begin must not report an end.
    EXPECT_TRUE(Notes(TVN_ENDLABELEDITA).empty());
    auto begin = Notes(TVN_BEGINLABELEDITA);
    ASSERT_EQ(begin.size(), 1u);
    EXPECT_EQ(begin[0].newItem, s.a2);
    EXPECT_EQ(begin[0].text, "a2");
}

TEST_F(LabelEdit, EndingByEnterEscapeAndFocusLoss) {
    const std::string typed = "Закладка №1"_cp;
    // The ways of ending get the fixture as an argument and use its public members. accepted tells
    // whether the new text reaches the parent and then the label.
    struct Case {
        const char* name;
        std::function<void(TreeTest&)> end;
        bool accepted;
    } cases[] = {
        {"Enter", [](TreeTest& t) { t.fake.Key(t.Host(), VK_RETURN); }, true},
        {"Esc", [](TreeTest& t) { t.fake.Key(t.Host(), VK_ESCAPE); }, false},
        {"focus elsewhere", [](TreeTest& t) { SetFocus(t.top); }, true},
    };
    for (const Case& c : cases) {
        TVITEMA it;
        it.mask = TVIF_TEXT;
        it.hItem = s.a2;
        // Puts the label back, because an accepted case leaves the typed text in the same item.
        std::string old = "a2";
        it.pszText = old.data();
        SendMessageA(tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
        P().notes.clear();
        HWND edit = Begin(s.a2);
        ASSERT_NE(edit, nullptr) << c.name;
        EXPECT_EQ(Edit(), edit);
        EXPECT_EQ(GetFocus(), edit);
        // Editing a label also selects its item, though nothing selected a2 before the first case.
        EXPECT_EQ(Selected(), s.a2);
        // The edit starts with the whole label selected: typing replaces it.
        fake.Type(Host(), typed);
        // The text must have arrived in the edit before the case ends it, since a change of focus
        // takes effect directly and would overtake keys still waiting.
        user::PumpPending();
        c.end(*this);
        user::PumpPending();
        EXPECT_EQ(Edit(), nullptr) << c.name;
        // The edit window is destroyed, not just hidden, so its handle must not be kept after an
        // edit.
        EXPECT_FALSE(IsWindow(edit)) << c.name;
        auto end = Notes(TVN_ENDLABELEDITA);
        ASSERT_EQ(end.size(), 1u) << c.name;
        EXPECT_EQ(end[0].newItem, s.a2);
        // Esc is reported as an end without text, which is how the parent tells cancelling from
        // accepting.
        EXPECT_EQ(end[0].hasText, c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(end[0].text, typed) << c.name;
        }
        EXPECT_EQ(Text(s.a2), c.accepted ? typed : std::string("a2")) << c.name;
    }
    // An end answer of FALSE keeps the old text.
    P().answers[TVN_ENDLABELEDITA] = [](const NMHDR*) { return LRESULT{FALSE}; };
    Begin(s.b1);
    fake.Type(Host(), "x");
    fake.Key(Host(), VK_RETURN);
    user::PumpPending();
    // The parent saw the typed text but answered FALSE, so the label stays as it was.
    EXPECT_EQ(Text(s.b1), "b1");
}

TEST_F(LabelEdit, StartsOnASecondClickAfterTheDelayOrOnF2ButNotOnADoubleClick) {
    // Taken once and used for every click below: A is the first row, so opening or closing it does
    // not move its label.
    const POINT label = Centre(ItemRect(s.A, true));
    ClickAt(label);
    ASSERT_EQ(Selected(), s.A);
    // Separates the two clicks; closer together they would be a double-click, which must not start
    // an edit.
    Pause();
    const POINT moved = Centre(ItemRect(s.A, true));  // single-expand opened A; its row stays
    EXPECT_EQ(moved.y, label.y);
    ClickAt(label);
    EXPECT_EQ(Edit(), nullptr);  // not before the delay
    // Runs the clock just past the delay that the second click started, so the edit is expected to
    // be open now.
    Pause(comctl::kEditDelayMs + 10);
    ASSERT_NE(Edit(), nullptr);
    fake.Key(Host(), VK_ESCAPE);
    user::PumpPending();
    ASSERT_EQ(Edit(), nullptr);
    Pause();
    // A double-click on the selected label does not start editing.
    DoubleClickAt(label);
    // Waits out the delay before checking, so that an edit started late by either click would
    // still be noticed.
    Pause(comctl::kEditDelayMs + 10);
    EXPECT_EQ(Edit(), nullptr);
    // F2 on the focused tree does.
    SetFocus(tree);
    fake.Key(Host(), VK_F2);
    user::PumpPending();
    EXPECT_NE(Edit(), nullptr);
    // Without TVS_EDITLABELS neither starts it.
    SetFocus(tree);
    // The edit opened by F2 has ended by now, since the focus went back to the tree. The style
    // changes on the live window, so the tree has to go by its current style, not the one it was
    // created with.
    SetWindowLongA(tree, GWL_STYLE, static_cast<LONG>(kBookStyle & ~TVS_EDITLABELS));
    fake.Key(Host(), VK_F2);
    user::PumpPending();
    EXPECT_EQ(Edit(), nullptr);
}

}  // namespace
