// The contract between the platform layer and a host (host/qt on a real
// desktop, host/fake in tests). The host knows top-level windows only; child
// windows, the message queue, timers and modal loops belong to platform/user,
// so that both hosts behave alike.
//
// Every call is made on the GUI thread, except Wake(), which any thread or a
// signal handler may call. Texts are UTF-8. Coordinates are pixels: window
// geometry in screen coordinates, input in client coordinates of the window
// (except ContextMenu, which carries screen coordinates, as on the original
// platform).
//
// No hook may re-enter the platform's dispatch: the host only queues input
// for the sink and returns. Asynchronous dialogs report through their
// callback from inside a later WaitForEvents call, never from the call that
// opened them.
//
// Required and optional hooks. A host implements every pure virtual hook
// below. The optional ones (title, icon, focus, raise, cursor, capture, tooltip) have
// a default that does nothing: a host without them still runs the player,
// with less comfort, never with less function.
//
// Rules both hosts keep:
// - A call that names a window the host does not know (0, destroyed, never
//   created) does nothing; GetGeometry answers an empty Rect, IsMinimized and
//   IsVisible false.
// - A region is a list of client rectangles. An empty list means "no shape":
//   the whole window. A list whose rectangles are all empty (the platform
//   sends one {0,0,0,0}) means "no region": nothing of the window is shown or
//   clickable. Empty rectangles in a longer list add nothing.
// - Message boxes come in four button sets, chosen by type & 0x0F: MB_OK (0,
//   and any value not listed), MB_OKCANCEL (1), MB_YESNOCANCEL (3) and
//   MB_YESNO (4); the icon is type & 0xF0: none, MB_ICONHAND (0x10),
//   MB_ICONQUESTION (0x20), MB_ICONEXCLAMATION (0x30), MB_ICONASTERISK (0x40).
//   A box dismissed without a button (Esc, its owner destroyed, a terminating
//   signal) answers IDCANCEL when it has a Cancel button, IDOK for MB_OK and
//   IDNO for MB_YESNO.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

using WindowId = std::uint32_t;  // 0 is "no window"

// WaitForEvents' deadline when nothing is scheduled.
inline constexpr std::uint64_t kNoDeadline = UINT64_MAX;

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

enum class Cursor { Arrow, Hand, SizeAll, IBeam };

enum class Show { Hide, Show, Minimize, Restore };

enum class InputKind {
    MouseMove,
    LButtonDown,
    LButtonUp,
    LButtonDblClk,
    RButtonDown,
    RButtonUp,
    ContextMenu,  // x, y in screen coordinates
    KeyDown,      // key = platform virtual-key code
    KeyUp,
    Char,         // ch = one cp1251 byte
    Close,        // the window manager, Alt+F4, SIGTERM or SIGINT asked to close
    FocusIn,
    FocusOut,
    Exposed,      // the host lost its copy of (part of) the window: present again
    Minimized,    // the window manager minimised or restored the window
    Restored,
    Moved,        // the window manager moved the window (x, y = new top-left)
    Media,        // the desktop asked for a media command: key = MediaCommand, x = its argument
    Accessible,   // an assistive technology acted: key = AccessibleNode id, x = AccessibleAction, y = value
    Wheel,        // x, y in client coordinates; wheelDelta 120 a notch, positive away from the user
};

// What a window shows to assistive technologies (a screen reader): one node
// per thing the listener can read or act on, in reading order.
enum class AccessibleRole { PushButton, Slider, PageTab, Label, Tree, TreeItem, Link };

enum class AccessibleAction : int {
    Press,     // push buttons, page tabs, links: what a click does
    SetValue,  // sliders: y = the new value
    Play,      // tree rows: what a double-click does
    Expand,
    Collapse,
    Select,
    Focus,
};

struct AccessibleNode {
    std::uint32_t id = 0;      // stable for as long as the thing exists; never 0
    std::uint32_t parent = 0;  // the node it belongs to (a tree row's tree or row); 0: the window
    AccessibleRole role = AccessibleRole::Label;
    std::string name;          // UTF-8
    std::string description;
    Rect rect;                 // client coordinates; empty when not on the screen
    bool pressed = false;      // a push button that shows itself pressed
    bool checked = false;      // the page tab that is shown
    bool selected = false;
    bool expandable = false;
    bool expanded = false;
    bool focused = false;
    int value = 0, minimum = 0, maximum = 0;  // sliders
    int level = 0;             // tree rows: 1 at the top
    bool operator==(const AccessibleNode&) const = default;
};

// Commands that desktop media controls (a shell's player widget, media keys)
// send to a window that published a MediaState.
enum class MediaCommand : unsigned {
    Play = 1,
    Pause,
    PlayPause,
    Stop,
    Next,
    Previous,
    SetPosition,  // x = position in milliseconds
    SetVolume,    // x = volume 0..100
    Raise,        // show the window at its full size, restored and in front
    Quit,
};

enum class PlaybackStatus { Stopped, Playing, Paused };

// What a window's player is doing, for the desktop. Texts are UTF-8.
struct MediaState {
    std::string identity;    // the player's name ("Vellora")
    std::string instance;    // what tells this player from others (the book's catalogue code)
    PlaybackStatus status = PlaybackStatus::Stopped;
    std::string trackId;     // stable per track; empty when no track is chosen
    std::string title;
    std::string album;
    std::string artist;
    std::int64_t lengthMs = 0;    // 0 when unknown
    std::int64_t positionMs = 0;  // at the moment of the call
    int volume = 100;             // 0..100
    double rate = 1.0;            // the playing rate: the position runs this much faster than the clock
    bool canSeek = false;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool operator==(const MediaState&) const = default;
};

struct InputEvent {
    WindowId window = 0;
    InputKind kind = InputKind::MouseMove;
    int x = 0;
    int y = 0;
    // MK_LBUTTON 1, MK_RBUTTON 2, MK_SHIFT 4, MK_CONTROL 8, as the platform's
    // mouse messages carry them; key messages also carry Shift/Ctrl here.
    unsigned keyFlags = 0;
    unsigned key = 0;
    unsigned char ch = 0;
    bool altDown = false;
    int wheelDelta = 0;
};

class EventSink {
public:
    virtual void OnHostInput(const InputEvent& event) = 0;

protected:
    ~EventSink() = default;
};

struct WindowParams {
    std::string title;
    Rect geometry;          // screen rectangle of the whole window
    bool taskbarEntry = true;   // WS_EX_APPWINDOW: own task-bar button
    bool popup = false;          // transient dialog over its owner
    WindowId owner = 0;
};

// A picture: 32-bit pixels (blue, green, red, unused), top row first,
// `stride` bytes per row. Icons and media art are copied during the call;
// a window's picture handed to Present is not (see there).
struct SurfaceView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    // Optional, for Present: a memory file whose mapping from its start is
    // `pixels` (the file is height * stride bytes or more, a multiple of 4
    // bytes a row). A host may hand it to the display, which then reads the
    // pixels where they are; -1: private memory.
    int shareFd = -1;
};

struct MessageBoxParams {
    WindowId owner = 0;
    std::string text;
    std::string caption;
    unsigned type = 0;  // MB_* flags of the platform
};

struct MenuItem {
    unsigned command = 0;  // 0 with separator = true is a separator
    std::string text;
    bool separator = false;
    bool checked = false;  // shows a check mark
    bool grayed = false;   // shown, but cannot be chosen
};

struct FolderParams {
    WindowId owner = 0;
    std::string title;
    std::string initial;     // host path, may be empty
    bool includeFiles = false;
};

class Host {
public:
    virtual ~Host() = default;

    // ======== required ========================================================

    // ---- time ------------------------------------------------------------
    // Monotonic milliseconds. The fake host's clock moves only when a test or
    // SleepMs moves it.
    virtual std::uint64_t NowMs() = 0;
    // Blocks the GUI thread; delivers no input.
    virtual void SleepMs(unsigned ms) = 0;

    // ---- events ------------------------------------------------------------
    // The platform sets its sink before it creates a window; input for a
    // window while no sink is set may be dropped (the desktop host keeps it
    // for the next sink).
    virtual void SetEventSink(EventSink* sink) = 0;
    // Waits until input was handed to the sink, an asynchronous dialog
    // finished, Wake() was called or NowMs() reached deadlineMs (the fake
    // host advances its clock to the deadline when it has nothing to do).
    // kNoDeadline: no timer is armed; wait for input only.
    virtual void WaitForEvents(std::uint64_t deadlineMs) = 0;
    // Thread- and signal-safe: makes a running or the next WaitForEvents return.
    virtual void Wake() = 0;

    // ---- top-level windows -------------------------------------------------------
    // A new window is hidden until SetShow; ids are never 0 and never reused.
    virtual WindowId CreateWindow(const WindowParams& params) = 0;
    virtual void DestroyWindow(WindowId id) = 0;
    virtual void SetGeometry(WindowId id, const Rect& screen) = 0;
    virtual Rect GetGeometry(WindowId id) = 0;
    virtual void SetShow(WindowId id, Show how) = 0;
    virtual bool IsMinimized(WindowId id) = 0;
    virtual bool IsVisible(WindowId id) = 0;
    // The visible and clickable part of the window as a union of client
    // rectangles (see "a region" above: empty list = whole window, only empty
    // rectangles = nothing). Takes effect on the screen before the call returns.
    virtual void SetRegion(WindowId id, const std::vector<Rect>& region) = 0;
    // Shows the given client rectangles of the window's picture; what lies
    // outside the picture is left out. The host keeps no copy: it reads the
    // picture's pixels whenever it paints the window (these rectangles now,
    // any part again when the window is uncovered), until the next Present
    // for the window, a SetGeometry that changes its size, or DestroyWindow.
    // Until then the caller keeps the memory alive and changes only pixels
    // it presents next (an uncovered part may show them a little early).
    virtual void Present(WindowId id, const SurfaceView& surface, const std::vector<Rect>& dirty) = 0;

    // ---- desktop -------------------------------------------------------------
    virtual Rect DesktopRect() = 0;

    // ---- native dialogs (asynchronous; the platform runs its own modal loop
    //      until the callback has been called, so every dialog must answer) ---
    // done receives IDOK, IDCANCEL, IDYES or IDNO (button sets above).
    virtual void OpenMessageBox(const MessageBoxParams& params, std::function<void(int)> done) = 0;
    // screenX/screenY: where the menu opens; done receives the chosen command
    // or 0 when the menu was dismissed.
    virtual void OpenPopupMenu(WindowId owner, int screenX, int screenY, const std::vector<MenuItem>& items,
                               std::function<void(unsigned)> done) = 0;
    // done receives true and the chosen host path, or false when cancelled.
    virtual void OpenFolderChooser(const FolderParams& params, std::function<void(bool, std::string)> done) = 0;

    // ======== optional: the defaults do nothing ===========================

    virtual void SetTitle(WindowId /*id*/, const std::string& /*title*/) {}
    // Icon pixels as a SurfaceView; the host copies them.
    virtual void SetIcon(WindowId /*id*/, const SurfaceView& /*icon*/) {}
    virtual void SetFocus(WindowId /*id*/) {}
    virtual void Raise(WindowId /*id*/) {}
    virtual void SetCursor(WindowId /*id*/, Cursor /*shape*/) {}
    // Mouse input goes to this window, wherever the pointer is, until
    // ReleaseCapture.
    virtual void SetCapture(WindowId /*id*/) {}
    virtual void ReleaseCapture() {}
    // A tooltip: plain text (never markup) shown near client point (x, y)
    // of the window; the host hides it when the pointer leaves `area`
    // (client coordinates), on a button, key or wheel, after a while of its
    // own, or on HideToolTip. One at a time; a new one replaces the old. A
    // pointer already outside `area` shows nothing.
    virtual void ShowToolTip(WindowId /*id*/, const Rect& /*area*/, int /*x*/, int /*y*/,
                             const std::string& /*text*/) {}
    virtual void HideToolTip() {}

    // Publishes what the window's player does to the desktop's media controls
    // and holds off the desktop's idle sleep while it plays; commands come back
    // as InputKind::Media events for that window. Called again on every change;
    // ends with the window.
    virtual void SetMediaState(WindowId /*id*/, const MediaState& /*state*/) {}
    // The picture the desktop shows with the window's player (the book plate),
    // its rows bottom first as the skin's pictures lie; the host copies it
    // (upright) only when it has somewhere to show it.
    virtual void SetMediaArt(WindowId /*id*/, const SurfaceView& /*art*/) {}
    // One player per book and user: true when this process now holds the
    // player of `instance` (a book's catalogue code); false when another
    // process holds it, which has been asked to bring its window up (as
    // MediaCommand::Raise) and goes on as it was.
    virtual bool ClaimInstance(const std::string& /*instance*/) { return true; }
    // Whether an assistive technology listens; publishing nodes costs
    // nothing to skip when none does.
    virtual bool AccessibilityActive() { return false; }
    // The window's accessible nodes, all of them, again after every change;
    // actions on them come back as InputKind::Accessible events.
    virtual void SetAccessibleNodes(WindowId /*id*/, const std::vector<AccessibleNode>& /*nodes*/) {}
};

// The host the platform runs on. Set once at start-up (the program's main or
// a test's fixture) before any platform call.
Host& Current();
void SetCurrent(Host* host);

}  // namespace host
