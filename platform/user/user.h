// The windowing subset: window classes and windows (top-level through the
// host, children drawn and routed by this layer), the message queue, timers,
// painting, cursors, capture, regions, message boxes, menus, icons, bitmaps
// and the standard controls (push button, static, edit).
//
// Queue order, as on the original platform: sent messages run at once;
// GetMessage then returns posted messages, then input, then WM_PAINT, then
// WM_TIMER. Timers are kept per (window, id); re-arming restarts the timer;
// expiries that piled up merge into one WM_TIMER.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/windef.h"

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

struct WNDCLASSA {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    LPCSTR lpszMenuName = nullptr;
    LPCSTR lpszClassName = nullptr;
};
inline constexpr UINT CS_DBLCLKS = 0x0008;

struct CREATESTRUCTA {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0, cx = 0, y = 0, x = 0;
    LONG style = 0;
    LPCSTR lpszName = nullptr;
    LPCSTR lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

struct NMHDR {
    HWND hwndFrom = nullptr;
    std::uintptr_t idFrom = 0;
    UINT code = 0;
};

using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using INT_PTR = std::intptr_t;

// ---- messages and constants of this layer beyond windef.h ------------------------
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;
inline constexpr DWORD TME_LEAVE = 0x00000002;
inline constexpr DWORD TME_CANCEL = 0x80000000;
struct TRACKMOUSEEVENT {
    DWORD cbSize = sizeof(TRACKMOUSEEVENT);
    DWORD dwFlags = 0;
    HWND hwndTrack = nullptr;
    DWORD dwHoverTime = 0;
};
inline constexpr UINT DLGC_WANTALLKEYS = 0x0004;
inline constexpr UINT DLGC_WANTCHARS = 0x0080;
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
// A desktop media command for a top-level window (the host's MediaCommand in
// wParam, its argument in lParam), as the desktop's media controls send it.
inline constexpr UINT WM_HOST_MEDIA = 0xBF00;
// An assistive technology's action on an accessible node of a top-level
// window: wParam = the node's id, lParam = the action (low 8 bits) and its
// value (the rest, signed).
inline constexpr UINT WM_HOST_ACCESSIBLE = 0xBF01;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr UINT BST_PUSHED = 0x0004;
inline constexpr UINT BST_FOCUS = 0x0008;
inline constexpr UINT STM_SETIMAGE = 0x0172;
inline constexpr UINT STM_GETIMAGE = 0x0173;
inline constexpr WPARAM IMAGE_BITMAP = 0;
inline constexpr WPARAM IMAGE_ICON = 1;
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
// Notification codes (HIWORD of WM_COMMAND's wParam).
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT EN_SETFOCUS = 0x0100;
inline constexpr UINT EN_KILLFOCUS = 0x0200;
inline constexpr UINT EN_CHANGE = 0x0300;
// Our single-line edit reports Enter and Esc to its parent with these codes
// (WM_COMMAND, LOWORD = control id, HIWORD = code, lParam = the edit's HWND);
// losing the focus is reported as EN_KILLFOCUS. The tree's label editing
// relies on them.
inline constexpr UINT EN_RETURN = 0x0F01;
inline constexpr UINT EN_ESCAPE = 0x0F02;
inline constexpr DWORD ES_LEFT = 0x0000;
// An edit with ES_WANTRETURN keeps Enter and Esc from its dialog (and
// reports them as EN_RETURN / EN_ESCAPE): use it for in-place editors.
inline constexpr DWORD ES_WANTRETURN = 0x1000;
inline constexpr DWORD BS_TYPEMASK = 0x000F;
inline constexpr DWORD SS_TYPEMASK = 0x001F;
inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_CENTER = 0x0001;
inline constexpr DWORD SS_ICON = 0x0003;
inline constexpr DWORD SS_WHITERECT = 0x0006;
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWL_ID = -12;
inline constexpr int GWLP_USERDATA = -21;
// System colour indices (FillRect takes COLOR_x + 1 as a brush, as usual).
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
DWORD GetSysColor(int index);

// ---- classes and windows -------------------------------------------------------
ATOM RegisterClassA(const WNDCLASSA* wc);
// A top-level window (no WS_CHILD) gets a host window; a child is ours.
// hMenu carries the control id of a child.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LONG GetWindowLongA(HWND hwnd, int index);
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
// GWLP_WNDPROC (subclassing), GWLP_USERDATA, and the GWL_* values above.
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
// The default processing of dialog windows: the class "#32770" that the
// framework's dialogs use. WM_CLOSE becomes WM_COMMAND IDCANCEL.
LRESULT DefDlgProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Enter and Esc for a dialog: Enter sends WM_COMMAND with the default push
// button's id (IDOK when there is none), Esc WM_COMMAND IDCANCEL, unless the
// focused control answers WM_GETDLGCODE with DLGC_WANTALLKEYS. Returns TRUE
// when the message was consumed. The modal loops call it for every message
// aimed at a dialog or one of its controls.
BOOL IsDialogMessageA(HWND dialog, MSG* msg);
BOOL IsWindowEnabled(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT cmd);
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_CHILD = 5;
BOOL GetClassNameA(HWND hwnd, LPSTR buffer, int size);
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextA(HWND hwnd, LPSTR buffer, int size);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// Top-level windows of other processes are found by class name (the title
// is not compared); SendMessageA, GetWindowRect, SetWindowPos and
// ShowWindow reach them through platform/foreign.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
HWND GetDesktopWindow();
int GetSystemMetrics(int index);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
BOOL EnableWindow(HWND hwnd, BOOL enable);

// ---- messages ----------------------------------------------------------------
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);

// ---- timers ---------------------------------------------------------------------
std::uintptr_t SetTimer(HWND hwnd, std::uintptr_t id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, std::uintptr_t id);

// ---- painting ------------------------------------------------------------------
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// The window takes ownership of the region (and frees the previous one).
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);

// ---- pointer -------------------------------------------------------------------
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);  // IDC_* through MAKEINTRESOURCE
HCURSOR SetCursor(HCURSOR cursor);
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL GetCursorPos(POINT* point);
// TME_LEAVE only: WM_MOUSELEAVE is posted to the window once the mouse input
// goes to another window of the process (TME_CANCEL withdraws the request).
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);
short GetKeyState(int virtualKey);

// ---- icons, bitmaps, menus, dialogs ------------------------------------------------
// Icon and bitmap resources come from the resource table (platform/kernel).
//
// Resource formats of this layer:
// - RT_BITMAP (2): a standard .bmp file (BITMAPFILEHEADER + BITMAPINFOHEADER,
//   24 or 32 bits, uncompressed, bottom-up or top-down).
// - Icons: LoadIconA(id) looks for type RT_ICON (3) id N, then RT_GROUP_ICON
//   (14) id N; either holds one picture, a .bmp as above or an uncompressed
//   32- or 24-bit TGA (type 2, either row order). No masks: the fourth byte
//   of 32-bit pictures is kept but not blended.
// - RT_MENU (4): UTF-8 text (a leading BOM and CR LF line ends are fine), one
//   statement a line, '#' starts a comment line:
//       POPUP "Закладки"          opens a sub-menu, up to the matching END
//         ITEM 32771 "Удалить"     a command with its id
//         SEPARATOR
//       END
//   The lines outside any POPUP form the menu bar (GetSubMenu(menu, 0) is
//   the first POPUP); '\"' and '\\' escape inside quotes. Texts become cp1251.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);
HMENU GetSubMenu(HMENU menu, int position);
BOOL DestroyMenu(HMENU menu);
HMENU CreatePopupMenu();
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);  // 0xFFFFFFFF for a popup or a bad index
// Runs the host's popup menu modally (timers and posted messages keep being
// dispatched). With TPM_RETURNCMD returns the command; otherwise posts
// WM_COMMAND to owner and returns non-zero when a command was chosen.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* ignored);
// Modal; caption none means the application's name (SetDefaultMessageBoxCaption).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
void SetDefaultMessageBoxCaption(const std::string& caption);
int MulDiv(int number, int numerator, int denominator);

// ---- scroll bars (state only; nothing of them is drawn) ---------------------------
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
int GetScrollPos(HWND hwnd, int bar);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows);

// ---- modal loops -------------------------------------------------------------------
namespace user {
// Runs the message loop until done() is true or WM_QUIT arrives (then returns
// false and re-posts the quit). Timers, posted messages, input and painting
// keep being dispatched.
bool RunModalLoop(const std::function<bool()>& done);
// Delivers everything that is due now, without waiting (tests and waits).
void PumpPending();
// Called for every window right after it exists and before WM_NCCREATE and
// WM_CREATE reach it, so that the framework can attach its object (and
// subclass the window) in time for the creation messages. One hook.
void SetCreateHook(std::function<void(HWND)> hook);
// Called for every message the loops take from the queue, before a dialog's
// Enter and Esc handling and before dispatch; true when it took the message
// (the framework's PreTranslateMessage walk). One hook.
void SetPreTranslateHook(std::function<bool(MSG&)> hook);
// The hook's verdict for a message (false without a hook).
bool PreTranslate(MSG& message);
// The exact rectangles of a window's update region (client coordinates), in
// the order they were added, without rectangles already covered by others.
std::vector<RECT> UpdateRects(HWND hwnd);
// The host window behind a top-level window (0 for children or bad handles).
std::uint32_t HostWindowOf(HWND hwnd);  // a host::WindowId
// A tooltip of the host: text (cp1251) near point `at`, until the pointer
// leaves `area` (both in hwnd's client coordinates), a button, key or wheel,
// or HideToolTip. One at a time; empty text hides it.
void ShowToolTip(HWND hwnd, const RECT& area, POINT at, const std::string& text);
void HideToolTip();
// The scroll-bar state of a window's own bars (SB_HORZ, SB_VERT): whether
// ShowScrollBar left it shown, and EnableScrollBar's arrows.
bool IsScrollBarShown(HWND hwnd, int bar);
UINT ScrollBarArrows(HWND hwnd, int bar);
// Back to a clean state between tests: destroys every window, timer, menu,
// icon and queued message (the host stays).
void ResetForTests();
}  // namespace user
