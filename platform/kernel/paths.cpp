// The Windows view of the host's files: drive table, case-insensitive
// components, the ".exe" rule, the per-user home and the module path.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/cp1251.h"
#include "platform/base/home.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_internal.h"

namespace kernel {
namespace internal {

namespace {

std::string JoinHost(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Host path split into components with "." and ".." applied lexically.
std::vector<std::string> NormalizeHost(std::string_view path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view c = path.substr(i, j - i);
        if (c == "..") {
            if (!out.empty()) out.pop_back();
        } else if (!c.empty() && c != ".") {
            out.emplace_back(c);
        }
        i = j + 1;
    }
    return out;
}

std::string CurrentDir() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return "/";
    return buf;
}

bool EndsWithExe(std::string_view s) {
    return s.size() > 4 && cp1251::EqualsIgnoreCase(s.substr(s.size() - 4), ".EXE");
}

void MakeDirs(const std::string& path, mode_t mode) {
    const std::vector<std::string> comps = NormalizeHost(path);
    std::string full;
    for (const auto& c : comps) full += "/" + c;
    // Mostly the folder is there already, or only its last step is missing:
    // one call then, rather than one per step.
    if (comps.empty() || mkdir(full.c_str(), mode) == 0 || errno == EEXIST) return;
    std::string partial;
    for (const auto& c : comps) {
        partial += "/" + c;
        if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return;
    }
}

}  // namespace

bool IsBareExecutable(const std::string& name, const struct stat& st) {
    return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0 && name.find('.') == std::string::npos;
}

std::optional<std::string> WindowsName(const std::string& hostName, const struct stat* st) {
    // A backslash would split the name into two in the Windows path.
    if (hostName.find('\\') != std::string::npos) return std::nullopt;
    std::string cp = cp1251::Utf8ToCp1251(hostName);
    if (cp1251::Cp1251ToUtf8(cp) != hostName) return std::nullopt;
    if (st && IsBareExecutable(hostName, *st)) cp += ".exe";
    return cp;
}

std::optional<std::string> MatchComponent(const std::string& hostDir, std::string_view component) {
    std::string exact = cp1251::Cp1251ToUtf8(component);
    struct stat st {};
    if (lstat(JoinHost(hostDir, exact).c_str(), &st) == 0) return exact;
    DIR* dir = opendir(hostDir.c_str());
    if (!dir) return std::nullopt;
    std::string byName, byExeRule;
    std::string_view stem = EndsWithExe(component) ? component.substr(0, component.size() - 4) : std::string_view{};
    // A character of code page 1251 takes one to three bytes in UTF-8: a
    // name of another length cannot match, and is passed over unconverted.
    auto couldMatch = [](std::size_t utf8, std::size_t cp) { return cp > 0 && utf8 >= cp && utf8 <= 3 * cp; };
    while (dirent* e = readdir(dir)) {
        std::string_view raw = e->d_name;
        if (raw == "." || raw == "..") continue;
        if (!couldMatch(raw.size(), component.size()) && !couldMatch(raw.size(), stem.size())) continue;
        std::string name(raw);
        std::string cp;
        if (std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            cp = name;  // ASCII is the same in both
        } else {
            cp = cp1251::Utf8ToCp1251(name);
            if (cp1251::Cp1251ToUtf8(cp) != name) continue;  // not showable in code page 1251
        }
        if (cp1251::EqualsIgnoreCase(cp, component)) {
            if (byName.empty() || name < byName) byName = name;
        } else if (!stem.empty() && cp1251::EqualsIgnoreCase(cp, stem)) {
            if (stat(JoinHost(hostDir, name).c_str(), &st) == 0 && IsBareExecutable(name, st))
                if (byExeRule.empty() || name < byExeRule) byExeRule = name;
        }
    }
    closedir(dir);
    if (!byName.empty()) return byName;
    if (!byExeRule.empty()) return byExeRule;
    return std::nullopt;
}

std::string SelfExe() {
    // The running executable does not change: read once per process (a
    // fork runs the same one).
    static const std::string self = [] {
        char buf[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return std::string();
        std::string path(buf, static_cast<std::size_t>(n));
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
        return path;
    }();
    return self;
}

std::pair<std::string, std::string> SplitLast(std::string_view windowsPath) {
    std::size_t cut = windowsPath.find_last_of("\\/");
    if (cut == std::string_view::npos) {
        // "C:name" keeps its drive as the folder part.
        if (windowsPath.size() >= 2 && windowsPath[1] == ':')
            return {std::string(windowsPath.substr(0, 2)), std::string(windowsPath.substr(2))};
        return {".", std::string(windowsPath)};
    }
    std::string dir(windowsPath.substr(0, cut + 1));
    return {dir, std::string(windowsPath.substr(cut + 1))};
}

namespace {

// The resolved form of a drive's folder, looked up once per folder and
// process (a lookup reads every link on the way); a folder not there yet is
// looked up again the next time.
std::optional<std::string> ResolvedRoot(const std::string& root) {
    static std::mutex mutex;
    static auto* known = new std::map<std::string, std::string>();
    std::lock_guard lock(mutex);
    if (auto it = known->find(root); it != known->end()) return it->second;
    char real[PATH_MAX];
    if (!realpath(root.c_str(), real)) return std::nullopt;
    return known->emplace(root, real).first->second;
}

// The drive whose folder is the longest prefix of a host path (a drive
// named in VELLORA_DRIVES wins a tie); none when no drive holds it.
const home::Drive* BestDrive(const std::vector<std::string>& comps, const std::vector<home::Drive>& drives,
                             std::size_t* length = nullptr) {
    const home::Drive* best = nullptr;
    std::size_t bestLen = 0;
    for (const auto& d : drives) {
        std::vector<std::string> roots{d.root};
        if (auto real = ResolvedRoot(d.root)) roots.push_back(std::move(*real));
        for (const auto& r : roots) {
            auto rc = NormalizeHost(r);
            if (rc.size() > comps.size() || !std::equal(rc.begin(), rc.end(), comps.begin())) continue;
            bool better = !best || rc.size() > bestLen || (rc.size() == bestLen && d.fromEnvironment && !best->fromEnvironment);
            if (better) {
                best = &d;
                bestLen = rc.size();
            }
        }
    }
    if (length) *length = bestLen;
    return best;
}

// The drives of the home rule, and one more: a folder above the running
// program whose name has no code page 1251 form (or holds a backslash)
// would leave the program and its disc without a path, so the deepest such
// folder becomes a drive of its own, the next free letter from D:, as a disc
// in its drive is. Programs started from here get that drive in their
// VELLORA_DRIVES, so the outside player and the helpers name the disc's
// files as the player does.
std::vector<home::Drive> DriveTable() {
    std::vector<home::Drive> drives = home::Drives();
    std::string self = SelfExe();
    if (self.empty()) return drives;
    auto comps = NormalizeHost(self.substr(0, self.rfind('/')));
    std::size_t rootLen = 0;
    if (!BestDrive(comps, drives, &rootLen)) return drives;
    std::size_t cut = 0;
    for (std::size_t k = rootLen; k < comps.size(); ++k)
        if (!WindowsName(comps[k], nullptr)) cut = k + 1;
    if (cut == 0) return drives;
    std::string folder;
    for (std::size_t k = 0; k < cut; ++k) folder += "/" + comps[k];
    for (char letter = 'D'; letter < 'Z'; ++letter) {
        if (std::none_of(drives.begin(), drives.end(), [&](const home::Drive& x) { return x.letter == letter; })) {
            drives.push_back(home::Drive{letter, folder, false});
            std::sort(drives.begin(), drives.end(),
                      [](const home::Drive& a, const home::Drive& b) { return a.letter < b.letter; });
            break;
        }
    }
    return drives;
}

}  // namespace

}  // namespace internal

using namespace internal;

std::string HomeDir() {
    std::string dir = home::Dir();
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) MakeDirs(dir, 0700);
    return dir;
}

std::optional<std::string> internal::ProgramDriveEntry() {
    std::string self = SelfExe();
    auto exe = NormalizeHost(self);
    for (const auto& d : DriveTable()) {
        if (d.fromEnvironment || d.letter == 'C' || d.letter == 'Z') continue;
        auto root = NormalizeHost(d.root);
        if (root.size() < exe.size() && std::equal(root.begin(), root.end(), exe.begin()))
            return std::string(1, d.letter) + "=" + d.root;
    }
    return std::nullopt;
}

std::vector<std::pair<char, std::string>> Drives() {
    std::vector<std::pair<char, std::string>> out;
    for (const auto& d : DriveTable()) out.emplace_back(d.letter, d.root);
    return out;
}

std::optional<std::string> ToHostPath(std::string_view windowsPath) {
    std::string p(windowsPath);
    std::replace(p.begin(), p.end(), '/', '\\');
    if (p.starts_with("\\\\?\\")) p.erase(0, 4);
    if (p.starts_with("\\\\")) return std::nullopt;  // UNC names have no host folder

    char letter = 0;
    std::string rest;
    auto current = [&]() -> std::optional<std::string> { return ToWindowsPath(CurrentDir()); };
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
        rest = p.substr(2);
        if (rest.empty() || rest[0] != '\\') {
            // "D:name" is relative to the current folder when it lies on D:.
            auto cwd = current();
            if (cwd && (*cwd)[0] == letter) rest = cwd->substr(2) + "\\" + rest;
        }
    } else {
        auto cwd = current();
        if (!cwd) return std::nullopt;
        letter = (*cwd)[0];
        rest = p.starts_with("\\") ? p : cwd->substr(2) + "\\" + p;
    }

    std::optional<home::Drive> drive;
    for (const auto& d : DriveTable())
        if (d.letter == letter) drive = d;
    if (!drive) return std::nullopt;
    if (letter == 'C' && !drive->fromEnvironment) MakeDirs(drive->root, 0700);

    std::vector<std::string> comps;
    std::size_t i = 0;
    while (i <= rest.size()) {
        std::size_t j = rest.find('\\', i);
        if (j == std::string::npos) j = rest.size();
        std::string c = rest.substr(i, j - i);
        i = j + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (!comps.empty()) comps.pop_back();  // never above the drive's folder
            continue;
        }
        comps.push_back(c);
    }

    std::string host = drive->root;
    bool existing = true;
    for (const auto& c : comps) {
        if (existing) {
            if (auto m = MatchComponent(host, c)) {
                host = (host == "/" ? "/" : host + "/") + *m;
                continue;
            }
            existing = false;
        }
        host = (host == "/" ? "/" : host + "/") + cp1251::Cp1251ToUtf8(c);
    }
    return host;
}

std::optional<std::string> ToWindowsPath(std::string_view hostPath) {
    std::string abs(hostPath);
    if (abs.empty() || abs[0] != '/') abs = CurrentDir() + "/" + abs;
    std::vector<std::string> comps = NormalizeHost(abs);

    auto drives = DriveTable();
    std::size_t bestLen = 0;
    const home::Drive* best = BestDrive(comps, drives, &bestLen);
    if (!best) return std::nullopt;

    std::string out = std::string(1, best->letter) + ":";
    std::string host;
    for (std::size_t k = 0; k < comps.size(); ++k) host += "/" + comps[k];
    for (std::size_t k = bestLen; k < comps.size(); ++k) {
        struct stat st {};
        bool last = k + 1 == comps.size();
        bool haveStat = last && stat(host.c_str(), &st) == 0;
        auto name = WindowsName(comps[k], haveStat ? &st : nullptr);
        if (!name) return std::nullopt;
        out += "\\" + *name;
    }
    if (bestLen == comps.size()) out += "\\";
    return out;
}

}  // namespace kernel

namespace {
HMODULE ExecutableModule() { return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x400000)); }
}  // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (module && module != ExecutableModule()) {
        kernel::internal::SetLastErrorCode(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!buffer || size == 0) return 0;
    auto path = kernel::ToWindowsPath(kernel::internal::SelfExe());
    if (!path) {
        buffer[0] = '\0';
        return 0;
    }
    std::size_t n = std::min<std::size_t>(path->size(), size - 1);
    std::memcpy(buffer, path->data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

HMODULE GetModuleHandleA(LPCSTR name) {
    if (!name) return ExecutableModule();
    auto path = kernel::ToWindowsPath(kernel::internal::SelfExe());
    if (!path) return nullptr;
    std::string file = kernel::internal::SplitLast(*path).second;
    std::string_view want(name);
    if (cp1251::EqualsIgnoreCase(file, want)) return ExecutableModule();
    if (file.size() > 4 && cp1251::EqualsIgnoreCase(file.substr(0, file.size() - 4), want)) return ExecutableModule();
    return nullptr;
}
