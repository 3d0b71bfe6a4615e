// The registry's store: the in-memory view, the pending changes, and the
// locked, merged, atomic save of registry.reg.
#include <fcntl.h>
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <mutex>
#include <vector>

#include "platform/base/home.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/registry/regfile.h"
#include "platform/registry/store.h"

namespace registry {

namespace {

using Clock = std::chrono::steady_clock;

int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
const FileOps kRealOps = {RealOpen, ::read, ::write, ::fsync, ::close, ::rename, ::flock};
const FileOps* g_ops = &kRealOps;

FileStamp StampOf(const std::string& path) {
    FileStamp s;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) s = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return s;
}

enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadWhole(const std::string& path, std::string& out) {
    out.clear();
    int fd = g_ops->open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    char buf[65536];
    for (;;) {
        ssize_t n = g_ops->read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            g_ops->close(fd);
            return ReadResult::Failed;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    g_ops->close(fd);
    return ReadResult::Ok;
}

constexpr const char* kFileName = "registry.reg";

// File systems where every change made on this machine reaches a watch of
// the folder. On a network or FUSE file system another machine's save would
// not: there every read compares the file's stamp.
bool LocalFileSystem(const std::string& dir) {
    struct statfs fs {};
    if (statfs(dir.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x9123683E:  // btrfs
    case 0x58465342:  // xfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
    case 0x794C7630:  // overlayfs
        return true;
    default:
        return false;
    }
}

std::string AsideName(const std::string& file) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string base = file + ".corrupt-" + stamp;
    std::string name = base;
    for (int i = 1; access(name.c_str(), F_OK) == 0; ++i) name = base + "-" + std::to_string(i);
    return name;
}

}  // namespace

void SetFileOpsForTesting(const FileOps* ops) { g_ops = ops ? ops : &kRealOps; }

Store& Store::Instance() {
    // Never destroyed: the atexit save may run after static destructors.
    static Store* store = [] {
        auto* s = new Store();
        std::atexit([] {
            Store& self = Instance();
            std::lock_guard lock(self.mutex);
            self.SaveAtExit();
        });
        // A forked child shares the parent's watch descriptor: were it to
        // read the events, the parent would miss them. It makes its own.
        pthread_atfork(nullptr, nullptr, [] { Instance().DropWatch(); });
        return s;
    }();
    return *store;
}

std::string Store::FilePath() const { return kernel::HomeDir() + "/" + kFileName; }

void Store::DropWatch() {
    if (watchFd_ >= 0) ::close(watchFd_);
    watchFd_ = -1;
    watchedHome_.clear();
}

void Store::Watch(const std::string& home, const std::string& file) {
    // A link (the folder or the file) could be pointed elsewhere without an
    // event in the folder: then every read compares the stamp, as without
    // a watch.
    struct stat st {};
    if (lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        DropWatch();
        return;
    }
    if (watchUnavailable_ || (watchFd_ >= 0 && watchedHome_ == home)) return;
    DropWatch();
    if (lstat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !LocalFileSystem(home)) return;
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        watchUnavailable_ = true;  // out of instances: not asked again
        return;
    }
    const std::uint32_t events = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                 IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
    if (inotify_add_watch(fd, home.c_str(), events) < 0) {
        ::close(fd);
        return;
    }
    watchFd_ = fd;
    watchedHome_ = home;
}

bool Store::UnchangedSinceLastLook() {
    if (watchFd_ < 0) return false;
    if (home::Dir() != watchedHome_) {  // another home (the environment changed)
        DropWatch();
        return false;
    }
    bool changed = false, lost = false;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = ::read(watchFd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            lost = true;
            break;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            // An overflowed queue, or the folder itself gone or moved.
            if (e->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) lost = true;
            else if (e->len && std::strcmp(e->name, kFileName) == 0) changed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    if (lost) DropWatch();
    return !changed && !lost;
}

void Store::Apply(Tree& tree, const Change& c) {
    switch (c.kind) {
    case Change::Kind::CreateKey: EnsureKey(tree, c.path); break;
    case Change::Kind::SetValue: {
        Key& key = EnsureKey(tree, c.path);
        auto [it, added] = key.values.try_emplace(Canon(c.value.name), c.value);
        if (!added) {
            Value v = c.value;
            v.name = it->second.name;
            it->second = v;
        }
        break;
    }
    case Change::Kind::DeleteValue: {
        auto it = tree.keys.find(Canon(c.path));
        if (it != tree.keys.end()) it->second.values.erase(Canon(c.value.name));
        break;
    }
    case Change::Kind::DeleteKey: {
        // The key and whatever another copy may have put below it meanwhile.
        std::string canon = Canon(c.path);
        for (auto it = tree.keys.begin(); it != tree.keys.end();) {
            if (it->first == canon || it->first.starts_with(canon + "\\"))
                it = tree.keys.erase(it);
            else
                ++it;
        }
        break;
    }
    }
}

void Store::Record(Change change) {
    Refresh();
    writer_ = getpid();
    Apply(view_, change);
    pending_.push_back(std::move(change));
}

// Parses text; on failure moves the file aside (under the save lock, after
// checking that it is still the same unreadable file) and reports it.
Tree Store::ParseOrSetAside(const std::string& file, const std::string& text, bool locked) {
    Tree tree;
    std::string error;
    if (Parse(text, tree, error)) return tree;
    int lock = -1;
    if (!locked) {
        lock = g_ops->open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock >= 0) g_ops->flock(lock, LOCK_EX);
        std::string again;
        if (ReadWhole(file, again) == ReadResult::Ok && again != text && Parse(again, tree, error)) {
            if (lock >= 0) g_ops->close(lock);
            return tree;  // another copy replaced it meanwhile
        }
    }
    std::string aside = AsideName(file);
    if (g_ops->rename(file.c_str(), aside.c_str()) == 0)
        std::fprintf(stderr, "registry: %s; the unreadable file %s was kept as %s\n", error.c_str(), file.c_str(),
                     aside.c_str());
    else
        std::fprintf(stderr, "registry: %s in %s (could not set it aside: %s)\n", error.c_str(), file.c_str(),
                     std::strerror(errno));
    if (lock >= 0) g_ops->close(lock);
    return Tree{};
}

void Store::Refresh() {
    // Another process's save renames a new file into the folder, which the
    // watch reports; while it reports nothing the view is the file's.
    if (current_ && UnchangedSinceLastLook()) return;
    std::string home = kernel::HomeDir();
    std::string file = home + "/" + kFileName;
    // What the watch holds so far is covered by the stamp taken below; a
    // change from here on shows in the watch.
    UnchangedSinceLastLook();
    Watch(home, file);
    FileStamp now = StampOf(file);
    if (loaded_ && now == stamp_) {
        current_ = true;
        return;
    }
    std::string text;
    ReadResult r = ReadWhole(file, text);
    if (r == ReadResult::Failed) {
        int err = errno;
        if (!loaded_) std::fprintf(stderr, "registry: cannot read %s: %s\n", file.c_str(), std::strerror(err));
        loaded_ = true;
        current_ = false;  // tried again at the next read
        return;  // keep the view we have
    }
    Tree base = r == ReadResult::Missing ? Tree{} : ParseOrSetAside(file, text, false);
    view_ = std::move(base);
    for (const auto& c : pending_) Apply(view_, c);
    stamp_ = StampOf(file);
    loaded_ = true;
    current_ = true;
}

namespace {

// Why the folder or the file must not be written, or empty when they may:
// a folder that others can write into lets them plant names, and a file that
// others can write is not ours to trust.
std::string UnsafePlace(const std::string& home, const std::string& file) {
    struct stat st {};
    if (stat(home.c_str(), &st) != 0) return "";  // the save's own steps report it
    if (!S_ISDIR(st.st_mode)) return home + " is not a folder";
    if (st.st_uid != geteuid()) return "the folder " + home + " belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "the folder " + home + " is writable by other users (chmod go-w it)";
    if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_uid != geteuid()) return file + " belongs to another user";
        if (st.st_mode & (S_IWGRP | S_IWOTH)) return file + " is writable by other users (chmod go-w it)";
    }
    return "";
}

// A temporary name nobody can guess: the pid (for the clean-up of dead
// processes' leftovers) and 64 random bits.
std::string TemporaryName(const std::string& file) {
    std::uint64_t r = 0;
    if (getrandom(&r, sizeof r, 0) != sizeof r)
        r = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull;
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%016llx", static_cast<int>(getpid()),
                  static_cast<unsigned long long>(r));
    return file + suffix;
}

// Removes temporary files that processes left behind when they died between
// writing and renaming ("<file>.tmp-<pid>" or "<file>.tmp-<pid>-<random>").
void RemoveStaleTemporaries(const std::string& home, const std::string& file) {
    std::string prefix = file.substr(file.rfind('/') + 1) + ".tmp-";
    DIR* d = opendir(home.c_str());
    if (!d) return;
    while (const dirent* e = readdir(d)) {
        std::string_view name(e->d_name);
        if (!name.starts_with(prefix)) continue;
        std::string_view rest = name.substr(prefix.size());
        long long pid = 0;
        std::size_t i = 0;
        for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && pid < (1ll << 40); ++i)
            pid = pid * 10 + (rest[i] - '0');
        if (i == 0 || (i < rest.size() && rest[i] != '-')) continue;  // not a name this store makes
        bool alive = pid == getpid() ||
                     (pid > 0 && pid <= INT32_MAX && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH));
        if (alive) continue;
        unlinkat(dirfd(d), e->d_name, 0);  // never follows a link
    }
    closedir(d);
}

}  // namespace

// One line per kind of failure: a save that keeps failing the same way
// (at window close, at exit, at every later try) says so once.
void Store::Report(const std::string& text) {
    if (text == lastReport_) return;
    lastReport_ = text;
    std::fprintf(stderr, "registry: %s\n", text.c_str());
}

bool Store::Save() {
    if (pending_.empty()) return true;
    std::string home = kernel::HomeDir();
    std::string file = home + "/registry.reg";
    if (std::string why = UnsafePlace(home, file); !why.empty()) {
        Report("not saving: " + why + "; the changes are kept until it can be saved safely");
        return false;
    }
    std::string tmp;
    int lock = g_ops->open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    int fd = -1;
    const char* step = "open the lock file";
    auto fail = [&]() {
        int err = errno;
        if (fd >= 0) g_ops->close(fd);
        if (!tmp.empty()) unlink(tmp.c_str());
        if (lock >= 0) g_ops->close(lock);
        Report("cannot save " + file + ": " + step + " failed: " + std::strerror(err));
        return false;
    };
    if (lock < 0) return fail();
    step = "lock";
    if (g_ops->flock(lock, LOCK_EX) != 0) return fail();
    RemoveStaleTemporaries(home, file);

    step = "read the current file";
    std::string text;
    ReadResult r = ReadWhole(file, text);
    if (r == ReadResult::Failed) return fail();
    Tree merged = r == ReadResult::Missing ? Tree{} : ParseOrSetAside(file, text, true);
    for (const auto& c : pending_) Apply(merged, c);
    std::string out = Serialize(merged);

    // Created new, never through a link, at a name nobody could plant first.
    step = "create the temporary file";
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        std::string name = TemporaryName(file);
        fd = g_ops->open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) tmp = name;
        else if (errno != EEXIST) break;
    }
    if (fd < 0) return fail();
    fchmod(fd, 0600);
    step = "write";
    for (std::size_t done = 0; done < out.size();) {
        ssize_t w = g_ops->write(fd, out.data() + done, out.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return fail();
        done += static_cast<std::size_t>(w);
    }
    step = "fsync";
    if (g_ops->fsync(fd) != 0) return fail();
    step = "close";
    int closing = fd;
    fd = -1;
    if (g_ops->close(closing) != 0) return fail();
    step = "rename";
    if (g_ops->rename(tmp.c_str(), file.c_str()) != 0) return fail();
    // The new file is in place; make the rename itself durable.
    int dir = g_ops->open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir >= 0) {
        g_ops->fsync(dir);
        g_ops->close(dir);
    }
    g_ops->close(lock);

    pending_.clear();
    lastReport_.clear();
    view_ = std::move(merged);
    stamp_ = StampOf(file);
    loaded_ = true;
    current_ = false;  // the watch has our own rename to report: the next read compares the stamp
    return true;
}

bool Store::SaveAtExit() { return writer_ == getpid() && Save(); }

void Store::Reset() {
    pending_.clear();
    view_ = Tree{};
    loaded_ = false;
    current_ = false;
    stamp_ = {};
    Refresh();
}

bool Flush() {
    Store& s = Store::Instance();
    std::lock_guard lock(s.mutex);
    return s.Save();
}

void ResetForTesting() {
    Store& s = Store::Instance();
    std::lock_guard lock(s.mutex);
    s.Reset();
}

}  // namespace registry
