// Input from the desktop, handed to the platform's sink; the cursor, the
// mouse capture and tooltips.
//
// From the host contract: the host only queues input for the sink and
// returns, it never re-enters the platform's dispatch. Input carries client
// coordinates of its window, except ContextMenu, which carries screen
// coordinates ((-1, -1) from the menu key). Mouse messages carry the
// platform's MK_* flags; key messages carry virtual-key codes, Char one cp1251
// byte. A close request (window manager, Alt+F4) is only reported: the
// platform destroys the window when it agrees.
#include <QtGui/QCloseEvent>
#include <QtGui/QCursor>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFocusEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextDocument>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QToolTip>

#include <cmath>

#include "host/qt/keys.h"
#include "host/qt/qt_host_private.h"

namespace host_qt::detail {

namespace {

// The pixel under a pointer position. On a scaled window Qt gives fractions
// of a pixel (device pixel / scale): the pixel is the one containing it, so
// that every device pixel of an enlarged skin pixel hits that pixel.
QPoint Pixel(const QPointF& p) { return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))); }

unsigned MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    unsigned f = 0;
    if (buttons & Qt::LeftButton) f |= 0x1;   // MK_LBUTTON
    if (buttons & Qt::RightButton) f |= 0x2;  // MK_RBUTTON
    if (mods & Qt::ShiftModifier) f |= 0x4;   // MK_SHIFT
    if (mods & Qt::ControlModifier) f |= 0x8; // MK_CONTROL
    if (buttons & Qt::MiddleButton) f |= 0x10;  // MK_MBUTTON
    return f;
}

}  // namespace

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
    const QPoint p = Pixel(e->position());
    Send(Make(InputKind::MouseMove, p.x(), p.y(), MouseFlags(e->buttons(), e->modifiers())));
}

void HostWindow::mousePressEvent(QMouseEvent* e) {
    const QPoint p = Pixel(e->position());
    const unsigned f = MouseFlags(e->buttons(), e->modifiers());
    if (e->button() == Qt::LeftButton) Send(Make(InputKind::LButtonDown, p.x(), p.y(), f));
    if (e->button() == Qt::RightButton) Send(Make(InputKind::RButtonDown, p.x(), p.y(), f));
}

void HostWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    // Qt sends press, release, double-click, release: the same order as the
    // platform's down, up, double-click, up.
    const QPoint p = Pixel(e->position());
    const unsigned f = MouseFlags(e->buttons(), e->modifiers());
    if (e->button() == Qt::LeftButton) Send(Make(InputKind::LButtonDblClk, p.x(), p.y(), f));
    if (e->button() == Qt::RightButton) Send(Make(InputKind::RButtonDown, p.x(), p.y(), f));
}

void HostWindow::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = Pixel(e->position());
    const unsigned f = MouseFlags(e->buttons(), e->modifiers());
    if (e->button() == Qt::LeftButton) Send(Make(InputKind::LButtonUp, p.x(), p.y(), f));
    if (e->button() == Qt::RightButton) {
        Send(Make(InputKind::RButtonUp, p.x(), p.y(), f));
        // The context menu request follows the release, in screen coordinates.
        const QPoint g = Pixel(e->globalPosition());
        Send(Make(InputKind::ContextMenu, g.x(), g.y(), 0));
    }
}

void HostWindow::wheelEvent(QWheelEvent* e) {
    const QPoint p = e->position().toPoint();
    InputEvent ev = Make(InputKind::Wheel, p.x(), p.y(), MouseFlags(e->buttons(), e->modifiers()));
    ev.wheelDelta = e->angleDelta().y();
    if (ev.wheelDelta != 0) Send(ev);
    e->accept();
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

// Qt's own tooltip: it places itself below the pointer and goes on a button,
// key or wheel, and when the pointer leaves the area. The text is escaped,
// so a label that looks like markup shows as written.
void QtHost::ShowToolTip(WindowId id, const host::Rect& area, int x, int y, const std::string& text) {
    HostWindow* w = Find(id);
    if (!w || text.empty()) {
        QToolTip::hideText();
        return;
    }
    const QRect rect(area.left, area.top, area.Width(), area.Height());
    if (!rect.contains(w->mapFromGlobal(QCursor::pos()))) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(w->mapToGlobal(QPoint(x, y)),
                       Qt::convertFromPlainText(QString::fromStdString(text), Qt::WhiteSpacePre), w, rect);
}

void QtHost::HideToolTip() { QToolTip::hideText(); }

}  // namespace host_qt::detail
