// The framework's wrappers of the common controls: CImageList and CTreeCtrl
// over platform/comctl. Notifications of a tree (WM_NOTIFY to its parent)
// reach a class derived from CTreeCtrl through OnChildNotify, see afxwin.h.
#pragma once

#include <string>

#include "framework/afxwin.h"
#include "platform/comctl/comctl.h"

using DWORD_PTR = std::uintptr_t;

class CImageList : public CObject {
public:
    HIMAGELIST m_hImageList = nullptr;

    CImageList() = default;
    ~CImageList() override;  // destroys a list it still holds
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;
    const char* GetRuntimeClassName() const override { return "CImageList"; }

    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    // Pixels of maskColour become transparent.
    int Add(HBITMAP bitmap, COLORREF maskColour);
    // mask: non-black pixels are transparent; none: opaque.
    int Add(HBITMAP bitmap, HBITMAP mask);
    int GetImageCount() const { return ::ImageList_GetImageCount(m_hImageList); }
    BOOL Draw(CDC* dc, int image, POINT point, UINT style) {
        return ::ImageList_Draw(m_hImageList, image, dc ? dc->GetSafeHdc() : nullptr, point.x, point.y, style);
    }
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    operator HIMAGELIST() const { return m_hImageList; }
    BOOL DeleteImageList();
    BOOL Attach(HIMAGELIST list);
    HIMAGELIST Detach();
};

class CTreeCtrl : public CWnd {
public:
    CTreeCtrl() = default;
    ~CTreeCtrl() override;
    const char* GetRuntimeClassName() const override { return "CTreeCtrl"; }

    // A child tree-view window with the given style (WS_CHILD, TVS_*).
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // ---- items ----------------------------------------------------------------------
    HTREEITEM InsertItem(TVINSERTSTRUCTA* insert);
    HTREEITEM InsertItem(UINT mask, LPCSTR text, int image, int selectedImage, UINT state, UINT stateMask,
                         LPARAM lParam, HTREEITEM parent, HTREEITEM insertAfter);
    HTREEITEM InsertItem(LPCSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM insertAfter = TVI_LAST);
    HTREEITEM InsertItem(LPCSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM insertAfter = TVI_LAST);
    BOOL DeleteItem(HTREEITEM item);
    BOOL DeleteAllItems();

    BOOL GetItem(TVITEMA* item) const;
    BOOL SetItem(TVITEMA* item);
    BOOL SetItem(HTREEITEM item, UINT mask, LPCSTR text, int image, int selectedImage, UINT state, UINT stateMask,
                 LPARAM lParam);
    std::string GetItemText(HTREEITEM item) const;
    // What the row shows (TVN_GETDISPLAYTEXT): asShown, as painted, cut to the
    // row's width (empty when the row is not on the screen); else whole.
    std::string GetItemDisplayText(HTREEITEM item, bool asShown) const;
    BOOL SetItemText(HTREEITEM item, LPCSTR text);
    DWORD_PTR GetItemData(HTREEITEM item) const;
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
    BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
    BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
    UINT GetItemState(HTREEITEM item, UINT stateMask) const;
    BOOL SetItemState(HTREEITEM item, UINT state, UINT stateMask);
    BOOL ItemHasChildren(HTREEITEM item) const;
    BOOL GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const;

    // ---- navigation -------------------------------------------------------------------
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const;
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }
    HTREEITEM GetPrevVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUSVISIBLE); }
    BOOL Select(HTREEITEM item, UINT code);
    BOOL SelectItem(HTREEITEM item) { return Select(item, TVGN_CARET); }
    BOOL SelectSetFirstVisible(HTREEITEM item) { return Select(item, TVGN_FIRSTVISIBLE); }

    // ---- expansion, scrolling, hit test -------------------------------------------------
    BOOL Expand(HTREEITEM item, UINT code);
    BOOL EnsureVisible(HTREEITEM item);
    UINT GetCount() const;
    UINT GetVisibleCount() const;
    HTREEITEM HitTest(POINT point, UINT* flags = nullptr) const;
    HTREEITEM HitTest(TVHITTESTINFO* info) const;

    // ---- label editing ------------------------------------------------------------------
    // The edit control while a label is edited (valid until the edit ends), or none.
    CEdit* EditLabel(HTREEITEM item);
    CEdit* GetEditControl();
    BOOL EndEditLabelNow(BOOL cancel);

    // ---- look ------------------------------------------------------------------------------
    COLORREF SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const;
    // Returns the list set before through this object (none otherwise).
    CImageList* SetImageList(CImageList* list, int which);
    CImageList* GetImageList(int which) const;

    BOOL DestroyWindow() override;

private:
    LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageA(m_hWnd, msg, wParam, lParam);
    }
    CEdit* WrapEdit(HWND edit);

    CImageList* m_normalImages = nullptr;
    CImageList* m_stateImages = nullptr;
    CEdit m_edit;  // attached to the current label edit, never owning it
};
