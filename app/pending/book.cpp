// Temporary: replaced by the book subsystem (book/).
#include "app/PlayerDlg.h"
#include "book/BookTree.h"

void CPlayerDlg::CreateBookTree() {}
void CPlayerDlg::LoadTableOfContents() {}
void CPlayerDlg::ParseTocLevel(const char*&, const char*, HTREEITEM) {}
void CPlayerDlg::DeleteTreeItems(HTREEITEM) {}
void CPlayerDlg::OnTreeSelectionChanged() {}
void CPlayerDlg::UpdateTreeVScrollBar(int) {}
void CPlayerDlg::UpdateTreeHScrollBar(int) {}
void CPlayerDlg::ScrollTreeLine(int) {}
void CPlayerDlg::ScrollTreeColumn(int) {}
void CPlayerDlg::RestoreState() {}
void CPlayerDlg::SaveState() {}
void CPlayerDlg::AddBookmark() {}
void CPlayerDlg::ShowBookmarkMenu(POINT) {}
void CPlayerDlg::DeleteBookmark() {}
void CPlayerDlg::RenameBookmark() {}
void CPlayerDlg::HideTreeScrollBars() {}
void CPlayerDlg::OnContextMenu(CWnd* wnd, POINT p) { CDialog::OnContextMenu(wnd, p); }
BOOL CPlayerDlg::OnCommand(WPARAM wParam, LPARAM lParam) { return CDialog::OnCommand(wParam, lParam); }
BOOL CPlayerDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return CDialog::OnNotify(wParam, lParam, result);
}
HTREEITEM CBookTreeCtrl::FindItemByText(std::string_view, HTREEITEM) { return nullptr; }
HTREEITEM CBookTreeCtrl::FindItemByPath(std::string_view, HTREEITEM) { return nullptr; }
