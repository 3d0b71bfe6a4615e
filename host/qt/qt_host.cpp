// The desktop host: host::Host over Qt 6 Widgets on X11. This file builds
// the host and runs the event wait; the other concerns have a file each (see
// qt_host_private.h).
//
// From the host contract: every call is made on the GUI thread, except
// Wake(). WaitForEvents returns when input was handed to the sink, an
// asynchronous dialog finished, Wake() was called or the deadline was
// reached; kNoDeadline waits for input only. Input that arrives before a sink
// is set is kept and handed over when it is.
#include "host/qt/qt_host.h"

#include <QtCore/QLibraryInfo>
#include <QtCore/QLocale>
#include <QtCore/QPointer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/qt/hidpi.h"
#include "host/qt/qt_host_private.h"

namespace host_qt::detail {

QtHost::QtHost(int& argc, char** argv) : app_(argc, argv) {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (WantsRussian() &&
        translator_.load(QLocale(QLocale::Russian), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&translator_);
    }
    if (auto* x11 = app_.nativeInterface<QNativeInterface::QX11Application>()) xcb_ = x11->connection();
    if (xcb_) {
        // Interned now, all in one round trip (WM_STATE is needed inside the
        // filter, where no request may wait for a reply).
        InternAtoms({"WM_STATE", "_NET_SUPPORTING_WM_CHECK", "WM_CHANGE_STATE", "_NET_ACTIVE_WINDOW"});
        app_.installNativeEventFilter(this);
        // Its answer is read when the first picture is painted, long after
        // it arrived: no wait.
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(xcb_, &xcb_shm_id);
        if (shm && shm->present) shmVersion_ = xcb_shm_query_version(xcb_);
    }

    if (::pipe2(g_wakeFd, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeNotifier_ = std::make_unique<QSocketNotifier>(g_wakeFd[0], QSocketNotifier::Read);
        QObject::connect(wakeNotifier_.get(), &QSocketNotifier::activated, [this] { OnWakePipe(); });
        struct sigaction sa{};
        sa.sa_handler = OnTerminateSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    } else {
        std::perror("host: pipe");
    }
    deadlineTimer_.setSingleShot(true);
    deadlineTimer_.setTimerType(Qt::PreciseTimer);

    if (const char* trace = std::getenv("VELLORA_TRACE_STARTUP"); trace && *trace) tracePath_ = trace;
    InstallAccessibility(this);
}

QtHost::~QtHost() {
    accessible_.clear();
    if (xcb_) app_.removeNativeEventFilter(this);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    for (auto& [id, w] : windows_) delete w;
    windows_.clear();
    // Dialogs still open go now, while their callbacks can still be queued.
    QList<QPointer<QWidget>> rest;
    for (QWidget* w : QApplication::topLevelWidgets()) rest.append(w);
    for (const QPointer<QWidget>& w : rest) delete w.data();
    callbacks_.clear();
    wakeNotifier_.reset();
    for (int& fd : g_wakeFd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

bool QtHost::RunCallbacks() {
    bool ran = false;
    while (!callbacks_.empty()) {
        auto cb = std::move(callbacks_.front());
        callbacks_.pop_front();
        ran = true;
        cb();
    }
    return ran;
}

void QtHost::WaitForEvents(std::uint64_t deadlineMs) {
    // Dialogs closed earlier are freed here, outside their own signals.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::uint64_t startCount = inputCount_;
    bool done = inputCount_ != inputCountSeen_ || g_wakeFlag.exchange(false);
    if (done || NowMs() >= deadlineMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        AfterEvents();
        RunCallbacks();
        inputCountSeen_ = inputCount_;
        return;
    }
    while (!done) {
        const std::uint64_t now = NowMs();
        if (now >= deadlineMs) break;
        const std::uint64_t left = deadlineMs - now;
        deadlineTimer_.start(static_cast<int>(std::min<std::uint64_t>(left, 3600u * 1000u)));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        deadlineTimer_.stop();
        AfterEvents();
        done = RunCallbacks();
        done |= inputCount_ != startCount;
        done |= g_wakeFlag.exchange(false);
    }
    inputCountSeen_ = inputCount_;
}

}  // namespace host_qt::detail

namespace host_qt {

std::unique_ptr<host::Host> Create(int& argc, char** argv) {
    // The skin is pixel-exact: one device pixel per pixel, or on a HiDPI
    // screen a whole square of them (hidpi.h), never Qt's fractional factors.
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    detail::PrepareScale();
    // Shaped windows at chosen places need X11 (XWayland on a Wayland desktop);
    // an explicit choice (offscreen, for instance) is kept.
    ::setenv("QT_QPA_PLATFORM", "xcb", 0);
    detail::EnsureRuntimeDir();
    return std::make_unique<detail::QtHost>(argc, argv);
}

}  // namespace host_qt
