#include "skin/dib.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/gdi/gdi.h"

namespace skin {

CDib::CDib(int width, int height, int bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1: colourCount = 2; break;
        case 4: colourCount = 16; break;
        case 8: colourCount = 256; break;
        default: colourCount = 0; break;
    }
    // At least a whole BITMAPINFO, so that the record type can be used as such.
    std::size_t bytes = std::max(HeaderBlockSize(), sizeof(BITMAPINFO));
    void* block = std::calloc(1, bytes);
    if (!block) {
        colourCount = 0;
        return;
    }
    header = new (block) BITMAPINFO();
    headerOwned = 1;
    BITMAPINFOHEADER& h = header->bmiHeader;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bitsPerPixel);
    h.biCompression = BI_RGB;
    // Each row takes whole 32-bit words.
    std::uint64_t rowBytes = (static_cast<std::uint64_t>(std::max(bitsPerPixel, 0)) * std::max(width, 0) + 31) / 32 * 4;
    imageSize = static_cast<std::uint32_t>(rowBytes * static_cast<std::uint64_t>(std::max(height, 0)));
    colourTable = reinterpret_cast<RGBQUAD*>(static_cast<std::uint8_t*>(block) + 40);
}

CDib::~CDib() {
    if (headerOwned == 1 && header) {
        header->~BITMAPINFO();
        std::free(header);
    }
    if (bitmap) DeleteObject(bitmap);
    colourTable = nullptr;
    bitmap = nullptr;
    pixels = nullptr;
    header = nullptr;
    headerOwned = 0;
    imageSize = 0;
    colourCount = 0;
}

HBITMAP CDib::CreateSection(HDC dc) {
    if (!header || pixels) return nullptr;
    bitmap = CreateDIBSection(dc, header, DIB_RGB_COLORS, &pixels, nullptr, 0);
    return bitmap;
}

void CopyPixelRect(void* destination, int dx, int dy, int width, int height, int destinationStride,
                   int destinationHeight, const void* source, int sx, int sy, int sourceStride, int sourceHeight) {
    if (!destination || !source || width <= 0 || height <= 0 || destinationStride <= 0 || sourceStride <= 0) return;
    // Clip in 64 bits so that no coordinate sum can overflow.
    using I = std::int64_t;
    I c0 = std::max<I>({0, -I{dx}, -I{sx}});
    I c1 = std::min<I>({I{width}, I{destinationStride} - dx, I{sourceStride} - sx});
    I r0 = std::max<I>({0, -I{dy}, -I{sy}});
    I r1 = std::min<I>({I{height}, I{destinationHeight} - dy, I{sourceHeight} - sy});
    if (c1 <= c0 || r1 <= r0) return;
    const std::size_t rowBytes = static_cast<std::size_t>(c1 - c0) * 4;
    auto* d = static_cast<std::uint8_t*>(destination) + ((dx + c0) + (dy + r0) * I{destinationStride}) * 4;
    const auto* s = static_cast<const std::uint8_t*>(source) + ((sx + c0) + (sy + r0) * I{sourceStride}) * 4;
    for (I r = r0; r < r1; ++r) {
        std::memcpy(d, s, rowBytes);
        d += I{destinationStride} * 4;
        s += I{sourceStride} * 4;
    }
}

}  // namespace skin
