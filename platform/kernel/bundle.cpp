// The disc's own run-time: when the disc carries its libraries (a "lib"
// folder beside the executable, as tools/make-disc writes it), GStreamer,
// Qt and fontconfig are pointed at what the disc carries before any of them
// starts. Nothing is written on the disc: GStreamer's plugin registry and
// fontconfig's caches go to the user's cache folder.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/home.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_internal.h"

namespace kernel {

namespace {

bool IsDir(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsFile(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Sets a variable the user has not set himself.
void Default(const char* name, const std::string& value) { setenv(name, value.c_str(), 0); }

}  // namespace

std::string TextKey(std::string_view text) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

std::string BundleKey(const std::string& discDir, long long playerSize, long long playerTime) {
    // The disc's folder and its player's size and time: a registry per disc
    // and build, so two discs never share plugin lists.
    return TextKey(discDir + "\n" + std::to_string(playerSize) + "\n" + std::to_string(playerTime));
}

bool UseDiscRuntime() {
    std::string self = internal::SelfExe();
    auto cut = self.find_last_of('/');
    if (cut == std::string::npos) return false;
    const std::string disc = self.substr(0, cut ? cut : 1);
    const std::string lib = disc + "/lib";
    if (!IsDir(lib + "/gstreamer-1.0")) return false;

    struct stat st {};
    stat(self.c_str(), &st);
    std::string cache = home::CacheDir();
    if (cache.empty()) cache = "/tmp";
    const std::string key = BundleKey(disc, static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtime));
    Default("GST_PLUGIN_SYSTEM_PATH_1_0", lib + "/gstreamer-1.0");
    Default("GST_PLUGIN_PATH_1_0", "");
    if (IsFile(lib + "/gstreamer1.0/gst-plugin-scanner"))
        Default("GST_PLUGIN_SCANNER_1_0", lib + "/gstreamer1.0/gst-plugin-scanner");
    Default("GST_REGISTRY_1_0", cache + "/vellora/gstreamer-" + key + ".bin");
    if (IsDir(lib + "/qt6/plugins")) Default("QT_PLUGIN_PATH", lib + "/qt6/plugins");
    if (IsFile(disc + "/fonts/fonts.conf")) {
        Default("FONTCONFIG_FILE", disc + "/fonts/fonts.conf");
        Default("VELLORA_FONT_DIR", disc + "/fonts");
    }
    return true;
}

}  // namespace kernel
