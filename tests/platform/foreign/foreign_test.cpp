/*
 * Checks finding another program's window by class name and talking to it over Unix sockets in the
 * windows folder below the runtime folder. A WindowServer registers a class, which puts a socket
 * file there; FindWindowByClass turns that file into a handle, and Send, GetRect, SetPos and the
 * rest ask the peer through that handle. Peers are a server on a thread, a forked child, or a bare
 * socket that stays silent or answers rubbish. The folder comes from the environment and the reply
 * timeout is global, so the fixture sets both before a test registers or looks up anything.
 */
#include "platform/foreign/foreign.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace foreign;

namespace {

// Every test gets a runtime folder of its own, so sockets never leak
// between tests.
class ForeignTest : public ::testing::Test {
protected:
    // mkdtemp writes the unique name over the X's in tmpl itself, so root_ is taken from tmpl only
    // afterwards. The 300 ms timeout is what the time limits computed from ReplyTimeout() below
    // work out from.
    void SetUp() override {
        const char* base = std::getenv("VELLORA_TEST_TMP");
        std::string tmpl = std::string(base ? base : "/tmp") + "/foreign.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        UseRuntime(root_ + "/run");
        SetReplyTimeout(300);
    }
    // The timeout would outlast the fixture, so it is set again here. Socket files left by bare
    // sockets go with the folder, and the error code keeps a failed removal from throwing.
    void TearDown() override {
        SetReplyTimeout(1000);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The explicit chmod is needed because create_directories leaves the mode to the umask. Call
    // this before registering or finding, since the windows folder is derived from the variable.
    void UseRuntime(const std::string& dir) {
        fs::create_directories(dir);
        chmod(dir.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    // Reads the variable on each call, so it follows UseRuntime within a test. The variable must
    // be set, as a null from getenv cannot become a string.
    std::string WindowsDir() { return std::getenv("XDG_RUNTIME_DIR") + std::string("/vellora/windows"); }
    // A missing folder gives an empty list, because the error code turns the iteration into an
    // empty one instead of an exception.
    std::vector<std::string> Sockets() {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(WindowsDir(), ec)) out.push_back(e.path().filename().string());
        return out;
    }
    std::string root_;
};

// Records what the handler saw.
struct Seen {
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // A copy, because the handler gets only a view of the bytes.
    std::string data;
};

// Measures the call after it has returned and does not interrupt it: a call that never returns
// hangs the test rather than failing it.
bool ReturnsWithin(std::chrono::seconds bound, const std::function<void()>& call) {
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::steady_clock::now() - start < bound;
}

// A socket in the window directory that accepts connections (the kernel
// does that for it) but never answers.
int ListenSilently(const std::string& path) {
    // The folder must exist already, and the path must fit sun_path, since snprintf cuts a longer
    // one. The caller closes the descriptor; the socket file stays until the folder is removed.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST_F(ForeignTest, FindSendAndWindowStateAgainstAServer) {
    // The long folder makes the socket path exceed what a socket address holds.
    for (std::string runtime : {root_ + "/run", root_ + "/" + std::string(120, 'r')}) {
        SCOPED_TRACE(runtime);
        UseRuntime(runtime);
        Seen seen;
        WindowServer server;
        // The handler runs on the server's thread, so the test reads seen only after Send has
        // brought back its reply. The result of -1 shows that a negative value survives the trip
        // and differs from the 0 of a failed Send.
        ASSERT_TRUE(server.Register("Winamp v1.x", "Winamp", [&](UINT m, WPARAM w, LPARAM l, std::string_view d) {
            seen = {m, w, l, std::string(d)};
            return static_cast<LRESULT>(-1);
        }));
        server.SetExecutablePath("/opt/\xD0\x93/winamp");
        server.SetRect(RECT{10, 20, 110, 70});
        server.StartThread();
        struct stat st {};
        ASSERT_EQ(stat(WindowsDir().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        // The other case of the letters is deliberate: class names match without regard to it.
        HWND w = FindWindowByClass("WINAMP V1.X");
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(IsForeignWindow(w));
        EXPECT_EQ(FindWindowByClass("Winamp v1.x"), w);  // the same window keeps its handle
        EXPECT_EQ(FindWindowByClass("Winamp v2.x"), nullptr);
        EXPECT_EQ(ProcessId(w), getpid());

        EXPECT_EQ(Send(w, WM_USER, 7, 105), -1);
        EXPECT_EQ(seen.msg, WM_USER);
        EXPECT_EQ(seen.wParam, 7u);
        EXPECT_EQ(seen.lParam, 105);
        // The length is given as 3 so that the zero byte in the middle is part of the data; a
        // plain literal would end at "a".
        EXPECT_EQ(SendWithData(w, WM_COMMAND, 40045, -2, std::string("a\0b", 3)), -1);
        EXPECT_EQ(seen.data, std::string("a\0b", 3));
        EXPECT_EQ(seen.lParam, -2);

        EXPECT_EQ(ExecutablePath(w), "/opt/\xD0\x93/winamp");
        RECT r;
        ASSERT_TRUE(GetRect(w, &r));
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.bottom, 70);
        EXPECT_FALSE(IsVisible(w));
        // Show returns whether the window was visible before the call, not whether it worked:
        // false here, true for the SW_HIDE further down.
        EXPECT_FALSE(Show(w, SW_SHOW));  // was hidden
        EXPECT_TRUE(IsVisible(w));
        EXPECT_TRUE(SetPos(w, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_HIDEWINDOW));
        EXPECT_FALSE(server.Visible());
        // SWP_NOSIZE makes the zero width and height count for nothing. The window was 10 to 110,
        // so 100 wide, and moving its left edge to -5 puts the right one at 95.
        EXPECT_TRUE(SetPos(w, -5, 6, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW));
        ASSERT_TRUE(GetRect(w, &r));
        EXPECT_EQ(r.left, -5);
        EXPECT_EQ(r.top, 6);
        EXPECT_EQ(r.right, 95);  // size kept
        EXPECT_TRUE(server.Visible());
        EXPECT_TRUE(Show(w, SW_HIDE));
        EXPECT_FALSE(server.Visible());

        server.StopThread();
        server.Unregister();
        EXPECT_TRUE(Sockets().empty());
        EXPECT_EQ(FindWindowByClass("Winamp v1.x"), nullptr);
        EXPECT_EQ(Send(w, WM_USER, 0, 124), 0);  // the old handle answers nothing
    }
}

TEST_F(ForeignTest, HandlesThatAreNotForeignAnswerNothing) {
    int local = 0;
    // No window, a pointer of this process, and a number above kHandleBase that no lookup has
    // returned.
    for (HWND w : {static_cast<HWND>(nullptr), reinterpret_cast<HWND>(&local),
                   reinterpret_cast<HWND>(kHandleBase + 999999)}) {
        EXPECT_FALSE(IsForeignWindow(w));
        EXPECT_EQ(Send(w, WM_USER, 0, 124), 0);
        RECT r;
        EXPECT_FALSE(GetRect(w, &r));
        EXPECT_FALSE(SetPos(w, 0, 0, 0, 0, SWP_HIDEWINDOW));
        EXPECT_EQ(ExecutablePath(w), "");
    }
    EXPECT_EQ(FindWindowByClass(nullptr), nullptr);
    EXPECT_EQ(FindWindowByClass("Winamp v1.x"), nullptr);  // no directory yet
}

TEST_F(ForeignTest, PeerThatNeverAnswersCostsAtMostTheTimeout) {
    // No WindowServer registers here, so the folder has to be created before the bare socket can
    // be bound in it.
    ASSERT_TRUE(WindowDirectory(true));
    int fd = ListenSilently(WindowsDir() + "/" + SocketFileName("Hung", getpid(), 900));
    ASSERT_GE(fd, 0);
    HWND w = FindWindowByClass("Hung");
    ASSERT_NE(w, nullptr);
    // Starts at 1 so that the 0 checked below must have come from Send.
    LRESULT result = 1;
    EXPECT_TRUE(ReturnsWithin(std::chrono::seconds(5), [&] { result = Send(w, WM_USER, 0, 105); }));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(ReturnsWithin(std::chrono::seconds(5), [&] { EXPECT_EQ(ExecutablePath(w), ""); }));
    close(fd);
}

// A peer that stops answering costs one reply timeout per back-off, not one
// per message, and is no longer found after a few misses.
TEST_F(ForeignTest, PeerThatStopsAnsweringIsAskedAgainOnlyAfterABackoff) {
    enum class Peer { AcceptsAndNeverAnswers, StoppedProcess };
    for (Peer kind : {Peer::AcceptsAndNeverAnswers, Peer::StoppedProcess}) {
        SCOPED_TRACE(kind == Peer::StoppedProcess ? "stopped process" : "never answers");
        UseRuntime(root_ + (kind == Peer::StoppedProcess ? "/stopped" : "/silent"));
        ASSERT_TRUE(WindowDirectory(true));
        int fd = -1;
        pid_t child = -1;
        if (kind == Peer::AcceptsAndNeverAnswers) {
            fd = ListenSilently(WindowsDir() + "/" + SocketFileName("Peer", getpid(), 950));
            ASSERT_GE(fd, 0);
        } else {
            // The child inherits the runtime folder through the environment and serves until it is
            // killed. It leaves by _exit on failure so that it does not run on into the parent's
            // test code.
            child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                WindowServer server;
                if (!server.Register("Peer", "", [](UINT, WPARAM, LPARAM, std::string_view) { return LRESULT{7}; }))
                    _exit(1);
                for (;;) server.Poll(1000);
            }
        }
        HWND w = nullptr;
        // The child registers in its own time, so the lookup is repeated for up to 500 times 10
        // ms, about 5 seconds.
        for (int i = 0; i < 500 && !w; ++i) {
            w = FindWindowByClass("Peer");
            if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(w, nullptr);
        if (child > 0) {
            // One real answer first, so this case covers a peer that worked and then stopped. The
            // kernel still takes connections for a stopped process, so connecting alone does not
            // reveal it.
            ASSERT_EQ(Send(w, WM_USER, 0, 105), 7);
            kill(child, SIGSTOP);
        }
        // A position request every 50 ms, as a polling caller makes them.
        using namespace std::chrono;
        auto worst = milliseconds(0), waited = milliseconds(0);
        int calls = 0;
        auto start = steady_clock::now();
        while (steady_clock::now() - start < milliseconds(4500)) {  // past both back-offs
            auto t = steady_clock::now();
            EXPECT_EQ(Send(w, WM_USER, 0, 105), 0);
            auto took = duration_cast<milliseconds>(steady_clock::now() - t);
            worst = std::max(worst, took);
            waited += took;
            ++calls;
            std::this_thread::sleep_for(milliseconds(50));
        }
        EXPECT_EQ(FindWindowByClass("Peer"), nullptr) << "still found after " << calls << " calls";
        EXPECT_EQ(Send(w, WM_USER, 0, 105), 0);
        EXPECT_FALSE(Answering(w));
        // With a timeout of 300 ms, one call may take under 450 ms and all of them together under
        // 1200 ms, which leaves room for three timeouts but not five.
        EXPECT_LT(worst, milliseconds(ReplyTimeout() + 150));
        EXPECT_LT(waited, milliseconds(3 * ReplyTimeout() + 300)) << calls << " calls";
        // If every call waited, a round would take 300 + 50 ms and 4500 ms would hold about 13
        // calls. With three waits, some 3600 ms remain for rounds of about 50 ms, around 70 calls.
        EXPECT_GT(calls, 40);  // all but three answered at once
        if (fd >= 0) close(fd);
        if (child > 0) {
            // SIGKILL ends even a stopped process, and waitpid then reaps it.
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
}

TEST_F(ForeignTest, PartialFramesOfOtherClientsDelayNoRequest) {
    WindowServer server;
    // Echoes lParam, so each reply can be matched to its request. The unfinished frames carry 1,
    // which none of the requests below uses.
    ASSERT_TRUE(server.Register("Busy", "", [](UINT, WPARAM, LPARAM l, std::string_view) { return LRESULT{l}; }));
    server.StartThread();
    HWND w = FindWindowByClass("Busy");
    ASSERT_NE(w, nullptr);
    Frame f;
    f.lParam = 1;
    std::string bytes = EncodeFrame(f);
    std::vector<int> holders;
    for (int i = 0; i < 5; ++i) {
        int c = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", server.SocketPath().c_str());
        ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        // The five clients send 12 to 16 bytes and stay connected, so the server is left holding
        // several incomplete frames of different lengths.
        ASSERT_EQ(send(c, bytes.data(), 12 + i, MSG_NOSIGNAL), static_cast<ssize_t>(12 + i));  // and no more
        holders.push_back(c);
    }
    // Gives the server's thread time to take in the partial frames before the real requests
    // arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (LPARAM l = 2; l < 6; ++l) {
        auto t = std::chrono::steady_clock::now();
        EXPECT_EQ(Send(w, WM_USER, 0, l), l);
        EXPECT_LT(std::chrono::steady_clock::now() - t, std::chrono::milliseconds(ReplyTimeout()));
    }
    EXPECT_TRUE(Answering(w));
    for (int c : holders) close(c);
}

TEST_F(ForeignTest, PeerThatAnswersGarbageGivesZero) {
    ASSERT_TRUE(WindowDirectory(true));
    int fd = ListenSilently(WindowsDir() + "/" + SocketFileName("Garbage", getpid(), 901));
    ASSERT_GE(fd, 0);
    std::thread peer([fd] {
        // First the probe of FindWindowByClass (it only connects), then a
        // reply that is no frame, then a close without any reply.
        for (const char* answer : {"", "HTTP/1.0 200 OK\r\n\r\n", ""}) {
            // One accept for each of three connections: the lookup and the two Sends. If either
            // Send did not connect, this thread would stay in accept and the join below would not
            // return. MSG_NOSIGNAL matters because the probe may have hung up already, and SIGPIPE
            // would end the test program.
            int c = accept(fd, nullptr, nullptr);
            char buf[256];
            (void)!read(c, buf, sizeof buf);
            (void)!send(c, answer, std::strlen(answer), MSG_NOSIGNAL);
            close(c);
        }
    });
    HWND w = FindWindowByClass("Garbage");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Send(w, WM_USER, 0, 124), 0);
    EXPECT_EQ(Send(w, WM_USER, 0, 124), 0);
    peer.join();
    close(fd);
}

TEST_F(ForeignTest, KilledPeerIsAbsentAndItsSocketRemoved) {
    enum class Next { Send, Find };
    // Either a Send or a lookup may be the first to notice the dead peer, and each must remove the
    // stale socket by itself. The second round relies on the folder being empty again, as it
    // counts exactly one socket.
    for (Next next : {Next::Send, Next::Find}) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            WindowServer server;
            if (!server.Register("Doomed", "", [](UINT, WPARAM, LPARAM, std::string_view) { return LRESULT{42}; }))
                _exit(1);
            for (;;) server.Poll(1000);
        }
        HWND w = nullptr;
        for (int i = 0; i < 500 && !w; ++i) {
            w = FindWindowByClass("Doomed");
            if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(Send(w, WM_USER, 0, 0), 42);
        ASSERT_EQ(Sockets().size(), 1u);

        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        EXPECT_EQ(Sockets().size(), 1u);  // a killed process leaves its socket behind
        if (next == Next::Send)
            EXPECT_EQ(Send(w, WM_USER, 0, 0), 0);
        else
            EXPECT_EQ(FindWindowByClass("Doomed"), nullptr);
        EXPECT_TRUE(Sockets().empty());
        EXPECT_EQ(FindWindowByClass("Doomed"), nullptr);
    }
}

TEST_F(ForeignTest, UnsafeOrMissingDirectories) {
    // XDG_RUNTIME_DIR unset: the folder lives under VELLORA_HOME.
    std::string home = root_ + "/home";
    setenv("VELLORA_HOME", home.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    {
        WindowServer server;
        ASSERT_TRUE(server.Register("Fallback", "", nullptr));
        // rfind with position 0 tests for a prefix.
        EXPECT_EQ(server.SocketPath().rfind(home + "/run/", 0), 0u) << server.SocketPath();
        // No thread serves this window and nothing polls it: the lookup only needs the connection,
        // which the kernel accepts for a listening socket.
        EXPECT_NE(FindWindowByClass("Fallback"), nullptr);
    }
    // A folder others may write into is refused on both sides.
    UseRuntime(root_ + "/run");
    WindowServer server;
    ASSERT_TRUE(server.Register("Shared", "", nullptr));
    // Write permission for the group alone is enough for refusal. The mode is checked at each
    // call, so the server registered earlier can no longer be found either.
    ASSERT_EQ(chmod(WindowsDir().c_str(), 0770), 0);
    EXPECT_EQ(FindWindowByClass("Shared"), nullptr);
    WindowServer second;
    EXPECT_FALSE(second.Register("Second", "", nullptr));
    ASSERT_EQ(chmod(WindowsDir().c_str(), 0700), 0);
    // The refusal left the first server's socket in place, so it is found again once the mode is
    // back.
    EXPECT_NE(FindWindowByClass("Shared"), nullptr);
}
