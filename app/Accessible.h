// The main window for assistive technologies: every skin element the
// listener can act on, the read-out and captions, and the book tree's rows
// are published to the host as accessible nodes after every message the
// window handles (only while an assistive technology listens); actions on
// them (WM_HOST_ACCESSIBLE) run the same operations as the pointer.
#pragma once

#include "platform/base/windef.h"

class CPlayerDlg;

void RunAccessibleAction(CPlayerDlg& dlg, WPARAM id, LPARAM argument);
// treeMayHaveChanged: the message could have changed the book tree (false
// for the read-out's tick, painting and plain pointer moves).
void PublishAccessibleNodes(CPlayerDlg& dlg, bool treeMayHaveChanged);
// The window is going away: nothing refers to it any more.
void ForgetAccessibleWindow(CPlayerDlg& dlg);
