// The filter-graph subset the system uses, over a GStreamer pipeline.
//
// The graph (CLSID_FilterGraph) plays one MP3 file:
//   filesrc ! mpegaudioparse ! <decoder filter> ! <audio filters> !
//   audioconvert ! [S16LE ! time stretch !] audioresample ! pieces ! volume ! <sink>
// where the decoder and audio filters are the IBaseFilter objects already
// added to the graph (a decoder is made when none was added). The sink is
// autoaudiosink unless $VELLORA_AUDIO_SINK holds a bin description.
// The time stretch (the graph's own element, time_stretch.h) keeps the
// pitch at another rate than 1.0; only a graph built at another rate has it
// (at 1.0 the chain is the plain one). The piece cutter hands the sink
// short buffers of what the decoder gathered.
//
// States: "stopped" is GStreamer's PAUSED (it keeps the position; READY
// would lose it), "running" is PLAYING. Every wait on the pipeline is
// bounded, so a broken file gives a failed result, never a hang.
// Calls come from one thread (the GUI thread).
#pragma once

#include <string>
#include <vector>

#include "platform/base/windef.h"
#include "platform/com/com.h"

using OAHWND = std::intptr_t;
using OAFilterState = LONG;
using LONG_PTR = std::intptr_t;
inline constexpr LONG OATRUE = -1;
inline constexpr LONG OAFALSE = 0;
inline constexpr OAFilterState State_Stopped = 0;
inline constexpr OAFilterState State_Paused = 1;
inline constexpr OAFilterState State_Running = 2;

// Seeking flags.
inline constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
inline constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;
inline constexpr DWORD AM_SEEKING_RelativePositioning = 0x2;
inline constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x3;

// Events.
inline constexpr LONG EC_COMPLETE = 0x01;
inline constexpr LONG EC_USERABORT = 0x02;
inline constexpr LONG EC_ERRORABORT = 0x03;

// Results.
inline constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
inline constexpr HRESULT VFW_E_DUPLICATE_NAME = static_cast<HRESULT>(0x8004025Au);
inline constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = static_cast<HRESULT>(0x8004022Fu);
inline constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265u);
inline constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
inline constexpr HRESULT VFW_E_TIMEOUT = static_cast<HRESULT>(0x8004022Eu);
inline constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
inline constexpr HRESULT E_ERROR_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);

// ---- identifiers -------------------------------------------------------------
inline constexpr CLSID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IFilterGraph = {0x56A8689F, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaSeeking = {0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr IID IID_IMediaEventEx = {0x56A868C0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBasicVideo = {0x56A868B5, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IVideoWindow = {0x56A868B4, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBasicAudio = {0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr CLSID CLSID_SampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
inline constexpr IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumFilters = {0x56A86893, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_ISampleGrabber = {0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};
inline constexpr CLSID CLSID_Orvoaudio = {0x0DEAF945, 0xB6DA, 0x4E29, {0x9A, 0x39, 0x54, 0xF9, 0xF8, 0x7B, 0x75, 0x7A}};
inline constexpr CLSID CLSID_mpeg3dec = {0x38BE3000, 0xDBF4, 0x11D0, {0x86, 0x0E, 0x00, 0xA0, 0x24, 0xCF, 0xEF, 0x6D}};
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = {0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr GUID TIME_FORMAT_NONE = {};

// ---- interfaces ----------------------------------------------------------------
struct IFilterGraph;
struct IBaseFilter;

struct FILTER_INFO {
    WCHAR achName[128] = {};
    IFilterGraph* pGraph = nullptr;  // holds a reference when set
};

struct IBaseFilter : IUnknown {
    // Name and graph the filter was added under (the graph referenced).
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
};

struct IEnumFilters : IUnknown {
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
};

struct IFilterGraph : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** enumerator) = 0;
};

struct IGraphBuilder : IFilterGraph {
    // file: a Windows path (UTF-16; a path that starts with '/' is taken as
    // a host path). Builds the pipeline and prerolls it;
    // fails when the file is missing, not MPEG audio, or cannot preroll.
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
};

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG msTimeout, OAFilterState* state) = 0;
};

struct IMediaSeeking : IUnknown {
    virtual HRESULT IsFormatSupported(const GUID* format) = 0;
    virtual HRESULT SetTimeFormat(const GUID* format) = 0;
    virtual HRESULT GetTimeFormat(GUID* format) = 0;
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
    virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
    virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
    // The playback rate (1.0 normal; 0.25 .. 4.0), the pitch kept. Positions
    // and the duration stay in media time. Set before RenderFile it is the
    // new graph's rate (applied by its first seek); on a rendered graph it
    // takes effect at once, by a seek to the current position with that rate,
    // except that a graph built at 1.0 answers another rate with
    // VFW_E_WRONG_STATE (it has no time stretch: the caller builds a new
    // one). E_NOTIMPL: GStreamer cannot start on this machine.
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double* rate) = 0;
};

struct IMediaEventEx : IUnknown {
    virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) = 0;
    virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
    virtual HRESULT WaitForCompletion(LONG msTimeout, LONG* code) = 0;
    virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) = 0;
};

struct IBasicVideo : IUnknown {
    virtual HRESULT get_SourceWidth(LONG* width) = 0;
    virtual HRESULT get_SourceHeight(LONG* height) = 0;
};

// A sound-only graph has no video window: every call fails with E_NOINTERFACE.
struct IVideoWindow : IUnknown {
    virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
    virtual HRESULT put_AutoShow(LONG autoShow) = 0;
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT put_WindowStyle(LONG style) = 0;
    virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT SetWindowForeground(LONG focus) = 0;
    virtual HRESULT put_Visible(LONG visible) = 0;
};

struct IBasicAudio : IUnknown {
    // Hundredths of a decibel, -10000 (silence) .. 0 (full).
    virtual HRESULT put_Volume(LONG volume) = 0;
    virtual HRESULT get_Volume(LONG* volume) = 0;
    virtual HRESULT put_Balance(LONG balance) = 0;
    virtual HRESULT get_Balance(LONG* balance) = 0;
};

struct ISampleGrabber : IUnknown {
    virtual HRESULT SetOneShot(BOOL oneShot) = 0;
    virtual HRESULT SetBufferSamples(BOOL buffer) = 0;
    virtual HRESULT GetCurrentBuffer(LONG* size, LONG* buffer) = 0;
};

namespace dshow {

// The linear gain of a volume in hundredths of a decibel: 10^(v / 2000),
// with -10000 (and below) meaning silence.
double LinearGain(LONG hundredthsOfDb);

// Whether the first 64 KB of the host file look like MPEG audio (checked
// the same way before a graph is built and before a length is measured).
enum class FileCheck { Mp3, Missing, Empty, NotMp3 };
FileCheck CheckMp3File(const std::string& hostPath);

// Frame offsets another reader already learned while reading the whole file
// (the length scan): the byte offset of every step-th frame, offsets[0]
// being the first frame of sound, and the number of frames. The graph's
// seeks on that file (while its size and time stay the same) start from
// them instead of reading its frames again.
void KeepFrameOffsets(const std::string& hostPath, const std::vector<long long>& offsets, long long step,
                      int samplesPerFrame, long rate, long long frames);

// (Re-)registers the built-in classes (graph, Sample Grabber, MP3 decoder)
// and the loader of registry modules; done once automatically.
void RegisterBuiltinClasses();

// The GStreamer pipeline (a GstElement*) behind a graph, none before
// RenderFile; for benchmarks and diagnostics only.
void* PipelineOf(IGraphBuilder* graph);

// Whether a rendered graph plays into no sound device (the automatic sink
// found none and fell back to a fake one): it runs, but nothing is heard.
bool PlaysToNoDevice(IGraphBuilder* graph);

// Prepares GStreamer once per process; false when it cannot start.
bool EnsureGStreamer();

// What the desktop's sound server shows for the player's streams: every
// sound-server sink a graph makes (PulseAudio, PipeWire) carries
// application.name, application.icon_name, media.role "music" and
// media.title, the UTF-8 text that titleOfTrack gives when the graph is built.
void SetStreamTitleSource(std::string (*titleOfTrack)());

}  // namespace dshow
