// The main window's side of the position journal (playback/Journal.h): what
// it notes while the player runs, and the recovery at the next start when
// the previous run ended without its shut-down save.
//
// Recovery has the shut-down save's own effect on the profile: the last
// state ("Chapter", "Track", "Position") and a new newest recent position,
// the older ones pushed down. The restore that follows then reads the profile
// as it always does, so it selects the track and places the thumb as after a
// clean end.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "playback/Journal.h"
#include "playback/MediaPlayer.h"

namespace {

constexpr int kRecentPositions = 10;
// At most one tick record a second: every second tick of the 500 ms read-out
// (timers fire a little late, so a full 1000 ms would skip to every third).
constexpr std::int64_t kTickSpacingMs = 900;
constexpr std::int64_t kDurableSpacingMs = 30000;   // while playing, reach the disk every 30 s

struct JournalState {
    journal::Writer writer;
    const CPlayerDlg* owner = nullptr;
    std::optional<journal::Record> last;
    std::int64_t lastPostMs = -kTickSpacingMs;
    std::int64_t lastDurableMs = 0;
};

JournalState& J() {
    static JournalState state;
    return state;
}

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Monotonic milliseconds for the spacing (the host's clock, so the fake
// host's virtual clock drives it in tests).
std::int64_t TickMs() {
    // GetTickCount wraps after 49 days; the differences taken here survive that.
    static std::uint32_t previous = GetTickCount();
    static std::int64_t total = 0;
    const std::uint32_t now = GetTickCount();
    total += static_cast<std::uint32_t>(now - previous);
    previous = now;
    return total;
}

std::string Name(const char* prefix, int i, const char* suffix = "") {
    return prefix + std::to_string(i) + suffix;
}

bool SamePlace(const journal::Record& a, const journal::Record& b) {
    return a.state == b.state && a.position == b.position && a.trackPath == b.trackPath && a.chapter == b.chapter &&
           a.track == b.track;
}

}  // namespace

void CPlayerDlg::OpenJournal() {
    JournalState& j = J();
    j.writer.Close();
    j.last.reset();
    j.owner = this;
    const std::string path = journal::PathFor(kernel::HomeDir(), bookCode);
    if (!j.writer.Open(path)) std::fprintf(stderr, "journal: %s: cannot open, the place is kept only at close\n", path.c_str());
}

void CPlayerDlg::RecoverFromJournal() {
    const std::string path = journal::PathFor(kernel::HomeDir(), bookCode);
    std::optional<journal::Record> r = journal::Read(path);
    if (!r || r->state == journal::State::Closed) return;
    // The previous run ended without its shut-down save: do it from the journal.
    const std::string last = std::string(bookCode) + "_LastUsed";
    const std::string lists = std::string(bookCode) + "_Bookmarks";
    theApp.WriteProfileString(last.c_str(), "Chapter", r->chapter.c_str());
    theApp.WriteProfileString(last.c_str(), "Track", r->track.c_str());
    theApp.WriteProfileInt(last.c_str(), "Position", r->position);
    for (int i = kRecentPositions - 1; i >= 1; --i) {
        const std::string from = Name("Last", i - 1), to = Name("Last", i);
        theApp.WriteProfileString(lists.c_str(), to.c_str(), theApp.GetProfileString(lists.c_str(), from.c_str(), "").c_str());
        theApp.WriteProfileString(lists.c_str(), (to + "File").c_str(),
                                  theApp.GetProfileString(lists.c_str(), (from + "File").c_str(), "").c_str());
        theApp.WriteProfileInt(lists.c_str(), (to + "Pos").c_str(),
                               static_cast<int>(theApp.GetProfileInt(lists.c_str(), (from + "Pos").c_str(), 0)));
    }
    theApp.WriteProfileString(lists.c_str(), "Last0", r->track.c_str());
    theApp.WriteProfileString(lists.c_str(), "Last0File", r->trackPath.c_str());
    theApp.WriteProfileInt(lists.c_str(), "Last0Pos", r->position);
    // The recovered place reaches the registry file before the journal says
    // it was taken over, so a crash in between repeats it at most.
    if (!registry::Flush()) return;
    journal::Writer writer;
    if (writer.Open(path)) {
        journal::Record closed = *r;
        closed.state = journal::State::Closed;
        closed.whenMs = NowMs();
        writer.Post(closed, true);
        writer.Close();
    }
}

void CPlayerDlg::NoteJournal(JournalEvent event, std::int32_t position) {
    JournalState& j = J();
    if (j.owner != this || !j.writer.IsOpen()) return;
    journal::Record r;
    r.whenMs = NowMs();
    const CSkinElement* thumb = FindElement("SongPositionMover");
    const bool loaded = thumb && thumb->currentImage;
    if (paused == 1)
        r.state = journal::State::Paused;
    else if (loaded)
        r.state = journal::State::Playing;
    else
        r.state = journal::State::Stopped;
    std::int32_t p = position >= 0 ? position : GetPlayPosition();
    r.position = p < 0 ? 0 : p;
    r.trackPath = trackPath;
    r.chapter = chapterTitle;
    r.track = trackTitle;

    const std::int64_t now = TickMs();
    const bool changed = !j.last || !SamePlace(*j.last, r);
    bool durable = event != JournalEvent::Tick;
    if (event == JournalEvent::Tick) {
        if (!changed) return;
        // A change of state or track seen by the tick is an event of its own.
        const bool moved = j.last && (j.last->state != r.state || j.last->trackPath != r.trackPath);
        // The spacing is book time: at 2x every tick, so a kill loses as
        // much of the book as at 1x.
        const double bookMs = static_cast<double>(now - j.lastPostMs) * controller.PlayingRate();
        if (!moved && bookMs < kTickSpacingMs) return;
        durable = moved || now - j.lastDurableMs >= kDurableSpacingMs;
    }
    // The run's first record, the player standing where the registry (or a
    // recovery from this journal) put it, tells nothing the disk lacks: it
    // goes to the page cache only, and the start waits on no disk.
    if (!j.last && r.state == journal::State::Stopped) durable = false;
    j.writer.Post(r, durable);
    j.last = r;
    j.lastPostMs = now;
    if (durable) j.lastDurableMs = now;
}

void CPlayerDlg::PlaceChanged(PlaceEvent event, std::int32_t position) {
    if (event == PlaceEvent::Pause) pausedAt = GetTickCount();
    if (event == PlaceEvent::Start) startedThisRun = true;
    SleepPlaceChanged(event);
    switch (event) {
        case PlaceEvent::Start: NoteJournal(JournalEvent::Track, position); break;
        case PlaceEvent::Pause:
        case PlaceEvent::Resume: NoteJournal(JournalEvent::Pause, position); break;
        case PlaceEvent::Stop: NoteJournal(JournalEvent::Stop, position); break;
        case PlaceEvent::Seek: NoteJournal(JournalEvent::Seek, position); break;
    }
}

void CPlayerDlg::CloseJournal(bool saved) {
    JournalState& j = J();
    if (j.owner != this) return;
    if (saved && j.writer.IsOpen()) {
        journal::Record r = j.last.value_or(journal::Record{});
        r.state = journal::State::Closed;
        r.whenMs = NowMs();
        j.writer.Post(r, true);
    }
    j.writer.Close();
    j.owner = nullptr;
    j.last.reset();
}
