// The first text a start draws (the time read-out): the font resolved, the
// face opened at its height and the digits rasterised, by a renderer of its
// own each iteration. Without a cache file fontconfig builds its
// configuration (reading the cache file of every font folder) and matches;
// with the file of an earlier start it does neither. Within one process
// fontconfig keeps the folder caches it has mapped, so the figure without a
// cache is below what a new process pays.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/text_render.h"

namespace {

gdi_internal::FontParams ReadOutFont() {
    gdi_internal::FontParams f;
    f.face = "Arial";
    f.height = 20;
    f.weight = FW_NORMAL;
    return f;
}

std::string CacheFolder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("VELLORA_TEST_TMP");
        std::string tmpl = std::string(tmp ? tmp : "/tmp") + "/text-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        return tmpl + "/vellora";
    }();
    return folder;
}

void BM_FirstTextWithoutCache(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(gdi_text::LookUpAfresh(ReadOutFont(), "", "00:00"));
}
BENCHMARK(BM_FirstTextWithoutCache)->Unit(benchmark::kMicrosecond);

void BM_FirstTextFromCache(benchmark::State& state) {
    gdi_text::LookUpAfresh(ReadOutFont(), CacheFolder(), "00:00");  // the earlier start
    if (gdi_text::LookUpAfresh(ReadOutFont(), CacheFolder(), "").fontconfigAsked) {
        state.SkipWithError("the cache file is not used");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(gdi_text::LookUpAfresh(ReadOutFont(), CacheFolder(), "00:00"));
}
BENCHMARK(BM_FirstTextFromCache)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
