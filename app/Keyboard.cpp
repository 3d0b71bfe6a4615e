// The main window's keys. Each key runs what a button of the skin runs, by
// pressing and releasing that button where it stands, so a key can never do
// more or less than its button. Keys reach the window before the tree sees
// them; the label editor and the dialogs keep all their keys.
//
//   Space            play, or pause / resume while a track is loaded
//   Left / Right     5 s back / forward (in the tree: its own Left / Right)
//   Ctrl+Left/Right  previous / next track
//   Escape           the keyboard leaves the tree
//   Up / Down        move the tree's selection (the tree takes the keyboard)
//   Ctrl+Up / Down   the playback speed a step faster / slower
//   Enter            play the selected track (as a double-click does), or
//                    open / close the selected chapter
//   + / -            volume up / down by 5 (the keypad's too)
//   Ctrl+B           bookmark the place
//   Ctrl+T           the read-out: time elapsed or left of the track
//   F2 / Delete      rename / delete the selected bookmark
//   Ctrl+1/2/3       the three side tabs
//   F1               the help page
#include <algorithm>
#include <string_view>

#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "book/BookTree.h"
#include "book/Folders.h"
#include "panels/AboutDlg.h"

namespace {

constexpr UINT kOemPlus = 0xBB;   // the "=/+" key
constexpr UINT kOemMinus = 0xBD;  // the "-/_" key
constexpr int kVolumeStep = 5;

bool CtrlDown() { return GetKeyState(VK_CONTROL) < 0; }

}  // namespace

// Presses and releases the named button at its centre, as the pointer does.
void CPlayerDlg::PressButton(std::string_view name) {
    CSkinElement* button = FindElement(name);
    if (!button || !button->visible) return;
    const POINT centre{button->x + button->width / 2, button->y + button->height / 2};
    for (int i = 0; i < elements().GetSize(); ++i) HitElementPress(elements().ElementAt(i), centre);
    for (int i = 0; i < elements().GetSize(); ++i)
        if (HitElementRelease(elements().ElementAt(i), centre)) break;
    KillTimer(TIMER_SPIN_REPEAT);
    Compose();
}

void CPlayerDlg::StepVolume(int step) {
    const std::int32_t v = std::clamp(volume + step, 0, 100);
    SetVolume(v);
    if (CSkinElement* thumb = FindElement("VolumeSliderMover")) {
        thumb->value = v;
        skin::PlaceFromValue(*thumb);
        thumb->dirty = 1;
    }
    Compose();
}

BOOL CPlayerDlg::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_MOUSEWHEEL) return OnWheel(msg) ? TRUE : CDialog::PreTranslateMessage(msg);
    if (msg->message != WM_KEYDOWN) return CDialog::PreTranslateMessage(msg);
    const bool tree = bookTree && bookTree->GetSafeHwnd() && msg->hwnd == bookTree->GetSafeHwnd();
    // Only the window itself and the tree; the label editor keeps its keys.
    if (msg->hwnd != m_hWnd && !tree) return CDialog::PreTranslateMessage(msg);

    const UINT key = static_cast<UINT>(msg->wParam);
    const bool ctrl = CtrlDown();
    auto selectedBookmark = [this]() -> bool {
        if (!bookTree || !bookTree->GetSafeHwnd()) return false;
        HTREEITEM item = bookTree->GetSelectedItem();
        HTREEITEM parent = item ? bookTree->GetParentItem(item) : nullptr;
        return parent && bookTree->GetItemText(parent) == book::kBookmarksFolder;
    };
    switch (key) {
    case VK_SPACE: {
        const CSkinElement* thumb = FindElement("SongPositionMover");
        const bool loaded = thumb && thumb->currentImage;
        PressButton(loaded || paused ? "PauseButton" : "PlayButton");
        return TRUE;
    }
    case VK_LEFT:
    case VK_RIGHT:
        // In the tree they keep opening, closing and walking it, as ever.
        if (tree && !ctrl) return FALSE;
        if (key == VK_LEFT)
            PressButton(ctrl ? "PrevButtonRed" : "RewindButtonRed");
        else
            PressButton(ctrl ? "NextButton" : "FwdButton");
        return TRUE;
    case VK_ESCAPE:
        // The keyboard leaves the tree for the window.
        if (tree) SetFocus();
        return TRUE;
    case VK_UP:
    case VK_DOWN:
        if (ctrl) {
            StepSpeed(key == VK_UP ? 1 : -1);
            return TRUE;
        }
        if (!tree && bookTree && bookTree->GetSafeHwnd()) {
            // The tree takes the keyboard and moves its selection.
            bookTree->SetFocus();
            bookTree->SendMessage(WM_KEYDOWN, msg->wParam, msg->lParam);
            return TRUE;
        }
        return FALSE;
    case VK_RETURN: {
        if (!bookTree || !bookTree->GetSafeHwnd()) return TRUE;
        HTREEITEM item = bookTree->GetSelectedItem();
        if (item && bookTree->GetChildItem(item)) {
            // A part or a chapter opens or closes (Left and Right skip).
            const bool open = (bookTree->GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
            bookTree->Expand(item, open ? TVE_COLLAPSE : TVE_EXPAND);
            return TRUE;
        }
        RECT row{};
        if (item && bookTree->GetItemRect(item, &row, TRUE))
            bookTree->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2));
        return TRUE;
    }
    case VK_ADD:
    case kOemPlus: StepVolume(kVolumeStep); return TRUE;
    case VK_SUBTRACT:
    case kOemMinus: StepVolume(-kVolumeStep); return TRUE;
    case 'B':
        if (!ctrl) return FALSE;
        PressButton("AddBookMarkButton");
        return TRUE;
    case 'T':
        if (!ctrl) return FALSE;
        ToggleReadOut();  // the read-out's time elapsed or left, as a click on it
        return TRUE;
    case '1':
    case '2':
    case '3': {
        if (!ctrl) return FALSE;
        static constexpr std::string_view kTabs[] = {"AuthorButton", "AnonsButton", "AdvButton"};
        PressButton(kTabs[key - '1']);
        return TRUE;
    }
    case VK_F2:
        if (selectedBookmark()) RenameBookmark();
        return TRUE;
    case VK_DELETE:
        if (selectedBookmark()) DeleteBookmark();
        return TRUE;
    case VK_F1: OpenDiscDocument(theApp.discRoot, "HowToUse.htm", m_hWnd); return TRUE;
    default: return CDialog::PreTranslateMessage(msg);
    }
}
