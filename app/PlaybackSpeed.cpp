// The playback speed: 0.75, 1, 1.25, 1.5, 1.75 or 2 times, the pitch kept,
// kept per book in "<code>_Player" ("Speed", in percent). Chosen from the
// control bar's menu (a group with a check mark at the current one) or
// stepped with Ctrl+Up / Ctrl+Down. Only the own graph has a rate: while the
// outside player plays, the choices are greyed and the keys do nothing, and
// the book plays at 1x (the choice stays for the own graph).
//
// A speed other than 1x stands beside the read-out ("1,5x"), in the read-out
// panel's track caption row, right of the sleep timer's mark.
#include <algorithm>
#include <iterator>
#include <string>

#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "platform/base/cp1251.h"
#include "playback/MediaPlayer.h"
#include "res/ids.h"

namespace {

struct Speed {
    int percent;
    const char* shown;  // the mark and the menu's number
};
const Speed kSpeeds[] = {{75, "0,75"}, {100, "1"}, {125, "1,25"}, {150, "1,5"}, {175, "1,75"}, {200, "2"}};
constexpr int kNormal = 1;  // the index of 1x

std::string SettingsSection(const char* bookCode) { return std::string(bookCode) + "_Player"; }

int IndexOf(int percent) {
    for (int i = 0; i < static_cast<int>(std::size(kSpeeds)); ++i)
        if (kSpeeds[i].percent == percent) return i;
    return -1;
}

}  // namespace

void CPlayerDlg::LoadSpeed() {
    const int stored = static_cast<int>(theApp.GetProfileInt(SettingsSection(bookCode).c_str(), "Speed", 100));
    const int i = IndexOf(stored);
    ApplySpeed(i < 0 ? kSpeeds[kNormal].percent : stored, false);
}

bool CPlayerDlg::SpeedAvailable() const { return theMediaPlayer.useWinamp == 0; }

void CPlayerDlg::ApplySpeed(int percent, bool remember) {
    speedPercent = percent;
    controller.SetRate(percent / 100.0);
    if (remember) theApp.WriteProfileInt(SettingsSection(bookCode).c_str(), "Speed", percent);
    DrawSpeedMark();
}

void CPlayerDlg::AppendSpeedMenu(HMENU menu) {
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    const UINT grey = SpeedAvailable() ? 0 : MF_GRAYED;
    for (int i = 0; i < static_cast<int>(std::size(kSpeeds)); ++i) {
        const UINT check = kSpeeds[i].percent == speedPercent ? MF_CHECKED : 0;
        const std::string text = std::string("Скорость "_cp) + kSpeeds[i].shown + "x";
        AppendMenuA(menu, MF_STRING | check | grey, ID_SPEED_FIRST + static_cast<UINT>(i), text.c_str());
    }
}

bool CPlayerDlg::ChooseSpeed(UINT command) {
    if (command < ID_SPEED_FIRST || command >= ID_SPEED_FIRST + std::size(kSpeeds)) return false;
    if (SpeedAvailable()) ApplySpeed(kSpeeds[command - ID_SPEED_FIRST].percent, true);
    return true;
}

void CPlayerDlg::StepSpeed(int step) {
    if (!SpeedAvailable()) return;
    const int i = std::clamp(std::max(IndexOf(speedPercent), 0) + step, 0, static_cast<int>(std::size(kSpeeds)) - 1);
    if (kSpeeds[i].percent != speedPercent) ApplySpeed(kSpeeds[i].percent, true);
}

std::string CPlayerDlg::SpeedMarkText() const {
    const int i = IndexOf(speedPercent);
    if (!SpeedAvailable() || i < 0 || i == kNormal) return {};
    return std::string(kSpeeds[i].shown) + "x";
}

RECT CPlayerDlg::SpeedMarkRect() {
    // The track caption's row of the read-out panel, right of the sleep
    // timer's mark (its left 90 pixels).
    const RECT& row = skin::kTrackCaptionRect;
    return RECT{row.left + 95, row.top, row.left + 135, row.bottom};
}

void CPlayerDlg::DrawSpeedMark() {
    std::string text = SpeedMarkText();
    if (text == speedMarkShown) return;
    const bool wasShown = !speedMarkShown.empty();
    speedMarkShown = text;
    if (!skin.backBuffer) return;
    // Taking the mark away gives the row back to the track's caption.
    if (wasShown && text.empty())
        DrawCaptions();
    else
        skin::DrawNote(skin, SpeedMarkRect(), text);
    Compose();
}

void CPlayerDlg::RedrawSpeedMark() {
    // After the captions (the back-end may have changed since).
    speedMarkShown = SpeedMarkText();
    if (speedMarkShown.empty() || !skin.backBuffer) return;
    skin::DrawNote(skin, SpeedMarkRect(), speedMarkShown);
}
