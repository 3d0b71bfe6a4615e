// The sleep timer: after 15, 30, 45 or 60 minutes of listening, or at the
// end of the playing track, the last 10 s fade the sound out and the book
// pauses; Play resumes 10 s before that place, and the volume is back at the
// slider's value (the slider itself never moves). While it is armed the
// minutes left stand beside the time read-out.
//
// At the end of the track the pause comes with the track's end, in place
// of the next track. The minutes count only while the sound plays: a pause holds them. A stop,
// the timer's own pause or the menu's "off" disarm it. It belongs to the
// session: a new run starts with it off, as a listener who fell asleep
// would not want the next morning's listening cut short.
//
// VELLORA_SLEEP_MINUTE_MS (tests only) sets the length of a timer minute in
// milliseconds, so a desktop test can watch a whole timer run.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/PlayerDlg.h"
#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"
#include "playback/MediaPlayer.h"
#include "res/ids.h"

namespace {

constexpr UINT kTickMs = 250;
constexpr std::int64_t kFadeMs = 10 * 1000;
constexpr std::int32_t kRewindFrames = 250;  // 10 s
constexpr std::int64_t kFrameMs = 40;

std::int64_t MinuteMs() {
    if (const char* v = std::getenv("VELLORA_SLEEP_MINUTE_MS")) {
        char* end = nullptr;
        const long long ms = std::strtoll(v, &end, 10);
        if (end != v && *end == '\0' && ms > 0 && ms <= 60 * 1000) return ms;
    }
    return 60 * 1000;
}

struct Choice {
    UINT id;
    int minutes;  // 0 off, -1 the end of the track
    const char* text;
};
const Choice kChoices[] = {
    {ID_SLEEP_OFF, 0, "Таймер сна выключен"},
    {ID_SLEEP_OFF + 1, 15, "Уснуть через 15 минут"},
    {ID_SLEEP_OFF + 2, 30, "Уснуть через 30 минут"},
    {ID_SLEEP_OFF + 3, 45, "Уснуть через 45 минут"},
    {ID_SLEEP_OFF + 4, 60, "Уснуть через 60 минут"},
    {ID_SLEEP_OFF + 5, -1, "Уснуть в конце трека"},
};

}  // namespace

void CPlayerDlg::AppendSleepMenu(HMENU menu) {
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    for (const Choice& c : kChoices) {
        const bool current = c.minutes == sleepChoice;
        AppendMenuA(menu, MF_STRING | (current ? MF_CHECKED : 0), c.id, cp1251::Utf8ToCp1251(c.text).c_str());
    }
}

bool CPlayerDlg::ChooseSleep(UINT command) {
    for (const Choice& c : kChoices)
        if (c.id == command) {
            ArmSleep(c.minutes);
            return true;
        }
    return false;
}

bool CPlayerDlg::SleepPlaying() { return paused == 0 && !theMediaPlayer.currentFile.empty(); }

void CPlayerDlg::ArmSleep(int minutes) {
    const bool wasFading = sleepFading;
    sleepChoice = minutes;
    sleepFading = false;
    if (wasFading) SetVolume(volume);  // the slider's value again
    if (minutes == 0) {
        KillTimer(TIMER_SLEEP);
    } else {
        sleepLeftMs = minutes > 0 ? minutes * MinuteMs() : 0;
            sleepLastTick = GetTickCount();
        SetTimer(TIMER_SLEEP, kTickMs);
    }
    DrawSleepMark();
}

std::int64_t CPlayerDlg::SleepLeftMs() {
    if (sleepChoice > 0) return sleepLeftMs;
    if (sleepChoice < 0 && SleepPlaying()) {
        const std::int32_t length = GetTrackLength(MakeTrackPath(trackPath));
        return std::max<std::int64_t>(0, std::int64_t{length - GetPlayPosition()} * kFrameMs);
    }
    return -1;  // the end of a track not playing: unknown
}

void CPlayerDlg::SleepTick() {
    const DWORD now = GetTickCount();
    const std::int64_t elapsed = static_cast<DWORD>(now - sleepLastTick);
    sleepLastTick = now;
    if (sleepChoice == 0) {
        KillTimer(TIMER_SLEEP);
        return;
    }
    if (!SleepPlaying()) return;
    if (sleepChoice > 0) {
        // Minutes of the book: at another speed they pass faster or slower.
        sleepLeftMs = std::max<std::int64_t>(0, sleepLeftMs - std::llround(static_cast<double>(elapsed) * controller.PlayingRate()));
        // The end of the track pauses at the track's own end (SleepAtTrackEnd).
        if (sleepLeftMs == 0) {
            FallAsleep(0);
            return;
        }
    }
    ApplySleepFade();
    DrawSleepMark();
}

void CPlayerDlg::ApplySleepFade() {
    if (sleepChoice == 0 || !SleepPlaying()) return;
    const std::int64_t left = SleepLeftMs();
    if (left >= 0 && left <= kFadeMs) {
        sleepFading = true;
        // Linear in the slider's scale, as the listener would turn it down.
        const double v = volume * static_cast<double>(left) / kFadeMs;
        theMediaPlayer.SetVolume(static_cast<float>(std::log10(10.0 * v) / 3.0));
    } else if (sleepFading) {
        sleepFading = false;  // sought back out of the fade, or another track
        SetVolume(volume);
    }
}

bool CPlayerDlg::SleepAtTrackEnd() {
    if (sleepChoice >= 0) return false;
    FallAsleep(GetTrackLength(MakeTrackPath(trackPath)));
    return true;
}

void CPlayerDlg::FallAsleep(std::int32_t atLeast) {
    sleepChoice = 0;
    sleepFading = false;
    KillTimer(TIMER_SLEEP);
    TogglePause();
    // At the track's end the outside player may already report no place.
    if (paused != 1) return;  // nothing was loaded
    resumePosition = std::max<std::int32_t>(0, std::max(resumePosition, atLeast) - kRewindFrames);
    SetVolume(volume);
    NoteJournal(JournalEvent::Pause, resumePosition);
    // The own graph goes (a resume builds a fresh one at the place), so the
    // place read is the rewound one: the read-out and the thumb show it.
    if (theMediaPlayer.useWinamp == 0) theMediaPlayer.CloseGraph();
    OnTimer(TIMER_POSITION);
    DrawSleepMark();
}

void CPlayerDlg::SleepPlaceChanged(PlaceEvent event) {
    if (sleepChoice == 0) return;
    if (event == PlaceEvent::Stop) {
        ArmSleep(0);
    } else if (event == PlaceEvent::Pause && sleepFading) {
        // The listener paused during the fade: the sound is off anyway, and
        // the slider's value is back for whatever comes next.
        sleepFading = false;
        SetVolume(volume);
    } else if (event != PlaceEvent::Pause) {
        // A start, resume or seek builds the sound anew at the slider's
        // volume: the fade holds at once, not only at the next tick.
        if (event != PlaceEvent::Seek) sleepLastTick = GetTickCount();
        ApplySleepFade();
    }
}

std::string CPlayerDlg::SleepMarkText() {
    if (sleepChoice == 0) return {};
    const std::int64_t left = SleepLeftMs();
    if (left < 0) return "Сон: конец трека"_cp;
    const std::int64_t minute = sleepChoice > 0 ? MinuteMs() : 60 * 1000;
    return "Сон: "_cp + std::to_string((left + minute - 1) / minute) + " мин"_cp;
}

void CPlayerDlg::DrawSleepMark() {
    std::string text = SleepMarkText();
    if (text == sleepMarkShown) return;
    sleepMarkShown = text;
    if (!skin.backBuffer) return;
    skin::DrawNote(skin, SleepMarkRect(), text);
    Compose();
}

void CPlayerDlg::RedrawSleepMark() {
    if (sleepMarkShown.empty() || !skin.backBuffer) return;
    skin::DrawNote(skin, SleepMarkRect(), sleepMarkShown);
}

RECT CPlayerDlg::SleepMarkRect() {
    // The read-out's panel, at the left of the track caption's row (under
    // the chapter's caption).
    const RECT& row = skin::kTrackCaptionRect;
    return RECT{row.left, row.top, row.left + 90, row.bottom};
}
