// The main window on the fake host for the player's benchmarks: the real
// resources and book, a generated disc as drive D:, real graphs into the
// sink named by VELLORA_AUDIO_SINK.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "book/BookTree.h"
#include "host/fake/fake_host.h"
#include "platform/base/cp1251.h"
#include "platform/com/com.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/dshow_internal.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "playback/MediaPlayer.h"
#include "tests/integration/book_tracks.h"

extern char** environ;

namespace playerbench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

inline bool Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A tone of `seconds` as a 44.1 kHz 128 kbit/s MP3 at `path`.
inline bool MakeMp3(const std::string& path, double seconds) {
    std::string wav = path + ".wav";
    bool ok = Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "wav", wav, "synth",
                   std::to_string(seconds), "sine", "440"}) &&
              Run({"lame", "--quiet", "-b", "128", wav, path});
    std::filesystem::remove(wav);
    return ok;
}

using booktracks::BookTracks;
using booktracks::HostPathOf;

inline HRESULT Hand(IUnknown* object, REFIID iid, void** out) {
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

// Drive D: at `disc`, COM, the graph's classes with a plain converter in
// place of the disc's filter, the disc root.
inline void PrepareSystem(host::fake::FakeHost& fake, const std::string& disc) {
    std::filesystem::create_directories(disc);
    setenv("VELLORA_DRIVES", ("D=" + disc).c_str(), 1);
    host::SetCurrent(&fake);
    CoInitialize(nullptr);
    dshow::RegisterBuiltinClasses();
    com::RegisterClass(CLSID_Orvoaudio, [](REFIID iid, void** out) {
        return Hand(static_cast<IBaseFilter*>(dshow::detail::MakeElementFilter("audioconvert")), iid, out);
    });
    theApp.discRoot = "D:";
    theMediaPlayer.useWinamp = 0;
}

}  // namespace playerbench
