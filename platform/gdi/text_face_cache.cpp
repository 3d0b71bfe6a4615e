#include "platform/gdi/text_face_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <set>
#include <string_view>

#include "platform/base/home.h"

namespace gdi_text {

namespace {

constexpr std::size_t kMaxBytes = 64 * 1024;  // a few dozen folders and styles take under 4 KiB
constexpr char kFileName[] = "font-files";
constexpr char kFormat[] = "vellora font files 1";
// Folders below VELLORA_FONT_DIR looked at, at most (depth and count).
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxFolders = 4096;

bool OneLine(std::string_view s) { return s.find_first_of("\t\n") == std::string_view::npos; }

bool Absolute(std::string_view path) { return !path.empty() && path.front() == '/' && OneLine(path); }

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    while (true) {
        const std::size_t tab = line.find('\t');
        out.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return out;
        line.remove_prefix(tab + 1);
    }
}

template <typename T>
bool Number(std::string_view text, T min, T max, T* out) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value < min || value > max)
        return false;
    *out = value;
    return true;
}

bool ParseTime(std::string_view sec, std::string_view nsec, timespec* out) {
    long long s = 0;
    long ns = 0;
    if (!Number<long long>(sec, LLONG_MIN, LLONG_MAX, &s) || !Number<long>(nsec, 0, 999999999, &ns)) return false;
    out->tv_sec = static_cast<time_t>(s);
    out->tv_nsec = ns;
    return true;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::string TimeFields(const timespec& t) {
    return std::to_string(static_cast<long long>(t.tv_sec)) + "\t" + std::to_string(t.tv_nsec);
}

bool IsFolder(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0 && S_ISDIR(st->st_mode); }

// The font folder of a disc and every folder below it: fontconfig scans
// them all, and a font added to any of them changes only that folder's time.
void AddTree(const std::string& dir, int depth, std::vector<std::string>& out) {
    out.push_back(dir);
    if (depth >= kMaxDepth) return;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        if (out.size() >= kMaxFolders) break;
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + e->d_name;
        struct stat st {};
        if (IsFolder(path, &st)) AddTree(path, depth + 1, out);
    }
    ::closedir(d);
}

bool ReadAll(int fd, std::string* out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        static_cast<unsigned long long>(st.st_size) > kMaxBytes)
        return false;
    out->resize(kMaxBytes + 1);
    std::size_t got = 0;
    while (got < out->size()) {
        const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kMaxBytes) return false;
    out->resize(got);
    return true;
}

}  // namespace

FaceCache::FaceCache(std::string folder, std::string stamp) : folder_(std::move(folder)), stamp_(std::move(stamp)) {}

std::string FaceCache::DefaultFolder() {
    const std::string cache = home::CacheDir();
    return cache.empty() ? std::string() : cache + "/vellora";
}

std::string FaceCache::FilePath() const { return folder_.empty() ? std::string() : folder_ + "/" + kFileName; }

std::string FaceCache::Header() const {
    if (!OneLine(stamp_)) return {};
    std::string header = std::string(kFormat) + "\t" + stamp_ + "\n";
    // What names the folders fontconfig scans: the disc's fonts and the
    // user's own font folder (XDG_DATA_HOME, else HOME/.local/share).
    for (const char* name : {"VELLORA_FONT_DIR", "XDG_DATA_HOME", "HOME"}) {
        const char* value = std::getenv(name);
        const std::string_view v = value ? value : "";
        if (!OneLine(v)) return {};
        header += std::string("env\t") + name + "\t" + std::string(v) + "\n";
    }
    return header;
}

void FaceCache::Load() {
    loaded_ = true;
    if (folder_.empty() || !home::IsPrivateDir(folder_)) return;
    const std::string header = Header();
    if (header.empty()) return;
    // No link is followed and nothing waits on a pipe planted at the name.
    const int fd = ::open(FilePath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    std::string text;
    const bool read = ReadAll(fd, &text);
    ::close(fd);
    if (!read || !std::string_view(text).starts_with(header) || text.back() != '\n') return;

    // Anything odd makes the whole file a miss: it is read again from
    // fontconfig and written anew.
    std::map<std::string, Entry> found;
    bool ended = false;
    int folders = 0;
    std::string folderLines;
    std::string_view rest = std::string_view(text).substr(header.size());
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl + 1);
        const std::vector<std::string_view> f = Fields(line);
        if (ended) return;
        if (f[0] == "dir" && f.size() == 4 && Absolute(f[3])) {
            struct stat st {};
            const bool present = IsFolder(std::string(f[3]), &st);
            if (f[1] == "-" && f[2] == "-") {
                if (present) return;  // a folder that appeared
            } else {
                timespec t{};
                if (!ParseTime(f[1], f[2], &t) || !present || !SameTime(t, st.st_mtim)) return;
            }
            ++folders;
            folderLines.append(line).push_back('\n');
        } else if (f[0] == "face" && f.size() == 7 && !f[1].empty() && Absolute(f[6])) {
            Entry e;
            e.face = FaceFile{std::string(f[6]), 0};
            if (!Number<int>(f[2], 0, INT_MAX, &e.face->index) || !Number<long long>(f[3], 0, LLONG_MAX, &e.size) ||
                !ParseTime(f[4], f[5], &e.mtime) || !found.emplace(std::string(f[1]), std::move(e)).second)
                return;
        } else if (f[0] == "none" && f.size() == 2 && !f[1].empty()) {
            if (!found.emplace(std::string(f[1]), Entry{}).second) return;
        } else if (f[0] == "end" && f.size() == 1) {
            ended = true;
        } else {
            return;
        }
    }
    if (!ended || folders == 0) return;
    entries_ = std::move(found);
    loadedFolders_ = std::move(folderLines);
}

std::optional<std::optional<FaceFile>> FaceCache::Find(const std::string& key) {
    if (!loaded_) Load();
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    const Entry& e = it->second;
    if (e.face) {
        struct stat st {};
        if (::stat(e.face->path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != e.size ||
            !SameTime(st.st_mtim, e.mtime)) {
            entries_.erase(it);
            return std::nullopt;
        }
    }
    return e.face;
}

void FaceCache::Save(const std::vector<std::string>& fontFolders,
                     const std::map<std::string, std::optional<FaceFile>>& answers) const {
    if (folder_.empty()) return;
    std::string text = Header();
    if (text.empty() || !home::MakeDirs(folder_) || !home::IsPrivateDir(folder_)) return;

    // A time within the last seconds may not yet show a change made in the
    // same clock tick; such an answer is not remembered.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    auto settled = [&now](const timespec& t) { return t.tv_sec < now.tv_sec - 2; };

    std::string folderLines;
    std::vector<std::string> folders = fontFolders;
    if (const char* own = std::getenv("VELLORA_FONT_DIR"); own && *own) AddTree(own, 0, folders);
    std::set<std::string> seen;
    for (const std::string& dir : folders) {
        if (!seen.insert(dir).second) continue;
        if (!Absolute(dir)) return;
        struct stat st {};
        const int rc = ::stat(dir.c_str(), &st);
        if (rc == 0 && S_ISDIR(st.st_mode)) {
            if (!settled(st.st_mtim)) return;
            folderLines += "dir\t" + TimeFields(st.st_mtim) + "\t" + dir + "\n";
        } else if (rc == 0 || errno == ENOENT || errno == ENOTDIR) {
            folderLines += "dir\t-\t-\t" + dir + "\n";
        } else {
            return;  // unreadable now: nothing tells whether it changes
        }
    }
    if (seen.empty()) return;
    text += folderLines;
    // Answers read from the file and not asked again, while their folders
    // are as they were then and their files unchanged since.
    std::map<std::string, std::optional<FaceFile>> all = answers;
    if (folderLines == loadedFolders_)
        for (const auto& [key, e] : entries_) {
            if (all.count(key)) continue;
            struct stat st {};
            if (!e.face || (::stat(e.face->path.c_str(), &st) == 0 && st.st_size == e.size && SameTime(st.st_mtim, e.mtime)))
                all.emplace(key, e.face);
        }
    for (const auto& [key, face] : all) {
        if (key.empty() || !OneLine(key)) continue;
        if (!face) {
            text += "none\t" + key + "\n";
            continue;
        }
        struct stat st {};
        if (!Absolute(face->path) || face->index < 0 || ::stat(face->path.c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode) || !settled(st.st_mtim))
            continue;
        text += "face\t" + key + "\t" + std::to_string(face->index) + "\t" +
                std::to_string(static_cast<long long>(st.st_size)) + "\t" + TimeFields(st.st_mtim) + "\t" + face->path +
                "\n";
    }
    text += "end\n";
    if (text.size() > kMaxBytes) return;

    std::string temp = folder_ + "/." + kFileName + "-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return;
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    if (!ok || ::rename(temp.c_str(), FilePath().c_str()) != 0) ::unlink(temp.c_str());
}

}  // namespace gdi_text
