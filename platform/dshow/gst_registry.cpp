#include "platform/dshow/gst_registry.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/base/home.h"
#include "platform/kernel/kernel.h"

namespace dshow::detail {

namespace {

bool IsFile(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const std::vector<std::string>& PlayerPlugins() {
    static const std::vector<std::string> plugins = {
        "coreelements", "typefindfunctions", "audioparsers", "id3demux", "mpg123", "audioconvert", "audioresample",
        "volume", "autodetect",
        // The sinks autoaudiosink tries, in their order (PulseAudio, also
        // PipeWire's; ALSA; JACK; OSS), and PipeWire's own, which only a
        // sink description in VELLORA_AUDIO_SINK picks.
        "pulseaudio", "alsa", "jack", "oss4", "ossaudio", "pipewire"};
    return plugins;
}

bool LinkPlugins(const std::string& folder, const std::string& systemDir, const std::vector<std::string>& names,
                 std::string* why) {
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    if (!home::MakeDirs(folder)) return fail(folder + ": " + std::strerror(errno));
    const size_t cut = folder.find_last_of('/');
    const std::string parent = cut == 0 || cut == std::string::npos ? "/" : folder.substr(0, cut);
    for (const std::string& dir : {parent, folder})
        if (!home::IsPrivateDir(dir)) return fail(dir + ": not a private folder of this user");
    std::set<std::string> wanted;
    for (const std::string& name : names) {
        const std::string file = "libgst" + name + ".so";
        const std::string target = systemDir + "/" + file;
        if (!IsFile(target)) continue;
        const std::string link = folder + "/" + file;
        char seen[4096];
        ssize_t n = readlink(link.c_str(), seen, sizeof seen - 1);
        if (n < 0 || std::string(seen, static_cast<size_t>(n)) != target) {
            // A new link replaces the old one at once (another player starting
            // beside this one sees either); it is made beside the folder, as
            // GStreamer loads whatever is inside.
            const std::string temp = parent + "/.gst-link-" + std::to_string(getpid()) + "-" + file;
            unlink(temp.c_str());
            if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0) {
                unlink(temp.c_str());
                continue;
            }
        }
        wanted.insert(file);
    }
    // Nothing else stays in the folder.
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == ".." || wanted.count(name)) continue;
            std::string path = folder + "/" + name;
            struct stat st {};
            if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(path.c_str());
        }
        closedir(dir);
    }
    if (wanted.empty()) return fail(systemDir + ": none of the player's plugins is there");
    return true;
}

OwnRegistry::OwnRegistry() {
    for (const char* chosen : {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH", "GST_REGISTRY_1_0", "GST_REGISTRY"})
        if (std::getenv(chosen)) return;
    const std::string cache = home::CacheDir();
    if (cache.empty()) return;
    const std::string systemDir = VELLORA_GST_PLUGINS_DIR;
    // The system's plugin folder is in the key of the links and the
    // registry: two builds for other plugin folders never share them.
    const std::string key = kernel::TextKey(systemDir);
    const std::string base = cache + "/vellora";
    const std::string links = base + "/gst-plugins-" + key;
    std::string why;
    if (!LinkPlugins(links, systemDir, PlayerPlugins(), &why)) {
        if (std::getenv("VELLORA_DEBUG")) std::fprintf(stderr, "dshow: GStreamer keeps its own plugin set-up: %s\n", why.c_str());
        return;
    }
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", links.c_str(), 1);
    setenv("GST_REGISTRY_1_0", (base + "/gstreamer-player-" + key + ".bin").c_str(), 1);
    set_ = {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_REGISTRY_1_0"};
}

void OwnRegistry::Restore() {
    for (const char* name : set_) unsetenv(name);
    set_.clear();
}

}  // namespace dshow::detail
