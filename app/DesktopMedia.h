// The main window on the desktop's media controls: what plays is published
// to the host after every message the window handles, and the commands the
// desktop sends back (WM_HOST_MEDIA) run the same operations as the skin's
// buttons and sliders.
#pragma once

#include "platform/base/windef.h"

class CPlayerDlg;

// Runs one desktop media command (wParam and lParam of WM_HOST_MEDIA).
void RunDesktopCommand(CPlayerDlg& dlg, WPARAM command, LPARAM argument);

// Publishes the window's playback state when it changed since the last call;
// readPosition asks the player for the position even when nothing moved it.
// Does nothing before the book tree exists or after the window is gone.
void PublishDesktopState(CPlayerDlg& dlg, bool readPosition);

// The window is going away: nothing refers to it any more.
void ForgetDesktopWindow(CPlayerDlg& dlg);

// One player per book and user: false when this book's player already runs
// (it was asked to bring its window up and this process should end now).
// Called before anything else starts, the outside player's check included.
bool ClaimBook();
