/*
 * Lets one process send window messages to another over Unix stream sockets, with one socket file
 * per served window in a private directory. A caller looks a window up by class name, which puts
 * its socket path into a process-wide table and yields a handle encoding the table position.
 * Sending a message, describing, moving and showing then go through Exchange, which opens a fresh
 * connection, sends one frame, reads one reply and updates the window's health in the table. On
 * the other side WindowServer binds the socket, and Poll, run by its own thread or by the owner's
 * loop, accepts connections and answers complete requests. Served paths are also kept in fixed
 * arrays, so that a signal handler can unlink them.
 */
#include "platform/foreign/foreign.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "platform/base/cp1251.h"
#include "platform/base/home.h"

namespace foreign {
namespace {

using Clock = std::chrono::steady_clock;

// Read once at the start of each exchange, so a change does not affect exchanges already under
// way.
std::atomic<int> g_replyTimeoutMs{kDefaultReplyTimeoutMs};
// A request must arrive whole within this time after the connection; other
// connections are served meanwhile.
constexpr int kRequestReadMs = 1000;
// A reply must be taken by the caller within this time.
constexpr int kReplyWriteMs = 200;
// At most this many connections wait for their request at once; beyond
// that the oldest is dropped.
constexpr std::size_t kMaxPending = 64;

// An unset variable and an empty one look the same to the caller.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

// Each distinct text is printed once per process, so a caller that polls does not flood stderr.
// The same failure with another error string is a new text and is printed again.
void ComplainOnce(const std::string& text) {
    static std::mutex m;
    static std::set<std::string> said;
    std::lock_guard lock(m);
    if (said.insert(text).second) std::fprintf(stderr, "foreign: %s\n", text.c_str());
}

// A directory we may keep sockets in (st is its lstat): ours, and nobody
// else can add or replace entries in it.
bool SafeDirectory(const std::string& path, const struct stat& st) {
    // The first reason that applies is reported. Because st comes from lstat, a symbolic link to a
    // directory also counts as not a directory. Mode 0755 passes, 0775 does not.
    const char* why = nullptr;
    if (!S_ISDIR(st.st_mode))
        why = "not a directory";
    else if (st.st_uid != geteuid())
        why = "owned by another user";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        why = "writable by group or others";
    if (why) {
        ComplainOnce("refusing window directory " + path + ": " + why);
        return false;
    }
    return true;
}

// A socket address for a path of any length: paths that do not fit into
// sun_path are reached through an open descriptor of their folder.
struct Address {
    sockaddr_un sa{};
    socklen_t length = 0;
    // Must stay open until bind or connect has run, since the address then leads through this
    // descriptor; the destructor closes it.
    int dirFd = -1;
    Address() = default;
    // A copy would close the same descriptor a second time.
    Address(const Address&) = delete;
    Address& operator=(const Address&) = delete;
    ~Address() {
        if (dirFd >= 0) close(dirFd);
    }
    bool Set(const std::string& path) {
        sa.sun_family = AF_UNIX;
        std::string target = path;
        // Equality is already too long, because the terminating zero must fit too: with Linux's
        // 108 bytes, 107 characters are the most that go in directly.
        if (path.size() >= sizeof(sa.sun_path)) {
            std::size_t slash = path.rfind('/');
            if (slash == std::string::npos) return false;
            dirFd = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (dirFd < 0) return false;
            // With descriptor 7, a long path ending in /name becomes /proc/self/fd/7/name. The 15
            // characters of prefix leave 92 for the slash and the file name, so a very long file
            // name still fails below.
            target = "/proc/self/fd/" + std::to_string(dirFd) + path.substr(slash);
            if (target.size() >= sizeof(sa.sun_path)) return false;
        }
        std::memcpy(sa.sun_path, target.c_str(), target.size() + 1);
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + target.size() + 1);
        return true;
    }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&sa); }
};

// Connects without blocking. gone is set when the socket is dead (nobody
// listens) or missing.
int Connect(const std::string& path, bool* gone, bool* busy = nullptr) {
    *gone = false;
    // Both flags stay false for failures that say nothing about the peer, such as running out of
    // descriptors; callers then neither delete the socket nor count a miss.
    if (busy) *busy = false;
    Address a;
    if (!a.Set(path)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A Unix stream connect on a non-blocking socket either succeeds at once or fails, so there is
    // no pending connection to wait for.
    if (connect(fd, a.Get(), a.length) == 0) return fd;
    // Saved first because close may overwrite errno.
    int e = errno;
    close(fd);
    if (e == ECONNREFUSED || e == ENOENT || e == ENOTSOCK) *gone = true;
    if (e == EAGAIN && busy) *busy = true;  // its backlog is full: it is not accepting
    return -1;
}

// Unlinks the entry only if it is itself a socket; lstat does not follow a link, so anything else
// under that name is left alone.
void RemoveStale(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
}

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return static_cast<int>(std::min<long long>(left + 1, 1 << 30));
}

// Waits for fd to become ready for events before the deadline.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    // An interrupted or early poll goes round again with the time that is left, so signals cannot
    // extend the wait.
    for (;;) {
        int ms = RemainingMs(deadline);
        if (ms == 0) return false;
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, ms);
        // Errors and hang-ups also count as ready; the caller's next send or recv then reports
        // them.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// The deadline is looked at only when the socket would block, so bytes the kernel takes at once go
// out even if it has passed.
bool WriteAll(int fd, const std::string& bytes, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Without MSG_NOSIGNAL a peer that has closed its end would raise SIGPIPE, which by
        // default ends the process.
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Reads one frame; none on end of stream, a malformed frame or the deadline
// (then timedOut is set).
std::optional<Frame> ReadFrame(int fd, Clock::time_point deadline, bool* timedOut = nullptr) {
    std::string in;
    char buf[4096];
    for (;;) {
        // A frame may arrive in several pieces, so everything received so far is parsed again from
        // its start after each read; a status other than Complete or Malformed means more bytes
        // are needed.
        ParseResult r = ParseFrame(in.data(), in.size());
        if (r.status == ParseStatus::Complete) return std::move(r.frame);
        if (r.status == ParseStatus::Malformed) return std::nullopt;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            in.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return std::nullopt;
        } else if (errno == EAGAIN || errno == EINTR) {
            if (!WaitFor(fd, POLLIN, deadline)) {
                // WaitFor also returns false when poll itself fails, so the clock decides whether
                // this was a timeout.
                if (timedOut) *timedOut = Clock::now() >= deadline;
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
}

// One request and its reply. missed is set when the peer is there but did
// not take the request or answer it in time.
std::optional<Frame> ExchangeWith(const std::string& path, const Frame& request, bool* missed) {
    *missed = false;
    std::string bytes = EncodeFrame(request);
    // A request that encodes to nothing is dropped before connecting and is not held against the
    // peer.
    if (bytes.empty()) return std::nullopt;
    bool gone = false, busy = false;
    int fd = Connect(path, &gone, &busy);
    if (fd < 0) {
        // Removing the dead file keeps later searches from trying it again. A full backlog, in
        // contrast, counts as a miss, since the peer exists but is not accepting.
        if (gone) RemoveStale(path);
        *missed = busy;
        return std::nullopt;
    }
    // One deadline covers both sending the request and waiting for the reply, so a slow send
    // leaves less time for the answer.
    auto deadline = Clock::now() + std::chrono::milliseconds(g_replyTimeoutMs.load());
    if (!WriteAll(fd, bytes, deadline)) {
        *missed = Clock::now() >= deadline;
        close(fd);
        return std::nullopt;
    }
    std::optional<Frame> reply = ReadFrame(fd, deadline, missed);
    close(fd);
    // A frame of another kind is discarded without counting as a miss, because the peer did
    // respond.
    if (!reply || reply->kind != FrameKind::Reply) return std::nullopt;
    return reply;
}

// ---- handles -------------------------------------------------------------------

// A window's health: a peer that missed a reply is not asked again before
// its back-off has passed (1 s, then 2 s ...), so a stopped or hung player
// costs one reply timeout per back-off rather than one per message; after
// kMissesUntilGone misses in a row it is treated as gone for good.
constexpr int kMissesUntilGone = 3;
constexpr int kFirstBackoffMs = 1000;

// What this process knows of one socket path. The path and pid are set when the entry is added,
// the other fields change in Exchange, and gone is never cleared again.
struct Entry {
    std::string path;
    std::int64_t pid = 0;
    int misses = 0;
    Clock::time_point retryAt{};
    bool gone = false;
    // When the window last answered a request: a search soon after needs no
    // trial connection to know it is served (its process is still checked).
    Clock::time_point answered{};
};
// A window that answered this recently is found without a trial connection,
// so a poll (find, then one request) costs one round trip.
constexpr auto kAnsweredRecently = std::chrono::seconds(2);
// Guards g_table. Entries are never erased or reordered, so an index stays valid after the lock is
// released; a reference does not, because push_back may move the entries.
std::mutex g_tableMutex;
std::vector<Entry> g_table;

// Gives the same path the same handle each time. The first entry gets kHandleBase + 1, so
// kHandleBase itself is never handed out.
HWND HandleFor(const std::string& path, std::int64_t pid) {
    std::lock_guard lock(g_tableMutex);
    std::size_t i = 0;
    while (i < g_table.size() && g_table[i].path != path) ++i;
    if (i == g_table.size()) g_table.push_back({path, pid});
    return reinterpret_cast<HWND>(kHandleBase + i + 1);
}

// The reverse of HandleFor: kHandleBase + 3 gives index 2. A value without the base's mask bits,
// the bare base, or a number past the end of the table gives none.
std::optional<std::size_t> IndexOf(HWND w) {
    auto v = reinterpret_cast<std::uintptr_t>(w);
    if ((v & kHandleMask) != kHandleBase) return std::nullopt;
    std::size_t i = v - kHandleBase;
    std::lock_guard lock(g_tableMutex);
    if (i == 0 || i > g_table.size()) return std::nullopt;
    return i - 1;
}

// Returns a copy, so callers can read it without holding the table lock.
std::optional<Entry> EntryOf(HWND w) {
    auto i = IndexOf(w);
    if (!i) return std::nullopt;
    std::lock_guard lock(g_tableMutex);
    return g_table[*i];
}

// A path that has no entry yet is not gone.
bool GoneByPath(const std::string& path) {
    std::lock_guard lock(g_tableMutex);
    for (const Entry& e : g_table)
        if (e.path == path) return e.gone;
    return false;
}

std::optional<Frame> Exchange(HWND w, const Frame& request) {
    auto i = IndexOf(w);
    if (!i) return std::nullopt;
    std::string path;
    {
        // The lock is held only to copy the path. Keeping it during the exchange would make every
        // other thread's lookup wait for up to a full reply timeout.
        std::lock_guard lock(g_tableMutex);
        const Entry& e = g_table[*i];
        // During the back-off the call fails at once, without touching the socket.
        if (e.gone || Clock::now() < e.retryAt) return std::nullopt;
        path = e.path;
    }
    bool missed = false;
    std::optional<Frame> reply = ExchangeWith(path, request, &missed);
    std::lock_guard lock(g_tableMutex);
    // Looked up again by index, since the table may have grown and moved while the lock was
    // released.
    Entry& e = g_table[*i];
    // Any reply wipes out earlier misses. A failure that is not a miss, such as a refused
    // connection, leaves the entry as it was.
    if (reply) {
        e.misses = 0;
        e.retryAt = {};
        e.answered = Clock::now();
    } else if (missed) {
        ++e.misses;
        // The first miss waits 1000 << 0 = 1000 ms and the second 1000 << 1 = 2000 ms; the third
        // sets gone, so no longer back-off comes about.
        if (e.misses >= kMissesUntilGone)
            e.gone = true;
        else
            e.retryAt = Clock::now() + std::chrono::milliseconds(kFirstBackoffMs << (e.misses - 1));
    }
    return reply;
}

bool AnsweredRecently(const std::string& path) {
    std::lock_guard lock(g_tableMutex);
    for (const Entry& e : g_table)
        if (e.path == path) return !e.gone && Clock::now() - e.answered < kAnsweredRecently;
    return false;
}

std::optional<WindowDescription> Describe(HWND w) {
    Frame req;
    req.kind = FrameKind::Describe;
    auto reply = Exchange(w, req);
    if (!reply) return std::nullopt;
    return ParseDescription(reply->payload);
}

// ---- served sockets, for removal from a signal handler -------------------------

constexpr int kServedSlots = 16;
constexpr std::size_t kServedPathMax = 4096;
// Fixed storage, because a signal handler may neither allocate nor lock. The flags below use the
// type a handler may read, and the mutex only keeps threads apart.
char g_servedPaths[kServedSlots][kServedPathMax];
volatile std::sig_atomic_t g_servedUsed[kServedSlots];
std::mutex g_servedMutex;

// Returns the slot, or -1 when the path is too long or all slots are taken; such a window is still
// served, but RemoveServedSocketsNow does not know of it.
int AddServed(const std::string& path) {
    if (path.size() >= kServedPathMax) return -1;
    std::lock_guard lock(g_servedMutex);
    for (int i = 0; i < kServedSlots; ++i) {
        if (g_servedUsed[i]) continue;
        // The path is written before its flag is set, so a slot marked as used already holds the
        // path.
        std::memcpy(g_servedPaths[i], path.c_str(), path.size() + 1);
        g_servedUsed[i] = 1;
        return i;
    }
    return -1;
}

void DropServed(const std::string& path) {
    std::lock_guard lock(g_servedMutex);
    for (int i = 0; i < kServedSlots; ++i)
        if (g_servedUsed[i] && path == g_servedPaths[i]) g_servedUsed[i] = 0;
}

std::string OwnExecutable() {
    // readlink adds no terminating zero, so the string is built from the returned length. A
    // failure gives an empty string.
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

// ---- the calling side ------------------------------------------------------------

std::optional<std::string> WindowDirectory(bool create) {
    // Folders that must be private, outermost first; the home's own runtime
    // folder is ours as well, a session's runtime folder is the system's.
    const std::string runtime = home::RuntimeDir();
    std::vector<std::string> chain = {runtime + "/vellora", runtime + "/vellora/windows"};
    // Without a session folder the runtime folder itself must pass the check as well.
    if (Env("XDG_RUNTIME_DIR").empty()) chain.insert(chain.begin(), runtime);
    if (create && !home::MakeDirs(chain.back())) {
        ComplainOnce("cannot create window directory " + chain.back() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    // Every level is checked, since whoever can write to an outer folder could replace the one
    // inside it.
    for (const std::string& dir : chain) {
        struct stat st {};
        if (lstat(dir.c_str(), &st) != 0) {
            if (!create) return std::nullopt;  // nothing served yet
            ComplainOnce("cannot use window directory " + dir + ": " + std::strerror(errno));
            return std::nullopt;
        }
        if (!SafeDirectory(dir, st)) return std::nullopt;
    }
    return chain.back();
}

// Returns the first window of that class, in file name order, that is being served, and clears
// away dead sockets it meets on the way.
HWND FindWindowByClass(const char* className) {
    if (!className) return nullptr;
    auto dir = WindowDirectory(false);
    if (!dir) return nullptr;
    std::vector<std::string> names;
    if (DIR* d = opendir(dir->c_str())) {
        while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
        closedir(d);
    }
    // readdir gives no fixed order; sorting makes repeated searches pick the same window when
    // several share a class.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        auto parsed = ParseSocketFileName(name);
        if (!parsed || !cp1251::EqualsIgnoreCase(parsed->className, className)) continue;
        std::string path = *dir + "/" + name;
        if (GoneByPath(path)) continue;  // stopped answering: treated as closed
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        // Signal 0 only tests whether the process exists. Just ESRCH proves it is gone, as a
        // permission error means it is there. The pid must be positive, since kill takes 0 and
        // negative values as process groups.
        if (parsed->pid > 0 && kill(static_cast<pid_t>(parsed->pid), 0) != 0 && errno == ESRCH) {
            RemoveStale(path);
            continue;
        }
        if (AnsweredRecently(path)) return HandleFor(path, parsed->pid);
        bool gone = false;
        // The trial connection is closed without a request. A socket that fails for another reason
        // than being dead, such as a full backlog, is skipped but not deleted.
        int fd = Connect(path, &gone);
        if (fd < 0) {
            if (gone) RemoveStale(path);
            continue;
        }
        close(fd);
        return HandleFor(path, parsed->pid);
    }
    return nullptr;
}

// True for any handle this process has given out, even if the window has since gone.
bool IsForeignWindow(HWND window) { return EntryOf(window).has_value(); }

bool Answering(HWND window) {
    auto e = EntryOf(window);
    // A handle that is not in the table counts as answering; false means the window is gone or in
    // its back-off, when Exchange would not ask it.
    return !e || (!e->gone && Clock::now() >= e->retryAt);
}

LRESULT Send(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendWithData(window, msg, wParam, lParam, {});
}

LRESULT SendWithData(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, std::string_view data) {
    // An oversized payload gives 0 without contacting the window. No reply gives 0 too, so callers
    // cannot tell it from a handler's own 0.
    if (data.size() > kMaxPayload) return 0;
    Frame req;
    req.kind = FrameKind::Message;
    req.message = msg;
    req.wParam = static_cast<std::uint64_t>(wParam);
    req.lParam = static_cast<std::int64_t>(lParam);
    req.payload = std::string(data);
    auto reply = Exchange(window, req);
    return reply ? static_cast<LRESULT>(reply->result) : 0;
}

bool GetRect(HWND window, RECT* rect) {
    if (!rect) return false;
    auto d = Describe(window);
    if (!d) return false;
    *rect = d->rect;
    return true;
}

bool SetPos(HWND window, int x, int y, int cx, int cy, UINT flags) {
    Frame req;
    req.kind = FrameKind::SetPos;
    req.message = flags;
    // The position travels in lParam, the size in wParam and the flags in message;
    // WindowServer::Reply unpacks them the same way.
    req.lParam = static_cast<std::int64_t>(PackPair(x, y));
    req.wParam = PackPair(cx, cy);
    auto reply = Exchange(window, req);
    return reply && reply->result != 0;
}

bool Show(HWND window, int cmd) {
    Frame req;
    req.kind = FrameKind::Show;
    // Widened through a signed type so that a negative command keeps its value when Reply casts it
    // back.
    req.wParam = static_cast<std::uint64_t>(static_cast<std::int64_t>(cmd));
    auto reply = Exchange(window, req);
    // The reply carries the visibility before the command, so false means either that the window
    // was hidden or that no reply came.
    return reply && reply->result != 0;
}

bool IsVisible(HWND window) {
    auto d = Describe(window);
    return d && d->visible;
}

std::string ExecutablePath(HWND window) {
    auto d = Describe(window);
    return d ? d->executable : std::string();
}

// Comes from the table, so it needs no exchange and works for a window that has stopped answering.
std::int64_t ProcessId(HWND window) {
    auto e = EntryOf(window);
    return e ? e->pid : 0;
}

int ReplyTimeout() { return g_replyTimeoutMs.load(); }
// Negative values become 0, with which an exchange succeeds only if it never has to wait.
void SetReplyTimeout(int milliseconds) { g_replyTimeoutMs.store(std::max(0, milliseconds)); }

// ---- the serving side ------------------------------------------------------------

WindowServer::WindowServer() : executable_(OwnExecutable()) {}

WindowServer::~WindowServer() {
    // The thread must end first, because Poll uses the listening socket and the pending
    // connections without a lock.
    StopThread();
    Unregister();
}

// Replaces any window served before. The socket, class name and handler are set without the mutex,
// so this must not run while another thread is in Poll. On failure nothing is registered.
bool WindowServer::Register(std::string_view className, std::string_view title, Handler handler) {
    Unregister();
    auto dir = WindowDirectory(true);
    if (!dir) return false;
    static std::atomic<unsigned> serial{0};
    std::string finalPath = *dir + "/" + SocketFileName(className, getpid(), serial++);
    // Bound and listening under a name nobody searches for, then renamed, so
    // a caller never meets a socket that refuses because it is not ready.
    std::string tempPath = finalPath + ".tmp";
    // A file left under this name, for instance by an earlier process with the same pid, would
    // make bind fail.
    unlink(tempPath.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    Address a;
    // The rename comes last: a bound socket keeps listening under its new name. Callers beyond the
    // backlog of 16 are turned away at connect and count it as a miss.
    bool ok = fd >= 0 && a.Set(tempPath) && bind(fd, a.Get(), a.length) == 0 && listen(fd, 16) == 0 &&
              rename(tempPath.c_str(), finalPath.c_str()) == 0;
    if (!ok) {
        ComplainOnce("cannot serve a window at " + finalPath + ": " + std::strerror(errno));
        if (fd >= 0) close(fd);
        unlink(tempPath.c_str());
        return false;
    }
    listenFd_ = fd;
    socketPath_ = finalPath;
    className_ = std::string(className);
    handler_ = std::move(handler);
    {
        std::lock_guard lock(mutex_);
        title_ = std::string(title);
        rect_ = RECT{};
        visible_ = false;
    }
    AddServed(socketPath_);
    return true;
}

// The file is unlinked before the listener is closed, so that new searches do not find a path that
// refuses. Setting the descriptor to -1 makes a second call do nothing.
void WindowServer::Unregister() {
    if (listenFd_ < 0) return;
    DropServed(socketPath_);
    DropPending();
    unlink(socketPath_.c_str());
    close(listenFd_);
    listenFd_ = -1;
    socketPath_.clear();
}

// For an owner that waits in its own loop and then calls Poll. The set changes as connections come
// and go, so it must be fetched anew after each Poll.
std::vector<int> WindowServer::PollFds() const {
    std::vector<int> fds;
    if (listenFd_ < 0) return fds;
    fds.push_back(listenFd_);
    for (const Pending& p : pending_) fds.push_back(p.fd);
    return fds;
}

// Returns once something was served or the timeout has passed; 0 or less makes a single pass
// without waiting.
void WindowServer::Poll(int timeoutMs) {
    if (listenFd_ < 0) return;
    auto until = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        std::vector<pollfd> fds;
        // The listener sits at index 0, so pending_[i] is matched by fds[i + 1]; the loop below
        // relies on this.
        fds.push_back({listenFd_, POLLIN, 0});
        auto wake = until;
        for (const Pending& p : pending_) {
            fds.push_back({p.fd, POLLIN, 0});
            wake = std::min(wake, p.deadline);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
        // Rounds up as RemainingMs does, and the clamp turns a deadline already past into 0: 5 ms
        // late gives -4, hence 0, where a negative timeout would make poll wait without end.
        int r = poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(left + 1, 0, 1 << 30)));
        // After an interruption the pass goes on without reading any revents, but still drops
        // expired connections.
        if (r < 0 && errno != EINTR) return;
        bool served = false;
        // Requests of connections that were already waiting.
        std::vector<Pending> still;
        auto now = Clock::now();
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            Pending& p = pending_[i];
            bool done = false;
            if (r > 0 && fds[i + 1].revents) {
                done = Serve(p);
                served = served || done;
            }
            if (!done && now >= p.deadline) done = true;  // never completed its request
            if (done)
                close(p.fd);
            else
                still.push_back(std::move(p));
        }
        pending_ = std::move(still);
        // New connections: most send their request at once.
        if (r > 0 && fds[0].revents) {
            for (;;) {
                // The listener is non-blocking, so the loop takes every waiting connection and
                // ends when accept4 finds none.
                int c = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (c < 0) break;
                Pending p{c, {}, Clock::now() + std::chrono::milliseconds(kRequestReadMs)};
                if (Serve(p)) {
                    close(c);
                    served = true;
                    continue;
                }
                // New connections are appended and the rebuild above keeps their order, so the
                // front is the oldest.
                if (pending_.size() >= kMaxPending) {
                    close(pending_.front().fd);
                    pending_.erase(pending_.begin());
                }
                pending_.push_back(std::move(p));
            }
            served = true;  // a probe that only connects counts as served
        }
        if (served || Clock::now() >= until) return;
    }
}

// True means the connection is finished and the caller must close it; false means the request is
// still incomplete. Bytes read so far stay in p.in for the next call.
bool WindowServer::Serve(Pending& p) {
    char buf[4096];
    for (;;) {
        ParseResult r = ParseFrame(p.in.data(), p.in.size());
        if (r.status == ParseStatus::Malformed) return true;
        if (r.status == ParseStatus::Complete) {
            std::string reply = Reply(r.frame);
            // Blocks the polling thread for at most kReplyWriteMs if the caller does not read; a
            // reply not taken by then is given up.
            if (!reply.empty()) WriteAll(p.fd, reply, Clock::now() + std::chrono::milliseconds(kReplyWriteMs));
            return true;
        }
        ssize_t n = recv(p.fd, buf, sizeof buf, 0);
        if (n > 0)
            p.in.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);  // closed or failed: done
    }
}

void WindowServer::DropPending() {
    for (const Pending& p : pending_) close(p.fd);
    pending_.clear();
}

void WindowServer::StartThread() {
    if (thread_.joinable()) return;
    // Cleared before the thread starts, or a thread started after StopThread would end at once.
    stop_ = false;
    thread_ = std::thread([this] {
        while (!stop_) Poll(50);
    });
}

// Waits for the current Poll, at most about 50 ms when idle, or longer while a handler runs. Must
// not be called from a handler on that thread, as a thread cannot join itself.
void WindowServer::StopThread() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::string WindowServer::Reply(const Frame& req) {
    Frame r;
    r.kind = FrameKind::Reply;
    switch (req.kind) {
        // The handler runs without the mutex held, so it may call SetTitle, SetRect and the like,
        // which lock it.
        case FrameKind::Message:
            if (handler_)
                r.result = handler_(req.message, static_cast<WPARAM>(req.wParam), static_cast<LPARAM>(req.lParam),
                                    req.payload);
            break;
        case FrameKind::Describe: {
            WindowDescription d;
            d.className = className_;
            d.pid = getpid();
            {
                std::lock_guard lock(mutex_);
                d.title = title_;
                d.executable = executable_;
                d.rect = rect_;
                d.visible = visible_;
            }
            r.payload = EncodeDescription(d);
            break;
        }
        case FrameKind::SetPos: {
            UINT flags = req.message;
            std::lock_guard lock(mutex_);
            // A move keeps the size: 10,10,110,60 moved to 200,30 becomes 200,30,300,80.
            if (!(flags & SWP_NOMOVE)) {
                LONG w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
                rect_.left = PairLow(static_cast<std::uint64_t>(req.lParam));
                rect_.top = PairHigh(static_cast<std::uint64_t>(req.lParam));
                rect_.right = rect_.left + w;
                rect_.bottom = rect_.top + h;
            }
            // Done after the move because it measures from the new corner: a size of 40 by 20 then
            // gives 200,30,240,50.
            if (!(flags & SWP_NOSIZE)) {
                rect_.right = rect_.left + PairLow(req.wParam);
                rect_.bottom = rect_.top + PairHigh(req.wParam);
            }
            // With both flags set, showing wins because it comes second.
            if (flags & SWP_HIDEWINDOW) visible_ = false;
            if (flags & SWP_SHOWWINDOW) visible_ = true;
            r.result = 1;
            break;
        }
        case FrameKind::Show: {
            std::lock_guard lock(mutex_);
            r.result = visible_ ? 1 : 0;
            // Any command other than SW_HIDE makes the window visible.
            visible_ = static_cast<std::int64_t>(req.wParam) != SW_HIDE;
            break;
        }
        case FrameKind::Reply:
            // The empty string makes Serve close the connection without an answer.
            return {};  // not a request
    }
    return EncodeFrame(r);
}

// Title, rectangle, visibility and executable path are set under the mutex because Reply may be
// using them on the polling thread.
void WindowServer::SetTitle(std::string_view title) {
    std::lock_guard lock(mutex_);
    title_ = std::string(title);
}
void WindowServer::SetRect(const RECT& rect) {
    std::lock_guard lock(mutex_);
    rect_ = rect;
}
void WindowServer::SetVisible(bool visible) {
    std::lock_guard lock(mutex_);
    visible_ = visible;
}
void WindowServer::SetExecutablePath(std::string_view path) {
    std::lock_guard lock(mutex_);
    executable_ = std::string(path);
}
bool WindowServer::Visible() const {
    std::lock_guard lock(mutex_);
    return visible_;
}
RECT WindowServer::Rect() const {
    std::lock_guard lock(mutex_);
    return rect_;
}

// Meant for a signal handler, so it takes no lock and only reads flags and calls unlink, which is
// allowed there. Flags and descriptors stay as they are, and unlinking a path again does no harm.
void RemoveServedSocketsNow() {
    for (int i = 0; i < kServedSlots; ++i)
        if (g_servedUsed[i]) unlink(g_servedPaths[i]);
}

}  // namespace foreign
