// The message queue: posted messages, host input turned into window
// messages, WM_PAINT for windows with something to paint and WM_TIMER, in
// this order; the timers on the host clock; the modal loops.
//
// Host input is kept raw until it is taken, so that it is routed with the
// capture and focus in effect at that moment (a button-down handler that
// takes the capture receives the button-up that was already queued).
//
// Timers are kept per (window, id). Taking a WM_TIMER re-arms its timer from
// the current time, so expiries that piled up while the thread was busy
// merge into one message. The message is made when it is taken, so a timer
// killed or re-armed by any handler takes effect for every later message.
#include <algorithm>
#include <deque>

#include "platform/foreign/foreign.h"
#include "platform/user/user_internal.h"

using namespace user_internal;

namespace {

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    std::uint64_t due = 0;
    std::uint64_t seq = 0;
    TIMERPROC proc = nullptr;
};

// Shortest period, as on the original platform: a 0 ms timer would
// otherwise keep the queue busy for ever.
constexpr UINT kMinimumElapse = 10;
constexpr std::uint64_t kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;

struct Queue {
    std::deque<MSG> posted;
    std::deque<host::InputEvent> input;
    std::vector<Timer> timers;
    std::uint64_t timerSeq = 0;
    UINT_PTR nextThreadTimer = 1;
    bool quit = false;
    int quitCode = 0;
    // Key and button state from the last input.
    unsigned keyFlags = 0;
    bool altDown = false;
    POINT cursorScreen{0, 0};
    // Double-click synthesis for hosts that deliver only presses.
    HWND lastClickWindow = nullptr;
    std::uint64_t lastClickTime = 0;
    POINT lastClickPoint{0, 0};
    bool lastClickValid = false;
};

Queue& Q() {
    static Queue q;
    return q;
}

std::uint64_t Now() { return Host().NowMs(); }

class Sink : public host::EventSink {
public:
    void OnHostInput(const host::InputEvent& event) override { Q().input.push_back(event); }
};

bool Matches(HWND filter, UINT min, UINT max, const MSG& m) {
    if (filter && m.hwnd != filter) {
        // A filter window also takes its children's messages.
        Window* w = Find(m.hwnd);
        bool descendant = false;
        for (; w; w = w->child ? Find(w->parent) : nullptr)
            if (w->handle == filter) descendant = true;
        if (!descendant) return false;
    }
    if (min == 0 && max == 0) return true;
    return m.message >= min && m.message <= max;
}

bool IsMouse(host::InputKind k) {
    using K = host::InputKind;
    return k == K::MouseMove || k == K::LButtonDown || k == K::LButtonUp || k == K::LButtonDblClk ||
           k == K::RButtonDown || k == K::RButtonUp;
}

Window* TopOfHost(host::WindowId id) {
    for (HWND t : S().topLevels)
        if (Window* w = Find(t); w && w->hostId == id) return w;
    return nullptr;
}

// The deepest visible, enabled child under a point (client coordinates of
// w); the point is converted to that window's client coordinates.
Window* HitTest(Window* w, POINT& p) {
    for (bool descended = true; descended;) {
        descended = false;
        for (auto c = w->children.rbegin(); c != w->children.rend(); ++c) {
            Window* k = Find(*c);
            if (!k || !k->visible || !k->enabled || k->transparentToMouse || !PtInRect(&k->rect, p)) continue;
            POINT local{p.x - k->rect.left, p.y - k->rect.top};
            if (k->region && !PtInRegion(k->region, local.x, local.y)) continue;
            p = local;
            w = k;
            descended = true;
            break;
        }
    }
    return w;
}

POINT TopToClient(Window* top, Window* target, POINT p) {
    RECT place = RectInTop(target);
    (void)top;
    return POINT{p.x - place.left, p.y - place.top};
}

// Turns the input at the front of the queue into a message. Returns false
// when it makes none (state changes only, or dropped input).
bool Convert(const host::InputEvent& e, MSG* out) {
    using K = host::InputKind;
    State& s = S();
    Queue& q = Q();
    Window* top = TopOfHost(e.window);
    if (!top || top->destroying) return false;
    MSG m;
    m.time = static_cast<DWORD>(Now());
    switch (e.kind) {
        case K::Close:
            m.hwnd = top->handle;
            m.message = WM_CLOSE;
            *out = m;
            return true;
        case K::Media:
            m.hwnd = top->handle;
            m.message = WM_HOST_MEDIA;
            m.wParam = e.key;
            m.lParam = e.x;
            *out = m;
            return true;
        case K::Accessible:
            m.hwnd = top->handle;
            m.message = WM_HOST_ACCESSIBLE;
            m.wParam = e.key;
            m.lParam = static_cast<LPARAM>((static_cast<std::int64_t>(e.y) * 256) | (e.x & 0xFF));
            *out = m;
            return true;
        case K::Exposed:
            AddRect(top->pendingPresent, RECT{0, 0, top->surfaceWidth, top->surfaceHeight});
            return false;
        case K::Minimized:
            if (!top->minimized) {
                top->minimized = true;
                Call(top, WM_SIZE, 1, 0);
            }
            return false;
        case K::Restored:
            if (top->minimized) {
                top->minimized = false;
                AddUpdate(top, RECT{0, 0, top->surfaceWidth, top->surfaceHeight}, true);
                Call(top, WM_SIZE, 0, MAKELPARAM(top->surfaceWidth, top->surfaceHeight));
            }
            return false;
        case K::Moved:
            if (!top->minimized && (top->rect.left != e.x || top->rect.top != e.y)) {
                OffsetRect(&top->rect, e.x - top->rect.left, e.y - top->rect.top);
                Call(top, WM_MOVE, 0, MAKELPARAM(e.x, e.y));
            }
            return false;
        case K::FocusIn: {
            Window* f = Find(s.focus);
            if (!f || TopLevelOf(f) != top) SetFocus(top->handle);
            return false;
        }
        case K::FocusOut:
            if (Window* f = Find(s.focus); f && TopLevelOf(f) == top) SetFocus(nullptr);
            return false;
        case K::KeyDown:
        case K::KeyUp:
        case K::Char: {
            // A disabled window (the owner of a modal dialog) takes no input.
            if (!top->enabled) return false;
            q.keyFlags = (q.keyFlags & (MK_LBUTTON | MK_RBUTTON)) | (e.keyFlags & (MK_SHIFT | MK_CONTROL));
            q.altDown = e.altDown;
            Window* f = Find(s.focus);
            Window* target = f && TopLevelOf(f) == top ? f : top;
            m.hwnd = target->handle;
            if (e.kind == K::Char) {
                m.message = WM_CHAR;
                m.wParam = e.ch;
                m.lParam = 1;
            } else {
                bool down = e.kind == K::KeyDown;
                bool sys = e.altDown;
                m.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
                m.wParam = e.key;
                m.lParam = 1 | (sys ? (1 << 29) : 0) | (down ? 0 : (3 << 30));
            }
            *out = m;
            return true;
        }
        case K::Wheel: {
            // To the window under the pointer (the tree scrolls without
            // taking the focus), screen coordinates as the platform's.
            POINT p{e.x, e.y};
            if (!s.capture && top->region && !PtInRegion(top->region, p.x, p.y)) return false;
            if (!top->enabled) return false;
            Window* target = HitTest(top, p);
            m.hwnd = target->handle;
            m.message = WM_MOUSEWHEEL;
            m.wParam = static_cast<WPARAM>(MAKELONG(static_cast<WORD>(e.keyFlags & 0xFFFF), static_cast<WORD>(static_cast<short>(e.wheelDelta))));
            m.lParam = MAKELPARAM(e.x + top->rect.left, e.y + top->rect.top);
            m.pt = POINT{e.x + top->rect.left, e.y + top->rect.top};
            *out = m;
            return true;
        }
        case K::ContextMenu: {
            POINT screen{e.x, e.y};
            POINT p{e.x - top->rect.left, e.y - top->rect.top};
            if (!s.capture && top->region && !PtInRegion(top->region, p.x, p.y)) return false;
            if (!s.capture && !top->enabled) return false;
            Window* target = Find(s.capture) ? Find(s.capture) : HitTest(top, p);
            m.hwnd = target->handle;
            m.message = WM_CONTEXTMENU;
            m.wParam = reinterpret_cast<WPARAM>(target->handle);
            m.lParam = MAKELPARAM(screen.x, screen.y);
            m.pt = screen;
            *out = m;
            return true;
        }
        default: break;
    }
    if (!IsMouse(e.kind)) return false;
    // Mouse input: outside the window's shape it belongs to nobody, unless a
    // window holds the capture.
    Window* capture = Find(s.capture);
    if (!capture && top->region && !PtInRegion(top->region, e.x, e.y)) return false;
    if (!capture && !top->enabled) return false;
    POINT p{e.x, e.y};
    Window* target;
    if (capture) {
        target = capture;
        p = TopToClient(top, capture, POINT{e.x + top->rect.left - TopLevelOf(capture)->rect.left,
                                            e.y + top->rect.top - TopLevelOf(capture)->rect.top});
    } else {
        target = HitTest(top, p);
    }
    q.keyFlags = e.keyFlags;
    q.cursorScreen = POINT{e.x + top->rect.left, e.y + top->rect.top};
    s.lastMouseTop = top->handle;
    if (s.leaveWatch && s.leaveWatch != target->handle) {
        PostMessageA(s.leaveWatch, WM_MOUSELEAVE, 0, 0);
        s.leaveWatch = nullptr;
    }
    m.hwnd = target->handle;
    m.wParam = e.keyFlags;
    m.lParam = MAKELPARAM(p.x, p.y);
    m.pt = q.cursorScreen;
    bool dblclks = (target->cls->style & CS_DBLCLKS) != 0;
    switch (e.kind) {
        case K::MouseMove:
            m.message = WM_MOUSEMOVE;
            if (!capture) {
                Call(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target->handle), MAKELPARAM(1, WM_MOUSEMOVE));
                if (!Find(m.hwnd)) return false;
            }
            break;
        case K::LButtonDown: {
            m.message = WM_LBUTTONDOWN;
            std::uint64_t now = Now();
            if (q.lastClickValid && q.lastClickWindow == target->handle && now - q.lastClickTime <= kDoubleClickMs &&
                std::abs(q.lastClickPoint.x - m.pt.x) <= kDoubleClickDistance &&
                std::abs(q.lastClickPoint.y - m.pt.y) <= kDoubleClickDistance && dblclks) {
                m.message = WM_LBUTTONDBLCLK;
                q.lastClickValid = false;
            } else {
                q.lastClickValid = true;
                q.lastClickWindow = target->handle;
                q.lastClickTime = now;
                q.lastClickPoint = m.pt;
            }
            m.wParam |= MK_LBUTTON;
            break;
        }
        case K::LButtonDblClk:
            m.message = dblclks ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
            q.lastClickValid = false;
            m.wParam |= MK_LBUTTON;
            break;
        case K::LButtonUp:
            m.message = WM_LBUTTONUP;
            m.wParam &= ~MK_LBUTTON;
            break;
        case K::RButtonDown:
            m.message = WM_RBUTTONDOWN;
            m.wParam |= MK_RBUTTON;
            break;
        case K::RButtonUp:
            m.message = WM_RBUTTONUP;
            m.wParam &= ~MK_RBUTTON;
            break;
        default: return false;
    }
    if (m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONDBLCLK || m.message == WM_RBUTTONDOWN) {
        // A click brings the window to the front and gives it the focus when
        // nothing inside it has the focus.
        Window* f = Find(s.focus);
        if (!f || TopLevelOf(f) != top) SetFocus(top->handle);
    }
    *out = m;
    return true;
}

const Timer* DueTimer(HWND filter, UINT min, UINT max) {
    std::uint64_t now = Now();
    const Timer* best = nullptr;
    for (const Timer& t : Q().timers) {
        if (t.due > now) continue;
        MSG probe;
        probe.hwnd = t.hwnd;
        probe.message = WM_TIMER;
        if (!Matches(filter, min, max, probe)) continue;
        if (!best || t.due < best->due || (t.due == best->due && t.seq < best->seq)) best = &t;
    }
    return best;
}

// One message if there is one, without waiting.
bool Take(MSG* out, HWND filter, UINT min, UINT max, bool remove) {
    Queue& q = Q();
    for (auto it = q.posted.begin(); it != q.posted.end();) {
        if (it->hwnd && !Find(it->hwnd)) {  // its window is gone
            it = q.posted.erase(it);
            continue;
        }
        if (Matches(filter, min, max, *it)) {
            *out = *it;
            if (remove) q.posted.erase(it);
            return true;
        }
        ++it;
    }
    if (q.quit && !filter) {
        MSG m;
        m.message = WM_QUIT;
        m.wParam = static_cast<WPARAM>(q.quitCode);
        *out = m;
        if (remove) q.quit = false;
        return true;
    }
    while (!q.input.empty()) {
        host::InputEvent e = q.input.front();
        MSG m;
        // Converting has effects (routing state), so input is taken even
        // when only peeked: it then waits as a posted message in front.
        q.input.pop_front();
        if (!Convert(e, &m)) continue;
        if (!remove || !Matches(filter, min, max, m)) {
            q.posted.push_front(m);
            if (!Matches(filter, min, max, m)) break;
            *out = m;
            return true;
        }
        *out = m;
        return true;
    }
    if (Window* w = FindPaintable()) {
        MSG m;
        m.hwnd = w->handle;
        m.message = WM_PAINT;
        if (Matches(filter, min, max, m)) {
            *out = m;
            return true;
        }
    }
    FlushPresents();
    if (const Timer* t = DueTimer(filter, min, max)) {
        MSG m;
        m.hwnd = t->hwnd;
        m.message = WM_TIMER;
        m.wParam = t->id;
        m.lParam = reinterpret_cast<LPARAM>(t->proc);
        m.time = static_cast<DWORD>(Now());
        if (remove) {
            Timer* mut = const_cast<Timer*>(t);
            mut->due = Now() + mut->elapse;
        }
        *out = m;
        return true;
    }
    return false;
}

std::uint64_t NextDeadline() {
    std::uint64_t next = host::kNoDeadline;
    for (const Timer& t : Q().timers) next = std::min(next, t.due);
    return next;
}

void Wait() {
    FlushPresents();
    Host().WaitForEvents(NextDeadline());
}

void DispatchWithDialogs(MSG& m) {
    if (user::PreTranslate(m)) return;
    // Enter and Esc of a dialog become its commands.
    if (Window* w = Find(m.hwnd)) {
        Window* top = TopLevelOf(w);
        if (top && top->cls && top->cls->name == "#32770" && IsDialogMessageA(top->handle, &m)) return;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
}

}  // namespace

namespace user_internal {

namespace {
host::Host* g_sinkInstalledOn = nullptr;
}

void InstallSink() {
    static Sink sink;
    host::Host* h = &Host();
    if (g_sinkInstalledOn != h) {
        h->SetEventSink(&sink);
        g_sinkInstalledOn = h;
    }
}

void RemoveTimersOf(HWND hwnd) {
    std::erase_if(Q().timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

void ResetQueue() {
    Queue& q = Q();
    q.posted.clear();
    q.input.clear();
    q.timers.clear();
    q.quit = false;
    q.keyFlags = 0;
    q.altDown = false;
    q.lastClickValid = false;
    // The next host may live where the last one did.
    g_sinkInstalledOn = nullptr;
}

}  // namespace user_internal

// ---- messages -----------------------------------------------------------------------------

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (foreign::IsForeignWindow(hwnd)) return foreign::Send(hwnd, msg, wParam, lParam);
    Window* w = Find(hwnd);
    if (!w) return 0;
    return Call(w, msg, wParam, lParam);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd && !Find(hwnd)) return FALSE;
    MSG m;
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = static_cast<DWORD>(Now());
    Q().posted.push_back(m);
    Host().Wake();
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    Q().quit = true;
    Q().quitCode = exitCode;
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) return -1;
    InstallSink();
    while (!Take(msg, hwnd, filterMin, filterMax, true)) Wait();
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (!msg) return FALSE;
    InstallSink();
    return Take(msg, hwnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) {
    // The hosts deliver characters themselves (cp1251 bytes), so there is
    // nothing to translate.
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    Window* w = Find(msg->hwnd);
    if (!w) return 0;
    return Call(w, msg->message, msg->wParam, msg->lParam);
}

// ---- timers ------------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    if (hwnd && !Find(hwnd)) return 0;
    Queue& q = Q();
    if (!hwnd) id = q.nextThreadTimer++;
    UINT elapse = std::max(elapseMs, kMinimumElapse);
    for (Timer& t : q.timers) {
        if (t.hwnd == hwnd && t.id == id) {
            // Re-arming restarts the period from now.
            t.elapse = elapse;
            t.due = Now() + elapse;
            t.proc = proc;
            return hwnd ? 1 : id;
        }
    }
    Timer t;
    t.hwnd = hwnd;
    t.id = id;
    t.elapse = elapse;
    t.due = Now() + elapse;
    t.seq = q.timerSeq++;
    t.proc = proc;
    q.timers.push_back(t);
    return hwnd ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto& timers = Q().timers;
    auto before = timers.size();
    std::erase_if(timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    return timers.size() != before ? TRUE : FALSE;
}

// ---- input state ---------------------------------------------------------------------------------

short GetKeyState(int key) {
    const Queue& q = Q();
    bool down = false;
    switch (key) {
        case VK_SHIFT: down = (q.keyFlags & MK_SHIFT) != 0; break;
        case VK_CONTROL: down = (q.keyFlags & MK_CONTROL) != 0; break;
        case VK_MENU: down = q.altDown; break;
        case 0x01: down = (q.keyFlags & MK_LBUTTON) != 0; break;  // VK_LBUTTON
        case 0x02: down = (q.keyFlags & MK_RBUTTON) != 0; break;  // VK_RBUTTON
        default: break;
    }
    return down ? static_cast<short>(0x8000) : 0;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    *point = Q().cursorScreen;
    return TRUE;
}

// ---- loops -------------------------------------------------------------------------------------------

bool user::RunModalLoop(const std::function<bool()>& done) {
    InstallSink();
    while (!done()) {
        MSG m;
        if (Take(&m, nullptr, 0, 0, true)) {
            if (m.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(m.wParam));
                return false;
            }
            DispatchWithDialogs(m);
            continue;
        }
        Wait();
    }
    return true;
}

void user::PumpPending() {
    InstallSink();
    // What was drawn is shown before the host may paint from the surface.
    FlushPresents();
    // Let the host hand over what is due now, without moving its clock.
    Host().WaitForEvents(Now());
    for (;;) {
        MSG m;
        if (Take(&m, nullptr, 0, 0, true)) {
            if (m.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(m.wParam));
                break;
            }
            DispatchWithDialogs(m);
            continue;
        }
        std::size_t before = Q().input.size();
        Host().WaitForEvents(Now());
        if (Q().input.size() == before && Q().posted.empty()) break;
    }
    FlushPresents();
}
