// The application-framework subset the system is written against: CObject,
// CWnd with virtual message handlers, CDialog from a dialog template
// resource, CWinApp with the profile functions, CMenu, CDC, and thin
// wrappers of the standard controls. Our own design over platform/user and
// platform/gdi; texts are cp1251 std::strings.
//
// Message dispatch. Every window the framework creates (and every control a
// CWnd is attached to with SubclassWindow / DDX_Control) runs through
// CWnd::WindowProc. The default WindowProc calls the virtual On... handler of
// the message; each handler's base version calls Default(), which runs the
// default processing of the message being dispatched (the window class's own
// procedure, or DefWindowProcA / DefDlgProcA). A derived class overrides a
// handler and calls the base version where it wants default processing too.
//
// Reflection. WM_NOTIFY and control notifications in WM_COMMAND (and
// WM_HSCROLL/WM_VSCROLL from a control) first go to the sending child's
// OnChildNotify; when it returns TRUE the parent's handler does not run and
// *result is the answer. Otherwise the parent's OnNotify / OnCommand runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/windef.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

using LPCREATESTRUCT = CREATESTRUCTA*;
using LPCRECT = const RECT*;

// ---- geometry helpers ----------------------------------------------------------
class CPoint : public POINT {
public:
    CPoint() = default;
    CPoint(int x_, int y_) { x = x_, y = y_; }
    CPoint(POINT p) : POINT(p) {}
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
};

class CSize : public SIZE {
public:
    CSize() = default;
    CSize(int cx_, int cy_) { cx = cx_, cy = cy_; }
};

class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    CRect(const RECT& r) : RECT(r) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
    BOOL PtInRect(POINT p) const { return ::PtInRect(this, p); }
    BOOL IntersectRect(const RECT* a, const RECT* b) { return ::IntersectRect(this, a, b); }
    BOOL UnionRect(const RECT* a, const RECT* b) { return ::UnionRect(this, a, b); }
    void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
    void SetRect(int l, int t, int r, int b) { ::SetRect(this, l, t, r, b); }
    operator RECT*() { return this; }
    operator const RECT*() const { return this; }
    bool operator==(const CRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// ---- CObject ---------------------------------------------------------------------
class CObject {
public:
    virtual ~CObject() = default;
    // The class's name, for diagnostics ("CWnd", "CDialog", ...).
    virtual const char* GetRuntimeClassName() const { return "CObject"; }
};

// ---- CDC: a device context wrapper -----------------------------------------------
class CDC : public CObject {
public:
    HDC m_hDC = nullptr;

    CDC() = default;
    explicit CDC(HDC dc) : m_hDC(dc) {}
    ~CDC() override;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    const char* GetRuntimeClassName() const override { return "CDC"; }

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    // A temporary wrapper that does not own dc (valid for the current call).
    static CDC* FromHandle(HDC dc);

    BOOL CreateCompatibleDC(CDC* other);
    BOOL DeleteDC();
    BOOL Attach(HDC dc);
    HDC Detach();

    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
    }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    void FillRect(LPCRECT r, HBRUSH brush) { ::FillRect(m_hDC, r, brush); }
    void FillSolidRect(LPCRECT r, COLORREF color);
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
    int DrawText(const std::string& text, RECT* r, UINT format) {
        return ::DrawTextA(m_hDC, text.c_str(), static_cast<int>(text.size()), r, format);
    }
    BOOL TextOut(int x, int y, const std::string& text) {
        return ::TextOutA(m_hDC, x, y, text.c_str(), static_cast<int>(text.size()));
    }
    CSize GetTextExtent(const std::string& text) const;

protected:
    bool m_owned = false;  // DeleteDC on destruction
};

class CWnd;

// BeginPaint .. EndPaint for the lifetime of the object.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps;

private:
    HWND m_hWnd = nullptr;
};

// GetDC .. ReleaseDC for the lifetime of the object.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

private:
    HWND m_hWnd = nullptr;
};

// ---- CWnd ---------------------------------------------------------------------------
class CWnd : public CObject {
public:
    HWND m_hWnd = nullptr;

    CWnd();
    ~CWnd() override;  // destroys a window it still owns
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    const char* GetRuntimeClassName() const override { return "CWnd"; }

    // ---- creation and attachment ------------------------------------------------
    // className none: the framework's window class (CS_DBLCLKS, no background).
    virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                        UINT id, void* param = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, void* param = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int w, int h,
                  HWND parent, UINT id, void* param = nullptr);
    virtual BOOL DestroyWindow();
    // Routes an existing window's messages through this object.
    BOOL SubclassWindow(HWND hwnd);
    HWND UnsubclassWindow();
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    BOOL Attach(HWND hwnd);  // wraps without subclassing
    HWND Detach();

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }
    // The framework object of a window; for a window without one, a
    // temporary wrapper that lives until the window is destroyed. none for none.
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);

    // ---- message dispatch ----------------------------------------------------------
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Default processing of an arbitrary message (the class's procedure).
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Default processing of the message being dispatched now.
    LRESULT Default();
    // A notification of one of this window's children reflected to it; TRUE
    // when handled (the parent then does nothing more).
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Called for a message taken from the queue for this window or one of its
    // children, innermost window first, before it is dispatched; TRUE when
    // it was handled here (it is then not dispatched).
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Called after WM_NCDESTROY, when the window is gone.
    virtual void PostNcDestroy();

    // ---- handlers (each base version runs Default()) --------------------------------
    virtual int OnCreate(LPCREATESTRUCT cs);
    virtual void OnPaint();
    virtual BOOL OnEraseBkgnd(CDC* dc);
    virtual void OnShowWindow(BOOL show, UINT status);
    virtual void OnClose();
    virtual void OnDestroy();
    virtual void OnTimer(UINT_PTR id);
    virtual void OnMouseMove(UINT flags, POINT point);
    virtual void OnLButtonDown(UINT flags, POINT point);
    virtual void OnLButtonUp(UINT flags, POINT point);
    virtual void OnLButtonDblClk(UINT flags, POINT point);
    virtual void OnRButtonDown(UINT flags, POINT point);
    virtual void OnRButtonUp(UINT flags, POINT point);
    virtual BOOL OnMouseWheel(UINT flags, short delta, POINT point);
    virtual void OnContextMenu(CWnd* wnd, POINT screenPoint);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // bar: the scroll-bar control that sent it, none for the window's own bar.
    virtual void OnVScroll(UINT code, UINT pos, CWnd* bar);
    virtual void OnHScroll(UINT code, UINT pos, CWnd* bar);
    virtual HCURSOR OnQueryDragIcon();
    virtual BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnMove(int x, int y);
    virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);
    virtual void OnKeyUp(UINT key, UINT repeat, UINT flags);
    virtual void OnChar(UINT ch, UINT repeat, UINT flags);
    virtual void OnSetFocus(CWnd* oldWnd);
    virtual void OnKillFocus(CWnd* newWnd);
    virtual void OnSysCommand(UINT id, LPARAM lParam);
    virtual void OnCaptureChanged(CWnd* wnd);

    // ---- helpers ------------------------------------------------------------------------
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rect, erase); }
    void ValidateRect(LPCRECT rect) { ::ValidateRect(m_hWnd, rect); }
    BOOL GetUpdateRect(RECT* rect, BOOL erase = FALSE) { return ::GetUpdateRect(m_hWnd, rect, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
        return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
    }
    void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
    void MoveWindow(LPCRECT r, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
    }
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr) {
        return ::SetTimer(m_hWnd, id, elapseMs, proc);
    }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::PostMessageA(m_hWnd, msg, wParam, lParam);
    }
    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendMessageA(m_hWnd, msg, wParam, lParam);
    }
    void SetWindowText(const std::string& text) { ::SetWindowTextA(m_hWnd, text.c_str()); }
    std::string GetWindowText() const;
    void GetWindowText(std::string& out) const { out = GetWindowText(); }
    HICON SetIcon(HICON icon, BOOL big) {
        return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                                                   reinterpret_cast<LPARAM>(icon)));
    }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
    void ClientToScreen(POINT* p) const { ::ClientToScreen(m_hWnd, p); }
    void ClientToScreen(RECT* r) const;
    void ScreenToClient(POINT* p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(RECT* r) const;
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CDC* GetDC();  // release with ReleaseDC
    int ReleaseDC(CDC* dc);
    int SetWindowRgn(HRGN region, BOOL redraw) { return ::SetWindowRgn(m_hWnd, region, redraw); }
    void CenterWindow(CWnd* alternateOwner = nullptr);
    int MessageBox(const std::string& text, LPCSTR caption = nullptr, UINT type = MB_OK) {
        return ::MessageBoxA(m_hWnd, text.c_str(), caption, type);
    }
    // Scroll-bar state of the window's own bars.
    int GetScrollPos(int bar) const { return ::GetScrollPos(m_hWnd, bar); }
    BOOL GetScrollInfo(int bar, SCROLLINFO* info, UINT mask = SIF_ALL) const;
    BOOL SetScrollInfo(int bar, SCROLLINFO* info, BOOL redraw = TRUE) {
        return ::SetScrollInfo(m_hWnd, bar, info, redraw);
    }
    // The largest position a user can scroll to: nMax - (nPage - 1) with a
    // page, nMax without one.
    int GetScrollLimit(int bar) const;
    void ShowScrollBar(UINT bar, BOOL show = TRUE) { ::ShowScrollBar(m_hWnd, static_cast<int>(bar), show); }
    BOOL EnableScrollBar(int bar, UINT arrows = ESB_ENABLE_BOTH) {
        return ::EnableScrollBar(m_hWnd, static_cast<UINT>(bar), arrows);
    }
    HFONT GetFont() const { return reinterpret_cast<HFONT>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0)); }
    void SetFont(HFONT font, BOOL redraw = TRUE) {
        ::SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
    }

protected:
    // The procedure the window had before the framework subclassed it.
    WNDPROC m_pfnSuper = nullptr;

private:
    friend LRESULT FrameworkWndProc(HWND, UINT, WPARAM, LPARAM);
    friend void AttachWhileCreating(HWND);
    bool m_temporary = false;
};

LRESULT FrameworkWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- data exchange ---------------------------------------------------------------------
class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};
// Attaches control to the dialog's control id (once; later calls keep it).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// ---- CDialog -------------------------------------------------------------------------------
// Dialog templates are RT_DIALOG resources in the text format described in
// framework/dialog_template.h.
class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;
    const char* GetRuntimeClassName() const override { return "CDialog"; }

    // A modeless dialog: creates the window from the template (templateId 0:
    // the constructor's), sends WM_INITDIALOG and shows it when the template
    // says WS_VISIBLE; no loop runs. FALSE when the template is missing or
    // broken or the window closed itself during its initialisation.
    BOOL Create(UINT templateId = 0, CWnd* parent = nullptr);

    // Creates the window from the template, sends WM_INITDIALOG, runs the
    // modal loop until EndDialog, then calls DestroyWindow(). Returns the
    // EndDialog result, or -1 when the template is missing or broken.
    virtual INT_PTR DoModal();
    void EndDialog(int result);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* dx);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Tests and tools: use this template text instead of the resource.
    void SetTemplateText(std::string text) { m_templateText = std::move(text); }
    UINT GetTemplateId() const { return m_nIDTemplate; }
    bool IsInModalLoop() const { return m_inModal; }

protected:
    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;
    int m_nModalResult = -1;

private:
    HWND OwnerWindow() const;
    // Loads and parses the template, creates the window and its controls and
    // sends WM_INITDIALOG; visible: the template asks for WS_VISIBLE.
    bool CreateFromTemplate(HWND owner, bool& visible);
    void FreeFont();

    std::string m_templateText;
    bool m_inModal = false;
    bool m_endModal = false;
    HFONT m_font = nullptr;
};

// ---- CWinApp ---------------------------------------------------------------------------------
class CWinApp : public CObject {
public:
    // appName: the application's name (message box captions); none = the
    // executable's file name without its extension.
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;
    const char* GetRuntimeClassName() const override { return "CWinApp"; }

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The message loop after a TRUE InitInstance, until WM_QUIT.
    virtual int Run();

    // The registry key text ("HKEY_CURRENT_USER\\Software\\Maker\\Product"),
    // none: the profile is not in use yet. Not owned.
    LPCSTR m_pszRegistryKey = nullptr;
    // Default: the executable's file name without extension + ".INI".
    LPCSTR m_pszProfileName = nullptr;
    LPCSTR m_pszAppName = nullptr;
    LPCSTR m_pszExeName = nullptr;
    CWnd* m_pMainWnd = nullptr;

    std::string GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue = nullptr);
    BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value);
    UINT GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue);
    BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value);

private:
    std::string m_appName, m_exeName, m_profileName;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// The program's entry: InitInstance; when it returns TRUE, Run(). Then
// ExitInstance's result is returned.
int RunApplication(CWinApp& app);
int AfxMessageBox(const std::string& text, UINT type = MB_OK);

// ---- CMenu -------------------------------------------------------------------------------------
class CMenu : public CObject {
public:
    HMENU m_hMenu = nullptr;

    CMenu() = default;
    ~CMenu() override;  // destroys a menu it owns
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    const char* GetRuntimeClassName() const override { return "CMenu"; }

    BOOL LoadMenu(UINT resourceId);
    BOOL CreatePopupMenu();
    BOOL AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, LPCSTR text = nullptr) {
        return ::AppendMenuA(m_hMenu, flags, idOrPopup, text);
    }
    // A wrapper of the sub-menu owned by this CMenu (not destroyed by it).
    CMenu* GetSubMenu(int position);
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr);
    BOOL DestroyMenu();
    BOOL Attach(HMENU menu);
    HMENU Detach();
    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }

private:
    bool m_owned = false;
    std::map<int, std::unique_ptr<CMenu>> m_subMenus;
};

// ---- controls -------------------------------------------------------------------------------------
class CStatic : public CWnd {
public:
    const char* GetRuntimeClassName() const override { return "CStatic"; }
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    HBITMAP SetBitmap(HBITMAP bitmap) {
        return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
    HBITMAP GetBitmap() { return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP, 0)); }
};

class CButton : public CWnd {
public:
    const char* GetRuntimeClassName() const override { return "CButton"; }
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    UINT GetState() { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, pushed ? 1 : 0); }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
};

class CEdit : public CWnd {
public:
    const char* GetRuntimeClassName() const override { return "CEdit"; }
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetSel(int start, int end) { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); }
    void LimitText(int chars) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(chars)); }
};
