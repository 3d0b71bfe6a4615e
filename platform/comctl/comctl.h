// The common-controls subset: the tree-view control and the image list.
//
// The tree view is our own child-window class, drawn with platform/gdi, so it
// looks and behaves the same on every host. It talks to its parent the usual
// way: TVM_* messages in, WM_NOTIFY with the TVN_* / NM_* codes out (the
// framework reflects them to the control's own class, see framework/afxcmn.h).
// Item texts are cp1251.
//
// Scroll state lives in platform/user's scroll-bar functions on the control's
// own window (SB_VERT: nMin 0, nMax = visible rows - 1, nPage = rows that fit,
// nPos = first visible row), so GetScrollPos and CWnd::GetScrollLimit read it.
// The bars themselves are never drawn; the item area is the whole client
// rectangle. There is no horizontal range (WM_HSCROLL does nothing).
//
// Behaviour the system relies on:
// - Selecting an item (TVM_SELECTITEM TVGN_CARET, click, keys) opens its
//   collapsed ancestors and scrolls it into view; TVN_SELCHANGING (non-zero
//   answer refuses), then TVN_SELCHANGED. With TVS_SINGLEEXPAND the old
//   selection's open branch that does not lead to the new item then closes
//   and the new item opens (each with TVN_ITEMEXPANDING/ED).
// - Deleting the selected item (or an ancestor of it) first selects its next
//   sibling, else its previous sibling, else its parent (TVN_SELCHANGED);
//   TVI_ROOT deletes everything and leaves nothing selected.
// - Collapsing an ancestor of the selection selects the collapsed item.
// - A click on the +/- box toggles; a click on the icon or label selects; a
//   click on the already selected label starts label editing after
//   comctl::kEditDelayMs (TVS_EDITLABELS), a double-click cancels that. A
//   double-click on the icon or label opens or closes an item with children
//   (except one that the same double-click's first click has just opened by
//   single-expand), then NM_DBLCLK goes to the parent.
// - Label editing: TVN_BEGINLABELEDIT (non-zero refuses), an EDIT child with
//   the whole text selected and the focus; Enter or losing the focus accepts,
//   Esc cancels; TVN_ENDLABELEDIT carries the new text (none when cancelled)
//   and a non-zero answer keeps it in the item.
// - A row may show more than its item text (TVN_GETDISPLAYTEXT, below).
// - Keys: Up/Down, Home/End, PgUp/PgDn move the selection; Left closes or
//   goes to the parent; Right opens or goes to the first child; + and - open
//   and close; F2 edits; Enter sends NM_RETURN.
// - Programmatic TVM_EXPAND notifies only until the item has been opened
//   once (TVIS_EXPANDEDONCE), as documented for the platform; expansions by
//   the user always notify.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/windef.h"
#include "platform/user/user.h"

// Registers the window classes of this family ("SysTreeView32"). Idempotent;
// CTreeCtrl::Create calls it.
void InitCommonControls();
inline constexpr LPCSTR WC_TREEVIEWA = "SysTreeView32";

// ---- image lists ---------------------------------------------------------------------
inline constexpr UINT ILC_MASK = 0x0001;
inline constexpr UINT ILC_COLOR = 0x0000;
inline constexpr UINT ILC_COLORDDB = 0x00FE;
inline constexpr UINT ILC_COLOR4 = 0x0004;
inline constexpr UINT ILC_COLOR8 = 0x0008;
inline constexpr UINT ILC_COLOR16 = 0x0010;
inline constexpr UINT ILC_COLOR24 = 0x0018;
inline constexpr UINT ILC_COLOR32 = 0x0020;
inline constexpr UINT ILD_NORMAL = 0x0000;
inline constexpr UINT ILD_TRANSPARENT = 0x0001;
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Appends the bitmap cut into cx-wide images (a wider strip gives several).
// mask: a bitmap whose non-black pixels mark transparent ones, or none.
// Returns the index of the first new image, -1 on failure.
int ImageList_Add(HIMAGELIST list, HBITMAP bitmap, HBITMAP mask);
// As ImageList_Add; pixels of maskColour become transparent (so black as the
// mask colour makes black pixels transparent), with or without ILC_MASK.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF maskColour);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Draws image index at (x, y); transparent pixels leave the DC's pixels alone.
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);

// ---- tree view: styles -------------------------------------------------------------------
inline constexpr DWORD TVS_HASBUTTONS = 0x0001;
inline constexpr DWORD TVS_HASLINES = 0x0002;
inline constexpr DWORD TVS_LINESATROOT = 0x0004;
inline constexpr DWORD TVS_EDITLABELS = 0x0008;
inline constexpr DWORD TVS_DISABLEDRAGDROP = 0x0010;
inline constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;
inline constexpr DWORD TVS_SINGLEEXPAND = 0x0400;
inline constexpr DWORD TVS_NOHSCROLL = 0x8000;

// ---- tree view: messages -------------------------------------------------------------------
inline constexpr UINT TV_FIRST = 0x1100;
inline constexpr UINT TVM_INSERTITEMA = TV_FIRST + 0;   // lParam TVINSERTSTRUCTA* -> HTREEITEM
inline constexpr UINT TVM_DELETEITEM = TV_FIRST + 1;    // lParam item (TVI_ROOT: all)
inline constexpr UINT TVM_EXPAND = TV_FIRST + 2;        // wParam TVE_*, lParam item
inline constexpr UINT TVM_GETITEMRECT = TV_FIRST + 4;   // wParam TRUE: label only; lParam RECT* holding the item
inline constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;
inline constexpr UINT TVM_GETINDENT = TV_FIRST + 6;
inline constexpr UINT TVM_SETIMAGELIST = TV_FIRST + 9;  // wParam TVSIL_*, lParam HIMAGELIST -> old
inline constexpr UINT TVM_GETIMAGELIST = TV_FIRST + 8;
inline constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10;  // wParam TVGN_*, lParam item
inline constexpr UINT TVM_SELECTITEM = TV_FIRST + 11;   // wParam TVGN_CARET / TVGN_FIRSTVISIBLE, lParam item
inline constexpr UINT TVM_GETITEMA = TV_FIRST + 12;     // lParam TVITEMA*
inline constexpr UINT TVM_SETITEMA = TV_FIRST + 13;     // lParam TVITEMA*
inline constexpr UINT TVM_EDITLABELA = TV_FIRST + 14;   // lParam item -> edit HWND
inline constexpr UINT TVM_GETEDITCONTROL = TV_FIRST + 15;
inline constexpr UINT TVM_GETVISIBLECOUNT = TV_FIRST + 16;
inline constexpr UINT TVM_HITTEST = TV_FIRST + 17;      // lParam TVHITTESTINFO* -> item
inline constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;
inline constexpr UINT TVM_ENDEDITLABELNOW = TV_FIRST + 22;  // wParam TRUE: cancel
inline constexpr UINT TVM_GETITEMHEIGHT = TV_FIRST + 28;
inline constexpr UINT TVM_SETBKCOLOR = TV_FIRST + 29;   // lParam COLORREF (CLR_DEFAULT: system) -> old
inline constexpr UINT TVM_SETTEXTCOLOR = TV_FIRST + 30;
inline constexpr UINT TVM_GETBKCOLOR = TV_FIRST + 31;

// ---- tree view: items ------------------------------------------------------------------------
#define TVI_ROOT (reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x10000)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFE)))
#define TVI_SORT (reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFD)))

inline constexpr UINT TVGN_ROOT = 0x0000;
inline constexpr UINT TVGN_NEXT = 0x0001;
inline constexpr UINT TVGN_PREVIOUS = 0x0002;
inline constexpr UINT TVGN_PARENT = 0x0003;
inline constexpr UINT TVGN_CHILD = 0x0004;
inline constexpr UINT TVGN_FIRSTVISIBLE = 0x0005;
inline constexpr UINT TVGN_NEXTVISIBLE = 0x0006;
inline constexpr UINT TVGN_PREVIOUSVISIBLE = 0x0007;
inline constexpr UINT TVGN_DROPHILITE = 0x0008;
inline constexpr UINT TVGN_CARET = 0x0009;
inline constexpr UINT TVGN_LASTVISIBLE = 0x000A;

inline constexpr UINT TVIF_TEXT = 0x0001;
inline constexpr UINT TVIF_IMAGE = 0x0002;
inline constexpr UINT TVIF_PARAM = 0x0004;
inline constexpr UINT TVIF_STATE = 0x0008;
inline constexpr UINT TVIF_HANDLE = 0x0010;
inline constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
inline constexpr UINT TVIF_CHILDREN = 0x0040;

inline constexpr UINT TVIS_SELECTED = 0x0002;
inline constexpr UINT TVIS_CUT = 0x0004;
inline constexpr UINT TVIS_DROPHILITED = 0x0008;
inline constexpr UINT TVIS_BOLD = 0x0010;
inline constexpr UINT TVIS_EXPANDED = 0x0020;
inline constexpr UINT TVIS_EXPANDEDONCE = 0x0040;

inline constexpr UINT TVE_COLLAPSE = 0x0001;
inline constexpr UINT TVE_EXPAND = 0x0002;
inline constexpr UINT TVE_TOGGLE = 0x0003;
inline constexpr UINT TVE_COLLAPSERESET = 0x8000;

inline constexpr WPARAM TVSIL_NORMAL = 0;
inline constexpr WPARAM TVSIL_STATE = 2;

// How a selection changed (NMTREEVIEWA::action of TVN_SELCHANGED).
inline constexpr UINT TVC_UNKNOWN = 0x0000;
inline constexpr UINT TVC_BYMOUSE = 0x0001;
inline constexpr UINT TVC_BYKEYBOARD = 0x0002;

inline constexpr UINT TVHT_NOWHERE = 0x0001;
inline constexpr UINT TVHT_ONITEMICON = 0x0002;
inline constexpr UINT TVHT_ONITEMLABEL = 0x0004;
inline constexpr UINT TVHT_ONITEMINDENT = 0x0008;
inline constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
inline constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
inline constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;
inline constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
inline constexpr UINT TVHT_ABOVE = 0x0100;
inline constexpr UINT TVHT_BELOW = 0x0200;
inline constexpr UINT TVHT_TORIGHT = 0x0400;
inline constexpr UINT TVHT_TOLEFT = 0x0800;

inline constexpr int I_IMAGECALLBACK = -1;
inline constexpr int I_CHILDRENCALLBACK = -1;

struct TVITEMA {
    UINT mask = 0;
    HTREEITEM hItem = nullptr;
    UINT state = 0;
    UINT stateMask = 0;
    LPSTR pszText = nullptr;  // TVM_GETITEMA: the caller's buffer of cchTextMax bytes
    int cchTextMax = 0;
    int iImage = 0;
    int iSelectedImage = 0;
    int cChildren = 0;  // TVM_GETITEMA: 1 when the item has children
    LPARAM lParam = 0;
};
using LPTVITEMA = TVITEMA*;

struct TVINSERTSTRUCTA {
    HTREEITEM hParent = nullptr;  // none or TVI_ROOT: a root item
    HTREEITEM hInsertAfter = nullptr;  // TVI_FIRST, TVI_LAST or a sibling
    TVITEMA item;
};

struct TVHITTESTINFO {
    POINT pt;  // client coordinates
    UINT flags = 0;
    HTREEITEM hItem = nullptr;
};

// ---- tree view: notifications (WM_NOTIFY to the parent) ----------------------------------------
inline constexpr UINT NM_FIRST = 0U - 0U;
inline constexpr UINT NM_CLICK = NM_FIRST - 2;
inline constexpr UINT NM_DBLCLK = NM_FIRST - 3;
inline constexpr UINT NM_RETURN = NM_FIRST - 4;
inline constexpr UINT NM_RCLICK = NM_FIRST - 5;
inline constexpr UINT NM_SETFOCUS = NM_FIRST - 7;
inline constexpr UINT NM_KILLFOCUS = NM_FIRST - 8;
inline constexpr UINT TVN_FIRST = 0U - 400U;
inline constexpr UINT TVN_SELCHANGINGA = TVN_FIRST - 1;
inline constexpr UINT TVN_SELCHANGEDA = TVN_FIRST - 2;
inline constexpr UINT TVN_ITEMEXPANDINGA = TVN_FIRST - 5;
inline constexpr UINT TVN_ITEMEXPANDEDA = TVN_FIRST - 6;
inline constexpr UINT TVN_DELETEITEMA = TVN_FIRST - 9;
inline constexpr UINT TVN_BEGINLABELEDITA = TVN_FIRST - 10;
inline constexpr UINT TVN_ENDLABELEDITA = TVN_FIRST - 11;
inline constexpr UINT TVN_KEYDOWN = TVN_FIRST - 12;
// The system names them without the A.
inline constexpr UINT TVN_SELCHANGING = TVN_SELCHANGINGA;
inline constexpr UINT TVN_SELCHANGED = TVN_SELCHANGEDA;
inline constexpr UINT TVN_ITEMEXPANDING = TVN_ITEMEXPANDINGA;
inline constexpr UINT TVN_ITEMEXPANDED = TVN_ITEMEXPANDEDA;
inline constexpr UINT TVN_DELETEITEM = TVN_DELETEITEMA;
inline constexpr UINT TVN_BEGINLABELEDIT = TVN_BEGINLABELEDITA;
inline constexpr UINT TVN_ENDLABELEDIT = TVN_ENDLABELEDITA;
inline constexpr UINT TVM_INSERTITEM = TVM_INSERTITEMA;
inline constexpr UINT TVM_GETITEM = TVM_GETITEMA;
inline constexpr UINT TVM_SETITEM = TVM_SETITEMA;
inline constexpr UINT TVM_EDITLABEL = TVM_EDITLABELA;

// TVN_SELCHANGING/ED, TVN_ITEMEXPANDING/ED, TVN_DELETEITEM. itemOld/itemNew
// carry hItem, state, lParam (mask TVIF_HANDLE | TVIF_STATE | TVIF_PARAM).
// TVN_SELCHANGING and TVN_ITEMEXPANDING: a non-zero result cancels.
struct NMTREEVIEWA {
    NMHDR hdr;
    UINT action = 0;  // TVC_* for selection, TVE_* for expansion
    TVITEMA itemOld;
    TVITEMA itemNew;
    POINT ptDrag;
};
using LPNMTREEVIEWA = NMTREEVIEWA*;
using NMTREEVIEW = NMTREEVIEWA;
using LPNMTREEVIEW = NMTREEVIEWA*;

// TVN_BEGINLABELEDIT (non-zero result refuses) and TVN_ENDLABELEDIT (item.pszText
// = the new text, none when cancelled; a non-zero result keeps the new text).
struct NMTVDISPINFOA {
    NMHDR hdr;
    TVITEMA item;
};
using LPNMTVDISPINFOA = NMTVDISPINFOA*;
using NMTVDISPINFO = NMTVDISPINFOA;
using TV_DISPINFO = NMTVDISPINFOA;

// ---- tree view: ours, beyond the platform's -----------------------------------------------------
// What a row shows may be more than its item text: each time the control
// lays a row out it asks its parent with TVN_GETDISPLAYTEXT, and the parent
// may fill `*text` (left empty, the row shows the item text). The item text
// stays the item's own: TVM_GETITEM, searches, type-ahead and label editing
// see it alone. A shown text wider than the row is cut with "…" at the
// client area's right edge, and the pointer resting on such a row for
// comctl::kToolTipDelayMs shows the whole text in a tooltip of the host.
inline constexpr UINT TVN_GETDISPLAYTEXT = TVN_FIRST - 90;
struct NMTVDISPLAYTEXT {
    NMHDR hdr;
    HTREEITEM hItem = nullptr;
    LPARAM lParam = 0;  // the item's data
    std::string* text = nullptr;  // cp1251, the parent's answer; never none
};
// wParam TRUE: the text as the row shows it (cut to the row's width), FALSE:
// the whole display text; lParam TVITEMA* (hItem, pszText, cchTextMax). FALSE
// for an unknown item; a row that is not shown has no cut text.
inline constexpr UINT TVM_GETDISPLAYTEXT = TV_FIRST + 90;

// ---- tree view: geometry and timing of our control --------------------------------------------
namespace comctl {
inline constexpr int kItemHeight = 17;  // one row, in pixels
inline constexpr int kIndent = 19;      // per level
// A click on the already selected item's label starts editing this long
// after the click, unless a double-click comes first.
inline constexpr UINT kEditDelayMs = 500;
inline constexpr std::uintptr_t kEditTimerId = 0x7E01;
// The pointer rests this long on a row before its tooltip shows.
inline constexpr UINT kToolTipDelayMs = 500;
inline constexpr std::uintptr_t kToolTipTimerId = 0x7E02;
}  // namespace comctl
