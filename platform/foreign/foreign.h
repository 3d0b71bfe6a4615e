// Top-level windows of other processes, found by class name.
//
// Every such window is a Unix socket in the per-user window directory
// (<runtime>/vellora/windows/, where <runtime> is $XDG_RUNTIME_DIR or, when
// that is unset, $VELLORA_HOME/run; see home::RuntimeDir), named after its
// class and the serving pid
// (see SocketFileName in frame.h). A call opens one connection, sends one
// request frame and waits for one reply frame, at most ReplyTimeout()
// milliseconds; a peer that does not answer in time makes the call answer 0
// (or false) and the caller goes on. Such a peer is then not asked again
// until a back-off has passed (1 s after the first miss, 2 s after the
// second): calls in between answer 0 at once. After three misses in a row
// the window counts as gone and is no longer found. Sockets whose process is
// gone, or that refuse connections, are treated as absent and removed.
//
// The serving side reads the requests of all waiting connections at once,
// so a caller that sends part of a frame and stops delays nobody else.
//
// The directory must be a real directory owned by this user and not
// writable by group or others; otherwise no window is found and no window
// can be served (one line on stderr says why).
//
// The calling side is blocking and meant for one thread (the GUI thread);
// the table of handles is locked, so other threads may call it too.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/windef.h"
#include "platform/foreign/frame.h"

namespace foreign {

// ---- the calling side --------------------------------------------------------

// Foreign windows are handed out as handles in a range that no pointer of
// this process can take (a non-canonical address): kHandleBase + serial.
// The same socket keeps its handle for the life of this process.
inline constexpr std::uintptr_t kHandleBase = 0xF0F0000000000000ull;
inline constexpr std::uintptr_t kHandleMask = 0xFFFFFFFF00000000ull;

// The first live window of that class (class names compare as Windows does,
// ignoring case); none when there is none.
HWND FindWindowByClass(const char* className);
bool IsForeignWindow(HWND window);
// False while the window is in its back-off after a missed reply, or gone;
// true for a window that answers (and for any handle that is not foreign).
bool Answering(HWND window);

// SendMessage. 0 when the window is gone, refuses, or does not answer.
LRESULT Send(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
// The same with extra bytes for the receiver (at most kMaxPayload).
LRESULT SendWithData(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, std::string_view data);

// GetWindowRect.
bool GetRect(HWND window, RECT* rect);
// SetWindowPos: SWP_HIDEWINDOW hides, SWP_SHOWWINDOW shows, SWP_NOMOVE and
// SWP_NOSIZE keep the position or the size. True when the window applied it.
bool SetPos(HWND window, int x, int y, int cx, int cy, UINT flags);
// ShowWindow: SW_HIDE hides, any other command shows. Like ShowWindow the
// result is whether the window was visible before (false also when the
// window did not answer).
bool Show(HWND window, int cmd);
bool IsVisible(HWND window);
// UTF-8 host path of the program that serves the window; empty when unknown.
std::string ExecutablePath(HWND window);
// The pid that serves the window (from its socket name); 0 when unknown.
std::int64_t ProcessId(HWND window);

// Milliseconds a call waits for a reply. The outside player answers in well
// under a millisecond; the default keeps a stopped one from holding the GUI
// thread for longer than a frame or two.
inline constexpr int kDefaultReplyTimeoutMs = 200;
int ReplyTimeout();
void SetReplyTimeout(int milliseconds);

// The window directory; created (mode 0700) when create is set. None when it
// cannot be made or is not safe to use.
std::optional<std::string> WindowDirectory(bool create);

// ---- the serving side --------------------------------------------------------

// One window of ours that other processes can find and send messages to.
// Requests are served either by the owner's own loop (Poll, or poll() on
// Fd() then Poll(0)) or by a thread of the server (StartThread); the handler
// runs on that loop or thread. Position and visibility requests are handled
// by the server itself; the handler only sees window messages.
class WindowServer {
public:
    using Handler = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam, std::string_view data)>;

    WindowServer();
    ~WindowServer();  // stops the thread and removes the socket
    WindowServer(const WindowServer&) = delete;
    WindowServer& operator=(const WindowServer&) = delete;

    // Creates the socket; false (with a line on stderr) when that fails.
    // The window starts hidden at rect (0, 0, 0, 0).
    bool Register(std::string_view className, std::string_view title, Handler handler);
    void Unregister();

    int Fd() const { return listenFd_; }
    // What an owner's own loop waits on: the listening socket and every
    // connection whose request is still on its way. Call Poll(0) when any of
    // them is readable.
    std::vector<int> PollFds() const;
    // Serves every connection that arrives within timeoutMs (0: only those
    // already waiting). Returns after the first batch.
    void Poll(int timeoutMs);
    void StartThread();
    void StopThread();

    void SetTitle(std::string_view title);
    void SetRect(const RECT& rect);
    void SetVisible(bool visible);
    // UTF-8 host path published to callers; default: this program's own.
    void SetExecutablePath(std::string_view path);
    bool Visible() const;
    RECT Rect() const;
    const std::string& SocketPath() const { return socketPath_; }

private:
    struct Pending {
        int fd = -1;
        std::string in;
        std::chrono::steady_clock::time_point deadline;
    };
    // Reads what arrived on a waiting connection; true when it is finished
    // (answered, closed or malformed) and can be dropped.
    bool Serve(Pending& p);
    void DropPending();
    std::string Reply(const Frame& request);

    int listenFd_ = -1;
    std::vector<Pending> pending_;  // connections whose request has not arrived whole
    std::string socketPath_;
    std::string className_;
    Handler handler_;
    mutable std::mutex mutex_;  // guards the fields below
    std::string title_;
    std::string executable_;
    RECT rect_;
    bool visible_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// Removes the sockets of every registered WindowServer of this process.
// Async-signal-safe; for a SIGTERM handler of a program that does not end
// its loop on the signal.
void RemoveServedSocketsNow();

}  // namespace foreign
