// The stand-in player as a process of its own, driven the way the system
// drives it: found by class name, told through window messages, fed files
// with the "/ADD" command line.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foreign/foreign.h"
#include "playback/WinampApi.h"
#include "standins/winamp/private.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Exit code, or -1 when the process did not end in time (it is killed then)
// or ended by a signal.
int WaitExit(pid_t pid, std::chrono::seconds bound = 10s) {
    auto end = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

bool Eventually(const std::function<bool()>& condition, std::chrono::seconds bound = 10s) {
    auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

HWND Window() { return foreign::FindWindowByClass(WINAMP_WINDOW_CLASS); }
LRESULT User(LPARAM code, WPARAM w = 0) { return foreign::Send(Window(), WM_USER, w, code); }
LRESULT Command(WPARAM id) { return foreign::Send(Window(), WM_COMMAND, id, 0); }

class WinampProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* tmp = std::getenv("VELLORA_TEST_TMP");
        suiteDir_ = new std::string(std::string(tmp ? tmp : "/tmp") + "/winamp-suite");
        fs::create_directories(*suiteDir_);
        // A three-second tone, long enough for a jump and short enough to end.
        std::string wav = *suiteDir_ + "/tone.wav";
        tone_ = new std::string(*suiteDir_ + "/tone.mp3");
        pid_t sox = Spawn({"sox", "-n", "-r", "44100", "-c", "1", wav, "synth", "3", "sine", "440"});
        if (sox < 0 || WaitExit(sox) != 0) return;
        pid_t lame = Spawn({"lame", "--quiet", "-b", "64", wav, *tone_});
        if (lame < 0 || WaitExit(lame) != 0) fs::remove(*tone_);
    }

    void SetUp() override {
        if (!fs::exists(*tone_)) GTEST_SKIP() << "sox and lame are needed to make a test MP3";
        dir_ = *suiteDir_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_ + "/run");
        fs::permissions(dir_ + "/run", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
        setenv("VELLORA_HOME", (dir_ + "/home").c_str(), 1);
        // The book as the system names it: drive D, Cyrillic folders.
        fs::create_directories(dir_ + "/disc/Глава 01");
        fs::copy_file(*tone_, dir_ + "/disc/Глава 01/01 Пролог.mp3");
        setenv("VELLORA_DRIVES", ("D=" + dir_ + "/disc").c_str(), 1);
    }

    void TearDown() override {
        if (Window()) Command(WINAMP_COMMAND_CLOSE);
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        unsetenv("VELLORA_DRIVES");
        fs::remove_all(dir_);
    }

    pid_t Start(std::vector<std::string> args, const std::string& exe = WINAMP_EXE) {
        args.insert(args.begin(), exe);
        pid_t pid = Spawn(args);
        EXPECT_GT(pid, 0);
        children_.push_back(pid);
        return pid;
    }
    // Starts the first instance and waits for its window.
    pid_t StartRunning(std::vector<std::string> args = {}, const std::string& exe = WINAMP_EXE) {
        pid_t pid = Start(std::move(args), exe);
        EXPECT_TRUE(Eventually([] { return Window() != nullptr; }));
        return pid;
    }
    int Finish(pid_t pid) {
        int rc = WaitExit(pid);
        std::erase(children_, pid);
        return rc;
    }
    size_t SocketCount() {
        size_t n = 0;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(dir_ + "/run/vellora/windows", ec)) n += e.is_socket();
        return n;
    }

    static std::string* suiteDir_;
    static std::string* tone_;
    std::string dir_;
    std::vector<pid_t> children_;
};
std::string* WinampProcess::suiteDir_ = nullptr;
std::string* WinampProcess::tone_ = nullptr;

}  // namespace

TEST_F(WinampProcess, AnswersEveryMessageOfTheInterface) {
    // The caller leaves the file unquoted, so it arrives in pieces; the case
    // of the components differs from the disc's.
    pid_t pid = StartRunning({"/ADD", "D:\\ГЛАВА", "01\\01", "пролог.mp3"});
    HWND w = Window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(fs::canonical(foreign::ExecutablePath(w)), fs::canonical(WINAMP_EXE));
    EXPECT_EQ(User(WINAMP_USER_PLAYLIST_LENGTH), 1);
    EXPECT_EQ(User(WINAMP_USER_GET_POSITION), -1);

    Command(WINAMP_COMMAND_PLAY);
    EXPECT_TRUE(Eventually([] { return User(WINAMP_USER_GET_POSITION) > 200; }));
    User(WINAMP_USER_JUMP_TO_TIME, 1500);
    EXPECT_TRUE(Eventually([] { return User(WINAMP_USER_GET_POSITION) >= 1500; }));

    for (int level : {0, 100, 255}) {
        User(WINAMP_USER_SET_VOLUME, static_cast<WPARAM>(level));
        EXPECT_EQ(User(WINAMP_PRIVATE_GET_VOLUME), level);
    }
    User(WINAMP_USER_SET_VOLUME, 1000);  // clamped
    EXPECT_EQ(User(WINAMP_PRIVATE_GET_VOLUME), 255);

    Command(WINAMP_COMMAND_STOP);
    EXPECT_EQ(User(WINAMP_USER_GET_POSITION), -1);

    // A track that reaches its end stops by itself.
    Command(WINAMP_COMMAND_PLAY);
    EXPECT_TRUE(Eventually([] { return User(WINAMP_USER_GET_POSITION) >= 0; }));
    User(WINAMP_USER_JUMP_TO_TIME, 2900);
    EXPECT_TRUE(Eventually([] { return User(WINAMP_USER_GET_POSITION) == -1; }));

    // Hidden from the start; both ways of hiding work.
    EXPECT_FALSE(foreign::IsVisible(w));
    foreign::Show(w, SW_SHOW);
    RECT r;
    ASSERT_TRUE(foreign::GetRect(w, &r));
    EXPECT_TRUE(foreign::SetPos(w, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_HIDEWINDOW));
    EXPECT_FALSE(foreign::IsVisible(w));
    foreign::Show(w, SW_SHOW);
    EXPECT_TRUE(foreign::Show(w, SW_HIDE));
    EXPECT_FALSE(foreign::IsVisible(w));

    User(WINAMP_USER_CLEAR_PLAYLIST);
    EXPECT_EQ(User(WINAMP_USER_PLAYLIST_LENGTH), 0);
    Command(WINAMP_COMMAND_PLAY);  // nothing to play
    EXPECT_EQ(User(WINAMP_USER_GET_POSITION), -1);

    Command(WINAMP_COMMAND_CLOSE);
    EXPECT_EQ(Finish(pid), 0);
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(SocketCount(), 0u);
}

TEST_F(WinampProcess, SecondInstanceHandsItsFileOverAndExits) {
    pid_t first = StartRunning();
    EXPECT_EQ(User(WINAMP_USER_PLAYLIST_LENGTH), 0);
    // Quoted whole, split in pieces, or a host path: each adds one entry.
    const std::vector<std::vector<std::string>> adds = {
        {"/ADD", "D:\\Глава 01\\01 Пролог.mp3"},
        {"/ADD", "D:\\глава", "01\\01", "ПРОЛОГ.MP3"},
        {"/ADD", dir_ + "/disc/Глава 01/01 Пролог.mp3"},
    };
    for (size_t i = 0; i < adds.size(); ++i) {
        EXPECT_EQ(Finish(Start(adds[i])), 0);
        EXPECT_EQ(User(WINAMP_USER_PLAYLIST_LENGTH), static_cast<LRESULT>(i + 1));
    }
    // Started again without a file, it leaves the running one alone.
    EXPECT_EQ(Finish(Start({})), 0);
    EXPECT_EQ(SocketCount(), 1u);
    // The handed-over path plays.
    Command(WINAMP_COMMAND_PLAY);
    EXPECT_TRUE(Eventually([] { return User(WINAMP_USER_GET_POSITION) > 200; }));
    Command(WINAMP_COMMAND_CLOSE);
    EXPECT_EQ(Finish(first), 0);
}

TEST_F(WinampProcess, EndsCleanlyOnSigterm) {
    pid_t pid = StartRunning({"/ADD", "D:\\Глава 01\\01 Пролог.mp3"});
    Command(WINAMP_COMMAND_PLAY);
    EXPECT_TRUE(Eventually([] { return User(WINAMP_USER_GET_POSITION) >= 0; }));
    kill(pid, SIGTERM);
    EXPECT_EQ(Finish(pid), 0);
    EXPECT_EQ(SocketCount(), 0u);
}

TEST_F(WinampProcess, ReadsTheStartVolumeFromItsSettingsFile) {
    struct Case {
        const char* fileName;
        const char* text;
        LRESULT volume;
    };
    const std::vector<Case> cases = {
        {"winamp.ini", "[Winamp]\r\nvolume=77\r\n", 77},
        {"WINAMP.INI", "[Winamp]\r\nvolume=12\r\n", 12},
        {nullptr, nullptr, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName ? c.fileName : "no settings");
        std::string wa = dir_ + "/wa";
        fs::remove_all(wa);
        fs::create_directories(wa);
        fs::copy_file(WINAMP_EXE, wa + "/winamp");
        if (c.fileName) std::ofstream(wa + "/" + c.fileName, std::ios::binary) << c.text;
        pid_t pid = StartRunning({}, wa + "/winamp");
        EXPECT_EQ(User(WINAMP_PRIVATE_GET_VOLUME), c.volume);
        Command(WINAMP_COMMAND_CLOSE);
        EXPECT_EQ(Finish(pid), 0);
    }
}

TEST_F(WinampProcess, SimultaneousStartsMakeOneInstance) {
    pid_t a = Start({"/ADD", "D:\\Глава 01\\01 Пролог.mp3"});
    pid_t b = Start({"/ADD", "D:\\Глава 01\\01 Пролог.mp3"});
    // One of the two hands over and exits; the other runs with both files.
    EXPECT_TRUE(Eventually([] { return User(WINAMP_USER_PLAYLIST_LENGTH) == 2; }));
    EXPECT_EQ(SocketCount(), 1u);
    pid_t runner = foreign::ProcessId(Window()) == a ? a : b;
    EXPECT_EQ(Finish(runner == a ? b : a), 0);
    Command(WINAMP_COMMAND_CLOSE);
    EXPECT_EQ(Finish(runner), 0);
}
