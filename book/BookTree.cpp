// The book tree control: scroll bars kept hidden in favour of the skin's,
// the selection reported to the main window, renaming limited to bookmarks,
// playback on a double-click, the two searches; and the main window's side
// of it (creation, the skinned scroll bars, line scrolling).
#include "book/BookTree.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "book/Book.h"
#include "book/Folders.h"
#include "platform/kernel/kernel.h"
#include "res/ids.h"

namespace {

constexpr DWORD kTreeStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                             TVS_EDITLABELS | TVS_SHOWSELALWAYS | TVS_SINGLEEXPAND | TVS_NOHSCROLL;
static_assert(kTreeStyle == 0x5001842F);
constexpr RECT kTreeRect{70, 147, 277, 324};
constexpr COLORREF kTreeBackground = RGB(251, 250, 245);

TocEntry* EntryOf(const CTreeCtrl& tree, HTREEITEM item) {
    return item ? reinterpret_cast<TocEntry*>(tree.GetItemData(item)) : nullptr;
}

bool ItemExists(const CTreeCtrl& tree, HTREEITEM item) {
    TVITEMA data{};
    data.mask = TVIF_HANDLE;
    data.hItem = item;
    return tree.GetItem(&data) != FALSE;
}

// The text of item's parent; empty for a root item or none.
std::string ParentText(const CTreeCtrl& tree, HTREEITEM item) {
    HTREEITEM parent = item ? tree.GetParentItem(item) : nullptr;
    return parent ? tree.GetItemText(parent) : std::string();
}

// Pre-order below parent, first match wins.
template <typename Match>
HTREEITEM Search(const CTreeCtrl& tree, HTREEITEM parent, const Match& match) {
    HTREEITEM k = (parent == nullptr || parent == TVI_ROOT) ? tree.GetRootItem() : tree.GetChildItem(parent);
    for (; k; k = tree.GetNextSiblingItem(k)) {
        if (match(k)) return k;
        if (HTREEITEM found = Search(tree, k, match)) return found;
    }
    return nullptr;
}

}  // namespace

// ---- CBookTreeCtrl ---------------------------------------------------------------------------

book::Window* CBookTreeCtrl::Owner() const { return dynamic_cast<book::Window*>(GetParent()); }

void CBookTreeCtrl::HideNativeScrollBars() { ShowScrollBar(SB_BOTH, FALSE); }

HTREEITEM CBookTreeCtrl::FindItemByText(std::string_view text, HTREEITEM parent) {
    return Search(*this, parent, [&](HTREEITEM k) { return GetItemText(k) == text; });
}

HTREEITEM CBookTreeCtrl::FindItemByPath(std::string_view path, HTREEITEM parent) {
    return Search(*this, parent, [&](HTREEITEM k) {
        const TocEntry* e = EntryOf(*this, k);
        return e && path == e->path;
    });
}

LRESULT CBookTreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return CTreeCtrl::WindowProc(message, wParam, lParam);
}

void CBookTreeCtrl::OnVScroll(UINT code, UINT pos, CWnd* bar) {
    CTreeCtrl::OnVScroll(code, pos, bar);
    HideNativeScrollBars();
}

// The tree never scrolls sideways: the message is not passed on.
void CBookTreeCtrl::OnHScroll(UINT, UINT, CWnd*) {}

void CBookTreeCtrl::OnLButtonDown(UINT flags, POINT point) {
    pressedItem_ = HitTest(point);
    pressedAt_ = point;
    CTreeCtrl::OnLButtonDown(flags, point);
}

void CBookTreeCtrl::OnLButtonDblClk(UINT flags, POINT point) {
    // The row of the first click, when this double-click follows it at
    // about the same point; else the row under the pointer.
    HTREEITEM item = HitTest(point);
    const int kNear = 4;
    if (pressedItem_ && std::abs(point.x - pressedAt_.x) <= kNear && std::abs(point.y - pressedAt_.y) <= kNear &&
        ItemExists(*this, pressedItem_))
        item = pressedItem_;
    pressedItem_ = nullptr;
    // The control's own double-click (an item with children opens or closes)
    // only where the pointer still stands on that row: had the first click
    // moved the rows, it would open or close another one.
    if (HitTest(point) == item) CTreeCtrl::OnLButtonDblClk(flags, point);
    book::Window* dlg = Owner();
    TocEntry* entry = EntryOf(*this, item);
    if (!dlg || !entry) return;  // empty space or a folder
    // The row acted on is the selected one, so currentEntry is its entry.
    if (GetSelectedItem() != item) SelectItem(item);

    std::size_t n = std::strlen(entry->path);
    if (n > 0 && entry->path[n - 1] == '\\') entry->path[n - 1] = '\0';
    dlg->StopPlayback();
    book::Place now = dlg->Now();
    now.paused = 0;
    now.trackTitle = entry->name;
    now.trackPath = entry->path;
    if (!now.trackPath.empty()) {
        now.chapterTitle = ParentText(*this, item);
    } else {  // a chapter: its name is the chapter caption, there is no track
        now.chapterTitle = now.trackTitle;
        now.trackTitle.clear();
    }
    if (now.chapterTitle == book::kBookmarksFolder || now.chapterTitle == book::kRecentFolder)
        now.resumePosition = entry->time;
    dlg->DrawCaptions();
    dlg->PlayCurrentTrack();
}

BOOL CBookTreeCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_NOTIFY || lParam == 0) return CTreeCtrl::OnChildNotify(message, wParam, lParam, result);
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    book::Window* dlg = Owner();
    CWnd* parent = dlg ? dlg->Parent() : nullptr;
    switch (header->code) {
    case TVN_ITEMEXPANDING:
        HideNativeScrollBars();
        if (parent) parent->PostMessage(WM_TREE_SCROLL_REFRESH, 0, 0);
        *result = 0;
        return TRUE;
    case TVN_ITEMEXPANDED:
        ShowScrollBar(SB_VERT, FALSE);
        *result = 0;
        return TRUE;
    case TVN_SELCHANGED:
        HideNativeScrollBars();
        if (dlg) {
            parent->PostMessage(WM_TREE_SCROLL_REFRESH, 0, 0);
            dlg->OnTreeSelectionChanged();
        }
        HideNativeScrollBars();
        if (parent) parent->SetTimer(TIMER_SCROLL_REFRESH, 200);
        *result = 0;
        return TRUE;
    case TVN_BEGINLABELEDIT:
        // Editing starts on the selected item; only bookmarks take a new label.
        *result = ParentText(*this, GetSelectedItem()) == book::kBookmarksFolder ? 0 : 1;
        HideNativeScrollBars();
        if (parent) parent->SetTimer(TIMER_SCROLL_REFRESH, 200);
        return TRUE;
    case TVN_ENDLABELEDIT: {
        const auto* info = reinterpret_cast<const NMTVDISPINFOA*>(lParam);
        TocEntry* entry = EntryOf(*this, info->item.hItem);
        HideNativeScrollBars();
        *result = 1;  // the control keeps the new text
        if (info->item.pszText && !info->item.pszText[0]) {
            // An empty name is refused and the old one stays: the saved list
            // ends at the first empty label, which would lose every later bookmark.
            *result = 0;
        } else if (info->item.pszText && entry) {  // no text: the edit was cancelled
            entry->SetName(info->item.pszText);
            // A label longer than the entry holds is cut, and the item shows
            // what the entry keeps.
            if (std::strlen(info->item.pszText) > std::strlen(entry->name)) {
                SetItemText(info->item.hItem, entry->name);
                *result = 0;
            }
        }
        HideNativeScrollBars();
        return TRUE;
    }
    default:
        return CTreeCtrl::OnChildNotify(message, wParam, lParam, result);
    }
}

// ---- the book's side of the window ---------------------------------------------------------------

book::State::State() = default;
book::State::~State() = default;

book::Book::Book(State& state, Window& window, Place place)
    : w_(window),
      treeImages(state.treeImages),
      bookTree(state.bookTree),
      bookCode(state.bookCode),
      currentEntry(place.currentEntry),
      resumePosition(place.resumePosition),
      resumeWhereStopped(place.resumeWhereStopped),
      volume(place.volume),
      trackPath(place.trackPath),
      trackTitle(place.trackTitle),
      chapterTitle(place.chapterTitle) {}

void book::Book::CreateBookTree() {
    bookTree = std::make_unique<CBookTreeCtrl>();
    bookTree->Create(kTreeStyle, kTreeRect, w_.Parent(), IDC_BOOK_TREE);
    bookTree->SendMessage(TVM_SETBKCOLOR, 0, static_cast<LPARAM>(kTreeBackground));
    bookTree->EnableScrollBar(SB_HORZ, ESB_DISABLE_BOTH);

    treeImages = std::make_unique<CImageList>();
    treeImages->Create(16, 16, ILC_COLORDDB, 0, 5);
    // Images 0 to 3: a closed chapter, an open one, a track (and a bookmark),
    // a recent position.
    for (int id : {IDB_CHAPTER_CLOSED, IDB_CHAPTER_OPEN, IDB_TRACK, IDB_RECENT}) {
        HBITMAP bitmap = LoadBitmapA(nullptr, MAKEINTRESOURCEA(id));
        treeImages->Add(bitmap, RGB(0, 0, 0));
        if (bitmap) DeleteObject(bitmap);
    }
    bookTree->SetImageList(treeImages.get(), static_cast<int>(TVSIL_NORMAL));
}

void book::Book::HideTreeScrollBars() {
    if (bookTree && bookTree->GetSafeHwnd()) bookTree->HideNativeScrollBars();
}

void book::Book::OnTreeSelectionChanged() {
    if (!bookTree) return;
    if (HTREEITEM item = bookTree->GetSelectedItem()) {
        TocEntry* entry = EntryOf(*bookTree, item);
        if (entry != currentEntry) resumeWhereStopped = false;
        currentEntry = entry;
    }
}

namespace {

// Shows or hides one skinned scroll bar and places its thumb at percent of
// the track's free length (vertical: along y and height, else x and width).
void UpdateSkinnedBar(book::Window& dlg, int percent, bool vertical, const char* trackName, const char* thumbName,
                      const char* lessName, const char* moreName) {
    skin::CSkinElement* track = dlg.FindElement(trackName);
    skin::CSkinElement* thumb = dlg.FindElement(thumbName);
    skin::CSkinElement* less = dlg.FindElement(lessName);
    skin::CSkinElement* more = dlg.FindElement(moreName);
    if (percent < 0) {
        for (skin::CSkinElement* e : {track, thumb, less, more})
            if (e) skin::Hide(*e);
    } else {
        if (track) skin::Show(*track);
        if (thumb) {
            skin::Show(*thumb);
            thumb->value = percent;
            if (track) {
                std::int64_t free = vertical ? track->height - thumb->height : track->width - thumb->width;
                auto offset = static_cast<std::int32_t>(free * percent / 100);
                if (vertical)
                    thumb->y = track->y + offset;
                else
                    thumb->x = track->x + offset;
            }
        }
        if (less) skin::Show(*less);
        if (more) skin::Show(*more);
    }
    dlg.Compose();
}

}  // namespace

void book::Book::UpdateTreeVScrollBar(int percent) {
    UpdateSkinnedBar(w_, percent, true, "TreeScroll", "TreeScrollMover", "TreeScrollUpperButton",
                     "TreeScrollDownButton");
}

void book::Book::UpdateTreeHScrollBar(int percent) {
    UpdateSkinnedBar(w_, percent, false, "HTreeScroll", "HTreeScrollMover", "TreeScrollLeftButton",
                     "TreeScrollRightButton");
}

void book::Book::ScrollTreeLine(int step) {
    if (!bookTree || !bookTree->GetSafeHwnd()) return;
    bookTree->SendMessage(WM_VSCROLL, static_cast<WPARAM>(step == -1 ? SB_LINEUP : SB_LINEDOWN), 0);
    w_.Parent()->PostMessage(WM_TREE_SCROLL_REFRESH, 0, 0);
}

void book::Book::ScrollTreeColumn(int step) {
    if (!bookTree || !bookTree->GetSafeHwnd()) return;
    bookTree->SendMessage(WM_HSCROLL, static_cast<WPARAM>(step == -1 ? SB_LINELEFT : SB_LINERIGHT), 0);
    w_.Parent()->PostMessage(WM_TREE_SCROLL_REFRESH, 0, 0);
}
