// Costs of the skin engine: decoding every skin picture at start-up, and one
// time read-out tick (read-out drawn, position thumb moved, compose).
// Uses the embedded pictures when the program's resources are linked in and
// hold the background; otherwise synthetic pictures of the layout's sizes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/kernel/kernel.h"
#include "skin/skin.h"
#include "tests/skin/synthetic_skin.h"

#ifdef VELLORA_SKIN_BENCH_WINDOW
#include "host/fake/fake_host.h"
#include "platform/user/user.h"
#endif

namespace {

// Installs the synthetic skin unless the embedded resources hold one.
struct Pictures {
    Pictures() {
        if (!FindResourceA(nullptr, MAKEINTRESOURCEA(skin::kBackgroundId), MAKEINTRESOURCEA(skin::kPictureType)))
            synthetic.emplace(skintest::SkinSizes{});
        std::fprintf(stderr, "skin pictures: %s\n", synthetic ? "synthetic" : "embedded");
    }
    std::optional<skintest::SyntheticSkin> synthetic;
};
Pictures& Skin() {
    static Pictures p;
    return p;
}

std::set<int> StartupPictureIds() {
    std::set<int> ids{skin::kBackgroundId};
    for (const skin::LayoutRow& row : skin::LayoutTable())
        for (int id : {row.normalId, row.pressedId})
            if (id) ids.insert(id);
    return ids;
}

// Every picture the start-up decodes: the background and each element
// picture (resources used twice are decoded twice, as the layout build does).
void BM_DecodeStartupPictures(benchmark::State& state) {
    Skin();
    std::vector<int> order{skin::kBackgroundId};
    for (const skin::LayoutRow& row : skin::LayoutTable())
        for (int id : {row.normalId, row.pressedId})
            if (id) order.push_back(id);
    std::size_t bytes = 0;
    for (auto _ : state) {
        skin::SkinState s;
        bytes = 0;
        for (int id : order) {
            std::uint8_t* px = nullptr;
            std::uint32_t w = 0, h = 0;
            skin::LoadPicture(s, id, &px, &w, &h);
            bytes += static_cast<std::size_t>(w) * h * 4;
            benchmark::DoNotOptimize(px);
        }
    }
    state.counters["pictures"] = static_cast<double>(order.size());
    state.counters["distinct"] = static_cast<double>(StartupPictureIds().size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DecodeStartupPictures)->Unit(benchmark::kMillisecond);

#ifdef VELLORA_SKIN_BENCH_WINDOW
LRESULT BenchProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// One read-out tick: draw "MM:SS", place the position thumb, compose.
void BM_ReadoutTick(benchmark::State& state) {
    Skin();
    host::fake::FakeHost fake;
    host::SetCurrent(&fake);
    WNDCLASSA wc;
    wc.lpfnWndProc = BenchProc;
    wc.lpszClassName = "VelloraSkinBench";
    RegisterClassA(&wc);
    skin::SkinState s;
    s.hwnd = CreateWindowExA(WS_EX_APPWINDOW, "VelloraSkinBench", "", WS_POPUP, 0, 0, 646, 486, nullptr, nullptr,
                             nullptr, nullptr);
    skin::LoadBackground(s);
    skin::CreateBackBuffer(s);
    skin::BuildLayout(s);
    skin::CreateFonts(s);
    skin::CSkinElement* thumb = skin::FindElement(s, "SongPositionMover");
    thumb->currentImage = thumb->normalImage;
    thumb->range = 1500 * 25;
    char text[8];
    int tick = 0;
    for (auto _ : state) {
        int seconds = tick / 2;
        std::snprintf(text, sizeof text, "%02d:%02d", (seconds / 60) % 100, seconds % 60);
        skin::DrawReadout(s, text);
        int frames = tick * 12;
        thumb->x = skin::FindElement(s, "SongPosition")->x + (249 * frames) / thumb->range;
        thumb->dirty = 1;
        skin::Compose(s);
        ValidateRect(s.hwnd, nullptr);  // as painting would
        ++tick;
    }
    DestroyWindow(s.hwnd);
    user::PumpPending();
}
BENCHMARK(BM_ReadoutTick)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
