// Painting: update regions as exact rectangle lists, BeginPaint/EndPaint,
// window DCs over the top-level's surface, window regions, and presenting
// the drawn rectangles to the host.
//
// A child draws into its top-level's surface at its place. When a window is
// painted, the children under its update area are invalidated there too, so
// they paint over it afterwards (the queue finds parents before children).
// What was drawn is presented in one batch when the queue has nothing but
// timers left, or when the loop is about to wait.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <new>
#include <utility>

#include "platform/user/user_internal.h"

using namespace user_internal;

namespace user_internal {

// Shared edges count as covered, so two equal rectangles cover each other.
static bool Covers(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// Keeps the list free of rectangles that lie inside the new one. Adding {2,2,5,5} to {0,0,10,10}
// changes nothing, while {0,0,20,20} replaces it. Rectangles that overlap only partly both stay,
// so the list is a union whose members need not be disjoint.
void AddRect(std::vector<RECT>& list, const RECT& r) {
    if (IsRectEmpty(&r)) return;
    for (const RECT& e : list)
        if (Covers(e, r)) return;
    std::erase_if(list, [&](const RECT& e) { return Covers(r, e); });
    list.push_back(r);
}

// Each rectangle hit by the cut is replaced by what is left around it. Taking {2,3,6,7} from
// {0,0,10,10} leaves {0,0,10,3}, {0,7,10,10}, {0,3,2,7} and {6,3,10,7}, which do not overlap each
// other.
void SubtractRect(std::vector<RECT>& list, const RECT& cut) {
    std::vector<RECT> out;
    for (const RECT& r : list) {
        RECT i;
        if (!IntersectRect(&i, &r, &cut)) {
            out.push_back(r);
            continue;
        }
        // Up to four pieces: above, below, left and right of the cut.
        RECT pieces[4] = {{r.left, r.top, r.right, i.top},
                          {r.left, i.bottom, r.right, r.bottom},
                          {r.left, i.top, i.left, i.bottom},
                          {i.right, i.top, r.right, i.bottom}};
        // Where the cut reaches an edge of r, the piece on that side has no width or height and is
        // dropped.
        for (const RECT& p : pieces)
            if (!IsRectEmpty(&p)) out.push_back(p);
    }
    list = std::move(out);
}

// UnionRect ignores an empty operand, so the zero start does not pull the box towards 0,0. An
// empty list gives an empty box.
RECT BoundsOf(const std::vector<RECT>& list) {
    RECT box{};
    for (const RECT& r : list) UnionRect(&box, &box, &r);
    return box;
}

// Takes r in client coordinates of w and cuts it to the window's size. The erase flag only
// accumulates here: a later call with erase false keeps an earlier request, and a rectangle wholly
// outside changes nothing.
void AddUpdate(Window* w, RECT r, bool erase) {
    RECT client{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    RECT cut;
    if (!IntersectRect(&cut, &r, &client)) return;
    AddRect(w->update, cut);
    if (erase) w->erase = true;
}

// A child's rect is already in its parent's client coordinates, so it is passed on unshifted. The
// parent is asked to erase as well.
void InvalidateInParent(Window* w) {
    if (!w->child) return;
    if (Window* p = Find(w->parent)) AddUpdate(p, w->rect, true);
}

// Maps each DC handed out by BeginPaint or GetDC to its window, with null for a screen DC.
// EndPaint and ReleaseDC refuse a DC that is not listed here.
static std::map<HDC, HWND>& OpenDCs() {
    static std::map<HDC, HWND> dcs;
    return dcs;
}

// A window DC that goes, having drawn `drawn` (or everything, `all`): its
// top-level's surface now holds drawing.
static void NoteDrawn(HWND hwnd, bool all, const RECT& drawn) {
    if (!all && IsRectEmpty(&drawn)) return;
    if (Window* top = TopLevelOf(Find(hwnd))) top->surfaceDrawn = true;
}

SurfacePixels::SurfacePixels(std::size_t count) {
    // A mapping of zero bytes would fail and end in bad_alloc, so an empty surface maps nothing.
    if (count == 0) return;
    const std::size_t bytes = count * sizeof(std::uint32_t);
    void* p = MAP_FAILED;
    const int fd = ::memfd_create("vellora-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // A new memfd is empty, so it gets its size before the seals forbid any growth. The added
    // bytes read as zero, which makes a fresh surface black.
    if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        // Its size is fixed: whoever else maps the file can rely on it.
        (void)::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
        p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    // The descriptor stays open beside the mapping because FlushPresents hands it to the host with
    // the pixels.
    if (p != MAP_FAILED) {
        fd_ = fd;
    } else {
        if (fd >= 0) ::close(fd);
        // Without a usable memfd the pixels become private zeroed memory. Drawing works the same,
        // but there is no file to map elsewhere.
        p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
    }
    pixels_ = static_cast<std::uint32_t*>(p);
    count_ = count;
}

// The unmapping needs count_, so the fields are reset last. Resetting them makes a second call
// harmless.
void SurfacePixels::Release() {
    if (pixels_) ::munmap(pixels_, count_ * sizeof(std::uint32_t));
    if (fd_ >= 0) ::close(fd_);
    pixels_ = nullptr;
    count_ = 0;
    fd_ = -1;
}

SurfacePixels::~SurfacePixels() { Release(); }

// The source is left empty, so its destructor frees nothing and each mapping keeps one owner.
SurfacePixels::SurfacePixels(SurfacePixels&& o) noexcept
    : pixels_(std::exchange(o.pixels_, nullptr)), count_(std::exchange(o.count_, 0)), fd_(std::exchange(o.fd_, -1)) {}

SurfacePixels& SurfacePixels::operator=(SurfacePixels&& o) noexcept {
    // Moving onto itself would otherwise release the very pixels it is meant to keep.
    if (this != &o) {
        Release();
        pixels_ = std::exchange(o.pixels_, nullptr);
        count_ = std::exchange(o.count_, 0);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

void ResizeSurface(Window* top) {
    // A negative size is clamped, since the conversion to size_t below would turn it into a huge
    // count.
    int width = std::max(0, static_cast<int>(top->rect.right - top->rect.left));
    int height = std::max(0, static_cast<int>(top->rect.bottom - top->rect.top));
    if (width == top->surfaceWidth && height == top->surfaceHeight) return;
    // Allocated before anything in top changes, so a bad_alloc leaves the old surface in place.
    SurfacePixels pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // What was drawn stays where it was; a surface nothing drew into holds
    // only black, which the new one holds already. A DC still open may draw.
    if (!top->surfaceDrawn)
        for (const auto& [dc, hwnd] : OpenDCs())
            if (TopLevelOf(Find(hwnd)) == top) top->surfaceDrawn = true;
    if (top->surfaceDrawn) {
        // Rows are copied one at a time because the row length changes. From 100x50 to 80x60, 80
        // pixels of each of 50 rows are kept, row 1 moves from index 100 to index 80, and the last
        // 10 rows stay black.
        int w = std::min(width, top->surfaceWidth), h = std::min(height, top->surfaceHeight);
        for (int y = 0; y < h; ++y)
            std::copy_n(top->surface.data() + static_cast<std::ptrdiff_t>(y) * top->surfaceWidth, w,
                        pixels.data() + static_cast<std::ptrdiff_t>(y) * width);
    }
    top->surface = std::move(pixels);
    top->surfaceWidth = width;
    top->surfaceHeight = height;
}

// Describes the pixels without owning them. The stride is in bytes, at 4 per pixel, and row 0 is
// the top one.
static gdi_internal::Surface SurfaceOf(Window* top) {
    gdi_internal::Surface s;
    s.pixels = reinterpret_cast<std::uint8_t*>(top->surface.data());
    s.width = top->surfaceWidth;
    s.height = top->surfaceHeight;
    s.stride = top->surfaceWidth * 4;
    s.bottomUp = false;
    return s;
}

void FlushPresents() {
    for (HWND t : S().topLevels) {
        Window* top = Find(t);
        if (!top || top->pendingPresent.empty()) continue;
        std::vector<RECT> rects;
        RECT all{0, 0, top->surfaceWidth, top->surfaceHeight};
        for (const RECT& r : top->pendingPresent) {
            RECT cut;
            // The surface may have shrunk since the rectangle was queued, so it is cut to the
            // present size.
            if (IntersectRect(&cut, &r, &all)) AddRect(rects, cut);
        }
        // Cleared before the checks below, so rectangles of a window with no host window or no
        // pixels are dropped, not kept for later.
        top->pendingPresent.clear();
        if (rects.empty() || !top->hostId || top->surface.empty()) continue;
        std::vector<host::Rect> dirty;
        for (const RECT& r : rects) dirty.push_back(host::Rect{r.left, r.top, r.right, r.bottom});
        host::SurfaceView view{reinterpret_cast<const std::uint8_t*>(top->surface.data()), top->surfaceWidth,
                               top->surfaceHeight, top->surfaceWidth * 4, top->surface.fd()};
        Host().Present(top->hostId, view, dirty);
    }
}

// Drops the window's update area and deletes DCs still open on it, without queueing what they
// drew. DCs of its children are left alone.
void ForgetWindowPaint(Window* w) {
    w->update.clear();
    w->erase = false;
    for (auto it = OpenDCs().begin(); it != OpenDCs().end();) {
        if (it->second == w->handle) {
            DeleteDC(it->first);
            it = OpenDCs().erase(it);
        } else {
            ++it;
        }
    }
}

// Looks at a window before its children, in list order. A hidden window hides its whole subtree
// from the search, but their update areas stay recorded.
static Window* FindPaintableIn(Window* w) {
    if (!w->visible) return nullptr;
    if (!w->update.empty()) return w;
    for (HWND c : w->children)
        if (Window* k = Find(c))
            if (Window* found = FindPaintableIn(k)) return found;
    return nullptr;
}

Window* FindPaintable() {
    for (HWND t : S().topLevels)
        if (Window* w = Find(t))
            if (Window* found = FindPaintableIn(w)) return found;
    return nullptr;
}

}  // namespace user_internal

namespace {

// Places the DC's origin at the window's position in the top-level surface, so drawing uses client
// coordinates. The clip is in client coordinates too.
HDC MakeDC(Window* w, RECT clip) {
    Window* top = TopLevelOf(w);
    if (!top || top->surface.empty()) return nullptr;
    RECT place = RectInTop(w);
    if (IsRectEmpty(&clip)) clip = gdi_internal::kClipNothing;
    return gdi_internal::CreateSurfaceDC(SurfaceOf(top), POINT{place.left, place.top}, clip);
}

// Cuts the rectangle to the visible part of w, then shifts it to surface coordinates. For a child
// at 30,40 a visible {0,0,10,10} is queued as {30,40,40,50}.
void AddPresent(Window* w, const RECT& clientRect) {
    Window* top = TopLevelOf(w);
    if (!top) return;
    RECT visible = VisibleClient(w), cut;
    if (!IntersectRect(&cut, &visible, &clientRect)) return;
    RECT place = RectInTop(w);
    OffsetRect(&cut, place.left, place.top);
    AddRect(top->pendingPresent, cut);
}

}  // namespace

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    Window* w = Find(hwnd);
    if (!w || !paint) return nullptr;
    // The update area and erase flag are taken before any handler runs, so whatever a handler
    // invalidates during WM_ERASEBKGND stays for the next WM_PAINT.
    std::vector<RECT> rects = std::move(w->update);
    w->update.clear();
    bool erase = w->erase;
    w->erase = false;
    RECT box = BoundsOf(rects);
    RECT visible = VisibleClient(w), clip{};
    IntersectRect(&clip, &box, &visible);
    // The children under the painted area paint over it afterwards.
    for (HWND c : w->children) {
        Window* k = Find(c);
        if (!k || !k->visible) continue;
        for (const RECT& r : rects) {
            RECT cut;
            if (!IntersectRect(&cut, &r, &k->rect)) continue;
            // From parent to child coordinates: an update of {0,0,50,50} over a child at
            // {30,40,80,90} overlaps in {30,40,50,50}, which becomes {0,0,20,10} in the child.
            OffsetRect(&cut, -k->rect.left, -k->rect.top);
            AddUpdate(k, cut, erase);
        }
    }
    // Only queued here. The pixels are read at the next FlushPresents, so drawing done before then
    // is included.
    for (const RECT& r : rects) AddPresent(w, r);
    HDC dc = MakeDC(w, clip);
    paint->hdc = dc;
    paint->rcPaint = box;
    paint->fErase = FALSE;
    if (dc) OpenDCs()[dc] = hwnd;
    // A handler that returns 0 has not erased the background, so fErase tells the caller to do it.
    if (erase && dc) paint->fErase = Call(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

// The window comes from the table, not from the argument. No present is queued here, as BeginPaint
// has already done that.
BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (!paint || !paint->hdc) return FALSE;
    auto it = OpenDCs().find(paint->hdc);
    if (it == OpenDCs().end()) return FALSE;
    bool all = false;
    // The drawn bounds belong to the DC, so they are read before it is deleted.
    const RECT drawn = gdi_internal::GetDrawnBounds(paint->hdc, &all);
    NoteDrawn(it->second, all, drawn);
    OpenDCs().erase(it);
    DeleteDC(paint->hdc);
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!hwnd) {
        // Children are not invalidated here; BeginPaint passes the area on to them when each
        // top-level is painted.
        for (HWND t : S().topLevels) InvalidateRect(t, nullptr, erase);
        return TRUE;
    }
    Window* w = Find(hwnd);
    if (!w || hwnd == S().desktop) return FALSE;
    RECT r = rect ? *rect : RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    AddUpdate(w, r, erase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    if (!rect) {
        w->update.clear();
        w->erase = false;
    } else {
        SubtractRect(w->update, *rect);
        // Part of the area may still wait for its background, so the erase flag goes only once
        // nothing is left.
        if (w->update.empty()) w->erase = false;
    }
    return TRUE;
}

// Reports the bounding box, which can include parts that need no painting. An empty update area
// writes a zero rectangle and returns FALSE.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    RECT box = BoundsOf(w->update);
    if (rect) *rect = box;
    return IsRectEmpty(&box) ? FALSE : TRUE;
}

std::vector<RECT> user::UpdateRects(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->update : std::vector<RECT>{};
}

BOOL UpdateWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    // Calls the window procedure directly, ahead of everything queued. Children that BeginPaint
    // invalidates on the way still get their WM_PAINT from the queue.
    if (!w->update.empty() && IsShown(w)) Call(w, WM_PAINT, 0, 0);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    if (!hwnd || hwnd == S().desktop) {
        // A screen DC for "compatible" objects; it draws nowhere visible.
        static std::uint32_t pixel = 0;
        gdi_internal::Surface s{reinterpret_cast<std::uint8_t*>(&pixel), 1, 1, 4, false};
        HDC dc = gdi_internal::CreateSurfaceDC(s, POINT{0, 0}, RECT{});
        if (dc) OpenDCs()[dc] = nullptr;
        return dc;
    }
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    // Clipped to the visible area, not to the update area, which stays as it is.
    HDC dc = MakeDC(w, VisibleClient(w));
    if (dc) OpenDCs()[dc] = hwnd;
    return dc;
}

int ReleaseDC(HWND, HDC dc) {
    auto it = OpenDCs().find(dc);
    if (it == OpenDCs().end()) return 0;
    // What was drawn through the DC reaches the screen with the next present:
    // only the part that was drawn where GDI knows it (a read-out tick
    // copies a few small rectangles, not the whole window).
    bool all = false;
    RECT drawn = gdi_internal::GetDrawnBounds(dc, &all);
    NoteDrawn(it->second, all, drawn);
    if (Window* w = Find(it->second)) {
        // Without exact bounds the whole client area counts as drawn; AddPresent then cuts it to
        // what is visible.
        if (all) drawn = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        if (!IsRectEmpty(&drawn)) AddPresent(w, drawn);
    }
    OpenDCs().erase(it);
    DeleteDC(dc);
    return 1;
}

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
    Window* w = Find(hwnd);
    if (!w || (region && !gdi_internal::IsRegion(region))) return 0;
    // The window owns its region and deletes the old one when it is replaced. Setting the same
    // handle again must not delete it.
    if (w->region && w->region != region) DeleteObject(w->region);
    w->region = region;
    // Only a top-level window has its shape applied by the host. For a child the region is just
    // stored.
    if (!w->child && w->hostId) {
        std::vector<host::Rect> rects;
        if (region) {
            for (const RECT& r : gdi_internal::RegionRects(region)) rects.push_back(host::Rect{r.left, r.top, r.right, r.bottom});
            // An empty region hides the whole window; an empty list would show it all.
            if (rects.empty()) rects.push_back(host::Rect{0, 0, 0, 0});
        }
        Host().SetRegion(w->hostId, rects);
    }
    if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
    return 1;
}
