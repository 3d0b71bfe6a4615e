// The Windows-API vocabulary that the system is written in: handle types,
// geometry records, message numbers and the constants the system passes.
// Values are the platform's documented ones; the types are our own.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using REFERENCE_TIME = std::int64_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HRESULT = std::int32_t;
using COLORREF = std::uint32_t;
using LPSTR = char*;
using LPCSTR = const char*;
using ATOM = WORD;

#ifndef TRUE
// A BOOL is a plain int, and nonzero counts as true, so compare a result with FALSE rather than
// with TRUE.
#define TRUE 1
#define FALSE 0
#endif

// Opaque handles. Each kind is a distinct pointer type so that mixing them up
// does not compile; the objects behind them belong to the platform family
// that hands them out.
#define VELLORA_DECLARE_HANDLE(name) \
    struct name##__;                 \
    using name = name##__*
// Each use declares a struct that is never defined here, plus a pointer to it. The pointer can be
// stored and compared but not dereferenced, and an HWND does not convert to an HDC without a cast.
VELLORA_DECLARE_HANDLE(HWND);
VELLORA_DECLARE_HANDLE(HDC);
VELLORA_DECLARE_HANDLE(HGDIOBJ);
VELLORA_DECLARE_HANDLE(HICON);
VELLORA_DECLARE_HANDLE(HMENU);
VELLORA_DECLARE_HANDLE(HINSTANCE);
VELLORA_DECLARE_HANDLE(HRSRC);
VELLORA_DECLARE_HANDLE(HGLOBAL);
VELLORA_DECLARE_HANDLE(HANDLE_);
VELLORA_DECLARE_HANDLE(HTREEITEM);
VELLORA_DECLARE_HANDLE(HIMAGELIST);
#undef VELLORA_DECLARE_HANDLE
using HANDLE = HANDLE_;
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
// GDI objects share one handle space, as on the original platform
// (SelectObject and DeleteObject take any of them).
using HBITMAP = HGDIOBJ;
using HFONT = HGDIOBJ;
using HRGN = HGDIOBJ;
using HBRUSH = HGDIOBJ;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, std::uintptr_t, DWORD);

// The members start at zero, so a plain local POINT has a known value; it can still be written as
// POINT{3, 4}.
struct POINT {
    LONG x = 0;
    LONG y = 0;
};
struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};
// By the Windows convention right and bottom lie just outside the area: left 10 and right 30 make
// a width of 20, columns 10 to 29.
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};
using LPRECT = RECT*;
using LPPOINT = POINT*;

inline constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
// Takes bits 16 to 31 and drops what lies above them in a 64-bit value: 0x00020005 gives 2, and
// LOWORD gives 5.
inline constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// hi is widened before the shift; as a promoted int, a value from 0x8000 up would be shifted into
// the sign bit.
inline constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
// Each coordinate keeps its low 16 bits: (-2, 3) packs to 0x0003FFFE. The step through a signed
// 32-bit type extends the sign of hi into a 64-bit LPARAM.
inline constexpr LPARAM MAKELPARAM(int lo, int hi) {
    return static_cast<LPARAM>(static_cast<std::int32_t>(MAKELONG(static_cast<WORD>(lo), static_cast<WORD>(hi))));
}
// The cast to short brings back the sign: 0xFFFE reads as -2, not 65534. Coordinates left of or
// above the client area need this.
inline constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lp))); }
inline constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lp))); }
// Red lies in the lowest byte: RGB(255, 128, 0) is 0x000080FF. Components are masked, not clamped,
// so 256 becomes 0.
inline constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
inline constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
inline constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// ---- Window messages -------------------------------------------------------
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
// Ends a message loop and belongs to no window, so window procedures do not see it.
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_ICONERASEBKGND = 0x0027;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_QUERYDRAGICON = 0x0037;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_SETICON = 0x0080;
// Comes after WM_DESTROY as a window's last message, which makes it the point where per-window
// data can be released.
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_INITDIALOG = 0x0110;
// The low word of wParam is the control or menu id and the high word the notification code, so
// compare LOWORD(wParam) with an id, not the whole value.
inline constexpr UINT WM_COMMAND = 0x0111;
// The low four bits of wParam are used by the system. Mask with 0xFFF0 before comparing: 0xF063
// then matches SC_CLOSE.
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
// The high word of wParam is a signed distance in units of 120: 0xFF88 has to be read as -120, not
// 65416. Its position is in screen coordinates, unlike that of the other mouse messages here.
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
// Numbers from here up are private to a window class, so one value may differ in meaning between
// two windows. The reflected range starts far above: WM_COMMAND plus its offset is 0xBD11.
inline constexpr UINT WM_USER = 0x0400;
// Reflected notifications reach the control that sent them with this offset.
inline constexpr UINT WM_REFLECT_BASE = 0xBC00;

// WM_SETICON
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;

// WM_SYSCOMMAND
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_RESTORE = 0xF120;

// Mouse key-state flags (wParam of mouse messages).
inline constexpr WPARAM MK_LBUTTON = 0x0001;
// The flags combine, so test them with a mask: the left button with Shift held arrives as 0x0005.
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;

// Virtual keys.
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
// The Alt key.
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
// Page Up; VK_NEXT is Page Down.
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_DELETE = 0x2E;
// The plus of the numeric keypad; the one in the main rows has another code.
inline constexpr UINT VK_ADD = 0x6B;
inline constexpr UINT VK_SUBTRACT = 0x6D;
inline constexpr UINT VK_F1 = 0x70;
inline constexpr UINT VK_F2 = 0x71;
inline constexpr UINT VK_F4 = 0x73;
inline constexpr UINT VK_APPS = 0x5D;

// ---- Window styles ---------------------------------------------------------
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
// Contains the bit of WS_BORDER, so a window with a mere border passes a nonzero test. Compare
// (style & WS_CAPTION) with WS_CAPTION instead.
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
// Belongs in the extended style, the one at GWL_EXSTYLE; in the ordinary style word the same bit
// has another meaning.
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
// The low 16 bits of a style are read by the window's own class, so the DS_, SS_, BS_ and ES_
// groups may reuse each other's bits.
inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_CENTER = 0x0800;
// The low five bits of a static control's style are a type number, not flags: 0x0E also contains
// the bit of SS_BLACKRECT. Mask with 0x1F and compare for equality.
inline constexpr DWORD SS_BITMAP = 0x0E;
inline constexpr DWORD SS_BLACKRECT = 0x04;
inline constexpr DWORD SS_NOTIFY = 0x0100;
inline constexpr DWORD BS_PUSHBUTTON = 0x00;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x01;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;

// Negative indexes reach the fields that the system keeps for a window; those from zero up address
// the window's extra bytes.
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;

// ShowWindow
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

// SetWindowPos
inline constexpr UINT SWP_NOSIZE = 0x0001;
// Each of the NO flags makes the matching arguments ignored. All three of size, move and order
// with SWP_SHOWWINDOW, 0x47, just show the window.
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
// The same value as no window at all; it means the top of the order just where an insert-after
// window is expected.
#define HWND_TOP (static_cast<HWND>(nullptr))

// System metrics
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;

// ---- Message boxes -----------------------------------------------------------
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
// The low hex digit selects the buttons and the next one the icon, as a number: 0x30 contains the
// bit of MB_ICONQUESTION, so mask with 0xF0 and compare. MB_YESNO with a question mark is 0x24.
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// ---- Cursors ---------------------------------------------------------------
// Resource ids of the system cursors; LoadCursor takes them as a "name".
inline constexpr std::uintptr_t IDC_ARROW = 32512;
inline constexpr std::uintptr_t IDC_SIZEALL = 32646;
inline constexpr std::uintptr_t IDC_HAND = 32649;
inline constexpr std::uintptr_t IDC_IBEAM = 32513;

// ---- Scroll bars -------------------------------------------------------------
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;
inline constexpr int SB_BOTH = 3;
inline constexpr int SB_LINEUP = 0;
// Shares its number with SB_LINEUP; WM_HSCROLL or WM_VSCROLL tells the direction.
inline constexpr int SB_LINELEFT = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_LINERIGHT = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_ENDSCROLL = 8;
inline constexpr UINT ESB_ENABLE_BOTH = 0;
inline constexpr UINT ESB_DISABLE_BOTH = 3;
inline constexpr UINT SIF_RANGE = 0x1;
inline constexpr UINT SIF_PAGE = 0x2;
inline constexpr UINT SIF_POS = 0x4;
// The three flags above make 0x7; the remaining 0x10 asks for nTrackPos.
inline constexpr UINT SIF_ALL = 0x17;
struct SCROLLINFO {
    // Filled in here because the scroll calls recognise the record by its size.
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    // Inclusive. With a page the highest position is nMax - nPage + 1: a range of 0 to 99 with a
    // page of 10 stops at 90.
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

// ---- Menus -------------------------------------------------------------------
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
// Makes the menu call return the chosen id instead of sending WM_COMMAND; 0 then means that
// nothing was chosen, so no item should use id 0.
inline constexpr UINT TPM_RETURNCMD = 0x0100;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_SEPARATOR = 0x0800;

// ---- GDI -----------------------------------------------------------------------
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr DWORD SRCCOPY = 0x00CC0020;
// Needs no source, as does WHITENESS: the result is the same whatever the source holds.
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
// Like DT_BOTTOM, it takes effect together with DT_SINGLELINE.
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_NOCLIP = 0x0100;
// Measures instead of drawing: the rectangle passed in is changed to fit the text.
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr int FW_DONTCARE = 0;
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;
inline constexpr DWORD RUSSIAN_CHARSET = 204;
inline constexpr DWORD DEFAULT_CHARSET = 1;
inline constexpr DWORD OUT_DEFAULT_PRECIS = 0;
inline constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
inline constexpr DWORD DEFAULT_QUALITY = 0;
inline constexpr int WINDING = 2;
inline constexpr int ALTERNATE = 1;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;
// Failure is 0, while an empty region is NULLREGION, 1, so a nonzero result does not mean that
// there is something to draw.
inline constexpr int ERROR_REGION = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD BI_RGB = 0;

struct BITMAPINFOHEADER {
    // Starts at zero, unlike the size in SCROLLINFO, so whoever fills the header sets it to 40.
    DWORD biSize = 0;
    LONG biWidth = 0;
    // Positive for rows stored from the bottom up, negative for rows from the top down. Rows are
    // padded to four bytes: 5 pixels of 24 bits take 16 bytes, not 15.
    LONG biHeight = 0;
    WORD biPlanes = 0;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
// Blue comes first, the reverse of COLORREF, so a colour cannot be copied between the two as a
// whole.
struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // Stands for a table whose length depends on the bit depth. With 256 colours the record needs
    // 40 + 256 * 4 = 1064 bytes, so it is allocated larger than its declared size.
    RGBQUAD bmiColors[1];
};

// ---- Files and processes -----------------------------------------------------
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
// Has every bit set, so a test for FILE_ATTRIBUTE_DIRECTORY succeeds on it; compare with this
// value first.
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr UINT OF_READ = 0x0000;
inline constexpr int HFILE_ERROR = -1;
// A process that exits with code 259 looks as if it were still running.
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
// Counts the closing NUL, which leaves 259 characters for the path.
inline constexpr int MAX_PATH = 260;
// Not null, so a null test does not catch it. It is a macro because reinterpret_cast is not
// allowed in a constant expression.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

// ---- HRESULT ---------------------------------------------------------------
inline constexpr HRESULT S_OK = 0;
// A success code that is not zero: SUCCEEDED accepts it, a comparison with S_OK does not.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
// The low word carries a Win32 error number: 0x57 is 87, ERROR_INVALID_PARAMETER.
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
// Failure codes have the top bit set, which makes the signed value negative, so the sign decides.
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// ---- Registry ----------------------------------------------------------------
struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_DWORD = 4;
// Shares the bit 0x20000 with KEY_WRITE, so a nonzero mask test cannot tell the two apart. Both
// together are 0x2001F.
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_MORE_DATA = 234;
// The normal end of an enumeration rather than a fault. It has the same number as STILL_ACTIVE,
// without any connection.
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
