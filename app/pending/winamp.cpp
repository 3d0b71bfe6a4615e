// Temporary: replaced by the outside player's discovery and installation.
#include "app/PlayerDlg.h"
#include "playback/MediaPlayer.h"

void CPlayerDlg::InstallWinamp() {}
// Until discovery exists the player plays through its own graph without asking.
int CMediaPlayer::EnsureWinamp() {
    useWinamp = 0;
    return 1;
}
void CMediaPlayer::LaunchRegisteredWinamp() {}
void CMediaPlayer::LaunchWinampAt(int) {}
void CMediaPlayer::InstallWinampIni(const std::string&, const std::string&) {}
