/*
 * Simulates a windowing system in memory, with one script of timed callbacks driving it. Input
 * helpers and dialog calls don't act at once: they put closures into script_, and WaitForEvents
 * moves the clock and has RunDue pop them in time order. Input closures end in Deliver, which
 * filters by window, region and capture, updates pointer and tooltip state, and hands the event to
 * the sink. The program under test answers through Present and the window calls, which change the
 * windows_ entries that the inspection methods read. A sink must be set before input is delivered,
 * or that input is dropped.
 */
#include "host/fake/fake_host.h"

#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host::fake {

namespace {
// Mouse flag bits as in Win32 MK_LBUTTON and MK_RBUTTON, which the fake adds to a press itself.
constexpr unsigned kMkLButton = 0x0001;
constexpr unsigned kMkRButton = 0x0002;
constexpr int kIdOk = 1, kIdCancel = 2, kIdYes = 6;
// Idle calls in a row that delivered nothing before the fake gives up.
constexpr int kIdleLimit = 50;
}  // namespace

FakeHost::FakeHost() {
    // Read once, here: changing the variable later has no effect on this host. An empty value
    // counts as unset, so no frames are written.
    if (const char* dir = std::getenv("VELLORA_FAKE_DUMP_DIR"); dir && *dir) dumpDir_ = dir;
}

FakeHost::~FakeHost() = default;

// Only the clock moves. Scripted callbacks that fall due meanwhile stay queued until the next
// wait.
void FakeHost::SleepMs(unsigned ms) { now_ += ms; }

void FakeHost::At(std::uint64_t atMs, std::function<void()> fn) {
    // seq_ records the queueing order, so callbacks with the same time run first in, first out.
    // Click relies on this: its press and release carry the same time.
    script_.push_back(Scripted{atMs, seq_++, std::move(fn)});
}

// Runs what is due at now_, earliest first, and tells whether anything ran. The search restarts
// after each callback, so one that queues work for the current time has it run in this same call;
// a callback that keeps requeueing itself without delay would never let the loop end.
bool FakeHost::RunDue() {
    bool ran = false;
    for (;;) {
        auto due = std::min_element(script_.begin(), script_.end(), [](const Scripted& a, const Scripted& b) {
            return a.at != b.at ? a.at < b.at : a.seq < b.seq;
        });
        if (due == script_.end() || due->at > now_) break;
        // The entry is taken out before it is called. The callback may add to script_, which can
        // move the vector's storage, or wait again from a modal loop, which would find and run the
        // same entry twice.
        std::function<void()> fn = std::move(due->fn);
        script_.erase(due);
        fn();
        ran = true;
    }
    // Progress of any kind restarts the count of idle waits that leads to the abort.
    if (ran) idleRuns_ = 0;
    return ran;
}

// Compares the caller's live pixels with the copy made by Present. Present copies just the dirty
// rectangles, so a change outside them also shows up here as a difference. The held pointer is not
// owned: the caller must keep the memory valid until the window drops it.
void FakeHost::ReadHeldPictures() {
    for (auto& [id, w] : windows_) {
        (void)id;
        const SurfaceView& s = w.held;
        // heldDiffers latches the first mismatch, so one forgotten present counts once, not again
        // at each wait; the next Present clears it. Sizes must match for a row-by-row comparison.
        if (!s.pixels || w.heldDiffers || s.width != w.width || s.height != w.height) continue;
        for (int y = 0; y < s.height; ++y) {
            // Rows are compared one by one, since the source stride may include padding that the
            // stored copy lacks. With width 100 and stride 512, 400 bytes are compared per row.
            if (std::memcmp(s.pixels + static_cast<std::size_t>(y) * s.stride,
                            w.pixels.data() + static_cast<std::size_t>(y) * w.width, static_cast<std::size_t>(w.width) * 4)) {
                w.heldDiffers = true;
                ++w.unpresentedAtWait;
                ++unpresentedAtWait_;
                break;
            }
        }
    }
}

void FakeHost::WaitForEvents(std::uint64_t deadlineMs) {
    // Must come before any callback runs, as a callback could present or destroy the window and
    // hide the mismatch.
    ReadHeldPictures();
    if (woken_) {
        // Cleared before the callbacks run, so a Wake from inside one ends the next wait as well.
        // A woken wait returns without moving the clock, even if nothing was due.
        woken_ = false;
        RunDue();
        return;
    }
    if (RunDue()) return;
    std::uint64_t next = kNoDeadline;
    for (const Scripted& s : script_) next = std::min(next, s.at);
    // On a tie the script wins over the deadline: with both at 1500 the clock goes to 1500 and the
    // callbacks run in this call.
    if (next != kNoDeadline && next <= deadlineMs) {
        now_ = std::max(now_, next);
        RunDue();
        return;
    }
    if (deadlineMs != kNoDeadline) {
        // A deadline already past must not turn the clock back, hence the max. Such a wait does
        // not reset idleRuns_.
        now_ = std::max(now_, deadlineMs);
        return;
    }
    // Nothing will ever happen: the platform waits for input that no test
    // scripted.
    if (idle_ && idle_()) {
        // The hook has probably queued input at the current time, so it is run now instead of at
        // the next wait. A hook that returns true keeps idleRuns_ from growing.
        RunDue();
        return;
    }
    // The first 50 such waits deliver Close, the 51st aborts.
    if (++idleRuns_ > kIdleLimit) {
        std::fputs("fake host: the program keeps waiting for input that was never scripted\n", stderr);
        std::abort();
    }
    // The newest visible window is the one a modal loop waits on.
    WindowId target = windows_.empty() ? 0 : windows_.begin()->first;
    // Ids grow with each window and the map iterates in id order, so the last visible match is the
    // newest. A minimized window still counts if its visible flag is set.
    for (const auto& [id, w] : windows_)
        if (w.visible) target = id;
    if (target) {
        InputEvent e;
        e.window = target;
        e.kind = InputKind::Close;
        Deliver(e);
    }
}

// ---- windows -------------------------------------------------------------------------------

WindowId FakeHost::CreateWindow(const WindowParams& params) {
    // Ids start at 1, because 0 stands for "no window" in focus_, capture_ and pointerWindow_. The
    // new window is hidden and has no pixels until it is shown and presented to.
    WindowId id = nextId_++;
    FakeWindow& w = windows_[id];
    w.params = params;
    w.geometry = params.geometry;
    w.title = params.title;
    return id;
}

// Drops the references to the window along with its entry. Input still queued for it stays in
// script_ and is discarded by Deliver, which no longer finds the id.
void FakeHost::DestroyWindow(WindowId id) {
    windows_.erase(id);
    if (toolTip_ && toolTip_->window == id) toolTip_.reset();
    if (pointerWindow_ == id) pointerWindow_ = 0;
    if (focus_ == id) focus_ = 0;
    if (capture_ == id) capture_ = 0;
}

void FakeHost::SetTitle(WindowId id, const std::string& title) {
    if (auto it = windows_.find(id); it != windows_.end()) it->second.title = title;
}

void FakeHost::SetIcon(WindowId id, const SurfaceView& icon) {
    auto it = windows_.find(id);
    if (it == windows_.end() || !icon.pixels || icon.width <= 0 || icon.height <= 0) return;
    FakeWindow& w = it->second;
    w.iconWidth = icon.width;
    w.iconHeight = icon.height;
    // The icon is copied with its rows packed, so the caller may free its pixels afterwards. An
    // unusable icon has already returned above and leaves the former one in place.
    w.icon.assign(static_cast<std::size_t>(icon.width) * icon.height, 0);
    for (int y = 0; y < icon.height; ++y)
        std::memcpy(w.icon.data() + static_cast<std::size_t>(y) * icon.width, icon.pixels + static_cast<std::size_t>(y) * icon.stride,
                    static_cast<std::size_t>(icon.width) * 4);
}

void FakeHost::SetGeometry(WindowId id, const Rect& screen) {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    FakeWindow& w = it->second;
    // A plain move keeps the held picture; a new size makes it stale. The stored pixels stay until
    // the next Present.
    if (screen.Width() != w.geometry.Width() || screen.Height() != w.geometry.Height()) w.held = {};
    w.geometry = screen;
}

Rect FakeHost::GetGeometry(WindowId id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? Rect{} : it->second.geometry;
}

void FakeHost::SetShow(WindowId id, Show how) {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    FakeWindow& w = it->second;
    // visible and minimized are separate flags: Minimize leaves visible alone, and Show does not
    // undo a minimize. Restore is the one case that sets both.
    switch (how) {
        case Show::Hide: w.visible = false; break;
        case Show::Show: w.visible = true; break;
        case Show::Minimize: w.minimized = true; break;
        case Show::Restore:
            w.minimized = false;
            w.visible = true;
            break;
    }
}

bool FakeHost::IsMinimized(WindowId id) {
    auto it = windows_.find(id);
    return it != windows_.end() && it->second.minimized;
}

bool FakeHost::IsVisible(WindowId id) {
    auto it = windows_.find(id);
    return it != windows_.end() && it->second.visible;
}

void FakeHost::SetRegion(WindowId id, const std::vector<Rect>& region) {
    if (auto it = windows_.find(id); it != windows_.end()) it->second.region = region;
}

// Updates the stored copy from the dirty rectangles and starts holding the caller's picture. An
// invalid surface releases the old picture but changes neither the pixels nor the present count.
void FakeHost::Present(WindowId id, const SurfaceView& surface, const std::vector<Rect>& dirty) {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    FakeWindow& w = it->second;
    w.held = {};
    w.heldDiffers = false;
    if (!surface.pixels || surface.width <= 0 || surface.height <= 0 || surface.stride < surface.width * 4) return;
    w.held = surface;
    // On a change of size the overlapping top-left part is carried over, since dirty may cover
    // just a part of the new picture. Going from 100x50 to 80x60 keeps 80x50 pixels, and the ten
    // new rows start as 0.
    if (w.width != surface.width || w.height != surface.height) {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(surface.width) * surface.height, 0);
        int cw = std::min(w.width, surface.width), ch = std::min(w.height, surface.height);
        for (int y = 0; y < ch; ++y)
            std::copy_n(w.pixels.begin() + static_cast<std::ptrdiff_t>(y) * w.width, cw,
                        pixels.begin() + static_cast<std::ptrdiff_t>(y) * surface.width);
        w.pixels = std::move(pixels);
        w.width = surface.width;
        w.height = surface.height;
    }
    // A picture in a memory file is read from the file, as a display that
    // maps it does: a file that does not hold the picture shows nothing.
    const std::uint8_t* from = surface.pixels;
    const std::size_t bytes = static_cast<std::size_t>(surface.stride) * static_cast<std::size_t>(surface.height);
    void* mapped = MAP_FAILED;
    if (surface.shareFd >= 0) {
        struct stat st{};
        // The size is checked first, because touching mapped pages beyond the end of a file raises
        // SIGBUS. If the file is too short or can't be mapped, the return below skips the count,
        // lastDirty and the dump, though held and the buffer size are already set.
        if (::fstat(surface.shareFd, &st) == 0 && st.st_size >= static_cast<off_t>(bytes))
            mapped = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, surface.shareFd, 0);
        if (mapped == MAP_FAILED) return;
        from = static_cast<const std::uint8_t*>(mapped);
    }
    for (const Rect& r : dirty) {
        // Clips to the surface, so a dirty rectangle may reach past its edges: -5 to 120 on a 100
        // pixel wide surface copies columns 0 to 99. An empty or inverted one copies nothing.
        int l = std::max(0, r.left), t = std::max(0, r.top);
        int rr = std::min(surface.width, r.right), b = std::min(surface.height, r.bottom);
        for (int y = t; y < b; ++y)
            std::memcpy(w.pixels.data() + static_cast<std::size_t>(y) * w.width + l,
                        from + static_cast<std::size_t>(y) * surface.stride + static_cast<std::size_t>(l) * 4,
                        static_cast<std::size_t>(std::max(0, rr - l)) * 4);
    }
    if (mapped != MAP_FAILED) ::munmap(mapped, bytes);
    ++w.presents;
    w.lastDirty = dirty;
    DumpFrame(id);
}

void FakeHost::Raise(WindowId id) {
    if (auto it = windows_.find(id); it != windows_.end()) it->second.raised = true;
}

void FakeHost::SetCursor(WindowId id, Cursor shape) {
    if (auto it = windows_.find(id); it != windows_.end()) it->second.cursor = shape;
}

// ---- dialogs ----------------------------------------------------------------------------------

void FakeHost::OpenMessageBox(const MessageBoxParams& params, std::function<void(int)> done) {
    int answer;
    // The answer is fixed when the box opens, so a test must script it beforehand. While
    // misbehaving, scripted answers stay in the queue for later boxes.
    if (misbehave_) {
        answer = kIdCancel;
    } else if (!boxAnswers_.empty()) {
        answer = boxAnswers_.front();
        boxAnswers_.pop_front();
    } else {
        // The first button of the box.
        switch (params.type & 0xF) {
            case 3:  // MB_YESNOCANCEL
            case 4: answer = kIdYes; break;
            default: answer = kIdOk; break;
        }
    }
    boxes_.push_back(MessageBoxRecord{params, answer});
    // done is never called from within this method, so the caller gets control back first, as with
    // a real asynchronous dialog. If the box was opened by a scripted callback and the delay is 0,
    // the RunDue already in progress calls done.
    At(now_ + dialogDelay_, [done = std::move(done), answer] { done(answer); });
}

void FakeHost::OpenPopupMenu(WindowId owner, int screenX, int screenY, const std::vector<MenuItem>& items,
                             std::function<void(unsigned)> done) {
    // 0 means that nothing was chosen; it is also the answer once the scripted ones run out.
    unsigned answer = 0;
    if (!misbehave_ && !menuAnswers_.empty()) {
        answer = menuAnswers_.front();
        menuAnswers_.pop_front();
    }
    menus_.push_back(MenuRecord{owner, screenX, screenY, items, answer});
    At(now_ + dialogDelay_, [done = std::move(done), answer] { done(answer); });
}

void FakeHost::OpenFolderChooser(const FolderParams& params, std::function<void(bool, std::string)> done) {
    // An empty optional means cancel, whether it was scripted as such or the queue was empty.
    // Cancelling is reported as false with an empty path.
    std::optional<std::string> answer;
    if (!misbehave_ && !folderAnswers_.empty()) {
        answer = folderAnswers_.front();
        folderAnswers_.pop_front();
    }
    folders_.push_back(FolderRecord{params, answer.has_value(), answer.value_or("")});
    At(now_ + dialogDelay_, [done = std::move(done), answer] { done(answer.has_value(), answer.value_or("")); });
}

// ---- scripted input -----------------------------------------------------------------------------

bool FakeHost::InRegion(const FakeWindow& w, int x, int y) const {
    // Takes client coordinates; right and bottom edges are outside. Bounds come from the geometry,
    // which can differ from the size of the last presented picture.
    if (x < 0 || y < 0 || x >= w.geometry.Width() || y >= w.geometry.Height()) return false;
    if (w.region.empty()) return true;
    for (const Rect& r : w.region)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

// Tests are made against the state at delivery, not at queueing: a window closed, reshaped or
// captured by an earlier event affects the later ones.
void FakeHost::Deliver(const InputEvent& e) {
    auto it = windows_.find(e.window);
    if (it == windows_.end() || !sink_) return;
    const FakeWindow& w = it->second;
    bool mouse = e.kind == InputKind::MouseMove || e.kind == InputKind::LButtonDown || e.kind == InputKind::LButtonUp ||
                 e.kind == InputKind::LButtonDblClk || e.kind == InputKind::RButtonDown ||
                 e.kind == InputKind::RButtonUp;
    // A shaped window is not there outside its shape (unless it holds the pointer).
    if (mouse && capture_ != e.window && !InRegion(w, e.x, e.y)) return;
    // Context-menu events carry screen coordinates, so they are turned back into client ones
    // first. For a window at (100, 50), (110, 55) is tested as (10, 5). Capture makes no exception
    // here.
    if (e.kind == InputKind::ContextMenu && !InRegion(w, e.x - w.geometry.left, e.y - w.geometry.top)) return;
    // Recorded before the sink runs, so that a handler calling ShowToolTip is checked against the
    // current pointer. Wheel counts here although it skips the region test.
    if (mouse || e.kind == InputKind::Wheel) {
        pointerWindow_ = e.window;
        pointerX_ = e.x;
        pointerY_ = e.y;
    }
    // The old tooltip ends before the sink sees the event, so one that the handler shows in
    // response survives. KeyUp and Close leave it up.
    if (toolTip_) {
        const Rect& a = toolTip_->area;
        const bool moveInside = e.kind == InputKind::MouseMove && e.window == toolTip_->window && e.x >= a.left &&
                                e.x < a.right && e.y >= a.top && e.y < a.bottom;
        const bool ends = e.kind == InputKind::MouseMove ? !moveInside
                          : mouse || e.kind == InputKind::Wheel || e.kind == InputKind::KeyDown ||
                                e.kind == InputKind::Char || e.kind == InputKind::ContextMenu;
        if (ends) toolTip_.reset();
    }
    sink_->OnHostInput(e);
}

void FakeHost::ShowToolTip(WindowId id, const Rect& area, int x, int y, const std::string& text) {
    // The old tooltip goes even if the new one is refused for an unknown window, empty text or a
    // pointer outside the area.
    toolTip_.reset();
    if (!windows_.count(id) || text.empty()) return;
    if (pointerWindow_ != id || pointerX_ < area.left || pointerX_ >= area.right || pointerY_ < area.top ||
        pointerY_ >= area.bottom)
        return;
    toolTip_ = ToolTipRecord{id, area, x, y, text};
    toolTips_.push_back(*toolTip_);
}

void FakeHost::Send(const InputEvent& event) {
    // The event is captured by value, as the caller's object may be gone by the time it is
    // delivered.
    Queue([this, event] { Deliver(event); });
}

namespace {
InputEvent Make(WindowId w, InputKind kind, int x, int y, unsigned flags) {
    InputEvent e;
    e.window = w;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.keyFlags = flags;
    return e;
}
}  // namespace

void FakeHost::MoveTo(WindowId w, int x, int y, unsigned keyFlags) { Send(Make(w, InputKind::MouseMove, x, y, keyFlags)); }

void FakeHost::Press(WindowId w, int x, int y, Button b, unsigned keyFlags) {
    bool left = b == Button::Left;
    // A press includes its own button's flag, while Release passes keyFlags unchanged since the
    // button is up by then. A left press with flags 0x0004 arrives as 0x0005.
    Send(Make(w, left ? InputKind::LButtonDown : InputKind::RButtonDown, x, y,
              keyFlags | (left ? kMkLButton : kMkRButton)));
}

void FakeHost::Release(WindowId w, int x, int y, Button b, unsigned keyFlags) {
    Send(Make(w, b == Button::Left ? InputKind::LButtonUp : InputKind::RButtonUp, x, y, keyFlags));
}

void FakeHost::Click(WindowId w, int x, int y, unsigned keyFlags) {
    Press(w, x, y, Button::Left, keyFlags);
    Release(w, x, y, Button::Left, keyFlags);
}

void FakeHost::DoubleClick(WindowId w, int x, int y, unsigned keyFlags) {
    Click(w, x, y, keyFlags);
    // The second press arrives as LButtonDblClk in place of LButtonDown, with the left button flag
    // set as in Press.
    Send(Make(w, InputKind::LButtonDblClk, x, y, keyFlags | kMkLButton));
    Release(w, x, y, Button::Left, keyFlags);
}

void FakeHost::RightClick(WindowId w, int x, int y) {
    Press(w, x, y, Button::Right);
    Release(w, x, y, Button::Right);
    auto it = windows_.find(w);
    // The window's position is read now, but Deliver converts back with the position at delivery.
    // If a queued callback moves the window in between, the tested client point shifts by that
    // move.
    Rect g = it == windows_.end() ? Rect{} : it->second.geometry;
    Send(Make(w, InputKind::ContextMenu, g.left + x, g.top + y, 0));
}

void FakeHost::Wheel(WindowId w, int x, int y, int notches) {
    InputEvent e = Make(w, InputKind::Wheel, x, y, 0);
    e.wheelDelta = notches * 120;
    Send(e);
}

void FakeHost::KeyDown(WindowId w, unsigned vk, bool alt, unsigned keyFlags) {
    InputEvent e = Make(w, InputKind::KeyDown, 0, 0, keyFlags);
    e.key = vk;
    e.altDown = alt;
    Send(e);
}

void FakeHost::Key(WindowId w, unsigned vk, bool alt, unsigned keyFlags) {
    KeyDown(w, vk, alt, keyFlags);
    InputEvent e = Make(w, InputKind::KeyUp, 0, 0, keyFlags);
    e.key = vk;
    e.altDown = alt;
    Send(e);
}

void FakeHost::Char(WindowId w, unsigned char ch) {
    InputEvent e = Make(w, InputKind::Char, 0, 0, 0);
    e.ch = ch;
    Send(e);
}

void FakeHost::Type(WindowId w, const std::string& cp1251Text) {
    // One byte makes one character event, so the text must be in a single-byte encoding; a UTF-8
    // Cyrillic letter would arrive as two events.
    for (char c : cp1251Text) Char(w, static_cast<unsigned char>(c));
}

void FakeHost::Close(WindowId w) { Send(Make(w, InputKind::Close, 0, 0, 0)); }

// ---- inspection -------------------------------------------------------------------------------------

std::vector<WindowId> FakeHost::Windows() const {
    std::vector<WindowId> ids;
    for (const auto& [id, w] : windows_) {
        (void)w;
        ids.push_back(id);
    }
    return ids;
}

// Null for an unknown id. The pointer stays valid while other windows come and go, as map nodes
// don't move, and ends with its own window.
const FakeWindow* FakeHost::Window(WindowId id) const {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : &it->second;
}

std::uint32_t FakeHost::Pixel(WindowId id, int x, int y) const {
    const FakeWindow* w = Window(id);
    // The size check on top of the region test matters when the geometry has grown since the last
    // Present: the stored buffer is then smaller than the window.
    if (!w || !InRegion(*w, x, y) || x >= w->width || y >= w->height) return kRootColour;
    return w->pixels[static_cast<std::size_t>(y) * w->width + x] & 0x00FFFFFFu;
}

bool FakeHost::SavePng(WindowId id, const std::string& path) const {
    const FakeWindow* w = Window(id);
    if (!w) return false;
    // The image has the window's size, not the picture's, so parts not covered by a picture come
    // out in the root colour. An empty window gives a 1x1 image, as PNG has no zero size.
    int width = std::max(1, w->geometry.Width()), height = std::max(1, w->geometry.Height());
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = Pixel(id, x, y);
            std::uint8_t* o = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            // Splits 0x00RRGGBB into the byte order of PNG_FORMAT_RGB: 0x00FF8000 becomes FF, 80,
            // 00.
            o[0] = static_cast<std::uint8_t>(p >> 16);
            o[1] = static_cast<std::uint8_t>(p >> 8);
            o[2] = static_cast<std::uint8_t>(p);
        }
    png_image image;
    // libpng's simplified API needs the structure zeroed and its version set before use.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr);
    png_image_free(&image);
    return ok != 0;
}

void FakeHost::DumpFrame(WindowId id) const {
    if (dumpDir_.empty()) return;
    char name[64];
    // One counter serves all windows, so the numbers give the order of presents across them:
    // frame-00000-w1.png, then frame-00001-w2.png. A failed write is ignored and still uses up its
    // number.
    std::snprintf(name, sizeof name, "/frame-%05d-w%u.png", frame_++, static_cast<unsigned>(id));
    SavePng(id, dumpDir_ + name);
}

}  // namespace host::fake
