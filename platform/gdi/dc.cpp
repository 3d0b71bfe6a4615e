// Device contexts, bitmaps, BitBlt, brushes, fonts and the internal view of
// them that platform/user and the text renderer use.
#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/objects.h"

using namespace gdi_objects;

namespace {

// Largest bitmap we allocate: keeps a hostile header from asking for
// gigabytes (the skin needs well under 4096 × 4096).
constexpr long long kMaxBitmapBytes = 256ll * 1024 * 1024;
constexpr int kMaxSide = 32768;

DC* GetDC_(HDC dc) { return Get<DC>(H(dc)); }

HGDIOBJ ToObj(std::uintptr_t h) { return reinterpret_cast<HGDIOBJ>(h); }

std::uintptr_t NewBitmap(int width, int height, int bpp, bool bottomUp) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 0;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
    long long stride = ((static_cast<long long>(width) * bpp + 31) / 32) * 4;
    long long bytes = stride * height;
    if (bytes > kMaxBitmapBytes) return 0;
    Bitmap b;
    b.width = width;
    b.height = height;
    b.bitsPerPixel = bpp;
    b.stride = static_cast<int>(stride);
    b.bottomUp = bottomUp;
    b.data = gdi_objects::PixelBuffer(static_cast<std::size_t>(bytes));
    if (!b.data.data()) return 0;
    return Add(std::move(b));
}

// The rectangle of a target's surface in the DC's own coordinates.
RECT SurfaceBounds(const gdi_internal::Target& t) {
    return RECT{-t.origin.x, -t.origin.y, t.surface.width - t.origin.x, t.surface.height - t.origin.y};
}

// Where drawing may land, in DC coordinates: the surface, cut by the clip.
RECT DrawableArea(const gdi_internal::Target& t) {
    RECT area = SurfaceBounds(t);
    if (!IsRectEmpty(&t.clip)) {
        RECT cut;
        if (!IntersectRect(&cut, &area, &t.clip)) return RECT{};
        area = cut;
    }
    return area;
}

std::uint8_t* Row(const gdi_internal::Surface& s, int y) {
    int memRow = s.bottomUp ? (s.height - 1 - y) : y;
    return s.pixels + static_cast<std::ptrdiff_t>(memRow) * s.stride;
}

void Fill(const gdi_internal::Target& t, RECT r, std::uint32_t pixel) {
    RECT area = DrawableArea(t), cut;
    if (!IntersectRect(&cut, &area, &r)) return;
    for (int y = cut.top; y < cut.bottom; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(Row(t.surface, y + t.origin.y));
        std::fill(row + cut.left + t.origin.x, row + cut.right + t.origin.x, pixel);
    }
}

// The target of a DC, without counting it as drawn: for the calls that
// record what they draw themselves.
gdi_internal::Target TargetOf(HDC hdc) {
    gdi_internal::Target t;
    DC* dc = GetDC_(hdc);
    if (!dc) return t;
    if (dc->surfaceDC) {
        t.surface = dc->surface;
        t.origin = dc->origin;
        t.clip = dc->clip;
        t.valid = t.surface.pixels != nullptr;
        return t;
    }
    Bitmap* b = Get<Bitmap>(dc->bitmap);
    if (!b || b->bitsPerPixel != 32) return t;
    t.surface = SurfaceOf(*b);
    t.valid = true;
    return t;
}

// Grows the bounding box of what was drawn through a DC.
void MarkDrawn(HDC hdc, const RECT& r) {
    DC* dc = GetDC_(hdc);
    if (!dc || dc->drawnAll || IsRectEmpty(&r)) return;
    if (IsRectEmpty(&dc->drawn)) {
        dc->drawn = r;
    } else {
        RECT both;
        UnionRect(&both, &dc->drawn, &r);
        dc->drawn = both;
    }
}

// COLORREF (0x00BBGGRR) to a surface pixel (bytes blue, green, red, 0).
std::uint32_t PixelOf(COLORREF c) {
    return static_cast<std::uint32_t>(GetBValue(c)) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
           (static_cast<std::uint32_t>(GetRValue(c)) << 16);
}

}  // namespace

// ---- device contexts --------------------------------------------------------------

HDC CreateCompatibleDC(HDC) {
    DC dc;
    dc.bitmap = Stocks().bitmap;
    dc.font = Stocks().font;
    dc.brush = Stocks().brush;
    return reinterpret_cast<HDC>(Add(std::move(dc)));
}

namespace {
void Release(std::uintptr_t handle) {
    Object* o = Find(handle);
    if (!o) return;
    if (auto* b = std::get_if<Bitmap>(o)) b->selected = std::max(0, b->selected - 1);
    if (auto* f = std::get_if<Font>(o)) f->selected = std::max(0, f->selected - 1);
    if (auto* br = std::get_if<Brush>(o)) br->selected = std::max(0, br->selected - 1);
}
}  // namespace

BOOL DeleteDC(HDC hdc) {
    DC* dc = GetDC_(hdc);
    if (!dc) return FALSE;
    Release(dc->bitmap);
    Release(dc->font);
    Release(dc->brush);
    Remove(H(hdc));
    return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    DC* dc = GetDC_(hdc);
    Object* o = Find(H(object));
    if (!dc || !o) return nullptr;
    std::uintptr_t* slot = nullptr;
    int* count = nullptr;
    bool stock = false;
    if (auto* b = std::get_if<Bitmap>(o)) {
        // Only memory DCs hold bitmaps, and a bitmap sits in one DC at a time.
        if (dc->surfaceDC) return nullptr;
        if (b->selected > 0 && !b->stock && dc->bitmap != H(object)) return nullptr;
        slot = &dc->bitmap;
        count = &b->selected;
        stock = b->stock;
    } else if (auto* f = std::get_if<Font>(o)) {
        slot = &dc->font;
        count = &f->selected;
        stock = f->stock;
    } else if (auto* br = std::get_if<Brush>(o)) {
        slot = &dc->brush;
        count = &br->selected;
        stock = br->stock;
    } else {
        return nullptr;
    }
    std::uintptr_t previous = *slot;
    if (previous == H(object)) return object;
    Release(previous);
    *slot = H(object);
    if (!stock) ++*count;
    return ToObj(previous);
}

BOOL DeleteObject(HGDIOBJ object) {
    Object* o = Find(H(object));
    if (!o) return FALSE;
    if (std::holds_alternative<DC>(*o)) return FALSE;
    if (auto* b = std::get_if<Bitmap>(o)) {
        if (b->stock) return TRUE;
        if (b->selected > 0) return FALSE;
    } else if (auto* f = std::get_if<Font>(o)) {
        if (f->stock) return TRUE;
        if (f->selected > 0) return FALSE;
    } else if (auto* br = std::get_if<Brush>(o)) {
        if (br->stock) return TRUE;
        if (br->selected > 0) return FALSE;
    }
    Remove(H(object));
    return TRUE;
}

int SetBkMode(HDC hdc, int mode) {
    DC* dc = GetDC_(hdc);
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int old = dc->bkMode;
    dc->bkMode = mode;
    return old;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    DC* dc = GetDC_(hdc);
    if (!dc) return 0xFFFFFFFF;
    COLORREF old = dc->bkColor;
    dc->bkColor = color & 0x00FFFFFF;
    return old;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    DC* dc = GetDC_(hdc);
    if (!dc) return 0xFFFFFFFF;
    COLORREF old = dc->textColor;
    dc->textColor = color & 0x00FFFFFF;
    return old;
}

// ---- bitmaps ------------------------------------------------------------------------

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || h.biPlanes > 1) return nullptr;
    if (h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32) return nullptr;
    if (h.biHeight == 0 || h.biHeight == INT32_MIN) return nullptr;
    bool bottomUp = h.biHeight > 0;
    int height = bottomUp ? h.biHeight : -h.biHeight;
    std::uintptr_t handle = NewBitmap(h.biWidth, height, h.biBitCount, bottomUp);
    if (!handle) return nullptr;
    if (bits) *bits = Get<Bitmap>(handle)->data.data();
    return ToObj(handle);
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    return ToObj(NewBitmap(width, height, 32, false));
}

int GetObjectA(HGDIOBJ object, int size, void* out) {
    Bitmap* b = Get<Bitmap>(object);
    if (!b) return 0;
    if (!out) return static_cast<int>(sizeof(BITMAP));
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm;
    bm.bmType = 0;
    bm.bmWidth = b->width;
    bm.bmHeight = b->height;
    bm.bmWidthBytes = b->stride;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(b->bitsPerPixel);
    bm.bmBits = b->data.data();
    std::memcpy(out, &bm, sizeof bm);
    return static_cast<int>(sizeof(BITMAP));
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    gdi_internal::Target d = TargetOf(dst);
    if (!d.valid) return FALSE;
    if (rop != SRCCOPY && rop != BLACKNESS && rop != WHITENESS) return FALSE;
    if (width <= 0 || height <= 0) return TRUE;
    RECT dest{x, y, x + width, y + height};
    RECT area = DrawableArea(d), cut;
    if (!IntersectRect(&cut, &area, &dest)) return TRUE;
    if (rop == BLACKNESS || rop == WHITENESS) {
        Fill(d, cut, rop == BLACKNESS ? 0x00000000u : 0x00FFFFFFu);
        MarkDrawn(dst, cut);
        return TRUE;
    }
    gdi_internal::Target s = TargetOf(src);
    if (!s.valid) return FALSE;
    // The source's surface, moved to where it lands in the destination.
    RECT srcBounds = SurfaceBounds(s);
    OffsetRect(&srcBounds, x - srcX, y - srcY);
    RECT copy;
    if (!IntersectRect(&copy, &cut, &srcBounds)) return TRUE;
    int w = copy.right - copy.left;
    int dx = copy.left + d.origin.x;
    int sx = copy.left - x + srcX + s.origin.x;
    bool sameSurface = d.surface.pixels == s.surface.pixels;
    std::vector<std::uint8_t> temp;
    if (sameSurface) {
        // Overlapping copies inside one surface: take the source rows first.
        temp.resize(static_cast<std::size_t>(w) * 4 * static_cast<std::size_t>(copy.bottom - copy.top));
        for (int yy = copy.top; yy < copy.bottom; ++yy) {
            int sy = yy - y + srcY + s.origin.y;
            std::memcpy(temp.data() + static_cast<std::size_t>(yy - copy.top) * w * 4,
                        Row(s.surface, sy) + static_cast<std::ptrdiff_t>(sx) * 4, static_cast<std::size_t>(w) * 4);
        }
    }
    // Only what the copy changes counts as drawn: a window repainted with
    // the pixels it already shows (the read-out's tick when the seconds did
    // not change) then has nothing to present.
    RECT changed{};
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    for (int yy = copy.top; yy < copy.bottom; ++yy) {
        int sy = yy - y + srcY + s.origin.y;
        std::uint8_t* to = Row(d.surface, yy + d.origin.y) + static_cast<std::ptrdiff_t>(dx) * 4;
        const std::uint8_t* from = sameSurface ? temp.data() + static_cast<std::size_t>(yy - copy.top) * w * 4
                                               : Row(s.surface, sy) + static_cast<std::ptrdiff_t>(sx) * 4;
        if (std::memcmp(to, from, rowBytes) == 0) continue;
        int first = 0, last = w - 1;
        while (std::memcmp(to + static_cast<std::size_t>(first) * 4, from + static_cast<std::size_t>(first) * 4, 4) == 0)
            ++first;
        while (std::memcmp(to + static_cast<std::size_t>(last) * 4, from + static_cast<std::size_t>(last) * 4, 4) == 0)
            --last;
        std::memcpy(to, from, rowBytes);
        RECT row{copy.left + first, yy, copy.left + last + 1, yy + 1};
        if (IsRectEmpty(&changed))
            changed = row;
        else
            UnionRect(&changed, &changed, &row);
    }
    MarkDrawn(dst, changed);
    return TRUE;
}

// ---- brushes ------------------------------------------------------------------------

HBRUSH CreateSolidBrush(COLORREF color) {
    Brush b;
    b.color = color & 0x00FFFFFF;
    return ToObj(Add(std::move(b)));
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!rect) return 0;
    gdi_internal::Target t = TargetOf(dc);
    if (!t.valid) return 0;
    COLORREF color;
    std::uintptr_t value = H(brush);
    if (value > 0 && value <= 32) {
        color = gdi_internal::SystemColour(static_cast<int>(value) - 1);
    } else if (Brush* b = Get<Brush>(brush)) {
        color = b->color;
    } else {
        return 0;
    }
    Fill(t, *rect, PixelOf(color));
    RECT area = DrawableArea(t), cut;
    if (IntersectRect(&cut, &area, rect)) MarkDrawn(dc, cut);
    return 1;
}

// ---- fonts ------------------------------------------------------------------------------

HFONT CreateFontA(int height, int, int, int, int weight, DWORD italic, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  DWORD, LPCSTR faceName) {
    Font f;
    f.params.face = faceName ? faceName : "";
    f.params.height = height;
    f.params.weight = weight == FW_DONTCARE ? FW_NORMAL : weight;
    f.params.italic = italic != 0;
    return ToObj(Add(std::move(f)));
}

// ---- internal view ---------------------------------------------------------------------

namespace gdi_internal {

HDC CreateSurfaceDC(const Surface& surface, POINT origin, RECT clip) {
    if (!surface.pixels || surface.width <= 0 || surface.height <= 0) return nullptr;
    DC dc;
    dc.surfaceDC = true;
    dc.surface = surface;
    dc.origin = origin;
    dc.clip = clip;
    dc.font = Stocks().font;
    dc.brush = Stocks().brush;
    dc.bitmap = 0;
    return reinterpret_cast<HDC>(Add(std::move(dc)));
}

Target GetTarget(HDC hdc) {
    if (DC* dc = GetDC_(hdc)) dc->drawnAll = true;
    return TargetOf(hdc);
}

RECT GetDrawnBounds(HDC hdc, bool* all) {
    DC* dc = GetDC_(hdc);
    if (all) *all = dc && dc->drawnAll;
    return dc && !dc->drawnAll ? dc->drawn : RECT{};
}


HFONT GetCurrentFont(HDC hdc) {
    DC* dc = GetDC_(hdc);
    if (!dc) return nullptr;
    return ToObj(Get<Font>(dc->font) ? dc->font : Stocks().font);
}
COLORREF GetTextColorOf(HDC hdc) {
    DC* dc = GetDC_(hdc);
    return dc ? dc->textColor : 0;
}
int GetBkModeOf(HDC hdc) {
    DC* dc = GetDC_(hdc);
    return dc ? dc->bkMode : OPAQUE;
}
COLORREF GetBkColorOf(HDC hdc) {
    DC* dc = GetDC_(hdc);
    return dc ? dc->bkColor : RGB(255, 255, 255);
}

bool GetBitmapSurface(HBITMAP bitmap, Surface* out) {
    Bitmap* b = Get<Bitmap>(bitmap);
    if (!b || b->bitsPerPixel != 32) return false;
    if (out) *out = SurfaceOf(*b);
    return true;
}

HBITMAP CreateBitmapFromPixels(int width, int height, const std::uint32_t* topDownPixels) {
    std::uintptr_t h = NewBitmap(width, height, 32, true);
    if (!h) return nullptr;
    Bitmap* b = Get<Bitmap>(h);
    if (topDownPixels) {
        for (int y = 0; y < height; ++y)
            std::memcpy(b->data.data() + static_cast<std::size_t>(height - 1 - y) * b->stride,
                        topDownPixels + static_cast<std::size_t>(y) * width, static_cast<std::size_t>(width) * 4);
    }
    return ToObj(h);
}

bool GetFontParams(HFONT font, FontParams* out) {
    Font* f = Get<Font>(font);
    if (!f) return false;
    if (out) *out = f->params;
    return true;
}

COLORREF SystemColour(int index) {
    switch (index) {
        case 5: return RGB(255, 255, 255);   // window
        case 8: return RGB(0, 0, 0);         // window text
        case 15: return RGB(212, 208, 200);  // button face
        case 16: return RGB(128, 128, 128);  // button shadow
        case 18: return RGB(0, 0, 0);        // button text
        case 20: return RGB(255, 255, 255);  // button highlight
        case 21: return RGB(64, 64, 64);     // dark shadow
        default: return RGB(192, 192, 192);
    }
}

HBITMAP GetSelectedBitmap(HDC hdc) {
    DC* dc = GetDC_(hdc);
    if (!dc || dc->surfaceDC) return nullptr;
    return ToObj(dc->bitmap);
}

bool IsDC(HDC hdc) { return GetDC_(hdc) != nullptr; }

}  // namespace gdi_internal

// ---- rectangle helpers ---------------------------------------------------------------------

BOOL PtInRect(const RECT* r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

BOOL IsRectEmpty(const RECT* r) { return !r || r->left >= r->right || r->top >= r->bottom; }

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *out = RECT{};
        return FALSE;
    }
    *out = r;
    return TRUE;
}

BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
    if (ea && eb) {
        *out = RECT{};
        return FALSE;
    }
    if (ea) {
        *out = *b;
        return TRUE;
    }
    if (eb) {
        *out = *a;
        return TRUE;
    }
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
    return TRUE;
}

BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
    if (!r) return FALSE;
    *r = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL OffsetRect(RECT* r, int dx, int dy) {
    if (!r) return FALSE;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
}
