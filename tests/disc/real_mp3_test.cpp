// Every file of the real-world MP3 set through the player's own length
// query and its own graph: the length is the independent decoder's to one
// frame, the track plays to its end within 200 ms of that length, and a
// seek to 90 % lands within 40 ms, found by matching the sound that comes
// after the seek against the independent decoder's samples.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "platform/dshow/dshow.h"
#include "platform/kernel/kernel.h"
#include "platform/mci/mci.h"

namespace {

struct Entry {
    std::string rel;
    long samples = 0;
    int rate = 0;
};

std::vector<Entry> ReadSet() {
    std::vector<Entry> out;
    std::ifstream in(std::string(MP3_SET_DIR) + "/expected.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        Entry e;
        std::getline(f, e.rel, '\t');
        f >> e.samples >> e.rate;
        if (!e.rel.empty() && e.rate > 0) out.push_back(e);
    }
    return out;
}

std::vector<std::int16_t> ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

std::u16string Wide(const std::string& host) {
    std::string win = kernel::ToWindowsPath(host).value_or(host);
    std::u16string w;
    for (char c : win) w += static_cast<char16_t>(static_cast<unsigned char>(c));
    return w;
}

// What the sink renders: mono S16 samples at the file's own rate.
struct Capture {
    std::mutex m;
    std::vector<std::int16_t> samples;
    std::size_t want = 0;  // stop keeping after this many (0: keep all)
    std::atomic<long> count{0};
    static void Handoff(GstElement*, GstBuffer* b, GstPad*, gpointer self) {
        auto* c = static_cast<Capture*>(self);
        GstMapInfo map;
        if (!gst_buffer_map(b, &map, GST_MAP_READ)) return;
        auto* s = reinterpret_cast<const std::int16_t*>(map.data);
        std::size_t n = map.size / 2;
        {
            std::lock_guard<std::mutex> lock(c->m);
            for (std::size_t i = 0; i < n && (c->want == 0 || c->samples.size() < c->want); ++i)
                c->samples.push_back(s[i]);
        }
        c->count += static_cast<long>(n);
        gst_buffer_unmap(b, &map);
    }
    std::size_t Size() {
        std::lock_guard<std::mutex> lock(m);
        return samples.size();
    }
};

struct Graph {
    com::Ptr<IGraphBuilder> gb;
    com::Ptr<IMediaControl> mc;
    com::Ptr<IMediaSeeking> ms;
    com::Ptr<IMediaEventEx> me;
    GstElement* sink = nullptr;
    explicit Graph(const std::string& file) {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, gb.OutVoid());
        gb->QueryInterface(IID_IMediaControl, mc.OutVoid());
        gb->QueryInterface(IID_IMediaSeeking, ms.OutVoid());
        gb->QueryInterface(IID_IMediaEventEx, me.OutVoid());
        ok = gb->RenderFile(Wide(file).c_str(), nullptr) == S_OK;
        if (ok) sink = gst_bin_get_by_name(GST_BIN(dshow::PipelineOf(gb.get())), "capture");
        ok = ok && sink;
    }
    ~Graph() {
        if (mc) mc->Stop();
        if (sink) gst_object_unref(sink);
    }
    bool ok = false;
};

// Where a stretch of sound lies in the reference: the offset (in samples,
// searched from `from` to `to`) with the best normalised correlation.
long BestOffset(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& part, long from, long to,
                double& score) {
    long best = -1;
    score = -2;
    double pe = 0;
    for (auto v : part) pe += double(v) * v;
    for (long off = std::max(0L, from); off <= to && off + long(part.size()) <= long(ref.size()); ++off) {
        double dot = 0, re = 0;
        for (std::size_t i = 0; i < part.size(); ++i) {
            dot += double(ref[off + i]) * part[i];
            re += double(ref[off + i]) * ref[off + i];
        }
        double c = re > 0 && pe > 0 ? dot / std::sqrt(re * pe) : -1;
        if (c > score) score = c, best = off;
    }
    return best;
}

class RealMp3 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CoInitialize(nullptr);
        // No clock: the graph renders as fast as it decodes.
        setenv("VELLORA_AUDIO_SINK",
               "audioconvert ! audio/x-raw,format=S16LE,channels=1 ! fakesink name=capture sync=false "
               "signal-handoffs=true",
               1);
    }
};

TEST_F(RealMp3, LengthPlayToEndAndSeekOfEveryKind) {
    auto set = ReadSet();
    ASSERT_GE(set.size(), 10u) << "the MP3 set is missing: " << MP3_SET_DIR;
    for (const Entry& e : set) {
        SCOPED_TRACE(e.rel);
        const std::string file = std::string(MP3_SET_DIR) + "/audio/" + e.rel;
        const double decodedMs = e.samples * 1000.0 / e.rate;

        // The player's length query.
        char reply[64] = {};
        std::string command = "status \"" + kernel::ToWindowsPath(file).value() + "\" length";
        ASSERT_EQ(mciSendStringA(command.c_str(), reply, sizeof reply, nullptr), 0u);
        const double lengthMs = std::atof(reply);
        EXPECT_NEAR(lengthMs, decodedMs, 40) << "length";

        // To the end.
        {
            Graph g(file);
            ASSERT_TRUE(g.ok);
            Capture c;
            g_signal_connect(g.sink, "handoff", G_CALLBACK(Capture::Handoff), &c);
            c.want = 1;
            ASSERT_EQ(g.mc->Run(), S_OK);
            LONG code = 0;
            EXPECT_EQ(g.me->WaitForCompletion(10000, &code), S_OK) << "no end";
            g.mc->Stop();
            g_signal_handlers_disconnect_by_data(g.sink, &c);
            EXPECT_NEAR(c.count * 1000.0 / e.rate, lengthMs, 200) << "played to the end";
            std::printf("%s: length %.0f ms, decoded %.0f ms, played %.0f ms\n", e.rel.c_str(), lengthMs, decodedMs,
                        c.count * 1000.0 / e.rate);
        }

        // A seek to 90 %.
        {
            const auto ref = ReadRaw(std::string(MP3_SET_DIR) + "/ref/" + e.rel.substr(0, e.rel.size() - 4) + ".raw");
            Graph g(file);
            ASSERT_TRUE(g.ok);
            const double targetMs = lengthMs * 0.9;
            ASSERT_EQ(g.mc->Stop(), S_OK);
            LONGLONG t = static_cast<LONGLONG>(targetMs * 1e4);
            ASSERT_EQ(g.ms->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
            Capture c;
            c.want = static_cast<std::size_t>(e.rate / 10);  // 100 ms
            g_signal_connect(g.sink, "handoff", G_CALLBACK(Capture::Handoff), &c);
            ASSERT_EQ(g.mc->Run(), S_OK);
            for (int i = 0; i < 300 && c.Size() < c.want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            g.mc->Stop();
            g_signal_handlers_disconnect_by_data(g.sink, &c);
            ASSERT_EQ(c.Size(), c.want) << "no sound after the seek";
            const long at = static_cast<long>(targetMs * e.rate / 1000);
            double score = 0;
            long found = BestOffset(ref, c.samples, at - e.rate / 2, at + e.rate / 2, score);
            ASSERT_GE(found, 0);
            EXPECT_GT(score, 0.8) << "the sound after the seek is not the file's";
            EXPECT_NEAR(found * 1000.0 / e.rate, targetMs, 40) << "landing point (correlation " << score << ")";
            std::printf("%s: seek to %.1f ms landed at %.1f ms\n", e.rel.c_str(), targetMs, found * 1000.0 / e.rate);
        }
    }
}

}  // namespace
