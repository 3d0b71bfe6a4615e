// Seek-to-sound latency and landing accuracy of the filter graph on a
// 60-minute file, the multimedia length of the same files, and the CPU that
// playing costs next to playbin.
//
// The files are made at run time with sox and lame: a 50 ms tick of 1 kHz at
// every whole second, silence between. A seek to 45:00.500 must show the
// next tick 500 ms into the sound; the difference is the landing error.
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/dshow/dshow.h"
#include "platform/kernel/kernel.h"
#include "platform/mci/mci.h"
#include "tests/platform/dshow/sound_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string g_dir;

std::string FilePath(const std::string& name) { return g_dir + "/" + name; }

void MakeFiles() {
    // $VELLORA_SOUND_BENCH_DIR keeps the files between runs.
    const char* keep = std::getenv("VELLORA_SOUND_BENCH_DIR");
    g_dir = keep ? keep : soundtest::TempDir();
    if (keep && !soundtest::ReadFile(FilePath("minute.mp3")).empty() &&
        !soundtest::ReadFile(FilePath("cbr64-noheader.mp3")).empty())
        return;
    soundtest::Run({"mkdir", "-p", g_dir});
    std::string tick = FilePath("tick.wav"), wav = FilePath("long.wav");
    soundtest::Run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", tick, "synth", "0.05", "sine", "1000", "pad",
                    "0", "0.95"});
    soundtest::Run({"sox", tick, wav, "repeat", "3599"});
    soundtest::Run({"lame", "--quiet", "-b", "128", wav, FilePath("cbr.mp3")});
    soundtest::Run({"lame", "--quiet", "-t", "-b", "128", wav, FilePath("cbr-noheader.mp3")});
    soundtest::Run({"lame", "--quiet", "-V", "4", wav, FilePath("vbr.mp3")});
    soundtest::Run({"lame", "--quiet", "-t", "-V", "4", wav, FilePath("vbr-noheader.mp3")});
    // The book's own kind: 64 kb/s mono.
    soundtest::Run({"lame", "--quiet", "-b", "64", wav, FilePath("cbr64.mp3")});
    soundtest::Run({"lame", "--quiet", "-t", "-b", "64", wav, FilePath("cbr64-noheader.mp3")});
    soundtest::Run({"sox", tick, FilePath("minute.wav"), "repeat", "59"});
    soundtest::Run({"lame", "--quiet", "-b", "128", FilePath("minute.wav"), FilePath("minute.mp3")});
    std::remove(wav.c_str());
}

std::u16string Wide(const std::string& host) {
    std::u16string w;
    for (char c : host) w += static_cast<char16_t>(static_cast<unsigned char>(c));
    return w;
}

// Watches what the sink renders.
struct Watch {
    std::mutex m;
    std::condition_variable cv;
    bool first = false;
    Clock::time_point firstAt;
    long samples = 0;      // mono S16 samples rendered so far
    long onset = -1;       // sample index of the first tick
    static void Handoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer self) {
        auto* w = static_cast<Watch*>(self);
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
        std::lock_guard<std::mutex> guard(w->m);
        if (!w->first) {
            w->first = true;
            w->firstAt = Clock::now();
        }
        auto* s = reinterpret_cast<const gint16*>(map.data);
        long n = static_cast<long>(map.size / 2);
        for (long i = 0; i < n && w->onset < 0; ++i)
            if (s[i] > 4000 || s[i] < -4000) w->onset = w->samples + i;
        w->samples += n;
        gst_buffer_unmap(buffer, &map);
        w->cv.notify_all();
    }
};

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The length as the player asks for it at every track start.
long long LengthMs(const std::string& host) {
    std::string command = "status \"" + kernel::ToWindowsPath(host).value_or("") + "\" length";
    char reply[64] = {};
    if (mciSendStringA(command.c_str(), reply, sizeof reply, nullptr) != 0) return -1;
    return std::atoll(reply);
}

void TrackLength(benchmark::State& state, const char* name) {
    const std::string path = FilePath(name);
    LengthMs(path);  // the file in the page cache, as after its first start
    std::vector<double> ms;
    long long length = -1;
    for (auto _ : state) {
        auto t0 = Clock::now();
        length = LengthMs(path);
        std::chrono::duration<double> took = Clock::now() - t0;
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1000);
    }
    state.counters["median_ms"] = Median(ms);
    state.counters["length_ms"] = static_cast<double>(length);
}

// afterLength: the track's length is asked first, as at a track start, so
// the graph may seek with the frames that scan found.
void SeekToSound(benchmark::State& state, const char* name, bool afterLength) {
    // A copy of its own, so that no frame index of the other runs serves.
    std::string path = FilePath(name) + (afterLength ? ".after-length.mp3" : ".own-scan.mp3");
    std::error_code ec;
    std::filesystem::copy_file(FilePath(name), path, std::filesystem::copy_options::overwrite_existing, ec);
    if (afterLength) {
        if (LengthMs(path) <= 0) {
            state.SkipWithError("no length");
            return;
        }
    }
    const LONGLONG target = (45LL * 60 * 1000 + 500) * 10000;  // 45:00.500
    double sumSetPos = 0;
    double worstLanding = 0, sumLanding = 0, sumSeek = 0, sumOpen = 0, first = -1;
    int n = 0;
    for (auto _ : state) {
        Watch watch;
        auto t0 = Clock::now();
        com::Ptr<IGraphBuilder> gb;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, gb.OutVoid());
        com::Ptr<IMediaControl> mc;
        com::Ptr<IMediaSeeking> ms;
        gb->QueryInterface(IID_IMediaControl, mc.OutVoid());
        gb->QueryInterface(IID_IMediaSeeking, ms.OutVoid());
        if (FAILED(gb->RenderFile(Wide(path).c_str(), nullptr))) {
            state.SkipWithError("RenderFile failed");
            return;
        }
        auto* pipeline = static_cast<GstElement*>(dshow::PipelineOf(gb.get()));
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "benchsink");
        g_signal_connect(sink, "handoff", G_CALLBACK(Watch::Handoff), &watch);
        auto t1 = Clock::now();
        mc->Stop();
        LONGLONG pos = target;
        ms->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        sumSetPos += std::chrono::duration<double>(Clock::now() - t1).count() * 1000;
        mc->Run();
        {
            std::unique_lock<std::mutex> lock(watch.m);
            watch.cv.wait_for(lock, std::chrono::seconds(3), [&] { return watch.onset >= 0; });
        }
        std::chrono::duration<double> seek = watch.firstAt - t1, open = watch.firstAt - t0;
        state.SetIterationTime(seek.count());
        // The tick at 45:01.000 shows onset samples after the landing point.
        double landedMs = 45.0 * 60 * 1000 + 1000 - watch.onset / 44.1;
        double error = landedMs - (45.0 * 60 * 1000 + 500);
        sumLanding += error;
        if (std::abs(error) > std::abs(worstLanding)) worstLanding = error;
        sumSeek += seek.count() * 1000;
        sumOpen += open.count() * 1000;
        if (first < 0) first = seek.count() * 1000;
        ++n;
        mc->Stop();
        gst_object_unref(sink);
    }
    state.counters["seek_to_sound_ms"] = sumSeek / n;
    state.counters["open_seek_to_sound_ms"] = sumOpen / n;
    state.counters["first_seek_ms"] = first;
    state.counters["set_positions_ms"] = sumSetPos / n;
    state.counters["landing_error_ms"] = sumLanding / n;
    state.counters["worst_landing_ms"] = worstLanding;
}

// CPU seconds of a child process that plays the one-minute file.
double ChildCpu(std::vector<std::string> args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage use {};
    wait4(pid, &status, 0, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

std::string g_self;

void CpuPerMinute(benchmark::State& state, bool ours) {
    double cpu = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (ours)
            cpu = ChildCpu({g_self, "--play", FilePath("minute.mp3")});
        else
            cpu = ChildCpu({"gst-launch-1.0", "-q", "playbin", "uri=file://" + FilePath("minute.mp3"),
                            "audio-sink=fakesink sync=true"});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["cpu_s_per_60s_audio"] = cpu;
    state.counters["cpu_percent_of_core"] = cpu / 60.0 * 100.0;
}

int PlayToEnd(const char* file) {
    CoInitialize(nullptr);
    com::Ptr<IGraphBuilder> gb;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, gb.OutVoid());
    com::Ptr<IMediaControl> mc;
    com::Ptr<IMediaEventEx> me;
    gb->QueryInterface(IID_IMediaControl, mc.OutVoid());
    gb->QueryInterface(IID_IMediaEventEx, me.OutVoid());
    if (FAILED(gb->RenderFile(Wide(file).c_str(), nullptr))) return 1;
    mc->Run();
    LONG code = 0;
    while (me->WaitForCompletion(1000, &code) != S_OK) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--play") {
        setenv("VELLORA_AUDIO_SINK", "fakesink sync=true", 0);
        return PlayToEnd(argv[2]);
    }
    g_self = argv[0];
    setenv("VELLORA_AUDIO_SINK",
           "audioconvert ! audio/x-raw,format=S16LE,channels=1 ! fakesink name=benchsink sync=true signal-handoffs=true",
           1);
    CoInitialize(nullptr);
    dshow::EnsureGStreamer();
    MakeFiles();
    for (const char* f :
         {"cbr64.mp3", "cbr64-noheader.mp3", "cbr.mp3", "cbr-noheader.mp3", "vbr.mp3", "vbr-noheader.mp3"})
        benchmark::RegisterBenchmark((std::string("TrackLength/") + f).c_str(), TrackLength, f)
            ->UseManualTime()
            ->Iterations(7)
            ->Unit(benchmark::kMillisecond);
    for (bool afterLength : {false, true})
        for (const char* f : {"cbr.mp3", "cbr-noheader.mp3", "vbr.mp3", "vbr-noheader.mp3"})
            benchmark::RegisterBenchmark(
                (std::string(afterLength ? "SeekToSoundAfterLength/" : "SeekToSound/") + f).c_str(), SeekToSound, f,
                afterLength)
                ->UseManualTime()
                ->Iterations(5)
                ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CpuPlaying60s/playbin", CpuPerMinute, false)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("CpuPlaying60s/graph", CpuPerMinute, true)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
