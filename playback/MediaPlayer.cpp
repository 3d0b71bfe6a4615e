#include "playback/MediaPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/foreign/foreign.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "playback/WinampApi.h"

namespace {

template <class T>
void ReleaseAndClear(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// How long the Winamp hand-over may take: the add process gets 5 s (looks
// every 300 ms), the playlist 5 s (looks every 100 ms). Past that the
// outside player is treated as gone, as when its window is missing; a file
// it cannot add would otherwise keep the GUI thread waiting for ever.
constexpr DWORD kAddProcessWaitMs = 5000;
// How long a graph waits for the filter's registration still running.
constexpr DWORD kRegistrationWaitMs = 10000;
constexpr int kPlaylistLooks = 50;

// The add command line: the executable and the file, both quoted (quotes in
// them escaped), so that a track path with blanks or quotes arrives as one
// argument, unchanged. A program name cannot hold a quote on the command
// line; such an executable is named as the module to start instead.
std::string AddCommandLine(const std::string& executable, const std::string& file, bool* named) {
    *named = executable.find('"') != std::string::npos;
    std::string program = executable;
    if (*named) {
        program = program.substr(program.find_last_of('\\') + 1);
        std::erase(program, '"');
    }
    return "\"" + program + "\" /ADD " + kernel::QuoteArgument(file);
}

}  // namespace

CMediaPlayer::CMediaPlayer() = default;

CMediaPlayer::~CMediaPlayer() {
    RestoreWinampIni();
    CloseGraph();
}

// ---- the outside player's window ------------------------------------------------

// A window that missed a reply stays silent for the rest of the operation:
// the window layer does not ask it again before its back-off has passed, so
// polling it further would only sleep. One that missed a few replies in a
// row is no longer found at all, and the next Open falls back to the graph.
HWND CMediaPlayer::FindWinampWindow() {
    if (winampSilent_) return nullptr;
    return FindWindowA(WINAMP_WINDOW_CLASS, nullptr);
}

LRESULT CMediaPlayer::SendToWinamp(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!window || winampSilent_) return 0;
    LRESULT reply = SendMessageA(window, msg, wParam, lParam);
    if (!foreign::Answering(window)) winampSilent_ = true;
    return reply;
}

void CMediaPlayer::ShowWinampClosed() { MessageBoxA(nullptr, "Winamp closed!", nullptr, MB_OK); }

// ---- Open --------------------------------------------------------------------------

int CMediaPlayer::Open(const std::string& path, LONG drain, HWND owner) {
    winampSilent_ = false;
    currentFile = path;
    drainWindow = drain;
    graphFailure.clear();
    return useWinamp ? OpenWithWinamp() : OpenGraph(owner);
}

int CMediaPlayer::OpenWithWinamp() {
    auto closed = [this] {
        ShowWinampClosed();
        useWinamp = 0;
        return 0;
    };
    HWND winamp = FindWinampWindow();
    if (!winamp) return closed();
    SendToWinamp(winamp, WM_USER, 0, WINAMP_USER_CLEAR_PLAYLIST);
    if (winampSilent_) return closed();

    // A player that was already running when we looked for it was never
    // started by us: hand the file over through its own executable.
    std::string executable = winampPath;
    if (executable.empty()) {
        std::string host = foreign::ExecutablePath(winamp);
        if (!host.empty()) executable = kernel::ToWindowsPath(host).value_or("");
    }

    bool named = false;
    std::string line = AddCommandLine(executable, currentFile, &named);
    // A writable buffer of at least 1024 characters; a longer line is not cut.
    std::vector<char> commandLine(std::max<std::size_t>(1024, line.size() + 1), '\0');
    std::copy(line.begin(), line.end(), commandLine.begin());
    STARTUPINFOA startup;
    startup.cb = 68;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process;
    // No way to hand the file over: the graph plays it from the next Open on,
    // rather than every later Open failing the same way.
    if (!CreateProcessA(named ? executable.c_str() : nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                        &process))
        return closed();
    DWORD code = 0;
    bool ended = false;
    for (DWORD waited = 0;; waited += 300) {
        if (!GetExitCodeProcess(process.hProcess, &code) || code != STILL_ACTIVE) {
            ended = true;
            break;
        }
        if (waited >= kAddProcessWaitMs) break;
        Sleep(300);
    }
    CloseHandle(process.hProcess);  // a child still running is reaped when it ends
    CloseHandle(process.hThread);
    if (!ended) return closed();

    winamp = FindWinampWindow();
    if (!winamp) return closed();
    for (int i = 0;; ++i) {
        if (i == kPlaylistLooks || winampSilent_) return closed();
        Sleep(100);
        if (SendToWinamp(winamp, WM_USER, 0, WINAMP_USER_PLAYLIST_LENGTH) >= 1) break;
    }
    return 0;
}

int CMediaPlayer::OpenGraph(HWND owner) {
    graphFailure = "the filter graph lacks an interface";
    auto fail = [this](const char* text) {
        OutputDebugStringA(text);
        CloseGraph();
        return 0;
    };
    auto failBecause = [&fail, this](const char* why, const char* text) {
        graphFailure = why;
        return fail(text);
    };
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IGraphBuilder, reinterpret_cast<void**>(&pGB))))
        return failBecause("no filter graph can be made (the sound system cannot start)",
                           " -- FAILED CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC, IID_IGraphBuilder, (void **)&pGB)\n");
    if (FAILED(pGB->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pMC))))
        return fail(" -- FAILED pGB->QueryInterface(IID_IMediaControl, (void **)&pMC)\n");
    if (FAILED(pGB->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pMS))))
        return fail(" -- FAILED pGB->QueryInterface(IID_IMediaSeeking, (void **)&pMS)\n");
    if (FAILED(pGB->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&pME))))
        return fail(" -- FAILED pGB->QueryInterface(IID_IMediaEventEx, (void **)&pME)\n");
    if (FAILED(pGB->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&pBV))))
        return fail(" -- FAILED pGB->QueryInterface(IID_IBasicVideo, (void **)&pBV)\n");
    if (FAILED(pGB->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&pVW))))
        return fail(" -- FAILED pGB->QueryInterface(IID_IVideoWindow, (void **)&pVW)\n");
    if (FAILED(pGB->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&pBA))))
        return fail(" -- FAILED pGB->QueryInterface(IID_IBasicAudio, (void **)&pBA)\n");
    // Every new graph starts at the volume last set, before the file is
    // rendered: not even the first buffer passes at another level.
    pBA->put_Volume(graphVolume_);
    // And at the rate last set: its first seek carries it.
    if (graphRate_ != 1.0) pMS->SetRate(graphRate_);
    if (FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&pF))))
        return fail(" -- FAILED CoCreateInstance(CLSID_SampleGrabber, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, "
                    "(LPVOID *)&pF)\n");
    if (FAILED(pF->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&pGrab))))
        return fail(" -- FAILED pF->QueryInterface(IID_ISampleGrabber, (void **)&pGrab)\n");
    auto makeDiscFilter = [this] {
        return CoCreateInstance(CLSID_Orvoaudio, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&f_orvoaudio));
    };
    HRESULT discFilter = makeDiscFilter();
    // The filter's registration starts with the player and nobody waits for
    // it; on a slow first start (a new GStreamer registry, a slow disc) a
    // Play soon after the window appears can come before it has finished,
    // so the filter counts as missing only once that program has ended.
    if (FAILED(discFilter) && !kernel::WaitForStartedPrograms(0) &&
        kernel::WaitForStartedPrograms(kRegistrationWaitMs))
        discFilter = makeDiscFilter();
    if (FAILED(discFilter))
        return failBecause("the disc's audio filter orvoaudio.ax is not registered",
                           " -- FAILED CoCreateInstance(CLSID_Orvoaudio, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, "
                    "(LPVOID *)&f_orvoaudio)\n");
    pGB->AddFilter(f_orvoaudio, u"orvo audio");
    if (FAILED(CoCreateInstance(CLSID_mpeg3dec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&f_mpeg3dec))))
        return failBecause("no MP3 decoder", " -- FAILED CoCreateInstance(CLSID_mpeg3dec, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, "
                    "(LPVOID *)&f_mpeg3dec)\n");
    pGB->AddFilter(f_mpeg3dec, u"mpeg3decoder");

    // A path that does not fit leaves the buffer empty and the render fails.
    WCHAR widePath[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, currentFile.c_str(), -1, widePath, MAX_PATH);
    if (FAILED(pGB->RenderFile(widePath, nullptr))) {
        graphFailure = "the file cannot be rendered (not MPEG audio, or the sound output failed)";
        return 0;
    }

    DumpFilters();

    noVideoWindow = 0;
    if (FAILED(pVW->put_MessageDrain(static_cast<OAHWND>(drainWindow)))) noVideoWindow = 1;
    if (noVideoWindow == 0) {
        pVW->put_AutoShow(OATRUE);
        pVW->put_Owner(reinterpret_cast<OAHWND>(owner));
        pVW->put_WindowStyle(static_cast<LONG>(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
        RECT client;
        GetClientRect(owner, &client);
        pVW->SetWindowPosition(client.left, client.top, client.right - client.left, client.bottom - client.top);
        pVW->SetWindowForeground(OATRUE);
    }

    graphFailure = "the graph cannot be positioned";
    if (pMS->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME) != S_OK) return 0;
    if (FAILED(pMS->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME))) return 0;
    graphFailure = dshow::PlaysToNoDevice(pGB) ? "no sound output device was found" : "";
    return 1;
}

// ---- transport ---------------------------------------------------------------------

int CMediaPlayer::Play() {
    if (useWinamp) {
        winampSilent_ = false;
        HWND winamp = FindWinampWindow();
        if (!winamp) return 0;
        LRESULT before = SendToWinamp(winamp, WM_USER, 0, WINAMP_USER_GET_POSITION);
        if (winampSilent_) return 0;
        SendToWinamp(winamp, WM_COMMAND, WINAMP_COMMAND_PLAY, 0);
        for (int i = 0; i < 50 && !winampSilent_; ++i) {
            Sleep(50);
            if (SendToWinamp(winamp, WM_USER, 0, WINAMP_USER_GET_POSITION) != before) break;
        }
        return 0;
    }
    if (!pMC) return 0;
    return SUCCEEDED(pMC->Run()) ? 1 : 0;
}

int CMediaPlayer::Stop() {
    if (useWinamp) {
        winampSilent_ = false;
        if (HWND winamp = FindWinampWindow()) SendToWinamp(winamp, WM_COMMAND, WINAMP_COMMAND_STOP, 0);
        return 0;
    }
    if (!pMC) return 0;
    return SUCCEEDED(pMC->Stop()) ? 1 : 0;
}

LONG CMediaPlayer::GetPosition() {
    if (useWinamp) {
        winampSilent_ = false;
        HWND winamp = FindWinampWindow();
        return winamp ? static_cast<LONG>(SendToWinamp(winamp, WM_USER, 0, WINAMP_USER_GET_POSITION)) : 0;
    }
    LONGLONG current = 0, stop = 0;
    if (!pMS || FAILED(pMS->GetPositions(&current, &stop))) return 0;
    return static_cast<LONG>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(current / 10000)));
}

LONG CMediaPlayer::SetPosition(LONGLONG t) {
    if (useWinamp) {
        winampSilent_ = false;
        HWND winamp = FindWinampWindow();
        if (!winamp) return 0;
        auto ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t / 10000));
        return static_cast<LONG>(SendToWinamp(winamp, WM_USER, ms, WINAMP_USER_JUMP_TO_TIME));
    }
    if (!pMC || FAILED(pMC->Stop()) || !pMS) return 0;
    LONGLONG current = t;
    return SUCCEEDED(pMS->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning))
               ? 1
               : 0;
}

void CMediaPlayer::SetVolume(float x) {
    if (useWinamp) {
        winampSilent_ = false;
        if (HWND winamp = FindWinampWindow()) {
            const float e = 3 * x;  // 10^(3x) is 10 x volume
            double level = std::isnan(e) ? 0.0 : std::pow(10.0, static_cast<double>(e)) * 0.255;
            if (!(level < 255.0)) level = 255.0;
            SendToWinamp(winamp, WM_USER, static_cast<WPARAM>(level), WINAMP_USER_SET_VOLUME);
        }
    }
    // Volume 0 gives x = -infinity: the interface's silence.
    double hdb = static_cast<double>(x) * 10000 - 10000;
    LONG value = -10000;
    if (std::isfinite(hdb) && hdb > -10000) value = hdb >= 0 ? 0 : static_cast<LONG>(hdb);
    graphVolume_ = value;
    if (pBA) pBA->put_Volume(value);
}

int CMediaPlayer::SetRate(double rate) {
    graphRate_ = rate;
    if (useWinamp) return 0;
    if (!pMS) return 1;
    return SUCCEEDED(pMS->SetRate(rate)) ? 1 : 0;
}

void CMediaPlayer::CloseGraph() {
    if (pMC) pMC->Stop();
    if (pVW) {
        pVW->put_Visible(OAFALSE);
        pVW->put_Owner(0);
    }
    ReleaseAndClear(pMC);
    ReleaseAndClear(pMS);
    ReleaseAndClear(pME);
    ReleaseAndClear(pBA);
    ReleaseAndClear(pBV);
    ReleaseAndClear(pVW);
    ReleaseAndClear(pF);
    ReleaseAndClear(pGrab);
    ReleaseAndClear(f_orvoaudio);
    ReleaseAndClear(f_mpeg3dec);
    ReleaseAndClear(pGB);
}

void CMediaPlayer::DumpFilters() {
    if (!pGB) return;
    IEnumFilters* filters = nullptr;
    if (FAILED(pGB->EnumFilters(&filters)) || !filters) return;
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        FILTER_INFO info;
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
            char name[256] = {};
            WideCharToMultiByte(CP_ACP, 0, info.achName, -1, name, sizeof name, nullptr, nullptr);
            OutputDebugStringA(name);
            if (info.pGraph) info.pGraph->Release();
        }
        OutputDebugStringA("\n");
        filter->Release();
    }
    filters->Release();
}
