// The standard controls, drawn with GDI: the push button, the static (text,
// bitmap, black or white rectangle) and the single-line edit. Text is drawn
// with the text renderer of platform/gdi when the build has it.
#include <algorithm>
#include <cstring>

#include "platform/base/cp1251.h"
#include "platform/user/user_internal.h"

using namespace user_internal;

namespace {

HBRUSH SysBrush(int index) { return reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(index + 1)); }

void Notify(HWND hwnd, UINT code) {
    Window* w = Find(hwnd);
    if (!w || !w->child) return;
    SendMessageA(w->parent, WM_COMMAND, MAKELONG(static_cast<WORD>(w->id), static_cast<WORD>(code)),
                 reinterpret_cast<LPARAM>(hwnd));
}

void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    RECT r{x0, y0, x1, y1};
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// Draws text in the window's font; draws nothing when no text renderer is built in.
void DrawLabel(HDC dc, HFONT font, const std::string& text, RECT r, UINT format, COLORREF colour) {
#if VELLORA_HAVE_TEXT
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    if (old) SelectObject(dc, old);
#else
    (void)dc, (void)font, (void)text, (void)r, (void)format, (void)colour;
#endif
}

int TextWidth(HDC dc, HFONT font, const std::string& text) {
#if VELLORA_HAVE_TEXT
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    BOOL ok = GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (old) SelectObject(dc, old);
    if (ok) return size.cx;
#else
    (void)dc, (void)font;
#endif
    return static_cast<int>(text.size()) * 6;  // the dialog font's average width
}

// ---- push button --------------------------------------------------------------------------

struct ButtonState : ControlState {
    bool pushed = false;   // drawn pressed
    bool tracking = false; // the left button went down on it
};

ButtonState* ButtonOf(Window* w) {
    if (!w->control) w->control = std::make_unique<ButtonState>();
    return static_cast<ButtonState*>(w->control.get());
}

void PaintButton(Window* w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w->handle, &ps);
    if (!dc) return;
    ButtonState* b = ButtonOf(w);
    RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    FillRect(dc, &r, SysBrush(COLOR_BTNFACE));
    bool def = (w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    RECT face = r;
    if (def) {
        // The default button wears a black frame.
        Line(dc, r.left, r.top, r.right, r.top + 1, RGB(0, 0, 0));
        Line(dc, r.left, r.bottom - 1, r.right, r.bottom, RGB(0, 0, 0));
        Line(dc, r.left, r.top, r.left + 1, r.bottom, RGB(0, 0, 0));
        Line(dc, r.right - 1, r.top, r.right, r.bottom, RGB(0, 0, 0));
        face = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
    COLORREF light = RGB(255, 255, 255), dark = RGB(64, 64, 64), shadow = RGB(128, 128, 128);
    if (b->pushed) std::swap(light, dark);
    Line(dc, face.left, face.top, face.right, face.top + 1, light);
    Line(dc, face.left, face.top, face.left + 1, face.bottom, light);
    Line(dc, face.left, face.bottom - 1, face.right, face.bottom, dark);
    Line(dc, face.right - 1, face.top, face.right, face.bottom, dark);
    if (!b->pushed) {
        Line(dc, face.left + 1, face.bottom - 2, face.right - 1, face.bottom - 1, shadow);
        Line(dc, face.right - 2, face.top + 1, face.right - 1, face.bottom - 1, shadow);
    }
    RECT text = face;
    if (b->pushed) OffsetRect(&text, 1, 1);
    DrawLabel(dc, w->font, w->text, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
              w->enabled ? RGB(0, 0, 0) : RGB(128, 128, 128));
    EndPaint(w->handle, &ps);
}

void SetPushed(Window* w, bool pushed) {
    ButtonState* b = ButtonOf(w);
    if (b->pushed == pushed) return;
    b->pushed = pushed;
    InvalidateRect(w->handle, nullptr, FALSE);
}

// ---- static -------------------------------------------------------------------------------------

struct StaticState : ControlState {
    HBITMAP image = nullptr;
    bool ownsImage = false;
};

StaticState* StaticOf(Window* w) {
    if (!w->control) w->control = std::make_unique<StaticState>();
    return static_cast<StaticState*>(w->control.get());
}

HBITMAP SetStaticImage(Window* w, HBITMAP image, bool owned) {
    StaticState* s = StaticOf(w);
    HBITMAP old = s->image;
    if (s->ownsImage && old && old != image) {
        DeleteObject(old);
        old = nullptr;
    }
    s->image = image;
    s->ownsImage = owned;
    BITMAP bm;
    if (image && GetObjectA(image, sizeof bm, &bm)) {
        // A bitmap static takes the size of its picture.
        SetWindowPos(w->handle, nullptr, 0, 0, bm.bmWidth, bm.bmHeight, SWP_NOMOVE | SWP_NOZORDER);
    }
    InvalidateRect(w->handle, nullptr, TRUE);
    return old;
}

void PaintStatic(Window* w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w->handle, &ps);
    if (!dc) return;
    RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    DWORD type = w->style & SS_TYPEMASK;
    if (type == SS_BITMAP) {
        StaticState* s = StaticOf(w);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = s->image ? SelectObject(mem, s->image) : nullptr;
        if (old) {
            BitBlt(dc, 0, 0, r.right, r.bottom, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
        }
        DeleteDC(mem);
    } else if (type == SS_BLACKRECT) {
        FillRect(dc, &r, SysBrush(COLOR_WINDOWTEXT));
    } else if (type == SS_WHITERECT) {
        FillRect(dc, &r, SysBrush(COLOR_WINDOW));
    } else if (type == SS_LEFT || type == SS_CENTER || type == 0x0002 /* SS_RIGHT */) {
        FillRect(dc, &r, SysBrush(COLOR_BTNFACE));
        UINT format = type == SS_CENTER ? DT_CENTER : type == 0x0002 ? DT_RIGHT : DT_LEFT;
        DrawLabel(dc, w->font, w->text, r, format, RGB(0, 0, 0));
    }
    EndPaint(w->handle, &ps);
}

// ---- edit -------------------------------------------------------------------------------------------

struct EditState : ControlState {
    std::size_t anchor = 0, caret = 0;  // the selection runs between them
    std::size_t limit = 30000;
    int scroll = 0;  // pixels scrolled to the left
    bool focused = false;
    bool dragging = false;
};

EditState* EditOf(Window* w) {
    if (!w->control) w->control = std::make_unique<EditState>();
    return static_cast<EditState*>(w->control.get());
}

constexpr int kEditMargin = 3;

std::size_t CharAt(Window* w, int x) {
    HDC dc = GetDC(w->handle);
    EditState* e = EditOf(w);
    std::size_t best = 0;
    int target = x - kEditMargin + e->scroll;
    int bestDistance = INT32_MAX;
    for (std::size_t i = 0; i <= w->text.size(); ++i) {
        int d = std::abs(TextWidth(dc, w->font, w->text.substr(0, i)) - target);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    ReleaseDC(w->handle, dc);
    return best;
}

void PaintEdit(Window* w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w->handle, &ps);
    if (!dc) return;
    EditState* e = EditOf(w);
    RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    FillRect(dc, &r, SysBrush(COLOR_WINDOW));
    Line(dc, r.left, r.top, r.right, r.top + 1, RGB(0, 0, 0));
    Line(dc, r.left, r.bottom - 1, r.right, r.bottom, RGB(0, 0, 0));
    Line(dc, r.left, r.top, r.left + 1, r.bottom, RGB(0, 0, 0));
    Line(dc, r.right - 1, r.top, r.right, r.bottom, RGB(0, 0, 0));
    // Keep the caret in view.
    int caretX = TextWidth(dc, w->font, w->text.substr(0, e->caret));
    int inner = std::max(1, static_cast<int>(r.right) - 2 * kEditMargin);
    if (caretX - e->scroll > inner) e->scroll = caretX - inner;
    if (caretX < e->scroll) e->scroll = caretX;
    int x0 = kEditMargin - e->scroll;
    std::size_t s0 = std::min(e->anchor, e->caret), s1 = std::max(e->anchor, e->caret);
    RECT text{x0, 1, r.right + 10000, r.bottom - 1};
    DrawLabel(dc, w->font, w->text, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE, RGB(0, 0, 0));
    if (e->focused && s0 != s1) {
        int a = x0 + TextWidth(dc, w->font, w->text.substr(0, s0));
        int b = x0 + TextWidth(dc, w->font, w->text.substr(0, s1));
        Line(dc, a, 2, b, r.bottom - 2, RGB(0, 0, 128));
        RECT sel{a, 1, b + 10000, r.bottom - 1};
        DrawLabel(dc, w->font, w->text.substr(s0, s1 - s0), sel, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
                  RGB(255, 255, 255));
    }
    if (e->focused) Line(dc, x0 + caretX, 2, x0 + caretX + 1, r.bottom - 2, RGB(0, 0, 0));
    EndPaint(w->handle, &ps);
}

void EditChanged(Window* w) {
    InvalidateRect(w->handle, nullptr, FALSE);
    Notify(w->handle, EN_CHANGE);
}

void ReplaceSelection(Window* w, const std::string& with) {
    EditState* e = EditOf(w);
    std::size_t s0 = std::min(e->anchor, e->caret), s1 = std::max(e->anchor, e->caret);
    std::string next = w->text.substr(0, s0) + with + w->text.substr(s1);
    if (next.size() > e->limit && !with.empty()) return;
    w->text = next;
    e->caret = e->anchor = s0 + with.size();
    EditChanged(w);
}

void MoveCaret(Window* w, std::size_t to, bool extend) {
    EditState* e = EditOf(w);
    e->caret = std::min(to, w->text.size());
    if (!extend) e->anchor = e->caret;
    InvalidateRect(w->handle, nullptr, FALSE);
}

}  // namespace

namespace user_internal {

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    ButtonState* b = ButtonOf(w);
    switch (msg) {
        case WM_PAINT: PaintButton(w); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            b->tracking = true;
            SetCapture(hwnd);
            SetPushed(w, true);
            return 0;
        case WM_MOUSEMOVE:
            if (b->tracking) {
                RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
                SetPushed(w, PtInRect(&r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) != FALSE);
            }
            return 0;
        case WM_LBUTTONUP: {
            if (!b->tracking) return 0;
            RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
            bool click = PtInRect(&r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) != FALSE;
            b->tracking = false;
            SetPushed(w, false);
            if (GetCapture() == hwnd) ReleaseCapture();
            if (click) Notify(hwnd, BN_CLICKED);
            return 0;
        }
        case WM_CAPTURECHANGED:
            if (b->tracking && reinterpret_cast<HWND>(lParam) != hwnd) {
                b->tracking = false;
                SetPushed(w, false);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE) Notify(hwnd, BN_CLICKED);
            return 0;
        case BM_CLICK: Notify(hwnd, BN_CLICKED); return 0;
        case BM_GETSTATE: return b->pushed ? BST_PUSHED : 0;
        case BM_SETSTATE: SetPushed(w, wParam != 0); return 0;
        case BM_SETSTYLE:
            w->style = (w->style & ~BS_TYPEMASK) | (static_cast<DWORD>(wParam) & BS_TYPEMASK);
            if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_SETTEXT: {
            LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return r;
        }
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WM_CREATE:
            if ((w->style & SS_TYPEMASK) == SS_BITMAP && w->text.size() > 1 && w->text[0] == '#') {
                // "#136": the bitmap resource the static shows.
                if (HBITMAP b = LoadBitmapA(nullptr, w->text.c_str())) SetStaticImage(w, b, true);
            }
            return 0;
        case WM_PAINT: PaintStatic(w); return 0;
        case WM_ERASEBKGND: return 1;
        case STM_SETIMAGE:
            if (wParam != IMAGE_BITMAP) return 0;
            return reinterpret_cast<LRESULT>(SetStaticImage(w, reinterpret_cast<HBITMAP>(lParam), false));
        case STM_GETIMAGE: return reinterpret_cast<LRESULT>(StaticOf(w)->image);
        case WM_NCDESTROY: {
            StaticState* s = StaticOf(w);
            if (s->ownsImage && s->image) DeleteObject(s->image);
            s->image = nullptr;
            return 0;
        }
        case WM_SETTEXT: {
            LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return r;
        }
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    EditState* e = EditOf(w);
    switch (msg) {
        case WM_PAINT: PaintEdit(w); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_GETDLGCODE: return DLGC_WANTCHARS | ((w->style & ES_WANTRETURN) ? DLGC_WANTALLKEYS : 0);
        case WM_SETFOCUS:
            e->focused = true;
            InvalidateRect(hwnd, nullptr, FALSE);
            Notify(hwnd, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            e->focused = false;
            e->dragging = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            Notify(hwnd, EN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (GetFocus() != hwnd) SetFocus(hwnd);
            if (!Find(hwnd)) return 0;
            MoveCaret(w, CharAt(w, GET_X_LPARAM(lParam)), (wParam & MK_SHIFT) != 0);
            if (msg == WM_LBUTTONDBLCLK) {
                e->anchor = 0;
                e->caret = w->text.size();
            }
            e->dragging = true;
            SetCapture(hwnd);
            return 0;
        case WM_MOUSEMOVE:
            if (e->dragging) MoveCaret(w, CharAt(w, GET_X_LPARAM(lParam)), true);
            return 0;
        case WM_LBUTTONUP:
            if (e->dragging) {
                e->dragging = false;
                if (GetCapture() == hwnd) ReleaseCapture();
            }
            return 0;
        case WM_KEYDOWN: {
            bool shift = GetKeyState(VK_SHIFT) < 0;
            bool ctrl = GetKeyState(VK_CONTROL) < 0;
            switch (wParam) {
                case VK_LEFT: MoveCaret(w, e->caret ? e->caret - 1 : 0, shift); break;
                case VK_RIGHT: MoveCaret(w, e->caret + 1, shift); break;
                case VK_HOME: MoveCaret(w, 0, shift); break;
                case VK_END: MoveCaret(w, w->text.size(), shift); break;
                case VK_BACK:
                    if (e->anchor == e->caret && e->caret > 0) e->anchor = e->caret - 1;
                    ReplaceSelection(w, "");
                    break;
                case VK_DELETE:
                    if (e->anchor == e->caret && e->caret < w->text.size()) e->anchor = e->caret + 1;
                    ReplaceSelection(w, "");
                    break;
                case VK_RETURN: Notify(hwnd, EN_RETURN); break;
                case VK_ESCAPE: Notify(hwnd, EN_ESCAPE); break;
                case 'A':
                    if (ctrl) {
                        e->anchor = 0;
                        e->caret = w->text.size();
                        InvalidateRect(hwnd, nullptr, FALSE);
                    }
                    break;
                default: break;
            }
            return 0;
        }
        case WM_CHAR: {
            unsigned char ch = static_cast<unsigned char>(wParam);
            // Control characters come as key presses (Backspace, Enter, Esc).
            if (ch < 0x20 || ch == 0x7F || GetKeyState(VK_CONTROL) < 0) return 0;
            ReplaceSelection(w, std::string(1, static_cast<char>(ch)));
            return 0;
        }
        case WM_SETTEXT:
            w->text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
            if (w->text.size() > e->limit) w->text.resize(e->limit);
            e->anchor = e->caret = 0;
            e->scroll = 0;
            InvalidateRect(hwnd, nullptr, FALSE);
            return TRUE;
        case EM_SETSEL: {
            long long len = static_cast<long long>(w->text.size());
            long long a = static_cast<long long>(static_cast<std::intptr_t>(wParam));
            long long b = static_cast<long long>(lParam);
            if (a < 0) {
                e->anchor = e->caret;  // -1: no selection
            } else {
                if (b < 0 || b > len) b = len;
                a = std::min(a, len);
                e->anchor = static_cast<std::size_t>(a);
                e->caret = static_cast<std::size_t>(b);
            }
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case EM_GETSEL: {
            DWORD s0 = static_cast<DWORD>(std::min(e->anchor, e->caret));
            DWORD s1 = static_cast<DWORD>(std::max(e->anchor, e->caret));
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = s0;
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = s1;
            return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(s0), static_cast<WORD>(s1)));
        }
        case EM_LIMITTEXT:
            e->limit = wParam ? static_cast<std::size_t>(wParam) : 0x7FFFFFFE;
            return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

void EnsureSystemClasses() {
    auto& classes = S().classes;
    if (!classes.empty()) return;
    auto add = [&](const char* name, WNDPROC proc, UINT style, std::uintptr_t cursor) {
        auto c = std::make_unique<WindowClass>();
        c->name = name;
        c->proc = proc;
        c->style = style;
        classes.push_back(std::move(c));
        // The cursor is looked up after the class exists (LoadCursorA needs no class).
        classes.back()->cursor = cursor ? LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(cursor)) : nullptr;
    };
    add("BUTTON", ButtonProc, CS_DBLCLKS, IDC_ARROW);
    add("STATIC", StaticProc, 0, IDC_ARROW);
    add("EDIT", EditProc, CS_DBLCLKS, IDC_IBEAM);
    add("#32770", DefDlgProcA, CS_DBLCLKS, IDC_ARROW);
    add("#32769", DefWindowProcA, 0, IDC_ARROW);
}

}  // namespace user_internal
