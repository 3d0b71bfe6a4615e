#include "standins/winamp/core.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

#include "platform/base/cp1251.h"
#include "platform/base/home.h"

namespace winamp {
namespace {

bool AsciiEqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The entry of dir whose name equals name ignoring case; name itself when
// it exists as written or nothing matches.
std::string MatchEntry(const std::string& dir, const std::string& name) {
    struct stat st {};
    if (lstat((dir + "/" + name).c_str(), &st) == 0) return name;
    std::string wanted = cp1251::Utf8ToCp1251(name);
    std::string found = name;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (cp1251::EqualsIgnoreCase(cp1251::Utf8ToCp1251(e->d_name), wanted)) {
                found = e->d_name;
                break;
            }
        }
        closedir(d);
    }
    return found;
}

}  // namespace

std::optional<std::string> AddedFile(const std::vector<std::string>& args) {
    std::size_t i = 0;
    while (i < args.size() && !AsciiEqualsIgnoreCase(args[i], "/ADD")) ++i;
    if (i == args.size()) return std::nullopt;
    std::string file;
    for (std::size_t k = i + 1; k < args.size(); ++k) {
        if (!file.empty()) file.push_back(' ');
        file += args[k];
    }
    if (file.size() >= 2 && file.front() == '"' && file.back() == '"') file = file.substr(1, file.size() - 2);
    if (Trim(file).empty()) return std::nullopt;
    return file;
}

std::optional<std::string> ResolvePath(std::string_view path) {
    bool windows = path.size() >= 2 && path[1] == ':' &&
                   ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (!windows) {
        if (!path.empty() && path.front() == '/') return std::string(path);
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return std::string(path);
        return std::string(cwd) + "/" + std::string(path);
    }
    auto root = home::DriveRoot(path[0]);
    if (!root) return std::nullopt;
    std::vector<std::string> parts;
    std::string_view rest = path.substr(2);
    while (!rest.empty()) {
        std::size_t sep = rest.find_first_of("\\/");
        std::string_view part = rest.substr(0, sep);
        rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.emplace_back(part);
    }
    std::string out = *root;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    for (const std::string& part : parts) {
        std::string dir = out.empty() ? "/" : out;
        std::string name = MatchEntry(dir, part);
        out = (out == "/" ? "" : out) + "/" + name;
    }
    return out.empty() ? std::string("/") : out;
}

std::optional<int> VolumeFromSettings(std::string_view text) {
    bool inSection = false;
    std::optional<int> volume;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = Trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            inSection = line.back() == ']' && AsciiEqualsIgnoreCase(Trim(line.substr(1, line.size() - 2)), "Winamp");
            continue;
        }
        std::size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos || !AsciiEqualsIgnoreCase(Trim(line.substr(0, eq)), "volume"))
            continue;
        std::string_view value = Trim(line.substr(eq + 1));
        int v = -1;
        auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        if (ec == std::errc() && p == value.data() + value.size() && v >= 0 && v <= 255) volume = v;
    }
    return volume;
}

}  // namespace winamp
