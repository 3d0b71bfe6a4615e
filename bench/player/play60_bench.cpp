// The whole main window on the fake host playing one track for a stretch of
// real time: CPU seconds spent while it plays and the peak resident size.
// Usage: vellora_play60_bench SECONDS   (prints figures, asserts nothing)
#include <sys/resource.h>

#include <cstdio>
#include <thread>

#include "bench/player/player_fixture.h"
#include "platform/kernel/kernel.h"
#include "playback/Journal.h"

namespace {

using namespace playerbench;

constexpr UINT WM_BENCH_STEP = 0x8000 + 78;  // WM_APP + 78
constexpr std::uint64_t kPaceMs = 100;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

class BenchDlg : public CPlayerDlg {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_BENCH_STEP) {
            if (step) step();
            return 0;
        }
        return CPlayerDlg::WindowProc(message, wParam, lParam);
    }
    std::function<void()> step;
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const char* tmp = std::getenv("VELLORA_TEST_TMP");
    const std::string disc = std::string(tmp ? tmp : "/tmp") + "/play60-" + std::to_string(getpid());
    host::fake::FakeHost fake;
    PrepareSystem(fake, disc);
    std::vector<std::string> tracks = BookTracks();
    if (tracks.empty()) {
        std::fprintf(stderr, "play60: the book has no tracks\n");
        return 1;
    }
    const std::string file = HostPathOf(disc, tracks[0]);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    if (!MakeMp3(file, seconds + 10)) {
        std::fprintf(stderr, "play60: could not make the track (sox, lame)\n");
        return 1;
    }
    fake.AnswerMessageBox(IDNO);  // no outside player: the graph plays

    BenchDlg dlg;
    Clock::time_point playing{};
    double cpuAtPlay = 0, cpuAtEnd = 0;
    std::uint64_t journalAtPlay = 0, journalAtEnd = 0;
    auto journalSequence = [&] {
        auto r = journal::Read(journal::PathFor(kernel::HomeDir(), dlg.bookCode));
        return r ? r->sequence : 0;
    };
    long rssAtPlay = 0;
    bool clicked = false, finished = false;
    dlg.step = [&] {
        if (finished) return;
        if (!clicked) {
            if (!dlg.bookTree || !dlg.bookTree->GetCount()) return;
            HTREEITEM item = dlg.bookTree->FindItemByPath(tracks[0], TVI_ROOT);
            if (!item) return;
            dlg.bookTree->EnsureVisible(item);
            RECT r{};
            dlg.bookTree->GetItemRect(item, &r, TRUE);
            CRect tree;
            dlg.bookTree->GetWindowRect(&tree);
            dlg.ScreenToClient(&tree);
            fake.DoubleClick(user::HostWindowOf(dlg.m_hWnd), tree.left + (r.left + r.right) / 2,
                             tree.top + (r.top + r.bottom) / 2);
            clicked = true;
            return;
        }
        if (playing == Clock::time_point{}) {
            if (theMediaPlayer.GetPosition() <= 0) return;
            playing = Clock::now();
            cpuAtPlay = CpuSeconds();
            rssAtPlay = PeakRssKiB();
            journalAtPlay = journalSequence();
            return;
        }
        if (MsSince(playing) >= seconds * 1000.0) {
            cpuAtEnd = CpuSeconds();
            journalAtEnd = journalSequence();
            finished = true;
            dlg.EndDialog(IDOK);
        }
    };
    auto last = std::make_shared<Clock::time_point>(Clock::now());
    std::function<void()> pace = [&] {
        double spent = MsSince(*last);
        if (spent < kPaceMs) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(kPaceMs - spent));
        *last = Clock::now();
        if (dlg.m_hWnd) PostMessageA(dlg.m_hWnd, WM_BENCH_STEP, 0, 0);
        if (!finished) fake.After(kPaceMs, pace);
    };
    fake.After(kPaceMs, pace);
    dlg.DoModal();
    theMediaPlayer.CloseGraph();

    const double played = playing == Clock::time_point{} ? 0 : seconds;
    const double cpu = cpuAtEnd - cpuAtPlay;
    std::printf("player (fake host, graph into '%s'):\n", std::getenv("VELLORA_AUDIO_SINK") ? std::getenv("VELLORA_AUDIO_SINK") : "autoaudiosink");
    std::printf("  played            %.0f s\n", played);
    std::printf("  CPU while playing %.3f s per %.0f s = %.2f %% of one core (target <= 0.5 s, 0.8 %%)\n", cpu, seconds,
                seconds > 0 ? cpu / seconds * 100 : 0);
    std::printf("  CPU per 60 s      %.3f s\n", seconds > 0 ? cpu * 60 / seconds : 0);
    std::printf("  peak RSS          %.1f MiB (at the start of play %.1f MiB; target <= 50 MiB)\n",
                static_cast<double>(PeakRssKiB()) / 1024, static_cast<double>(rssAtPlay) / 1024);
    std::printf("  journal records   %llu in %.0f s of playing = %.0f per hour (at most one a second, and one per event)\n",
                static_cast<unsigned long long>(journalAtEnd - journalAtPlay), seconds,
                seconds > 0 ? static_cast<double>(journalAtEnd - journalAtPlay) * 3600 / seconds : 0);
    std::printf("  track file        %s\n", file.c_str());
    std::filesystem::remove_all(disc);
    return played > 0 ? 0 : 1;
}
