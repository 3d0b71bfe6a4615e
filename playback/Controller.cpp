// The playback controller: the transport actions, the walk to the next or
// previous track through the book tree, track lengths, the two playback
// timers and the transport elements of the skin, over playback::State and
// the window's narrow view (playback/Controller.h).
//
// Positions and lengths are frames of 40 ms. The media player's results are
// ignored throughout: a step that fails leaves the next one to do nothing.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "playback/Controller.h"

#include "book/BookTree.h"
#include "book/Folders.h"
#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"
#include "res/ids.h"
#include "platform/mci/mci.h"
#include "playback/MediaPlayer.h"

namespace {

using skin::CSkinElement;

constexpr std::int32_t kFrameMs = 40;
constexpr LONGLONG kUnitsPerFrame = 400000;  // 100-ns units in one frame
constexpr std::int32_t kSkipFrames = 125;    // five seconds
constexpr int kLengthTries = 20;
constexpr DWORD kLengthRetryMs = 50;
constexpr DWORD kSettleMs = 80;  // lets the back-end finish what it was doing before it is stopped

bool IsPositionFolder(const std::string& name) {
    return name == book::kBookmarksFolder || name == book::kRecentFolder;
}

LONGLONG Units(std::int32_t frames) { return static_cast<LONGLONG>(frames) * kUnitsPerFrame; }

// The decimal value at the start of text, clamped to 32 bits (0 when there
// is none), as the length reply and the cache store it.
std::int32_t DecimalValue(const char* text) {
    long long v = std::strtoll(text, nullptr, 10);
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

HTREEITEM LastChild(const CTreeCtrl& tree, HTREEITEM item) {
    HTREEITEM child = tree.GetChildItem(item);
    if (!child) return nullptr;
    while (HTREEITEM next = tree.GetNextSiblingItem(child)) child = next;
    return child;
}

}  // namespace

namespace playback {

std::string Controller::MakeTrackPath(const std::string& relativePath) const {
    if (!relativePath.empty() && relativePath[0] == '\\') return w_.DiscRoot() + relativePath;
    return w_.DiscRoot() + "\\" + relativePath;
}

std::int32_t Controller::GetTrackLength(const std::string& fullPath) {
    std::string& stored = s_.trackLengths[fullPath];
    if (std::int32_t cached = DecimalValue(stored.c_str()); cached > 0) return cached;

    char command[1024];
    std::snprintf(command, sizeof command, "status \"%s\" length", fullPath.c_str());
    std::int32_t frames = 0;
    for (int attempt = 0; attempt < kLengthTries; ++attempt) {
        char reply[100] = {};
        MCIERROR error = mciSendStringA(command, reply, sizeof reply, nullptr);
        frames = DecimalValue(reply) / kFrameMs;
        if (frames > 0) break;
        // A file that is missing or no sound file has no length to wait
        // for: asking again would only keep the window frozen.
        if (error == MCIERR_FILE_NOT_FOUND || error == MCIERR_INVALID_FILE || error == MCIERR_INVALID_DEVICE_NAME)
            break;
        Sleep(kLengthRetryMs);
    }
    // A failed length is stored too; a stored value of 0 or less is asked
    // again at the next call.
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(frames));
    stored = text;
    return frames;
}


// Arms the end-of-track timer: the book time left, in wall time at the
// playing rate, and the margin. A delay of zero or less (a skip past the end,
// or a track whose length could not be learned) ends the track at the next
// turn of the message loop instead of becoming a huge unsigned delay.
void Controller::ArmTrackEnd(std::int32_t length, std::int32_t from, std::int64_t marginMs) {
    const std::int64_t bookMs = (std::int64_t{length} - from) * kFrameMs;
    std::int64_t delayMs = std::llround(static_cast<double>(bookMs) / PlayingRate()) + marginMs;
    if (delayMs < 0) delayMs = 0;
    if (delayMs > std::numeric_limits<std::int32_t>::max()) delayMs = std::numeric_limits<std::int32_t>::max();
    w_.StartTimer(TIMER_TRACK_END, static_cast<UINT>(delayMs));
}

// The start and resume paths keep 120 ms of margin past the track's end,
// a seek 40 ms.
constexpr std::int64_t kStartMarginMs = 120;
constexpr std::int64_t kSeekMarginMs = 40;

double Controller::PlayingRate() const {
    return theMediaPlayer.useWinamp == 0 && s_.rate > 0 ? s_.rate : 1.0;
}

void Controller::SetRate(double rate) {
    s_.rate = rate;
    const bool changed = theMediaPlayer.SetRate(rate) == 1;
    if (theMediaPlayer.useWinamp == 1) return;
    CSkinElement* thumb = w_.FindElement("SongPositionMover");
    const bool playing = s_.paused == 0 && thumb && thumb->currentImage && !s_.trackPath.empty();
    if (!changed) {
        // The open graph was built at 1.0: a new one at the rate, at the
        // place (a skip's rebuild); paused or stopped, the next start or
        // resume builds it.
        if (playing)
            SeekTo(GetPlayPosition());
        else
            theMediaPlayer.CloseGraph();
        return;
    }
    // A playing track ends sooner or later now: its end from the place.
    if (playing) ArmTrackEnd(GetTrackLength(MakeTrackPath(s_.trackPath)), GetPlayPosition(), kSeekMarginMs);
}

void Controller::ShowPlaying() {
    if (CSkinElement* pause = w_.FindElement("PauseButton")) {
        pause->currentImage = pause->normalImage;
        pause->dirty = 1;
    }
    if (CSkinElement* play = w_.FindElement("PlayButton")) {
        play->currentImage = play->pressedImage;
        play->dirty = 1;
    }
}

void Controller::ShowPaused() {
    if (CSkinElement* pause = w_.FindElement("PauseButton")) {
        pause->currentImage = pause->pressedImage;
        pause->dirty = 1;
    }
    if (CSkinElement* play = w_.FindElement("PlayButton")) {
        play->currentImage = play->normalImage;
        play->dirty = 1;
    }
}

// Loaded thumb: value 0, maximum the track's length, shown.
void Controller::ShowThumb(std::int32_t length) {
    if (CSkinElement* thumb = w_.FindElement("SongPositionMover")) {
        thumb->value = 0;
        thumb->range = length;
        thumb->currentImage = thumb->normalImage;
        thumb->dirty = 1;
    }
}

void Controller::HideThumb() {
    if (CSkinElement* thumb = w_.FindElement("SongPositionMover")) {
        thumb->value = 0;
        thumb->currentImage = nullptr;
        thumb->dirty = 1;
    }
}

// Stopped on a track that cannot be played, the place to start from kept:
// the listener's position is not lost to a missing disc or file.
void Controller::StopUnplayable() {
    const std::int32_t keep = s_.resumePosition;
    StopPlayback();
    s_.resumePosition = keep;
    w_.Compose();
}


void Controller::PlayCurrentTrack() {
    // A selected track is started even before any track was named (the
    // first start selects the first track without naming it); without a
    // named or a selected file there is nothing to play.
    if (s_.trackPath.empty() && (!s_.currentEntry || s_.currentEntry->path[0] == '\0')) return;
    if (!s_.trackPath.empty()) GetTrackLength(MakeTrackPath(s_.trackPath));

    if (s_.paused == 1) {
        // Resume in place: the s_.paused flag decides before any new selection.
        const std::int32_t from = w_.ResumeFrom(s_.resumePosition, true);
        if (theMediaPlayer.useWinamp == 0 && !theMediaPlayer.pMC) {
            // The graph went during the pause (the sleep timer's pause, a
            // change of speed): a new one at the place.
            s_.resumePosition = from;
            theMediaPlayer.Open(MakeTrackPath(s_.trackPath), 0, nullptr);
            theMediaPlayer.SetPosition(Units(from));
        } else if (from != s_.resumePosition) {
            s_.resumePosition = from;
            theMediaPlayer.SetPosition(Units(from));
        }
        theMediaPlayer.Play();
        if (theMediaPlayer.useWinamp == 1) theMediaPlayer.SetPosition(Units(s_.resumePosition));
        s_.paused = 0;
        std::int32_t length = GetTrackLength(MakeTrackPath(s_.trackPath));
        ArmTrackEnd(length, s_.resumePosition, kStartMarginMs);
        ShowThumb(length);
        ShowPlaying();
        w_.PlaceChanged(Window::PlaceEvent::Resume, GetPlayPosition());
        return;
    }

    if (s_.currentEntry) {
        w_.StopTimer(TIMER_POSITION);
        w_.StopTimer(TIMER_TRACK_END);
        theMediaPlayer.Stop();
        HideThumb();
        s_.trackTitle = s_.currentEntry->name;
        s_.trackPath = s_.currentEntry->path;
        if (s_.trackPath.empty()) return;  // a chapter without a file

        HTREEITEM item = nullptr;
        CBookTreeCtrl* bookTree = w_.Tree();
        if (bookTree && bookTree->GetSafeHwnd())
            item = s_.trackTitle.empty() ? bookTree->GetSelectedItem() : bookTree->FindItemByText(s_.trackTitle, TVI_ROOT);
        if (item) {
            HTREEITEM parent = bookTree->GetParentItem(item);
            s_.chapterTitle = parent ? bookTree->GetItemText(parent) : std::string();
        }
        if (IsPositionFolder(s_.chapterTitle) && !s_.resumeWhereStopped) s_.resumePosition = s_.currentEntry->time;
        s_.resumeWhereStopped = false;
    }

    w_.DrawCaptions();
    Sleep(kSettleMs);
    theMediaPlayer.Stop();
    const std::string full = MakeTrackPath(s_.trackPath);
    // A track without a length (missing, or no sound file) cannot be played
    // by either back-end: it is not handed over, and the walk through the
    // book stops here instead of trying every following track.
    std::int32_t length = GetTrackLength(full);
    if (length <= 0) {
        StopUnplayable();
        ReportSilence(full, "the file is missing or is no MPEG audio file");
        return;
    }
    const std::int32_t kept = s_.resumePosition;
    if (!IsPositionFolder(s_.chapterTitle)) s_.resumePosition = w_.ResumeFrom(s_.resumePosition, false);
    if (theMediaPlayer.useWinamp == 1) {
        theMediaPlayer.Open(full, 0, nullptr);
        theMediaPlayer.Play();
        theMediaPlayer.SetPosition(Units(s_.resumePosition));
    } else {
        theMediaPlayer.CloseGraph();
        const bool built = theMediaPlayer.Open(full, 0, nullptr) == 1;
        theMediaPlayer.SetPosition(Units(s_.resumePosition));
        const bool running = built && theMediaPlayer.Play() == 1;
        if (!running) {
            // No graph, no sound: stopped, and the listener is told.
            const std::string why = !built ? theMediaPlayer.graphFailure : "the graph cannot run";
            theMediaPlayer.CloseGraph();
            s_.resumePosition = kept;
            StopUnplayable();
            ReportSilence(full, why.empty() ? "the graph cannot be built" : why);
            return;
        }
    }
    ShowThumb(length);
    ArmTrackEnd(length, s_.resumePosition, kStartMarginMs);
    w_.StartTimer(TIMER_POSITION, 500);
    ShowPlaying();
    w_.PlaceChanged(Window::PlaceEvent::Start, GetPlayPosition());
    // It runs, but into no sound device: it plays on, and the listener is
    // told once the start is complete (the timers run behind the box).
    if (theMediaPlayer.useWinamp == 0 && !theMediaPlayer.graphFailure.empty())
        ReportSilence(full, theMediaPlayer.graphFailure);
}

void Controller::ReportSilence(const std::string& fullPath, const std::string& why) {
    const std::string shown = kernel::ToHostPath(fullPath).value_or(cp1251::Cp1251ToUtf8(fullPath));
    std::fprintf(stderr, "vellora: nothing can be heard of %s: %s\n", shown.c_str(), why.c_str());
    if (s_.silenceShown) return;
    s_.silenceShown = true;
    w_.Tell("Звук не воспроизводится: запись на диске не читается или нет звукового устройства."_cp,
            MB_OK | MB_ICONEXCLAMATION);
}

void Controller::TogglePause() {
    w_.StopTimer(TIMER_TRACK_END);
    if (s_.paused == 1) {
        s_.resumePosition = w_.ResumeFrom(s_.resumePosition, true);
        const std::string full = MakeTrackPath(s_.trackPath);
        if (theMediaPlayer.useWinamp == 0) {
            // A fresh graph positioned at the remembered place.
            theMediaPlayer.Stop();
            theMediaPlayer.CloseGraph();
            if (theMediaPlayer.Open(full, 0, nullptr) != 1 && theMediaPlayer.graphFailure.empty())
                theMediaPlayer.graphFailure = "the graph cannot be built";
            theMediaPlayer.SetPosition(Units(s_.resumePosition));
            theMediaPlayer.Play();
        } else {
            theMediaPlayer.SetPosition(Units(s_.resumePosition));
            theMediaPlayer.Play();
            theMediaPlayer.SetPosition(Units(s_.resumePosition));
        }
        ArmTrackEnd(GetTrackLength(full), s_.resumePosition, kStartMarginMs);
        s_.paused = 0;
        ShowPlaying();
        w_.PlaceChanged(Window::PlaceEvent::Resume, s_.resumePosition);
        if (theMediaPlayer.useWinamp == 0 && !theMediaPlayer.graphFailure.empty())
            ReportSilence(full, theMediaPlayer.graphFailure);
        return;
    }

    CSkinElement* thumb = w_.FindElement("SongPositionMover");
    if (!thumb || !thumb->currentImage) return;  // nothing loaded
    s_.paused = 1;
    s_.resumePosition = GetPlayPosition();
    theMediaPlayer.Stop();
    if (!theMediaPlayer.currentFile.empty())
        ShowPaused();
    else
        s_.resumePosition = 0;
    w_.PlaceChanged(Window::PlaceEvent::Pause, s_.resumePosition);
}

void Controller::StopPlayback() {
    s_.resumeWhereStopped = false;
    w_.StopTimer(TIMER_POSITION);
    w_.StopTimer(TIMER_TRACK_END);
    theMediaPlayer.Stop();
    s_.resumePosition = 0;
    s_.paused = 0;
    HideThumb();
    for (const char* name : {"PauseButton", "PlayButton"}) {
        if (CSkinElement* button = w_.FindElement(name)) {
            button->currentImage = button->normalImage;
            button->dirty = 1;
        }
    }
    w_.PlaceChanged(Window::PlaceEvent::Stop, GetPlayPosition());
}

void Controller::SeekTo(std::int32_t position) {
    w_.StopTimer(TIMER_TRACK_END);
    CSkinElement* thumb = w_.FindElement("SongPositionMover");
    if (!thumb || !thumb->currentImage) return;  // nothing loaded
    s_.resumePosition = position;
    const bool graph = theMediaPlayer.useWinamp == 0;
    if (graph) {
        theMediaPlayer.Stop();
        Sleep(kSettleMs);
    }
    thumb->value = position;
    skin::PlaceFromValue(*thumb);
    thumb->dirty = 1;
    w_.Compose();
    const std::string full = MakeTrackPath(s_.trackPath);
    if (graph) {
        theMediaPlayer.CloseGraph();
        theMediaPlayer.Open(full, 0, nullptr);
    }
    theMediaPlayer.SetPosition(Units(position));
    if (graph) {
        SetVolume(s_.volume);
        theMediaPlayer.Play();
    }
    ArmTrackEnd(GetTrackLength(full), position, kSeekMarginMs);
    SetVolume(s_.volume);
    w_.PlaceChanged(Window::PlaceEvent::Seek, position);
}

void Controller::SkipForward() { SeekTo(GetPlayPosition() + kSkipFrames); }

void Controller::SkipBack() {
    std::int32_t p = GetPlayPosition() - kSkipFrames;
    SeekTo(p < 0 ? 0 : p);
}

std::int32_t Controller::GetPlayPosition() {
    // Without a graph of its own there is no position to read either: the
    // place to start from stands, as the outside player's -1 while stopped.
    if (theMediaPlayer.useWinamp == 0 && !theMediaPlayer.pMS) return s_.resumePosition;
    LONG ms = theMediaPlayer.GetPosition();
    if (ms < 0) return s_.resumePosition;  // the outside player reports -1 while stopped
    return static_cast<std::int32_t>(ms / kFrameMs);
}

void Controller::SetVolume(std::int32_t v) {
    s_.volume = v;
    // 100 gives 1 (full s_.volume), 0 gives -infinity (the back-ends' silence).
    const float x = static_cast<float>(std::log10(10.0 * v) / 3.0);
    theMediaPlayer.SetVolume(x);
}


// Select the item and, at most two levels down, its first children.
static void DescendInto(CTreeCtrl& tree, HTREEITEM item) {
    tree.SelectItem(item);
    if (HTREEITEM child = tree.GetChildItem(item)) {
        tree.SelectItem(child);
        if (HTREEITEM grandchild = tree.GetChildItem(child)) tree.SelectItem(grandchild);
    }
}

// The item of the current track: by its path when a track is named, else the
// selected item.
HTREEITEM Controller::LocateCurrentItem() {
    if (!w_.Tree() || !w_.Tree()->GetSafeHwnd()) return nullptr;
    if (!s_.trackTitle.empty()) return w_.Tree()->FindItemByPath(s_.trackPath, TVI_ROOT);
    return w_.Tree()->GetSelectedItem();
}

// Takes the selected item as the current track; false when there is none.
bool Controller::TakeSelectedEntry() {
    CBookTreeCtrl& tree = *w_.Tree();
    HTREEITEM selected = tree.GetSelectedItem();
    if (!selected) return false;
    auto* entry = reinterpret_cast<TocEntry*>(tree.GetItemData(selected));
    if (!entry) return false;
    s_.currentEntry = entry;
    s_.trackTitle = entry->name;
    s_.trackPath = entry->path;
    if (!s_.trackPath.empty()) {
        HTREEITEM parent = tree.GetParentItem(selected);
        s_.chapterTitle = parent ? tree.GetItemText(parent) : std::string();
    } else {
        // A chapter: its name goes to the chapter caption.
        s_.chapterTitle = s_.trackTitle;
        s_.trackTitle.clear();
    }
    return true;
}


void Controller::NextTrack() {
    HTREEITEM item = LocateCurrentItem();
    if (!item) return;
    CBookTreeCtrl& tree = *w_.Tree();
    // Nothing more to play: stopped at 0, repainted, captions redrawn.
    auto stayStopped = [this] {
        s_.resumePosition = 0;
        StopPlayback();
        w_.Compose();
        w_.DrawCaptions();
    };

    if (HTREEITEM sibling = tree.GetNextSiblingItem(item)) {
        DescendInto(tree, sibling);
    } else {
        HTREEITEM parent = tree.GetParentItem(item);
        if (!parent) return;
        if (HTREEITEM next = tree.GetNextSiblingItem(parent)) {
            if (IsPositionFolder(tree.GetItemText(next))) {
                // The book is over; the listener's folders follow.
                stayStopped();
                return;
            }
            HTREEITEM target = tree.GetChildItem(next);
            if (!target) return;
            if (HTREEITEM child = tree.GetChildItem(target)) target = child;
            tree.SelectItem(target);
        } else {
            HTREEITEM grand = tree.GetParentItem(parent);
            if (!grand) return;
            HTREEITEM nextPart = tree.GetNextSiblingItem(grand);
            if (!nextPart) return;
            HTREEITEM target = nextPart;
            if (HTREEITEM child = tree.GetChildItem(nextPart)) {
                target = child;
                if (HTREEITEM grandchild = tree.GetChildItem(child)) target = grandchild;
            }
            tree.SelectItem(target);
        }
    }

    s_.resumePosition = 0;
    StopPlayback();
    w_.Compose();
    theMediaPlayer.Stop();
    if (!TakeSelectedEntry()) return;
    if (IsPositionFolder(s_.chapterTitle)) {
        stayStopped();
        return;
    }
    s_.resumePosition = 0;
    w_.DrawCaptions();
    PlayCurrentTrack();
}

void Controller::PreviousTrack() {
    HTREEITEM item = LocateCurrentItem();
    if (!item) return;
    CBookTreeCtrl& tree = *w_.Tree();

    if (HTREEITEM sibling = tree.GetPrevSiblingItem(item)) {
        DescendInto(tree, sibling);
    } else {
        HTREEITEM parent = tree.GetParentItem(item);
        if (!parent) return;
        if (HTREEITEM previous = tree.GetPrevSiblingItem(parent)) {
            if (HTREEITEM last = LastChild(tree, previous)) tree.SelectItem(last);
        } else {
            HTREEITEM grand = tree.GetParentItem(parent);
            if (!grand) return;
            HTREEITEM previousPart = tree.GetPrevSiblingItem(grand);
            if (!previousPart) return;
            HTREEITEM last = LastChild(tree, previousPart);
            if (!last) return;
            // Without children of its own the selection stays: the current
            // track starts again from the beginning.
            if (HTREEITEM lastOfLast = LastChild(tree, last)) tree.SelectItem(lastOfLast);
        }
    }

    s_.resumePosition = 0;
    StopPlayback();
    w_.Compose();
    theMediaPlayer.Stop();
    if (!TakeSelectedEntry()) return;
    s_.resumePosition = 0;
    w_.DrawCaptions();
    PlayCurrentTrack();
}

}  // namespace playback
