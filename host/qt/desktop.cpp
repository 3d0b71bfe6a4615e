#include "host/qt/qt_host_private.h"

namespace host_qt::detail {

void QtHost::SetMediaState(WindowId id, const host::MediaState& state) {
    if (!Find(id)) return;
    if (!desktop_) desktop_ = std::make_unique<DesktopBridge>([this](const InputEvent& e) { Deliver(e); }, xcb_);
    desktop_->SetState(id, state);
}

void QtHost::SetMediaArt(WindowId id, const host::SurfaceView& art) {
    if (!Find(id)) return;
    if (!desktop_) desktop_ = std::make_unique<DesktopBridge>([this](const InputEvent& e) { Deliver(e); }, xcb_);
    desktop_->SetArt(id, art);
}

}  // namespace host_qt::detail
