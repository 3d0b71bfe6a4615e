// Pictures from the resources: bitmaps, icons and the system cursors.
//
// Decoders check every size against the bytes present before reading and
// never allocate more than the header's pixel count allows for the data
// given; a truncated or malformed picture gives no bitmap / no icon.
#include <cstring>
#include <map>

#include "platform/kernel/kernel.h"
#include "platform/user/user_internal.h"

using namespace user_internal;

namespace {

constexpr int kMaxSide = 8192;

std::uint32_t Read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

bool DecodeBmp(const std::uint8_t* d, std::size_t n, int* width, int* height, std::vector<std::uint32_t>* out) {
    if (n < 14 + 40 || d[0] != 'B' || d[1] != 'M') return false;
    std::uint32_t offset = Read32(d + 10);
    std::uint32_t headerSize = Read32(d + 14);
    if (headerSize < 40 || 14ull + headerSize > n) return false;
    std::int32_t w = static_cast<std::int32_t>(Read32(d + 18));
    std::int32_t h = static_cast<std::int32_t>(Read32(d + 22));
    std::uint16_t bpp = Read16(d + 28);
    std::uint32_t compression = Read32(d + 30);
    std::uint32_t colours = Read32(d + 46);
    bool topDown = h < 0;
    if (h == INT32_MIN || w <= 0 || w > kMaxSide) return false;
    if (topDown) h = -h;
    if (h <= 0 || h > kMaxSide) return false;
    // BI_RGB, or BI_BITFIELDS with the usual masks for 32 bits.
    if (!(compression == 0 || (compression == 3 && bpp == 32))) return false;
    if (bpp != 8 && bpp != 24 && bpp != 32) return false;
    std::vector<std::uint32_t> palette;
    if (bpp == 8) {
        std::size_t count = colours ? colours : 256;
        std::size_t at = 14 + headerSize;
        if (count > 256 || at + count * 4 > n) return false;
        for (std::size_t i = 0; i < count; ++i) palette.push_back(Read32(d + at + i * 4) & 0x00FFFFFF);
    }
    std::size_t stride = ((static_cast<std::size_t>(w) * bpp + 31) / 32) * 4;
    if (offset > n || stride * static_cast<std::size_t>(h) > n - offset) return false;
    out->assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = d + offset + stride * static_cast<std::size_t>(topDown ? y : h - 1 - y);
        std::uint32_t* to = out->data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            if (bpp == 32) {
                to[x] = Read32(row + x * 4);
            } else if (bpp == 24) {
                const std::uint8_t* p = row + x * 3;
                to[x] = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                        (static_cast<std::uint32_t>(p[2]) << 16);
            } else {
                std::uint8_t i = row[x];
                to[x] = i < palette.size() ? palette[i] : 0;
            }
        }
    }
    *width = w;
    *height = h;
    return true;
}

bool DecodeTga(const std::uint8_t* d, std::size_t n, int* width, int* height, std::vector<std::uint32_t>* out) {
    if (n < 18) return false;
    std::uint8_t idLength = d[0], mapType = d[1], type = d[2];
    int w = Read16(d + 12), h = Read16(d + 14);
    std::uint8_t bpp = d[16], descriptor = d[17];
    if (mapType != 0 || type != 2 || (bpp != 24 && bpp != 32) || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return false;
    std::size_t bytes = bpp / 8;
    std::size_t at = 18 + static_cast<std::size_t>(idLength);
    if (at > n || static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * bytes > n - at) return false;
    bool topDown = (descriptor & 0x20) != 0;
    out->assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = d + at + static_cast<std::size_t>(topDown ? y : h - 1 - y) * w * bytes;
        std::uint32_t* to = out->data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = row + x * bytes;
            to[x] = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                    (static_cast<std::uint32_t>(p[2]) << 16) | (bytes == 4 ? static_cast<std::uint32_t>(p[3]) << 24 : 0);
        }
    }
    *width = w;
    *height = h;
    return true;
}

struct Icons {
    std::map<std::uintptr_t, IconData> byHandle;
    std::map<int, HICON> byResource;  // icons and cursors load once
    std::uintptr_t next = 0x7000;
};
Icons& I() {
    static Icons icons;
    return icons;
}

HICON AddIcon(IconData data) {
    Icons& icons = I();
    std::uintptr_t h = icons.next;
    icons.next += 4;
    icons.byHandle.emplace(h, std::move(data));
    return reinterpret_cast<HICON>(h);
}

// The stock application icon: a plain framed square.
IconData StockIcon() {
    IconData d;
    d.width = d.height = 32;
    d.pixels.assign(32 * 32, 0xFF3060A0u);
    for (int i = 0; i < 32; ++i) {
        d.pixels[i] = d.pixels[31 * 32 + i] = d.pixels[i * 32] = d.pixels[i * 32 + 31] = 0xFF000000u;
    }
    return d;
}

}  // namespace

namespace user_internal {

std::vector<std::uint8_t> LoadResourceBytes(LPCSTR name, int type) {
    HRSRC r = FindResourceA(nullptr, name, MAKEINTRESOURCEA(type));
    if (!r) return {};
    HGLOBAL g = LoadResource(nullptr, r);
    const auto* p = static_cast<const std::uint8_t*>(LockResource(g));
    DWORD n = SizeofResource(nullptr, r);
    if (!p) return {};
    std::vector<std::uint8_t> bytes(p, p + n);
    // The caller works on the copy: the embedded bytes need not stay resident.
    FreeResource(g);
    return bytes;
}

bool DecodePicture(const std::uint8_t* data, std::size_t size, int* width, int* height,
                   std::vector<std::uint32_t>* pixels) {
    if (!data || !width || !height || !pixels) return false;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, width, height, pixels);
    return DecodeTga(data, size, width, height, pixels);
}

IconData* FindIcon(HICON icon) {
    auto& m = I().byHandle;
    auto it = m.find(reinterpret_cast<std::uintptr_t>(icon));
    return it == m.end() ? nullptr : &it->second;
}

void ResetResources() {
    // Loaded icons stay valid for the process, as shared icons do; only the
    // resource cache is dropped so that a test's own table is read again.
    I().byResource.clear();
}

}  // namespace user_internal

HICON LoadIconA(HINSTANCE, LPCSTR name) {
    if (!name) return nullptr;
    Icons& icons = I();
    if (IsIntResource(name)) {
        int id = static_cast<int>(reinterpret_cast<std::uintptr_t>(name));
        auto cached = icons.byResource.find(id);
        if (cached != icons.byResource.end()) return cached->second;
        std::vector<std::uint8_t> bytes = LoadResourceBytes(name, RT_ICON);
        if (bytes.empty()) bytes = LoadResourceBytes(name, RT_GROUP_ICON);
        IconData d;
        if (!bytes.empty()) {
            if (!DecodePicture(bytes.data(), bytes.size(), &d.width, &d.height, &d.pixels)) return nullptr;
        } else if (id == 32512 /* IDI_APPLICATION */) {
            d = StockIcon();
        } else {
            return nullptr;
        }
        HICON h = AddIcon(std::move(d));
        icons.byResource[id] = h;
        return h;
    }
    return nullptr;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    if (!IsIntResource(name)) return nullptr;
    std::uintptr_t id = reinterpret_cast<std::uintptr_t>(name);
    host::Cursor shape;
    switch (id) {
        case IDC_ARROW: shape = host::Cursor::Arrow; break;
        case IDC_HAND: shape = host::Cursor::Hand; break;
        case IDC_SIZEALL: shape = host::Cursor::SizeAll; break;
        case IDC_IBEAM: shape = host::Cursor::IBeam; break;
        default: return nullptr;
    }
    // Cursors are kept apart from icon resources by a negative key.
    int key = -static_cast<int>(id);
    Icons& icons = I();
    auto cached = icons.byResource.find(key);
    if (cached != icons.byResource.end()) return cached->second;
    IconData d;
    d.cursor = true;
    d.shape = shape;
    HCURSOR h = AddIcon(std::move(d));
    icons.byResource[key] = h;
    return h;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    IconData* d = FindIcon(icon);
    gdi_internal::Target t = gdi_internal::GetTarget(dc);
    if (!d || !t.valid || d->pixels.empty()) return FALSE;
    // Pictures with an alpha channel leave their fully transparent pixels out.
    bool alpha = false;
    for (std::uint32_t p : d->pixels)
        if (p >> 24) alpha = true;
    RECT area{-t.origin.x, -t.origin.y, t.surface.width - t.origin.x, t.surface.height - t.origin.y};
    if (!IsRectEmpty(&t.clip)) IntersectRect(&area, &area, &t.clip);
    for (int yy = 0; yy < d->height; ++yy) {
        int dy = y + yy;
        if (dy < area.top || dy >= area.bottom) continue;
        int row = dy + t.origin.y;
        int memRow = t.surface.bottomUp ? t.surface.height - 1 - row : row;
        auto* to = reinterpret_cast<std::uint32_t*>(t.surface.pixels + static_cast<std::ptrdiff_t>(memRow) * t.surface.stride);
        for (int xx = 0; xx < d->width; ++xx) {
            int dx = x + xx;
            if (dx < area.left || dx >= area.right) continue;
            std::uint32_t p = d->pixels[static_cast<std::size_t>(yy) * d->width + xx];
            if (alpha && (p >> 24) == 0) continue;
            to[dx + t.origin.x] = p & 0x00FFFFFF;
        }
    }
    return TRUE;
}

HBITMAP LoadBitmapA(HINSTANCE, LPCSTR name) {
    if (!name) return nullptr;
    std::vector<std::uint8_t> bytes = LoadResourceBytes(name, RT_BITMAP);
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
    if (bytes.empty() || !DecodeBmp(bytes.data(), bytes.size(), &w, &h, &pixels)) return nullptr;
    return gdi_internal::CreateBitmapFromPixels(w, h, pixels.data());
}
