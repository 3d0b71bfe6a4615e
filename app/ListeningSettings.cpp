// The listener's settings of listening, kept per book ("<code>_Player"),
// and the menu over the control bar that switches them.
//
// Resuming begins a little earlier, so the listener catches the sentence
// again: after a pause of more than five minutes, and at the first start of
// a run (a bookmark or a recent position starts at its own saved place, as
// ever; the controller asks only for other starts), the start goes back
// 3 s ("RewindOnResume", on by default).
//
// The control bar's menu (a right-click on the transport buttons, the
// sliders or the read-out) holds the settings of listening.
#include <algorithm>
#include <string>

#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr std::int32_t kRewindFrames = 75;     // 3 s
constexpr DWORD kLongPauseMs = 5 * 60 * 1000;  // 5 min
constexpr UINT ID_REWIND_ON_RESUME = 33001;

std::string SettingsSection(const char* bookCode) { return std::string(bookCode) + "_Player"; }

}  // namespace

void CPlayerDlg::LoadListeningSettings() {
    rewindOnResume = theApp.GetProfileInt(SettingsSection(bookCode).c_str(), "RewindOnResume", 1) != 0;
    startedThisRun = false;
    LoadSpeed();
}

std::int32_t CPlayerDlg::ResumeFrom(std::int32_t position, bool resumingPause) {
    const bool rewind = resumingPause ? static_cast<DWORD>(GetTickCount() - pausedAt) > kLongPauseMs : !startedThisRun;
    if (!rewindOnResume || !rewind) return position;
    return std::max<std::int32_t>(0, position - kRewindFrames);
}

bool CPlayerDlg::ShowPlayerMenu(POINT screenPoint) {
    if (screenPoint.x == -1 && screenPoint.y == -1) return false;
    POINT p = screenPoint;
    ScreenToClient(&p);
    // The control bar: the box around its buttons, sliders and read-out.
    RECT bar{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const char* name : {"PrevButtonRed", "RewindButtonRed", "PlayButton", "PauseButton", "StopButton", "FwdButton",
                             "NextButton", "SongPosition", "VolumeSlider"}) {
        const CSkinElement* e = FindElement(name);
        if (!e) continue;
        bar.left = std::min(bar.left, e->x);
        bar.top = std::min(bar.top, e->y);
        bar.right = std::max(bar.right, e->x + e->width);
        bar.bottom = std::max(bar.bottom, e->y + e->height);
    }
    bar.top -= 60;  // the read-out and the captions above the sliders
    if (!(bar.left <= p.x && p.x < bar.right && bar.top <= p.y && p.y < bar.bottom)) return false;

    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING | (rewindOnResume ? MF_CHECKED : 0), ID_REWIND_ON_RESUME,
                "Продолжать на 3 секунды раньше"_cp);
    AppendSleepMenu(menu);
    AppendSpeedMenu(menu);
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, screenPoint.x,
                                                         screenPoint.y, 0, m_hWnd, nullptr));
    DestroyMenu(menu);
    if (ChooseSleep(chosen) || ChooseSpeed(chosen)) return true;
    if (chosen == ID_REWIND_ON_RESUME) {
        rewindOnResume = !rewindOnResume;
        theApp.WriteProfileInt(SettingsSection(bookCode).c_str(), "RewindOnResume", rewindOnResume ? 1 : 0);
    }
    return true;
}
