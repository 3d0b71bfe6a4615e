// CTreeCtrl and CImageList through the framework: reflected notifications
// reach a derived tree class, label editing inside a dialog window, and the
// derived double-click pattern (base processing first, then the hit test).
#include <string>
#include <vector>

#include "framework/afxcmn.h"
#include "host/fake/fake_host.h"
#include "platform/base/cp1251.h"
#include "platform/gdi/gdi_internal.h"

#include <gtest/gtest.h>

namespace {

// A derived tree as the system writes one: it answers the reflected
// notifications itself.
class RecordingTree : public CTreeCtrl {
public:
    // Codes in order of arrival, but only those the switch below answers; TVN_SELCHANGING, for
    // one, is not recorded.
    std::vector<UINT> reflected;
    // Nonzero refuses the edit, zero lets it start.
    LRESULT beginAnswer = 0;
    LRESULT endAnswer = TRUE;
    std::string endText;
    // Keeps a cancelled edit, which brings a null text, apart from one that ended with an empty
    // string.
    bool endHadText = false;
    HTREEITEM selectedInHandler = nullptr;
    HTREEITEM dblClickHit = nullptr;
    bool dblClickSawExpanded = false;

    // TRUE means the tree has answered and *result counts; FALSE lets the notification go on to
    // the parent's OnNotify. Messages other than WM_NOTIFY keep the base class's handling.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message != WM_NOTIFY) return CTreeCtrl::OnChildNotify(message, wParam, lParam, result);
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        switch (hdr->code) {
            case TVN_SELCHANGED:
                reflected.push_back(hdr->code);
                // Asks the control rather than the notification, which shows that the selection
                // has already moved when TVN_SELCHANGED arrives.
                selectedInHandler = GetSelectedItem();
                *result = 0;
                return TRUE;
            case TVN_ITEMEXPANDING:
            case TVN_ITEMEXPANDED:
                reflected.push_back(hdr->code);
                *result = 0;
                return TRUE;
            case TVN_BEGINLABELEDIT:
                reflected.push_back(hdr->code);
                *result = beginAnswer;
                return TRUE;
            case TVN_ENDLABELEDIT: {
                reflected.push_back(hdr->code);
                const auto* di = reinterpret_cast<const NMTVDISPINFOA*>(lParam);
                endHadText = di->item.pszText != nullptr;
                endText = endHadText ? di->item.pszText : "";
                *result = endAnswer;
                return TRUE;
            }
            default: return FALSE;
        }
    }
    void OnLButtonDblClk(UINT flags, POINT point) override {
        // Must come first: the base call opens or closes the item, and the state read below is
        // meant to be the one after that.
        CTreeCtrl::OnLButtonDblClk(flags, point);
        dblClickHit = HitTest(point);
        dblClickSawExpanded = dblClickHit && (GetItemState(dblClickHit, TVIS_EXPANDED) & TVIS_EXPANDED);
    }
};

// The parent counts what reaches its own OnNotify.
class ParentWnd : public CWnd {
public:
    int notifies = 0;
    // FALSE leaves the notification unanswered, so counting does not change what the tree does.
    BOOL OnNotify(WPARAM, LPARAM, LRESULT*) override {
        ++notifies;
        return FALSE;
    }
};

class FrameworkTree : public ::testing::Test {
protected:
    // Declared before the windows so that it is destroyed after them.
    host::fake::FakeHost fake;
    ParentWnd parent;
    RecordingTree tree;
    HTREEITEM chapter = nullptr, track1 = nullptr, track2 = nullptr, marks = nullptr, mark = nullptr;

    void SetUp() override {
        // The host has to be in place before the first window is created.
        host::SetCurrent(&fake);
        // A dialog-class parent, so Enter and Esc pass the dialog's key handling.
        ASSERT_TRUE(parent.CreateEx(0, "#32770", "player", WS_POPUP | WS_VISIBLE, 0, 0, 360, 400, nullptr, 0));
        // The rectangle's left and top, 70 and 147, are repeated in OnScreen; change them
        // together.
        ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                                    TVS_LINESATROOT | TVS_EDITLABELS | TVS_SHOWSELALWAYS | TVS_SINGLEEXPAND |
                                    TVS_NOHSCROLL,
                                CRect(70, 147, 277, 324), &parent, 3500));
        // Two top-level folders, both closed at first: the chapter with two tracks and the
        // bookmarks with one entry, five items in all.
        chapter = tree.InsertItem("Глава 1"_cp, 0, 1);
        track1 = tree.InsertItem("Трек 1"_cp, 2, 2, chapter);
        track2 = tree.InsertItem("Трек 2"_cp, 2, 2, chapter);
        marks = tree.InsertItem("Закладки"_cp, 0, 1);
        mark = tree.InsertItem("Глава 1 : Трек 1"_cp, 2, 2, marks);
        tree.SetItemData(track1, 0x5151);
        user::PumpPending();
    }
    // The child goes before its parent. The handles are checked because a test may have destroyed
    // the tree itself. The window state is reset while the host is still set.
    void TearDown() override {
        if (tree.m_hWnd) tree.DestroyWindow();
        if (parent.m_hWnd) parent.DestroyWindow();
        user::ResetForTests();
        host::SetCurrent(nullptr);
    }
    host::WindowId Host() { return user::HostWindowOf(parent.m_hWnd); }
    // Turns the middle of an item's label from tree coordinates into those of the parent's host
    // window, where the fake host delivers its input. A label centred at (40, 24) in the tree
    // gives (110, 171).
    POINT OnScreen(HTREEITEM item) {
        CRect r;
        tree.GetItemRect(item, &r, TRUE);
        return POINT{70 + r.CenterPoint().x, 147 + r.CenterPoint().y};
    }
};

TEST_F(FrameworkTree, ReflectedNotificationsReachTheDerivedTreeOnly) {
    EXPECT_EQ(tree.GetItemText(track1), "Трек 1"_cp);
    EXPECT_EQ(tree.GetItemData(track1), 0x5151u);
    EXPECT_EQ(tree.GetParentItem(track2), chapter);
    EXPECT_EQ(tree.GetNextSiblingItem(chapter), marks);
    EXPECT_EQ(tree.GetPrevSiblingItem(marks), chapter);
    EXPECT_EQ(tree.GetChildItem(marks), mark);
    EXPECT_EQ(tree.GetRootItem(), chapter);
    EXPECT_TRUE(tree.ItemHasChildren(chapter));
    EXPECT_FALSE(tree.ItemHasChildren(track1));
    // Items inside closed folders count as well.
    EXPECT_EQ(tree.GetCount(), 5u);

    // The track lies in a closed folder, so the folder's expand notifications come before the
    // selection change.
    tree.SelectItem(track2);
    ASSERT_FALSE(tree.reflected.empty());
    EXPECT_EQ(tree.reflected.front(), static_cast<UINT>(TVN_ITEMEXPANDING));  // the parent opens to show it
    EXPECT_NE(std::find(tree.reflected.begin(), tree.reflected.end(), TVN_SELCHANGED), tree.reflected.end());
    EXPECT_EQ(tree.selectedInHandler, track2);
    // Only notifications the tree does not answer reach the parent.
    const int before = parent.notifies;
    tree.reflected.clear();
    // Moves to the other folder: that one opens, and TVS_SINGLEEXPAND closes the chapter. The tree
    // answers the expand and TVN_SELCHANGED notifications itself, so the parent's count rises by
    // just one.
    tree.SelectItem(mark);
    EXPECT_EQ(tree.GetSelectedItem(), mark);
    EXPECT_EQ(tree.selectedInHandler, mark);
    EXPECT_FALSE(tree.GetItemState(chapter, TVIS_EXPANDED));  // single-expand closed the old branch
    EXPECT_EQ(parent.notifies, before + 1);                   // TVN_SELCHANGING only
}

TEST_F(FrameworkTree, LabelEditInADialogWindow) {
    // Refused.
    tree.beginAnswer = 1;
    EXPECT_EQ(tree.EditLabel(track1), nullptr);
    EXPECT_EQ(tree.GetEditControl(), nullptr);
    // Accepted with Enter: the dialog does not take the key.
    tree.beginAnswer = 0;
    CEdit* edit = tree.EditLabel(mark);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(tree.GetEditControl(), edit);
    // The handle is copied while the edit exists, to ask afterwards whether its window is gone.
    HWND editWindow = edit->m_hWnd;
    // The checks below expect exactly this text, so typing has to replace the old label, not add
    // to it.
    fake.Type(Host(), "Моя закладка"_cp);
    fake.Key(Host(), VK_RETURN);
    user::PumpPending();
    EXPECT_FALSE(IsWindow(editWindow));
    EXPECT_EQ(tree.GetEditControl(), nullptr);
    EXPECT_TRUE(tree.endHadText);
    EXPECT_EQ(tree.endText, "Моя закладка"_cp);
    EXPECT_EQ(tree.GetItemText(mark), "Моя закладка"_cp);
    // Esc cancels: no text, the label stays.
    ASSERT_NE(tree.EditLabel(mark), nullptr);
    fake.Type(Host(), "другое"_cp);
    fake.Key(Host(), VK_ESCAPE);
    user::PumpPending();
    // endAnswer is still TRUE here, so it is the missing text, not a refusal by the handler, that
    // keeps the label.
    EXPECT_FALSE(tree.endHadText);
    EXPECT_EQ(tree.GetItemText(mark), "Моя закладка"_cp);
    // Destroying the tree in the middle of an edit is clean.
    ASSERT_NE(tree.EditLabel(mark), nullptr);
    // This also clears m_hWnd, so TearDown skips the tree.
    tree.DestroyWindow();
    EXPECT_EQ(tree.m_hWnd, nullptr);
}

TEST_F(FrameworkTree, DerivedDoubleClickRunsAfterTheControlsOwn) {
    // Double-clicking the bookmark folder: the control opens it first, then
    // the derived handler finds the item under the point.
    fake.DoubleClick(Host(), OnScreen(marks).x, OnScreen(marks).y);
    user::PumpPending();
    EXPECT_EQ(tree.dblClickHit, marks);
    EXPECT_TRUE(tree.dblClickSawExpanded);
    EXPECT_EQ(tree.GetSelectedItem(), marks);
    // The hit test through the wrapper.
    UINT flags = 0;
    CRect r;
    // The bookmark has a visible row only because the double click above opened its folder.
    tree.GetItemRect(mark, &r, TRUE);
    EXPECT_EQ(tree.HitTest(r.CenterPoint(), &flags), mark);
    EXPECT_EQ(flags, TVHT_ONITEMLABEL);
}

TEST_F(FrameworkTree, ScrollLimitAsTheSkinReadsIt) {
    // Five rows fit the book's 177-pixel place several times over: no limit.
    EXPECT_LE(tree.GetScrollLimit(SB_VERT), 0);
    EXPECT_LE(tree.GetScrollLimit(SB_HORZ), 0);
    // These go in at the top level. With both folders closed there are 22 rows, and the limit is
    // the number that do not fit: with 10 visible it would be 12.
    for (int i = 0; i < 20; ++i) tree.InsertItem(("Глава "_cp + std::to_string(i)).c_str(), 0, 1);
    const int rows = static_cast<int>(tree.GetVisibleCount());
    const int limit = tree.GetScrollLimit(SB_VERT);
    EXPECT_EQ(limit, 22 - rows);  // 2 closed folders + 20 chapters
    // The skin's thumb drag: percentage -> SB_THUMBPOSITION, and back.
    for (int percent : {0, 25, 50, 100}) {
        // The position travels in the high word. With a limit of 12, 25 percent gives position 3.
        tree.SendMessage(WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, static_cast<WORD>(percent * limit / 100)), 0);
        EXPECT_EQ(tree.GetScrollPos(SB_VERT), percent * limit / 100);
        // Whole-number division can lose a part on the way back: with a limit of 10, 25 percent
        // gives position 2, which reads as 20, so that case's expected value is computed the same
        // way. The 50 percent case is compared exactly, which needs an even limit.
        EXPECT_EQ(tree.GetScrollPos(SB_VERT) * 100 / limit, percent == 25 ? 25 * limit / 100 * 100 / limit : percent);
    }
    // The loop ended at 100 percent, so one more line down must stay at the limit.
    tree.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(tree.GetScrollPos(SB_VERT), limit);
}

TEST(FrameworkImageList, CreateAddAttachToATree) {
    host::fake::FakeHost fake;
    host::SetCurrent(&fake);
    {
        // The inner scope destroys the list and the windows before the reset and before the host
        // is taken away.
        CImageList images;
        ASSERT_TRUE(images.Create(16, 16, ILC_COLORDDB, 0, 5));
        std::vector<std::uint32_t> px(16 * 16, 0x00112233);
        HBITMAP b = gdi_internal::CreateBitmapFromPixels(16, 16, px.data());
        // Add returns the index of the new image, so the same bitmap added twice gives 0 and then
        // 1. The list keeps its own copy of the pixels, which is why the bitmap can be deleted
        // below while the list stays in use.
        EXPECT_EQ(images.Add(b, RGB(0, 0, 0)), 0);
        EXPECT_EQ(images.Add(b, RGB(0, 0, 0)), 1);
        EXPECT_EQ(images.GetImageCount(), 2);
        DeleteObject(b);
        CWnd parent;
        ASSERT_TRUE(parent.CreateEx(0, nullptr, "p", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0));
        CTreeCtrl tree;
        ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &parent, 7));
        // Returns the list set before: none at first, then the very same wrapper object. The raw
        // message below gives the underlying handle instead.
        EXPECT_EQ(tree.SetImageList(&images, TVSIL_NORMAL), nullptr);
        EXPECT_EQ(tree.SetImageList(&images, TVSIL_NORMAL), &images);
        EXPECT_EQ(reinterpret_cast<HIMAGELIST>(tree.SendMessage(TVM_GETIMAGELIST, TVSIL_NORMAL)),
                  images.GetSafeHandle());
        // The previous colour is -1 because none had been set.
        EXPECT_EQ(tree.SetBkColor(RGB(251, 250, 245)), static_cast<COLORREF>(-1));
        EXPECT_EQ(tree.GetBkColor(), RGB(251, 250, 245));
        // Long enough to show that the wrapper does not cut the text at a small fixed buffer.
        const std::string longText(3000, 'x');
        HTREEITEM h = tree.InsertItem(longText.c_str());
        EXPECT_EQ(tree.GetItemText(h), longText);
    }
    user::ResetForTests();
    host::SetCurrent(nullptr);
}

}  // namespace
