// Top-level windows, their pictures, regions and places, and the desktop.
//
// From the host contract: the host knows top-level windows only (child
// windows belong to the platform); geometry is in screen pixels; a region is
// a union of client rectangles, an empty list means the whole window, and it
// is in effect on the screen before SetRegion returns. Present shows the
// given client rectangles of the picture; the host keeps no copy of it, it
// paints from the caller's pixels (wrapped in a QImage) whenever Qt paints,
// until the next Present, a change of size or the window's end. Calls naming
// a window the host does not know do nothing.
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWindow>

#include <algorithm>

#include "host/qt/qt_host_private.h"

namespace host_qt::detail {

namespace {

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

}  // namespace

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
    expectedPos_ = QPoint(params.geometry.left, params.geometry.top);
    move(expectedPos_);
    setFixedSize(w, h);
    // The native window exists from now on, so a region set before the first
    // show is part of the window when it maps.
    (void)winId();
    if (QWindow* native = windowHandle()) native->installEventFilter(&watch_);
}

void HostWindow::SetPicture(const host::SurfaceView& s) {
    // The const constructor wraps the memory: nothing is copied, and drawing
    // from it never detaches.
    picture_ = QImage(s.pixels, s.width, s.height, s.stride, QImage::Format_RGB32);
}

void HostWindow::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const QRect have = picture_.isNull() ? QRect() : picture_.rect();
    for (const QRect& r : e->region()) {
        const QRect in = r & have;
        if (!in.isEmpty()) p.drawImage(in.topLeft(), picture_, in);
        // Before the first picture, and beyond a picture smaller than the
        // window, the window is black.
        if (in != r)
            for (const QRect& rest : QRegion(r) - QRegion(in)) p.fillRect(rest, Qt::black);
    }
    if (presented_) paintedContent_ = true;
    host_->AfterPaint();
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
    if (desktop_) desktop_->WindowGone(id);
    HostWindow* w = it->second;
    windows_.erase(it);
    ForgetAccessible(w);
    // Windows owned by this one go with it, as their Qt children.
    for (auto i = windows_.begin(); i != windows_.end();) {
        if (w->isAncestorOf(i->second)) {
            ForgetAccessible(i->second);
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
    // The caller's picture of the old size may go once this returns; the
    // window is black until the next Present.
    if (w->size() != QSize(std::max(1, r.Width()), std::max(1, r.Height()))) w->DropPicture();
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
    if (!w) return;
    if (!s.pixels || s.width <= 0 || s.height <= 0 || s.stride < s.width * 4) {
        // The picture kept so far may be gone with this call.
        w->DropPicture();
        return;
    }
    w->SetPicture(s);
    const QRect bounds = QRect(0, 0, s.width, s.height) & w->rect();
    QRegion changed;
    for (const host::Rect& d : dirty) {
        const QRect r = QRect(d.left, d.top, d.Width(), d.Height()) & bounds;
        if (!r.isEmpty()) changed += r;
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
    // Qt's backing store has sent the picture and flushed the connection, so
    // the server shows it even if the thread blocks now; no round trip is
    // waited for here (the read-out's tick would pay one every time).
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

host::Rect QtHost::DesktopRect() {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return {0, 0, 1024, 768};
    const QRect g = s->geometry();
    return {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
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

}  // namespace host_qt::detail
