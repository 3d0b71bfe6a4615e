/*
 * Wraps one host in another that adds the media bridge, so the platform sees a single host::Host.
 * Window, dialog and timing calls go straight down to the inner host, while media state and art
 * end at the bridge. Events come up by two routes, from the inner host through OnHostInput and
 * from the bridge through Deliver, and both end at the shared sink_. Until SetEventSink has
 * supplied a sink, events from either route are dropped.
 */
#include "host/qt/desktop_host.h"

#include <QtGui/QGuiApplication>

#include <utility>

#include "host/qt/desktop_bridge.h"

namespace host_qt {

namespace {

using host::WindowId;

// Forwards every call to the desktop host and adds the player's place on the
// desktop: the media state goes to the bridge, the bridge's commands come
// back through the platform's sink.
class DesktopHost final : public host::Host, private host::EventSink {
public:
    // The bridge gets its X connection here, once, so the QGuiApplication has to exist already;
    // otherwise the bridge is built with null and stays without X11. The lambda keeps this, which
    // holds because the bridge is a member and dies with the object.
    explicit DesktopHost(std::unique_ptr<host::Host> inner)
        : inner_(std::move(inner)), bridge_([this](const host::InputEvent& e) { Deliver(e); }, X11Connection()) {}

    std::uint64_t NowMs() override { return inner_->NowMs(); }
    void SleepMs(unsigned ms) override { inner_->SleepMs(ms); }
    // The inner host is given this object, not the caller's sink, so its events pass through
    // OnHostInput. sink_ is set first, so an event raised during the registration already meets
    // the new value. A null sink detaches the inner host as well.
    void SetEventSink(host::EventSink* sink) override {
        sink_ = sink;
        inner_->SetEventSink(sink ? this : nullptr);
    }
    void WaitForEvents(std::uint64_t deadlineMs) override { inner_->WaitForEvents(deadlineMs); }
    void Wake() override { inner_->Wake(); }
    WindowId CreateWindow(const host::WindowParams& params) override { return inner_->CreateWindow(params); }
    // The bridge lets go first, while the window behind the id still exists.
    void DestroyWindow(WindowId id) override {
        bridge_.WindowGone(id);
        inner_->DestroyWindow(id);
    }
    void SetTitle(WindowId id, const std::string& title) override { inner_->SetTitle(id, title); }
    void SetIcon(WindowId id, const host::SurfaceView& icon) override { inner_->SetIcon(id, icon); }
    void SetGeometry(WindowId id, const host::Rect& screen) override { inner_->SetGeometry(id, screen); }
    host::Rect GetGeometry(WindowId id) override { return inner_->GetGeometry(id); }
    void SetShow(WindowId id, host::Show how) override { inner_->SetShow(id, how); }
    bool IsMinimized(WindowId id) override { return inner_->IsMinimized(id); }
    bool IsVisible(WindowId id) override { return inner_->IsVisible(id); }
    void SetRegion(WindowId id, const std::vector<host::Rect>& region) override { inner_->SetRegion(id, region); }
    void Present(WindowId id, const host::SurfaceView& surface, const std::vector<host::Rect>& dirty) override {
        inner_->Present(id, surface, dirty);
    }
    void SetFocus(WindowId id) override { inner_->SetFocus(id); }
    void Raise(WindowId id) override { inner_->Raise(id); }
    void SetCursor(WindowId id, host::Cursor shape) override { inner_->SetCursor(id, shape); }
    void SetCapture(WindowId id) override { inner_->SetCapture(id); }
    void ReleaseCapture() override { inner_->ReleaseCapture(); }
    host::Rect DesktopRect() override { return inner_->DesktopRect(); }
    void OpenMessageBox(const host::MessageBoxParams& params, std::function<void(int)> done) override {
        inner_->OpenMessageBox(params, std::move(done));
    }
    void OpenPopupMenu(WindowId owner, int screenX, int screenY, const std::vector<host::MenuItem>& items,
                       std::function<void(unsigned)> done) override {
        inner_->OpenPopupMenu(owner, screenX, screenY, items, std::move(done));
    }
    void OpenFolderChooser(const host::FolderParams& params, std::function<void(bool, std::string)> done) override {
        inner_->OpenFolderChooser(params, std::move(done));
    }
    void SetMediaState(WindowId id, const host::MediaState& state) override { bridge_.SetState(id, state); }
    void SetMediaArt(WindowId id, const host::SurfaceView& art) override { bridge_.SetArt(id, art); }

private:
    static xcb_connection_t* X11Connection() {
        // nativeInterface gives null when Qt runs on another platform such as Wayland. The
        // connection belongs to Qt and must not be closed here.
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        return x11 ? x11->connection() : nullptr;
    }
    void OnHostInput(const host::InputEvent& e) override {
        if (sink_) sink_->OnHostInput(e);
    }
    // The bridge runs inside WaitForEvents (a bus call, a key): queue, then
    // let the wait return.
    void Deliver(const host::InputEvent& e) {
        // With no sink there is nothing to queue, so the wait is not woken either.
        if (!sink_) return;
        sink_->OnHostInput(e);
        inner_->Wake();
    }

    // Member order matters: the bridge is declared last, so it is destroyed first, and a command
    // it delivers while closing still finds inner_ and sink_ alive.
    std::unique_ptr<host::Host> inner_;
    host::EventSink* sink_ = nullptr;
    DesktopBridge bridge_;
};

}  // namespace

// Takes ownership of inner, which must not be null, since the forwarding calls use it unchecked.
std::unique_ptr<host::Host> WithDesktop(std::unique_ptr<host::Host> inner) {
    return std::make_unique<DesktopHost>(std::move(inner));
}

}  // namespace host_qt
