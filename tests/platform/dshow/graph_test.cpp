/*
 * Drives the filter graph through its COM interfaces with real sound files and checks seeking,
 * completion, playback rates, filter listing and volume. A typical test builds a Graph, renders a
 * file made by the sound fixtures, seeks while stopped, runs and then reads positions or waits for
 * completion. Tests that must see the sound itself name a fakesink "watch" in VELLORA_AUDIO_SINK
 * before building the graph, then connect a watch struct to its handoff signal. That variable
 * belongs to the whole process, so those tests save it first and put it back at the end.
 */
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "platform/com/com.h"
#include "platform/dshow/dshow.h"
#include "platform/kernel/kernel.h"
#include "platform/mci/mci.h"
#include "tests/platform/dshow/sound_fixtures.h"

namespace {

// The buffer holds one UTF-16 unit per input byte plus the terminator, which is enough for an ANSI
// code page. Because the input length is -1, n counts the terminator too: "abc" gives 4 and the
// string is cut to 3. A path without a Windows form, or a failed conversion, ends as an empty
// string.
std::u16string WindowsPathOf(const std::string& host) {
    std::string win = kernel::ToWindowsPath(host).value_or("");
    std::u16string wide(win.size() + 1, u'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, win.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return wide;
}

// Holds three interfaces of one graph object. Creation is checked with EXPECT because a fatal
// assertion cannot return from a constructor; if it fails, mc and ms stay null and the other
// methods must not be called.
struct Graph {
    com::Ptr<IGraphBuilder> gb;
    com::Ptr<IMediaControl> mc;
    com::Ptr<IMediaSeeking> ms;
    Graph() {
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, gb.OutVoid()), S_OK);
        if (gb) {
            gb->QueryInterface(IID_IMediaControl, mc.OutVoid());
            gb->QueryInterface(IID_IMediaSeeking, ms.OutVoid());
        }
    }
    HRESULT Render(const std::string& host) { return gb->RenderFile(WindowsPathOf(host).c_str(), nullptr); }
    // Media time counts units of 100 ns, so a position of 25,000,000 reads as 2.5 s. This relies
    // on the graph's time format being media time.
    double PositionSeconds() {
        LONGLONG cur = -1, stop = -1;
        EXPECT_EQ(ms->GetPositions(&cur, &stop), S_OK);
        return static_cast<double>(cur) / 1e7;
    }
};

class GraphTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. Encoding the 4 s tone here spares each test
    // the work, and the tests only read the file.
    static void SetUpTestSuite() {
        CoInitialize(nullptr);
        tone_ = soundtest::MakeMp3("tone.mp3", 4.0, {"-b", "128"});
    }
    static std::string tone_;
};
std::string GraphTest::tone_;

TEST_F(GraphTest, GraphAnswersEveryInterfaceOfTheSystem) {
    Graph g;
    ASSERT_TRUE(g.gb);
    for (const IID* iid : {&IID_IMediaControl, &IID_IMediaSeeking, &IID_IMediaEventEx, &IID_IBasicVideo,
                           &IID_IVideoWindow, &IID_IBasicAudio}) {
        com::Ptr<IUnknown> p;
        EXPECT_EQ(g.gb->QueryInterface(*iid, p.OutVoid()), S_OK) << com::FormatGuid(*iid);
    }
    com::Ptr<IUnknown> none;
    // The sample grabber interface belongs to a filter, not to the graph, so the graph must refuse
    // it. The same interface is then asked of the grabber filter, where it must succeed.
    EXPECT_EQ(g.gb->QueryInterface(IID_ISampleGrabber, none.OutVoid()), E_NOINTERFACE);

    com::Ptr<IBaseFilter> grabber;
    ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               grabber.OutVoid()),
              S_OK);
    com::Ptr<ISampleGrabber> grab;
    EXPECT_EQ(grabber->QueryInterface(IID_ISampleGrabber, grab.OutVoid()), S_OK);
    com::Ptr<IBaseFilter> decoder;
    EXPECT_EQ(CoCreateInstance(CLSID_mpeg3dec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, decoder.OutVoid()),
              S_OK);
}

// Stops, seeks, waits, then runs, so that a position lost on stopping or on starting shows up as a
// wrong time.
TEST_F(GraphTest, PositioningWhileStoppedHoldsAndRunResumesThere) {
    Graph g;
    ASSERT_EQ(g.Render(tone_), S_OK);
    EXPECT_EQ(g.ms->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(g.ms->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(g.ms->GetDuration(&duration), S_OK);
    EXPECT_NEAR(static_cast<double>(duration) / 1e7, 4.0, 0.1);

    ASSERT_EQ(g.mc->Stop(), S_OK);
    LONGLONG target = 25'000'000;  // 2.5 s
    ASSERT_EQ(g.ms->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_NEAR(g.PositionSeconds(), 2.5, 0.03);
    // If the position still advanced with the clock, these 200 ms would bring it to about 2.7 s,
    // far outside the tolerance of 0.03 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NEAR(g.PositionSeconds(), 2.5, 0.03) << "a stopped graph does not move";

    ASSERT_EQ(g.mc->Run(), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    double running = g.PositionSeconds();
    // About 2.9 s is expected after 400 ms. The lower bound rules out a restart from zero, which
    // would read about 0.4 s, and the distance to both bounds leaves room for a slow start or a
    // late wake-up.
    EXPECT_GT(running, 2.6);
    EXPECT_LT(running, 3.5);

    // Running to the end completes.
    com::Ptr<IMediaEventEx> me;
    ASSERT_EQ(g.gb->QueryInterface(IID_IMediaEventEx, me.OutVoid()), S_OK);
    LONG code = 0;
    // Roughly 1.1 s of the tone is left at this point, so 3 s is ample for reaching the end.
    EXPECT_EQ(me->WaitForCompletion(3000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
}

TEST_F(GraphTest, PositionsBeyondTheEndCompleteAtOnce) {
    Graph g;
    ASSERT_EQ(g.Render(tone_), S_OK);
    ASSERT_EQ(g.mc->Stop(), S_OK);
    LONGLONG target = 100'000'000;  // 10 s into a 4 s file
    // The answer to this call is left open. What the test demands is that the graph completes
    // afterwards and can be positioned again.
    g.ms->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    ASSERT_EQ(g.mc->Run(), S_OK);
    com::Ptr<IMediaEventEx> me;
    ASSERT_EQ(g.gb->QueryInterface(IID_IMediaEventEx, me.OutVoid()), S_OK);
    LONG code = 0;
    // Playing the tone from its start would take 4 s, so a graph that ignored the target and began
    // at zero would miss this 2 s limit.
    EXPECT_EQ(me->WaitForCompletion(2000, &code), S_OK);
    // And the graph can still be positioned back into the sound.
    ASSERT_EQ(g.mc->Stop(), S_OK);
    target = 10'000'000;
    EXPECT_EQ(g.ms->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_NEAR(g.PositionSeconds(), 1.0, 0.03);
}

TEST_F(GraphTest, BadFilesFailQuicklyAndTheNextFilePlays) {
    // The whole tone file, from which the truncated case takes its first 1500 bytes. A 128 kbit/s
    // frame at 44.1 kHz has about 418 bytes, so that holds roughly three whole frames.
    std::string good = soundtest::ReadFile(tone_);
    // The names all end in .mp3, so the content has to decide: a WAV file under such a name must
    // be refused. The "random" file is one repeated byte, 0x5a, and so cannot contain the 0xFF
    // that begins an MPEG frame.
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", soundtest::TempDir() + "/no-such-file.mp3"},
        {"empty", soundtest::WriteFile("empty.mp3", "")},
        {"text", soundtest::WriteFile("text.mp3", std::string(3000, 'a') + "\nnot a sound file\n")},
        {"wav", soundtest::MakeWav("sound.mp3", 1.0)},
        {"random", soundtest::WriteFile("random.mp3", std::string(20000, '\x5a'))},
        {"truncated", soundtest::WriteFile("truncated.mp3", good.substr(0, 1500))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graph g;
        HRESULT hr = g.Render(c.path);
        // A refusal is accepted for each case, the truncated file included. Success is accepted
        // for the truncated file alone, and then playback must also reach its end.
        if (SUCCEEDED(hr)) {
            // Only the truncated file still holds a few playable frames: it
            // plays them and completes.
            EXPECT_STREQ(c.name, "truncated");
            ASSERT_EQ(g.mc->Run(), S_OK);
            com::Ptr<IMediaEventEx> me;
            g.gb->QueryInterface(IID_IMediaEventEx, me.OutVoid());
            LONG code = 0;
            EXPECT_EQ(me->WaitForCompletion(2000, &code), S_OK);
        }
        // The graph of the bad file is still alive here, so a failed render must not hold on to
        // anything that the next graph needs.
        Graph next;
        ASSERT_EQ(next.Render(tone_), S_OK);
        EXPECT_EQ(next.mc->Run(), S_OK);
    }
}

TEST_F(GraphTest, FiltersAddedBeforeRenderingAreUsedAndListed) {
    Graph g;
    com::Ptr<IBaseFilter> decoder;
    ASSERT_EQ(CoCreateInstance(CLSID_mpeg3dec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, decoder.OutVoid()),
              S_OK);
    ASSERT_EQ(g.gb->AddFilter(decoder.get(), u"mpeg3decoder"), S_OK);
    // A filter object can be added only once, even under a different name. The listing below shows
    // that the first name stays.
    EXPECT_EQ(g.gb->AddFilter(decoder.get(), u"again"), VFW_E_WRONG_STATE);
    ASSERT_EQ(g.Render(tone_), S_OK);

    com::Ptr<IEnumFilters> filters;
    ASSERT_EQ(g.gb->EnumFilters(filters.Out()), S_OK);
    std::vector<std::u16string> names;
    IBaseFilter* f = nullptr;
    // The count pointer may be null only because one filter is asked for at a time. Each filter
    // handed out carries a reference, which is released at the end of the pass.
    while (filters->Next(1, &f, nullptr) == S_OK) {
        FILTER_INFO info;
        EXPECT_EQ(f->QueryFilterInfo(&info), S_OK);
        // The two pointers have different interface types, so both are brought to IUnknown before
        // they are compared.
        EXPECT_EQ(static_cast<IUnknown*>(info.pGraph), static_cast<IUnknown*>(g.gb.get()));
        // QueryFilterInfo adds a reference to the graph it reports. Without this release the graph
        // would outlive the test.
        if (info.pGraph) info.pGraph->Release();
        names.push_back(info.achName);
        f->Release();
    }
    ASSERT_FALSE(names.empty());
    // The decoder was added before rendering, so it comes ahead of the filters that RenderFile
    // brings in.
    EXPECT_EQ(names[0], u"mpeg3decoder");
    // The graph's own decoder was used: no second decoder was made.
    EXPECT_EQ(std::count(names.begin(), names.end(), u"MPEG Layer-3 Decoder"), 0);
    // The source filter is listed under the full Windows path given to RenderFile, and exactly
    // once.
    EXPECT_EQ(std::count(names.begin(), names.end(), WindowsPathOf(tone_)), 1);

    com::Ptr<IVideoWindow> vw;
    ASSERT_EQ(g.gb->QueryInterface(IID_IVideoWindow, vw.OutVoid()), S_OK);
    EXPECT_TRUE(FAILED(vw->put_MessageDrain(0))) << "a sound-only file has no video window";
}

// Ticks of 1 kHz at every whole second: a seek to n + 0.5 s must show the
// next tick 500 ms into the sound, in a fresh graph each time (the first
// seek learns the file's frames, the second uses what was learned), whether
// the graph reads the frames itself, takes them from the length scan, or is
// handed offsets that are not frames (it then reads them itself).
// The first loud sample (a tick) of what reaches the sink, mono S16.
struct TickWatch {
    // samples counts what came in earlier buffers, and onset is the index of the first loud sample
    // over all buffers, or -1 while there is none. The handler runs on a streaming thread while
    // the test polls done, hence the atomic.
    long samples = 0, onset = -1;
    std::atomic<bool> done{false};
    static void Handoff(GstElement*, GstBuffer* b, GstPad*, gpointer self) {
        auto* w = static_cast<TickWatch*>(self);
        GstMapInfo map;
        // Once the onset is found, later buffers are ignored, so the result no longer changes
        // while the test is still stopping the graph.
        if (w->done || !gst_buffer_map(b, &map, GST_MAP_READ)) return;
        auto* s = reinterpret_cast<const gint16*>(map.data);
        long n = static_cast<long>(map.size / 2);
        // The threshold of 4000 is about an eighth of full scale, enough to pass over faint coding
        // noise around the silence. If 20,000 samples came before and the tick starts at index
        // 2050 of this buffer, onset becomes 22,050, which is 500 ms at 44.1 kHz.
        for (long i = 0; i < n && w->onset < 0; ++i)
            if (s[i] > 4000 || s[i] < -4000) w->onset = w->samples + i;
        w->samples += n;
        gst_buffer_unmap(b, &map);
        // Set last, after onset has been written, so a thread that sees done also sees the final
        // onset.
        if (w->onset >= 0) w->done = true;
    }
};

// Seeks the rendered graph (its sink named "watch") to target seconds, then
// plays until the first tick reaches the sink, at most polls x 10 ms.
void SeekAndListen(Graph& g, double target, int polls, TickWatch& watch,
                   const std::function<void()>& afterSeek = {}) {
    auto* pipeline = static_cast<GstElement*>(dshow::PipelineOf(g.gb.get()));
    // The lookup returns a reference of its own, which is given back at the end. The pipeline
    // pointer is used without taking or releasing one.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "watch");
    ASSERT_TRUE(sink);
    ASSERT_EQ(g.mc->Stop(), S_OK);
    LONGLONG t = static_cast<LONGLONG>(target * 1e7);
    EXPECT_EQ(g.ms->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    // Called between the seek and Run, while the graph is stopped, so a position read here is the
    // seek's own result and not yet moved by playback.
    if (afterSeek) afterSeek();
    // Connected after the seek and before Run, so that the count begins with sound from the target
    // and not with buffers from before it.
    g_signal_connect(sink, "handoff", G_CALLBACK(TickWatch::Handoff), &watch);
    EXPECT_EQ(g.mc->Run(), S_OK);
    for (int i = 0; i < polls && !watch.done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    g.mc->Stop();
    // The handler points at the caller's watch, so it must be disconnected before that object goes
    // out of scope.
    g_signal_handlers_disconnect_by_data(sink, &watch);
    gst_object_unref(sink);
}

// Covers twelve files, four encodings times three ways of learning the frames, with three seeks in
// each. The place where a seek landed is worked out from how long it takes until the next tick is
// heard.
TEST_F(GraphTest, SeeksLandOnTheSoundAtTheTarget) {
    const std::string dir = soundtest::TempDir();
    const std::string tick = dir + "/tick.wav", ticks = dir + "/ticks.wav";
    // One second of sound: a 1 kHz tone of 0.05 s followed by 0.95 s of silence.
    ASSERT_TRUE(soundtest::Run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", tick, "synth", "0.05", "sine",
                                "1000", "pad", "0", "0.95"}));
    // sox plays the input once and then repeats it 29 times, which gives 30 s with ticks at
    // seconds 0 to 29. Both seek targets therefore have a tick after them.
    ASSERT_TRUE(soundtest::Run({"sox", tick, ticks, "repeat", "29"}));
    // With -V the bit rate varies, so a byte offset is not proportional to time and landing well
    // depends on real frame positions. With -t lame leaves out its header frame.
    struct {
        const char* name;
        std::vector<std::string> lame;
        double toleranceMs;  // without the header frame the encoder's delay stays in
    } cases[] = {
        {"ticks-cbr.mp3", {"-b", "128"}, 3},
        {"ticks-vbr.mp3", {"-V", "4"}, 3},
        {"ticks-cbr-nohdr.mp3", {"-t", "-b", "128"}, 40},
        {"ticks-vbr-nohdr.mp3", {"-t", "-V", "4"}, 40},
    };
    const char* saved = std::getenv("VELLORA_AUDIO_SINK");
    // Copied at once, because the pointer from getenv need not survive the setenv that follows.
    std::string keep = saved ? saved : "";
    // The caps give TickWatch the mono 16-bit samples it expects. With sync=false the sink does
    // not wait for the clock, so half a second of sound arrives as fast as it is decoded.
    setenv("VELLORA_AUDIO_SINK",
           "audioconvert ! audio/x-raw,format=S16LE,channels=1 ! fakesink name=watch sync=false signal-handoffs=true", 1);
    enum class Learned { ByGraph, FromLength, WrongOffsets };
    for (const auto& c : cases) {
        for (Learned learned : {Learned::ByGraph, Learned::FromLength, Learned::WrongOffsets}) {
            const char* how = learned == Learned::ByGraph      ? "graph"
                              : learned == Learned::FromLength ? "length"
                                                               : "wrong";
            // Both the way of learning and the encoding are part of the name, so what is kept for
            // one path cannot serve another combination.
            std::string mp3 = dir + "/" + how + "-" + c.name;
            std::vector<std::string> args = {"lame", "--quiet"};
            args.insert(args.end(), c.lame.begin(), c.lame.end());
            args.insert(args.end(), {ticks, mp3});
            ASSERT_TRUE(soundtest::Run(args));
            if (learned == Learned::FromLength) {
                // The length is asked before any graph opens the file, so the scan behind this
                // query is the first to see its frames.
                char reply[32] = {};
                std::string command = "status \"" + kernel::ToWindowsPath(mp3).value_or("") + "\" length";
                ASSERT_EQ(mciSendStringA(command.c_str(), reply, sizeof reply, nullptr), 0u);
            } else if (learned == Learned::WrongOffsets) {
                // Made-up offsets at 3, 420, 837 and so on up to 32,946. The seeks below must
                // still meet the same tolerance as with real ones.
                std::vector<long long> offsets;
                for (long long i = 0; i < 80; ++i) offsets.push_back(i * 417 + 3);
                dshow::KeepFrameOffsets(mp3, offsets, 16, 1152, 44100, 80 * 16);
            }
            for (double target : {21.5, 21.5, 8.5}) {
                SCOPED_TRACE(std::string(how) + " " + c.name + " at " + std::to_string(target));
                // Declared before the graph and so destroyed after it, which keeps the handler's
                // target valid for as long as the graph lives.
                TickWatch watch;
                Graph g;
                ASSERT_EQ(g.Render(mp3), S_OK);
                // A fatal assertion inside the helper leaves only the helper. This wrapper makes
                // the test stop as well.
                ASSERT_NO_FATAL_FAILURE(SeekAndListen(g, target, 200, watch));
                ASSERT_GE(watch.onset, 0);
                // The buffer that was prerolled at the target arrives first.
                double landedMs = (target + 0.5) * 1000 - watch.onset / 44.1;
                // For target 21.5 the next tick is at 22,000 ms. An onset of 22,050 samples is 500
                // ms, so the seek landed at exactly 21,500 ms. An onset of 22,150 is 502.3 ms,
                // which puts the landing 2.3 ms early and still within the tolerance of 3.
                EXPECT_NEAR(landedMs, target * 1000, c.toleranceMs);
            }
        }
    }
    setenv("VELLORA_AUDIO_SINK", keep.c_str(), 1);
}

TEST_F(GraphTest, AtAnotherRateASeekLandsOnTheSoundAtTheTargetInMediaTime) {
    const std::string dir = soundtest::TempDir();
    const std::string tick = dir + "/tick.wav", ticks = dir + "/ticks.wav", mp3 = dir + "/rate-ticks.mp3";
    ASSERT_TRUE(soundtest::Run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", tick, "synth", "0.05", "sine",
                                "1000", "pad", "0", "0.95"}));
    // Fourteen repeats after the first pass make 15 s, with a tick at each whole second.
    ASSERT_TRUE(soundtest::Run({"sox", tick, ticks, "repeat", "14"}));
    ASSERT_TRUE(soundtest::Run({"lame", "--quiet", "-b", "128", ticks, mp3}));
    const char* saved = std::getenv("VELLORA_AUDIO_SINK");
    std::string keep = saved ? saved : "";
    setenv("VELLORA_AUDIO_SINK",
           "audioconvert ! audio/x-raw,format=S16LE,channels=1 ! fakesink name=watch sync=false signal-handoffs=true", 1);
    for (double rate : {2.0, 0.75, 1.5}) {
        for (double target : {8.5, 3.25}) {
            SCOPED_TRACE(std::to_string(rate) + "x, to " + std::to_string(target));
            TickWatch watch;
            Graph g;
            // The rate has to be set before rendering, because a graph rendered at 1.0 refuses to
            // change to another rate.
            ASSERT_EQ(g.ms->SetRate(rate), S_OK);
            ASSERT_EQ(g.Render(mp3), S_OK);
            // The position after the seek must be in media time: for 8.5 s at 2x it reads 8.5 and
            // not 4.25.
            ASSERT_NO_FATAL_FAILURE(
                SeekAndListen(g, target, 300, watch, [&] { EXPECT_NEAR(g.PositionSeconds(), target, 0.03); }));
            ASSERT_GE(watch.onset, 0);
            // The next tick, at the next whole second, after that much media
            // time heard at the rate (within a stride of the stretch).
            const double next = std::floor(target) + 1;
            // Heard time times the rate gives media time. At 2x from 8.5 s, the tick at 9 s is
            // heard after 250 ms or 11,025 samples, and 9000 - 250 * 2 = 8500. At 0.75x from 3.25
            // s, it takes 1000 ms to hear 750 ms of media.
            const double landedMs = next * 1000 - watch.onset / 44.1 * rate;
            EXPECT_NEAR(landedMs, target * 1000, 45);
        }
    }
    setenv("VELLORA_AUDIO_SINK", keep.c_str(), 1);
}

// The sound that reaches the sink: its samples and the tone's upward zero
// crossings, so the pitch heard is crossings / seconds of sound.
struct PitchWatch {
    std::atomic<long> samples{0}, crossings{0};
    // Kept from one buffer to the next, so a crossing that falls exactly between two buffers is
    // counted too.
    gint16 last = 0;
    static void Handoff(GstElement*, GstBuffer* b, GstPad*, gpointer self) {
        auto* w = static_cast<PitchWatch*>(self);
        GstMapInfo map;
        if (!gst_buffer_map(b, &map, GST_MAP_READ)) return;
        auto* s = reinterpret_cast<const gint16*>(map.data);
        long n = static_cast<long>(map.size / 2), up = 0;
        for (long i = 0; i < n; ++i) {
            // Only the step from negative to zero or above counts, which happens once in each
            // cycle of a plain tone.
            if (w->last < 0 && s[i] >= 0) ++up;
            w->last = s[i];
        }
        w->samples += n;
        w->crossings += up;
        gst_buffer_unmap(b, &map);
    }
    // The factor 44100 holds because the sink's caps fix that sample rate. Two seconds of the tone
    // give 88,200 samples and 880 crossings, hence 440 Hz. With no samples the result is 0 instead
    // of a division by zero.
    double Hz() const { return samples > 0 ? crossings * 44100.0 / static_cast<double>(samples) : 0; }
};

// Looks at the direct children of the pipeline by type name and does not descend into nested bins.
bool HasTimeStretch(GstElement* pipeline) {
    bool found = false;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    // Any result other than OK ends the loop, a resync included, so the set of elements must not
    // change during the walk.
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        if (g_str_equal(G_OBJECT_TYPE_NAME(g_value_get_object(&item)), "VlTimeStretch")) found = true;
        // Drops the reference to the element just examined and leaves the value ready for the next
        // one.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

TEST_F(GraphTest, AnotherRateRunsMediaTimeFasterOrSlowerAndKeepsThePitch) {
    // The case that gets furthest, 0.75x and then 2x, reaches about 1 + 0.3 * 0.75 + 2.3 * 2 = 5.8
    // s, so no measurement runs into the end of the file.
    const std::string tone = soundtest::MakeMp3("tone12.mp3", 12.0, {"-b", "128"});
    const char* saved = std::getenv("VELLORA_AUDIO_SINK");
    std::string keep = saved ? saved : "";
    // The sink keeps the clock, as a sound device would.
    setenv("VELLORA_AUDIO_SINK",
           "audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=44100 ! "
           "fakesink name=watch sync=true signal-handoffs=true",
           1);
    struct Case {
        const char* what;
        double built;  // the graph's rate from its start
        double rate;   // changed to while it runs
    } cases[] = {
        {"2x from the start", 2.0, 2.0},
        {"0.75x from the start", 0.75, 0.75},
        {"0.75x, then 2x while running", 0.75, 2.0},
        {"2x, then 1x while running", 2.0, 1.0},
        {"1x", 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph g;
        ASSERT_EQ(g.ms->SetRate(c.built), S_OK);
        ASSERT_EQ(g.Render(tone), S_OK);
        auto* pipeline = static_cast<GstElement*>(dshow::PipelineOf(g.gb.get()));
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "watch");
        ASSERT_TRUE(sink);
        // Whether the stretch element is present depends on the rate at rendering alone. The later
        // change from 2x to 1x happens in a pipeline that has it.
        EXPECT_EQ(HasTimeStretch(pipeline), c.built != 1.0);
        ASSERT_EQ(g.mc->Stop(), S_OK);
        LONGLONG t = 10'000'000;  // 1 s
        ASSERT_EQ(g.ms->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
        ASSERT_EQ(g.mc->Run(), S_OK);
        if (c.rate != c.built) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_EQ(g.ms->SetRate(c.rate), S_OK);
        }
        double rate = 0;
        EXPECT_EQ(g.ms->GetRate(&rate), S_OK);
        EXPECT_EQ(rate, c.rate);
        // From here on: media time against wall time, and the pitch heard.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Connected only after the pause above, so sound from around the rate change stays out of
        // the measured pitch.
        PitchWatch watch;
        g_signal_connect(sink, "handoff", G_CALLBACK(PitchWatch::Handoff), &watch);
        const double from = g.PositionSeconds();
        const auto wallFrom = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        const double to = g.PositionSeconds();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallFrom).count();
        g.mc->Stop();
        g_signal_handlers_disconnect_by_data(sink, &watch);
        gst_object_unref(sink);
        // At 2x about 4 s of media pass in 2 s of wall time. The tolerance is a tenth of the rate,
        // so results from 1.8 to 2.2 pass.
        EXPECT_NEAR((to - from) / wall, c.rate, 0.1 * c.rate) << from << " -> " << to << " in " << wall << " s";
        // The sink takes about 44,100 samples per second of wall time at any rate, so two seconds
        // should bring twice this minimum.
        EXPECT_GT(watch.samples, 44100) << "sound reached the sink";
        // Merely playing the samples faster at 2x would give 880 Hz. The allowed band is 13.2 Hz
        // to each side.
        EXPECT_NEAR(watch.Hz(), 440.0, 440.0 * 0.03) << "the pitch is the tone's";
        // The duration stays the media's.
        LONGLONG duration = 0;
        ASSERT_EQ(g.ms->GetDuration(&duration), S_OK);
        EXPECT_NEAR(static_cast<double>(duration) / 1e7, 12.0, 0.1);
    }
    setenv("VELLORA_AUDIO_SINK", keep.c_str(), 1);

    Graph g;
    // The rates are refused before any file is rendered, and the graph can still be rendered at
    // its default rate afterwards.
    for (double bad : {0.0, 0.1, 5.0, -1.0}) EXPECT_EQ(g.ms->SetRate(bad), E_INVALIDARG) << bad;
    // A graph built at 1.0 has the plain chain: another rate needs a new graph.
    ASSERT_EQ(g.Render(tone), S_OK);
    auto* pipeline = static_cast<GstElement*>(dshow::PipelineOf(g.gb.get()));
    EXPECT_FALSE(HasTimeStretch(pipeline)) << "no time stretch at 1x";
    EXPECT_EQ(g.ms->SetRate(2.0), VFW_E_WRONG_STATE);
    double rate = 0;
    // The refused change must leave the old rate in place.
    g.ms->GetRate(&rate);
    EXPECT_EQ(rate, 1.0);
}

// What reaches the sink: the decoder works in bursts of a second, the sink
// gets them in pieces of about 200 ms of heard sound that join without a gap
// and hold every sample, at 1x and at another rate.
struct PieceWatch {
    struct Piece {
        GstClockTime pts, duration;
        gsize bytes;
    };
    // Filled on the streaming thread without a lock. The test reads it only after completion, Stop
    // and disconnecting the handler.
    std::vector<Piece> pieces;
    static void Handoff(GstElement*, GstBuffer* b, GstPad*, gpointer self) {
        static_cast<PieceWatch*>(self)->pieces.push_back(
            {GST_BUFFER_PTS(b), GST_BUFFER_DURATION(b), gst_buffer_get_size(b)});
    }
};

TEST_F(GraphTest, TheSinkGetsShortPiecesThatJoinWithoutGaps) {
    const std::string dir = soundtest::TempDir();
    const std::string stereo = dir + "/stereo48.mp3";
    // A second format, with two channels and another sample rate, shows that the piece length is
    // kept in time and not in a fixed number of bytes.
    ASSERT_TRUE(soundtest::Run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", "-t", "wav", dir + "/stereo48.wav",
                                "synth", "5", "sine", "440", "sine", "660"}));
    ASSERT_TRUE(soundtest::Run({"lame", "--quiet", "-b", "128", dir + "/stereo48.wav", stereo}));
    struct Case {
        const char* what;
        std::string file;
        double seconds, rate;
        int channels, hz;
    } cases[] = {
        {"mono 44.1 kHz at 1x", tone_, 4.0, 1.0, 1, 44100},
        {"mono 44.1 kHz at 2x", tone_, 4.0, 2.0, 1, 44100},
        {"mono 44.1 kHz at 0.75x", tone_, 4.0, 0.75, 1, 44100},
        {"stereo 48 kHz at 1x", stereo, 5.0, 1.0, 2, 48000},
    };
    const char* saved = std::getenv("VELLORA_AUDIO_SINK");
    std::string keep = saved ? saved : "";
    // There is no converter in front of the sink, so the buffers arrive with the channels, rate
    // and sizes the graph gave them.
    setenv("VELLORA_AUDIO_SINK",
           "capsfilter caps=audio/x-raw,format=S16LE ! fakesink name=watch sync=false signal-handoffs=true", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph g;
        com::Ptr<IMediaEventEx> me;
        g.gb->QueryInterface(IID_IMediaEventEx, me.OutVoid());
        ASSERT_EQ(g.ms->SetRate(c.rate), S_OK);
        ASSERT_EQ(g.Render(c.file), S_OK);
        auto* pipeline = static_cast<GstElement*>(dshow::PipelineOf(g.gb.get()));
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "watch");
        ASSERT_TRUE(sink);
        PieceWatch watch;
        // The preroll piece came before the watch: from the start again.
        ASSERT_EQ(g.mc->Stop(), S_OK);
        // Connected while stopped and before the seek to zero, so the first piece of the new pass
        // is not missed and the total length can be checked.
        g_signal_connect(sink, "handoff", G_CALLBACK(PieceWatch::Handoff), &watch);
        LONGLONG zero = 0;
        ASSERT_EQ(g.ms->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
        ASSERT_EQ(g.mc->Run(), S_OK);
        LONG code = 0;
        ASSERT_EQ(me->WaitForCompletion(10000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        g.mc->Stop();
        g_signal_handlers_disconnect_by_data(sink, &watch);
        gst_object_unref(sink);
        ASSERT_GT(watch.pieces.size(), 2u);
        // Two bytes per sample and channel. A mono piece of 17,640 bytes at 44.1 kHz and a stereo
        // piece of 38,400 bytes at 48 kHz both come to 0.2 s.
        const double frameBytes = 2.0 * c.channels;
        double heard = 0;
        // The limit below is the whole seconds of heard sound plus one: 4 s at 0.75x last 5.33 s,
        // so at most 6 such joins.
        int joins = 0;  // of bursts that do not meet exactly
        for (size_t i = 0; i < watch.pieces.size(); ++i) {
            const auto& p = watch.pieces[i];
            const double s = static_cast<double>(p.bytes) / frameBytes / c.hz;
            heard += s;
            EXPECT_LE(s, 0.3) << "piece " << i << " of " << watch.pieces.size();
            // Only the end of the file can leave a shorter piece.
            if (i + 1 < watch.pieces.size()) {
                EXPECT_GE(s, 0.1) << "piece " << i << " of " << watch.pieces.size();
                // The times are unsigned nanoseconds, so they become doubles before the
                // subtraction. An overlap then gives a negative gap instead of wrapping round to a
                // huge one.
                const double gapMs =
                    (static_cast<double>(watch.pieces[i + 1].pts) - static_cast<double>(p.pts + p.duration)) / 1e6;
                if (std::fabs(gapMs) > 1.0) ++joins;
                EXPECT_LT(std::fabs(gapMs), 100.0) << "after piece " << i;
            }
        }
        // At 1x every piece follows the one before; the time stretch's own
        // buffers join within a stride or so, which the pieces of a burst
        // keep, one join a burst.
        if (c.rate == 1.0)
            EXPECT_EQ(joins, 0);
        else
            EXPECT_LE(joins, static_cast<int>(c.seconds / c.rate) + 1);
        // No sound may be lost or added: 4 s of media must be heard as 2 s at 2x and as 5.33 s at
        // 0.75x.
        EXPECT_NEAR(heard, c.seconds / c.rate, 0.1);
    }
    setenv("VELLORA_AUDIO_SINK", keep.c_str(), 1);
}

// The gain is 10 to the power of hdb / 2000, so -2000 gives 0.1. At -10000 the formula would still
// give 0.00001, but that value and anything lower must be full silence.
TEST(Volume, HundredthsOfDecibelToLinearGain) {
    struct {
        LONG hdb;
        double gain;
    } cases[] = {{0, 1.0}, {-2000, 0.1}, {-1003, 0.3155}, {-6666, 0.000464}, {-10000, 0.0}, {-12000, 0.0}};
    // The tolerance is one percent of the gain. The tiny constant keeps the comparison usable
    // where the expected gain is zero, and is still far too small to let 0.00001 pass.
    for (auto c : cases) EXPECT_NEAR(dshow::LinearGain(c.hdb), c.gain, c.gain * 0.01 + 1e-9) << c.hdb;

    com::Ptr<IBasicAudio> ba;
    // No file is rendered here, so the graph has to keep the volume before there is any sound to
    // apply it to.
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IBasicAudio, ba.OutVoid()), S_OK);
    for (LONG v : {0L, -416L, -10000L}) {
        EXPECT_EQ(ba->put_Volume(v), S_OK);
        // Starts at a value outside the accepted range, so a getter that wrote nothing would be
        // noticed.
        LONG back = 1;
        ba->get_Volume(&back);
        EXPECT_EQ(back, v);
    }
    // The first values beyond each end of the range, which runs from -10000 to 0.
    EXPECT_EQ(ba->put_Volume(1), E_INVALIDARG);
    EXPECT_EQ(ba->put_Volume(-10001), E_INVALIDARG);
}

}  // namespace
