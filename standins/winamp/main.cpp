// A small outside player: a window of class "Winamp v1.x" that other
// processes find and drive with window messages, a playlist played with
// GStreamer, and the "/ADD <file>" command line that hands a file to the
// running instance.
#include <gst/gst.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foreign/foreign.h"
#include "playback/WinampApi.h"
#include "standins/winamp/core.h"
#include "standins/winamp/player.h"
#include "standins/winamp/private.h"

namespace {

volatile std::sig_atomic_t g_quit = 0;

void OnSignal(int) { g_quit = 1; }

void Debug(const char* format, ...) {
    if (!std::getenv("VELLORA_DEBUG")) return;
    va_list args;
    va_start(args, format);
    std::fputs("winamp: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

std::string OwnFolder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

// The settings file beside the executable, whatever the case of its name.
int StartVolume() {
    std::string folder = OwnFolder();
    std::string path = folder + "/" + WINAMP_SETTINGS_FILE;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            if (strcasecmp(e.path().filename().c_str(), WINAMP_SETTINGS_FILE) == 0) path = e.path().string();
    std::ifstream in(path, std::ios::binary);
    if (!in) return 255;
    std::ostringstream text;
    text << in.rdbuf();
    return winamp::VolumeFromSettings(text.str()).value_or(255);
}

class Instance {
public:
    explicit Instance(std::vector<std::string> playlist) : playlist_(std::move(playlist)) {
        player_.SetVolume(StartVolume());
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, std::string_view data) {
        if (msg == WM_USER) {
            switch (lParam) {
                case WINAMP_USER_CLEAR_PLAYLIST:
                    player_.Stop();
                    playlist_.clear();
                    current_ = 0;
                    return 0;
                case WINAMP_USER_PLAYLIST_LENGTH:
                    return static_cast<LRESULT>(playlist_.size());
                case WINAMP_USER_GET_POSITION:
                    return static_cast<LRESULT>(player_.PositionMs());
                case WINAMP_USER_JUMP_TO_TIME:
                    return player_.Seek(static_cast<std::int64_t>(static_cast<std::int32_t>(wParam))) ? 0 : -1;
                case WINAMP_USER_SET_VOLUME:
                    player_.SetVolume(static_cast<int>(std::min<WPARAM>(wParam, 255)));
                    return 0;
                case WINAMP_PRIVATE_ADD_FILE:
                    if (data.empty()) return 0;
                    playlist_.emplace_back(data);
                    Debug("added %s", playlist_.back().c_str());
                    return 1;
                case WINAMP_PRIVATE_GET_VOLUME:
                    return player_.Volume();
            }
            return 0;
        }
        if (msg == WM_COMMAND) {
            switch (wParam) {
                case WINAMP_COMMAND_PLAY:
                    PlayCurrent();
                    return 0;
                case WINAMP_COMMAND_STOP:
                    player_.Stop();
                    return 0;
                case WINAMP_COMMAND_CLOSE:
                    g_quit = 1;
                    return 0;
            }
            return 0;
        }
        if (msg == WM_CLOSE) g_quit = 1;
        return 0;
    }

    int EventFd() const { return player_.EventFd(); }

    // Moves on to the next entry when the current one has ended.
    void Tick() {
        if (!player_.Ended()) return;
        if (current_ + 1 < playlist_.size()) {
            ++current_;
            PlayCurrent();
        }
    }

    void Shutdown() { player_.Stop(); }

private:
    void PlayCurrent() {
        if (current_ >= playlist_.size()) return;
        if (!player_.Start(playlist_[current_])) Debug("cannot play %s", playlist_[current_].c_str());
    }

    winamp::Player player_;
    std::vector<std::string> playlist_;
    std::size_t current_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> playlist;
    if (auto added = winamp::AddedFile(args)) {
        auto host = winamp::ResolvePath(*added);
        if (!host) Debug("no drive for %s", added->c_str());
        playlist.push_back(host ? *host : *added);
    }

    // One start at a time decides between handing over and running, so two
    // starts at the same moment never make two instances.
    int lock = -1;
    if (auto dir = foreign::WindowDirectory(true)) {
        lock = open((*dir + "/winamp.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock >= 0) flock(lock, LOCK_EX);
    }

    // A running instance takes the file; this process only hands it over.
    // It has no window to keep answering, so it waits longer for the reply
    // than the player does: a busy instance must not make a second one.
    foreign::SetReplyTimeout(1000);
    if (HWND running = foreign::FindWindowByClass(WINAMP_WINDOW_CLASS)) {
        if (playlist.empty()) return 0;
        if (foreign::SendWithData(running, WM_USER, 0, WINAMP_PRIVATE_ADD_FILE, playlist.front()) == 1) {
            Debug("handed %s to pid %lld", playlist.front().c_str(), static_cast<long long>(foreign::ProcessId(running)));
            return 0;
        }
        Debug("the running instance did not take the file; running on my own");
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;  // no SA_RESTART: the wait below returns at once
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // The quitting signals are let through only inside the main loop's wait
    // (so one that comes just before it is not missed), and never to the
    // threads GStreamer starts, which inherit this mask.
    sigset_t quitSignals, during;
    sigemptyset(&quitSignals);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&quitSignals, sig);
    sigprocmask(SIG_BLOCK, &quitSignals, &during);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigdelset(&during, sig);

    gst_init(nullptr, nullptr);
    int rc = 0;
    {
        Instance instance(std::move(playlist));
        foreign::WindowServer window;
        if (window.Register(WINAMP_WINDOW_CLASS, "Winamp",
                            [&](UINT m, WPARAM w, LPARAM l, std::string_view d) { return instance.Handle(m, w, l, d); })) {
            window.SetRect(RECT{0, 0, 275, 116});
            if (lock >= 0) close(lock);  // found from now on
            lock = -1;
            Debug("running as pid %d at %s", static_cast<int>(getpid()), window.SocketPath().c_str());
            // Sleeps until a message arrives, the pipeline reports, or a
            // signal comes: nothing wakes the process while it plays or
            // idles.
            std::vector<pollfd> fds;
            while (!g_quit) {
                fds.clear();
                if (instance.EventFd() >= 0) fds.push_back({instance.EventFd(), POLLIN, 0});
                const std::size_t pipeline = fds.size();
                for (int fd : window.PollFds()) fds.push_back({fd, POLLIN, 0});
                int n = ppoll(fds.data(), fds.size(), nullptr, &during);
                if (n <= 0) continue;
                bool request = false;
                for (std::size_t i = pipeline; i < fds.size(); ++i) request = request || fds[i].revents;
                if (request) window.Poll(0);
                if (pipeline > 0 && fds[0].revents) instance.Tick();
            }
            Debug("closing");
        } else {
            rc = 1;
        }
        instance.Shutdown();
    }
    gst_deinit();
    return rc;
}
