// The position journal's costs: encoding a record, handing it over on the
// GUI thread, and the writer's write with and without fdatasync. Together
// with the records per hour that the play benchmark counts, they give the
// journal's share of playing.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/kernel/kernel.h"
#include "playback/Journal.h"

namespace {

journal::Record Sample(std::int32_t position) {
    journal::Record r;
    r.whenMs = 1766200000000;
    r.state = journal::State::Playing;
    r.position = position;
    r.trackPath = "\xc3\xeb\xe0\xe2\xe0 04\\02 \xc4\xed\xe5\xe2\xed\xe8\xea.mp3";
    r.chapter = "\xc3\xeb\xe0\xe2\xe0 4. \xd0\xe0\xe4\xe8\xee\xe3\xf0\xe0\xec\xec\xfb";
    r.track = "\xc4\xed\xe5\xe2\xed\xe8\xea \xed\xe0\xf7\xe0\xeb\xfc\xed\xe8\xea\xe0";
    return r;
}

void BM_EncodeSlot(benchmark::State& state) {
    journal::Record r = Sample(12345);
    for (auto _ : state) benchmark::DoNotOptimize(journal::EncodeSlot(r));
}
BENCHMARK(BM_EncodeSlot);

void BM_DecodeSlot(benchmark::State& state) {
    const std::string slot = journal::EncodeSlot(Sample(12345));
    for (auto _ : state) benchmark::DoNotOptimize(journal::DecodeSlot(slot));
}
BENCHMARK(BM_DecodeSlot);

// What the GUI thread pays per record: the hand-over only.
void BM_PostOnGuiThread(benchmark::State& state) {
    journal::Writer w;
    w.Open(kernel::HomeDir() + "/journal-bench-post");
    std::int32_t p = 0;
    for (auto _ : state) w.Post(Sample(++p), false);
    w.Close();
}
BENCHMARK(BM_PostOnGuiThread);

// One record to the page cache (every tick), and to the disk (events, and
// every 30 s while playing).
void BM_WriteRecord(benchmark::State& state) {
    const bool durable = state.range(0) != 0;
    journal::Writer w;
    w.Open(kernel::HomeDir() + "/journal-bench-write");
    std::int32_t p = 0;
    for (auto _ : state) {
        w.Post(Sample(++p), durable);
        w.Flush();
    }
    w.Close();
    state.SetLabel(durable ? "fdatasync" : "page cache");
}
BENCHMARK(BM_WriteRecord)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
