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

// The book's track paths in the order of its table of contents.
inline std::vector<std::string> BookTracks() {
    HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(TOC_RESOURCE_ID), MAKEINTRESOURCEA(TOC_RESOURCE_TYPE));
    if (!r) return {};
    const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, r)));
    std::string text(data, SizeofResource(nullptr, r));
    std::vector<std::string> tracks;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 4) {
            std::string tail = line.substr(line.size() - 4);
            for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (tail == ".mp3") tracks.push_back(line);
        }
        at = end + 1;
    }
    return tracks;
}

inline std::string HostPathOf(const std::string& discFolder, const std::string& rel) {
    std::string utf8 = cp1251::Cp1251ToUtf8(rel);
    for (char& c : utf8)
        if (c == '\\') c = '/';
    return discFolder + "/" + utf8;
}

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
