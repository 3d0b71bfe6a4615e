// The plugins the player's GStreamer sees: only those its graph makes
// elements of, through a folder of links to them and a registry of the
// player's own in the user's cache. Whatever else the machine has installed
// (libav, the bad set ...) neither takes part nor costs memory.
#pragma once

#include <string>
#include <vector>

namespace dshow::detail {

// The plugins the graph uses: file source and caps filter, type finding,
// MP3 parsing, ID3v2 tags and decoding, conversion, resampling, volume,
// the automatic sink and the real sinks it chooses from (another rate is the
// graph's own time stretch). A plugin the machine lacks is left out.
const std::vector<std::string>& PlayerPlugins();

// Makes folder (mode 0700) hold a link to systemDir/libgst<name>.so for
// each name whose file exists there, and nothing else. Refuses a folder that
// is a link, is another user's or others may write to. True when it holds
// at least one plugin; otherwise why says what is wrong.
bool LinkPlugins(const std::string& folder, const std::string& systemDir, const std::vector<std::string>& names,
                 std::string* why);

// Around gst_init: when neither the user nor the disc's own run-time chose
// GStreamer's plugin path or registry, points GStreamer at the player's
// plugin links and registry under the user's cache folder (the variables
// are taken back by Restore, so that the programs the player starts see
// the environment as it was). Changes nothing when the folder cannot be
// made.
class OwnRegistry {
public:
    OwnRegistry();
    ~OwnRegistry() { Restore(); }
    OwnRegistry(const OwnRegistry&) = delete;
    OwnRegistry& operator=(const OwnRegistry&) = delete;
    void Restore();
    bool active() const { return !set_.empty(); }

private:
    std::vector<const char*> set_;
};

}  // namespace dshow::detail
