// The process side of the desktop host: the wake pipe, SIGTERM and SIGINT,
// sleeping, the start-up trace and the runtime folder.
//
// From the host contract: Wake() is the one call that any thread or a signal
// handler may make; it makes a running or the next WaitForEvents return.
// SleepMs blocks the GUI thread and delivers no input. A terminating signal
// dismisses open dialogs and asks every top-level window to close.
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "host/qt/qt_host.h"
#include "platform/base/home.h"
#include "host/qt/qt_host_private.h"

namespace host_qt::detail {

// Written by the signal handler and Wake(); read by the socket notifier.
int g_wakeFd[2] = {-1, -1};
std::atomic<bool> g_wakeFlag{false};
std::atomic<unsigned> g_startupWaitsMs{0};

void WriteWakeByte(char b) {
    if (g_wakeFd[1] < 0) return;
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    ssize_t r = ::write(g_wakeFd[1], &b, 1);
    (void)r;
}

void OnTerminateSignal(int) {
    int saved = errno;
    WriteWakeByte(kByteSignal);
    errno = saved;
}

std::uint64_t MonotonicNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

void EnsureRuntimeDir() {
    // Qt and the window IPC keep their sockets there; without a session's
    // folder the home's own private one serves.
    if (std::string why; !home::EnsureRuntimeDir(&why))
        std::fprintf(stderr, "host: %s; XDG_RUNTIME_DIR left unset\n", why.c_str());
}

void QtHost::SleepMs(unsigned ms) {
    if (!traceDone_) g_startupWaitsMs += ms;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    // A signal only interrupts the sleep; its wake-up byte waits in the pipe.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void QtHost::OnWakePipe() {
    char buf[64];
    bool terminate = false;
    for (;;) {
        const ssize_t n = ::read(g_wakeFd[0], buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) terminate |= buf[i] == kByteSignal;
    }
    if (terminate) {
        // A signal must end the program even while it asks something: open
        // dialogs are dismissed (as with Esc) before the windows are closed.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            if (auto* box = qobject_cast<QMessageBox*>(top)) {
                box->reject();
            } else if (auto* chooser = qobject_cast<QFileDialog*>(top)) {
                chooser->reject();
            } else if (auto* menu = qobject_cast<QMenu*>(top)) {
                menu->close();
            }
        }
        std::vector<WindowId> ids;
        for (auto& [id, w] : windows_) {
            if (w->isWindow()) ids.push_back(id);
        }
        for (WindowId id : ids) {
            InputEvent ev;
            ev.window = id;
            ev.kind = InputKind::Close;
            Deliver(ev);
        }
    }
}

void QtHost::AfterPaint() { paintedSinceTraceCheck_ = true; }

void QtHost::MaybeTraceStartup() {
    if (traceDone_ || !paintedSinceTraceCheck_) return;
    bool any = false;
    for (auto& [id, w] : windows_) any |= w->PaintedContent();
    if (!any) return;
    traceDone_ = true;
    WriteStartupTrace();
    if (desktop_) desktop_->FrameShown();
}

void QtHost::WriteStartupTrace() {
    if (tracePath_.empty()) return;
    // The backing store has been flushed after the paint; wait until the
    // server has drawn it.
    SyncX();
    const std::uint64_t mono = MonotonicNs(CLOCK_MONOTONIC);
    const std::uint64_t cpu = MonotonicNs(CLOCK_PROCESS_CPUTIME_ID);
    const std::string tmp = tracePath_ + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fprintf(f, "frame_mono_us=%llu\ncpu_ms=%.3f\nwaits_ms=%u\n",
                     static_cast<unsigned long long>(mono / 1000), static_cast<double>(cpu) / 1e6,
                     g_startupWaitsMs.load());
        std::fclose(f);
        std::rename(tmp.c_str(), tracePath_.c_str());
    }
}

}  // namespace host_qt::detail

namespace host_qt {

void AddStartupWait(unsigned ms) { detail::g_startupWaitsMs += ms; }

}  // namespace host_qt
