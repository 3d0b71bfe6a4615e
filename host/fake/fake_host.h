// A host without a display, for tests: an ideal machine with a virtual clock,
// scripted input and scripted answers of the native dialogs, and the picture
// of every window kept as presented.
//
// Clock. NowMs() moves only through SleepMs, WaitForEvents and Advance. When
// the platform waits, the fake delivers what is due now; with nothing due it
// jumps to the next scripted event or to the platform's deadline, whichever
// comes first. With neither (no timer armed, nothing scripted) it calls the
// idle hook; the default hook delivers Close to the newest visible window
// (the one a modal loop waits on; the first window when none is visible), so
// a test that forgot to end its loop does not hang (and aborts after a run
// of idle calls that changed nothing).
//
// Input. Click/MoveTo/... queue events at the current time; At(ms, fn) runs fn
// when the clock reaches ms (fn may queue input or check state, but must not
// run a message loop). Mouse input outside the window's region is dropped, as
// a shaped window on a desktop does.
//
// Dialogs. Message boxes, popup menus and folder choosers take the next
// scripted answer (default: IDOK / the first button for boxes, 0 for menus,
// cancel for folders) and report it from the next WaitForEvents. Every one
// is recorded. SetMisbehave(true) cancels every dialog (IDCANCEL, 0, cancel).
//
// Pictures. Every window keeps the pixels presented to it; pixels outside its
// region read as kRootColour. Like a desktop host, it also reads the caller's
// picture again at every wait, until the next Present, a change of size or
// the window's end (FakeWindow::held). A picture that comes with a memory file
// (SurfaceView::shareFd) is read from the file, as a display server reads it.
// With VELLORA_FAKE_DUMP_DIR set, every present
// writes <dir>/frame-<n>-w<id>.png.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

namespace host::fake {

// 0x00RRGGBB of the desktop behind a window's shape.
inline constexpr std::uint32_t kRootColour = 0x00FF00FF;

enum class Button { Left, Right };

struct FakeWindow {
    WindowParams params;
    Rect geometry;
    bool visible = false;
    bool minimized = false;
    std::vector<Rect> region;  // empty: whole window
    std::vector<std::uint32_t> pixels;  // top-down, geometry-sized, as presented
    int width = 0, height = 0;
    std::string title;
    std::vector<std::uint32_t> icon;
    int iconWidth = 0, iconHeight = 0;
    Cursor cursor = Cursor::Arrow;
    int presents = 0;
    std::vector<Rect> lastDirty;
    // The caller's picture as a desktop host keeps it: not copied, read again
    // whenever the window is uncovered, until the next Present, a change of
    // size or the window's end. At every wait the fake reads it as an
    // uncovering would; a picture that then differs from what was presented
    // (drawn and not presented before waiting) counts once here.
    SurfaceView held;
    int unpresentedAtWait = 0;
    bool heldDiffers = false;
    bool raised = false;
};

struct MessageBoxRecord {
    MessageBoxParams params;
    int answer = 0;
};
struct MenuRecord {
    WindowId owner = 0;
    int x = 0, y = 0;
    std::vector<MenuItem> items;
    unsigned answer = 0;
};
struct ToolTipRecord {
    WindowId window = 0;
    Rect area;
    int x = 0, y = 0;
    std::string text;
};
struct FolderRecord {
    FolderParams params;
    bool chosen = false;
    std::string path;
};

class FakeHost : public Host {
public:
    FakeHost();
    ~FakeHost() override;

    // ---- Host ---------------------------------------------------------------------
    std::uint64_t NowMs() override { return now_; }
    void SleepMs(unsigned ms) override;
    void SetEventSink(EventSink* sink) override { sink_ = sink; }
    void WaitForEvents(std::uint64_t deadlineMs) override;
    void Wake() override { woken_ = true; }
    WindowId CreateWindow(const WindowParams& params) override;
    void DestroyWindow(WindowId id) override;
    void SetTitle(WindowId id, const std::string& title) override;
    void SetIcon(WindowId id, const SurfaceView& icon) override;
    void SetGeometry(WindowId id, const Rect& screen) override;
    Rect GetGeometry(WindowId id) override;
    void SetShow(WindowId id, Show how) override;
    bool IsMinimized(WindowId id) override;
    bool IsVisible(WindowId id) override;
    void SetRegion(WindowId id, const std::vector<Rect>& region) override;
    void Present(WindowId id, const SurfaceView& surface, const std::vector<Rect>& dirty) override;
    void SetFocus(WindowId id) override { focus_ = id; }
    void Raise(WindowId id) override;
    void SetCursor(WindowId id, Cursor shape) override;
    void SetCapture(WindowId id) override { capture_ = id; }
    void ReleaseCapture() override { capture_ = 0; }
    void ShowToolTip(WindowId id, const Rect& area, int x, int y, const std::string& text) override;
    void HideToolTip() override { toolTip_.reset(); }
    Rect DesktopRect() override { return desktop_; }
    void OpenMessageBox(const MessageBoxParams& params, std::function<void(int)> done) override;
    void OpenPopupMenu(WindowId owner, int screenX, int screenY, const std::vector<MenuItem>& items,
                       std::function<void(unsigned)> done) override;
    void OpenFolderChooser(const FolderParams& params, std::function<void(bool, std::string)> done) override;

    // ---- clock and script -------------------------------------------------------------
    // Moves the clock forward without delivering anything.
    void Advance(std::uint64_t ms) { now_ += ms; }
    // Runs fn when the clock reaches atMs (absolute; a past time means "next wait").
    void At(std::uint64_t atMs, std::function<void()> fn);
    void After(std::uint64_t ms, std::function<void()> fn) { At(now_ + ms, std::move(fn)); }
    // Input at the current time. Coordinates are client coordinates of the
    // top-level window; keyFlags are MK_* flags added to the button's own.
    void MoveTo(WindowId w, int x, int y, unsigned keyFlags = 0);
    void Press(WindowId w, int x, int y, Button b = Button::Left, unsigned keyFlags = 0);
    void Release(WindowId w, int x, int y, Button b = Button::Left, unsigned keyFlags = 0);
    void Click(WindowId w, int x, int y, unsigned keyFlags = 0);
    // Down, up, double-click, up: what a desktop delivers for a double-click.
    void DoubleClick(WindowId w, int x, int y, unsigned keyFlags = 0);
    // Right button down and up, then the context-menu request (screen coordinates).
    void RightClick(WindowId w, int x, int y);
    // Wheel notches at (x, y): positive away from the user (up), 120 each.
    void Wheel(WindowId w, int x, int y, int notches);
    void Key(WindowId w, unsigned vk, bool alt = false, unsigned keyFlags = 0);  // down and up
    void KeyDown(WindowId w, unsigned vk, bool alt = false, unsigned keyFlags = 0);
    void Char(WindowId w, unsigned char ch);
    void Type(WindowId w, const std::string& cp1251Text);  // Char for each byte
    void Close(WindowId w);
    void Send(const InputEvent& event);  // any event, at the current time
    // Replaces the default idle behaviour; return false to fall back to it.
    void SetIdleHook(std::function<bool()> hook) { idle_ = std::move(hook); }

    // ---- dialog answers ---------------------------------------------------------------
    void AnswerMessageBox(int answer) { boxAnswers_.push_back(answer); }
    void AnswerMenu(unsigned command) { menuAnswers_.push_back(command); }
    void AnswerFolder(std::optional<std::string> hostPath) { folderAnswers_.push_back(std::move(hostPath)); }
    void SetMisbehave(bool cancelEverything) { misbehave_ = cancelEverything; }
    // Dialogs stay open this long on the virtual clock before they answer
    // (default 0: at the next wait), so a test sees what runs meanwhile.
    void SetDialogDelay(std::uint64_t ms) { dialogDelay_ = ms; }
    const std::vector<MessageBoxRecord>& MessageBoxes() const { return boxes_; }
    const std::vector<MenuRecord>& Menus() const { return menus_; }
    const std::vector<FolderRecord>& Folders() const { return folders_; }
    // The tooltip shown now, and every one shown so far. As on a desktop, a
    // tooltip goes with a button, key, character or wheel, a pointer move out
    // of its area or into another window.
    const std::optional<ToolTipRecord>& ToolTip() const { return toolTip_; }
    const std::vector<ToolTipRecord>& ToolTips() const { return toolTips_; }

    // ---- inspection -------------------------------------------------------------------
    void SetDesktopRect(const Rect& r) { desktop_ = r; }
    std::vector<WindowId> Windows() const;  // in creation order
    const FakeWindow* Window(WindowId id) const;
    // 0x00RRGGBB as presented; kRootColour outside the region or the window.
    std::uint32_t Pixel(WindowId id, int x, int y) const;
    bool SavePng(WindowId id, const std::string& path) const;
    WindowId Focus() const { return focus_; }
    WindowId Capture() const { return capture_; }
    bool Pending() const { return !script_.empty(); }
    // Waits at which a window's picture held differed from what was presented,
    // over all windows, gone ones too.
    int UnpresentedAtWait() const { return unpresentedAtWait_; }

private:
    struct Scripted {
        std::uint64_t at = 0;
        std::uint64_t seq = 0;
        std::function<void()> fn;
    };
    void Queue(std::function<void()> fn) { At(now_, std::move(fn)); }
    void Deliver(const InputEvent& e);
    bool InRegion(const FakeWindow& w, int x, int y) const;
    bool RunDue();
    void DumpFrame(WindowId id) const;
    void ReadHeldPictures();

    std::uint64_t now_ = 1000;
    std::uint64_t seq_ = 0;
    EventSink* sink_ = nullptr;
    bool woken_ = false;
    std::map<WindowId, FakeWindow> windows_;
    int unpresentedAtWait_ = 0;
    WindowId nextId_ = 1;
    WindowId focus_ = 0, capture_ = 0;
    Rect desktop_{0, 0, 1024, 768};
    std::vector<Scripted> script_;
    std::function<bool()> idle_;
    int idleRuns_ = 0;
    std::deque<int> boxAnswers_;
    std::deque<unsigned> menuAnswers_;
    std::deque<std::optional<std::string>> folderAnswers_;
    bool misbehave_ = false;
    std::uint64_t dialogDelay_ = 0;
    std::vector<MessageBoxRecord> boxes_;
    std::vector<MenuRecord> menus_;
    std::vector<FolderRecord> folders_;
    std::optional<ToolTipRecord> toolTip_;
    std::vector<ToolTipRecord> toolTips_;
    // Where the last mouse input put the pointer (client coordinates of pointerWindow_).
    WindowId pointerWindow_ = 0;
    int pointerX_ = 0, pointerY_ = 0;
    std::string dumpDir_;
    mutable int frame_ = 0;
};

}  // namespace host::fake
