// Temporary: replaced by playback/Controller.cpp.
#include "app/PlayerDlg.h"

void CPlayerDlg::PlayCurrentTrack() {}
void CPlayerDlg::TogglePause() {}
void CPlayerDlg::StopPlayback() {}
void CPlayerDlg::SeekTo(std::int32_t) {}
void CPlayerDlg::SkipForward() {}
void CPlayerDlg::SkipBack() {}
std::int32_t CPlayerDlg::GetPlayPosition() { return resumePosition; }
void CPlayerDlg::SetVolume(std::int32_t v) { volume = v; }
void CPlayerDlg::NextTrack() {}
void CPlayerDlg::PreviousTrack() {}
std::int32_t CPlayerDlg::GetTrackLength(const std::string&) { return 0; }
std::string CPlayerDlg::MakeTrackPath(const std::string& rel) const { return rel; }
