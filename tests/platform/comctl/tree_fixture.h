// A tree view on the fake host, inside a parent window that records the
// tree's notifications and can answer them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/fake/fake_host.h"
#include "platform/comctl/comctl.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

namespace testing_comctl {

// One WM_NOTIFY, copied while the message is being handled, so that a test can look at it after
// the sender's structure is gone. Fields that a code does not fill keep the defaults given here.
struct Note {
    UINT code = 0;
    UINT action = 0;
    HTREEITEM oldItem = nullptr;
    HTREEITEM newItem = nullptr;  // the item of label-edit notifications too
    bool hasText = false;         // TVN_ENDLABELEDIT: pszText present
    // Filled at the beginning of a label edit too. A null pszText leaves it empty, so hasText is
    // what separates a cancelled edit from an empty label.
    std::string text;
};

// What the parent window has seen, in order of arrival, and how it is to reply. Tests fill answers
// to refuse or accept what the tree proposes.
struct Parent {
    std::vector<Note> notes;
    // Answer for a notification code (default 0).
    std::map<UINT, std::function<LRESULT(const NMHDR*)>> answers;
};

// The window procedure is a plain function with no fixture pointer, so it and the tests meet in
// this one object. It outlives a single test, which is why SetUp and TearDown both replace it.
inline Parent& P() {
    static Parent p;
    return p;
}

inline LRESULT ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(l);
        Note n;
        n.code = hdr->code;
        switch (hdr->code) {
            case TVN_SELCHANGINGA:
            case TVN_SELCHANGEDA:
            case TVN_ITEMEXPANDINGA:
            case TVN_ITEMEXPANDEDA:
            case TVN_DELETEITEMA: {
                const auto* nm = reinterpret_cast<const NMTREEVIEWA*>(l);
                n.action = nm->action;
                n.oldItem = nm->itemOld.hItem;
                n.newItem = nm->itemNew.hItem;
                break;
            }
            case TVN_BEGINLABELEDITA:
            case TVN_ENDLABELEDITA: {
                const auto* di = reinterpret_cast<const NMTVDISPINFOA*>(l);
                n.newItem = di->item.hItem;
                n.hasText = di->item.pszText != nullptr;
                if (n.hasText) n.text = di->item.pszText;
                break;
            }
            default: break;
        }
        // Recorded before the answer runs, so a notification that the test refuses still shows up
        // in notes.
        P().notes.push_back(n);
        if (auto it = P().answers.find(hdr->code); it != P().answers.end()) return it->second(hdr);
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

inline const char* ParentClass() {
    // The flag is not reset between tests: the first test registers the class, and the
    // registration has to outlast the ResetForTests in TearDown.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc;
        wc.lpfnWndProc = ParentProc;
        wc.style = CS_DBLCLKS;
        wc.lpszClassName = "TreeTestParent";
        RegisterClassA(&wc);
        registered = true;
    }
    return "TreeTestParent";
}

// The book's tree style and place (client rectangle 70,147 - 277,324).
inline constexpr DWORD kBookStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                                    TVS_LINESATROOT | TVS_EDITLABELS | TVS_SHOWSELALWAYS | TVS_SINGLEEXPAND |
                                    TVS_NOHSCROLL;
// MakeTree turns the edges into a size: 277 - 70 = 207 wide and 324 - 147 = 177 high.
inline constexpr RECT kBookRect{70, 147, 277, 324};

class TreeTest : public ::testing::Test {
public:
    // A member, so each test gets a new host; it is destroyed after TearDown has withdrawn it as
    // the current one.
    host::fake::FakeHost fake;
    HWND top = nullptr;
    HWND tree = nullptr;

    // The host is installed before the first window is created, because the window needs a host
    // window behind it. The tree itself is left to MakeTree, so that each test can choose its
    // style.
    void SetUp() override {
        host::SetCurrent(&fake);
        P() = Parent{};
        InitCommonControls();
        top = CreateWindowExA(0, ParentClass(), "top", WS_POPUP | WS_VISIBLE, 0, 0, 360, 400, nullptr, nullptr,
                              nullptr, nullptr);
    }
    void TearDown() override {
        // Windows go while their host is still current. Clearing P() afterwards also drops
        // whatever they reported on the way out, along with answers that may capture a finished
        // test's locals.
        user::ResetForTests();
        P() = Parent{};
        host::SetCurrent(nullptr);
    }

    // Call this before the helpers below, which send their messages to the tree stored here.
    HWND MakeTree(DWORD style = kBookStyle, RECT r = kBookRect) {
        tree = CreateWindowExA(0, WC_TREEVIEWA, "", style, r.left, r.top, r.right - r.left, r.bottom - r.top, top,
                               reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(3500)), nullptr, nullptr);
        return tree;
    }
    // Input and pixels are addressed to the top-level window's host window, so tree coordinates
    // must go through ToTop or kTreeOrigin first.
    host::WindowId Host() { return user::HostWindowOf(top); }

    // With the defaults the item is appended as the last root. The result is null when the tree
    // refuses the insertion, for instance under a deleted parent.
    HTREEITEM Insert(const std::string& text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST,
                     int image = 0, int selImage = 0) {
        TVINSERTSTRUCTA is;
        is.hParent = parent;
        is.hInsertAfter = after;
        is.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        // pszText is not const, so it points to a local copy, which lives until the message has
        // returned.
        std::string copy = text;
        is.item.pszText = copy.data();
        is.item.iImage = image;
        is.item.iSelectedImage = selImage;
        return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&is)));
    }
    HTREEITEM Next(HTREEITEM item, UINT code) {
        return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    HTREEITEM Selected() { return Next(nullptr, TVGN_CARET); }
    BOOL Select(HTREEITEM item) {
        return static_cast<BOOL>(SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)));
    }
    BOOL Expand(HTREEITEM item, UINT code) {
        return static_cast<BOOL>(SendMessageA(tree, TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
    }
    std::string Text(HTREEITEM item) {
        // Zeroed, so the result is a valid string even if the message writes nothing. Labels of
        // 300 bytes or more would come back cut.
        char buf[300] = {};
        TVITEMA it;
        it.mask = TVIF_TEXT;
        it.hItem = item;
        it.pszText = buf;
        it.cchTextMax = sizeof buf;
        SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
        return buf;
    }
    // Pass a live item: the reply of the message is not checked before the state is read.
    bool IsExpanded(HTREEITEM item) {
        TVITEMA it;
        it.mask = TVIF_STATE;
        it.hItem = item;
        it.stateMask = TVIS_EXPANDED;
        SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
        return (it.state & TVIS_EXPANDED) != 0;
    }
    RECT ItemRect(HTREEITEM item, bool labelOnly) {
        RECT r{};
        // TVM_GETITEMRECT takes the item handle in the first bytes of the rectangle that it then
        // overwrites. Copying the bytes avoids writing a handle through a RECT pointer.
        std::memcpy(static_cast<void*>(&r), &item, sizeof item);
        SendMessageA(tree, TVM_GETITEMRECT, labelOnly ? TRUE : FALSE, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    HTREEITEM Hit(int x, int y, UINT* flags = nullptr) {
        TVHITTESTINFO info;
        info.pt = POINT{x, y};
        HTREEITEM h = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
        if (flags) *flags = info.flags;
        return h;
    }
    // The notification codes received so far, in order, then forgets them.
    std::vector<UINT> TakeCodes(const std::vector<UINT>& only) {
        std::vector<UINT> out;
        for (const Note& n : P().notes)
            if (std::find(only.begin(), only.end(), n.code) != only.end()) out.push_back(n.code);
        // Notes outside the wanted codes are dropped as well, so call Notes first if they are
        // still needed.
        P().notes.clear();
        return out;
    }
    // Returns copies and leaves the record as it is, so several codes can be checked one after the
    // other.
    std::vector<Note> Notes(UINT code) {
        std::vector<Note> out;
        for (const Note& n : P().notes)
            if (n.code == code) out.push_back(n);
        return out;
    }
    // Client coordinates of the tree to the top-level window's.
    POINT ToTop(POINT p) { return POINT{p.x + kTreeOrigin().x, p.y + kTreeOrigin().y}; }
    // Measured from the live windows despite the constant-like name. With kBookRect the origin is
    // (70, 147), so ToTop maps tree point (10, 20) to (80, 167).
    POINT kTreeOrigin() {
        RECT w{};
        GetWindowRect(tree, &w);
        RECT t{};
        GetWindowRect(top, &t);
        return POINT{w.left - t.left, w.top - t.top};
    }
    void ClickAt(POINT treePoint) {
        POINT p = ToTop(treePoint);
        fake.Click(Host(), p.x, p.y);
        // The click is handled before this returns, so the caller can check its effects at once.
        user::PumpPending();
    }
    void DoubleClickAt(POINT treePoint) {
        POINT p = ToTop(treePoint);
        fake.DoubleClick(Host(), p.x, p.y);
        user::PumpPending();
    }
    static POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    // Moves the virtual clock past the double-click time.
    void Pause(std::uint64_t ms = 800) {
        bool stop = false;
        fake.After(ms, [&stop] { stop = true; });
        // Running the loop, instead of just moving the clock, lets timers due in the meantime
        // fire, such as the label-edit delay. The captured flag stays valid because the loop ends
        // only once it is set.
        user::RunModalLoop([&stop] { return stop; });
        user::PumpPending();
    }
};

}  // namespace testing_comctl
