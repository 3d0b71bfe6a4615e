// The main window's timers: the time read-out, the end of a track, the
// delayed refresh of the tree's skinned bars, held spin buttons and the one
// start-up tick that hides the outside player's window.
#include "app/PlayerDlg.h"
#include "book/BookTree.h"
#include "playback/TimeFormat.h"
#include "playback/WinampApi.h"
#include "platform/kernel/kernel.h"

void CPlayerDlg::OnTimer(UINT_PTR id) {
    switch (id) {
    case TIMER_POSITION: {
        std::int32_t p = GetPlayPosition();
        DrawReadOut(ReadOutText(trackPath, p), true);  // "MM:SS", or "-MM:SS" left
        NoteJournal(JournalEvent::Tick, p);
        if (captureName != "SongPositionMover") {
            if (CSkinElement* m = FindElement("SongPositionMover")) {
                CSkinElement& track = elements().ElementAt(m->link);
                if (m->range > 0) {
                    // 32-bit arithmetic as the thumb has always been placed.
                    auto wrap = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
                    std::int32_t product = wrap(std::int64_t{track.width - m->width} * p);
                    m->x = wrap(std::int64_t{track.x} + product / m->range);
                }
                m->dirty = 1;
            }
        }
        Compose();
        return;
    }
    case TIMER_TRACK_END:
        KillTimer(TIMER_TRACK_END);
        if (SleepAtTrackEnd()) return;
        NextTrack();
        return;
    case TIMER_SLEEP:
        SleepTick();
        return;
    case TIMER_READOUT_LENGTH:
        ReadOutLengthTick();
        return;
    case TIMER_SCROLL_REFRESH:
        KillTimer(TIMER_SCROLL_REFRESH);
        PostMessage(WM_TREE_SCROLL_REFRESH, 0, 0);
        return;
    case TIMER_SPIN_REPEAT: {
        KillTimer(TIMER_SPIN_REPEAT);
        for (int i = 0; i < elements().GetSize(); ++i)
            if (HitElementRelease(elements().ElementAt(i), pressPoint)) break;
        Compose();
        SetTimer(TIMER_SPIN_REPEAT, 100);
        return;
    }
    case TIMER_HIDE_TREE_BARS:
        KillTimer(TIMER_HIDE_TREE_BARS);
        HideTreeScrollBars();
        HideTreeScrollBars();
        return;
    case TIMER_SHOW_WINDOW: {
        KillTimer(TIMER_SHOW_WINDOW);
        if (HWND winamp = FindWindowA(WINAMP_WINDOW_CLASS, nullptr)) {
            RECT r{};
            ::GetWindowRect(winamp, &r);
            ::SetWindowPos(winamp, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_HIDEWINDOW);
        }
        CRect self;
        GetWindowRect(&self);
        SetWindowPos(nullptr, self.left, self.top, skin.skinWidth, skin.skinHeight, SWP_SHOWWINDOW);
        // Start-up is over: the code and data it alone used need not stay resident.
        kernel::TrimResidentFilePages();
        return;
    }
    default:
        CDialog::OnTimer(id);
        return;
    }
}
