// The filter graph manager over a GStreamer pipeline.
#include "platform/dshow/gst_loader.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/dshow/dshow_internal.h"
#include "platform/dshow/seek_index.h"
#include "platform/dshow/time_stretch.h"
#include "platform/kernel/kernel.h"

namespace dshow::detail {

namespace {

// Every wait on the pipeline ends after this long.
constexpr GstClockTime kWait = 2 * GST_SECOND;
// Sound decoded in one burst of the streaming thread, and the pieces the
// sink gets of it (see Build).
constexpr GstClockTime kBurst = GST_SECOND;
constexpr GstClockTime kPiece = 200 * GST_MSECOND;

std::string WideToUtf8(LPCWSTR text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::string WideToAnsi(LPCWSTR text) {
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

bool HasFakeSinkInside(GstElement* sink) {
    if (!GST_IS_BIN(sink)) return false;
    bool fake = false;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(sink));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* e = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* f = gst_element_get_factory(e);
        if (f) {
            const char* name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f));
            if (g_str_equal(name, "fakesink") || g_str_equal(name, "fakeaudiosink")) fake = true;
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return fake;
}

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaSeeking,
                          public IMediaEventEx,
                          public IBasicVideo,
                          public IVideoWindow,
                          public IBasicAudio {
public:
    FilterGraph() = default;

    // ---- IUnknown
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IGraphBuilder || iid == IID_IFilterGraph)
            *object = static_cast<IGraphBuilder*>(this);
        else if (iid == IID_IMediaControl)
            *object = static_cast<IMediaControl*>(this);
        else if (iid == IID_IMediaSeeking)
            *object = static_cast<IMediaSeeking*>(this);
        else if (iid == IID_IMediaEventEx)
            *object = static_cast<IMediaEventEx*>(this);
        else if (iid == IID_IBasicVideo)
            *object = static_cast<IBasicVideo*>(this);
        else if (iid == IID_IVideoWindow)
            *object = static_cast<IVideoWindow*>(this);
        else if (iid == IID_IBasicAudio)
            *object = static_cast<IBasicAudio*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // ---- IFilterGraph / IGraphBuilder
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
        if (!filter) return E_POINTER;
        auto* f = static_cast<Filter*>(filter);
        for (Filter* other : filters_)
            if (other == f) return VFW_E_WRONG_STATE;
        std::u16string n = name ? std::u16string(name) : std::u16string(u"Filter");
        for (Filter* other : filters_)
            if (other->name() == n) return VFW_E_DUPLICATE_NAME;
        f->AddRef();
        f->Joined(static_cast<IGraphBuilder*>(this), n);
        filters_.push_back(f);
        return S_OK;
    }
    HRESULT RemoveFilter(IBaseFilter* filter) override {
        for (size_t i = 0; i < filters_.size(); ++i) {
            if (filters_[i] == filter) {
                if (pipeline_) return VFW_E_WRONG_STATE;
                filters_[i]->Left();
                filters_[i]->Release();
                filters_.erase(filters_.begin() + static_cast<std::ptrdiff_t>(i));
                return S_OK;
            }
        }
        return VFW_E_NOT_FOUND;
    }
    HRESULT EnumFilters(IEnumFilters** enumerator) override;

    HRESULT RenderFile(LPCWSTR file, LPCWSTR) override {
        if (!file) return E_POINTER;
        if (pipeline_) return VFW_E_WRONG_STATE;
        std::string windows = WideToAnsi(file);
        std::string host;
        if (!windows.empty() && windows[0] == '/') {
            host = WideToUtf8(file);
        } else {
            std::optional<std::string> resolved = kernel::ToHostPath(windows);
            if (!resolved) return E_ERROR_FILE_NOT_FOUND;
            host = *resolved;
        }
        switch (CheckMp3File(host)) {
            case FileCheck::Missing: return E_ERROR_FILE_NOT_FOUND;
            case FileCheck::Empty: return VFW_E_INVALID_FILE_FORMAT;
            case FileCheck::NotMp3: return VFW_E_UNSUPPORTED_STREAM;
            case FileCheck::Mp3: break;
        }
        HRESULT hr = Build(host, file);
        if (FAILED(hr)) Teardown();
        return hr;
    }

    // ---- IMediaControl
    HRESULT Run() override {
        if (!pipeline_) return VFW_E_WRONG_STATE;
        DrainBus();
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return E_FAIL;
        return S_OK;
    }
    HRESULT Pause() override { return Stop(); }
    HRESULT Stop() override {
        if (!pipeline_) return VFW_E_WRONG_STATE;
        if (gst_element_set_state(pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) return E_FAIL;
        GstState state = GST_STATE_NULL;
        gst_element_get_state(pipeline_, &state, nullptr, kWait);
        DrainBus();
        return failed_ ? E_FAIL : S_OK;
    }
    HRESULT GetState(LONG msTimeout, OAFilterState* state) override {
        if (!state) return E_POINTER;
        *state = State_Stopped;
        if (!pipeline_) return S_OK;
        GstState cur = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
        GstStateChangeReturn r = gst_element_get_state(
            pipeline_, &cur, &pending, static_cast<GstClockTime>(msTimeout < 0 ? 0 : msTimeout) * GST_MSECOND);
        GstState s = pending != GST_STATE_VOID_PENDING ? pending : cur;
        *state = s == GST_STATE_PLAYING ? State_Running : s == GST_STATE_PAUSED ? State_Paused : State_Stopped;
        return r == GST_STATE_CHANGE_ASYNC ? VFW_S_STATE_INTERMEDIATE : S_OK;
    }

    // ---- IMediaSeeking
    HRESULT IsFormatSupported(const GUID* format) override {
        if (!format) return E_POINTER;
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    HRESULT SetTimeFormat(const GUID* format) override {
        if (!format) return E_POINTER;
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
    }
    HRESULT GetTimeFormat(GUID* format) override {
        if (!format) return E_POINTER;
        *format = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT GetDuration(LONGLONG* duration) override {
        if (!duration) return E_POINTER;
        if (!pipeline_) return VFW_E_WRONG_STATE;
        gint64 d = -1;
        if (index_ && index_->durationNs > 0)
            d = index_->durationNs;
        else if (!gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &d) || d < 0)
            return E_FAIL;
        *duration = d / 100;
        return S_OK;
    }
    HRESULT GetCurrentPosition(LONGLONG* current) override { return GetPositions(current, nullptr); }
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override {
        if (!pipeline_) return VFW_E_WRONG_STATE;
        DrainBus();
        if (current) {
            gint64 pos = -1;
            if (gst_element_query_position(pipeline_, GST_FORMAT_TIME, &pos) && pos >= 0)
                *current = pos / 100;
            else
                *current = lastTarget_ / 100;
        }
        if (stop) {
            LONGLONG d = 0;
            *stop = SUCCEEDED(GetDuration(&d)) ? d : 0;
        }
        return S_OK;
    }
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override {
        if (!rate) return E_POINTER;
        *rate = rate_;
        return S_OK;
    }

    // ---- IMediaEventEx
    HRESULT GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG msTimeout) override {
        if (!code) return E_POINTER;
        if (events_.empty() && pipeline_) PumpBus(msTimeout <= 0 ? 0 : static_cast<GstClockTime>(msTimeout) * GST_MSECOND, true);
        if (events_.empty()) return E_ABORT;
        *code = events_.front();
        events_.pop_front();
        if (p1) *p1 = 0;
        if (p2) *p2 = 0;
        return S_OK;
    }
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT WaitForCompletion(LONG msTimeout, LONG* code) override {
        if (!pipeline_) return VFW_E_WRONG_STATE;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(msTimeout < 0 ? 0 : msTimeout);
        for (;;) {
            for (LONG e : events_) {
                if (e == EC_COMPLETE || e == EC_ERRORABORT) {
                    if (code) *code = e;
                    return S_OK;
                }
            }
            auto left = until - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return E_ABORT;
            PumpBus(static_cast<GstClockTime>(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count()), true);
        }
    }
    HRESULT SetNotifyWindow(OAHWND, LONG, LONG_PTR) override { return S_OK; }

    // ---- IBasicVideo / IVideoWindow: a sound-only graph has no video.
    HRESULT get_SourceWidth(LONG*) override { return E_NOINTERFACE; }
    HRESULT get_SourceHeight(LONG*) override { return E_NOINTERFACE; }
    HRESULT put_MessageDrain(OAHWND) override { return E_NOINTERFACE; }
    HRESULT put_AutoShow(LONG) override { return E_NOINTERFACE; }
    HRESULT put_Owner(OAHWND) override { return E_NOINTERFACE; }
    HRESULT put_WindowStyle(LONG) override { return E_NOINTERFACE; }
    HRESULT SetWindowPosition(LONG, LONG, LONG, LONG) override { return E_NOINTERFACE; }
    HRESULT SetWindowForeground(LONG) override { return E_NOINTERFACE; }
    HRESULT put_Visible(LONG) override { return E_NOINTERFACE; }

    // ---- IBasicAudio
    HRESULT put_Volume(LONG volume) override {
        if (volume < -10000 || volume > 0) return E_INVALIDARG;
        volume_ = volume;
        if (volumeElement_) g_object_set(volumeElement_, "volume", LinearGain(volume), nullptr);
        return S_OK;
    }
    HRESULT get_Volume(LONG* volume) override {
        if (!volume) return E_POINTER;
        *volume = volume_;
        return S_OK;
    }
    HRESULT put_Balance(LONG balance) override { return balance == 0 ? S_OK : E_NOTIMPL; }
    HRESULT get_Balance(LONG* balance) override {
        if (!balance) return E_POINTER;
        *balance = 0;
        return S_OK;
    }

    GstElement* pipeline() const { return pipeline_; }
    bool silent() const { return pipeline_ && silent_; }

private:
    static constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237;

    ~FilterGraph() override {
        Teardown();
        for (Filter* f : filters_) {
            f->Left();
            f->Release();
        }
    }

    HRESULT Build(const std::string& host, LPCWSTR windowsName);
    void Teardown();
    GstElement* MakeSink();
    // Pops bus messages for up to timeout; stops early at an error or end
    // of stream when untilEnd is set. Returns the last message type seen.
    void PumpBus(GstClockTime timeout, bool untilEnd);
    void DrainBus() { PumpBus(0, false); }
    // Waits for the pipeline to settle after a state change or flushing
    // seek: true on ASYNC_DONE (or end of stream), false on error/timeout.
    bool WaitAsyncDone();
    // A flushing, accurate seek to target (ns) at the graph's rate; waits
    // for it to settle.
    HRESULT SeekTo(gint64 target);
    // The decoder's output buffers: a burst of kBurst of heard sound at any
    // rate.
    void GatherBuffers();
    void Note(GstMessage* msg);

    std::atomic<ULONG> refs_{1};
    std::vector<Filter*> filters_;
    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;
    GstElement* parser_ = nullptr;
    GstElement* volumeElement_ = nullptr;
    GstElement* tempo_ = nullptr;
    GstElement* decoding_ = nullptr;
    GstElement* sink_ = nullptr;
    bool autoSink_ = false;
    bool silent_ = false;
    bool failed_ = false;
    bool ended_ = false;
    LONG volume_ = 0;
    double rate_ = 1.0;
    gint64 lastTarget_ = 0;
    std::deque<LONG> events_;
    std::shared_ptr<const SeekIndex> index_;
    std::string host_;
};

void FilterGraph::Note(GstMessage* msg) {
    switch (GST_MESSAGE_TYPE(msg)) {
        case GST_MESSAGE_ERROR: {
            if (!failed_) events_.push_back(EC_ERRORABORT);
            failed_ = true;
            if (std::getenv("VELLORA_DEBUG")) {
                GError* err = nullptr;
                gst_message_parse_error(msg, &err, nullptr);
                std::fprintf(stderr, "dshow: %s\n", err ? err->message : "error");
                if (err) g_error_free(err);
            }
            break;
        }
        case GST_MESSAGE_EOS:
            if (!ended_) events_.push_back(EC_COMPLETE);
            ended_ = true;
            break;
        default: break;
    }
}

void FilterGraph::PumpBus(GstClockTime timeout, bool untilEnd) {
    if (!pipeline_) return;
    GstBus* bus = gst_element_get_bus(pipeline_);
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        GstClockTime left = 0;
        if (timeout > 0) {
            auto spent = static_cast<GstClockTime>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
            left = spent >= timeout ? 0 : timeout - spent;
        }
        GstMessage* msg = gst_bus_timed_pop(bus, left);
        if (!msg) break;
        GstMessageType type = GST_MESSAGE_TYPE(msg);
        Note(msg);
        gst_message_unref(msg);
        if (untilEnd && (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS)) break;
    }
    gst_object_unref(bus);
}

bool FilterGraph::WaitAsyncDone() {
    GstBus* bus = gst_element_get_bus(pipeline_);
    auto start = std::chrono::steady_clock::now();
    bool done = false;
    for (;;) {
        auto spent = static_cast<GstClockTime>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
        if (spent >= kWait) break;
        GstMessage* msg = gst_bus_timed_pop_filtered(
            bus, kWait - spent,
            static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
        if (!msg) break;
        GstMessageType type = GST_MESSAGE_TYPE(msg);
        Note(msg);
        gst_message_unref(msg);
        if (type == GST_MESSAGE_ERROR) break;
        if (type == GST_MESSAGE_ASYNC_DONE || type == GST_MESSAGE_EOS) {
            done = true;
            break;
        }
    }
    gst_object_unref(bus);
    return done && !failed_;
}

namespace {

std::atomic<std::string (*)()> g_streamTitle{nullptr};

// A sink of a sound server (pulsesink, pipewiresink) made inside the sink
// bin, before it opens its stream: the stream says what it is, so the
// desktop's mixer shows the book and the server can keep the listener's
// output choice for it. The device is left to the server.
void DescribeStream(GstElement* element) {
    GObjectClass* cls = G_OBJECT_GET_CLASS(element);
    if (!g_object_class_find_property(cls, "stream-properties")) return;
    std::string title;
    if (auto source = g_streamTitle.load()) title = source();
    GstStructure* props = gst_structure_new("props", "application.name", G_TYPE_STRING, "Vellora",
                                            "application.icon_name", G_TYPE_STRING, "vellora", "media.role",
                                            G_TYPE_STRING, "music", nullptr);
    if (!title.empty()) gst_structure_set(props, "media.title", G_TYPE_STRING, title.c_str(), nullptr);
    g_object_set(element, "stream-properties", props, nullptr);
    gst_structure_free(props);
    if (g_object_class_find_property(cls, "client-name")) g_object_set(element, "client-name", "Vellora", nullptr);
}

void OnDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) { DescribeStream(element); }

// The sink itself, or whatever its bin makes (autoaudiosink picks its sink
// when it starts).
void DescribeStreams(GstElement* sink) {
    DescribeStream(sink);
    if (GST_IS_BIN(sink)) {
        g_signal_connect(sink, "deep-element-added", G_CALLBACK(OnDeepElementAdded), nullptr);
        GstIterator* it = gst_bin_iterate_recurse(GST_BIN(sink));
        gst_iterator_foreach(
            it, [](const GValue* v, gpointer) { DescribeStream(GST_ELEMENT(g_value_get_object(v))); }, nullptr);
        gst_iterator_free(it);
    }
}

}  // namespace

void SetStreamTitle(std::string (*titleOfTrack)()) { g_streamTitle.store(titleOfTrack); }

GstElement* FilterGraph::MakeSink() {
    const char* desc = std::getenv("VELLORA_AUDIO_SINK");
    autoSink_ = false;
    if (desc && *desc) {
        GError* err = nullptr;
        GstElement* bin = gst_parse_bin_from_description(desc, TRUE, &err);
        if (bin) {
            DescribeStreams(bin);
            return bin;
        }
        std::fprintf(stderr, "dshow: VELLORA_AUDIO_SINK \"%s\": %s\n", desc, err ? err->message : "cannot build");
        if (err) g_error_free(err);
        return nullptr;
    }
    autoSink_ = true;
    GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
    if (sink) DescribeStreams(sink);
    return sink;
}

namespace {

bool StartsWithId3v2(const std::string& host) {
    char head[3] = {};
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) return false;
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return n == 3 && head[0] == 'I' && head[1] == 'D' && head[2] == '3';
}

}  // namespace

HRESULT FilterGraph::Build(const std::string& host, LPCWSTR windowsName) {
    host_ = host;
    failed_ = ended_ = false;
    events_.clear();
    lastTarget_ = 0;
    index_ = SeekIndex::Cached(host);

    pipeline_ = gst_pipeline_new(nullptr);
    source_ = gst_element_factory_make("filesrc", nullptr);
    parser_ = gst_element_factory_make("mpegaudioparse", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    volumeElement_ = gst_element_factory_make("volume", nullptr);
    // Another rate than 1.0 keeps the pitch through the time stretch, which
    // only such a graph has: at 1.0 the chain is the plain one, costing
    // nothing more.
    if (rate_ != 1.0) tempo_ = MakeTimeStretch();
    sink_ = MakeSink();
    // The pipeline owns whatever was made, so every early return below
    // leaves nothing behind once Teardown runs.
    for (GstElement* e : {source_, parser_, convert, tempo_, resample, volumeElement_, sink_})
        if (e) gst_bin_add(GST_BIN(pipeline_), e);
    if (!source_ || !parser_ || !convert || !resample || !volumeElement_ || !sink_) return VFW_E_CANNOT_RENDER;
    g_object_set(source_, "location", host.c_str(), nullptr);
    g_object_set(volumeElement_, "volume", LinearGain(volume_), nullptr);

    // The chain: the graph's own decoder when one was added, else a new one,
    // then every audio filter already in the graph, in the order added.
    Filter* decoder = nullptr;
    std::vector<Filter*> audio;
    for (Filter* f : filters_) {
        if (!f->element()) continue;
        if (f->role() == Role::Decoder && !decoder)
            decoder = f;
        else if (f->role() == Role::AudioFilter)
            audio.push_back(f);
    }
    if (!decoder) {
        decoder = MakeElementFilter("mpg123audiodec");
        if (!decoder) return VFW_E_CANNOT_RENDER;
        AddFilter(static_cast<IBaseFilter*>(decoder), u"MPEG Layer-3 Decoder");
        decoder->Release();
    }
    // An MP3 frame is 26 ms of sound, and every buffer costs the streaming
    // thread a pass through each element; every wake-up of that thread costs
    // it more still (it comes back to code and tables the machine has
    // evicted meanwhile). Audio decoders can gather their output into larger
    // buffers (min-latency, in ns): the decoder gathers a second of sound,
    // so that the parser, the decoder and the filters after it run once a
    // second in one burst, and the piece cutter before the volume element
    // hands that second to the sink in pieces of 200 ms. Each piece wakes
    // the streaming thread once, through the cutter, the volume element and
    // the sink only. A volume change still reaches the sound at most one
    // piece ahead of the sink; Pause and Stop act at the sink at once; seeks
    // and the end of a file flush or drain what was gathered, and the second
    // decoded before the first sound of a seek adds about a millisecond to
    // it. Gathering adds no latency to a file's playback (only live sources
    // report it). At another rate the decoder gathers that much more
    // of the file, and a piece is 200 ms of what is heard.
    decoding_ = decoder->element();
    GatherBuffers();
    std::vector<GstElement*> chain = {source_, parser_, decoding_};
    for (Filter* f : audio) chain.push_back(f->element());
    std::vector<GstElement*> tail = {convert};
    if (tempo_) {
        // The stretch works on the decoder's own 16-bit samples.
        GstElement* format = gst_element_factory_make("capsfilter", nullptr);
        if (!format) return VFW_E_CANNOT_RENDER;
        GstCaps* s16 = gst_caps_from_string("audio/x-raw,format=S16LE");
        g_object_set(format, "caps", s16, nullptr);
        gst_caps_unref(s16);
        gst_bin_add(GST_BIN(pipeline_), format);
        tail.push_back(format);
        tail.push_back(tempo_);
    }
    GstElement* pieces = MakeAudioPieces(kPiece);
    gst_bin_add(GST_BIN(pipeline_), pieces);
    tail.insert(tail.end(), {resample, pieces, volumeElement_, sink_});
    chain.insert(chain.end(), tail.begin(), tail.end());
    for (size_t i = 2; i < chain.size() - tail.size(); ++i) {
        GstElement* e = chain[i];
        if (GST_OBJECT_PARENT(e)) return VFW_E_WRONG_STATE;  // a filter already used by another graph
        gst_bin_add(GST_BIN(pipeline_), e);
    }
    // An ID3v2 tag in front (a cover picture can be megabytes) goes through
    // id3demux: the parser alone takes sync bytes inside the picture for
    // frames and loses the sound.
    size_t first = 0;
    if (StartsWithId3v2(host)) {
        GstElement* demux = gst_element_factory_make("id3demux", nullptr);
        if (!demux) return VFW_E_CANNOT_RENDER;
        gst_bin_add(GST_BIN(pipeline_), demux);
        if (!gst_element_link_many(source_, demux, parser_, nullptr)) return VFW_E_CANNOT_RENDER;
        first = 1;
    }
    for (size_t i = first; i + 1 < chain.size(); ++i)
        if (!gst_element_link(chain[i], chain[i + 1])) return VFW_E_CANNOT_RENDER;

    // The source and the renderer show in the graph as filters too.
    Filter* src = new Filter(source_, false);
    AddFilter(static_cast<IBaseFilter*>(src), windowsName);
    src->Release();
    Filter* renderer = new Filter(sink_, false);
    AddFilter(static_cast<IBaseFilter*>(renderer), u"Audio Renderer");
    renderer->Release();

    if (gst_element_set_state(pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        DrainBus();
        return E_FAIL;
    }
    if (!WaitAsyncDone()) return E_FAIL;
    // A graph built at another rate starts at it (a later seek keeps it).
    if (rate_ != 1.0 && FAILED(SeekTo(0))) return E_FAIL;
    // The automatic sink falls back to a fake one when there is no device:
    // the graph plays, but nothing is heard (its caller tells the listener).
    silent_ = autoSink_ && HasFakeSinkInside(sink_);
    return S_OK;
}

void FilterGraph::Teardown() {
    if (pipeline_) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        // Elements of the graph's filters leave the pipeline so that the
        // filters stay usable after the pipeline is gone.
        for (Filter* f : filters_) {
            GstElement* e = f->element();
            if (e && GST_OBJECT_PARENT(e) == GST_OBJECT(pipeline_)) {
                gst_element_set_state(e, GST_STATE_NULL);
                gst_bin_remove(GST_BIN(pipeline_), e);
            }
        }
        gst_object_unref(pipeline_);
    }
    pipeline_ = source_ = parser_ = volumeElement_ = tempo_ = decoding_ = sink_ = nullptr;
}

HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) {
    if (!pipeline_) return VFW_E_WRONG_STATE;
    DWORD how = currentFlags & AM_SEEKING_PositioningBitsMask;
    if (how == AM_SEEKING_NoPositioning) return S_FALSE;
    if (!current) return E_POINTER;
    gint64 target = *current * 100;
    if (how == AM_SEEKING_RelativePositioning) {
        gint64 pos = 0;
        if (gst_element_query_position(pipeline_, GST_FORMAT_TIME, &pos)) target += pos;
    } else if (how != AM_SEEKING_AbsolutePositioning) {
        return E_INVALIDARG;
    }
    return SeekTo(target);
}

HRESULT FilterGraph::SetRate(double rate) {
    if (!(rate >= 0.25 && rate <= 4.0)) return E_INVALIDARG;
    if (rate != 1.0) {
        // A graph built at 1.0 has no time stretch; without GStreamer there
        // is none at all.
        if (pipeline_ && !tempo_) return VFW_E_WRONG_STATE;
        if (!pipeline_ && !EnsureGStreamer()) return E_NOTIMPL;
    }
    if (rate == rate_) return S_OK;
    rate_ = rate;
    if (!pipeline_) return S_OK;
    GatherBuffers();
    // The rate travels with a seek: to the place the sound is at now.
    gint64 pos = -1;
    DrainBus();
    if (!gst_element_query_position(pipeline_, GST_FORMAT_TIME, &pos) || pos < 0) pos = lastTarget_;
    return SeekTo(pos);
}

void FilterGraph::GatherBuffers() {
    if (decoding_ && g_object_class_find_property(G_OBJECT_GET_CLASS(decoding_), "min-latency"))
        g_object_set(decoding_, "min-latency", static_cast<gint64>(kBurst * rate_), nullptr);
}

HRESULT FilterGraph::SeekTo(gint64 target) {
    if (target < 0) target = 0;
    // Messages of earlier state changes must not be taken for this seek's.
    DrainBus();
    if (failed_) return E_FAIL;
    ended_ = false;
    lastTarget_ = target;
    if (!index_ && target > 0) index_ = SeekIndex::Build(host_);
    bool sent = false;
    if (index_ && target > 0) sent = index_->Seek(pipeline_, parser_, target, rate_);
    // An index kept from another reader that does not match the file: the
    // graph reads the frames itself.
    if (!sent && index_ && index_->kept && target > 0) {
        index_ = SeekIndex::Build(host_, true);
        if (index_) sent = index_->Seek(pipeline_, parser_, target, rate_);
    }
    if (!sent) {
        sent = gst_element_seek(pipeline_, rate_, GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                GST_SEEK_TYPE_SET, target, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    }
    if (!sent) return E_FAIL;
    return WaitAsyncDone() ? S_OK : E_FAIL;
}

// ---- enumeration ---------------------------------------------------------------

class FilterEnum final : public IEnumFilters {
public:
    explicit FilterEnum(const std::vector<Filter*>& filters) : filters_(filters) {
        for (Filter* f : filters_) f->AddRef();
    }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IEnumFilters) return E_NOINTERFACE;
        *object = static_cast<IEnumFilters*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT Next(ULONG count, IBaseFilter** out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        ULONG n = 0;
        while (n < count && next_ < filters_.size()) {
            out[n] = static_cast<IBaseFilter*>(filters_[next_++]);
            out[n]->AddRef();
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        next_ += count;
        if (next_ > filters_.size()) {
            next_ = filters_.size();
            return S_FALSE;
        }
        return S_OK;
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }

private:
    ~FilterEnum() override {
        for (Filter* f : filters_) f->Release();
    }
    std::atomic<ULONG> refs_{1};
    std::vector<Filter*> filters_;
    size_t next_ = 0;
};

HRESULT FilterGraph::EnumFilters(IEnumFilters** enumerator) {
    if (!enumerator) return E_POINTER;
    *enumerator = new FilterEnum(filters_);
    return S_OK;
}

}  // namespace

IGraphBuilder* MakeFilterGraph() { return new FilterGraph(); }

}  // namespace dshow::detail

void* dshow::PipelineOf(IGraphBuilder* graph) {
    // Every IGraphBuilder of this process is a FilterGraph.
    return graph ? static_cast<detail::FilterGraph*>(graph)->pipeline() : nullptr;
}

bool dshow::PlaysToNoDevice(IGraphBuilder* graph) {
    return graph && static_cast<detail::FilterGraph*>(graph)->silent();
}

void dshow::SetStreamTitleSource(std::string (*titleOfTrack)()) { dshow::detail::SetStreamTitle(titleOfTrack); }
