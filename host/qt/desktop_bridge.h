// The player on the desktop: media controls over MPRIS 2 on the session
// bus, the media keys of a bare X session, and the idle and sleep inhibit
// while sound plays. The desktop host feeds it the windows' MediaState; the
// commands it receives go back as InputKind::Media events.
//
// Nothing happens until a window publishes a state: the host demo and
// windows without a player never touch the bus. Without a session bus the
// player runs as before and one line on stderr says so.
#pragma once

#include <functional>
#include <memory>

#include "host/host.h"

struct xcb_connection_t;

namespace host_qt {

// True when a session bus is configured (its address in the environment or
// the socket in the user's runtime folder). Without one, connecting would
// make libdbus start a bus of its own for the X display (autolaunch), which
// outlives the player.
bool SessionBusConfigured();

class DesktopBridge {
public:
    // deliver queues an event for the platform; xcb may be null (no X11).
    DesktopBridge(std::function<void(const host::InputEvent&)> deliver, xcb_connection_t* xcb);
    ~DesktopBridge();
    DesktopBridge(const DesktopBridge&) = delete;
    DesktopBridge& operator=(const DesktopBridge&) = delete;

    void SetState(host::WindowId id, const host::MediaState& state);
    void SetArt(host::WindowId id, const host::SurfaceView& art);
    // A window has shown its first picture: what can wait for it (the media
    // keys' grabs) is done now.
    void FrameShown();
    // The window is going: its bus name, key grabs and inhibit go with it.
    void WindowGone(host::WindowId id);
    // One player per book: see host::Host::ClaimInstance. A raise asked for
    // before a window has published reaches the first window that does.
    bool ClaimInstance(const std::string& instance);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace host_qt
