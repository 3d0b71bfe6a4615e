// Temporary: replaced by app/PointerInput.cpp.
#include "app/PlayerDlg.h"

void CPlayerDlg::OnMouseMove(UINT flags, POINT point) { CDialog::OnMouseMove(flags, point); }
void CPlayerDlg::OnLButtonDown(UINT flags, POINT point) { CDialog::OnLButtonDown(flags, point); }
void CPlayerDlg::OnLButtonUp(UINT flags, POINT point) { CDialog::OnLButtonUp(flags, point); }
int CPlayerDlg::HitElementMove(CSkinElement& e, UINT, POINT) { return e.dirty; }
void CPlayerDlg::HitElementPress(CSkinElement&, POINT) {}
int CPlayerDlg::HitElementRelease(CSkinElement&, POINT) { return 0; }
void CPlayerDlg::RunCommand(CSkinElement&) {}
