// CWnd: the object behind a window, message dispatch to virtual handlers,
// reflection of child notifications, and the DC wrappers.
#include <algorithm>
#include <unordered_map>

#include "framework/afxwin.h"
#include "platform/gdi/gdi_internal.h"

namespace {

std::unordered_map<HWND, CWnd*>& Permanent() {
    static std::unordered_map<HWND, CWnd*> map;
    return map;
}
std::unordered_map<HWND, std::unique_ptr<CWnd>>& Temporary() {
    static std::unordered_map<HWND, std::unique_ptr<CWnd>> map;
    return map;
}
std::unordered_map<HDC, std::unique_ptr<CDC>>& TemporaryDCs() {
    static std::unordered_map<HDC, std::unique_ptr<CDC>> map;
    return map;
}

// The window being created by CWnd::CreateEx, attached by the creation hook.
CWnd* g_creating = nullptr;

struct CurrentMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
CurrentMessage g_current;

class MessageScope {
public:
    MessageScope(UINT m, WPARAM w, LPARAM l) : saved_(g_current) { g_current = CurrentMessage{m, w, l}; }
    ~MessageScope() { g_current = saved_; }
    MessageScope(const MessageScope&) = delete;
    MessageScope& operator=(const MessageScope&) = delete;

private:
    CurrentMessage saved_;
};

const char* FrameworkClass() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = DefWindowProcA;
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.lpszClassName = "VelloraFrameworkWnd";
        RegisterClassA(&wc);
        registered = true;
    }
    return "VelloraFrameworkWnd";
}

void PurgeDeadTemporaries() {
    auto& temps = Temporary();
    if (temps.size() > 64) {
        for (auto it = temps.begin(); it != temps.end();)
            it = IsWindow(it->first) ? std::next(it) : temps.erase(it);
    }
    auto& dcs = TemporaryDCs();
    if (dcs.size() > 64) {
        for (auto it = dcs.begin(); it != dcs.end();)
            it = gdi_internal::IsDC(it->first) ? std::next(it) : dcs.erase(it);
    }
}

POINT PointOf(LPARAM lp) { return POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}; }

}  // namespace

void AttachWhileCreating(HWND hwnd);

void AttachWhileCreating(HWND hwnd) {
    CWnd* w = g_creating;
    if (!w) return;
    g_creating = nullptr;
    w->SubclassWindow(hwnd);
}

namespace {
// From the message's window out to its top-level window, each framework
// object gets its PreTranslateMessage.
bool WalkPreTranslate(MSG& m) {
    for (HWND h = m.hwnd; h; h = (GetWindowLongA(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr)
        if (CWnd* w = CWnd::FromHandlePermanent(h); w && w->PreTranslateMessage(&m)) return true;
    return false;
}

void InstallHook() {
    static bool installed = false;
    if (!installed) {
        user::SetCreateHook(AttachWhileCreating);
        user::SetPreTranslateHook(WalkPreTranslate);
        installed = true;
    }
}
}  // namespace

// ---- CDC ---------------------------------------------------------------------------------

CDC::~CDC() {
    if (m_owned && m_hDC) ::DeleteDC(m_hDC);
}

CDC* CDC::FromHandle(HDC dc) {
    if (!dc) return nullptr;
    PurgeDeadTemporaries();
    auto& dcs = TemporaryDCs();
    auto& slot = dcs[dc];
    if (!slot) slot = std::make_unique<CDC>(dc);
    return slot.get();
}

BOOL CDC::CreateCompatibleDC(CDC* other) {
    if (m_hDC) return FALSE;
    m_hDC = ::CreateCompatibleDC(other ? other->m_hDC : nullptr);
    m_owned = m_hDC != nullptr;
    return m_hDC ? TRUE : FALSE;
}

BOOL CDC::DeleteDC() {
    if (!m_hDC) return FALSE;
    BOOL ok = ::DeleteDC(m_hDC);
    m_hDC = nullptr;
    m_owned = false;
    return ok;
}

BOOL CDC::Attach(HDC dc) {
    if (m_hDC || !dc) return FALSE;
    m_hDC = dc;
    m_owned = true;
    return TRUE;
}

HDC CDC::Detach() {
    HDC dc = m_hDC;
    m_hDC = nullptr;
    m_owned = false;
    return dc;
}

void CDC::FillSolidRect(LPCRECT r, COLORREF color) {
    HBRUSH b = ::CreateSolidBrush(color);
    ::FillRect(m_hDC, r, b);
    ::DeleteObject(b);
}

CSize CDC::GetTextExtent(const std::string& text) const {
    SIZE s{};
    ::GetTextExtentPoint32A(m_hDC, text.c_str(), static_cast<int>(text.size()), &s);
    return CSize(s.cx, s.cy);
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() {
    if (m_hDC) ::EndPaint(m_hWnd, &m_ps);
    m_hDC = nullptr;
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::GetDC(m_hWnd); }

CClientDC::~CClientDC() {
    if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
    m_hDC = nullptr;
}

// ---- CWnd: lifetime ------------------------------------------------------------------------

CWnd::CWnd() { InstallHook(); }

CWnd::~CWnd() {
    if (!m_hWnd) return;
    HWND hwnd = m_hWnd;
    bool mine = !m_temporary && Permanent().count(hwnd) && Permanent()[hwnd] == this;
    // The object goes first, so that the window's last messages do not
    // reach a half-destroyed object.
    if (mine) {
        UnsubclassWindow();
        if (IsWindow(hwnd)) ::DestroyWindow(hwnd);
    }
    m_hWnd = nullptr;
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* param) {
    return CreateEx(0, className, windowName, style, rect, parent, id, param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, void* param) {
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr, id, param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int w, int h,
                    HWND parent, UINT id, void* param) {
    if (m_hWnd) return FALSE;
    InstallHook();
    g_creating = this;
    HWND hwnd = CreateWindowExA(exStyle, className ? className : FrameworkClass(), windowName ? windowName : "",
                                style, x, y, w, h, parent,
                                reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, param);
    if (g_creating == this) g_creating = nullptr;
    if (!hwnd) return FALSE;
    if (m_hWnd != hwnd) SubclassWindow(hwnd);  // the class refused the hook (never in practice)
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    if (m_hWnd || !IsWindow(hwnd) || Permanent().count(hwnd)) return FALSE;
    m_hWnd = hwnd;
    Permanent()[hwnd] = this;
    Temporary().erase(hwnd);
    auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC));
    if (current != FrameworkWndProc) {
        m_pfnSuper = current;
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FrameworkWndProc));
    }
    return TRUE;
}

HWND CWnd::UnsubclassWindow() {
    HWND hwnd = m_hWnd;
    if (!hwnd) return nullptr;
    if (m_pfnSuper && IsWindow(hwnd)) SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    auto it = Permanent().find(hwnd);
    if (it != Permanent().end() && it->second == this) Permanent().erase(it);
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (!parent) return FALSE;
    return SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

BOOL CWnd::Attach(HWND hwnd) {
    if (m_hWnd || !IsWindow(hwnd) || Permanent().count(hwnd)) return FALSE;
    m_hWnd = hwnd;
    Permanent()[hwnd] = this;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hwnd = m_hWnd;
    if (!hwnd) return nullptr;
    auto it = Permanent().find(hwnd);
    if (it != Permanent().end() && it->second == this) Permanent().erase(it);
    m_hWnd = nullptr;
    return hwnd;
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    auto it = Permanent().find(hwnd);
    return it == Permanent().end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    if (CWnd* w = FromHandlePermanent(hwnd)) return w;
    PurgeDeadTemporaries();
    auto& slot = Temporary()[hwnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hwnd;
        slot->m_temporary = true;
    }
    return slot.get();
}

void CWnd::PostNcDestroy() {}

// ---- CWnd: dispatch ------------------------------------------------------------------------------

LRESULT FrameworkWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWnd* w = CWnd::FromHandlePermanent(hwnd);
    if (!w) return DefWindowProcA(hwnd, msg, wParam, lParam);
    LRESULT result = w->WindowProc(msg, wParam, lParam);
    if (msg == WM_NCDESTROY && CWnd::FromHandlePermanent(hwnd) == w) {
        // The window is gone: the object lets go of it.
        w->m_pfnSuper = nullptr;
        Permanent().erase(hwnd);
        w->m_hWnd = nullptr;
        w->PostNcDestroy();
    }
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() { return DefWindowProc(g_current.message, g_current.wParam, g_current.lParam); }

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    MessageScope scope(message, wParam, lParam);
    switch (message) {
        case WM_CREATE: return OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));
        case WM_PAINT: OnPaint(); return 0;
        case WM_ERASEBKGND: {
            CDC dc(reinterpret_cast<HDC>(wParam));
            BOOL r = OnEraseBkgnd(&dc);
            dc.Detach();
            return r;
        }
        case WM_SHOWWINDOW: OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)); return 0;
        case WM_CLOSE: OnClose(); return 0;
        case WM_DESTROY: OnDestroy(); return 0;
        case WM_TIMER: OnTimer(wParam); return 0;
        case WM_MOUSEMOVE: OnMouseMove(static_cast<UINT>(wParam), PointOf(lParam)); return 0;
        case WM_LBUTTONDOWN: OnLButtonDown(static_cast<UINT>(wParam), PointOf(lParam)); return 0;
        case WM_LBUTTONUP: OnLButtonUp(static_cast<UINT>(wParam), PointOf(lParam)); return 0;
        case WM_LBUTTONDBLCLK: OnLButtonDblClk(static_cast<UINT>(wParam), PointOf(lParam)); return 0;
        case WM_RBUTTONDOWN: OnRButtonDown(static_cast<UINT>(wParam), PointOf(lParam)); return 0;
        case WM_RBUTTONUP: OnRButtonUp(static_cast<UINT>(wParam), PointOf(lParam)); return 0;
        case WM_MOUSEWHEEL:
            return OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), PointOf(lParam));
        case WM_CONTEXTMENU: OnContextMenu(FromHandle(reinterpret_cast<HWND>(wParam)), PointOf(lParam)); return 0;
        case WM_COMMAND: {
            if (HWND control = reinterpret_cast<HWND>(lParam)) {
                LRESULT r = 0;
                if (CWnd* child = FromHandlePermanent(control); child && child->OnChildNotify(message, wParam, lParam, &r))
                    return r;
            }
            if (OnCommand(wParam, lParam)) return 0;
            return Default();
        }
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            LRESULT r = 0;
            if (header) {
                if (CWnd* child = FromHandlePermanent(header->hwndFrom);
                    child && child->OnChildNotify(message, wParam, lParam, &r))
                    return r;
            }
            r = 0;
            if (OnNotify(wParam, lParam, &r)) return r;
            return Default();
        }
        case WM_VSCROLL:
        case WM_HSCROLL: {
            HWND bar = reinterpret_cast<HWND>(lParam);
            if (bar) {
                LRESULT r = 0;
                if (CWnd* child = FromHandlePermanent(bar); child && child->OnChildNotify(message, wParam, lParam, &r))
                    return r;
            }
            if (message == WM_VSCROLL)
                OnVScroll(LOWORD(wParam), HIWORD(wParam), FromHandle(bar));
            else
                OnHScroll(LOWORD(wParam), HIWORD(wParam), FromHandle(bar));
            return 0;
        }
        case WM_QUERYDRAGICON: return reinterpret_cast<LRESULT>(OnQueryDragIcon());
        case WM_SETCURSOR:
            return OnSetCursor(FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(static_cast<std::uintptr_t>(lParam)),
                               HIWORD(static_cast<std::uintptr_t>(lParam)));
        case WM_SIZE:
            OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                   HIWORD(static_cast<std::uintptr_t>(lParam)));
            return 0;
        case WM_MOVE: OnMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
        case WM_KEYDOWN:
            OnKeyDown(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                      HIWORD(static_cast<std::uintptr_t>(lParam)));
            return 0;
        case WM_KEYUP:
            OnKeyUp(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                    HIWORD(static_cast<std::uintptr_t>(lParam)));
            return 0;
        case WM_CHAR:
            OnChar(static_cast<UINT>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                   HIWORD(static_cast<std::uintptr_t>(lParam)));
            return 0;
        case WM_SETFOCUS: OnSetFocus(FromHandle(reinterpret_cast<HWND>(wParam))); return 0;
        case WM_KILLFOCUS: OnKillFocus(FromHandle(reinterpret_cast<HWND>(wParam))); return 0;
        case WM_SYSCOMMAND: OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;
        case WM_CAPTURECHANGED: OnCaptureChanged(FromHandle(reinterpret_cast<HWND>(lParam))); return 0;
        default: return DefWindowProc(message, wParam, lParam);
    }
}

int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnMouseMove(UINT, POINT) { Default(); }
void CWnd::OnLButtonDown(UINT, POINT) { Default(); }
void CWnd::OnLButtonUp(UINT, POINT) { Default(); }
void CWnd::OnLButtonDblClk(UINT, POINT) { Default(); }
void CWnd::OnRButtonDown(UINT, POINT) { Default(); }
void CWnd::OnRButtonUp(UINT, POINT) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, POINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnContextMenu(CWnd*, POINT) { Default(); }
BOOL CWnd::OnCommand(WPARAM, LPARAM) { return FALSE; }
BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }
void CWnd::OnVScroll(UINT, UINT, CWnd*) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CWnd*) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }

// ---- CWnd: helpers ---------------------------------------------------------------------------------

std::string CWnd::GetWindowText() const {
    int length = static_cast<int>(::SendMessageA(m_hWnd, WM_GETTEXTLENGTH, 0, 0));
    std::string text(static_cast<std::size_t>(std::max(0, length)) + 1, '\0');
    int got = ::GetWindowTextA(m_hWnd, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(0, got)));
    return text;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
    DWORD style = GetStyle();
    DWORD next = (style & ~remove) | add;
    if (next == style) return FALSE;
    ::SetWindowLongA(m_hWnd, GWL_STYLE, static_cast<LONG>(next));
    if (swpFlags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | swpFlags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
    DWORD style = GetExStyle();
    DWORD next = (style & ~remove) | add;
    if (next == style) return FALSE;
    ::SetWindowLongA(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(next));
    if (swpFlags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | swpFlags);
    return TRUE;
}

void CWnd::ClientToScreen(RECT* r) const {
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ::ClientToScreen(m_hWnd, &a);
    ::ClientToScreen(m_hWnd, &b);
    *r = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::ScreenToClient(RECT* r) const {
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ::ScreenToClient(m_hWnd, &a);
    ::ScreenToClient(m_hWnd, &b);
    *r = RECT{a.x, a.y, b.x, b.y};
}

CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }

int CWnd::ReleaseDC(CDC* dc) {
    if (!dc) return 0;
    HDC h = dc->m_hDC;
    TemporaryDCs().erase(h);
    return ::ReleaseDC(m_hWnd, h);
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
    RECT area;
    HWND owner = alternateOwner ? alternateOwner->m_hWnd : ::GetParent(m_hWnd);
    if (!owner || !::GetWindowRect(owner, &area)) ::GetWindowRect(::GetDesktopWindow(), &area);
    RECT mine;
    ::GetWindowRect(m_hWnd, &mine);
    int w = mine.right - mine.left, h = mine.bottom - mine.top;
    int x = area.left + (area.right - area.left - w) / 2, y = area.top + (area.bottom - area.top - h) / 2;
    if (GetStyle() & WS_CHILD) {
        POINT p{x, y};
        ::ScreenToClient(::GetParent(m_hWnd), &p);
        x = p.x, y = p.y;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

BOOL CWnd::GetScrollInfo(int bar, SCROLLINFO* info, UINT mask) const {
    if (!info) return FALSE;
    info->fMask = mask;
    return ::GetScrollInfo(m_hWnd, bar, info);
}

int CWnd::GetScrollLimit(int bar) const {
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    if (!::GetScrollInfo(m_hWnd, bar, &info)) return 0;
    int limit = info.nMax;
    if (info.nPage > 0) limit -= static_cast<int>(info.nPage) - 1;
    return limit;
}
