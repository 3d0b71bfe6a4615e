// The window's playback operations: one-line forwards to the controller
// (playback/Controller.cpp), and the view of the window it plays through.
#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "book/BookTree.h"
#include "playback/MediaPlayer.h"
#include "playback/WinampSetup.h"

void CPlayerDlg::PlayCurrentTrack() { controller.PlayCurrentTrack(); }
void CPlayerDlg::TogglePause() { controller.TogglePause(); }
void CPlayerDlg::StopPlayback() { controller.StopPlayback(); }
void CPlayerDlg::SeekTo(std::int32_t position) { controller.SeekTo(position); }
void CPlayerDlg::SkipForward() { controller.SkipForward(); }
void CPlayerDlg::SkipBack() { controller.SkipBack(); }
std::int32_t CPlayerDlg::GetPlayPosition() { return controller.GetPlayPosition(); }
void CPlayerDlg::SetVolume(std::int32_t v) { controller.SetVolume(v); }
void CPlayerDlg::NextTrack() { controller.NextTrack(); }
void CPlayerDlg::PreviousTrack() { controller.PreviousTrack(); }
std::int32_t CPlayerDlg::GetTrackLength(const std::string& fullPath) { return controller.GetTrackLength(fullPath); }
std::string CPlayerDlg::MakeTrackPath(const std::string& relativePath) const {
    return controller.MakeTrackPath(relativePath);
}
void CPlayerDlg::ReportSilence(const std::string& fullPath, const std::string& why) {
    controller.ReportSilence(fullPath, why);
}
void CPlayerDlg::InstallWinamp() { InstallWinampFromDisc(m_hWnd, theApp.discRoot, theMediaPlayer); }

void CPlayerDlg::StartTimer(UINT_PTR id, UINT ms) { SetTimer(id, ms); }
void CPlayerDlg::StopTimer(UINT_PTR id) { KillTimer(id); }
void CPlayerDlg::Tell(const std::string& text, UINT type) { MessageBox(text, nullptr, type); }
CBookTreeCtrl* CPlayerDlg::Tree() { return bookTree.get(); }
std::string CPlayerDlg::DiscRoot() const { return theApp.discRoot; }
