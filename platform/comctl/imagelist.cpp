// Image lists: equally sized pictures kept as our own pixels with a
// transparency bit per pixel, drawn straight into a DC's target.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/comctl/comctl.h"
#include "platform/comctl/paint_util.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"

namespace {

struct Image {
    std::vector<std::uint32_t> pixels;  // top-down, cx * cy, 0x00RRGGBB
    std::vector<std::uint8_t> opaque;   // 1 where the pixel is drawn
};

struct ImageList {
    int cx = 0, cy = 0;
    UINT flags = 0;
    std::vector<Image> images;
};

std::unordered_map<std::uintptr_t, std::unique_ptr<ImageList>>& Lists() {
    static std::unordered_map<std::uintptr_t, std::unique_ptr<ImageList>> lists;
    return lists;
}
std::uintptr_t g_nextList = 0x5100;

ImageList* FindList(HIMAGELIST h) {
    auto it = Lists().find(reinterpret_cast<std::uintptr_t>(h));
    return it == Lists().end() ? nullptr : it->second.get();
}

// Reads a bitmap's pixels top-down as 0x00RRGGBB.
bool ReadBitmap(HBITMAP bitmap, int* width, int* height, std::vector<std::uint32_t>* out) {
    gdi_internal::Surface s;
    if (!bitmap || !gdi_internal::GetBitmapSurface(bitmap, &s) || !s.pixels || s.width <= 0 || s.height <= 0)
        return false;
    *width = s.width;
    *height = s.height;
    out->assign(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height), 0);
    for (int y = 0; y < s.height; ++y) {
        const int row = s.bottomUp ? s.height - 1 - y : y;
        const std::uint8_t* p = s.pixels + static_cast<std::ptrdiff_t>(row) * s.stride;
        for (int x = 0; x < s.width; ++x, p += 4)
            (*out)[static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                (static_cast<std::uint32_t>(p[2]) << 16);
    }
    return true;
}

// Cuts a strip into cx-wide images; transparent(x, y) decides each pixel.
template <class Transparent>
int AddStrip(ImageList* list, const std::vector<std::uint32_t>& px, int w, int h, Transparent transparent) {
    const int count = w / list->cx;
    if (count <= 0) return -1;
    const int first = static_cast<int>(list->images.size());
    for (int i = 0; i < count; ++i) {
        Image img;
        const std::size_t n = static_cast<std::size_t>(list->cx) * static_cast<std::size_t>(list->cy);
        img.pixels.assign(n, 0);
        img.opaque.assign(n, 0);
        for (int y = 0; y < list->cy && y < h; ++y)
            for (int x = 0; x < list->cx; ++x) {
                const int sx = i * list->cx + x;
                const std::uint32_t c = px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                           static_cast<std::size_t>(sx)];
                const std::size_t d = static_cast<std::size_t>(y) * static_cast<std::size_t>(list->cx) +
                                      static_cast<std::size_t>(x);
                img.pixels[d] = c;
                img.opaque[d] = transparent(sx, y, c) ? 0 : 1;
            }
        list->images.push_back(std::move(img));
    }
    return first;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
    if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) return nullptr;
    auto list = std::make_unique<ImageList>();
    list->cx = cx;
    list->cy = cy;
    list->flags = flags;
    if (initial > 0 && initial < 4096) list->images.reserve(static_cast<std::size_t>(initial));
    (void)grow;  // growth is std::vector's business
    const std::uintptr_t h = g_nextList;
    g_nextList += 0x10;
    Lists()[h] = std::move(list);
    return reinterpret_cast<HIMAGELIST>(h);
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    return Lists().erase(reinterpret_cast<std::uintptr_t>(list)) ? TRUE : FALSE;
}

int ImageList_Add(HIMAGELIST h, HBITMAP bitmap, HBITMAP mask) {
    ImageList* list = FindList(h);
    int w = 0, ht = 0;
    std::vector<std::uint32_t> px;
    if (!list || !ReadBitmap(bitmap, &w, &ht, &px)) return -1;
    int mw = 0, mh = 0;
    std::vector<std::uint32_t> mpx;
    const bool haveMask = mask && ReadBitmap(mask, &mw, &mh, &mpx);
    return AddStrip(list, px, w, ht, [&](int x, int y, std::uint32_t) {
        if (!haveMask || x >= mw || y >= mh) return false;
        return mpx[static_cast<std::size_t>(y) * static_cast<std::size_t>(mw) + static_cast<std::size_t>(x)] != 0;
    });
}

int ImageList_AddMasked(HIMAGELIST h, HBITMAP bitmap, COLORREF maskColour) {
    ImageList* list = FindList(h);
    int w = 0, ht = 0;
    std::vector<std::uint32_t> px;
    if (!list || !ReadBitmap(bitmap, &w, &ht, &px)) return -1;
    // COLORREF is 0x00BBGGRR, our pixels 0x00RRGGBB.
    const std::uint32_t key = comctl::ToPixel(maskColour);
    const bool none = maskColour == CLR_NONE;
    return AddStrip(list, px, w, ht, [&](int, int, std::uint32_t c) { return !none && c == key; });
}

int ImageList_GetImageCount(HIMAGELIST h) {
    ImageList* list = FindList(h);
    return list ? static_cast<int>(list->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST h, int* cx, int* cy) {
    ImageList* list = FindList(h);
    if (!list) return FALSE;
    if (cx) *cx = list->cx;
    if (cy) *cy = list->cy;
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST h, int index, HDC dc, int x, int y, UINT style) {
    (void)style;  // transparent pixels are always left alone
    ImageList* list = FindList(h);
    if (!list || index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
    comctl::PixelPainter painter(dc);
    if (!painter.Valid()) return FALSE;
    const Image& img = list->images[static_cast<std::size_t>(index)];
    for (int iy = 0; iy < list->cy; ++iy)
        for (int ix = 0; ix < list->cx; ++ix) {
            const std::size_t i = static_cast<std::size_t>(iy) * static_cast<std::size_t>(list->cx) +
                                  static_cast<std::size_t>(ix);
            if (img.opaque[i]) painter.Put(x + ix, y + iy, img.pixels[i]);
        }
    return TRUE;
}
