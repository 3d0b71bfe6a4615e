// Shared pieces of the outside-player tests: a fake host whose waits can take
// real time (for tests with real child processes), a scripted outside player
// served from this process, stub programs that record how they were started,
// and the Windows view of the per-user drive.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/fake/fake_host.h"
#include "platform/base/cp1251.h"
#include "platform/foreign/foreign.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "playback/WinampApi.h"

extern char** environ;

namespace winampside {

namespace fs = std::filesystem;

// Waits on the virtual clock; with realMs > 0 each wait also takes up to
// that much real time, so that child processes get time to run.
class PacedHost : public host::fake::FakeHost {
public:
    void SleepMs(unsigned ms) override {
        if (realMs_) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, realMs_)));
        FakeHost::SleepMs(ms);
        if (afterSleep_) afterSleep_();
    }
    void SetRealMs(unsigned ms) { realMs_ = ms; }
    // Runs after every wait (a test's way to react to what was started).
    void AfterSleep(std::function<void()> fn) { afterSleep_ = std::move(fn); }

private:
    unsigned realMs_ = 0;
    std::function<void()> afterSleep_;
};

inline fs::path DriveC() { return fs::path(kernel::HomeDir()) / "drive_c"; }

inline void WriteFile(const fs::path& p, const std::string& text, bool executable = false) {
    fs::create_directories(p.parent_path());
    fs::permissions(p.parent_path(), fs::perms::owner_all, fs::perm_options::add);
    if (fs::exists(p)) fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    if (executable) fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
}

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program that writes its arguments, one a line, to record (through a
// temporary file, so a reader never sees it half-written) and exits.
inline void WriteRecorder(const fs::path& program, const fs::path& record) {
    WriteFile(program,
              "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record.string() +
                  ".tmp'\nmv '" + record.string() + ".tmp' '" + record.string() + "'\n",
              true);
}

inline std::vector<std::string> Lines(const fs::path& p) {
    std::vector<std::string> lines;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A scripted outside player: a window of the outside player's class served
// by a thread of this process. It keeps a playlist count, a position that
// moves once playing, a volume, and the log of what reached it.
class FakePlayer {
public:
    struct Message {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const Message&) const = default;
    };

    // hung: every request waits until Release() and answers late.
    explicit FakePlayer(bool hung = false) : hung_(hung) {
        server_.Register(WINAMP_WINDOW_CLASS, "Winamp", [this](UINT m, WPARAM w, LPARAM l, std::string_view) {
            return Handle(m, w, l);
        });
        server_.SetVisible(true);
        server_.StartThread();
    }
    ~FakePlayer() {
        Release();
        server_.StopThread();
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    // The playlist counts one entry as soon as this file exists.
    void EntryWhenExists(const fs::path& p) {
        std::lock_guard<std::mutex> lock(mutex_);
        entryFile_ = p;
    }
    std::vector<Message> Log() {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }
    int Volume() {
        std::lock_guard<std::mutex> lock(mutex_);
        return volume_;
    }
    foreign::WindowServer& Server() { return server_; }

private:
    LRESULT Handle(UINT m, WPARAM w, LPARAM l) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (hung_) cv_.wait(lock, [this] { return released_; });
        log_.push_back({m, w, l});
        if (m == WM_COMMAND && w == WINAMP_COMMAND_PLAY) playing_ = true;
        if (m == WM_COMMAND && w == WINAMP_COMMAND_STOP) playing_ = false;
        if (m != WM_USER) return 0;
        switch (l) {
            case WINAMP_USER_CLEAR_PLAYLIST:
                entries_ = 0;
                return 0;
            case WINAMP_USER_PLAYLIST_LENGTH:
                if (!entryFile_.empty() && fs::exists(entryFile_)) entries_ = 1;
                return entries_;
            case WINAMP_USER_GET_POSITION:
                if (!playing_) return -1;
                position_ += 40;
                return position_;
            case WINAMP_USER_JUMP_TO_TIME:
                position_ = static_cast<LRESULT>(w);
                return 1;
            case WINAMP_USER_SET_VOLUME:
                volume_ = static_cast<int>(w);
                return 0;
        }
        return 0;
    }

    bool hung_;
    foreign::WindowServer server_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    std::vector<Message> log_;
    fs::path entryFile_;
    int entries_ = 0;
    bool playing_ = false;
    LRESULT position_ = 0;
    int volume_ = -1;
};

// The real stand-in started as its own process; ended (and reaped) at the end.
class StandIn {
public:
    explicit StandIn(const std::string& program) {
        std::string p = program;
        char* argv[] = {p.data(), nullptr};
        if (posix_spawn(&pid_, p.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    }
    ~StandIn() { Kill(); }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = 0;
};

// Real-time wait for the outside player's window (bounded).
inline HWND WaitForWindow(bool present) {
    for (int i = 0; i < 1000; ++i) {
        HWND w = foreign::FindWindowByClass(WINAMP_WINDOW_CLASS);
        if ((w != nullptr) == present) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return foreign::FindWindowByClass(WINAMP_WINDOW_CLASS);
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::SetCurrent(&host_);
        foreign::SetReplyTimeout(1000);
    }
    void TearDown() override {
        user::ResetForTests();
        host::SetCurrent(nullptr);
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& b : host_.MessageBoxes()) texts.push_back(b.params.text);
        return texts;
    }
    PacedHost host_;
};

}  // namespace winampside
