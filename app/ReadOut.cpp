// The time read-out tells where the listener is.
//
// While a track is loaded (playing or paused) the 500 ms tick draws its
// place, as it always has. With nothing loaded (after a start, a stop or the
// end of the book) the read-out shows where Play would continue from, and a
// thumb that only shows that place stands on the position bar: the restored
// place after a start (Play then goes back 3 s when the rewind on resume is
// on), the start of the track after a stop or at the end of the book, a
// bookmark's or recent position's own time when one is selected. That thumb
// is drawn, not loaded: the pointer cannot take it and a click on the bar
// seeks nothing, as before Play.
//
// A click on the read-out switches between the time elapsed ("12:34") and
// the time left of the track ("-12:34"), kept per book ("<code>_Player",
// "ReadOutRemaining"). The time left needs the track's length: without one
// the elapsed time is shown.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "book/BookTree.h"
#include "book/Folders.h"
#include "playback/TimeFormat.h"

namespace {

constexpr UINT kLengthDelayMs = 300;  // the length is asked once the window stands

std::string SettingsSection(const char* bookCode) { return std::string(bookCode) + "_Player"; }

bool IsPositionFolder(const std::string& name) {
    return name == book::kBookmarksFolder || name == book::kRecentFolder;
}

// A cached length, 0 when it is not known (yet).
std::int32_t CachedLength(const std::map<std::string, std::string>& lengths, const std::string& fullPath) {
    auto it = lengths.find(fullPath);
    if (it == lengths.end()) return 0;
    const long long v = std::strtoll(it->second.c_str(), nullptr, 10);
    return v > 0 && v <= INT32_MAX ? static_cast<std::int32_t>(v) : 0;
}

}  // namespace

void CPlayerDlg::StartReadOut() {
    readOutRemaining = theApp.GetProfileInt(SettingsSection(bookCode).c_str(), "ReadOutRemaining", 0) != 0;
    readOutStarted = true;
    readOutWantsLength = true;  // the restored place's thumb
    Compose();
}

bool CPlayerDlg::ReadOutPlace(std::string& relativePath, std::int32_t& position) {
    const CSkinElement* thumb = FindElement("SongPositionMover");
    const bool loaded = (thumb && thumb->currentImage) || paused == 1;
    if (loaded || !currentEntry) {
        relativePath = trackPath;
        position = loaded ? GetPlayPosition() : resumePosition;
        return !relativePath.empty();
    }
    // Play starts the selected entry, as PlayCurrentTrack does.
    if (currentEntry->path[0] == '\0') return false;  // a chapter: nothing plays
    relativePath = currentEntry->path;
    position = resumePosition;
    if (resumeWhereStopped) return true;
    std::string chapter = chapterTitle;
    if (bookTree && bookTree->GetSafeHwnd()) {
        const std::string name = currentEntry->name;
        HTREEITEM item = name.empty() ? bookTree->GetSelectedItem() : bookTree->FindItemByText(name, TVI_ROOT);
        if (item) {
            HTREEITEM parent = bookTree->GetParentItem(item);
            chapter = parent ? bookTree->GetItemText(parent) : std::string();
        }
    }
    if (IsPositionFolder(chapter)) position = currentEntry->time;
    return true;
}

std::string CPlayerDlg::ReadOutText(const std::string& relativePath, std::int32_t position) {
    const std::int32_t length = CachedLength(trackLengths, MakeTrackPath(relativePath));
    if (!readOutRemaining || length <= 0 || position < 0) return FormatTime(position).substr(3, 5);
    // Whole seconds left, rounded up: the full length at the start, 00:00 at the end.
    const std::int64_t left = std::max<std::int64_t>(0, std::int64_t{length} - position);
    const std::int64_t frames = (left + 24) / 25 * 25;
    std::string text(1, '-');
    text += FormatTime(static_cast<std::int32_t>(std::min<std::int64_t>(frames, INT32_MAX))).substr(3, 5);
    return text;
}

void CPlayerDlg::DrawReadOut(const std::string& text, bool always) {
    if (!skin.backBuffer || !skin.largeFont) return;
    if (text == readOutShown && !always) return;
    // Back to a time without its minus: the margin it stood in is cleared.
    if (readOutShown.starts_with('-') && !text.starts_with('-'))
        skin::DrawNote(skin, skin::ReadoutSignRect(skin), "");
    readOutShown = text;
    skin::DrawReadout(skin, text);
}

bool CPlayerDlg::PrepareIdleReadOut(bool mayAskLength) {
    if (!readOutStarted) return false;
    CSkinElement* thumb = FindElement("SongPositionMover");
    if (!thumb) return false;
    if (thumb->currentImage || paused == 1) {  // loaded: the tick draws the read-out
        idleThumbX = -1;
        return false;
    }
    std::string text;
    int x = -1;
    std::string path;
    std::int32_t position = 0;
    if (ReadOutPlace(path, position)) {
        const std::string full = MakeTrackPath(path);
        if (!trackLengths.contains(full)) {
            if (mayAskLength)
                GetTrackLength(full);
            else if ((readOutWantsLength || readOutRemaining) && !readOutLengthPending) {
                readOutLengthPending = true;
                SetTimer(TIMER_READOUT_LENGTH, kLengthDelayMs);
            }
        }
        text = ReadOutText(path, position);
        const std::int32_t length = CachedLength(trackLengths, full);
        if (length > 0 && thumb->link >= 0 && thumb->link < elements().GetSize()) {
            const CSkinElement& bar = elements().ElementAt(thumb->link);
            const std::int64_t at = std::clamp<std::int64_t>(position, 0, length);
            x = bar.x + static_cast<int>(std::int64_t{bar.width - thumb->width} * at / length);
        }
    }
    DrawReadOut(text);
    if (x != idleThumbX) {
        idleThumbX = x;
        thumb->dirty = 1;
    }
    const bool barDirty =
        thumb->link >= 0 && thumb->link < elements().GetSize() && elements().ElementAt(thumb->link).dirty;
    return idleThumbX >= 0 && (thumb->dirty || barDirty);
}

void CPlayerDlg::ReadOutLengthTick() {
    KillTimer(TIMER_READOUT_LENGTH);
    readOutLengthPending = false;
    readOutWantsLength = false;
    PrepareIdleReadOut(true);
    Compose();
}

void CPlayerDlg::DrawIdleThumb() {
    const CSkinElement* thumb = FindElement("SongPositionMover");
    if (!thumb || thumb->currentImage || idleThumbX < 0) return;
    skin::DrawPictureAt(skin, thumb->normalImage, idleThumbX, thumb->y, thumb->width, thumb->height);
}

bool CPlayerDlg::InReadOut(POINT p) const {
    const RECT r = skin::ReadoutRect(skin);
    // The digits' cell is 20 rows tall; the minus stands in the margin before it.
    return r.left - skin::kReadoutSignMargin <= p.x && p.x < r.right && r.top <= p.y && p.y < r.top + 20;
}

void CPlayerDlg::ToggleReadOut() {
    readOutRemaining = !readOutRemaining;
    theApp.WriteProfileInt(SettingsSection(bookCode).c_str(), "ReadOutRemaining", readOutRemaining ? 1 : 0);
    const CSkinElement* thumb = FindElement("SongPositionMover");
    if ((thumb && thumb->currentImage) || paused == 1) {
        DrawReadOut(ReadOutText(trackPath, GetPlayPosition()));
    }
    Compose();
}

// A second click soon after the first is a double-click; on the read-out it
// is one more click, elsewhere what it always was.
void CPlayerDlg::OnLButtonDblClk(UINT flags, POINT point) {
    if (InReadOut(point)) {
        readOutPressed = true;
        return;
    }
    CDialog::OnLButtonDblClk(flags, point);
}
