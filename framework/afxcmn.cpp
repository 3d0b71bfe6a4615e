// CImageList and CTreeCtrl: thin wrappers of the common controls' messages.
#include "framework/afxcmn.h"

#include <cstring>
#include <vector>

// ---- CImageList ----------------------------------------------------------------------------

CImageList::~CImageList() { DeleteImageList(); }

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
    DeleteImageList();
    m_hImageList = ::ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList != nullptr;
}

int CImageList::Add(HBITMAP bitmap, COLORREF maskColour) {
    return ::ImageList_AddMasked(m_hImageList, bitmap, maskColour);
}

int CImageList::Add(HBITMAP bitmap, HBITMAP mask) { return ::ImageList_Add(m_hImageList, bitmap, mask); }

BOOL CImageList::DeleteImageList() {
    if (!m_hImageList) return FALSE;
    ::ImageList_Destroy(m_hImageList);
    m_hImageList = nullptr;
    return TRUE;
}

BOOL CImageList::Attach(HIMAGELIST list) {
    if (m_hImageList || !list) return FALSE;
    m_hImageList = list;
    return TRUE;
}

HIMAGELIST CImageList::Detach() {
    HIMAGELIST list = m_hImageList;
    m_hImageList = nullptr;
    return list;
}

// ---- CTreeCtrl ----------------------------------------------------------------------------------

CTreeCtrl::~CTreeCtrl() {
    // The window goes while the whole object still exists: destroying it
    // ends a label edit, whose last messages must not reach a half-destroyed
    // CTreeCtrl or its m_edit.
    if (m_hWnd && CWnd::FromHandlePermanent(m_hWnd) == this) {
        HWND hwnd = UnsubclassWindow();
        if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    }
}

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    ::InitCommonControls();
    return CWnd::Create(WC_TREEVIEWA, nullptr, style, rect, parent, id);
}

BOOL CTreeCtrl::DestroyWindow() { return CWnd::DestroyWindow(); }

HTREEITEM CTreeCtrl::InsertItem(TVINSERTSTRUCTA* insert) {
    return reinterpret_cast<HTREEITEM>(Send(TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(insert)));
}

HTREEITEM CTreeCtrl::InsertItem(UINT mask, LPCSTR text, int image, int selectedImage, UINT state, UINT stateMask,
                                LPARAM lParam, HTREEITEM parent, HTREEITEM insertAfter) {
    TVINSERTSTRUCTA is;
    is.hParent = parent;
    is.hInsertAfter = insertAfter;
    is.item.mask = mask;
    is.item.pszText = const_cast<LPSTR>(text);
    is.item.iImage = image;
    is.item.iSelectedImage = selectedImage;
    is.item.state = state;
    is.item.stateMask = stateMask;
    is.item.lParam = lParam;
    return InsertItem(&is);
}

HTREEITEM CTreeCtrl::InsertItem(LPCSTR text, int image, int selectedImage, HTREEITEM parent,
                                HTREEITEM insertAfter) {
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text, image, selectedImage, 0, 0, 0, parent,
                      insertAfter);
}

HTREEITEM CTreeCtrl::InsertItem(LPCSTR text, HTREEITEM parent, HTREEITEM insertAfter) {
    return InsertItem(TVIF_TEXT, text, 0, 0, 0, 0, 0, parent, insertAfter);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item) {
    return static_cast<BOOL>(Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
}

BOOL CTreeCtrl::DeleteAllItems() { return DeleteItem(TVI_ROOT); }

BOOL CTreeCtrl::GetItem(TVITEMA* item) const {
    return static_cast<BOOL>(Send(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(item)));
}

BOOL CTreeCtrl::SetItem(TVITEMA* item) {
    return static_cast<BOOL>(Send(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(item)));
}

BOOL CTreeCtrl::SetItem(HTREEITEM item, UINT mask, LPCSTR text, int image, int selectedImage, UINT state,
                        UINT stateMask, LPARAM lParam) {
    TVITEMA it;
    it.mask = mask;
    it.hItem = item;
    it.pszText = const_cast<LPSTR>(text);
    it.iImage = image;
    it.iSelectedImage = selectedImage;
    it.state = state;
    it.stateMask = stateMask;
    it.lParam = lParam;
    return SetItem(&it);
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const {
    // Grows the buffer until the text fits.
    for (std::size_t size = 512; size <= (1u << 20); size *= 4) {
        std::vector<char> buffer(size, '\0');
        TVITEMA it;
        it.mask = TVIF_TEXT;
        it.hItem = item;
        it.pszText = buffer.data();
        it.cchTextMax = static_cast<int>(size);
        if (!GetItem(&it)) return std::string();
        const std::size_t n = std::strlen(buffer.data());
        if (n + 1 < size) return std::string(buffer.data(), n);
    }
    return std::string();
}

std::string CTreeCtrl::GetItemDisplayText(HTREEITEM item, bool asShown) const {
    for (std::size_t size = 512; size <= (1u << 20); size *= 4) {
        std::vector<char> buffer(size, '\0');
        TVITEMA it;
        it.hItem = item;
        it.pszText = buffer.data();
        it.cchTextMax = static_cast<int>(size);
        if (!Send(TVM_GETDISPLAYTEXT, asShown ? TRUE : FALSE, reinterpret_cast<LPARAM>(&it))) return std::string();
        const std::size_t n = std::strlen(buffer.data());
        if (n + 1 < size) return std::string(buffer.data(), n);
    }
    return std::string();
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCSTR text) { return SetItem(item, TVIF_TEXT, text, 0, 0, 0, 0, 0); }

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
    TVITEMA it;
    it.mask = TVIF_PARAM;
    it.hItem = item;
    if (!GetItem(&it)) return 0;
    return static_cast<DWORD_PTR>(it.lParam);
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
    return SetItem(item, TVIF_PARAM, nullptr, 0, 0, 0, 0, static_cast<LPARAM>(data));
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
    TVITEMA it;
    it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    it.hItem = item;
    if (!GetItem(&it)) return FALSE;
    image = it.iImage;
    selectedImage = it.iSelectedImage;
    return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
    return SetItem(item, TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, image, selectedImage, 0, 0, 0);
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT stateMask) const {
    TVITEMA it;
    it.mask = TVIF_STATE;
    it.hItem = item;
    it.stateMask = stateMask;
    if (!GetItem(&it)) return 0;
    return it.state & stateMask;
}

BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT stateMask) {
    return SetItem(item, TVIF_STATE, nullptr, 0, 0, state, stateMask, 0);
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
    TVITEMA it;
    it.mask = TVIF_CHILDREN;
    it.hItem = item;
    if (!GetItem(&it)) return FALSE;
    return it.cChildren != 0;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const {
    if (!rect) return FALSE;
    // The message takes the item in the rectangle's first bytes.
    std::memcpy(static_cast<void*>(rect), &item, sizeof item);
    return static_cast<BOOL>(Send(TVM_GETITEMRECT, textOnly ? TRUE : FALSE, reinterpret_cast<LPARAM>(rect)));
}

HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}

BOOL CTreeCtrl::Select(HTREEITEM item, UINT code) {
    return static_cast<BOOL>(Send(TVM_SELECTITEM, code, reinterpret_cast<LPARAM>(item)));
}

BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) {
    return static_cast<BOOL>(Send(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
}

BOOL CTreeCtrl::EnsureVisible(HTREEITEM item) {
    return static_cast<BOOL>(Send(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)));
}

UINT CTreeCtrl::GetCount() const { return static_cast<UINT>(Send(TVM_GETCOUNT)); }

UINT CTreeCtrl::GetVisibleCount() const { return static_cast<UINT>(Send(TVM_GETVISIBLECOUNT)); }

HTREEITEM CTreeCtrl::HitTest(POINT point, UINT* flags) const {
    TVHITTESTINFO info;
    info.pt = point;
    HTREEITEM item = HitTest(&info);
    if (flags) *flags = info.flags;
    return item;
}

HTREEITEM CTreeCtrl::HitTest(TVHITTESTINFO* info) const {
    return reinterpret_cast<HTREEITEM>(Send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
}

CEdit* CTreeCtrl::WrapEdit(HWND edit) {
    if (!edit) return nullptr;
    if (m_edit.m_hWnd == edit) return &m_edit;
    if (m_edit.m_hWnd) m_edit.UnsubclassWindow();
    // Subclassed rather than attached: when the edit window goes, the
    // framework lets go of it, so m_edit never holds a dead handle.
    if (!m_edit.SubclassWindow(edit)) return nullptr;
    return &m_edit;
}

CEdit* CTreeCtrl::EditLabel(HTREEITEM item) {
    return WrapEdit(reinterpret_cast<HWND>(Send(TVM_EDITLABELA, 0, reinterpret_cast<LPARAM>(item))));
}

CEdit* CTreeCtrl::GetEditControl() { return WrapEdit(reinterpret_cast<HWND>(Send(TVM_GETEDITCONTROL))); }

BOOL CTreeCtrl::EndEditLabelNow(BOOL cancel) { return static_cast<BOOL>(Send(TVM_ENDEDITLABELNOW, cancel)); }

COLORREF CTreeCtrl::SetBkColor(COLORREF colour) {
    return static_cast<COLORREF>(Send(TVM_SETBKCOLOR, 0, static_cast<LPARAM>(colour)));
}

COLORREF CTreeCtrl::GetBkColor() const { return static_cast<COLORREF>(Send(TVM_GETBKCOLOR)); }

CImageList* CTreeCtrl::SetImageList(CImageList* list, int which) {
    CImageList*& slot = which == static_cast<int>(TVSIL_STATE) ? m_stateImages : m_normalImages;
    CImageList* old = slot;
    Send(TVM_SETIMAGELIST, static_cast<WPARAM>(which),
         reinterpret_cast<LPARAM>(list ? list->GetSafeHandle() : nullptr));
    slot = list;
    return old;
}

CImageList* CTreeCtrl::GetImageList(int which) const {
    return which == static_cast<int>(TVSIL_STATE) ? m_stateImages : m_normalImages;
}
