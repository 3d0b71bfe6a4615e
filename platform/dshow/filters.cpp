// Filters, the file-type check and the classes this family adds to the
// COM class registry (the graph, the Sample Grabber, the MP3 decoder and
// modules loaded from the registry).
#include "platform/dshow/gst_loader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/dshow/dshow_internal.h"
#include "platform/dshow/gst_registry.h"

namespace dshow {

namespace {

bool CapsCanTake(GstElementFactory* factory, GstPadDirection dir, const char* media) {
    GstCaps* wanted = gst_caps_new_empty_simple(media);
    bool ok = false;
    for (const GList* l = gst_element_factory_get_static_pad_templates(factory); l && !ok; l = l->next) {
        auto* templ = static_cast<GstStaticPadTemplate*>(l->data);
        if (templ->direction != dir) continue;
        GstCaps* caps = gst_static_caps_get(&templ->static_caps);
        ok = gst_caps_can_intersect(caps, wanted);
        gst_caps_unref(caps);
    }
    gst_caps_unref(wanted);
    return ok;
}

}  // namespace

bool EnsureGStreamer() {
    static const bool ok = [] {
        // The libraries are opened here, the first time the sound needs them.
        if (!sound_libs::GstApi::Load()) {
            std::fprintf(stderr, "dshow: GStreamer cannot start: %s\n", sound_libs::GstApi::Failure().c_str());
            return false;
        }
        GError* err = nullptr;
        detail::OwnRegistry own;
        bool started = gst_init_check(nullptr, nullptr, &err);
        own.Restore();
        if (!started) {
            std::fprintf(stderr, "dshow: GStreamer cannot start: %s\n", err ? err->message : "unknown error");
            if (err) g_error_free(err);
        }
        return started;
    }();
    return ok;
}

double LinearGain(LONG hdb) {
    if (hdb <= -10000) return 0.0;
    if (hdb >= 0) return 1.0;
    return std::pow(10.0, static_cast<double>(hdb) / 2000.0);
}

FileCheck CheckMp3File(const std::string& hostPath) {
    FILE* f = std::fopen(hostPath.c_str(), "rb");
    if (!f) return FileCheck::Missing;
    std::vector<guint8> head(64 * 1024);
    size_t n = std::fread(head.data(), 1, head.size(), f);
    std::fclose(f);
    if (n == 0) return FileCheck::Empty;
    if (!EnsureGStreamer()) return FileCheck::NotMp3;
    GstTypeFindProbability prob = GST_TYPE_FIND_NONE;
    GstCaps* caps = gst_type_find_helper_for_data_with_extension(nullptr, head.data(), n, "mp3", &prob);
    bool mp3 = false;
    if (caps && !gst_caps_is_empty(caps)) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        gint version = 0;
        if (gst_structure_has_name(s, "audio/mpeg") && gst_structure_get_int(s, "mpegversion", &version) &&
            version == 1)
            mp3 = true;
        // An ID3v2 tag in front of the audio is reported as such.
        if (gst_structure_has_name(s, "application/x-id3")) mp3 = true;
    }
    if (caps) gst_caps_unref(caps);
    return mp3 ? FileCheck::Mp3 : FileCheck::NotMp3;
}

namespace detail {

Filter::Filter(GstElement* element, bool grabber) : element_(element), grabber_(grabber) {
    if (element_) {
        gst_object_ref_sink(element_);
        GstElementFactory* factory = gst_element_get_factory(element_);
        if (factory) {
            if (CapsCanTake(factory, GST_PAD_SINK, "audio/mpeg") && CapsCanTake(factory, GST_PAD_SRC, "audio/x-raw"))
                role_ = Role::Decoder;
            else if (CapsCanTake(factory, GST_PAD_SINK, "audio/x-raw") &&
                     CapsCanTake(factory, GST_PAD_SRC, "audio/x-raw"))
                role_ = Role::AudioFilter;
        }
    }
}

Filter::~Filter() {
    if (element_) gst_object_unref(element_);
}

HRESULT Filter::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IBaseFilter) {
        *object = static_cast<IBaseFilter*>(this);
    } else if (grabber_ && iid == IID_ISampleGrabber) {
        *object = static_cast<ISampleGrabber*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG Filter::AddRef() { return ++refs_; }

ULONG Filter::Release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT Filter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    std::memset(info->achName, 0, sizeof info->achName);
    size_t n = std::min<size_t>(name_.size(), 127);
    std::memcpy(info->achName, name_.data(), n * sizeof(WCHAR));
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
}

void Filter::Joined(IFilterGraph* graph, std::u16string name) {
    graph_ = graph;
    name_ = std::move(name);
}

void Filter::Left() {
    graph_ = nullptr;
    name_.clear();
}

Filter* MakeElementFilter(const char* factory) {
    if (!EnsureGStreamer()) return nullptr;
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e) return nullptr;
    return new Filter(e, false);
}

namespace {

HRESULT Hand(IUnknown* object, REFIID iid, void** out) {
    if (!object) return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

// Plugins loaded from the registry, by host path: a plugin file is loaded
// once per process (a second copy of the same plugin would clash).
std::mutex& PluginLock() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::string>& LoadedPlugins() {
    static std::map<std::string, std::string> loaded;  // path -> plugin name
    return loaded;
}

HRESULT LoadModuleClass(const com::ModuleClass& mc, REFIID iid, void** object) {
    if (!EnsureGStreamer()) return CO_E_ERRORINDLL;
    std::string factoryName = mc.element;
    {
        std::lock_guard<std::mutex> guard(PluginLock());
        bool present = false;
        if (!factoryName.empty()) {
            GstElementFactory* f = gst_element_factory_find(factoryName.c_str());
            if (f) {
                present = true;
                gst_object_unref(f);
            }
        }
        auto it = LoadedPlugins().find(mc.hostPath);
        if (!present && it == LoadedPlugins().end()) {
            FILE* probe = std::fopen(mc.hostPath.c_str(), "rb");
            if (!probe) return CO_E_DLLNOTFOUND;
            std::fclose(probe);
            GError* err = nullptr;
            GstPlugin* plugin = gst_plugin_load_file(mc.hostPath.c_str(), &err);
            if (!plugin) {
                if (std::getenv("VELLORA_DEBUG"))
                    std::fprintf(stderr, "dshow: cannot load %s: %s\n", mc.hostPath.c_str(),
                                 err ? err->message : "unknown error");
                if (err) g_error_free(err);
                return CO_E_ERRORINDLL;
            }
            it = LoadedPlugins().emplace(mc.hostPath, gst_plugin_get_name(plugin)).first;
            gst_object_unref(plugin);
        }
        if (factoryName.empty() && it != LoadedPlugins().end()) {
            GList* features = gst_registry_get_feature_list_by_plugin(gst_registry_get(), it->second.c_str());
            for (GList* l = features; l; l = l->next) {
                if (GST_IS_ELEMENT_FACTORY(l->data)) {
                    factoryName = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(l->data));
                    break;
                }
            }
            gst_plugin_feature_list_free(features);
        }
    }
    if (factoryName.empty()) return CLASS_E_CLASSNOTAVAILABLE;
    Filter* filter = MakeElementFilter(factoryName.c_str());
    if (!filter) return CLASS_E_CLASSNOTAVAILABLE;
    return Hand(static_cast<IBaseFilter*>(filter), iid, object);
}

}  // namespace
}  // namespace detail

void RegisterBuiltinClasses() {
    using namespace detail;
    {
        com::RegisterClass(CLSID_FilterGraph, [](REFIID iid, void** out) {
            if (!EnsureGStreamer()) return E_FAIL;
            return Hand(MakeFilterGraph(), iid, out);
        });
        com::RegisterClass(CLSID_SampleGrabber, [](REFIID iid, void** out) {
            return Hand(static_cast<IBaseFilter*>(new Filter(nullptr, true)), iid, out);
        });
        com::RegisterClass(CLSID_mpeg3dec, [](REFIID iid, void** out) {
            Filter* f = MakeElementFilter("mpg123audiodec");
            if (!f) return CLASS_E_CLASSNOTAVAILABLE;
            return Hand(static_cast<IBaseFilter*>(f), iid, out);
        });
        com::SetModuleLoader(LoadModuleClass);
    }
}

namespace {
// The built-in classes are registered when this library is linked in.
struct Registrar {
    Registrar() { RegisterBuiltinClasses(); }
};
const Registrar registrar;
}  // namespace

}  // namespace dshow

// Referenced by the link options of vl_dshow so that the registrar above is
// always linked into programs that use the graph.
extern "C" void vellora_dshow_classes() {}

// ---- the piece cutter ---------------------------------------------------------
//
// The decoder gathers a second or more of sound per buffer, so that the
// parser, the decoder and the filters after it run in one burst while their
// code and tables are still in the cache; this element hands that sound on
// in pieces of piece_ ns (samples at the buffer's rate, so after the time
// stretch a piece is that much heard time). Each piece shares the buffer's memory.

namespace dshow::detail {
namespace {

struct AudioPieces {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;
    GstClockTime piece;
    gint rate;         // 0: the caps are not (yet) cut: buffers pass whole
    gint frameBytes;   // bytes per sample of every channel
};

struct AudioPiecesClass {
    GstElementClass parent_class;
};

GType AudioPiecesType();
#define VL_AUDIO_PIECES(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), AudioPiecesType(), AudioPieces))

GstStaticPadTemplate kPiecesSink =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-raw"));
GstStaticPadTemplate kPiecesSrc =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-raw"));

// Bytes per sample of an interleaved raw audio format ("S16LE", "F32LE",
// "S24_32LE", "U8" ...); 0 for a format this element does not cut.
gint SampleBytes(const char* format) {
    if (!format || (format[0] != 'S' && format[0] != 'U' && format[0] != 'F')) return 0;
    int bits = std::atoi(format + 1);
    if (const char* container = std::strchr(format, '_')) bits = std::atoi(container + 1);
    return bits > 0 && bits % 8 == 0 ? bits / 8 : 0;
}

void LearnCaps(AudioPieces* self, GstCaps* caps) {
    self->rate = 0;
    self->frameBytes = 0;
    if (!caps || gst_caps_get_size(caps) != 1) return;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gint rate = 0, channels = 0;
    const char* layout = gst_structure_get_string(s, "layout");
    if (!gst_structure_get_int(s, "rate", &rate) || !gst_structure_get_int(s, "channels", &channels) ||
        rate <= 0 || channels <= 0 || (layout && std::strcmp(layout, "interleaved") != 0))
        return;
    gint bytes = SampleBytes(gst_structure_get_string(s, "format"));
    if (bytes == 0) return;
    self->rate = rate;
    self->frameBytes = bytes * channels;
}

gboolean PiecesEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        LearnCaps(VL_AUDIO_PIECES(parent), caps);
    }
    return gst_pad_event_default(pad, parent, event);
}

GstFlowReturn PiecesChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    AudioPieces* self = VL_AUDIO_PIECES(parent);
    const gsize size = gst_buffer_get_size(buffer);
    const guint64 frames = self->frameBytes > 0 ? size / static_cast<gsize>(self->frameBytes) : 0;
    const guint64 perPiece = self->rate > 0 ? gst_util_uint64_scale(self->piece, self->rate, GST_SECOND) : 0;
    // Whole when it is no more than a piece and a half, or cannot be cut.
    if (perPiece == 0 || frames * 2 <= perPiece * 3 || frames * static_cast<gsize>(self->frameBytes) != size)
        return gst_pad_push(self->srcpad, buffer);
    const guint64 count = (frames + perPiece / 2) / perPiece;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    const guint64 offset = GST_BUFFER_OFFSET(buffer);
    // Times of the pieces by their share of the buffer's samples: the
    // buffer's duration is in stream time, which at another rate is not the
    // samples' time.
    auto timeAt = [&](guint64 frame) -> GstClockTime {
        if (GST_CLOCK_TIME_IS_VALID(duration)) return gst_util_uint64_scale(frame, duration, frames);
        return gst_util_uint64_scale(frame, GST_SECOND, static_cast<guint64>(self->rate));
    };
    GstFlowReturn ret = GST_FLOW_OK;
    for (guint64 i = 0; i < count && ret == GST_FLOW_OK; ++i) {
        const guint64 from = frames * i / count, to = frames * (i + 1) / count;
        GstBuffer* piece =
            gst_buffer_copy_region(buffer, static_cast<GstBufferCopyFlags>(GST_BUFFER_COPY_ALL),
                                   from * static_cast<gsize>(self->frameBytes),
                                   (to - from) * static_cast<gsize>(self->frameBytes));
        if (!piece) {
            ret = GST_FLOW_ERROR;
            break;
        }
        if (GST_CLOCK_TIME_IS_VALID(pts)) GST_BUFFER_PTS(piece) = pts + timeAt(from);
        GST_BUFFER_DTS(piece) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(piece) = timeAt(to) - timeAt(from);
        if (offset != GST_BUFFER_OFFSET_NONE) {
            GST_BUFFER_OFFSET(piece) = offset + from;
            GST_BUFFER_OFFSET_END(piece) = offset + to;
        }
        if (i > 0) GST_BUFFER_FLAG_UNSET(piece, GST_BUFFER_FLAG_DISCONT);
        if (i + 1 < count) GST_BUFFER_FLAG_UNSET(piece, GST_BUFFER_FLAG_RESYNC);
        ret = gst_pad_push(self->srcpad, piece);
    }
    gst_buffer_unref(buffer);
    return ret;
}

void PiecesInit(GTypeInstance* instance, gpointer klassPointer) {
    auto* self = reinterpret_cast<AudioPieces*>(instance);
    auto* klass = static_cast<GstElementClass*>(klassPointer);
    self->sinkpad = gst_pad_new_from_template(gst_element_class_get_pad_template(klass, "sink"), "sink");
    self->srcpad = gst_pad_new_from_template(gst_element_class_get_pad_template(klass, "src"), "src");
    gst_pad_set_chain_function(self->sinkpad, PiecesChain);
    gst_pad_set_event_function(self->sinkpad, PiecesEvent);
    // Caps, allocation and queries go through as if the element were not
    // there.
    GST_PAD_SET_PROXY_CAPS(self->sinkpad);
    GST_PAD_SET_PROXY_ALLOCATION(self->sinkpad);
    GST_PAD_SET_PROXY_SCHEDULING(self->sinkpad);
    GST_PAD_SET_PROXY_CAPS(self->srcpad);
    GST_PAD_SET_PROXY_SCHEDULING(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
    self->piece = 200 * GST_MSECOND;
    self->rate = 0;
    self->frameBytes = 0;
}

void PiecesClassInit(gpointer klass, gpointer) {
    auto* element = static_cast<GstElementClass*>(klass);
    gst_element_class_add_static_pad_template(element, &kPiecesSink);
    gst_element_class_add_static_pad_template(element, &kPiecesSrc);
    gst_element_class_set_static_metadata(element, "Audio pieces", "Filter/Audio",
                                          "Cuts long raw audio buffers into short pieces for the sink", "Vellora");
}

GType AudioPiecesType() {
    static const GType type = g_type_register_static_simple(
        GST_TYPE_ELEMENT, "VlAudioPieces", sizeof(AudioPiecesClass), PiecesClassInit, sizeof(AudioPieces),
        PiecesInit, static_cast<GTypeFlags>(0));
    return type;
}

}  // namespace

GstElement* MakeAudioPieces(GstClockTime piece) {
    auto* self = reinterpret_cast<AudioPieces*>(g_object_new_with_properties(AudioPiecesType(), 0, nullptr, nullptr));
    self->piece = piece;
    return GST_ELEMENT(self);
}

}  // namespace dshow::detail
