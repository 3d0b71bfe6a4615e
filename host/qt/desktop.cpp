/*
 * Passes media state, cover art and instance claims from QtHost to a DesktopBridge built on first
 * use.
 */
#include "host/qt/qt_host_private.h"

namespace host_qt::detail {

DesktopBridge& QtHost::Desktop() {
    if (!desktop_) {
        desktop_ = std::make_unique<DesktopBridge>([this](const InputEvent& e) { Deliver(e); }, xcb_);
        // The first frame may precede the bridge; telling it now spares the wait for the media
        // keys.
        if (traceDone_) desktop_->FrameShown();
    }
    return *desktop_;
}

void QtHost::SetMediaState(WindowId id, const host::MediaState& state) {
    if (Find(id)) Desktop().SetState(id, state);
}

void QtHost::SetMediaArt(WindowId id, const host::SurfaceView& art) {
    if (Find(id)) Desktop().SetArt(id, art);
}

bool QtHost::ClaimInstance(const std::string& instance) { return Desktop().ClaimInstance(instance); }

}  // namespace host_qt::detail
