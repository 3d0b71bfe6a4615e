// The tree-view control: a child window of class "SysTreeView32" that keeps
// its items, draws them with GDI and answers the TVM_* messages.
//
// Painting and hit-testing both take their rows from LayoutRows(), the one
// walk over the visible items that places every row's button, icon and
// label, so what is drawn is what is clicked.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/cp1251.h"
#include "platform/comctl/comctl.h"
#include "platform/comctl/paint_util.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

namespace {

using comctl::kIndent;
using comctl::kItemHeight;

struct Item {
    HTREEITEM handle = nullptr;
    Item* parent = nullptr;  // the tree's root sentinel for top-level items
    Item* first = nullptr;
    Item* last = nullptr;
    Item* next = nullptr;
    Item* prev = nullptr;
    std::string text;
    int image = 0;
    int selectedImage = 0;
    LPARAM param = 0;
    UINT state = 0;
    int children = -2;  // cChildren as set with TVIF_CHILDREN; -2: from the real children
};

struct Tree {
    HWND hwnd = nullptr;
    Item root;  // sentinel; never handed out
    std::unordered_map<std::uintptr_t, std::unique_ptr<Item>> items;
    std::uintptr_t nextHandle = 0x10010;
    Item* selected = nullptr;
    int top = 0;  // first visible row
    COLORREF bk = CLR_DEFAULT;
    COLORREF textColour = CLR_DEFAULT;
    HIMAGELIST normal = nullptr;
    HIMAGELIST stateList = nullptr;
    HFONT font = nullptr;     // WM_SETFONT's, not owned
    HFONT ownFont = nullptr;  // ours, used without WM_SETFONT
    HDC measure = nullptr;    // memory DC for text widths
    bool focused = false;
    int wheel = 0;  // wheel delta not yet turned into lines
    // Label editing.
    HWND edit = nullptr;
    HTREEITEM editItem = nullptr;
    bool ending = false;
    HTREEITEM editArmed = nullptr;  // a click on the selected label waits for the edit timer
    // The item a click has just expanded through single-expand: the
    // double-click that follows does not close it again.
    HTREEITEM clickExpanded = nullptr;
    bool destroying = false;
    // Type-ahead: the letters typed in quick succession and when the last came.
    std::string search;
    DWORD searchTime = 0;
    // Tooltips: the row the pointer is on, whether its tooltip is up, and
    // whether WM_MOUSELEAVE has been asked for.
    HTREEITEM hover = nullptr;
    bool tipShown = false;
    bool trackingLeave = false;
};

std::unordered_map<HWND, std::unique_ptr<Tree>>& Trees() {
    static std::unordered_map<HWND, std::unique_ptr<Tree>> trees;
    return trees;
}

Tree* TreeOf(HWND hwnd) {
    auto it = Trees().find(hwnd);
    return it == Trees().end() ? nullptr : it->second.get();
}

DWORD Style(const Tree& t) { return static_cast<DWORD>(GetWindowLongA(t.hwnd, GWL_STYLE)); }
bool Has(const Tree& t, DWORD style) { return (Style(t) & style) != 0; }

Item* Find(Tree& t, HTREEITEM h) {
    if (!h) return nullptr;
    auto it = t.items.find(reinterpret_cast<std::uintptr_t>(h));
    return it == t.items.end() ? nullptr : it->second.get();
}

bool IsRootHandle(HTREEITEM h) { return h == nullptr || h == TVI_ROOT; }

bool HasChildren(const Item* i) { return i->children == -2 ? i->first != nullptr : i->children != 0; }
bool Expanded(const Item* i) { return (i->state & TVIS_EXPANDED) != 0; }

bool IsAncestorOrSelf(const Item* a, const Item* i) {
    for (; i; i = i->parent)
        if (i == a) return true;
    return false;
}

// An item is on a visible row when all its ancestors are expanded.
bool IsShownRow(const Tree& t, const Item* i) {
    for (const Item* p = i->parent; p && p != &t.root; p = p->parent)
        if (!Expanded(p)) return false;
    return true;
}

int Level(const Tree& t, const Item* i) {
    int n = 0;
    for (const Item* p = i->parent; p && p != &t.root; p = p->parent) ++n;
    return n;
}

// ---- the visible rows --------------------------------------------------------------------------

struct VisibleItem {
    Item* item;
    int level;
};

// Every row that expansion shows, top to bottom (scrolled out or not).
std::vector<VisibleItem> VisibleItems(const Tree& t) {
    std::vector<VisibleItem> out;
    struct Walker {
        std::vector<VisibleItem>& out;
        void Walk(Item* first, int level) {
            for (Item* i = first; i; i = i->next) {
                out.push_back({i, level});
                if (Expanded(i) && i->first) Walk(i->first, level + 1);
            }
        }
    } walker{out};
    walker.Walk(t.root.first, 0);
    return out;
}

int IndexOf(const std::vector<VisibleItem>& rows, const Item* i) {
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (rows[k].item == i) return static_cast<int>(k);
    return -1;
}

RECT Client(const Tree& t) {
    RECT r{};
    GetClientRect(t.hwnd, &r);
    return r;
}

// Rows that fit completely into the client area.
int RowsThatFit(const Tree& t) {
    const RECT c = Client(t);
    return std::max(0, static_cast<int>((c.bottom - c.top) / kItemHeight));
}

HFONT FontOf(const Tree& t) { return t.font ? t.font : t.ownFont; }

int TextWidth(const Tree& t, const std::string& text) {
    if (text.empty() || !t.measure) return 0;
    SIZE s{};
    GetTextExtentPoint32A(t.measure, text.c_str(), static_cast<int>(text.size()), &s);
    return s.cx;
}

// The text the row shows in full: the parent's display text, else the item text.
std::string DisplayText(Tree& t, Item* item);

struct RowLayout {
    Item* item = nullptr;
    int level = 0;
    int index = 0;     // among the visible items
    int column = 0;    // indentation columns left of the item's image
    RECT row{};        // the whole row
    RECT button{};     // the column of the item's line elbow and +/- box (empty at column 0)
    RECT icon{};       // the image (empty without an image list)
    RECT label{};      // the highlighted text box
    std::string shown;  // what the row paints: the display text, cut with "…" to the row
    bool cut = false;   // shown is not the whole display text
};

constexpr char kEllipsis = '\x85';  // "…" in cp1251

// The longest start of text that fits into width with "…" after it (the
// blanks before the "…" dropped); text itself when it fits.
std::string Fit(const Tree& t, const std::string& text, int width, bool* cut) {
    *cut = false;
    if (TextWidth(t, text) <= width) return text;
    *cut = true;
    std::size_t lo = 0, hi = text.size();  // lo fits, hi does not
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (TextWidth(t, text.substr(0, mid) + kEllipsis) <= width)
            lo = mid;
        else
            hi = mid;
    }
    std::string out = text.substr(0, lo);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + kEllipsis;
}

RowLayout Place(Tree& t, Item* item, int level, int index) {
    RowLayout r;
    r.item = item;
    r.level = level;
    r.index = index;
    const bool rootColumn = Has(t, TVS_LINESATROOT) && Has(t, TVS_HASLINES | TVS_HASBUTTONS);
    r.column = level + (rootColumn ? 1 : 0);
    const RECT c = Client(t);
    const int y = (index - t.top) * kItemHeight;
    r.row = RECT{c.left, y, c.right, y + kItemHeight};
    const int x0 = r.column * kIndent;
    r.button = r.column > 0 ? RECT{x0 - kIndent, y, x0, y + kItemHeight} : RECT{x0, y, x0, y + kItemHeight};
    int cx = 0, cy = 0;
    if (t.normal && ImageList_GetIconSize(t.normal, &cx, &cy)) {
        const int iy = y + (kItemHeight - cy) / 2;
        r.icon = RECT{x0, iy, x0 + cx, iy + cy};
    } else {
        r.icon = RECT{x0, y, x0, y + kItemHeight};
    }
    const int lx = r.icon.right + (cx ? 2 : 0);
    // The text starts 2 pixels into the label box and keeps 2 from its end.
    r.shown = Fit(t, DisplayText(t, item), c.right - lx - 4, &r.cut);
    r.label = RECT{lx, y, lx + TextWidth(t, r.shown) + 4, y + kItemHeight};
    return r;
}

// The one traversal behind painting and hit-testing: the rows on screen
// (the last may be cut off at the bottom), each placed.
std::vector<RowLayout> LayoutRows(Tree& t) {
    std::vector<RowLayout> out;
    const std::vector<VisibleItem> rows = VisibleItems(t);
    const RECT c = Client(t);
    for (int k = std::max(0, t.top); k < static_cast<int>(rows.size()); ++k) {
        const int y = (k - t.top) * kItemHeight;
        if (y >= c.bottom) break;
        out.push_back(Place(t, rows[static_cast<std::size_t>(k)].item, rows[static_cast<std::size_t>(k)].level, k));
    }
    return out;
}

// ---- notifications -------------------------------------------------------------------------------

LRESULT Notify(Tree& t, NMHDR* hdr, UINT code) {
    hdr->hwndFrom = t.hwnd;
    hdr->idFrom = static_cast<std::uintptr_t>(GetDlgCtrlID(t.hwnd));
    hdr->code = code;
    HWND parent = GetParent(t.hwnd);
    if (!parent || t.destroying) return 0;
    return SendMessageA(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

std::string DisplayText(Tree& t, Item* item) {
    std::string text;
    NMTVDISPLAYTEXT nm;
    nm.hItem = item->handle;
    nm.lParam = item->param;
    nm.text = &text;
    Notify(t, &nm.hdr, TVN_GETDISPLAYTEXT);
    return text.empty() ? item->text : text;
}

void Describe(const Item* i, TVITEMA* out) {
    *out = TVITEMA{};
    if (!i) return;
    out->mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM | TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    out->hItem = i->handle;
    out->state = i->state;
    out->stateMask = 0xFFFF;
    out->lParam = i->param;
    out->pszText = const_cast<char*>(i->text.c_str());
    out->cchTextMax = static_cast<int>(i->text.size()) + 1;
    out->iImage = i->image;
    out->iSelectedImage = i->selectedImage;
    out->cChildren = HasChildren(i) ? 1 : 0;
}

void Redraw(Tree& t) { InvalidateRect(t.hwnd, nullptr, FALSE); }

void UpdateScroll(Tree& t) {
    const int count = static_cast<int>(VisibleItems(t).size());
    const int fit = RowsThatFit(t);
    const int maxTop = std::max(0, count - fit);
    t.top = std::clamp(t.top, 0, maxTop);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = std::max(0, count - 1);
    si.nPage = static_cast<UINT>(fit);
    si.nPos = t.top;
    SetScrollInfo(t.hwnd, SB_VERT, &si, FALSE);
}

void ScrollTo(Tree& t, int top) {
    const int old = t.top;
    t.top = top;
    UpdateScroll(t);
    if (t.top != old) Redraw(t);
}

void EndEdit(Tree& t, bool cancel);
void HideTip(Tree& t);
bool SelectItem(Tree& t, Item* item, UINT action, bool singleExpand);
void DeleteChildren(Tree& t, Item* item);

// ---- expansion ---------------------------------------------------------------------------------------

void ShowChildren(Tree& t, Item* item) {
    const std::vector<VisibleItem> rows = VisibleItems(t);
    const int i = IndexOf(rows, item);
    if (i < 0) return;
    int n = 0;
    for (std::size_t k = static_cast<std::size_t>(i) + 1; k < rows.size() && IsAncestorOrSelf(item, rows[k].item) &&
                                                           rows[k].item != item;
         ++k)
        ++n;
    const int fit = std::max(1, RowsThatFit(t));
    if (i + n >= t.top + fit) ScrollTo(t, std::min(i, i + n + 1 - fit));
}

enum class By { Program, User };

BOOL Expand(Tree& t, Item* item, UINT code, By by) {
    if (!item) return FALSE;
    const bool reset = (code & TVE_COLLAPSERESET) != 0;
    code &= 0x3;
    const bool expanded = Expanded(item);
    UINT action = code == TVE_TOGGLE ? (expanded ? TVE_COLLAPSE : TVE_EXPAND) : code;
    if (action != TVE_EXPAND && action != TVE_COLLAPSE) return FALSE;
    if (!HasChildren(item)) return FALSE;
    if (action == TVE_EXPAND && expanded) return TRUE;
    if (action == TVE_COLLAPSE && !expanded && !reset) return FALSE;
    const HTREEITEM h = item->handle;
    // Programmatic expansions notify only until the item has been opened once.
    const bool notify = by == By::User || !(item->state & TVIS_EXPANDEDONCE);
    if (notify) {
        NMTREEVIEWA nm;
        nm.action = action;
        Describe(item, &nm.itemNew);
        if (Notify(t, &nm.hdr, TVN_ITEMEXPANDINGA)) return FALSE;
        item = Find(t, h);
        if (!item) return FALSE;
    }
    if (action == TVE_EXPAND) {
        item->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    } else {
        item->state &= ~TVIS_EXPANDED;
        if (reset) item->state &= ~TVIS_EXPANDEDONCE;
        if (t.editItem) {
            Item* e = Find(t, t.editItem);
            if (e && e != item && IsAncestorOrSelf(item, e)) EndEdit(t, false);
        }
        // The selection cannot hide inside a closed branch: it moves up.
        if (t.selected && t.selected != item && IsAncestorOrSelf(item, t.selected))
            SelectItem(t, item, TVC_UNKNOWN, false);
        item = Find(t, h);
        if (!item) return TRUE;
    }
    UpdateScroll(t);
    if (action == TVE_EXPAND && by == By::User) ShowChildren(t, item);
    Redraw(t);
    if (notify) {
        NMTREEVIEWA nm;
        nm.action = action;
        Describe(item, &nm.itemNew);
        Notify(t, &nm.hdr, TVN_ITEMEXPANDEDA);
    }
    if (reset) {
        // Children go with a reset collapse.
        if (Item* again = Find(t, h)) DeleteChildren(t, again);
    }
    return TRUE;
}

// Opens the collapsed ancestors and scrolls the item into view.
void EnsureVisible(Tree& t, Item* item) {
    if (!item) return;
    std::vector<HTREEITEM> chain;
    for (Item* p = item->parent; p && p != &t.root; p = p->parent) chain.push_back(p->handle);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (Item* p = Find(t, *it); p && !Expanded(p)) Expand(t, p, TVE_EXPAND, By::Program);
    item = Find(t, item->handle);
    if (!item || !IsShownRow(t, item)) return;
    const std::vector<VisibleItem> rows = VisibleItems(t);
    const int i = IndexOf(rows, item);
    const int fit = std::max(1, RowsThatFit(t));
    if (i < t.top)
        ScrollTo(t, i);
    else if (i >= t.top + fit)
        ScrollTo(t, i - fit + 1);
}

// ---- selection -----------------------------------------------------------------------------------------

bool SelectItem(Tree& t, Item* item, UINT action, bool singleExpand) {
    if (item == t.selected) {
        if (item) EnsureVisible(t, item);
        return true;
    }
    if (t.edit) EndEdit(t, false);
    const HTREEITEM oldH = t.selected ? t.selected->handle : nullptr;
    const HTREEITEM newH = item ? item->handle : nullptr;
    {
        NMTREEVIEWA nm;
        nm.action = action;
        Describe(t.selected, &nm.itemOld);
        Describe(item, &nm.itemNew);
        if (Notify(t, &nm.hdr, TVN_SELCHANGINGA)) return false;
    }
    Item* old = Find(t, oldH);
    item = Find(t, newH);
    if (newH && !item) return false;
    if (old) old->state &= ~TVIS_SELECTED;
    if (item) item->state |= TVIS_SELECTED;
    t.selected = item;
    t.editArmed = nullptr;
    if (item) EnsureVisible(t, item);
    Redraw(t);
    {
        NMTREEVIEWA nm;
        nm.action = action;
        Describe(Find(t, oldH), &nm.itemOld);
        Describe(Find(t, newH), &nm.itemNew);
        if (!nm.itemOld.hItem && oldH) nm.itemOld.hItem = oldH;
        Notify(t, &nm.hdr, TVN_SELCHANGEDA);
    }
    if (singleExpand && Has(t, TVS_SINGLEEXPAND)) {
        // The branch of the old selection closes where it does not lead to
        // the new one; the new item opens.
        item = Find(t, newH);
        std::vector<HTREEITEM> close;
        for (Item* a = Find(t, oldH); a && a != &t.root; a = a->parent)
            if (Expanded(a) && !(item && IsAncestorOrSelf(a, item))) close.push_back(a->handle);
        for (HTREEITEM h : close)
            if (Item* a = Find(t, h)) Expand(t, a, TVE_COLLAPSE, By::User);
        item = Find(t, newH);
        if (item && HasChildren(item) && !Expanded(item)) {
            Expand(t, item, TVE_EXPAND, By::User);
            if (action == TVC_BYMOUSE) t.clickExpanded = newH;
        }
    }
    return true;
}

// ---- insertion and deletion ------------------------------------------------------------------------------

void Link(Item* parent, Item* item, Item* after) {
    item->parent = parent;
    if (!after) {  // first
        item->next = parent->first;
        item->prev = nullptr;
        if (parent->first) parent->first->prev = item;
        parent->first = item;
        if (!parent->last) parent->last = item;
        return;
    }
    item->prev = after;
    item->next = after->next;
    if (after->next) after->next->prev = item;
    after->next = item;
    if (parent->last == after) parent->last = item;
}

void Unlink(Item* item) {
    Item* p = item->parent;
    if (item->prev) item->prev->next = item->next; else p->first = item->next;
    if (item->next) item->next->prev = item->prev; else p->last = item->prev;
    item->prev = item->next = nullptr;
}

void ApplyFields(Item* i, const TVITEMA& it) {
    if ((it.mask & TVIF_TEXT) && it.pszText && it.pszText != reinterpret_cast<LPSTR>(static_cast<std::intptr_t>(-1)))
        i->text = it.pszText;
    if (it.mask & TVIF_IMAGE) i->image = it.iImage;
    if (it.mask & TVIF_SELECTEDIMAGE) i->selectedImage = it.iSelectedImage;
    if (it.mask & TVIF_PARAM) i->param = it.lParam;
    if (it.mask & TVIF_CHILDREN) i->children = it.cChildren == I_CHILDRENCALLBACK ? 1 : it.cChildren;
    if (it.mask & TVIF_STATE) {
        // The selection belongs to the control (TVM_SELECTITEM).
        const UINT mask = it.stateMask & ~TVIS_SELECTED;
        i->state = (i->state & ~mask) | (it.state & mask);
    }
}

Item* Insert(Tree& t, const TVINSERTSTRUCTA& is) {
    Item* parent = &t.root;
    if (!IsRootHandle(is.hParent)) {
        parent = Find(t, is.hParent);
        if (!parent) return nullptr;
    }
    auto owned = std::make_unique<Item>();
    Item* item = owned.get();
    item->handle = reinterpret_cast<HTREEITEM>(t.nextHandle);
    t.nextHandle += 0x10;
    ApplyFields(item, is.item);
    Item* after = parent->last;  // TVI_LAST and anything unknown
    if (is.hInsertAfter == TVI_FIRST) {
        after = nullptr;
    } else if (is.hInsertAfter == TVI_SORT) {
        after = nullptr;
        for (Item* s = parent->first; s && s->text <= item->text; s = s->next) after = s;
    } else if (is.hInsertAfter != TVI_LAST && is.hInsertAfter != TVI_ROOT) {
        Item* s = Find(t, is.hInsertAfter);
        if (s && s->parent == parent) after = s;
    }
    Link(parent, item, after);
    t.items[reinterpret_cast<std::uintptr_t>(item->handle)] = std::move(owned);
    UpdateScroll(t);
    Redraw(t);
    return item;
}

void CollectPostOrder(Item* i, std::vector<HTREEITEM>& out) {
    for (Item* c = i->first; c; c = c->next) CollectPostOrder(c, out);
    out.push_back(i->handle);
}

// Removes the items (post-order handles of whole subtrees) after telling the parent.
void Free(Tree& t, const std::vector<HTREEITEM>& handles) {
    for (HTREEITEM h : handles)
        if (Item* i = Find(t, h)) {
            NMTREEVIEWA nm;
            Describe(i, &nm.itemOld);
            Notify(t, &nm.hdr, TVN_DELETEITEMA);
        }
    for (HTREEITEM h : handles) {
        Item* i = Find(t, h);
        if (!i) continue;
        if (t.selected == i) t.selected = nullptr;
        if (t.editArmed == h) t.editArmed = nullptr;
        if (t.clickExpanded == h) t.clickExpanded = nullptr;
        if (t.hover == h) {
            HideTip(t);
            t.hover = nullptr;
        }
        Unlink(i);
        t.items.erase(reinterpret_cast<std::uintptr_t>(h));
    }
}

void DeleteAll(Tree& t) {
    if (t.edit) EndEdit(t, true);
    std::vector<HTREEITEM> handles;
    for (Item* i = t.root.first; i; i = i->next) CollectPostOrder(i, handles);
    t.selected = nullptr;
    Free(t, handles);
    t.top = 0;
    UpdateScroll(t);
    Redraw(t);
}

void DeleteChildren(Tree& t, Item* item) {
    std::vector<HTREEITEM> handles;
    for (Item* c = item->first; c; c = c->next) CollectPostOrder(c, handles);
    if (t.selected && t.selected != item && IsAncestorOrSelf(item, t.selected)) SelectItem(t, item, TVC_UNKNOWN, false);
    Free(t, handles);
    UpdateScroll(t);
    Redraw(t);
}

BOOL Delete(Tree& t, HTREEITEM h) {
    if (IsRootHandle(h)) {
        DeleteAll(t);
        return TRUE;
    }
    Item* item = Find(t, h);
    if (!item) return FALSE;
    if (t.editItem) {
        Item* e = Find(t, t.editItem);
        if (e && IsAncestorOrSelf(item, e)) EndEdit(t, true);
        item = Find(t, h);
        if (!item) return TRUE;
    }
    if (t.selected && IsAncestorOrSelf(item, t.selected)) {
        // As the platform does: the next sibling, else the previous one,
        // else the parent takes the selection.
        Item* to = item->next ? item->next : item->prev ? item->prev : item->parent;
        if (to == &t.root) to = nullptr;
        SelectItem(t, to, TVC_UNKNOWN, false);
        item = Find(t, h);
        if (!item) return TRUE;
        if (t.selected && IsAncestorOrSelf(item, t.selected)) t.selected = nullptr;
    }
    Item* parent = item->parent;
    std::vector<HTREEITEM> handles;
    CollectPostOrder(item, handles);
    Free(t, handles);
    if (parent && parent != &t.root && Find(t, parent->handle) == parent && !parent->first)
        parent->state &= ~TVIS_EXPANDED;
    UpdateScroll(t);
    Redraw(t);
    return TRUE;
}

// ---- label editing -------------------------------------------------------------------------------

HWND BeginEdit(Tree& t, Item* item) {
    if (!item) return nullptr;
    if (t.edit) EndEdit(t, false);
    HideTip(t);
    item = Find(t, item->handle);
    if (!item) return nullptr;
    const HTREEITEM h = item->handle;
    // Editing selects the item and brings it into view first.
    SelectItem(t, item, TVC_UNKNOWN, false);
    if (GetFocus() != t.hwnd) SetFocus(t.hwnd);
    item = Find(t, h);
    if (!item) return nullptr;
    {
        NMTVDISPINFOA di;
        Describe(item, &di.item);
        if (Notify(t, &di.hdr, TVN_BEGINLABELEDITA)) return nullptr;
    }
    item = Find(t, h);
    if (!item || !IsShownRow(t, item)) return nullptr;
    const std::vector<VisibleItem> rows = VisibleItems(t);
    const RowLayout row = Place(t, item, Level(t, item), IndexOf(rows, item));
    const RECT c = Client(t);
    const int width = std::max<int>(row.label.right - row.label.left + 24, 60);
    const int right = std::min<int>(row.label.left + width, c.right);
    HWND edit = CreateWindowExA(0, "EDIT", item->text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL |
                                                                   ES_WANTRETURN,
                                row.label.left, row.label.top, std::max<int>(right - row.label.left, 20),
                                kItemHeight, t.hwnd, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(1)),
                                nullptr, nullptr);
    if (!edit) return nullptr;
    SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(t)), FALSE);
    t.edit = edit;
    t.editItem = h;
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SetFocus(edit);
    Redraw(t);
    return edit;
}

void EndEdit(Tree& t, bool cancel) {
    if (!t.edit || t.ending) return;
    t.ending = true;
    HWND edit = t.edit;
    const HTREEITEM h = t.editItem;
    const auto length = static_cast<int>(std::max<LRESULT>(0, SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0)));
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    GetWindowTextA(edit, buffer.data(), length + 1);
    const std::string text = buffer.data();
    Item* item = Find(t, h);
    if (item) {
        NMTVDISPINFOA di;
        Describe(item, &di.item);
        std::string copy = text;
        di.item.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_TEXT;
        di.item.pszText = cancel ? nullptr : copy.data();
        di.item.cchTextMax = cancel ? 0 : static_cast<int>(copy.size()) + 1;
        const LRESULT keep = Notify(t, &di.hdr, TVN_ENDLABELEDITA);
        item = Find(t, h);
        if (!cancel && keep && item) item->text = text;
    }
    const bool hadFocus = GetFocus() == edit;
    t.edit = nullptr;
    t.editItem = nullptr;
    if (IsWindow(edit)) DestroyWindow(edit);
    if (hadFocus && !t.destroying) SetFocus(t.hwnd);
    t.ending = false;
    Redraw(t);
}

// ---- painting --------------------------------------------------------------------------------------

constexpr COLORREF kLineColour = RGB(128, 128, 128);
constexpr COLORREF kBoxColour = RGB(128, 128, 128);
constexpr COLORREF kSignColour = RGB(0, 0, 0);
constexpr COLORREF kFocusedSelection = RGB(49, 106, 197);

COLORREF Background(const Tree& t) { return t.bk == CLR_DEFAULT ? gdi_internal::SystemColour(COLOR_WINDOW) : t.bk; }
COLORREF Foreground(const Tree& t) {
    return t.textColour == CLR_DEFAULT ? gdi_internal::SystemColour(COLOR_WINDOWTEXT) : t.textColour;
}

void PaintRow(Tree& t, HDC dc, comctl::PixelPainter& px, const RowLayout& r) {
    const Item* item = r.item;
    const int mid = r.row.top + kItemHeight / 2;
    const std::uint32_t line = comctl::ToPixel(kLineColour);
    if (Has(t, TVS_HASLINES) && r.column > 0) {
        // Lines of the ancestors whose siblings continue below this row.
        const Item* a = item->parent;
        for (int level = r.level - 1; level >= 0 && a && a != &t.root; --level, a = a->parent) {
            const int col = level + (r.column - r.level) - 1;
            if (col >= 0 && a->next) px.DottedV(col * kIndent + kIndent / 2, r.row.top, r.row.bottom, line);
        }
        // The item's own elbow.
        const int cx = (r.column - 1) * kIndent + kIndent / 2;
        const bool firstRoot = item->parent == &t.root && !item->prev;
        px.DottedV(cx, firstRoot ? mid : r.row.top, item->next ? r.row.bottom : mid + 1, line);
        px.DottedH(cx, r.button.right, mid, line);
    }
    if (Has(t, TVS_HASBUTTONS) && r.column > 0 && HasChildren(item)) {
        const int cx = (r.column - 1) * kIndent + kIndent / 2;
        const RECT box{cx - 4, mid - 4, cx + 5, mid + 5};
        px.Fill(box, comctl::ToPixel(kBoxColour));
        px.Fill(RECT{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, comctl::ToPixel(RGB(255, 255, 255)));
        const std::uint32_t sign = comctl::ToPixel(kSignColour);
        px.Fill(RECT{cx - 2, mid, cx + 3, mid + 1}, sign);
        if (!Expanded(item)) px.Fill(RECT{cx, mid - 2, cx + 1, mid + 3}, sign);
    }
    const bool selected = item == t.selected;
    if (t.normal && r.icon.right > r.icon.left) {
        const int index = selected ? item->selectedImage : item->image;
        ImageList_Draw(t.normal, index, dc, r.icon.left, r.icon.top, ILD_TRANSPARENT);
    }
    const bool editing = t.edit && t.editItem == item->handle;
    if (editing) return;
    COLORREF text = Foreground(t);
    if (selected && (t.focused || Has(t, TVS_SHOWSELALWAYS))) {
        const COLORREF fill = t.focused ? kFocusedSelection : gdi_internal::SystemColour(COLOR_BTNFACE);
        px.Fill(r.label, comctl::ToPixel(fill));
        if (t.focused) {
            text = RGB(255, 255, 255);
            // The focus mark: a dotted frame inside the selection while the
            // tree has the keyboard.
            const std::uint32_t mark = comctl::ToPixel(RGB(255, 230, 140));
            const RECT& l = r.label;
            px.DottedH(l.left, l.right, l.top, mark);
            px.DottedH(l.left, l.right, l.bottom - 1, mark);
            px.DottedV(l.left, l.top, l.bottom, mark);
            px.DottedV(l.right - 1, l.top, l.bottom, mark);
        }
    }
    RECT tr = r.label;
    tr.left += 2;
    SetTextColor(dc, text);
    DrawTextA(dc, r.shown.c_str(), static_cast<int>(r.shown.size()), &tr,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
}

void Paint(Tree& t) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(t.hwnd, &ps);
    if (!dc) return;
    {
        comctl::PixelPainter px(dc);
        px.Fill(Client(t), comctl::ToPixel(Background(t)));
        HGDIOBJ oldFont = SelectObject(dc, FontOf(t));
        SetBkMode(dc, TRANSPARENT);
        for (const RowLayout& r : LayoutRows(t)) PaintRow(t, dc, px, r);
        if (oldFont) SelectObject(dc, oldFont);
    }
    EndPaint(t.hwnd, &ps);
}

// ---- hit test -----------------------------------------------------------------------------------------

HTREEITEM HitTest(Tree& t, POINT p, UINT* flagsOut) {
    const RECT c = Client(t);
    UINT flags = 0;
    if (p.y < c.top) flags |= TVHT_ABOVE;
    if (p.y >= c.bottom) flags |= TVHT_BELOW;
    if (p.x < c.left) flags |= TVHT_TOLEFT;
    if (p.x >= c.right) flags |= TVHT_TORIGHT;
    HTREEITEM hit = nullptr;
    if (!flags) {
        flags = TVHT_NOWHERE;
        for (const RowLayout& r : LayoutRows(t)) {
            if (p.y < r.row.top || p.y >= r.row.bottom) continue;
            hit = r.item->handle;
            if (p.x < r.button.left)
                flags = TVHT_ONITEMINDENT;
            else if (p.x < r.button.right)
                flags = Has(t, TVS_HASBUTTONS) && HasChildren(r.item) ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
            else if (p.x < r.icon.right)
                flags = TVHT_ONITEMICON;
            else if (p.x < r.label.right)
                flags = TVHT_ONITEMLABEL;
            else
                flags = TVHT_ONITEMRIGHT;
            break;
        }
    }
    if (flagsOut) *flagsOut = flags;
    return hit;
}

// ---- tooltips -------------------------------------------------------------------------------------------

// The row's layout when it is on the screen.
bool RowOf(Tree& t, HTREEITEM h, RowLayout* out) {
    for (RowLayout& r : LayoutRows(t))
        if (r.item->handle == h) {
            *out = std::move(r);
            return true;
        }
    return false;
}

// Ends a waiting or shown tooltip; the next rest of the pointer may show it again.
void HideTip(Tree& t) {
    KillTimer(t.hwnd, comctl::kToolTipTimerId);
    if (t.tipShown) user::HideToolTip();
    t.tipShown = false;
}

void OnMouseMove(Tree& t, POINT p) {
    if (!t.trackingLeave) {
        TRACKMOUSEEVENT track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = t.hwnd;
        t.trackingLeave = TrackMouseEvent(&track) != FALSE;
    }
    const HTREEITEM h = HitTest(t, p, nullptr);
    if (h != t.hover) {
        HideTip(t);
        t.hover = h;
    }
    // The tooltip of the row stays up while the pointer moves on it; before
    // it shows, every move starts the wait again.
    if (!t.tipShown && h && !t.edit) SetTimer(t.hwnd, comctl::kToolTipTimerId, comctl::kToolTipDelayMs, nullptr);
}

// The pointer has rested: a row whose text is cut shows it whole, below the pointer.
void OnTipTimer(Tree& t) {
    KillTimer(t.hwnd, comctl::kToolTipTimerId);
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(t.hwnd, &p);
    RowLayout r;
    if (t.edit || !t.hover || HitTest(t, p, nullptr) != t.hover || !RowOf(t, t.hover, &r) || !r.cut) return;
    user::ShowToolTip(t.hwnd, r.row, p, DisplayText(t, r.item));
    t.tipShown = true;
}

// ---- input ----------------------------------------------------------------------------------------------

void NotifySimple(Tree& t, UINT code) {
    NMHDR hdr;
    Notify(t, &hdr, code);
}

void LineScroll(Tree& t, int lines) {
    if (t.edit) EndEdit(t, false);
    HideTip(t);
    ScrollTo(t, t.top + lines);
}

void OnVScroll(Tree& t, int code, int pos) {
    const int fit = std::max(1, RowsThatFit(t));
    const int count = static_cast<int>(VisibleItems(t).size());
    switch (code) {
        case SB_LINEUP: LineScroll(t, -1); break;
        case SB_LINEDOWN: LineScroll(t, 1); break;
        case SB_PAGEUP: LineScroll(t, -std::max(1, fit - 1)); break;
        case SB_PAGEDOWN: LineScroll(t, std::max(1, fit - 1)); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: LineScroll(t, pos - t.top); break;
        case SB_TOP: LineScroll(t, -t.top); break;
        case SB_BOTTOM: LineScroll(t, count); break;
        default: break;
    }
}

void OnButtonDown(Tree& t, POINT p, bool dbl) {
    HideTip(t);
    UINT flags = 0;
    const HTREEITEM h = HitTest(t, p, &flags);
    Item* item = Find(t, h);
    if (GetFocus() != t.hwnd) SetFocus(t.hwnd);
    item = Find(t, h);
    if (t.edit) EndEdit(t, false);
    item = Find(t, h);
    KillTimer(t.hwnd, comctl::kEditTimerId);
    const HTREEITEM armed = t.editArmed;
    t.editArmed = nullptr;
    if (!item) return;
    if (flags & TVHT_ONITEMBUTTON) {
        Expand(t, item, TVE_TOGGLE, By::User);
        return;
    }
    if (!(flags & TVHT_ONITEM)) return;
    if (dbl) {
        // The control's own double-click: an item with children opens or
        // closes, unless its first click has just opened it.
        if (t.clickExpanded == h)
            t.clickExpanded = nullptr;
        else
            Expand(t, item, TVE_TOGGLE, By::User);
        return;
    }
    t.clickExpanded = nullptr;
    if (item == t.selected) {
        if (Has(t, TVS_SINGLEEXPAND) && HasChildren(item) && !Expanded(item)) {
            Expand(t, item, TVE_EXPAND, By::User);
            t.clickExpanded = h;
        } else if (Has(t, TVS_EDITLABELS) && (flags & TVHT_ONITEMLABEL) && armed != h) {
            t.editArmed = h;
            SetTimer(t.hwnd, comctl::kEditTimerId, comctl::kEditDelayMs, nullptr);
        }
        return;
    }
    SelectItem(t, item, TVC_BYMOUSE, true);
}

// The main keyboard's "=+" and "-" keys, as well as the keypad's.
constexpr UINT kOemPlus = 0xBB;
constexpr UINT kOemMinus = 0xBD;
constexpr DWORD kTypeAheadMs = 1000;

// Typing selects the next row whose text starts with the letters typed so
// far (case-insensitive); a pause starts a new search.
void OnChar(Tree& t, unsigned char ch) {
    if (ch < 0x20 || ch == 0x7F || ch == '+' || ch == '-' || ch == '=') return;
    const DWORD now = GetTickCount();
    if (t.search.empty() || now - t.searchTime > kTypeAheadMs) t.search.clear();
    t.searchTime = now;
    t.search.push_back(static_cast<char>(ch));
    const std::vector<VisibleItem> rows = VisibleItems(t);
    if (rows.empty()) return;
    const int n = static_cast<int>(rows.size());
    const int at = t.selected ? IndexOf(rows, t.selected) : -1;
    // A further letter of the same word may keep the current row; a new
    // search starts below it.
    const int start = t.search.size() > 1 && at >= 0 ? at : at + 1;
    for (int k = 0; k < n; ++k) {
        Item* item = rows[static_cast<std::size_t>((start + k + n) % n)].item;
        if (item->text.size() >= t.search.size() &&
            cp1251::EqualsIgnoreCase(std::string_view(item->text).substr(0, t.search.size()), t.search)) {
            SelectItem(t, item, TVC_BYKEYBOARD, true);
            return;
        }
    }
}

void OnKey(Tree& t, UINT vk) {
    const std::vector<VisibleItem> rows = VisibleItems(t);
    if (rows.empty()) return;
    Item* sel = t.selected;
    int i = sel ? IndexOf(rows, sel) : -1;
    const int fit = std::max(1, RowsThatFit(t));
    auto go = [&](int index) {
        index = std::clamp(index, 0, static_cast<int>(rows.size()) - 1);
        SelectItem(t, rows[static_cast<std::size_t>(index)].item, TVC_BYKEYBOARD, true);
    };
    if (i < 0 && vk != VK_F2 && vk != VK_RETURN) {
        go(0);
        return;
    }
    switch (vk) {
        case VK_UP: go(i - 1); break;
        case VK_DOWN: go(i + 1); break;
        case VK_HOME: go(0); break;
        case VK_END: go(static_cast<int>(rows.size()) - 1); break;
        case VK_PRIOR: go(i - std::max(1, fit - 1)); break;
        case VK_NEXT: go(i + std::max(1, fit - 1)); break;
        case VK_LEFT:
            if (HasChildren(sel) && Expanded(sel))
                Expand(t, sel, TVE_COLLAPSE, By::User);
            else if (sel->parent != &t.root)
                SelectItem(t, sel->parent, TVC_BYKEYBOARD, true);
            break;
        case VK_RIGHT:
            if (HasChildren(sel)) {
                if (!Expanded(sel))
                    Expand(t, sel, TVE_EXPAND, By::User);
                else if (sel->first)
                    SelectItem(t, sel->first, TVC_BYKEYBOARD, true);
            }
            break;
        case VK_ADD:
        case kOemPlus: Expand(t, sel, TVE_EXPAND, By::User); break;
        case VK_SUBTRACT:
        case kOemMinus: Expand(t, sel, TVE_COLLAPSE, By::User); break;
        case VK_RETURN: NotifySimple(t, NM_RETURN); break;
        case VK_F2:
            if (sel && Has(t, TVS_EDITLABELS)) BeginEdit(t, sel);
            break;
        default: break;
    }
}

void CopyText(const std::string& text, TVITEMA* out) {
    if (!out->pszText || out->cchTextMax <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(out->cchTextMax - 1));
    std::memcpy(out->pszText, text.data(), n);
    out->pszText[n] = '\0';
}

LRESULT GetNext(Tree& t, UINT code, HTREEITEM h) {
    auto out = [](Item* i) { return reinterpret_cast<LRESULT>(i ? i->handle : nullptr); };
    Item* item = IsRootHandle(h) ? nullptr : Find(t, h);
    switch (code) {
        case TVGN_ROOT: return out(t.root.first);
        case TVGN_CARET: return out(t.selected);
        case TVGN_CHILD:
            if (IsRootHandle(h)) return out(t.root.first);
            return out(item ? item->first : nullptr);
        case TVGN_NEXT: return out(item ? item->next : nullptr);
        case TVGN_PREVIOUS: return out(item ? item->prev : nullptr);
        case TVGN_PARENT: return out(item && item->parent != &t.root ? item->parent : nullptr);
        case TVGN_FIRSTVISIBLE: {
            const auto rows = VisibleItems(t);
            return out(t.top < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(t.top)].item : nullptr);
        }
        case TVGN_LASTVISIBLE: {
            const auto rows = VisibleItems(t);
            return out(rows.empty() ? nullptr : rows.back().item);
        }
        case TVGN_NEXTVISIBLE:
        case TVGN_PREVIOUSVISIBLE: {
            if (!item) return 0;
            const auto rows = VisibleItems(t);
            const int i = IndexOf(rows, item);
            if (i < 0) return 0;
            const int j = code == TVGN_NEXTVISIBLE ? i + 1 : i - 1;
            return out(j >= 0 && j < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(j)].item : nullptr);
        }
        default: return 0;
    }
}

LRESULT TreeViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto t = std::make_unique<Tree>();
        t->hwnd = hwnd;
        t->ownFont = CreateFontA(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, "Arial");
        t->measure = CreateCompatibleDC(nullptr);
        if (t->measure && t->ownFont) SelectObject(t->measure, t->ownFont);
        Trees()[hwnd] = std::move(t);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    Tree* tp = TreeOf(hwnd);
    if (!tp) return DefWindowProcA(hwnd, msg, wParam, lParam);
    Tree& t = *tp;
    switch (msg) {
        case WM_CREATE:
            UpdateScroll(t);
            return 0;
        case WM_DESTROY:
            t.destroying = true;
            KillTimer(hwnd, comctl::kEditTimerId);
            HideTip(t);
            t.edit = nullptr;  // a child: it goes with us
            return 0;
        case WM_NCDESTROY: {
            auto owned = std::move(Trees()[hwnd]);
            Trees().erase(hwnd);
            if (owned->measure) DeleteDC(owned->measure);
            if (owned->ownFont) DeleteObject(owned->ownFont);
            return DefWindowProcA(hwnd, msg, wParam, lParam);
        }
        case WM_SIZE:
            UpdateScroll(t);
            Redraw(t);
            return 0;
        case WM_PAINT: Paint(t); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SETFONT:
            t.font = reinterpret_cast<HFONT>(wParam);
            if (t.measure) SelectObject(t.measure, FontOf(t));
            if (lParam) Redraw(t);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(FontOf(t));
        case WM_GETDLGCODE: return DLGC_WANTCHARS | 0x0001 /* DLGC_WANTARROWS */;
        case WM_SETFOCUS:
            t.focused = true;
            Redraw(t);
            NotifySimple(t, NM_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            t.focused = false;
            Redraw(t);
            NotifySimple(t, NM_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const bool dbl = msg == WM_LBUTTONDBLCLK;
            OnButtonDown(t, p, dbl);
            if (dbl && TreeOf(hwnd)) NotifySimple(t, NM_DBLCLK);
            return 0;
        }
        case WM_LBUTTONUP: NotifySimple(t, NM_CLICK); return 0;
        case WM_RBUTTONDOWN: HideTip(t); return 0;
        case WM_MOUSEMOVE: OnMouseMove(t, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
        case WM_MOUSELEAVE:
            t.trackingLeave = false;
            t.hover = nullptr;
            HideTip(t);
            return 0;
        case WM_RBUTTONUP: NotifySimple(t, NM_RCLICK); return 0;
        case WM_TIMER:
            if (wParam == comctl::kEditTimerId) {
                KillTimer(hwnd, comctl::kEditTimerId);
                const HTREEITEM armed = t.editArmed;
                t.editArmed = nullptr;
                Item* item = Find(t, armed);
                if (item && item == t.selected && Has(t, TVS_EDITLABELS)) BeginEdit(t, item);
                return 0;
            }
            if (wParam == comctl::kToolTipTimerId) {
                OnTipTimer(t);
                return 0;
            }
            return DefWindowProcA(hwnd, msg, wParam, lParam);
        case WM_KEYDOWN:
            HideTip(t);
            OnKey(t, static_cast<UINT>(wParam));
            return 0;
        case WM_CHAR:
            HideTip(t);
            OnChar(t, static_cast<unsigned char>(wParam));
            return 0;
        case WM_VSCROLL: OnVScroll(t, LOWORD(wParam), static_cast<short>(HIWORD(wParam))); return 0;
        case WM_HSCROLL: return 0;  // no horizontal range
        case WM_MOUSEWHEEL: {
            HideTip(t);
            t.wheel += static_cast<short>(HIWORD(wParam));
            const int notches = t.wheel / 120;
            t.wheel -= notches * 120;
            if (notches) LineScroll(t, -notches * 3);
            return 0;
        }
        case WM_COMMAND:
            if (t.edit && reinterpret_cast<HWND>(lParam) == t.edit) {
                const UINT code = HIWORD(wParam);
                if (code == EN_RETURN) EndEdit(t, false);
                else if (code == EN_ESCAPE) EndEdit(t, true);
                else if (code == EN_KILLFOCUS) EndEdit(t, false);
                return 0;
            }
            return DefWindowProcA(hwnd, msg, wParam, lParam);

        // ---- TVM_* -----------------------------------------------------------------------
        case TVM_INSERTITEMA: {
            const auto* is = reinterpret_cast<const TVINSERTSTRUCTA*>(lParam);
            if (!is) return 0;
            Item* i = Insert(t, *is);
            return reinterpret_cast<LRESULT>(i ? i->handle : nullptr);
        }
        case TVM_DELETEITEM: return Delete(t, reinterpret_cast<HTREEITEM>(lParam));
        case TVM_EXPAND: return Expand(t, Find(t, reinterpret_cast<HTREEITEM>(lParam)), static_cast<UINT>(wParam),
                                       By::Program);
        case TVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r) return FALSE;
            HTREEITEM h = nullptr;
            std::memcpy(&h, r, sizeof h);
            Item* item = Find(t, h);
            if (!item || !IsShownRow(t, item)) return FALSE;
            const auto rows = VisibleItems(t);
            const RowLayout row = Place(t, item, Level(t, item), IndexOf(rows, item));
            *r = wParam ? row.label : row.row;
            return TRUE;
        }
        case TVM_GETCOUNT: return static_cast<LRESULT>(t.items.size());
        case TVM_GETINDENT: return kIndent;
        case TVM_GETITEMHEIGHT: return kItemHeight;
        case TVM_SETIMAGELIST: {
            HIMAGELIST& slot = wParam == TVSIL_STATE ? t.stateList : t.normal;
            HIMAGELIST old = slot;
            slot = reinterpret_cast<HIMAGELIST>(lParam);
            Redraw(t);
            return reinterpret_cast<LRESULT>(old);
        }
        case TVM_GETIMAGELIST: return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? t.stateList : t.normal);
        case TVM_GETNEXTITEM: return GetNext(t, static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam));
        case TVM_SELECTITEM: {
            const HTREEITEM h = reinterpret_cast<HTREEITEM>(lParam);
            Item* item = Find(t, h);
            if (h && !item) return FALSE;
            if (wParam == TVGN_CARET) return SelectItem(t, item, TVC_UNKNOWN, true) ? TRUE : FALSE;
            if (wParam == TVGN_FIRSTVISIBLE && item) {
                EnsureVisible(t, item);
                ScrollTo(t, IndexOf(VisibleItems(t), item));
                return TRUE;
            }
            return wParam == TVGN_DROPHILITE ? TRUE : FALSE;
        }
        case TVM_GETDISPLAYTEXT: {
            auto* it = reinterpret_cast<TVITEMA*>(lParam);
            Item* item = it ? Find(t, it->hItem) : nullptr;
            if (!item) return FALSE;
            RowLayout r;
            if (!wParam)
                CopyText(DisplayText(t, item), it);
            else if (RowOf(t, item->handle, &r))
                CopyText(r.shown, it);
            else
                CopyText(std::string(), it);
            return TRUE;
        }
        case TVM_GETITEMA: {
            auto* it = reinterpret_cast<TVITEMA*>(lParam);
            Item* item = it ? Find(t, it->hItem) : nullptr;
            if (!item) return FALSE;
            if (it->mask & TVIF_TEXT) CopyText(item->text, it);
            if (it->mask & TVIF_IMAGE) it->iImage = item->image;
            if (it->mask & TVIF_SELECTEDIMAGE) it->iSelectedImage = item->selectedImage;
            if (it->mask & TVIF_PARAM) it->lParam = item->param;
            if (it->mask & TVIF_STATE) it->state = it->stateMask ? (item->state & it->stateMask) : item->state;
            if (it->mask & TVIF_CHILDREN) it->cChildren = HasChildren(item) ? 1 : 0;
            return TRUE;
        }
        case TVM_SETITEMA: {
            const auto* it = reinterpret_cast<const TVITEMA*>(lParam);
            Item* item = it ? Find(t, it->hItem) : nullptr;
            if (!item) return FALSE;
            ApplyFields(item, *it);
            UpdateScroll(t);
            Redraw(t);
            return TRUE;
        }
        case TVM_EDITLABELA:
            return reinterpret_cast<LRESULT>(BeginEdit(t, Find(t, reinterpret_cast<HTREEITEM>(lParam))));
        case TVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(t.edit);
        case TVM_ENDEDITLABELNOW:
            if (!t.edit) return FALSE;
            EndEdit(t, wParam != 0);
            return TRUE;
        case TVM_GETVISIBLECOUNT: return RowsThatFit(t);
        case TVM_HITTEST: {
            auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
            if (!info) return 0;
            info->hItem = HitTest(t, info->pt, &info->flags);
            return reinterpret_cast<LRESULT>(info->hItem);
        }
        case TVM_ENSUREVISIBLE: {
            Item* item = Find(t, reinterpret_cast<HTREEITEM>(lParam));
            if (!item) return FALSE;
            EnsureVisible(t, item);
            return TRUE;
        }
        case TVM_SETBKCOLOR: {
            const COLORREF old = t.bk;
            t.bk = static_cast<COLORREF>(lParam);
            Redraw(t);
            return old == CLR_DEFAULT ? -1 : static_cast<LRESULT>(old);
        }
        case TVM_GETBKCOLOR: return t.bk == CLR_DEFAULT ? -1 : static_cast<LRESULT>(t.bk);
        case TVM_SETTEXTCOLOR: {
            const COLORREF old = t.textColour;
            t.textColour = static_cast<COLORREF>(lParam);
            Redraw(t);
            return old == CLR_DEFAULT ? -1 : static_cast<LRESULT>(old);
        }
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

void InitCommonControls() {
    WNDCLASSA wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = TreeViewProc;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = WC_TREEVIEWA;
    RegisterClassA(&wc);  // 0 when it is already registered, which is fine
}
