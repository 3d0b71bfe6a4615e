// The controller's own costs on the fake host with a real graph: one
// read-out tick, and Play pressed to the first rendered audio.
#include <benchmark/benchmark.h>

#include <thread>

#include "bench/player/player_fixture.h"
#include "tests/app/main_window.h"

namespace {

using namespace playerbench;

struct Player {
    Player() {
        disc = (std::getenv("VELLORA_TEST_TMP") ? std::string(std::getenv("VELLORA_TEST_TMP")) : "/tmp") +
               "/player-bench-" + std::to_string(getpid());
        PrepareSystem(fake, disc);
        MakeMp3(disc + "/tone.mp3", 30.0);
        if (!window.Open(fake, dlg, mainwindow::Options{.book = ""})) std::abort();
        entry.SetName("tone");
        entry.SetPath("tone.mp3");
    }
    ~Player() {
        window.Close();
        std::filesystem::remove_all(disc);
    }
    void Start() {
        dlg.currentEntry = &entry;
        dlg.trackPath = entry.path;
        dlg.PlayCurrentTrack();
    }
    host::fake::FakeHost fake;
    std::string disc;
    CPlayerDlg dlg;
    mainwindow::MainWindow window;
    TocEntry entry;
};

Player& P() {
    static Player p;
    return p;
}

// One TIMER_POSITION expiry while a track plays: the position query on the
// graph, the read-out drawn into the back buffer, the thumb moved, compose.
void BM_ReadoutTick(benchmark::State& state) {
    Player& p = P();
    p.Start();
    for (auto _ : state) p.dlg.OnTimer(TIMER_POSITION);
    p.dlg.StopPlayback();
}
BENCHMARK(BM_ReadoutTick)->Unit(benchmark::kMicrosecond);

// The parts of a tick: the position query on the playing graph, and the
// read-out drawn into the back buffer.
void BM_TickPositionQuery(benchmark::State& state) {
    Player& p = P();
    p.Start();
    for (auto _ : state) benchmark::DoNotOptimize(p.dlg.GetPlayPosition());
    p.dlg.StopPlayback();
}
BENCHMARK(BM_TickPositionQuery)->Unit(benchmark::kMicrosecond);

void BM_TickDrawReadout(benchmark::State& state) {
    Player& p = P();
    for (auto _ : state) skin::DrawReadout(p.dlg.skin, "12:34");
}
BENCHMARK(BM_TickDrawReadout)->Unit(benchmark::kMicrosecond);

// Play pressed (a fresh track start: stop, the settling wait, close, open,
// position, run) until the graph's position moves, i.e. the synchronised
// sink consumes the first samples. The settling wait is virtual on the fake
// host; its 80 ms are added to the figure.
void BM_PlayToFirstAudio(benchmark::State& state) {
    Player& p = P();
    double openPlayMs = 0, firstAudioMs = 0;
    for (auto _ : state) {
        p.dlg.StopPlayback();
        theMediaPlayer.CloseGraph();
        auto t0 = Clock::now();
        p.Start();
        double started = MsSince(t0);
        while (theMediaPlayer.GetPosition() <= 0 && MsSince(t0) < 5000)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        double total = MsSince(t0);
        openPlayMs += started;
        firstAudioMs += total;
        state.SetIterationTime((total + 80.0) / 1000.0);
    }
    state.counters["open_play_ms"] = openPlayMs / static_cast<double>(state.iterations());
    state.counters["first_audio_ms_with_wait"] = firstAudioMs / static_cast<double>(state.iterations()) + 80.0;
    p.dlg.StopPlayback();
}
BENCHMARK(BM_PlayToFirstAudio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
