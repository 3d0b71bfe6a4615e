#include "app/DesktopMedia.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/PlayerDlg.h"
#include "book/BookTree.h"
#include "book/TocParser.h"
#include "host/host.h"
#include "platform/base/cp1251.h"
#include "platform/dshow/dshow.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

namespace {

constexpr std::int64_t kFrameMs = 40;

// What the last publication was made from, so that a message that changed
// nothing costs a few comparisons only.
struct Raw {
    host::PlaybackStatus status = host::PlaybackStatus::Stopped;
    std::string trackPath, trackTitle, chapterTitle;
    std::int32_t range = -1, resumePosition = 0, volume = 0;
    double rate = 1.0;
    bool operator==(const Raw&) const = default;
};

struct Published {
    const CPlayerDlg* window = nullptr;
    host::MediaState state;
    std::int32_t resumePosition = 0;
    bool artSent = false;
    Raw raw;
};
Published& Last() {
    static Published last;
    return last;
}

// The book's author: the second line of the credits resource (400/300),
// empty when the book has none.
const std::string& Author() {
    static const std::string author = [] {
        std::string text;
        HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(300), MAKEINTRESOURCEA(TOC_RESOURCE_TYPE));
        if (!resource) return text;
        HGLOBAL handle = LoadResource(nullptr, resource);
        if (const char* data = static_cast<const char*>(LockResource(handle))) {
            const char* position = data;
            const char* end = data + SizeofResource(nullptr, resource);
            std::string_view line;
            if (toc::ReadLine(position, end, line) && toc::ReadLine(position, end, line))
                text = cp1251::Cp1251ToUtf8(line);
        }
        GlobalUnlock(handle);
        return text;
    }();
    return author;
}

// The window whose track names the sound stream, while it exists.
CPlayerDlg* g_titled = nullptr;
std::string TitleOfTrack() { return g_titled ? cp1251::Cp1251ToUtf8(g_titled->trackTitle) : std::string(); }

CSkinElement* Loaded(CPlayerDlg& dlg) {
    CSkinElement* thumb = dlg.FindElement("SongPositionMover");
    return thumb && thumb->currentImage ? thumb : nullptr;
}

host::PlaybackStatus StatusOf(CPlayerDlg& dlg) {
    if (!Loaded(dlg)) return host::PlaybackStatus::Stopped;
    return dlg.paused == 1 ? host::PlaybackStatus::Paused : host::PlaybackStatus::Playing;
}

// A D-Bus object path element per track: the FNV-1a hash of its disc path.
std::string TrackIdOf(const std::string& path) {
    if (path.empty()) return {};
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : path) h = (h ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Runs a skin button's action as its release would, with the repaint the
// pointer handler does after it.
void PressButton(CPlayerDlg& dlg, const char* name) {
    CSkinElement* button = dlg.FindElement(name);
    if (!button) return;
    dlg.RunCommand(*button);
    dlg.Compose();
}

// A click on the position track at the place of the position: the thumb
// goes there, then the same seek runs.
void SeekToFrames(CPlayerDlg& dlg, std::int64_t frames) {
    CSkinElement* thumb = Loaded(dlg);
    if (!thumb) return;
    if (frames < 0) frames = 0;
    if (frames > INT32_MAX) frames = INT32_MAX;
    thumb->value = static_cast<std::int32_t>(frames);
    skin::PlaceFromValue(*thumb);
    thumb->dirty = 1;
    if (thumb->link >= 0 && thumb->link < dlg.elements().GetSize()) dlg.elements().ElementAt(thumb->link).dirty = 1;
    dlg.SeekTo(thumb->value);
    dlg.Compose();
}

// The end of a drag of the volume thumb at the given value.
void SetVolumeTo(CPlayerDlg& dlg, std::int64_t value) {
    CSkinElement* thumb = dlg.FindElement("VolumeSliderMover");
    if (value < 0) value = 0;
    if (value > 100) value = 100;
    if (thumb) {
        thumb->value = static_cast<std::int32_t>(value * thumb->range / 100);
        skin::PlaceFromValue(*thumb);
        thumb->dirty = 1;
        dlg.SetVolume(thumb->value);
    } else {
        dlg.SetVolume(static_cast<std::int32_t>(value));
    }
    dlg.Compose();
}

void RaiseWindow(CPlayerDlg& dlg) {
    if (dlg.IsIconic()) dlg.ShowWindow(SW_RESTORE);
    if (CSkinElement* size = dlg.FindElement("SwitchSizeButton"); size && size->value != 0) PressButton(dlg, size->name.c_str());
    dlg.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    dlg.SetFocus();
}

// The book plate for the desktop's picture of the player, as it lies.
void SendArt(CPlayerDlg& dlg, host::WindowId id) {
    CSkinElement* plate = dlg.FindElement("BookNameBack");
    if (!plate || !plate->normalImage || plate->width <= 0 || plate->height <= 0) return;
    host::Current().SetMediaArt(id, host::SurfaceView{plate->normalImage, plate->width, plate->height, plate->width * 4});
}

}  // namespace

void RunDesktopCommand(CPlayerDlg& dlg, WPARAM command, LPARAM argument) {
    using C = host::MediaCommand;
    const auto status = StatusOf(dlg);
    switch (static_cast<C>(command)) {
        case C::Play:
            if (status != host::PlaybackStatus::Playing) PressButton(dlg, "PlayButton");
            break;
        case C::Pause:
            if (status == host::PlaybackStatus::Playing) PressButton(dlg, "PauseButton");
            break;
        case C::PlayPause:
            PressButton(dlg, status == host::PlaybackStatus::Playing ? "PauseButton" : "PlayButton");
            break;
        case C::Stop: PressButton(dlg, "StopButton"); break;
        case C::Next: PressButton(dlg, "NextButton"); break;
        case C::Previous: PressButton(dlg, "PrevButtonRed"); break;
        case C::SetPosition: SeekToFrames(dlg, static_cast<std::int64_t>(argument) / kFrameMs); break;
        case C::SetVolume: SetVolumeTo(dlg, static_cast<std::int64_t>(argument)); break;
        case C::Raise: RaiseWindow(dlg); break;
        case C::Quit: PressButton(dlg, "CloseButton"); break;
    }
}

void ForgetDesktopWindow(CPlayerDlg& dlg) {
    if (g_titled == &dlg) g_titled = nullptr;
    if (Last().window == &dlg) Last() = Published{};
}

void PublishDesktopState(CPlayerDlg& dlg, bool readPosition) {
    if (!dlg.GetSafeHwnd()) {
        ForgetDesktopWindow(dlg);
        return;
    }
    if (!g_titled) {
        g_titled = &dlg;
        dshow::SetStreamTitleSource(TitleOfTrack);
    }
    if (!dlg.bookTree || !dlg.bookTree->GetSafeHwnd()) return;
    const host::WindowId id = user::HostWindowOf(dlg.GetSafeHwnd());
    if (!id) return;
    Published& last = Last();
    if (last.window != &dlg) last = Published{&dlg, {}, 0, false, {}};

    // What the state is made of, before any text is converted: a message
    // that changed none of it (most do not) costs these comparisons only.
    CSkinElement* loaded = Loaded(dlg);
    Raw& raw = last.raw;
    const host::PlaybackStatus status = StatusOf(dlg);
    const std::int32_t range = loaded ? loaded->range : -1;
    if (raw.status == status && raw.trackPath == dlg.trackPath && raw.trackTitle == dlg.trackTitle &&
        raw.chapterTitle == dlg.chapterTitle && raw.range == range && raw.resumePosition == dlg.resumePosition &&
        raw.volume == dlg.volume && raw.rate == dlg.controller.PlayingRate() && !readPosition && last.artSent)
        return;
    raw = Raw{status,          dlg.trackPath, dlg.trackTitle, dlg.chapterTitle, range, dlg.resumePosition,
              dlg.volume,      dlg.controller.PlayingRate()};

    host::MediaState s;
    s.identity = "Vellora";
    s.instance = dlg.bookCode;
    s.status = StatusOf(dlg);
    s.trackId = TrackIdOf(dlg.trackPath);
    s.title = cp1251::Cp1251ToUtf8(dlg.trackTitle);
    s.album = cp1251::Cp1251ToUtf8(dlg.chapterTitle);
    s.artist = Author();
    if (CSkinElement* thumb = Loaded(dlg)) {
        s.lengthMs = std::int64_t{thumb->range} * kFrameMs;
        s.canSeek = true;
    }
    // The position is read from the player only when something moved it (a
    // start, a seek) or at the read-out's beat; in between the host counts
    // on from the last one.
    s.rate = dlg.controller.PlayingRate();
    const bool moved = s.status != last.state.status || s.trackId != last.state.trackId ||
                       dlg.resumePosition != last.resumePosition || s.rate != last.state.rate;
    last.resumePosition = dlg.resumePosition;
    if (s.status == host::PlaybackStatus::Playing)
        s.positionMs = moved || readPosition ? std::int64_t{dlg.GetPlayPosition()} * kFrameMs : last.state.positionMs;
    else if (s.status == host::PlaybackStatus::Paused)
        s.positionMs = std::int64_t{dlg.resumePosition} * kFrameMs;
    s.volume = dlg.volume;
    s.canGoNext = s.canGoPrevious = !dlg.trackPath.empty();

    if (!last.artSent) {
        SendArt(dlg, id);
        last.artSent = true;
    }
    if (s == last.state) return;
    last.state = s;
    host::Current().SetMediaState(id, s);
}

bool ClaimBook() {
    // The book is its catalogue code, the first line of the table of contents.
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(TOC_RESOURCE_ID), MAKEINTRESOURCEA(TOC_RESOURCE_TYPE));
    if (!resource) return true;
    HGLOBAL handle = LoadResource(nullptr, resource);
    const char* data = static_cast<const char*>(LockResource(handle));
    std::string code;
    if (data) {
        const char* position = data;
        std::string_view line;
        if (toc::ReadLine(position, data + SizeofResource(nullptr, resource), line)) code = line;
    }
    GlobalUnlock(handle);
    if (code.empty()) return true;
    return host::Current().ClaimInstance(cp1251::Cp1251ToUtf8(code));
}
