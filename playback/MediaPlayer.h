// The one object that produces sound, with two back-ends chosen by
// useWinamp on every call: the outside player (Winamp, driven through its
// window messages) and a filter graph of our own with the disc's audio
// filter and the system's MP3 decoder in it.
//
// The program has exactly one instance, defined by the application (its
// construction order matters); this header only declares the class.
#pragma once

#include <string>

#include "platform/base/windef.h"
#include "platform/dshow/dshow.h"

class CMediaPlayer {
public:
    CMediaPlayer();
    ~CMediaPlayer();
    CMediaPlayer(const CMediaPlayer&) = delete;
    CMediaPlayer& operator=(const CMediaPlayer&) = delete;

    // path: full Windows path (cp1251). Winamp: always 0. Graph: 1 when the
    // graph was built and its time format set, else 0.
    int Open(const std::string& path, LONG drain, HWND owner);
    int Play();
    int Stop();
    // Milliseconds (Winamp: -1 while it is not playing); 0 when unknown.
    LONG GetPosition();
    // t in 100-nanosecond units. The graph is left stopped.
    LONG SetPosition(LONGLONG t);
    // x = log10(10 * volume) / 3; 1 is full volume, -infinity silence.
    void SetVolume(float x);
    // The own graph's playback rate, the pitch kept (1.0 normal): every new
    // graph's, and the open graph's at once when it can (1; also without a
    // graph). 0: the open graph cannot change to it (built at 1.0, so a new
    // one must be built), or the outside player plays (it has no rate).
    int SetRate(double rate);
    void CloseGraph();
    void DumpFilters();
    // Copies the backup of the outside player's settings file back over
    // winampIniPath (the backup stays); nothing when winampIniPath is empty.
    void RestoreWinampIni();

    // ---- finding, starting and installing the outside player ----------------------
    // 1 when an outside player's window exists at the end; may start one and
    // put the disc's settings file in place of its own.
    int EnsureWinamp();
    // The launch steps, each going on with the next when it fails.
    void LaunchRegisteredWinamp();
    void LaunchWinampAt(int step);
    // Backs up target and copies source over it; remembers target for the restore.
    void InstallWinampIni(const std::string& source, const std::string& target);

    // ---- state, in this order (read and set directly by the playback
    // controller, the main window and the Winamp management) ----------------
    IGraphBuilder* pGB = nullptr;
    IMediaSeeking* pMS = nullptr;
    IMediaControl* pMC = nullptr;
    IMediaEventEx* pME = nullptr;
    IBasicVideo* pBV = nullptr;
    IBasicAudio* pBA = nullptr;
    IVideoWindow* pVW = nullptr;
    IBaseFilter* pF = nullptr;
    ISampleGrabber* pGrab = nullptr;
    IBaseFilter* f_orvoaudio = nullptr;
    IBaseFilter* f_mpeg3dec = nullptr;
    LONG drainWindow = 0;
    std::string winampIniPath;
    std::string winampPath;
    LONG useWinamp = 1;
    std::string currentFile;
    LONG noVideoWindow = 0;
    // Why the last graph cannot be heard, in a few words: its build failed,
    // or it plays into no sound device. Empty when it can be heard.
    std::string graphFailure;

    // The disc's root folder (Windows path, no trailing backslash), where the
    // outside player's settings file and installation are taken from; empty:
    // the executable's folder, upper-cased, as the application computes it.
    std::string discRoot;

private:
    // ---- the outside player's window ---------------------------------------
    // The only two places that reach the outside player's window, looked up
    // anew on every call by its class.
    HWND FindWinampWindow();
    LRESULT SendToWinamp(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    // The one message box of this object ("Winamp closed!").
    void ShowWinampClosed();

    int OpenWithWinamp();
    std::string DiscRoot() const;
    // Puts the disc's settings in place, starts exe hidden and probes for its
    // window; true when found (and hidden).
    bool LaunchCandidate(const std::string& exe, int probes, DWORD pauseBeforeStart);
    int OpenGraph(HWND owner);

    // Set when a request to the outside player ran into the reply timeout;
    // cleared at the start of each operation.
    bool winampSilent_ = false;
    // The graph's volume in hundredths of a decibel, as last set; given to
    // every new graph before its file is rendered.
    LONG graphVolume_ = 0;
    // The graph's rate as last set; given to every new graph.
    double graphRate_ = 1.0;
};

// The one media player of the program (defined with the application object,
// app/Globals.cpp, for the order of construction).
extern CMediaPlayer theMediaPlayer;
