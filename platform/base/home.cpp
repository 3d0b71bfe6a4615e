/*
 * Works out the per-user folders and the drive letters from environment variables, with the
 * password database and fixed paths as fallbacks. Nothing is cached: each call reads the
 * environment again, so a changed variable takes effect at once. Dir is the base of drive C and of
 * the fallback runtime folder. The path functions only compute names; folders are created by
 * MakeDirs and by EnsureRuntimeDir, which also publishes its folder in the environment, where
 * RuntimeDir then finds it.
 */
#include "platform/base/home.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace home {

namespace {

// An unset variable and an empty one look the same to the callers.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

// Stops at one character, so that "/" stays the root instead of becoming empty.
void DropTrailingSlashes(std::string& path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool MakeDirs(const std::string& path) {
    // Each slash, and the end of the path, closes a prefix to create: "/a/b" makes "/a", then
    // "/a/b". Starting at 1 keeps the leading slash from giving an empty prefix. On failure errno
    // is left for the caller to report.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        const std::string prefix = path.substr(0, i);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool IsPrivateDir(const std::string& path) {
    struct stat st {};
    // lstat looks at a link itself, so a link fails the folder test. The mask 022 is the write
    // bits of group and others: mode 0755 passes, 0775 does not.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 022) == 0;
}

std::string CacheDir() {
    std::string dir = Env("XDG_CACHE_HOME");
    if (!dir.starts_with('/')) {
        std::string user = Env("HOME");
        if (!user.starts_with('/')) {
            const passwd* pw = ::getpwuid(::geteuid());
            user = pw && pw->pw_dir && *pw->pw_dir == '/' ? pw->pw_dir : "";
        }
        if (user.empty()) return {};
        DropTrailingSlashes(user);
        // A home of "/" is dropped here, as it would otherwise give "//.cache".
        dir = (user == "/" ? "" : user) + "/.cache";
    }
    DropTrailingSlashes(dir);
    return dir;
}

std::string Dir() {
    std::string dir = Env("VELLORA_HOME");
    if (dir.empty()) {
        if (std::string config = Env("XDG_CONFIG_HOME"); config.starts_with('/')) {
            DropTrailingSlashes(config);
            dir = (config == "/" ? "" : config) + "/vellora";
        } else {
            std::string user = Env("HOME");
            if (user.empty())
                if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) user = pw->pw_dir;
            if (user.empty()) user = "/tmp";
            DropTrailingSlashes(user);
            dir = (user == "/" ? "" : user) + "/.config/vellora";
        }
    }
    DropTrailingSlashes(dir);
    return dir;
}

std::vector<Drive> Drives() {
    std::vector<Drive> drives;
    // Replaces the root in place when the letter is already listed, which keeps letters unique and
    // lets the later entry win.
    auto put = [&drives](char letter, std::string root, bool fromEnvironment) {
        DropTrailingSlashes(root);
        for (Drive& d : drives) {
            if (d.letter == letter) {
                d.root = std::move(root);
                d.fromEnvironment = fromEnvironment;
                return;
            }
        }
        drives.push_back(Drive{letter, std::move(root), fromEnvironment});
    };
    put('C', Dir() + "/drive_c", false);
    put('Z', "/", false);
    const std::string list = Env("VELLORA_DRIVES");
    std::string_view rest(list);
    while (!rest.empty()) {
        const std::size_t semi = rest.find(';');
        const std::string_view entry = rest.substr(0, semi);
        // Advanced before the entry is checked, so that the continue statements below cannot
        // repeat the same entry.
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        const char letter = entry.empty() ? 0 : Upper(entry[0]);
        if (letter < 'A' || letter > 'Z') continue;
        // The index of the equals sign: 1 in "D=/media", 2 in "E:=/mnt". The length test on the
        // next line comes first because it guards both reads after it.
        const std::size_t eq = entry.size() > 1 && entry[1] == ':' ? 2 : 1;
        if (entry.size() <= eq + 1 || entry[eq] != '=' || entry[eq + 1] != '/') continue;
        put(letter, std::string(entry.substr(eq + 1)), true);
    }
    std::sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
    return drives;
}

std::optional<std::string> DriveRoot(char letter) {
    letter = Upper(letter);
    for (const Drive& d : Drives())
        if (d.letter == letter) return d.root;
    return std::nullopt;
}

std::string RuntimeDir() {
    std::string dir = Env("XDG_RUNTIME_DIR");
    if (dir.empty()) dir = Dir() + "/run";
    DropTrailingSlashes(dir);
    return dir;
}

bool EnsureRuntimeDir(std::string* why) {
    if (!Env("XDG_RUNTIME_DIR").empty()) return true;
    const std::string dir = Dir() + "/run";
    auto fail = [&](const std::string& reason) {
        if (why) *why = dir + ": " + reason;
        return false;
    };
    if (!MakeDirs(dir)) return fail(std::strerror(errno));
    // Checked and tightened through one descriptor, so a link planted at the
    // name is refused rather than followed.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(errno == ENOTDIR || errno == ELOOP ? "not a folder" : std::strerror(errno));
    struct stat st {};
    // Kept as text, since close may change errno before the reason is reported. Ownership is
    // tested before the mode, so fchmod runs just on a folder of this user.
    std::string problem;
    if (::fstat(fd, &st) != 0) {
        problem = std::strerror(errno);
    } else if (st.st_uid != ::geteuid()) {
        problem = "owned by another user";
    } else if ((st.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0) {
        problem = std::strerror(errno);
    }
    ::close(fd);
    if (!problem.empty()) return fail(problem);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    return true;
}

}  // namespace home
