// The time stretch next to GStreamer's scaletempo (with the graph's
// settings: stride 40 ms, overlap 0.15, search 10 ms).
//
//   bench_stretch cost RATE RUNS FILE.mp3...
//     CPU seconds per 60 s heard of decoding the files at RATE as fast as it
//     goes: decoding alone, with scaletempo, with the own stretch; runs
//     alternate, the median is shown. Then the own stretch alone on the
//     decoded samples, with its coarse-to-fine and its exhaustive search.
//     (Without the scaletempo plugin its figures are left out.)
//   bench_stretch quality FILE.mp3 RATE...
//     For the input and each stretch at each rate: length, the voice's main
//     frequency (median over voiced 40 ms frames of the autocorrelation's
//     strongest lag, 60..400 Hz), RMS, peak, clipped samples and the largest
//     jump between neighbouring samples (a click shows there); for the own
//     stretch also how often the coarse-to-fine search lands within one
//     sample of the exhaustive one and the normalised correlation it loses.
//     With $BENCH_STRETCH_OUT set, both outputs are written there as raw
//     16-bit files.
#include <gst/gst.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dshow/dshow.h"
#include "platform/dshow/time_stretch.h"

namespace {

using dshow::detail::TimeStretch;

double CpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

struct Collect {
    std::vector<int16_t> samples;
    int channels = 1, hz = 0;
    static void Handoff(GstElement*, GstBuffer* b, GstPad* pad, gpointer self) {
        auto* c = static_cast<Collect*>(self);
        if (c->hz == 0) {
            GstCaps* caps = gst_pad_get_current_caps(pad);
            if (caps) {
                const GstStructure* s = gst_caps_get_structure(caps, 0);
                gst_structure_get_int(s, "rate", &c->hz);
                gst_structure_get_int(s, "channels", &c->channels);
                gst_caps_unref(caps);
            }
        }
        GstMapInfo map;
        if (!gst_buffer_map(b, &map, GST_MAP_READ)) return;
        const auto* p = reinterpret_cast<const int16_t*>(map.data);
        c->samples.insert(c->samples.end(), p, p + map.size / 2);
        gst_buffer_unmap(b, &map);
    }
};

// Plays front ! S16LE ! [stretch] ! fakesink at rate, as fast as it goes.
// Returns the CPU seconds from the preroll to the end; collects the output
// when collect is given.
double Play(const std::string& front, const std::string& stretch, double rate, Collect* collect) {
    std::string desc = front + " ! audioconvert ! audio/x-raw,format=S16LE ! ";
    if (stretch == "scaletempo") desc += "scaletempo stride=40 overlap=0.15 search=10 ! ";
    if (stretch == "own") desc += "identity name=slot ! ";
    desc += "fakesink name=out sync=false";
    desc += collect ? " signal-handoffs=true" : "";
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(desc.c_str(), &err);
    if (!pipeline || err) {
        std::fprintf(stderr, "bench_stretch: %s\n", err ? err->message : desc.c_str());
        if (err) g_error_free(err);
        if (pipeline) gst_object_unref(pipeline);
        return -1;
    }
    if (stretch == "own") {
        // The own element stands in for the identity placeholder.
        GstElement* slot = gst_bin_get_by_name(GST_BIN(pipeline), "slot");
        GstPad* in = gst_element_get_static_pad(slot, "sink");
        GstPad* out = gst_element_get_static_pad(slot, "src");
        GstPad* before = gst_pad_get_peer(in);
        GstPad* after = gst_pad_get_peer(out);
        gst_pad_unlink(before, in);
        gst_pad_unlink(out, after);
        gst_bin_remove(GST_BIN(pipeline), slot);
        GstElement* own = dshow::detail::MakeTimeStretch();
        gst_bin_add(GST_BIN(pipeline), own);
        GstPad* ownIn = gst_element_get_static_pad(own, "sink");
        GstPad* ownOut = gst_element_get_static_pad(own, "src");
        gst_pad_link(before, ownIn);
        gst_pad_link(ownOut, after);
        for (GstPad* p : {in, out, before, after, ownIn, ownOut}) gst_object_unref(p);
        gst_object_unref(slot);
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    if (collect) g_signal_connect(sink, "handoff", G_CALLBACK(Collect::Handoff), collect);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
    if (collect) collect->samples.clear();
    gst_element_seek(pipeline, rate, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                     GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
    const double c0 = CpuSeconds();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, 600 * GST_SECOND,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const double c1 = CpuSeconds();
    if (!msg || GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) std::fprintf(stderr, "bench_stretch: %s did not end\n", desc.c_str());
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return c1 - c0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string Mp3Front(const std::string& file) {
    return "filesrc location=\"" + file + "\" ! mpegaudioparse ! mpg123audiodec";
}

// CPU seconds of the stretch alone over samples.
double StretchCpu(const Collect& in, double rate, TimeStretch::Search search) {
    TimeStretch ts;
    ts.Configure(in.hz, in.channels, rate);
    ts.SetSearch(search);
    std::vector<int16_t> out(static_cast<size_t>(in.hz) * static_cast<size_t>(in.channels) * 8);
    const size_t c = static_cast<size_t>(in.channels), frames = in.samples.size() / c;
    // In bursts of a second of what is heard, as the graph's decoder gives.
    const size_t burst = static_cast<size_t>(in.hz * rate);
    const double c0 = CpuSeconds();
    for (size_t at = 0; at < frames; at += burst) {
        ts.Push(in.samples.data() + at * c, std::min(burst, frames - at));
        ts.Pull(out.data(), ts.Ready());
    }
    ts.Pull(out.data(), ts.Finish());
    return CpuSeconds() - c0;
}

bool HasScaletempo() {
    GstElementFactory* f = gst_element_factory_find("scaletempo");
    if (f) gst_object_unref(f);
    return f != nullptr;
}

int Cost(const std::vector<std::string>& files, double rate, int runs) {
    const char* who[] = {"none", "scaletempo", "own"};
    const bool tempo = HasScaletempo();
    double seconds = 0;
    std::vector<Collect> decoded(files.size());
    for (size_t f = 0; f < files.size(); ++f) {
        Play(Mp3Front(files[f]), "none", 1.0, &decoded[f]);
        seconds += static_cast<double>(decoded[f].samples.size()) / decoded[f].channels / std::max(1, decoded[f].hz);
    }
    const double heard = seconds / rate;
    std::vector<double> cpu[3], alone[2];
    for (int r = 0; r < runs; ++r) {
        double sum[3] = {0, 0, 0}, sumAlone[2] = {0, 0};
        for (size_t f = 0; f < files.size(); ++f) {
            for (int w = 0; w < 3; ++w)
                if (w != 1 || tempo) sum[w] += Play(Mp3Front(files[f]), who[w], rate, nullptr);
            sumAlone[0] += StretchCpu(decoded[f], rate, TimeStretch::Search::CoarseToFine);
            sumAlone[1] += StretchCpu(decoded[f], rate, TimeStretch::Search::Exhaustive);
        }
        for (int w = 0; w < 3; ++w) cpu[w].push_back(sum[w] * 60.0 / heard);
        for (int a = 0; a < 2; ++a) alone[a].push_back(sumAlone[a] * 60.0 / heard);
    }
    std::printf("%.2fx, %.0f s heard of %zu file(s): CPU s per 60 s heard (median of %d)\n", rate, heard, files.size(),
                runs);
    for (int w = 0; w < 3; ++w) {
        if (w == 1 && !tempo) continue;
        std::printf("  decoding%-14s %.4f  (beyond decoding %.4f)\n", w ? (" + " + std::string(who[w])).c_str() : "",
                    Median(cpu[w]), Median(cpu[w]) - Median(cpu[0]));
    }
    std::printf("  own stretch alone, coarse-to-fine search %.4f, exhaustive search %.4f\n", Median(alone[0]),
                Median(alone[1]));
    return 0;
}

// The same method as the desktop test's pitch tool.
double MainFrequency(const std::vector<double>& s, int hz, int* voiced) {
    const size_t n = static_cast<size_t>(0.04 * hz), lo = static_cast<size_t>(hz / 400), hi = static_cast<size_t>(hz / 60);
    std::vector<double> found;
    for (size_t i = 0; i + n + hi < s.size(); i += n) {
        double energy = 0;
        for (size_t k = 0; k < n; ++k) energy += s[i + k] * s[i + k];
        if (energy < static_cast<double>(n) * 300 * 300) continue;
        double best = 0;
        size_t lag = 0;
        for (size_t L = lo; L < hi; ++L) {
            double c = 0;
            for (size_t k = 0; k < n; k += 2) c += s[i + k] * s[i + k + L];
            if (c > best) {
                best = c;
                lag = L;
            }
        }
        if (lag && best > 0.15 * energy) found.push_back(static_cast<double>(hz) / static_cast<double>(lag));
    }
    *voiced = static_cast<int>(found.size());
    return Median(found);
}

void Describe(const char* who, double rate, const Collect& c, double inputSeconds, const std::string& extra) {
    std::vector<double> mono;
    for (size_t i = 0; i + static_cast<size_t>(c.channels) <= c.samples.size(); i += static_cast<size_t>(c.channels)) {
        double s = 0;
        for (int ch = 0; ch < c.channels; ++ch) s += c.samples[i + static_cast<size_t>(ch)];
        mono.push_back(s / c.channels);
    }
    double sq = 0, peak = 0, jump = 0;
    long clipped = 0;
    for (int16_t v : c.samples) {
        sq += static_cast<double>(v) * v;
        peak = std::max(peak, std::fabs(static_cast<double>(v)));
        clipped += v == 32767 || v == -32768;
    }
    const size_t ch = static_cast<size_t>(c.channels);
    for (size_t i = ch; i < c.samples.size(); ++i)
        jump = std::max(jump, std::fabs(static_cast<double>(c.samples[i]) - c.samples[i - ch]));
    int voiced = 0;
    const double f0 = MainFrequency(mono, c.hz, &voiced);
    const double seconds = static_cast<double>(mono.size()) / c.hz;
    const double rms = std::sqrt(sq / static_cast<double>(std::max<size_t>(1, c.samples.size())));
    std::printf("  %4.2fx %-15s %7.2f s (%+6.0f ms) f0 %6.1f Hz (%4d frames)  RMS %6.2f dB  peak %6.2f dB  clipped %3ld  "
                "largest jump %5.0f%s\n",
                rate, who, seconds, (seconds - inputSeconds / rate) * 1000, f0, voiced, 20 * std::log10(rms / 32768),
                20 * std::log10(std::max(1.0, peak) / 32768), clipped, jump, extra.c_str());
}

// Joins over sound (RMS of the joined tail above 300, as the pitch's
// voiced frames) and all joins, silence included (where any place is as good).
struct JoinTally {
    long joins = 0, same = 0, sounding = 0, soundingSame = 0;
    double lost = 0, worst = 0, soundingLost = 0;
    static void Watch(const TimeStretch::Join& j, void* self) {
        auto* t = static_cast<JoinTally*>(self);
        const bool same = std::abs(j.chosen - j.best) <= 1;
        const double l = j.bestNormalized - j.chosenNormalized;
        ++t->joins;
        t->same += same;
        t->lost += l;
        t->worst = std::max(t->worst, l);
        if (j.tailRms > 300) {
            ++t->sounding;
            t->soundingSame += same;
            t->soundingLost += l;
        }
    }
};

int Quality(const std::string& file, const std::vector<double>& rates) {
    const std::string front = Mp3Front(file);
    Collect input;
    Play(front, "none", 1.0, &input);
    const double inputSeconds = static_cast<double>(input.samples.size()) / input.channels / input.hz;
    std::printf("%s: %d Hz, %d channel(s)\n", file.c_str(), input.hz, input.channels);
    Describe("input", 1.0, input, inputSeconds, "");
    for (double rate : rates) {
        Collect tempo, own;
        const bool withTempo = HasScaletempo() && Play(front, "scaletempo", rate, &tempo) >= 0;
        Play(front, "own", rate, &own);
        // The joins, through the stretch itself on the same samples.
        TimeStretch ts;
        ts.Configure(input.hz, input.channels, rate);
        JoinTally tally;
        ts.SetJoinWatch(JoinTally::Watch, &tally);
        std::vector<int16_t> out(input.samples.size() * 5 + 100000);
        ts.Push(input.samples.data(), input.samples.size() / static_cast<size_t>(input.channels));
        size_t n = ts.Ready();
        ts.Pull(out.data(), n);
        n = ts.Finish();
        ts.Pull(out.data(), n);
        char extra[300];
        auto share = [](long a, long b) { return 100.0 * static_cast<double>(a) / static_cast<double>(std::max(1L, b)); };
        std::snprintf(extra, sizeof extra,
                      "\n        joins over sound %ld: %.1f %% as exhaustive (+-1 sample), correlation lost mean %.4f;"
                      " all joins %ld: %.1f %%, lost mean %.4f worst %.3f",
                      tally.sounding, share(tally.soundingSame, tally.sounding),
                      tally.soundingLost / static_cast<double>(std::max(1L, tally.sounding)), tally.joins,
                      share(tally.same, tally.joins), tally.lost / static_cast<double>(std::max(1L, tally.joins)),
                      tally.worst);
        if (withTempo) Describe("scaletempo", rate, tempo, inputSeconds, "");
        Describe("own", rate, own, inputSeconds, extra);
        // $BENCH_STRETCH_OUT: both outputs as raw files, to listen to them
        // or to ask sox.
        if (const char* dir = std::getenv("BENCH_STRETCH_OUT")) {
            for (const Collect* c : {&tempo, &own}) {
                if (c->samples.empty()) continue;
                char name[64];
                std::snprintf(name, sizeof name, "/%s-%.2fx.raw", c == &tempo ? "scaletempo" : "own", rate);
                if (FILE* f = std::fopen((std::string(dir) + name).c_str(), "wb")) {
                    std::fwrite(c->samples.data(), sizeof(int16_t), c->samples.size(), f);
                    std::fclose(f);
                }
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(nullptr, nullptr);
    dshow::EnsureGStreamer();
    if (argc >= 5 && std::string(argv[1]) == "cost")
        return Cost(std::vector<std::string>(argv + 4, argv + argc), std::atof(argv[2]), std::max(1, std::atoi(argv[3])));
    if (argc >= 4 && std::string(argv[1]) == "quality") {
        std::vector<double> rates;
        for (int i = 3; i < argc; ++i) rates.push_back(std::atof(argv[i]));
        return Quality(argv[2], rates);
    }
    std::fprintf(stderr, "usage: bench_stretch cost RATE RUNS FILE.mp3... | quality FILE.mp3 RATE...\n");
    return 2;
}
