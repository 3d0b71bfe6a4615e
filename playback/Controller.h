// The playback controller: its state, the narrow view it has of the window
// it plays in, and the transport operations over both (playback/Controller.cpp).
// The window keeps members of the same names as one-line forwards.
//
// Positions and lengths are frames of 40 ms.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "book/TocEntry.h"
#include "platform/base/windef.h"
#include "platform/user/user.h"
#include "skin/skin.h"

class CBookTreeCtrl;

namespace playback {

// What is playing and what the controller remembers about it.
struct State {
    std::map<std::string, std::string> trackLengths;  // full path -> length in frames ("%d")
    TocEntry* currentEntry = nullptr;
    int paused = 0;
    std::int32_t resumePosition = 0;
    // Set by the restore when it reselects a bookmark or recent position:
    // its next start begins where the listener stopped (resumePosition), not
    // at the entry's own time. Another selection or a stop clears it.
    bool resumeWhereStopped = false;
    bool silenceShown = false;  // the listener was told that nothing can be heard
    std::int32_t volume = 100;
    // The listener's playback rate (1.0 normal), the pitch kept. Only the
    // own graph has one: through the outside player the book plays at 1.0.
    // Positions, lengths and the track-end timer's book time stay the
    // book's; only the timer's wall delay is divided by the rate.
    double rate = 1.0;
    std::string trackPath;
    std::string trackTitle;
    std::string chapterTitle;
};

// What the controller needs of the window it plays in.
class Window {
public:
    virtual void StartTimer(UINT_PTR id, UINT ms) = 0;
    virtual void StopTimer(UINT_PTR id) = 0;
    virtual skin::CSkinElement* FindElement(std::string_view name) = 0;
    virtual void Compose() = 0;
    virtual void DrawCaptions() = 0;
    // A message box over the window (cp1251 text, MB_* type).
    virtual void Tell(const std::string& text, UINT type) = 0;
    // The book tree; nullptr (or a control without a window) when there is none.
    virtual CBookTreeCtrl* Tree() = 0;
    // The disc root that relative track paths hang from ("D:").
    virtual std::string DiscRoot() const = 0;

    // Optional: the place changed by a start, a pause, a resume, a stop or a
    // seek (position in frames), once the change is done. Called on the GUI
    // thread; it must not call back into the controller. Default: nothing.
    enum class PlaceEvent { Start, Pause, Resume, Stop, Seek };
    virtual void PlaceChanged(PlaceEvent event, std::int32_t position) {
        (void)event;
        (void)position;
    }
    // Optional: where the resume of a pause (resumingPause) or a start of
    // the remembered place (not of a bookmark or recent position) begins,
    // given that place. Default: the place itself.
    virtual std::int32_t ResumeFrom(std::int32_t position, bool resumingPause) {
        (void)resumingPause;
        return position;
    }

protected:
    ~Window() = default;
};

class Controller {
public:
    Controller(State& state, Window& window) : s_(state), w_(window) {}

    void PlayCurrentTrack();
    void TogglePause();
    void StopPlayback();
    void SeekTo(std::int32_t position);
    void SkipForward();
    void SkipBack();
    std::int32_t GetPlayPosition();
    void SetVolume(std::int32_t volume);
    // The playback rate, at once for a playing track (its end re-armed), and
    // for every later graph.
    void SetRate(double rate);
    // The rate the sound plays at: the listener's through the own graph, 1.0
    // through the outside player.
    double PlayingRate() const;
    void NextTrack();
    void PreviousTrack();
    std::int32_t GetTrackLength(const std::string& fullPath);
    std::string MakeTrackPath(const std::string& relativePath) const;
    // Nothing can be heard of fullPath, for the reason why: one line on
    // stderr every time, and once per window a message box for the listener.
    void ReportSilence(const std::string& fullPath, const std::string& why);

private:
    // The track-end timer for the book time from `from` to `length` (frames),
    // at the playing rate, plus a margin of wall time.
    void ArmTrackEnd(std::int32_t length, std::int32_t from, std::int64_t marginMs);
    void ShowPlaying();
    void ShowPaused();
    void ShowThumb(std::int32_t length);
    void HideThumb();
    void StopUnplayable();
    HTREEITEM LocateCurrentItem();
    bool TakeSelectedEntry();

    State& s_;
    Window& w_;
};

}  // namespace playback
