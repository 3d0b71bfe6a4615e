#include "standins/winamp/player.h"

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>

namespace winamp {
namespace {

bool Debugging() { return std::getenv("VELLORA_DEBUG") != nullptr; }

// playbin's "flags": audio only, so a cover picture never asks for video.
constexpr int kPlayAudioOnly = 0x2;

}  // namespace

Player::Player() = default;
Player::~Player() { Stop(); }

bool Player::Start(const std::string& path) {
    Stop();
    GstElement* p = gst_element_factory_make("playbin", nullptr);
    if (!p) return false;
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    if (!uri) {
        gst_object_unref(p);
        return false;
    }
    g_object_set(p, "uri", uri, "flags", kPlayAudioOnly, "volume", level_ / 255.0, nullptr);
    g_free(uri);
    const char* sinkText = std::getenv("VELLORA_AUDIO_SINK");
    if (!sinkText || !*sinkText) sinkText = "autoaudiosink";
    GError* error = nullptr;
    GstElement* sink = gst_parse_bin_from_description(sinkText, TRUE, &error);
    if (sink) {
        g_object_set(p, "audio-sink", sink, nullptr);
    } else if (Debugging()) {
        std::fprintf(stderr, "winamp: audio sink \"%s\": %s\n", sinkText, error ? error->message : "?");
    }
    if (error) g_error_free(error);
    if (gst_element_set_state(p, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
        return false;
    }
    pipeline_ = p;
    if (Debugging()) std::fprintf(stderr, "winamp: playing %s\n", path.c_str());
    return true;
}

void Player::Stop() {
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
}

std::int64_t Player::PositionMs() {
    if (!pipeline_) return -1;
    gint64 pos = 0;
    if (!gst_element_query_position(pipeline_, GST_FORMAT_TIME, &pos) || pos < 0) return 0;
    return pos / GST_MSECOND;
}

bool Player::WaitUntilStarted() {
    // A jump right after the start has to wait for the preroll; stay well
    // inside the caller's reply timeout.
    GstState state = GST_STATE_NULL;
    return gst_element_get_state(pipeline_, &state, nullptr, 700 * GST_MSECOND) != GST_STATE_CHANGE_FAILURE;
}

bool Player::Seek(std::int64_t ms) {
    if (!pipeline_ || ms < 0) return false;
    if (!WaitUntilStarted()) return false;
    return gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                                   static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                   ms * GST_MSECOND);
}

void Player::SetVolume(int level) {
    level_ = level < 0 ? 0 : level > 255 ? 255 : level;
    if (pipeline_) g_object_set(pipeline_, "volume", level_ / 255.0, nullptr);
}

bool Player::Ended() {
    if (!pipeline_) return false;
    GstBus* bus = gst_element_get_bus(pipeline_);
    bool ended = false;
    while (GstMessage* m = gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR && Debugging()) {
            GError* e = nullptr;
            gst_message_parse_error(m, &e, nullptr);
            std::fprintf(stderr, "winamp: %s\n", e ? e->message : "error");
            if (e) g_error_free(e);
        }
        ended = true;
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    if (ended) Stop();
    return ended;
}

}  // namespace winamp
