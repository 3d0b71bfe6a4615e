// CWinApp with the profile functions, the program's entry, CMenu and the
// thin control wrappers.
#include <cstring>

#include "framework/afxwin.h"
#include "framework/profile.h"
#include "platform/kernel/kernel.h"

namespace {
// Set by the CWinApp constructor, so the object constructed last is the current one; it is null
// before the first is built and after the current one is destroyed.
CWinApp* g_app = nullptr;

// The executable's file name without folder and extension (cp1251).
std::string ExecutableName() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // The string takes its length from n, so a result of 0 gives an empty name.
    std::string p(path, n);
    std::size_t slash = p.find_last_of("\\/");
    if (slash != std::string::npos) p = p.substr(slash + 1);
    std::size_t dot = p.rfind('.');
    // Only the last extension goes, and a leading dot is not taken for one: "a.b.exe" becomes
    // "a.b", while ".tool" stays whole.
    if (dot != std::string::npos && dot > 0) p = p.substr(0, dot);
    return p;
}
}  // namespace

CWinApp::CWinApp(LPCSTR appName) {
    if (appName) {
        // The name is copied first, so m_pszAppName does not depend on the caller's buffer.
        m_appName = appName;
        m_pszAppName = m_appName.c_str();
    }
    g_app = this;
}

CWinApp::~CWinApp() {
    // Destroying an older object must not unregister a newer one that has taken its place.
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run() {
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) {
        // A message handled here skips both the dialog keys and the dispatch below.
        if (user::PreTranslate(m)) continue;
        // The message may be for a control, so the climb through WS_CHILD windows finds the
        // enclosing top-level window, the one to test for being a dialog.
        HWND top = m.hwnd;
        while (top && (GetWindowLongA(top, GWL_STYLE) & WS_CHILD)) top = GetParent(top);
        char cls[16] = {};
        if (top) GetClassNameA(top, cls, sizeof cls);
        // "#32770" is the system's dialog class. IsDialogMessageA does its own translating and
        // dispatching, so going on after TRUE would process the message twice.
        if (top && std::strcmp(cls, "#32770") == 0 && IsDialogMessageA(top, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    // GetMessageA returned 0 for WM_QUIT, whose wParam carries the exit code.
    return static_cast<int>(m.wParam);
}

// Names come from the executable on first need, not in the constructor: the
// application object is static and is built before main.
static void EnsureNames(CWinApp& app, std::string& appName, std::string& exeName, std::string& profileName) {
    // Only null pointers are filled, so names set earlier by the application stay. The strings
    // passed in must outlive the pointers stored in app. The executable name comes first because
    // the application name falls back to it.
    if (!app.m_pszExeName) {
        exeName = ExecutableName();
        app.m_pszExeName = exeName.c_str();
    }
    if (!app.m_pszAppName) {
        appName = app.m_pszExeName;
        app.m_pszAppName = appName.c_str();
    }
    if (!app.m_pszProfileName) {
        profileName = profile::DefaultProfileName();
        app.m_pszProfileName = profileName.c_str();
    }
}

std::string CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) {
    EnsureNames(*this, m_appName, m_exeName, m_profileName);
    return profile::GetString(m_pszRegistryKey, m_pszProfileName, section, entry, defaultValue ? defaultValue : "");
}

BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) {
    EnsureNames(*this, m_appName, m_exeName, m_profileName);
    return profile::WriteString(m_pszRegistryKey, m_pszProfileName, section, entry, value) ? TRUE : FALSE;
}

UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) {
    EnsureNames(*this, m_appName, m_exeName, m_profileName);
    // A negative value wraps in the unsigned result: -1 returns as 4294967295, and a cast to int
    // restores it.
    return static_cast<UINT>(profile::GetInt(m_pszRegistryKey, m_pszProfileName, section, entry, defaultValue));
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int value) {
    EnsureNames(*this, m_appName, m_exeName, m_profileName);
    return profile::WriteInt(m_pszRegistryKey, m_pszProfileName, section, entry, value) ? TRUE : FALSE;
}

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

int RunApplication(CWinApp& app) {
    // Static, because app keeps pointers into these strings after this function returns.
    static std::string appName, exeName, profileName;
    EnsureNames(app, appName, exeName, profileName);
    SetDefaultMessageBoxCaption(app.m_pszAppName);
    // ExitInstance runs even when InitInstance returns FALSE and the loop is skipped; Run's result
    // is not used.
    if (app.InitInstance()) app.Run();
    return app.ExitInstance();
}

int AfxMessageBox(const std::string& text, UINT type) {
    CWnd* main = AfxGetMainWnd();
    return MessageBoxA(main ? main->m_hWnd : nullptr, text.c_str(), nullptr, type);
}

// ---- CMenu -------------------------------------------------------------------------------------

CMenu::~CMenu() {
    // The cached sub-menu wrappers are destroyed after this body; they do not own their handles,
    // so they destroy no menu.
    if (m_owned && m_hMenu) ::DestroyMenu(m_hMenu);
}

BOOL CMenu::LoadMenu(UINT resourceId) {
    // A menu already held is never overwritten, which would lose its handle.
    if (m_hMenu) return FALSE;
    m_hMenu = ::LoadMenuA(nullptr, MAKEINTRESOURCEA(static_cast<int>(resourceId)));
    m_owned = m_hMenu != nullptr;
    return m_hMenu ? TRUE : FALSE;
}

BOOL CMenu::CreatePopupMenu() {
    if (m_hMenu) return FALSE;
    m_hMenu = ::CreatePopupMenu();
    m_owned = m_hMenu != nullptr;
    return m_hMenu ? TRUE : FALSE;
}

CMenu* CMenu::GetSubMenu(int position) {
    HMENU sub = ::GetSubMenu(m_hMenu, position);
    if (!sub) return nullptr;
    auto& slot = m_subMenus[position];
    // The wrapper is reused while the position still has the same handle. Otherwise it is
    // replaced, and a pointer returned earlier for that position becomes invalid.
    if (!slot || slot->m_hMenu != sub) {
        slot = std::make_unique<CMenu>();
        slot->m_hMenu = sub;
        slot->m_owned = false;
    }
    return slot.get();
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect) {
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
}

BOOL CMenu::DestroyMenu() {
    if (!m_hMenu) return FALSE;
    for (auto& [pos, sub] : m_subMenus) {
        (void)pos;
        sub->m_hMenu = nullptr;
    }
    m_subMenus.clear();
    // This destroys the sub-menus too, so their wrappers are dropped first. m_owned is not
    // consulted here, only in the destructor.
    BOOL ok = ::DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
    m_owned = false;
    return ok;
}

BOOL CMenu::Attach(HMENU menu) {
    if (m_hMenu || !menu) return FALSE;
    m_hMenu = menu;
    // Ownership passes to this object, whose destructor destroys the menu unless Detach is called
    // first.
    m_owned = true;
    return TRUE;
}

HMENU CMenu::Detach() {
    HMENU h = m_hMenu;
    m_hMenu = nullptr;
    m_owned = false;
    // Pointers obtained from GetSubMenu end here, though the sub-menus themselves live on with the
    // returned handle.
    m_subMenus.clear();
    return h;
}

// ---- controls -------------------------------------------------------------------------------------

BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // WS_CHILD is added here, so callers pass only the remaining styles.
    return CWnd::Create("STATIC", text, style | WS_CHILD, rect, parent, id);
}

BOOL CButton::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("BUTTON", text, style | WS_CHILD, rect, parent, id);
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("EDIT", "", style | WS_CHILD, rect, parent, id);
}
