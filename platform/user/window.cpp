// Window classes and windows: creation and destruction, geometry, showing,
// styles, text, focus, capture, cursors, the default window procedures.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/cp1251.h"
#include "platform/foreign/foreign.h"
#include "platform/user/user_internal.h"

using namespace user_internal;

namespace user_internal {

// The function-local static is built on the first call, so window code can run during static
// initialisation elsewhere without depending on link order. Every caller shares the one instance.
State& S() {
    static State state;
    return state;
}

host::Host& Host() { return host::Current(); }

// Handles are looked up, never dereferenced, so a stale or made-up handle gives null rather than a
// dangling pointer. Code in this file relies on that: after a window procedure has run, the window
// may be gone, and Find must be asked again before the Window pointer is reused.
Window* Find(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto& windows = S().windows;
    auto it = windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
    return it == windows.end() ? nullptr : it->second.get();
}

// Climbs parent links for as long as the window is a child. An owned popup is not a child, so the
// walk stops at it and does not go on to its owner. Gives null for null input or when a parent
// handle no longer resolves.
Window* TopLevelOf(Window* w) {
    while (w && w->child) w = Find(w->parent);
    return w;
}

// Child rectangles are stored relative to their parent, so the offsets of each child level are
// added up; the top-level's own screen position is left out. A child at (10,10) sized 80x20,
// inside a panel at (100,50), gives (110,60,190,80). Nothing is clipped here.
RECT RectInTop(Window* w) {
    RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    for (Window* p = w; p && p->child; p = Find(p->parent)) OffsetRect(&r, p->rect.left, p->rect.top);
    return r;
}

// A window counts as shown only if it and its whole parent chain have their own visible flag set.
// Null walks nothing and yields true, which is why IsWindowVisible tests the pointer first.
bool IsShown(Window* w) {
    for (; w; w = w->child ? Find(w->parent) : nullptr)
        if (!w->visible) return false;
    return true;
}

// Intersects the window with each ancestor in top-level coordinates, then shifts the result back
// to the window's own. A 100x100 child at (50,50) in a 120x120 parent covers (50,50,150,150), is
// cut to (50,50,120,120) and returns (0,0,70,70). Hidden or fully clipped windows give an empty
// rectangle. Overlapping siblings are not subtracted.
RECT VisibleClient(Window* w) {
    if (!IsShown(w)) return RECT{};
    RECT mine = RectInTop(w);
    RECT visible = mine;
    for (Window* p = w->child ? Find(w->parent) : nullptr; p; p = p->child ? Find(p->parent) : nullptr) {
        RECT pr = RectInTop(p);
        if (!IntersectRect(&visible, &visible, &pr)) return RECT{};
    }
    OffsetRect(&visible, -mine.left, -mine.top);
    return visible;
}

// Invokes the procedure directly, without the message queue. The procedure may destroy any window,
// including this one, so treat the Window pointer as invalid afterwards until Find confirms the
// handle.
LRESULT Call(Window* w, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!w || !w->proc) return 0;
    return w->proc(w->handle, msg, wParam, lParam);
}

// The returned pointer is kept in Window::cls. Classes are held through smart pointers, so growing
// the list moves the pointers and not the class objects, and earlier results stay good.
const WindowClass* FindClass(const std::string& name) {
    EnsureSystemClasses();
    for (auto& c : S().classes)
        if (cp1251::EqualsIgnoreCase(c->name, name)) return c.get();
    return nullptr;
}

std::string ToUtf8(const std::string& cp) { return cp1251::Cp1251ToUtf8(cp); }

// Resource and class names may be a small integer passed in place of a pointer. Values below
// 0x10000 are read as such integers and must not be dereferenced: 0x7F00 is an id, 0x10000 is
// already taken as a string address.
bool IsIntResource(LPCSTR name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

}  // namespace user_internal

namespace {

host::Rect ToHost(const RECT& r) { return host::Rect{r.left, r.top, r.right, r.bottom}; }

// The loser is told before the winner, each receiving the other's handle. The second lookup comes
// after the first call on purpose, because a WM_KILLFOCUS handler may destroy the window about to
// gain the focus.
void SendFocusChange(HWND from, HWND to) {
    if (Window* old = Find(from)) Call(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0);
    if (Window* now = Find(to)) Call(now, WM_SETFOCUS, reinterpret_cast<WPARAM>(from), 0);
}

// The window itself counts as its own descendant. The climb ends at the first non-child window, so
// an owned dialog is not a descendant of its owner.
bool IsDescendant(Window* w, HWND ancestor) {
    for (; w; w = w->child ? Find(w->parent) : nullptr)
        if (w->handle == ancestor) return true;
    return false;
}

void DestroyTree(Window* w);

}  // namespace

// ---- classes -------------------------------------------------------------------------

ATOM RegisterClassA(const WNDCLASSA* wc) {
    // An integer class name has to be refused before the name is compared or copied, since it is
    // not a readable string.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || IsIntResource(wc->lpszClassName)) return 0;
    EnsureSystemClasses();
    auto& classes = S().classes;
    for (auto& c : classes)
        if (cp1251::EqualsIgnoreCase(c->name, wc->lpszClassName)) return 0;  // already registered
    auto c = std::make_unique<WindowClass>();
    c->name = wc->lpszClassName;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->background = wc->hbrBackground;
    c->cursor = wc->hCursor;
    c->icon = wc->hIcon;
    classes.push_back(std::move(c));
    // The atom comes from the class's position in the list: the fifth entry gets 0xC005. Zero is
    // kept for failure. CreateWindowExA looks classes up by name and rejects atoms.
    return static_cast<ATOM>(0xC000 + classes.size());
}

BOOL GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    Window* w = Find(hwnd);
    if (!w || !buffer || size <= 0) return 0;
    // One byte is held back for the terminator, so a size of 4 copies at most three characters.
    // The size check above keeps size - 1 from turning negative before the unsigned cast.
    std::size_t n = std::min(w->cls->name.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, w->cls->name.data(), n);
    buffer[n] = '\0';
    return static_cast<BOOL>(n);
}

// ---- creation and destruction ---------------------------------------------------------------

namespace {
// Holding the hook in a function-local static makes it usable before this file's globals would
// have been initialised. An empty hook means none is installed, so callers test it before calling.
std::function<void(HWND)>& CreateHook() {
    static std::function<void(HWND)> hook;
    return hook;
}
}  // namespace

void user::SetCreateHook(std::function<void(HWND)> hook) { CreateHook() = std::move(hook); }

namespace {
std::function<bool(MSG&)>& PreTranslateHook() {
    static std::function<bool(MSG&)> hook;
    return hook;
}
}  // namespace

void user::SetPreTranslateHook(std::function<bool(MSG&)> hook) { PreTranslateHook() = std::move(hook); }

// Without a hook the answer is false, and the short-circuit matters because calling an empty
// std::function throws.
bool user::PreTranslate(MSG& message) { return PreTranslateHook() && PreTranslateHook()(message); }

// Builds the window record, gives top-levels a host window, then lets the procedure accept or
// refuse through WM_NCCREATE and WM_CREATE, and shows the window last. Null is returned for an
// unknown class, a bad parent, a refusal, or a window destroyed by its own creation handlers.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    if (!className || IsIntResource(className)) return nullptr;
    const WindowClass* cls = FindClass(className);
    if (!cls) return nullptr;
    bool child = (style & WS_CHILD) != 0;
    Window* parentWindow = Find(parent);
    if (child && !parentWindow) return nullptr;
    if (parent && !parentWindow && parent != S().desktop) return nullptr;
    user_internal::InstallSink();

    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->handle = reinterpret_cast<HWND>(S().nextHandle);
    // Handles only move forward here, so a destroyed window's handle is not handed out again by
    // this function and lookups of it keep failing.
    S().nextHandle += 4;
    w->cls = cls;
    w->proc = cls->proc;
    // WS_VISIBLE is held back so the creation messages run while the window is still hidden; the
    // requested flag is acted on at the end.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->text = windowName ? windowName : "";
    w->child = child;
    // The desktop does not act as an owner: a top-level window created with it as parent is
    // recorded as unowned.
    w->parent = parent == S().desktop ? nullptr : parent;
    // The menu argument has two meanings. For a child window it carries the control id, which
    // GetDlgItem later searches for.
    w->id = child ? static_cast<int>(reinterpret_cast<std::uintptr_t>(menu)) : 0;
    width = std::max(0, width);
    height = std::max(0, height);
    w->rect = RECT{x, y, x + width, y + height};
    w->transparentToMouse = cp1251::EqualsIgnoreCase(cls->name, "STATIC") && !(style & SS_NOTIFY);
    // The record must be in the map before the hook or any message runs, because handlers refer to
    // the window by handle and Find has to resolve it. The map now owns the object; w stays usable
    // only while the entry exists.
    S().windows.emplace(reinterpret_cast<std::uintptr_t>(w->handle), std::move(owned));
    if (child) {
        parentWindow->children.push_back(w->handle);
    } else {
        S().topLevels.push_back(w->handle);
        host::WindowParams params;
        params.title = ToUtf8(w->text);
        params.geometry = ToHost(w->rect);
        // Only top-level windows have host windows, so an owner handle that names a child is
        // replaced by the top-level containing it.
        Window* owner = TopLevelOf(Find(w->parent));
        params.owner = owner ? owner->hostId : 0;
        params.popup = owner != nullptr;
        // Owned windows stay off the taskbar unless WS_EX_APPWINDOW asks for an entry; unowned
        // ones get one regardless.
        params.taskbarEntry = (exStyle & WS_EX_APPWINDOW) != 0 || owner == nullptr;
        w->hostId = Host().CreateWindow(params);
        ResizeSurface(w);
    }
    HWND hwnd = w->handle;
    if (CreateHook()) CreateHook()(hwnd);

    CREATESTRUCTA cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.x = x, cs.y = y, cs.cx = width, cs.cy = height;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // Creation is abandoned when WM_NCCREATE returns 0 or WM_CREATE returns -1. Each step looks
    // the handle up again since a handler may already have destroyed the window; in that case
    // DestroyWindow below just returns FALSE.
    if (!Call(Find(hwnd), WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        (Find(hwnd) && Call(Find(hwnd), WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1)) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!Find(hwnd)) return nullptr;
    if (style & WS_VISIBLE) {
        if (child) {
            w->visible = true;
            w->style |= WS_VISIBLE;
            // A child needs only a repaint of its full area. A top-level goes through ShowWindow
            // instead, so that it also gets WM_SHOWWINDOW and its host window is shown.
            AddUpdate(w, RECT{0, 0, width, height}, true);
        } else {
            ShowWindow(hwnd, SW_SHOW);
        }
    }
    return hwnd;
}

namespace {

// Tears down one window and its children: WM_DESTROY to the parent, then the children's own
// teardown, then WM_NCDESTROY to the parent, and only then are timers, paint state, region and
// record released. Every message can run arbitrary code, hence the repeated lookups by handle.
void DestroyTree(Window* w) {
    HWND hwnd = w->handle;
    // Set before the first message so that a DestroyWindow call made from one of the handlers
    // below is refused instead of starting a second teardown.
    w->destroying = true;
    State& s = S();
    if (s.capture == hwnd) ReleaseCapture();
    if (s.focus == hwnd) s.focus = nullptr;
    Call(w, WM_DESTROY, 0, 0);
    // Children after their parent's WM_DESTROY, topmost first.
    if ((w = Find(hwnd)) != nullptr) {
        // Iterates over a copy because each destroyed child erases itself from this window's
        // children list, which would invalidate the iterators.
        std::vector<HWND> kids = w->children;
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (Window* k = Find(*it)) DestroyTree(k);
    }
    if ((w = Find(hwnd)) == nullptr) return;
    Call(w, WM_NCDESTROY, 0, 0);
    if ((w = Find(hwnd)) == nullptr) return;
    RemoveTimersOf(hwnd);
    ForgetWindowPaint(w);
    // The window owns its region, so the region dies with it.
    if (w->region) DeleteObject(w->region);
    if (w->child) {
        if (Window* p = Find(w->parent)) std::erase(p->children, hwnd);
    } else {
        std::erase(s.topLevels, hwnd);
        if (w->hostId) Host().DestroyWindow(w->hostId);
        if (s.lastMouseTop == hwnd) s.lastMouseTop = nullptr;
    }
    // Frees the Window object, so this has to be the last use of the record.
    s.windows.erase(reinterpret_cast<std::uintptr_t>(hwnd));
}

}  // namespace

// Hides the window, settles the focus and then runs DestroyTree. Returns FALSE for unknown
// handles, for the desktop and for a window already being torn down. If a handler removes the
// window midway the result is still TRUE, as the goal has been met.
BOOL DestroyWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w || w->destroying || hwnd == S().desktop) return FALSE;
    // Owned top-levels go first, as their owner disappears.
    if (!w->child) {
        // The handles are gathered first because each nested DestroyWindow changes the top-level
        // list. One that vanishes along with an earlier one simply fails its lookup.
        std::vector<HWND> owned;
        for (HWND t : S().topLevels)
            if (Window* o = Find(t); o && o->parent == hwnd) owned.push_back(t);
        for (HWND o : owned) DestroyWindow(o);
        if (!(w = Find(hwnd))) return TRUE;
    }
    if (w->visible) {
        if (w->child)
            InvalidateInParent(w);
        else if (w->hostId)
            Host().SetShow(w->hostId, host::Show::Hide);
        w->visible = false;
    }
    HWND focusTop = nullptr;
    if (Window* f = Find(S().focus); f && IsDescendant(f, hwnd)) {
        // The focus leaves with the window: a child's parent takes it.
        focusTop = w->child ? w->parent : nullptr;
        HWND old = S().focus;
        // Cleared before WM_KILLFOCUS so that GetFocus already reports null inside the handler,
        // and so that the later SetFocus sees no old window and does not send the message again.
        S().focus = nullptr;
        if (Window* o = Find(old)) Call(o, WM_KILLFOCUS, 0, 0);
        if (!(w = Find(hwnd))) return TRUE;
    }
    DestroyTree(w);
    // Waits until the tree is gone. When a focused button in a dialog is destroyed, the dialog
    // receives WM_SETFOCUS only after the button's record has been removed.
    if (focusTop && Find(focusTop)) SetFocus(focusTop);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

HWND GetParent(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->parent : nullptr;
}

// The lists are appended to at creation, so GW_CHILD gives the oldest surviving child and
// GW_HWNDNEXT the next one created. The last sibling and unsupported commands give null.
HWND GetWindow(HWND hwnd, UINT cmd) {
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (cmd == GW_HWNDNEXT) {
        const std::vector<HWND>& list = w->child ? Find(w->parent)->children : S().topLevels;
        auto it = std::find(list.begin(), list.end(), hwnd);
        if (it != list.end() && ++it != list.end()) return *it;
    }
    return nullptr;
}

// Searches direct children only. With duplicate ids, the child created first wins.
HWND GetDlgItem(HWND dialog, int id) {
    Window* w = Find(dialog);
    if (!w) return nullptr;
    for (HWND c : w->children)
        if (Window* k = Find(c); k && k->id == id) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && w->child ? w->id : 0;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// LONG holds 32 bits, so pointer-sized values such as the window procedure need the Ptr variants
// on 64-bit builds.
LONG GetWindowLongA(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrA(hwnd, index)); }

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (index) {
        case GWL_STYLE: return static_cast<LONG>(w->style | (w->visible ? WS_VISIBLE : 0) |
                                                 (w->minimized ? WS_MINIMIZE : 0) | (w->enabled ? 0 : WS_DISABLED));
        case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
        case GWL_ID: return w->id;
        case GWLP_USERDATA: return w->userData;
        case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
        default: return 0;
    }
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    // Read before the switch so the caller gets the previous value, which subclassing code needs
    // in order to chain to the old procedure.
    LONG_PTR old = GetWindowLongPtrA(hwnd, index);
    switch (index) {
        case GWL_STYLE: {
            DWORD v = static_cast<DWORD>(value);
            // Visibility, minimising and enabling change through their calls.
            w->style = v & ~(WS_VISIBLE | WS_MINIMIZE | WS_DISABLED);
            break;
        }
        case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); break;
        case GWL_ID: w->id = static_cast<int>(value); break;
        case GWLP_USERDATA: w->userData = value; break;
        case GWLP_WNDPROC:
            // A null procedure is refused, which keeps the window answering messages.
            if (!value) return 0;
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        default: return 0;
    }
    return old;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    // Goes through the message rather than writing the text directly, so a control that handles
    // WM_SETTEXT itself sees the change. Null is passed on as an empty string.
    return static_cast<BOOL>(Call(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    Window* w = Find(hwnd);
    if (!w || !buffer || size <= 0) return 0;
    return static_cast<int>(Call(w, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

// ---- showing and placement ------------------------------------------------------------------

namespace {

// Changes the window's own flag and repaints what that exposes: a shown window gets a full update,
// while a hidden child invalidates the area it covered in its parent. It sends no WM_SHOWWINDOW;
// ShowWindow does that beforehand.
void SetVisible(Window* w, bool visible) {
    if (w->visible == visible) return;
    w->visible = visible;
    if (w->child) {
        if (visible)
            AddUpdate(w, RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top}, true);
        else
            InvalidateInParent(w);
    } else if (w->hostId) {
        Host().SetShow(w->hostId, visible ? host::Show::Show : host::Show::Hide);
        if (visible) AddUpdate(w, RECT{0, 0, w->surfaceWidth, w->surfaceHeight}, true);
    }
    if (!visible) {
        // A hidden child must not keep the keyboard, so the focus moves to its parent, also when
        // it sat on something nested inside the child.
        if (Window* f = Find(S().focus); f && IsDescendant(f, w->handle) && w->child) SetFocus(w->parent);
    }
}

}  // namespace

// The result is whether the window was visible before, judged by its own flag and not its
// ancestors', and says nothing about success.
BOOL ShowWindow(HWND hwnd, int cmd) {
    if (foreign::IsForeignWindow(hwnd)) return foreign::Show(hwnd, cmd) ? TRUE : FALSE;
    Window* w = Find(hwnd);
    // While WM_SHOWWINDOW is being handled, a nested ShowWindow on the same window returns at
    // once, which prevents endless recursion.
    if (!w || w->inShow) return FALSE;
    BOOL wasVisible = w->visible ? TRUE : FALSE;
    bool show = cmd != SW_HIDE;
    if (show != w->visible) {
        // WM_SHOWWINDOW comes before the change, as on the original platform.
        w->inShow = true;
        Call(w, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        if (!(w = Find(hwnd))) return wasVisible;
        w->inShow = false;
        SetVisible(w, show);
    }
    // Minimising and restoring apply to top-level windows only; for a child those commands do no
    // more than show it.
    if (w->child) return wasVisible;
    if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED) {
        if (!w->minimized) {
            w->minimized = true;
            if (w->hostId) Host().SetShow(w->hostId, host::Show::Minimize);
            Call(w, WM_SIZE, 1 /* SIZE_MINIMIZED */, 0);
        }
    } else if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) {
        if (w->minimized) {
            w->minimized = false;
            if (w->hostId) Host().SetShow(w->hostId, host::Show::Restore);
            AddUpdate(w, RECT{0, 0, w->surfaceWidth, w->surfaceHeight}, true);
            Call(w, WM_SIZE, 0, MAKELPARAM(w->surfaceWidth, w->surfaceHeight));
        }
    }
    return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && IsShown(w) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && w->minimized ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
    if (foreign::IsForeignWindow(hwnd)) return foreign::SetPos(hwnd, x, y, cx, cy, flags) ? TRUE : FALSE;
    Window* w = Find(hwnd);
    if (!w || hwnd == S().desktop) return FALSE;
    RECT old = w->rect;
    RECT now = old;
    // Moving comes first and sizing then builds on the moved corner. From (10,10,110,60) with
    // x=30, y=10, cx=200, cy=50, the shift gives (30,10,130,60) and the size makes it
    // (30,10,230,60), so both WM_MOVE and WM_SIZE follow. Negative sizes are treated as zero.
    if (!(flags & SWP_NOMOVE)) OffsetRect(&now, x - old.left, y - old.top);
    if (!(flags & SWP_NOSIZE)) {
        now.right = now.left + std::max(0, cx);
        now.bottom = now.top + std::max(0, cy);
    }
    bool moved = now.left != old.left || now.top != old.top;
    bool sized = (now.right - now.left) != (old.right - old.left) || (now.bottom - now.top) != (old.bottom - old.top);
    if (moved || sized) {
        // Must run before the rectangle is replaced, since afterwards the area being vacated in
        // the parent is no longer known.
        if (w->child && w->visible) InvalidateInParent(w);
        w->rect = now;
        if (!w->child) {
            if (w->hostId) Host().SetGeometry(w->hostId, ToHost(now));
            if (sized) ResizeSurface(w);
        }
        if (w->visible) AddUpdate(w, RECT{0, 0, now.right - now.left, now.bottom - now.top}, true);
        if (moved) Call(w, WM_MOVE, 0, MAKELPARAM(now.left, now.top));
        // WM_MOVE may have destroyed the window, so it is looked up again before WM_SIZE and once
        // more before the visibility flags are applied.
        if (sized && (w = Find(hwnd)) != nullptr)
            Call(w, WM_SIZE, 0, MAKELPARAM(now.right - now.left, now.bottom - now.top));
        if (!(w = Find(hwnd))) return TRUE;
    }
    // Showing through SetWindowPos sends no WM_SHOWWINDOW.
    if (flags & SWP_SHOWWINDOW) SetVisible(w, true);
    if (flags & SWP_HIDEWINDOW) SetVisible(w, false);
    if (!(flags & SWP_NOZORDER) && !w->child && w->hostId && w->visible) Host().Raise(w->hostId);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    if (foreign::IsForeignWindow(hwnd)) return foreign::GetRect(hwnd, rect) ? TRUE : FALSE;
    Window* w = Find(hwnd);
    if (!w || !rect) return FALSE;
    if (hwnd == S().desktop) {
        host::Rect d = Host().DesktopRect();
        *rect = RECT{d.left, d.top, d.right, d.bottom};
        return TRUE;
    }
    if (!w->child && w->minimized) {
        // Where the original platform parks minimised windows.
        *rect = RECT{-32000, -32000, -32000 + 160, -32000 + 28};
        return TRUE;
    }
    RECT r = w->rect;
    if (w->child) {
        // The screen position is the window's own origin carried up the parent chain, and the size
        // comes from the stored rectangle.
        POINT p{0, 0};
        ClientToScreen(hwnd, &p);
        r = RECT{p.x, p.y, p.x + (w->rect.right - w->rect.left), p.y + (w->rect.bottom - w->rect.top)};
    }
    *rect = r;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    Window* w = Find(hwnd);
    if (!w || !rect) return FALSE;
    if (hwnd == S().desktop) return GetWindowRect(hwnd, rect);
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

// Adds the offsets of the window and its ancestors up to and including the top-level, whose
// rectangle is in screen coordinates. No frame is added, because client and window area share the
// same origin here. A child at (10,20) in a window at (300,200) maps (0,0) to (310,220).
BOOL ClientToScreen(HWND hwnd, POINT* point) {
    Window* w = Find(hwnd);
    if (!w || !point) return FALSE;
    for (; w; w = w->child ? Find(w->parent) : nullptr) {
        point->x += w->rect.left;
        point->y += w->rect.top;
        if (!w->child) break;
    }
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    if (!point) return FALSE;
    // The conversion is a pure shift, so mapping the client origin to the screen gives the amount
    // to subtract.
    POINT origin{0, 0};
    if (!ClientToScreen(hwnd, &origin)) return FALSE;
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

// Created on first request. The desktop gets a record in the window map but is not added to the
// top-level list and has no host window made for it here.
HWND GetDesktopWindow() {
    State& s = S();
    if (!s.desktop) {
        EnsureSystemClasses();
        auto w = std::make_unique<Window>();
        w->handle = reinterpret_cast<HWND>(s.nextHandle);
        s.nextHandle += 4;
        w->cls = FindClass("#32769");
        w->proc = DefWindowProcA;
        w->visible = true;
        s.desktop = w->handle;
        s.windows.emplace(reinterpret_cast<std::uintptr_t>(w->handle), std::move(w));
    }
    return s.desktop;
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN: return Host().DesktopRect().Width();
        case SM_CYSCREEN: return Host().DesktopRect().Height();
        case SM_CXICON:
        case SM_CYICON: return 32;
        default: return 0;
    }
}

// ---- focus, enabling -------------------------------------------------------------------------

HWND SetFocus(HWND hwnd) {
    State& s = S();
    HWND old = s.focus;
    if (hwnd && !Find(hwnd)) return nullptr;
    if (hwnd == old) return old;
    Window* oldTop = TopLevelOf(Find(old));
    Window* newTop = TopLevelOf(Find(hwnd));
    // The state changes before any message goes out, so GetFocus already returns the new window
    // inside both handlers. Setting the focus to its current holder returns earlier and sends
    // nothing.
    s.focus = hwnd;
    // The host is involved only when the focus crosses into another top-level; moves between
    // controls of one window stay internal.
    if (newTop && newTop != oldTop && newTop->hostId) Host().SetFocus(newTop->hostId);
    SendFocusChange(old, hwnd);
    return old;
}

// The stored handle may outlive its window, so it is checked before being reported.
HWND GetFocus() { return Find(S().focus) ? S().focus : nullptr; }

// The return value is the earlier disabled state: nonzero means the window was disabled. WM_ENABLE
// is sent only on a real change.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    BOOL wasDisabled = w->enabled ? FALSE : TRUE;
    bool now = enable != FALSE;
    if (w->enabled != now) {
        w->enabled = now;
        Call(w, WM_ENABLE, now, 0);
        if ((w = Find(hwnd)) && w->visible) InvalidateRect(hwnd, nullptr, TRUE);
        // A disabled window cannot keep the focus, and nothing else receives it in its place.
        if (!now && S().focus == hwnd) SetFocus(nullptr);
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && w->enabled ? TRUE : FALSE;
}

// ---- capture, cursor, keys ------------------------------------------------------------------

HWND SetCapture(HWND hwnd) {
    State& s = S();
    HWND old = s.capture;
    Window* w = Find(hwnd);
    if (!w) return old;
    s.capture = hwnd;
    // The host captures per top-level window, while the exact child is remembered in the state.
    if (Window* top = TopLevelOf(w); top && top->hostId) Host().SetCapture(top->hostId);
    if (old && old != hwnd) {
        if (Window* o = Find(old)) Call(o, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    }
    return old;
}

BOOL ReleaseCapture() {
    State& s = S();
    HWND old = s.capture;
    if (!old) return TRUE;
    // Cleared before WM_CAPTURECHANGED, so a handler that calls ReleaseCapture again returns early
    // instead of looping.
    s.capture = nullptr;
    Host().ReleaseCapture();
    if (Window* o = Find(old)) Call(o, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() { return Find(S().capture) ? S().capture : nullptr; }

HCURSOR SetCursor(HCURSOR cursor) {
    State& s = S();
    HCURSOR old = s.cursor;
    IconData* data = FindIcon(cursor);
    // An unknown handle leaves the current cursor alone; null is accepted and shows the arrow
    // shape.
    if (cursor && !data) return old;
    s.cursor = cursor;
    // The shape is applied to the top-level holding the capture or, without one, to the last one
    // the mouse was over. If neither exists, the cursor is only remembered.
    Window* top = TopLevelOf(Find(s.capture));
    if (!top) top = Find(s.lastMouseTop);
    if (top && top->hostId) Host().SetCursor(top->hostId, data && data->cursor ? data->shape : host::Cursor::Arrow);
    return old;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
    if (!track || !(track->dwFlags & TME_LEAVE)) return FALSE;
    State& s = S();
    // Cancelling takes effect only when the watch belongs to the same window, so one control
    // cannot drop another's.
    if (track->dwFlags & TME_CANCEL) {
        if (s.leaveWatch == track->hwndTrack) s.leaveWatch = nullptr;
        return TRUE;
    }
    if (!Find(track->hwndTrack)) return FALSE;
    s.leaveWatch = track->hwndTrack;
    return TRUE;
}

void user::ShowToolTip(HWND hwnd, const RECT& area, POINT at, const std::string& text) {
    Window* w = Find(hwnd);
    Window* top = TopLevelOf(w);
    if (!w || !top || !top->hostId || text.empty() || !IsShown(w)) {
        Host().HideToolTip();
        return;
    }
    // To the top-level window's client coordinates, cut to what the window shows.
    const RECT place = RectInTop(w);
    // For a control covering (10,20,110,70), an area of (90,0,130,20) shifts to (100,20,140,40)
    // and is cut to (100,20,110,40).
    RECT a = area;
    OffsetRect(&a, place.left, place.top);
    IntersectRect(&a, &a, &place);
    Host().ShowToolTip(top->hostId, host::Rect{a.left, a.top, a.right, a.bottom}, at.x + place.left,
                       at.y + place.top, ToUtf8(text));
}

void user::HideToolTip() { Host().HideToolTip(); }

// ---- default processing ------------------------------------------------------------------------

namespace {

LRESULT SetTextDefault(Window* w, LPCSTR text) {
    w->text = text ? text : "";
    if (!w->child && w->hostId) Host().SetTitle(w->hostId, ToUtf8(w->text));
    return TRUE;
}

LRESULT GetTextDefault(Window* w, WPARAM size, LPSTR buffer) {
    if (!buffer || size == 0) return 0;
    std::size_t n = std::min(w->text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, w->text.data(), n);
    buffer[n] = '\0';
    return static_cast<LRESULT>(n);
}

LRESULT SetIconDefault(Window* w, WPARAM which, HICON icon) {
    HICON& slot = which == ICON_BIG ? w->iconBig : w->iconSmall;
    HICON old = slot;
    slot = icon;
    // The host gets one icon, and the big one has priority: a small icon is passed on only while
    // no big one is set.
    if (!w->child && w->hostId && (which == ICON_BIG || !w->iconBig)) {
        if (IconData* d = FindIcon(icon); d && !d->pixels.empty()) {
            host::SurfaceView view{reinterpret_cast<const std::uint8_t*>(d->pixels.data()), d->width, d->height,
                                   d->width * 4};
            Host().SetIcon(w->hostId, view);
        }
    }
    return reinterpret_cast<LRESULT>(old);
}

}  // namespace

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WM_NCCREATE: return TRUE;
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // The empty pair is needed because BeginPaint validates the update region; left
            // invalid, the window would keep being asked to paint.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            // Zero reports that the background was not erased, leaving that to the window's own
            // painting.
            if (!w->cls->background) return 0;
            RECT r;
            GetClientRect(hwnd, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, w->cls->background);
            return 1;
        }
        case WM_ICONERASEBKGND: return 0;
        case WM_SETTEXT: return SetTextDefault(w, reinterpret_cast<LPCSTR>(lParam));
        case WM_GETTEXT: return GetTextDefault(w, wParam, reinterpret_cast<LPSTR>(lParam));
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
        case WM_SETICON: return SetIconDefault(w, wParam, reinterpret_cast<HICON>(lParam));
        case WM_SETFONT:
            w->font = reinterpret_cast<HFONT>(wParam);
            if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
        case WM_SYSKEYDOWN:
            // Bit 29 of lParam is set while Alt is down. The close command goes to the top-level,
            // so Alt+F4 works with the focus in any nested control.
            if (wParam == VK_F4 && (lParam & (1 << 29))) {
                Window* top = TopLevelOf(w);
                if (top) SendMessageA(top->handle, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_SYSCOMMAND:
            // The system uses the low four bits of the command internally, so they are masked off:
            // 0xF063 still matches SC_CLOSE, 0xF060.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE: SendMessageA(hwnd, WM_CLOSE, 0, 0); break;
                case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
                case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
                default: break;
            }
            return 0;
        case WM_SETCURSOR:
            if (w->child) {
                // The parent is asked first and a nonzero answer ends the matter. If that parent
                // also uses this default, the question climbs on to the top-level.
                if (Window* p = Find(w->parent); p && Call(p, WM_SETCURSOR, wParam, lParam)) return TRUE;
            }
            // The class cursor is the cursor window's own; a parent asked
            // on its child's behalf only gets the chance to override.
            if (reinterpret_cast<HWND>(wParam) == hwnd && LOWORD(static_cast<std::uintptr_t>(lParam)) == 1 /* HTCLIENT */) {
                HCURSOR c = w->cls->cursor;
                if (!c && !w->child) c = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
                if (c) {
                    SetCursor(c);
                    return TRUE;
                }
            }
            return FALSE;
        case WM_CONTEXTMENU:
        case WM_MOUSEWHEEL:
            if (w->child) {
                // Unhandled wheel and context menu messages climb one parent at a time until a
                // procedure handles them or the top-level returns 0.
                if (Window* p = Find(w->parent)) return Call(p, msg, wParam, lParam);
            }
            return 0;
        case WM_GETDLGCODE: return 0;
        case WM_QUERYDRAGICON: return 0;
        default: return 0;
    }
}

LRESULT DefDlgProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WM_CLOSE:
            // Closing a dialog is reported as a press of Cancel. The dialog's own command handler
            // decides whether it really goes away.
            SendMessageA(hwnd, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
            return 0;
        case WM_ERASEBKGND: {
            RECT r;
            GetClientRect(hwnd, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r,
                     reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1)));
            return 1;
        }
        // The id goes in the low word and a fixed marker in the high word, so id 1 becomes
        // 0x534B0001. IsDialogMessageA checks the marker to tell a real answer from the plain 0
        // that means no default button.
        case DM_GETDEFID:
            for (HWND c : w->children) {
                Window* k = Find(c);
                if (k && cp1251::EqualsIgnoreCase(k->cls->name, "BUTTON") && (k->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                    return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(k->id), 0x534B));
            }
            return 0;
        case WM_INITDIALOG: return TRUE;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// Turns Enter and Escape into button commands. TRUE means the message is used up and the caller
// should not dispatch it; every other key returns FALSE, as does a message for a window outside
// the dialog.
BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
    Window* d = Find(dialog);
    if (!d || !msg) return FALSE;
    Window* target = Find(msg->hwnd);
    if (!target || !IsDescendant(target, dialog)) return FALSE;
    bool key = msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE);
    bool ch = msg->message == WM_CHAR && (msg->wParam == '\r' || msg->wParam == 0x1B);
    if (!key && !ch) return FALSE;
    // The focused control is asked before the key is taken, so one that wants all keys, such as a
    // multi-line edit, still receives Enter and Escape.
    LRESULT code = Call(target, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if (code & DLGC_WANTALLKEYS) return FALSE;
    if (ch) return TRUE;  // the key itself was turned into a command already
    int id = IDCANCEL;
    if (msg->wParam == VK_RETURN) {
        id = IDOK;
        LRESULT def = Call(d, DM_GETDEFID, 0, 0);
        if (HIWORD(static_cast<std::uintptr_t>(def)) == 0x534B) id = LOWORD(static_cast<std::uintptr_t>(def));
        // Enter on a focused button presses that button, overriding the dialog's default.
        // Otherwise the default button is used, and IDOK if there is none.
        if (target != d && cp1251::EqualsIgnoreCase(target->cls->name, "BUTTON")) id = target->id;
    }
    SendMessageA(dialog, WM_COMMAND, MAKELONG(static_cast<WORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    return TRUE;
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    // The product is formed in 64 bits, so two large 32-bit factors cannot overflow before the
    // division.
    long long product = static_cast<long long>(number) * numerator;
    // Rounds half away from zero, as the original does.
    long long half = std::llabs(static_cast<long long>(denominator)) / 2;
    // Rounding works on magnitudes and the sign is put back afterwards. For -7 * 1 / 2 the
    // magnitude is 7 and half is 1, so (7 + 1) / 2 = 4 and the result is -4.
    bool negative = (product < 0) != (denominator < 0);
    long long q = (std::llabs(product) + half) / std::llabs(static_cast<long long>(denominator));
    long long result = negative ? -q : q;
    // A quotient that does not fit in an int returns -1, just as division by zero does, so callers
    // cannot tell either from a genuine -1.
    if (result > INT32_MAX || result < INT32_MIN) return -1;
    return static_cast<int>(result);
}

void SetDefaultMessageBoxCaption(const std::string& caption) { S().defaultCaption = caption; }

std::uint32_t user::HostWindowOf(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && !w->child ? w->hostId : 0;
}

void user::ResetForTests() {
    State& s = S();
    // Works on a copy, newest first, because each destruction edits the list. The desktop is not
    // in the list and so survives the reset.
    std::vector<HWND> tops = s.topLevels;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) DestroyWindow(*it);
    s.focus = s.capture = s.lastMouseTop = s.leaveWatch = nullptr;
    s.cursor = nullptr;
    ResetQueue();
    ResetResources();
}
