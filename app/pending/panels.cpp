// Temporary: replaced by panels/.
#include "app/PlayerDlg.h"
#include "panels/AboutDlg.h"

void CPlayerDlg::ShowAuthorPanel() {}
void CPlayerDlg::ShowAnnouncementPanel() {}
void CPlayerDlg::ShowAdvertisingPanel() {}
void CPlayerDlg::ScrollPanelText(int) {}
CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) {}
void CAboutDlg::DoDataExchange(CDataExchange* dx) { CDialog::DoDataExchange(dx); }
LRESULT CAboutDlg::WindowProc(UINT m, WPARAM w, LPARAM l) { return CDialog::WindowProc(m, w, l); }
BOOL CAboutDlg::OnCommand(WPARAM w, LPARAM l) { return CDialog::OnCommand(w, l); }
void OpenDiscDocument(const std::string&) {}
