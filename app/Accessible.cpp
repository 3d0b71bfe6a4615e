/*
 * Turns the player window into a flat list of accessible nodes and carries actions on those nodes
 * back into the window. PublishAccessibleNodes collects the skin elements, the captions and the
 * tree rows, and hands the list to the host when it differs from the one before.
 * RunAccessibleAction goes the other way: it resolves a node's id to a tree row or a skin element
 * and acts on it. Both rely on the numbering below. The last list, the last rows, the row ids and
 * the window they belong to are kept between calls and dropped together when the window changes or
 * goes away.
 */
#include "app/Accessible.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/PlayerDlg.h"
#include "book/BookTree.h"
#include "host/host.h"
#include "platform/base/cp1251.h"
#include "platform/comctl/comctl.h"
#include "platform/user/user.h"

namespace {

using host::AccessibleAction;
using host::AccessibleNode;
using host::AccessibleRole;

// Ids: a skin element is its index + 1; the read-out and captions, the tree
// and its rows follow.
constexpr std::uint32_t kReadoutId = 1000;
constexpr std::uint32_t kChapterCaptionId = 1001;
constexpr std::uint32_t kTrackCaptionId = 1002;
constexpr std::uint32_t kTreeId = 2000;
// RunAccessibleAction takes any id from here up for a row, so the fixed ids must stay below it,
// and a skin must have fewer than 1000 elements for its ids to stay clear of the read-out's.
constexpr std::uint32_t kFirstRowId = 10000;
// Positions are kept in frames and published in seconds: 1500 frames are 60 seconds.
constexpr int kFramesPerSecond = 25;

struct Named {
    std::string_view element;
    AccessibleRole role;
    const char* name;  // UTF-8
};

// Every element the listener can act on, with the name a screen reader says.
constexpr Named kNamed[] = {
    {"PrevButtonRed", AccessibleRole::PushButton, "Предыдущий трек"},
    {"RewindButtonRed", AccessibleRole::PushButton, "Назад на пять секунд"},
    {"PlayButton", AccessibleRole::PushButton, "Воспроизведение"},
    {"PauseButton", AccessibleRole::PushButton, "Пауза"},
    {"StopButton", AccessibleRole::PushButton, "Стоп"},
    {"FwdButton", AccessibleRole::PushButton, "Вперёд на пять секунд"},
    {"NextButton", AccessibleRole::PushButton, "Следующий трек"},
    {"AddBookMarkButton", AccessibleRole::PushButton, "Добавить закладку"},
    {"SongPositionMover", AccessibleRole::Slider, "Позиция в треке"},
    {"VolumeSliderMover", AccessibleRole::Slider, "Громкость"},
    {"TreeScrollUpperButton", AccessibleRole::PushButton, "Прокрутить содержание вверх"},
    {"TreeScrollDownButton", AccessibleRole::PushButton, "Прокрутить содержание вниз"},
    {"TreeScrollLeftButton", AccessibleRole::PushButton, "Прокрутить содержание влево"},
    {"TreeScrollRightButton", AccessibleRole::PushButton, "Прокрутить содержание вправо"},
    {"AuthorButton", AccessibleRole::PageTab, "Об авторе"},
    {"AnonsButton", AccessibleRole::PageTab, "Аннотация"},
    {"AdvButton", AccessibleRole::PageTab, "Новинки"},
    {"AuthorTextScrollUpperButton", AccessibleRole::PushButton, "Прокрутить текст вверх"},
    {"AuthorTextScrollDownButton", AccessibleRole::PushButton, "Прокрутить текст вниз"},
    {"AboutButton", AccessibleRole::PushButton, "О программе"},
    {"SwitchSizeButton", AccessibleRole::PushButton, "Маленькое окно"},
    {"MinimizeButton", AccessibleRole::PushButton, "Свернуть"},
    {"CloseButton", AccessibleRole::PushButton, "Закрыть"},
    {"BottomRightBack", AccessibleRole::PushButton, "Анкета слушателя"},
};

// Right and bottom lie one past the element: x 10 with width 20 gives 10 to 30.
host::Rect RectOf(const CSkinElement& e) { return {e.x, e.y, e.x + e.width, e.y + e.height}; }
host::Rect RectOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// The list as the host last got it. Emptying it makes the next publication collect afresh.
std::vector<AccessibleNode>& LastNodes() {
    static std::vector<AccessibleNode> last;
    return last;
}
// The tree's own node followed by its rows, from the last walk of the tree. Collect copies from
// here when the tree cannot have changed.
std::vector<AccessibleNode>& LastRows() {
    static std::vector<AccessibleNode> rows;
    return rows;
}
const CPlayerDlg*& LastWindow() {
    static const CPlayerDlg* window = nullptr;
    return window;
}

// Tree rows keep their id for as long as the item exists.
std::map<HTREEITEM, std::uint32_t>& RowIds() {
    static std::map<HTREEITEM, std::uint32_t> ids;
    return ids;
}
std::uint32_t RowId(HTREEITEM item) {
    auto& ids = RowIds();
    auto it = ids.find(item);
    if (it != ids.end()) return it->second;
    // The number comes from the map's size, which is unique only because entries are not erased
    // singly; the map is emptied as a whole. With three items known, the next one gets 10003.
    const std::uint32_t id = kFirstRowId + static_cast<std::uint32_t>(ids.size());
    ids.emplace(item, id);
    return id;
}
// The reverse of RowId. An id that was not handed out since the last reset gives null, and the
// action on it is dropped.
HTREEITEM RowItem(std::uint32_t id) {
    for (const auto& [item, rowId] : RowIds())
        if (rowId == id) return item;
    return nullptr;
}

// A thumb's value from where it stands on its track, the way the read-out
// tick places it (the position thumb's value is set only by seeks).
int ThumbValue(CPlayerDlg& dlg, const CSkinElement& thumb) {
    // The link is the index of the track the thumb runs on. Without a valid one there is nothing
    // to measure against, so the stored value serves.
    if (thumb.link < 0 || thumb.link >= dlg.elements().GetSize()) return thumb.value;
    const CSkinElement& track = dlg.elements().ElementAt(thumb.link);
    // How far the thumb's left edge can move. A track no wider than its thumb leaves nothing to
    // divide by.
    const std::int64_t travel = track.width - thumb.width;
    if (travel <= 0) return thumb.value;
    // With the track at x 100, a travel of 200 and a range of 1000, a thumb at x 150 gives 50 *
    // 1000 / 200 = 250. The product is taken in 64 bits because long tracks could overflow 32.
    return static_cast<int>((std::int64_t{thumb.x} - track.x) * thumb.range / travel);
}

// Walks the siblings under parent and goes into each row's children right after it, so a parent
// precedes its children in out. Rows under a collapsed parent are listed too, but without a
// rectangle.
void AddRows(CPlayerDlg& dlg, CBookTreeCtrl& tree, HTREEITEM parent, std::uint32_t parentId, int level,
             const RECT& treeRect, bool shown, std::vector<AccessibleNode>& out) {
    for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item)) {
        AccessibleNode n;
        n.id = RowId(item);
        n.parent = parentId;
        n.role = AccessibleRole::TreeItem;
        n.name = cp1251::Cp1251ToUtf8(tree.GetItemDisplayText(item, false));
        const UINT state = tree.GetItemState(item, TVIS_SELECTED | TVIS_EXPANDED);
        n.selected = (state & TVIS_SELECTED) != 0;
        n.expandable = tree.ItemHasChildren(item) != FALSE;
        // A row without children is not reported as expanded, whatever its state bit says.
        n.expanded = n.expandable && (state & TVIS_EXPANDED) != 0;
        n.level = level;
        RECT r{};
        // The tree answers in its own coordinates; adding its corner gives the window's. A row at
        // 18 in a tree whose top is 100 stands at 118.
        if (shown && tree.GetItemRect(item, &r, TRUE)) {
            // Rows scrolled out of the tree's window are not on the screen.
            r.left += treeRect.left;
            r.right += treeRect.left;
            r.top += treeRect.top;
            r.bottom += treeRect.top;
            // A row partly in view keeps its whole rectangle. In a tree from 100 to 300, a row
            // from 290 to 308 counts as shown and one from 300 to 318 does not.
            if (r.bottom > treeRect.top && r.top < treeRect.bottom) n.rect = RectOf(r);
        }
        // The keyboard focus belongs to the tree control as a whole; the selected row is reported
        // as holding it.
        n.focused = n.selected && ::GetFocus() == tree.GetSafeHwnd();
        out.push_back(n);
        // Once one ancestor is collapsed, shown stays false all the way down, even below rows that
        // are themselves expanded.
        if (n.expandable) AddRows(dlg, tree, item, n.id, level + 1, treeRect, shown && n.expanded, out);
    }
}

// The next node of out, reset; out's nodes are reused (their texts keep
// their buffers), so that collecting again allocates nothing.
AccessibleNode& Slot(std::vector<AccessibleNode>& out, std::size_t& used) {
    // Growing the vector may move its nodes, so a returned reference holds only until the next
    // call.
    if (used == out.size()) out.emplace_back();
    AccessibleNode& n = out[used++];
    // The texts are taken out before the reset, which would otherwise replace them and drop their
    // buffers.
    std::string name = std::move(n.name), description = std::move(n.description);
    n = AccessibleNode{};
    n.name = std::move(name);
    n.description = std::move(description);
    n.name.clear();
    n.description.clear();
    return n;
}

// Every node into out. The tree's rows are collected again only when
// withTree is set; else the rows of the last collection are used.
void Collect(CPlayerDlg& dlg, bool withTree, std::vector<AccessibleNode>& rows, std::vector<AccessibleNode>& out) {
    std::size_t used = 0;
    for (const Named& named : kNamed) {
        CSkinElement* e = dlg.FindElement(named.element);
        if (!e) continue;
        // The distance from the first element is the index, which needs the elements to lie in one
        // block. A found element also means that there is an element 0.
        const int index = static_cast<int>(e - &dlg.elements().ElementAt(0));
        AccessibleNode& n = Slot(out, used);
        n.id = static_cast<std::uint32_t>(index + 1);
        n.role = named.role;
        n.name = named.name;
        // A hidden element stays in the list, with an empty rectangle.
        if (e->visible) n.rect = RectOf(*e);
        if (named.role == AccessibleRole::PushButton) {
            // Pictures are compared by address. A button that uses one picture for both looks
            // cannot show a press, so it is not reported as pressed.
            n.pressed = e->currentImage && e->currentImage == e->pressedImage && e->pressedImage != e->normalImage;
            if (named.element == "SwitchSizeButton" && e->value != 0) n.name = "Большое окно";
        } else if (named.role == AccessibleRole::PageTab) {
            // The shown tab is the one whose picture is drawn.
            n.checked = e->link >= 0 && e->link < dlg.elements().GetSize() &&
                        dlg.elements().ElementAt(e->link).currentImage != nullptr;
        } else if (named.role == AccessibleRole::Slider) {
            const bool position = named.element == "SongPositionMover";
            if (position && !e->currentImage) n.rect = {};  // nothing loaded: no thumb
            const int value = ThumbValue(dlg, *e);
            // The position in seconds, the volume in its own steps.
            n.value = position ? value / kFramesPerSecond : value;
            n.maximum = position ? e->range / kFramesPerSecond : e->range;
            // The value is worked out from pixels, so a thumb standing outside its track would
            // fall outside the range.
            if (n.value < 0) n.value = 0;
            if (n.value > n.maximum) n.value = n.maximum;
        }
    }

    // The read-out field of the skin (layout 436,442 - 481,457).
    const POINT o = dlg.skin.originOffset;
    // The layout position is moved by the skin's origin offset to get window coordinates.
    const RECT readout{436 - o.x, 442 - o.y, 481 - o.x, 457 - o.y};
    AccessibleNode& time = Slot(out, used);
    time.id = kReadoutId;
    time.role = AccessibleRole::Label;
    time.description = "Время";
    time.rect = RectOf(readout);
    if (!dlg.readOutShown.empty()) {
        time.name = dlg.readOutShown;  // what the read-out shows ("-MM:SS": the time left)
    } else if (CSkinElement* thumb = dlg.FindElement("SongPositionMover"); thumb && thumb->currentImage) {
        const int seconds = ThumbValue(dlg, *thumb) / kFramesPerSecond;
        char text[16];
        // Minutes wrap at 100 to keep two digits: 3725 seconds read 62:05, and 6100 read 01:40.
        std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60 % 100, seconds % 60);
        time.name = text;
    }
    AccessibleNode& chapter = Slot(out, used);
    chapter.id = kChapterCaptionId;
    chapter.role = AccessibleRole::Label;
    chapter.description = "Глава";
    chapter.name = cp1251::Cp1251ToUtf8(dlg.chapterTitle);
    chapter.rect = RectOf(skin::kChapterCaptionRect);
    AccessibleNode& track = Slot(out, used);
    track.id = kTrackCaptionId;
    track.role = AccessibleRole::Label;
    track.description = "Трек";
    track.name = cp1251::Cp1251ToUtf8(dlg.trackTitle);
    track.rect = RectOf(skin::kTrackCaptionRect);

    if (withTree) {
        // Cleared before the tree is looked for, so that a tree that is gone leaves no old rows
        // behind.
        rows.clear();
        if (dlg.bookTree && dlg.bookTree->GetSafeHwnd()) {
            CBookTreeCtrl& tree = *dlg.bookTree;
            CRect r;
            tree.GetWindowRect(&r);
            dlg.ScreenToClient(&r);
            AccessibleNode t;
            t.id = kTreeId;
            t.role = AccessibleRole::Tree;
            t.name = "Содержание";
            t.rect = RectOf(r);
            t.focused = ::GetFocus() == tree.GetSafeHwnd();
            rows.push_back(t);
            AddRows(dlg, tree, TVI_ROOT, kTreeId, 1, r, true, rows);
        }
    }
    // Copied, not moved: the rows must survive for the next collection without the tree.
    for (const AccessibleNode& row : rows) Slot(out, used) = row;
    // Cuts off nodes left over from a longer list collected into the same buffer.
    out.resize(used);
}

// Runs a skin button's action as its release would.
void Press(CPlayerDlg& dlg, CSkinElement& e) {
    if (e.kind == "TabButton") {
        POINT p{e.x, e.y};
        dlg.HitElementPress(e, p);  // tabs act on the press
    } else {
        dlg.RunCommand(e);
    }
    dlg.Compose();
}

// Takes the value in the units Collect publishes: seconds for the position, the thumb's own steps
// for the volume.
void SetSlider(CPlayerDlg& dlg, CSkinElement& thumb, int value) {
    if (!thumb.currentImage) return;
    const bool position = thumb.name == "SongPositionMover";
    // Widened before multiplying, and clamped before narrowing again. 90 seconds become 2250
    // frames, or 2000 when the range ends there.
    std::int64_t v = position ? std::int64_t{value} * kFramesPerSecond : value;
    if (v < 0) v = 0;
    if (v > thumb.range) v = thumb.range;
    thumb.value = static_cast<std::int32_t>(v);
    // The value is read back from where the thumb stands (ThumbValue), so the thumb has to move
    // along with it.
    skin::PlaceFromValue(thumb);
    thumb.dirty = 1;
    // The end of a drag to that value.
    if (position)
        dlg.SeekTo(thumb.value);
    else
        dlg.SetVolume(thumb.value);
    dlg.Compose();
}

void ActOnRow(CPlayerDlg& dlg, HTREEITEM item, AccessibleAction action) {
    if (!dlg.bookTree || !dlg.bookTree->GetSafeHwnd()) return;
    CBookTreeCtrl& tree = *dlg.bookTree;
    switch (action) {
        case AccessibleAction::Expand: tree.Expand(item, TVE_EXPAND); break;
        case AccessibleAction::Collapse: tree.Expand(item, TVE_COLLAPSE); break;
        case AccessibleAction::Select: tree.SelectItem(item); break;
        case AccessibleAction::Focus:
            tree.SelectItem(item);
            tree.SetFocus();
            break;
        case AccessibleAction::Press:
        case AccessibleAction::Play: {
            // A double-click on the row, as the listener would make it.
            tree.EnsureVisible(item);
            // The rectangle is asked for only after scrolling, since the clicks below go to its
            // middle: 20 to 120 across and 36 to 54 down gives (70, 45).
            RECT r{};
            if (!tree.GetItemRect(item, &r, TRUE)) return;
            const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            // Windows sends a double-click as down, up, double-click, up; the tree gets the same
            // order.
            tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
            tree.SendMessage(WM_LBUTTONUP, 0, at);
            tree.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
            tree.SendMessage(WM_LBUTTONUP, 0, at);
            break;
        }
        case AccessibleAction::SetValue: break;
    }
}

}  // namespace

// The low byte of argument is the action and the rest is the value: 23043 is 90 * 256 + 3, so
// action 3 with value 90.
void RunAccessibleAction(CPlayerDlg& dlg, WPARAM id, LPARAM argument) {
    const auto action = static_cast<AccessibleAction>(argument & 0xFF);
    const int value = static_cast<int>(argument / 256);
    if (id >= kFirstRowId) {
        if (HTREEITEM item = RowItem(static_cast<std::uint32_t>(id))) ActOnRow(dlg, item, action);
        return;
    }
    // Ids count from 1, so 0 is no element. Ids past the last element end here as well.
    if (id == 0 || id > static_cast<WPARAM>(dlg.elements().GetSize())) return;
    CSkinElement& e = dlg.elements().ElementAt(static_cast<int>(id - 1));
    // Only elements listed in kNamed may be operated; an id that points at another part of the
    // skin does nothing.
    bool named = false;
    for (const Named& n : kNamed) named |= n.element == e.name;
    if (!named) return;
    if (action == AccessibleAction::SetValue && (e.kind == "HSliderMover" || e.kind == "VSliderMover"))
        SetSlider(dlg, e, value);
    else if (action == AccessibleAction::Press)
        Press(dlg, e);
}

// Two filters keep this cheap after every message: a comparison of a few fields before collecting,
// and one of the whole lists after it.
void PublishAccessibleNodes(CPlayerDlg& dlg, bool treeMayHaveChanged) {
    if (!dlg.GetSafeHwnd() || !host::Current().AccessibilityActive()) return;
    const host::WindowId id = user::HostWindowOf(dlg.GetSafeHwnd());
    if (!id) return;
    // Item handles and rows of another window mean nothing here, so all is dropped and the tree is
    // walked whatever the caller said.
    if (LastWindow() != &dlg) {
        LastWindow() = &dlg;
        LastNodes().clear();
        LastRows().clear();
        RowIds().clear();
        treeMayHaveChanged = true;
    }
    // What a quiet message (the read-out's tick, painting) can change: the
    // position thumb, the transport buttons' looks. When none of it moved,
    // nothing is collected.
    struct Quick {
        std::int32_t thumbX = 0;
        const std::uint8_t* looks[3] = {};
        std::uint64_t readOut = 0;  // the read-out's text, packed
        int idleThumbX = -1;
        bool operator==(const Quick&) const = default;
    };
    static Quick lastQuick;
    Quick quick;
    if (CSkinElement* thumb = dlg.FindElement("SongPositionMover")) {
        quick.thumbX = thumb->x;
        quick.looks[0] = thumb->currentImage;
    }
    // One byte per character, the first one lowest. Eight fit, which is enough for "-MM:SS".
    for (std::size_t i = 0; i < dlg.readOutShown.size() && i < 8; ++i)
        quick.readOut |= std::uint64_t{static_cast<unsigned char>(dlg.readOutShown[i])} << (8 * i);
    quick.idleThumbX = dlg.idleThumbX;
    if (CSkinElement* play = dlg.FindElement("PlayButton")) quick.looks[1] = play->currentImage;
    if (CSkinElement* pause = dlg.FindElement("PauseButton")) quick.looks[2] = pause->currentImage;
    const bool unmoved = quick == lastQuick;
    lastQuick = quick;
    // An empty last list means nothing has been published for this window yet, so it is collected
    // even if the fields match those kept from an earlier window.
    if (unmoved && !treeMayHaveChanged && !LastNodes().empty()) return;

    // Collected into the buffer of the one but last publication, compared
    // with the last: most messages change nothing, and nothing is allocated.
    static std::vector<AccessibleNode> next;
    Collect(dlg, treeMayHaveChanged, LastRows(), next);
    if (next == LastNodes()) return;
    std::swap(next, LastNodes());
    host::Current().SetAccessibleNodes(id, LastNodes());
}

void ForgetAccessibleWindow(CPlayerDlg& dlg) {
    // Another window may have taken over the kept state, and the closing of this one must not wipe
    // it.
    if (LastWindow() != &dlg) return;
    LastWindow() = nullptr;
    LastNodes().clear();
    LastRows().clear();
    RowIds().clear();
}

