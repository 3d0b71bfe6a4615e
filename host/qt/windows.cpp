// Top-level windows, their pictures, regions and places, and the desktop.
//
// From the host contract: the host knows top-level windows only (child
// windows belong to the platform); geometry is in screen pixels; a region is
// a union of client rectangles, an empty list means the whole window, and it
// is in effect on the screen before SetRegion returns. Present shows the
// given client rectangles of the picture; the host copies what it needs
// during the call. Calls naming a window the host does not know do nothing.
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWindow>

#include <algorithm>
#include <cstring>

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
