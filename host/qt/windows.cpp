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
//
// On an ordinary X server (depth 24, 32 bits a pixel) the windows are painted
// straight into their X window, and Qt keeps no backing store image for
// them. A picture in a memory file (SurfaceView::shareFd) is attached once as
// an MIT-SHM segment and the server reads it where it is. Other pictures, and
// every picture at a HiDPI scale, go through the connection with PutImage,
// through a small strip; at a HiDPI scale the strip holds the pixels enlarged
// by nearest neighbour, as Qt's scaling would show them.
#include <QtCore/QSysInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWindow>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
    direct_ = host_->DirectPaintConnection() != nullptr;
    if (direct_) setAttribute(Qt::WA_PaintOnScreen);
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
    pictureFd_ = s.shareFd;
}

void HostWindow::DropPicture() {
    picture_ = QImage();
    pictureFd_ = -1;
    DetachSegment();
}

HostWindow::~HostWindow() {
    DetachSegment();
    if (gc_)
        if (xcb_connection_t* c = host_->DirectPaintConnection()) xcb_free_gc(c, gc_);
}

std::uint32_t HostWindow::SharedSegment(xcb_connection_t* c) {
    if (pictureFd_ < 0 || !host_->SharedMemoryPaint()) return 0;
    struct stat st{};
    if (::fstat(pictureFd_, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size < static_cast<off_t>(picture_.bytesPerLine()) * picture_.height())
        return 0;
    const std::pair<std::uint64_t, std::uint64_t> file{st.st_dev, st.st_ino};
    if (segment_ && file == segmentFile_) return segment_;
    DetachSegment();
    // The server maps the file itself: what the caller frees later is no
    // concern of the server's. xcb closes the descriptor it is given.
    const int fd = ::fcntl(pictureFd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return 0;
    const std::uint32_t seg = xcb_generate_id(c);
    // Checked once per file: a server that cannot map it (another machine,
    // a sandbox) turns the shared memory off for good.
    if (xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_fd_checked(c, seg, fd, 1))) {
        std::free(error);
        host_->NoSharedMemoryPaint();
        return 0;
    }
    segment_ = seg;
    segmentFile_ = file;
    return segment_;
}

void HostWindow::DetachSegment() {
    if (!segment_) return;
    if (xcb_connection_t* c = host_->DirectPaintConnection()) xcb_shm_detach(c, segment_);
    segment_ = 0;
    segmentFile_ = {0, 0};
}

void HostWindow::paintEvent(QPaintEvent* e) {
    if (direct_) {
        PaintDirectly(e->region());
    } else {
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
    }
    if (presented_) paintedContent_ = true;
    host_->AfterPaint();
}

void HostWindow::PaintDirectly(const QRegion& region) {
    xcb_connection_t* c = host_->DirectPaintConnection();
    const auto win = static_cast<xcb_window_t>(winId());
    if (!c || !win) return;
    if (!gc_) {
        gc_ = xcb_generate_id(c);
        const std::uint32_t black = 0;
        xcb_create_gc(c, gc_, win, XCB_GC_FOREGROUND, &black);
    }
    // The native window is `scale` times the widget (whole-number scales only).
    const int scale = std::max(1, static_cast<int>(std::lround(devicePixelRatioF())));
    // A strip of at most 64 KiB, below the server's request limit.
    const std::size_t maxRequest = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
    const std::size_t budget = std::max<std::size_t>(
        4 * static_cast<std::size_t>(scale * scale), std::min<std::size_t>(64 * 1024, maxRequest > 64 ? maxRequest - 64 : 0));
    std::vector<std::uint32_t>& strip = host_->Strip();
    const QRect have = picture_.isNull() ? QRect() : picture_.rect();
    // A picture in a memory file the server has mapped is read from there:
    // no pixels go through the connection.
    const std::uint32_t segment = scale == 1 && !have.isEmpty() ? SharedSegment(c) : 0;
    for (const QRect& r : region) {
        const QRect in = r & have;
        if (in != r) {
            // Before the first picture, and beyond a picture smaller than the
            // window, the window is black.
            std::vector<xcb_rectangle_t> rest;
            for (const QRect& b : QRegion(r) - QRegion(in))
                rest.push_back({static_cast<std::int16_t>(b.x() * scale), static_cast<std::int16_t>(b.y() * scale),
                                static_cast<std::uint16_t>(b.width() * scale), static_cast<std::uint16_t>(b.height() * scale)});
            xcb_poly_fill_rectangle(c, win, gc_, static_cast<std::uint32_t>(rest.size()), rest.data());
        }
        if (in.isEmpty()) continue;
        if (segment) {
            xcb_shm_put_image(c, win, gc_, static_cast<std::uint16_t>(picture_.bytesPerLine() / 4),
                              static_cast<std::uint16_t>(picture_.height()), static_cast<std::uint16_t>(in.x()),
                              static_cast<std::uint16_t>(in.y()), static_cast<std::uint16_t>(in.width()),
                              static_cast<std::uint16_t>(in.height()), static_cast<std::int16_t>(in.x()),
                              static_cast<std::int16_t>(in.y()), 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, 0);
            continue;
        }
        const std::size_t pxScaled = static_cast<std::size_t>(scale) * static_cast<std::size_t>(scale);
        const int cols = std::max(1, std::min(in.width(), static_cast<int>(budget / (4 * pxScaled))));
        const int rows = std::max(1, std::min(in.height(), static_cast<int>(budget / (4 * pxScaled * static_cast<std::size_t>(cols)))));
        for (int y0 = in.top(); y0 <= in.bottom(); y0 += rows) {
            const int h = std::min(rows, in.bottom() + 1 - y0);
            for (int x0 = in.left(); x0 <= in.right(); x0 += cols) {
                const int w = std::min(cols, in.right() + 1 - x0);
                const std::size_t outW = static_cast<std::size_t>(w) * static_cast<std::size_t>(scale);
                strip.resize(outW * static_cast<std::size_t>(h) * static_cast<std::size_t>(scale));
                std::uint32_t* out = strip.data();
                for (int y = y0; y < y0 + h; ++y) {
                    const auto* src = reinterpret_cast<const std::uint32_t*>(picture_.constScanLine(y)) + x0;
                    if (scale == 1) {
                        std::copy_n(src, w, out);
                    } else {
                        for (int x = 0; x < w; ++x) std::fill_n(out + static_cast<std::size_t>(x) * scale, scale, src[x]);
                        for (int k = 1; k < scale; ++k) std::copy_n(out, outW, out + outW * static_cast<std::size_t>(k));
                    }
                    out += outW * static_cast<std::size_t>(scale);
                }
                xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, win, gc_, static_cast<std::uint16_t>(outW),
                              static_cast<std::uint16_t>(h * scale), static_cast<std::int16_t>(x0 * scale),
                              static_cast<std::int16_t>(y0 * scale), 0, 24,
                              static_cast<std::uint32_t>(strip.size() * 4), reinterpret_cast<const std::uint8_t*>(strip.data()));
            }
        }
    }
    // Sent now: the platform may block the thread right after presenting.
    xcb_flush(c);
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

xcb_connection_t* QtHost::DirectPaintConnection() {
    if (directPaint_ < 0) {
        directPaint_ = 0;
        // VELLORA_QT_PAINT=1 keeps Qt's own painting (for comparison).
        const char* qtPaint = std::getenv("VELLORA_QT_PAINT");
        if (xcb_ && !(qtPaint && *qtPaint == '1')) {
            const xcb_setup_t* setup = xcb_get_setup(xcb_);
            const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
            bool pixels32 = false;
            for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
                if (f.data->depth == 24) pixels32 = f.data->bits_per_pixel == 32;
            bool rgb = false;
            for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
                for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                    if (v.data->visual_id == screen->root_visual)
                        rgb = d.data->depth == 24 && v.data->red_mask == 0xFF0000 && v.data->green_mask == 0xFF00 &&
                              v.data->blue_mask == 0xFF;
            if (screen && screen->root_depth == 24 && pixels32 && rgb &&
                setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST && QSysInfo::ByteOrder == QSysInfo::LittleEndian)
                directPaint_ = 1;
        }
    }
    return directPaint_ ? xcb_ : nullptr;
}

bool QtHost::SharedMemoryPaint() {
    if (shm_ < 0) {
        shm_ = 0;
        // VELLORA_QT_SHM=0 sends every picture through the connection (for
        // comparison).
        const char* knob = std::getenv("VELLORA_QT_SHM");
        if (DirectPaintConnection() && shmVersion_.sequence && !(knob && *knob == '0')) {
            xcb_shm_query_version_reply_t* v = xcb_shm_query_version_reply(xcb_, shmVersion_, nullptr);
            const bool fds = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 2));
            free(v);
            // Descriptors pass only over a local socket.
            sockaddr_storage peer{};
            socklen_t len = sizeof peer;
            const bool local = ::getpeername(xcb_get_file_descriptor(xcb_), reinterpret_cast<sockaddr*>(&peer), &len) == 0 &&
                               peer.ss_family == AF_UNIX;
            shm_ = fds && local ? 1 : 0;
        } else if (shmVersion_.sequence) {
            xcb_discard_reply(xcb_, shmVersion_.sequence);
        }
        shmVersion_ = {0};
    }
    return shm_ == 1;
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
