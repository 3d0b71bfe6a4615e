// Private to host/qt: the desktop host's two classes and what its files
// share. The host is split by concern:
//   qt_host.cpp   construction, the event wait, Create()
//   windows.cpp   top-level windows, their pictures and regions, the desktop
//   input.cpp     mouse, keys, focus, close requests, cursor and capture
//   dialogs.cpp   message boxes, popup menus, the folder chooser
//   wm_state.cpp  minimised/restored state against the window manager
//   process.cpp   the wake pipe, SIGTERM/SIGINT, sleeping, the start-up trace,
//                 the runtime folder
//   accessible.cpp the windows' accessible nodes for assistive technologies
//   desktop.cpp   the player on the desktop (desktop_bridge.cpp: media
//                 controls, media keys, the sleep inhibit)
#pragma once

#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtCore/QTranslator>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <time.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "host/qt/desktop_bridge.h"
#include <vector>

#include "host/host.h"

namespace host_qt::detail {

using host::InputEvent;
using host::InputKind;
using host::WindowId;

// Written by the signal handler and Wake(); read by the socket notifier.
extern int g_wakeFd[2];
extern std::atomic<bool> g_wakeFlag;
extern std::atomic<unsigned> g_startupWaitsMs;

inline constexpr char kByteWake = 'w';
inline constexpr char kByteSignal = 's';

void WriteWakeByte(char b);
// SIGTERM and SIGINT: a byte into the wake pipe, nothing else.
void OnTerminateSignal(int);
std::uint64_t MonotonicNs(clockid_t clock);
// Russian is the product's language; the environment can still ask for
// another with VELLORA_LANG.
bool WantsRussian();
void EnsureRuntimeDir();

class QtHost;

class HostWindow : public QWidget {
public:
    HostWindow(QtHost* host, WindowId id, const host::WindowParams& params, QWidget* owner);
    ~HostWindow() override;

    WindowId Id() const { return id_; }
    // The caller's picture, wrapped without a copy (see Host::Present): kept
    // until the next Present, a change of size or the window's end.
    void SetPicture(const host::SurfaceView& s);
    void DropPicture();
    QSize PictureSize() const { return picture_.size(); }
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

    // Painted straight into the X window (no backing store of Qt's): Qt
    // hands out no paint engine then.
    QPaintEngine* paintEngine() const override { return direct_ ? nullptr : QWidget::paintEngine(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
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
    void PaintDirectly(const QRegion& region);
    // The picture's memory file attached to the X server as a shared memory
    // segment (once per file); 0 when it cannot be.
    std::uint32_t SharedSegment(xcb_connection_t* c);
    void DetachSegment();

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
    QImage picture_;  // the caller's pixels, no copy; null before the first Present
    bool direct_ = false;
    xcb_gcontext_t gc_ = 0;  // for PaintDirectly, made at its first use
    int pictureFd_ = -1;     // the picture's memory file (SurfaceView::shareFd), -1 none
    std::uint32_t segment_ = 0;  // MIT-SHM segment of the file segmentFile_ (device, inode)
    std::pair<std::uint64_t, std::uint64_t> segmentFile_{0, 0};
    QPoint expectedPos_;
    bool expectedMinimized_ = false;
    bool stateChanged_ = false;
    bool presented_ = false;
    bool paintedContent_ = false;
};

class AccessibleWindow;
struct AccessibleWindowDelete {
    void operator()(AccessibleWindow* a) const;
};
// Makes the host's windows accessible through Qt (accessible.cpp).
void InstallAccessibility(QtHost* host);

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
    void ShowToolTip(WindowId id, const host::Rect& area, int x, int y, const std::string& text) override;
    void HideToolTip() override;

    host::Rect DesktopRect() override;

    void OpenMessageBox(const host::MessageBoxParams& params, std::function<void(int)> done) override;
    void OpenPopupMenu(WindowId owner, int screenX, int screenY, const std::vector<host::MenuItem>& items,
                       std::function<void(unsigned)> done) override;
    void OpenFolderChooser(const host::FolderParams& params, std::function<void(bool, std::string)> done) override;

    void SetMediaState(WindowId id, const host::MediaState& state) override;
    void SetMediaArt(WindowId id, const host::SurfaceView& art) override;
    bool ClaimInstance(const std::string& instance) override;
    bool AccessibilityActive() override;
    void SetAccessibleNodes(WindowId id, const std::vector<host::AccessibleNode>& nodes) override;
    AccessibleWindow* AccessibleOf(HostWindow* w);

    // From the windows.
    void Deliver(const InputEvent& e);
    void AfterPaint();
    // The X connection when windows are painted straight into their X window
    // with PutImage: the server takes the pictures' pixels as they are (32
    // bits a pixel, blue first, depth 24). Null: Qt paints them (its backing
    // store), as on any other display.
    xcb_connection_t* DirectPaintConnection();
    // Whether pictures in memory files can be shown through MIT-SHM: the
    // server takes a file's descriptor (version 1.2) on a local connection.
    bool SharedMemoryPaint();
    void NoSharedMemoryPaint() { shm_ = 0; }
    // A strip of pixels for PutImage, reused by every window.
    std::vector<std::uint32_t>& Strip() { return strip_; }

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
    void WriteStartupTrace();
    // Reports window states that changed during a batch of events, then
    // checks the start-up trace.
    void AfterEvents();
    // The window manager's WM_STATE changes, seen before Qt interprets them.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override;
    // X11 requests of our own where Qt's state tracking is not enough.
    xcb_atom_t Atom(const char* name);
    void InternAtoms(std::initializer_list<const char*> names);
    bool WindowManagerRunning();
    int wmRunning_ = -1;  // WindowManagerRunning's answer for this batch of events; -1 not asked
    int WmState(HostWindow* w);  // ICCCM WM_STATE: 1 normal, 3 iconic, -1 none
    void SendToRoot(HostWindow* w, const char* type, std::uint32_t d0, std::uint32_t d1 = 0);
    std::map<std::string, xcb_atom_t> atoms_;

    QApplication app_;
    QTranslator translator_;
    std::unique_ptr<QSocketNotifier> wakeNotifier_;
    QTimer deadlineTimer_;
    xcb_connection_t* xcb_ = nullptr;
    int directPaint_ = -1;  // DirectPaintConnection: -1 not decided yet
    int shm_ = -1;          // SharedMemoryPaint: -1 not decided yet
    xcb_shm_query_version_cookie_t shmVersion_{0};  // asked at start, read at the first use
    std::vector<std::uint32_t> strip_;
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
    DesktopBridge& Desktop();
    void ForgetAccessible(HostWindow* w);
    std::map<HostWindow*, std::unique_ptr<AccessibleWindow, AccessibleWindowDelete>> accessible_;
    std::unique_ptr<DesktopBridge> desktop_;  // from the first use on
};

}  // namespace host_qt::detail
