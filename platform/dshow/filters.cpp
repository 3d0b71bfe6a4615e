// Filters, the file-type check and the classes this family adds to the
// COM class registry (the graph, the Sample Grabber, the MP3 decoder and
// modules loaded from the registry).
#include "platform/dshow/gst_loader.h"

#include <cmath>
#include <cstdio>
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
