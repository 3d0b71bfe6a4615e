// Pixel surfaces: the back buffer (a DIB section behind a CDib) and the one
// rectangle copy that moves 32-bit pixels between surfaces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/windef.h"

namespace skin {

// A device-independent bitmap whose pixels live in a GDI DIB section. Rows
// are stored bottom-up (the header's height is positive).
class CDib {
public:
    static constexpr const char* kClassName = "CDib";

    CDib(int width, int height, int bitsPerPixel);
    ~CDib();
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // Creates the DIB section once (dc may be none). Returns the bitmap, or
    // none when there is no header or the section already exists.
    HBITMAP CreateSection(HDC dc);

    // Bytes of the header block: the 40-byte header and the colour table.
    std::size_t HeaderBlockSize() const { return 40 + 4 * static_cast<std::size_t>(colourCount); }
    std::uint8_t* Bits() const { return static_cast<std::uint8_t*>(pixels); }

    RGBQUAD* colourTable = nullptr;  // 40 bytes into the header block
    HBITMAP bitmap = nullptr;        // the DIB section; none until CreateSection
    void* pixels = nullptr;          // the section's bits; none until CreateSection
    BITMAPINFO* header = nullptr;    // header block
    std::int32_t headerOwned = 0;    // 1: this object frees the header block
    std::uint32_t imageSize = 0;     // bytes of pixel data, rows in whole 32-bit words
    std::int32_t colourCount = 0;    // 2, 16 or 256 for 1, 4 or 8 bits per pixel, else 0
};

// Copies a width x height rectangle of 32-bit pixels from (sx, sy) of the
// source to (dx, dy) of the destination; rows are counted bottom-up (or in
// whatever order both surfaces share), strides and heights are in pixels.
// The rectangle is clipped to both surfaces; no blending.
void CopyPixelRect(void* destination, int dx, int dy, int width, int height, int destinationStride,
                   int destinationHeight, const void* source, int sx, int sy, int sourceStride, int sourceHeight);

}  // namespace skin
