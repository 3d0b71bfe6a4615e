// The window's book operations: one-line forwards to the book room
// (book/*.cpp), the view of the window it lives in, and the window's
// messages that belong to the book (the bookmark menu and its commands).
#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "app/RowLabels.h"
#include "book/BookTree.h"

void CPlayerDlg::CreateBookTree() { books.CreateBookTree(); }
void CPlayerDlg::LoadTableOfContents() { books.LoadTableOfContents(); }
void CPlayerDlg::ParseTocLevel(const char*& position, const char* end, HTREEITEM parent) {
    books.ParseTocLevel(position, end, parent);
}
void CPlayerDlg::DeleteTreeItems(HTREEITEM item) { books.DeleteTreeItems(item); }
void CPlayerDlg::OnTreeSelectionChanged() {
    books.OnTreeSelectionChanged();
    if (readOutStarted) Compose();  // with nothing loaded the read-out shows the selection's place
}
void CPlayerDlg::UpdateTreeVScrollBar(int percent) { books.UpdateTreeVScrollBar(percent); }
void CPlayerDlg::UpdateTreeHScrollBar(int percent) { books.UpdateTreeHScrollBar(percent); }
void CPlayerDlg::ScrollTreeLine(int step) { books.ScrollTreeLine(step); }
void CPlayerDlg::ScrollTreeColumn(int step) { books.ScrollTreeColumn(step); }
void CPlayerDlg::RestoreState() { books.RestoreState(); }
void CPlayerDlg::SaveState() { books.SaveState(); }
void CPlayerDlg::AddBookmark() { books.AddBookmark(); }
void CPlayerDlg::ShowBookmarkMenu(POINT screenPoint) { books.ShowBookmarkMenu(screenPoint); }
void CPlayerDlg::DeleteBookmark() { books.DeleteBookmark(); }
void CPlayerDlg::RenameBookmark() { books.RenameBookmark(); }
void CPlayerDlg::HideTreeScrollBars() { books.HideTreeScrollBars(); }

CWnd* CPlayerDlg::Parent() { return this; }
CWinApp& CPlayerDlg::Profile() { return theApp; }
book::Place CPlayerDlg::Now() {
    return {currentEntry, paused, resumePosition, resumeWhereStopped, volume, trackPath, trackTitle, chapterTitle};
}

// Over the control bar the listening settings; elsewhere the bookmarks' menu.
void CPlayerDlg::OnContextMenu(CWnd*, POINT screenPoint) {
    if (ShowPlayerMenu(screenPoint)) return;
    ShowBookmarkMenu(screenPoint);
}

BOOL CPlayerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case ID_BOOKMARK_DELETE: DeleteBookmark(); return TRUE;
    case ID_BOOKMARK_RENAME: RenameBookmark(); return TRUE;
    case ID_BOOKMARK_ADD: AddBookmark(); return TRUE;
    default: return CDialog::OnCommand(wParam, lParam);
    }
}

// The tree's own notifications are reflected to it (CBookTreeCtrl::OnChildNotify);
// the window answers what a row shows.
BOOL CPlayerDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header && header->code == TVN_GETDISPLAYTEXT && bookTree && header->hwndFrom == bookTree->GetSafeHwnd()) {
        auto* display = reinterpret_cast<NMTVDISPLAYTEXT*>(header);
        if (display->text) *display->text = BookRowDisplayText(*bookTree, display->hItem);
        *result = 0;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}
