// The window's side-panel operations: one-line forwards to panels/Panels.cpp.
#include "app/PlayerDlg.h"
#include "panels/Panels.h"

void CPlayerDlg::ShowAuthorPanel() { panels::ShowAuthorPanel(skin); }
void CPlayerDlg::ShowAnnouncementPanel() { panels::ShowAnnouncementPanel(skin); }
void CPlayerDlg::ShowAdvertisingPanel() { panels::ShowAdvertisingPanel(skin); }
void CPlayerDlg::ScrollPanelText(int step) { panels::ScrollPanelText(skin, step); }
CSkinElement* CPlayerDlg::VisiblePanelText() { return panels::VisiblePanelText(skin); }
