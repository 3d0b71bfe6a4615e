// The main window's installer of the outside player.
#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "playback/MediaPlayer.h"
#include "playback/WinampSetup.h"

void CPlayerDlg::InstallWinamp() { InstallWinampFromDisc(m_hWnd, theApp.discRoot, theMediaPlayer); }
