#include "host/qt/qt_host.h"

#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QLibraryInfo>
#include <QtCore/QPointer>
#include <QtCore/QLocale>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtCore/QTranslator>
#include <QtGui/QCloseEvent>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFocusEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "host/qt/keys.h"

namespace host_qt {

namespace {

using host::InputEvent;
using host::InputKind;
using host::WindowId;

// Written by the signal handler and Wake(); read by the socket notifier.
int g_wakeFd[2] = {-1, -1};
std::atomic<bool> g_wakeFlag{false};
std::atomic<unsigned> g_startupWaitsMs{0};

constexpr char kByteWake = 'w';
constexpr char kByteSignal = 's';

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

unsigned MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    unsigned f = 0;
    if (buttons & Qt::LeftButton) f |= 0x1;   // MK_LBUTTON
    if (buttons & Qt::RightButton) f |= 0x2;  // MK_RBUTTON
    if (mods & Qt::ShiftModifier) f |= 0x4;   // MK_SHIFT
    if (mods & Qt::ControlModifier) f |= 0x8; // MK_CONTROL
    if (buttons & Qt::MiddleButton) f |= 0x10;  // MK_MBUTTON
    return f;
}

// Russian is the product's language; the environment can still ask for
// another with VELLORA_LANG.
bool WantsRussian() {
    const char* lang = std::getenv("VELLORA_LANG");
    if (lang && *lang) return std::strncmp(lang, "ru", 2) == 0;
    return QLocale::system().language() == QLocale::Russian;
}

void EnsureRuntimeDir() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir && *dir) return;
    std::string path = "/tmp/vellora-runtime-" + std::to_string(::getuid());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        std::fprintf(stderr, "host: %s is not a folder of this user; XDG_RUNTIME_DIR left unset\n", path.c_str());
        return;
    }
    ::chmod(path.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
}

class QtHost;

class HostWindow : public QWidget {
public:
    HostWindow(QtHost* host, WindowId id, const host::WindowParams& params, QWidget* owner);

    WindowId Id() const { return id_; }
    QImage& Image() { return image_; }
    void ResizeImage(int w, int h);
    void ExpectPosition(QPoint p) { expectedPos_ = p; }
    void ExpectMinimized(bool m) { expectedMinimized_ = m; }
    bool Minimized() const { return expectedMinimized_; }
    bool TakeStateChanged() { return std::exchange(stateChanged_, false); }
    void MarkStateChanged() { stateChanged_ = true; }
    // Reports a minimised or restored state that the platform did not ask
    // for. Checked once a batch of events is done, not at each change: a
    // window manager confirms the platform's own minimise-and-restore later,
    // as two changes that cancel out.
    void ReportState(bool minimized);
    bool PaintedContent() const { return paintedContent_; }
    void MarkPresented() { presented_ = true; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void changeEvent(QEvent* e) override;
    // Tab is a key of the window, not focus navigation.
    bool focusNextPrevChild(bool) override { return false; }

private:
    InputEvent Make(InputKind kind, int x, int y, unsigned flags) const;
    void Send(const InputEvent& e);

    // A window manager that iconifies or restores the window is not always
    // reflected in Qt's window state; mapping and unmapping always show as
    // exposure changes of the native window.
    class StateWatch final : public QObject {
    public:
        explicit StateWatch(HostWindow* w) : w_(w) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Expose || e->type() == QEvent::WindowStateChange) w_->stateChanged_ = true;
            return false;
        }

    private:
        HostWindow* w_;
    };

    QtHost* host_;
    WindowId id_;
    StateWatch watch_{this};
    QImage image_;
    QPoint expectedPos_;
    bool expectedMinimized_ = false;
    bool stateChanged_ = false;
    bool presented_ = false;
    bool paintedContent_ = false;
};

class QtHost final : public host::Host, private QAbstractNativeEventFilter {
public:
    QtHost(int& argc, char** argv);
    ~QtHost() override;

    std::uint64_t NowMs() override { return MonotonicNs(CLOCK_MONOTONIC) / 1000000ull; }
    void SleepMs(unsigned ms) override;

    void SetEventSink(host::EventSink* sink) override;
    void WaitForEvents(std::uint64_t deadlineMs) override;
    void Wake() override {
        g_wakeFlag.store(true);
        WriteWakeByte(kByteWake);
    }

    WindowId CreateWindow(const host::WindowParams& params) override;
    void DestroyWindow(WindowId id) override;
    void SetTitle(WindowId id, const std::string& title) override;
    void SetIcon(WindowId id, const host::SurfaceView& icon) override;
    void SetGeometry(WindowId id, const host::Rect& screen) override;
    host::Rect GetGeometry(WindowId id) override;
    void SetShow(WindowId id, host::Show how) override;
    bool IsMinimized(WindowId id) override;
    bool IsVisible(WindowId id) override;
    void SetRegion(WindowId id, const std::vector<host::Rect>& region) override;
    void Present(WindowId id, const host::SurfaceView& surface, const std::vector<host::Rect>& dirty) override;
    void SetFocus(WindowId id) override;
    void Raise(WindowId id) override;

    void SetCursor(WindowId id, host::Cursor shape) override;
    void SetCapture(WindowId id) override;
    void ReleaseCapture() override;

    host::Rect DesktopRect() override;

    void OpenMessageBox(const host::MessageBoxParams& params, std::function<void(int)> done) override;
    void OpenPopupMenu(WindowId owner, int screenX, int screenY, const std::vector<host::MenuItem>& items,
                       std::function<void(unsigned)> done) override;
    void OpenFolderChooser(const host::FolderParams& params, std::function<void(bool, std::string)> done) override;

    // From the windows.
    void Deliver(const InputEvent& e);
    void AfterPaint();

private:
    HostWindow* Find(WindowId id) const {
        auto it = windows_.find(id);
        return it == windows_.end() ? nullptr : it->second;
    }
    void OnWakePipe();
    bool RunCallbacks();
    // Waits until the X server has processed every request sent so far, so
    // that a shape or a picture is in effect when the call returns.
    void SyncX();
    void FlushX();
    void MaybeTraceStartup();
    void AfterEvents() {
        for (auto& [id, w] : windows_) {
            if (!w->TakeStateChanged()) continue;
            // Qt's idea of the state can fall behind a window manager's; the
            // WM_STATE property it keeps on the window is the truth.
            w->ReportState(WindowManagerRunning() ? WmState(w) == 3 : w->isMinimized());
        }
        MaybeTraceStartup();
    }
    // The window manager's WM_STATE changes, seen before Qt interprets them.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !xcb_) return false;
        const auto* ev = static_cast<const xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
        const auto* pn = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
        if (pn->atom != Atom("WM_STATE")) return false;
        for (auto& [id, w] : windows_) {
            if (static_cast<xcb_window_t>(w->winId()) == pn->window) w->MarkStateChanged();
        }
        return false;
    }
    // X11 requests of our own where Qt's state tracking is not enough.
    xcb_atom_t Atom(const char* name);
    bool WindowManagerRunning();
    int WmState(HostWindow* w);  // ICCCM WM_STATE: 1 normal, 3 iconic, -1 none
    void SendToRoot(HostWindow* w, const char* type, std::uint32_t d0, std::uint32_t d1 = 0);
    std::map<std::string, xcb_atom_t> atoms_;

    QApplication app_;
    QTranslator translator_;
    std::unique_ptr<QSocketNotifier> wakeNotifier_;
    QTimer deadlineTimer_;
    xcb_connection_t* xcb_ = nullptr;
    host::EventSink* sink_ = nullptr;
    std::vector<InputEvent> early_;  // input that arrived before a sink was set
    std::map<WindowId, HostWindow*> windows_;
    WindowId nextId_ = 1;
    std::deque<std::function<void()>> callbacks_;
    std::uint64_t inputCount_ = 0;
    std::uint64_t inputCountSeen_ = 0;
    std::string tracePath_;
    bool traceDone_ = false;
    bool paintedSinceTraceCheck_ = false;
};

// ---- HostWindow ---------------------------------------------------------------

Qt::WindowFlags FlagsFor(const host::WindowParams& params, bool hasOwner) {
    Qt::WindowFlags f = Qt::FramelessWindowHint;
    if (params.popup && hasOwner) {
        f |= Qt::Dialog;
    } else if (!params.taskbarEntry) {
        f |= Qt::Tool;
    } else {
        f |= Qt::Window;
    }
    return f;
}

HostWindow::HostWindow(QtHost* host, WindowId id, const host::WindowParams& params, QWidget* owner)
    : QWidget(owner, FlagsFor(params, owner != nullptr)), host_(host), id_(id) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QString::fromUtf8(params.title.c_str()));
    const int w = std::max(1, params.geometry.Width());
    const int h = std::max(1, params.geometry.Height());
    image_ = QImage(w, h, QImage::Format_RGB32);
    image_.fill(Qt::black);
    expectedPos_ = QPoint(params.geometry.left, params.geometry.top);
    move(expectedPos_);
    setFixedSize(w, h);
    // The native window exists from now on, so a region set before the first
    // show is part of the window when it maps.
    (void)winId();
    if (QWindow* native = windowHandle()) native->installEventFilter(&watch_);
}

void HostWindow::ResizeImage(int w, int h) {
    w = std::max(1, w);
    h = std::max(1, h);
    if (image_.width() == w && image_.height() == h) return;
    QImage next(w, h, QImage::Format_RGB32);
    next.fill(Qt::black);
    QPainter p(&next);
    p.drawImage(0, 0, image_);
    p.end();
    image_ = std::move(next);
}

void HostWindow::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    for (const QRect& r : e->region()) p.drawImage(r.topLeft(), image_, r);
    if (presented_) paintedContent_ = true;
    host_->AfterPaint();
}

InputEvent HostWindow::Make(InputKind kind, int x, int y, unsigned flags) const {
    InputEvent ev;
    ev.window = id_;
    ev.kind = kind;
    ev.x = x;
    ev.y = y;
    ev.keyFlags = flags;
    return ev;
}

void HostWindow::Send(const InputEvent& e) { host_->Deliver(e); }

void HostWindow::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    Send(Make(InputKind::MouseMove, p.x(), p.y(), MouseFlags(e->buttons(), e->modifiers())));
}

void HostWindow::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    const unsigned f = MouseFlags(e->buttons(), e->modifiers());
    if (e->button() == Qt::LeftButton) Send(Make(InputKind::LButtonDown, p.x(), p.y(), f));
    if (e->button() == Qt::RightButton) Send(Make(InputKind::RButtonDown, p.x(), p.y(), f));
}

void HostWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    // Qt sends press, release, double-click, release: the same order as the
    // platform's down, up, double-click, up.
    const QPoint p = e->position().toPoint();
    const unsigned f = MouseFlags(e->buttons(), e->modifiers());
    if (e->button() == Qt::LeftButton) Send(Make(InputKind::LButtonDblClk, p.x(), p.y(), f));
    if (e->button() == Qt::RightButton) Send(Make(InputKind::RButtonDown, p.x(), p.y(), f));
}

void HostWindow::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    const unsigned f = MouseFlags(e->buttons(), e->modifiers());
    if (e->button() == Qt::LeftButton) Send(Make(InputKind::LButtonUp, p.x(), p.y(), f));
    if (e->button() == Qt::RightButton) {
        Send(Make(InputKind::RButtonUp, p.x(), p.y(), f));
        // The context menu request follows the release, in screen coordinates.
        const QPoint g = e->globalPosition().toPoint();
        Send(Make(InputKind::ContextMenu, g.x(), g.y(), 0));
    }
}

void HostWindow::contextMenuEvent(QContextMenuEvent* e) {
    // The mouse's request is sent after the button's release (above); Qt on
    // X11 would send it at the press. The menu key asks with (-1, -1).
    if (e->reason() == QContextMenuEvent::Keyboard) Send(Make(InputKind::ContextMenu, -1, -1, 0));
    e->accept();
}

void HostWindow::keyPressEvent(QKeyEvent* e) {
    const bool keypad = (e->modifiers() & Qt::KeypadModifier) != 0;
    const unsigned vk = VirtualKeyFor(e->key(), keypad, e->nativeScanCode());
    const bool alt = (e->modifiers() & Qt::AltModifier) != 0;
    const unsigned flags = MouseFlags(QGuiApplication::mouseButtons(), e->modifiers());
    if (vk != 0) {
        InputEvent k = Make(InputKind::KeyDown, 0, 0, flags);
        k.key = vk;
        k.altDown = alt;
        Send(k);
    }
    if (e->key() == Qt::Key_Delete) return;  // no character for Delete
    const QString text = e->text();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x7F) continue;
        InputEvent ch = Make(InputKind::Char, 0, 0, flags);
        ch.key = vk;
        ch.ch = Cp1251FromUtf16(u);
        ch.altDown = alt;
        Send(ch);
        if (c.isHighSurrogate()) break;  // one '?' for a pair
    }
}

void HostWindow::keyReleaseEvent(QKeyEvent* e) {
    // A held key repeats its key-down without releases in between.
    if (e->isAutoRepeat()) return;
    const bool keypad = (e->modifiers() & Qt::KeypadModifier) != 0;
    const unsigned vk = VirtualKeyFor(e->key(), keypad, e->nativeScanCode());
    if (vk == 0) return;
    InputEvent k = Make(InputKind::KeyUp, 0, 0, MouseFlags(QGuiApplication::mouseButtons(), e->modifiers()));
    k.key = vk;
    k.altDown = (e->modifiers() & Qt::AltModifier) != 0;
    Send(k);
}

void HostWindow::focusInEvent(QFocusEvent*) { Send(Make(InputKind::FocusIn, 0, 0, 0)); }
void HostWindow::focusOutEvent(QFocusEvent*) { Send(Make(InputKind::FocusOut, 0, 0, 0)); }

void HostWindow::closeEvent(QCloseEvent* e) {
    // The platform decides; it destroys the window when it agrees.
    e->ignore();
    Send(Make(InputKind::Close, 0, 0, 0));
}

void HostWindow::moveEvent(QMoveEvent* e) {
    if (e->pos() == expectedPos_) return;
    expectedPos_ = e->pos();
    if (isMinimized()) return;
    Send(Make(InputKind::Moved, e->pos().x(), e->pos().y(), 0));
}

void HostWindow::changeEvent(QEvent* e) {
    if (e->type() == QEvent::WindowStateChange) stateChanged_ = true;
    QWidget::changeEvent(e);
}

void HostWindow::ReportState(bool minimized) {
    if (minimized == expectedMinimized_) return;
    expectedMinimized_ = minimized;
    Send(Make(minimized ? InputKind::Minimized : InputKind::Restored, 0, 0, 0));
}

// ---- QtHost ---------------------------------------------------------------------

QtHost::QtHost(int& argc, char** argv) : app_(argc, argv) {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (WantsRussian() &&
        translator_.load(QLocale(QLocale::Russian), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&translator_);
    }
    if (auto* x11 = app_.nativeInterface<QNativeInterface::QX11Application>()) xcb_ = x11->connection();
    if (xcb_) {
        Atom("WM_STATE");  // interned now, not from inside the filter
        app_.installNativeEventFilter(this);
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
}

QtHost::~QtHost() {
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

void QtHost::SetEventSink(host::EventSink* sink) {
    sink_ = sink;
    if (!sink_) return;
    std::vector<InputEvent> early;
    early.swap(early_);
    for (const InputEvent& e : early) sink_->OnHostInput(e);
}

void QtHost::Deliver(const InputEvent& e) {
    ++inputCount_;
    if (sink_) {
        sink_->OnHostInput(e);
    } else {
        early_.push_back(e);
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

WindowId QtHost::CreateWindow(const host::WindowParams& params) {
    HostWindow* owner = params.owner ? Find(params.owner) : nullptr;
    const WindowId id = nextId_++;
    auto* w = new HostWindow(this, id, params, owner);
    windows_[id] = w;
    return id;
}

void QtHost::DestroyWindow(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    HostWindow* w = it->second;
    windows_.erase(it);
    // Windows owned by this one go with it, as their Qt children.
    for (auto i = windows_.begin(); i != windows_.end();) {
        if (w->isAncestorOf(i->second)) {
            i = windows_.erase(i);
        } else {
            ++i;
        }
    }
    if (QWidget::mouseGrabber() == w) w->releaseMouse();
    delete w;
    FlushX();
}

void QtHost::SetTitle(WindowId id, const std::string& title) {
    if (HostWindow* w = Find(id)) w->setWindowTitle(QString::fromUtf8(title.c_str()));
}

void QtHost::SetIcon(WindowId id, const host::SurfaceView& icon) {
    HostWindow* w = Find(id);
    if (!w || !icon.pixels || icon.width <= 0 || icon.height <= 0 || icon.stride < icon.width * 4) return;
    QImage img(icon.pixels, icon.width, icon.height, icon.stride, QImage::Format_RGB32);
    w->setWindowIcon(QIcon(QPixmap::fromImage(img.copy())));
}

void QtHost::SetGeometry(WindowId id, const host::Rect& r) {
    HostWindow* w = Find(id);
    if (!w) return;
    w->ExpectPosition(QPoint(r.left, r.top));
    w->ResizeImage(r.Width(), r.Height());
    w->setFixedSize(std::max(1, r.Width()), std::max(1, r.Height()));
    w->move(r.left, r.top);
    FlushX();
}

host::Rect QtHost::GetGeometry(WindowId id) {
    HostWindow* w = Find(id);
    if (!w) return {};
    const QRect g = w->geometry();
    return {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

void QtHost::SetShow(WindowId id, host::Show how) {
    HostWindow* w = Find(id);
    if (!w) return;
    switch (how) {
        case host::Show::Hide:
            w->hide();
            break;
        case host::Show::Show:
            w->show();
            break;
        case host::Show::Minimize:
            w->ExpectMinimized(true);
            w->showMinimized();
            // Qt skips the request when its own state already says minimised,
            // which it can after a window manager's late confirmation.
            if (w->isVisible() && WindowManagerRunning()) SendToRoot(w, "WM_CHANGE_STATE", 3);
            break;
        case host::Show::Restore:
            w->ExpectMinimized(false);
            w->showNormal();
            // A window manager that has not iconified the window yet ignores
            // the map that showNormal sends; an activation request is handled
            // after the iconify, in order, and restores the window.
            if (w->isVisible() && WindowManagerRunning()) {
                xcb_map_window(xcb_, static_cast<xcb_window_t>(w->winId()));
                SendToRoot(w, "_NET_ACTIVE_WINDOW", 1, XCB_CURRENT_TIME);
            }
            break;
    }
    // The state changes Qt made just now are the platform's own.
    w->TakeStateChanged();
    FlushX();
}

bool QtHost::IsMinimized(WindowId id) {
    HostWindow* w = Find(id);
    return w && w->Minimized();
}

xcb_atom_t QtHost::Atom(const char* name) {
    auto it = atoms_.find(name);
    if (it != atoms_.end()) return it->second;
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(xcb_, xcb_intern_atom(xcb_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                  nullptr)) {
        atom = r->atom;
        free(r);
    }
    atoms_[name] = atom;
    return atom;
}

bool QtHost::WindowManagerRunning() {
    if (!xcb_) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data->root;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        xcb_, xcb_get_property(xcb_, 0, root, Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool running = r && xcb_get_property_value_length(r) >= 4;
    free(r);
    return running;
}

int QtHost::WmState(HostWindow* w) {
    if (!xcb_) return -1;
    const xcb_atom_t wmState = Atom("WM_STATE");
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        xcb_, xcb_get_property(xcb_, 0, static_cast<xcb_window_t>(w->winId()), wmState, wmState, 0, 2), nullptr);
    int state = -1;
    if (r && xcb_get_property_value_length(r) >= 4) {
        std::uint32_t v = 0;
        std::memcpy(&v, xcb_get_property_value(r), 4);
        state = static_cast<int>(v);
    }
    free(r);
    return state;
}

void QtHost::SendToRoot(HostWindow* w, const char* type, std::uint32_t d0, std::uint32_t d1) {
    if (!xcb_) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data->root;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = static_cast<xcb_window_t>(w->winId());
    ev.type = Atom(type);
    ev.data.data32[0] = d0;
    ev.data.data32[1] = d1;
    xcb_send_event(xcb_, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

bool QtHost::IsVisible(WindowId id) {
    HostWindow* w = Find(id);
    return w && w->isVisible();
}

void QtHost::SetRegion(WindowId id, const std::vector<host::Rect>& region) {
    HostWindow* w = Find(id);
    if (!w) return;
    if (region.empty()) {
        w->clearMask();
    } else {
        QRegion r;
        for (const host::Rect& rc : region) {
            if (rc.Width() > 0 && rc.Height() > 0) r += QRect(rc.left, rc.top, rc.Width(), rc.Height());
        }
        // Qt treats an empty mask as "no mask"; a region with nothing in it
        // hides the whole window, so keep one pixel outside the window.
        if (r.isEmpty()) r = QRegion(-1, -1, 1, 1);
        w->setMask(r);
    }
    // setMask only queues the shape request; make it take effect now.
    SyncX();
}

void QtHost::Present(WindowId id, const host::SurfaceView& s, const std::vector<host::Rect>& dirty) {
    HostWindow* w = Find(id);
    if (!w || !s.pixels || s.width <= 0 || s.height <= 0 || s.stride < s.width * 4 || dirty.empty()) return;
    QImage& img = w->Image();
    const QRect bounds = QRect(0, 0, s.width, s.height) & img.rect();
    QRegion changed;
    for (const host::Rect& d : dirty) {
        const QRect r = QRect(d.left, d.top, d.Width(), d.Height()) & bounds;
        if (r.isEmpty()) continue;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const std::uint8_t* src = s.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(s.stride) +
                                      static_cast<std::size_t>(r.left()) * 4;
            std::memcpy(img.scanLine(y) + static_cast<std::size_t>(r.left()) * 4, src,
                        static_cast<std::size_t>(r.width()) * 4);
        }
        changed += r;
    }
    if (changed.isEmpty()) return;
    w->MarkPresented();
    // Painted at once, as a copy to the window's device would be: the
    // platform may block the thread right after presenting.
    if (w->isVisible() && !w->isMinimized()) {
        w->repaint(changed);
    } else {
        w->update(changed);
    }
    // Other programs (a screenshot, the compositor) see it from now on.
    SyncX();
    MaybeTraceStartup();
}

void QtHost::SetFocus(WindowId id) {
    if (HostWindow* w = Find(id)) {
        w->activateWindow();
        w->setFocus(Qt::OtherFocusReason);
    }
}

void QtHost::Raise(WindowId id) {
    if (HostWindow* w = Find(id)) w->raise();
}

void QtHost::SetCursor(WindowId id, host::Cursor shape) {
    HostWindow* w = Find(id);
    if (!w) return;
    Qt::CursorShape c = Qt::ArrowCursor;
    switch (shape) {
        case host::Cursor::Arrow: c = Qt::ArrowCursor; break;
        case host::Cursor::Hand: c = Qt::PointingHandCursor; break;
        case host::Cursor::SizeAll: c = Qt::SizeAllCursor; break;
        case host::Cursor::IBeam: c = Qt::IBeamCursor; break;
    }
    w->setCursor(c);
}

void QtHost::SetCapture(WindowId id) {
    if (HostWindow* w = Find(id)) w->grabMouse();
}

void QtHost::ReleaseCapture() {
    if (QWidget* g = QWidget::mouseGrabber()) g->releaseMouse();
}

host::Rect QtHost::DesktopRect() {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return {0, 0, 1024, 768};
    const QRect g = s->geometry();
    return {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

void QtHost::OpenMessageBox(const host::MessageBoxParams& params, std::function<void(int)> done) {
    constexpr int kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7;
    auto* box = new QMessageBox(Find(params.owner));
    box->setWindowTitle(QString::fromUtf8(params.caption.c_str()));
    box->setText(QString::fromUtf8(params.text.c_str()));
    switch (params.type & 0xF0u) {
        case 0x10: box->setIcon(QMessageBox::Critical); break;     // MB_ICONHAND
        case 0x20: box->setIcon(QMessageBox::Question); break;     // MB_ICONQUESTION
        case 0x30: box->setIcon(QMessageBox::Warning); break;      // MB_ICONEXCLAMATION
        case 0x40: box->setIcon(QMessageBox::Information); break;  // MB_ICONASTERISK
        default: break;
    }
    // The product speaks Russian whatever translations are installed.
    struct Button {
        const char* text;
        int id;
        QMessageBox::ButtonRole role;
    };
    std::vector<Button> buttons;
    switch (params.type & 0x0Fu) {
        case 1: buttons = {{"ОК", kIdOk, QMessageBox::AcceptRole}, {"Отмена", kIdCancel, QMessageBox::RejectRole}}; break;
        case 3:
            buttons = {{"Да", kIdYes, QMessageBox::YesRole},
                       {"Нет", kIdNo, QMessageBox::NoRole},
                       {"Отмена", kIdCancel, QMessageBox::RejectRole}};
            break;
        case 4: buttons = {{"Да", kIdYes, QMessageBox::YesRole}, {"Нет", kIdNo, QMessageBox::NoRole}}; break;
        default: buttons = {{"ОК", kIdOk, QMessageBox::AcceptRole}}; break;
    }
    auto ids = std::make_shared<std::map<QAbstractButton*, int>>();
    int fallback = buttons.size() == 1 ? kIdOk : kIdNo;
    QPushButton* first = nullptr;
    for (const Button& b : buttons) {
        QPushButton* pb = box->addButton(QString::fromUtf8(b.text), b.role);
        if (!first) first = pb;
        (*ids)[pb] = b.id;
        if (b.id == kIdCancel) {
            box->setEscapeButton(pb);
            fallback = kIdCancel;
        }
    }
    if (buttons.size() == 1) box->setEscapeButton(first);
    box->setDefaultButton(first);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    auto answered = std::make_shared<bool>(false);
    auto report = std::make_shared<std::function<void(int)>>(std::move(done));
    QObject::connect(box, &QMessageBox::finished, box, [this, box, ids, fallback, answered, report](int) {
        auto it = ids->find(box->clickedButton());
        const int result = it == ids->end() ? fallback : it->second;
        *answered = true;
        callbacks_.push_back([report, result] { (*report)(result); });
        box->deleteLater();
    });
    // A box that goes with its owner window still answers, so the platform's
    // modal loop ends.
    QObject::connect(box, &QObject::destroyed, [this, answered, report, fallback] {
        if (*answered) return;
        *answered = true;
        callbacks_.push_back([report, fallback] { (*report)(fallback); });
    });
    box->open();
    FlushX();
}

void QtHost::OpenPopupMenu(WindowId owner, int screenX, int screenY, const std::vector<host::MenuItem>& items,
                           std::function<void(unsigned)> done) {
    auto* menu = new QMenu(Find(owner));
    auto chosen = std::make_shared<unsigned>(0);
    for (const host::MenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromUtf8(item.text.c_str()));
        const unsigned cmd = item.command;
        QObject::connect(a, &QAction::triggered, menu, [chosen, cmd] { *chosen = cmd; });
    }
    // Qt hides the menu before it triggers the chosen action: report the
    // choice one turn later.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [this, menu, chosen, done = std::move(done)] {
        QTimer::singleShot(0, [this, chosen, done] {
            const unsigned cmd = *chosen;
            callbacks_.push_back([done, cmd] { done(cmd); });
        });
        menu->deleteLater();
    });
    menu->popup(QPoint(screenX, screenY));
    FlushX();
}

void QtHost::OpenFolderChooser(const host::FolderParams& params, std::function<void(bool, std::string)> done) {
    auto* dlg = new QFileDialog(Find(params.owner), QString::fromUtf8(params.title.c_str()),
                                QString::fromUtf8(params.initial.c_str()));
    dlg->setOption(QFileDialog::DontUseNativeDialog, true);
    dlg->setFileMode(QFileDialog::Directory);
    dlg->setOption(QFileDialog::ShowDirsOnly, !params.includeFiles);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    auto answered = std::make_shared<bool>(false);
    auto report = std::make_shared<std::function<void(bool, std::string)>>(std::move(done));
    QObject::connect(dlg, &QFileDialog::finished, dlg, [this, dlg, answered, report](int result) {
        const QStringList files = dlg->selectedFiles();
        const bool ok = result == QDialog::Accepted && !files.isEmpty();
        const std::string path = ok ? files.front().toUtf8().toStdString() : std::string();
        *answered = true;
        callbacks_.push_back([report, ok, path] { (*report)(ok, path); });
        dlg->deleteLater();
    });
    QObject::connect(dlg, &QObject::destroyed, [this, answered, report] {
        if (*answered) return;
        *answered = true;
        callbacks_.push_back([report] { (*report)(false, std::string()); });
    });
    dlg->open();
    FlushX();
}

void QtHost::FlushX() {
    if (xcb_) xcb_flush(xcb_);
}

void QtHost::SyncX() {
    if (!xcb_) return;
    // A round trip: every request queued before it has been processed when
    // the reply arrives.
    free(xcb_get_input_focus_reply(xcb_, xcb_get_input_focus(xcb_), nullptr));
}

void QtHost::AfterPaint() { paintedSinceTraceCheck_ = true; }

void QtHost::MaybeTraceStartup() {
    if (traceDone_ || !paintedSinceTraceCheck_) return;
    bool any = false;
    for (auto& [id, w] : windows_) any |= w->PaintedContent();
    if (!any) return;
    traceDone_ = true;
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

}  // namespace

std::unique_ptr<host::Host> Create(int& argc, char** argv) {
    // The skin is pixel-exact: one device pixel per pixel, whatever Xft.dpi says.
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    // Shaped windows at chosen places need X11 (XWayland on a Wayland desktop);
    // an explicit choice (offscreen, for instance) is kept.
    ::setenv("QT_QPA_PLATFORM", "xcb", 0);
    EnsureRuntimeDir();
    return std::make_unique<QtHost>(argc, argv);
}

void AddStartupWait(unsigned ms) { g_startupWaitsMs += ms; }

}  // namespace host_qt
