#include "standins/winamp/player.h"

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace winamp {
namespace {

bool Debugging() { return std::getenv("VELLORA_DEBUG") != nullptr; }

// Whether the file starts as MPEG audio does: an ID3v2 tag or a frame sync.
bool LooksLikeMpegAudio(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char head[3] = {};
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n < 2) return false;
    return (n == 3 && std::memcmp(head, "ID3", 3) == 0) || (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0);
}

GstElement* Make(const char* factory) {
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e && Debugging()) std::fprintf(stderr, "winamp: no element %s\n", factory);
    return e;
}

GstElement* MakeSink() {
    const char* sinkText = std::getenv("VELLORA_AUDIO_SINK");
    if (!sinkText || !*sinkText) sinkText = "autoaudiosink";
    GError* error = nullptr;
    GstElement* sink = gst_parse_bin_from_description(sinkText, TRUE, &error);
    if (!sink && Debugging())
        std::fprintf(stderr, "winamp: audio sink \"%s\": %s\n", sinkText, error ? error->message : "?");
    if (error) g_error_free(error);
    return sink;
}

// decodebin hands over its pad once it knows the stream.
void LinkDecoded(GstElement*, GstPad* pad, gpointer next) {
    GstPad* sinkPad = gst_element_get_static_pad(static_cast<GstElement*>(next), "sink");
    if (sinkPad && !gst_pad_is_linked(sinkPad)) gst_pad_link(pad, sinkPad);
    if (sinkPad) gst_object_unref(sinkPad);
}

}  // namespace

Player::Player() = default;
Player::~Player() { Stop(); }

bool Player::Start(const std::string& path) {
    Stop();
    GstElement* p = gst_pipeline_new(nullptr);
    GstElement* source = Make("filesrc");
    GstElement* convert = Make("audioconvert");
    GstElement* resample = Make("audioresample");
    GstElement* volume = Make("volume");
    GstElement* sink = MakeSink();
    // An MPEG audio file (every track of a book) goes through its parser and
    // the mpg123 decoder; anything else through decodebin.
    const bool mpeg = LooksLikeMpegAudio(path);
    GstElement* parser = mpeg ? Make("mpegaudioparse") : nullptr;
    GstElement* decoder = Make(mpeg ? "mpg123audiodec" : "decodebin");
    for (GstElement* e : {source, parser, decoder, convert, resample, volume, sink})
        if (e) gst_bin_add(GST_BIN(p), e);
    bool linked = source && decoder && convert && resample && volume && sink && (parser || !mpeg);
    if (linked) {
        // 64 KB reads, and the decoder's output gathered into 100 ms buffers:
        // a quarter of the passes through the chain and of the clock waits
        // that 26 ms frames would cost.
        g_object_set(source, "location", path.c_str(), "blocksize", 64 * 1024, nullptr);
        if (mpeg && g_object_class_find_property(G_OBJECT_GET_CLASS(decoder), "min-latency"))
            g_object_set(decoder, "min-latency", static_cast<gint64>(100 * GST_MSECOND), nullptr);
        g_object_set(volume, "volume", level_ / 255.0, nullptr);
        if (mpeg) {
            linked = gst_element_link_many(source, parser, decoder, convert, nullptr);
        } else {
            linked = gst_element_link(source, decoder);
            g_signal_connect(decoder, "pad-added", G_CALLBACK(LinkDecoded), convert);
        }
        linked = linked && gst_element_link_many(convert, resample, volume, sink, nullptr);
    }
    if (!linked || gst_element_set_state(p, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
        return false;
    }
    pipeline_ = p;
    volume_ = volume;
    GstBus* bus = gst_element_get_bus(p);
    GPollFD fd{};
    gst_bus_get_pollfd(bus, &fd);
    eventFd_ = fd.fd;
    gst_object_unref(bus);
    if (Debugging()) std::fprintf(stderr, "winamp: playing %s\n", path.c_str());
    return true;
}

void Player::Stop() {
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
    pipeline_ = volume_ = nullptr;
    eventFd_ = -1;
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
    if (volume_) g_object_set(volume_, "volume", level_ / 255.0, nullptr);
}

bool Player::Ended() {
    if (!pipeline_) return false;
    GstBus* bus = gst_element_get_bus(pipeline_);
    bool ended = false;
    // Every message is taken off the bus, so that its descriptor is quiet
    // again until the next one.
    while (GstMessage* m = gst_bus_pop(bus)) {
        GstMessageType type = GST_MESSAGE_TYPE(m);
        if (type == GST_MESSAGE_ERROR && Debugging()) {
            GError* e = nullptr;
            gst_message_parse_error(m, &e, nullptr);
            std::fprintf(stderr, "winamp: %s\n", e ? e->message : "error");
            if (e) g_error_free(e);
        }
        if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) ended = true;
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    if (ended) Stop();
    return ended;
}

}  // namespace winamp
