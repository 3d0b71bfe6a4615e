// The minimised and restored state of windows against the window manager.
//
// From the host contract: SetShow hides, shows, minimises or restores a
// window; Minimized and Restored input reports changes the window manager
// made on its own, Moved a move it made. The platform's own requests are not
// reported back. Calls naming a window the host does not know do nothing.
#include <QtGui/QMoveEvent>

#include <cstdlib>
#include <cstring>

#include "host/qt/qt_host_private.h"

namespace host_qt::detail {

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

void QtHost::AfterEvents() {
    wmRunning_ = -1;
    for (auto& [id, w] : windows_) {
        if (!w->TakeStateChanged()) continue;
        // Qt's idea of the state can fall behind a window manager's; the
        // WM_STATE property it keeps on the window is the truth.
        w->ReportState(WindowManagerRunning() ? WmState(w) == 3 : w->isMinimized());
    }
    MaybeTraceStartup();
}

bool QtHost::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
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
    InternAtoms({name});
    return atoms_[name];
}

void QtHost::InternAtoms(std::initializer_list<const char*> names) {
    std::vector<std::pair<const char*, xcb_intern_atom_cookie_t>> asked;
    for (const char* name : names)
        if (!atoms_.count(name))
            asked.emplace_back(name, xcb_intern_atom(xcb_, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    for (auto& [name, cookie] : asked) {
        xcb_atom_t atom = XCB_ATOM_NONE;
        if (xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(xcb_, cookie, nullptr)) {
            atom = r->atom;
            free(r);
        }
        atoms_[name] = atom;
    }
}

bool QtHost::WindowManagerRunning() {
    if (!xcb_) return false;
    // Asked once per batch of events: nothing of the server's state reaches
    // the thread in between, and the start's minimise and restore would
    // ask twice.
    if (wmRunning_ >= 0) return wmRunning_ == 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data->root;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        xcb_, xcb_get_property(xcb_, 0, root, Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool running = r && xcb_get_property_value_length(r) >= 4;
    free(r);
    wmRunning_ = running ? 1 : 0;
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

}  // namespace host_qt::detail
