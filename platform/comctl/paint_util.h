// Pixel-level drawing into a DC's target for the controls of this family:
// single pixels, filled rectangles and dotted lines, clipped to the DC.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/base/windef.h"
#include "platform/gdi/gdi_internal.h"

namespace comctl {

// COLORREF (0x00BBGGRR) to a surface pixel (bytes blue, green, red: 0x00RRGGBB).
inline std::uint32_t ToPixel(COLORREF c) {
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}

class PixelPainter {
public:
    explicit PixelPainter(HDC dc) : t_(gdi_internal::GetTarget(dc)) {
        if (!t_.valid || !t_.surface.pixels) {
            valid_ = false;
            return;
        }
        // The drawable box in DC coordinates: the clip, cut to the surface.
        const int sw = t_.surface.width, sh = t_.surface.height;
        RECT box{-t_.origin.x, -t_.origin.y, sw - t_.origin.x, sh - t_.origin.y};
        const RECT& c = t_.clip;
        if (c.right > c.left && c.bottom > c.top) {
            box.left = std::max(box.left, c.left);
            box.top = std::max(box.top, c.top);
            box.right = std::min(box.right, c.right);
            box.bottom = std::min(box.bottom, c.bottom);
        }
        box_ = box;
        valid_ = box.right > box.left && box.bottom > box.top;
    }
    bool Valid() const { return valid_; }

    void Put(int x, int y, std::uint32_t pixel) {
        if (!valid_ || x < box_.left || x >= box_.right || y < box_.top || y >= box_.bottom) return;
        *At(x, y) = pixel;
    }
    void Fill(RECT r, std::uint32_t pixel) {
        if (!valid_) return;
        r.left = std::max(r.left, box_.left);
        r.top = std::max(r.top, box_.top);
        r.right = std::min(r.right, box_.right);
        r.bottom = std::min(r.bottom, box_.bottom);
        for (int y = r.top; y < r.bottom; ++y) {
            std::uint32_t* p = At(r.left, y);
            for (int x = r.left; x < r.right; ++x) *p++ = pixel;
        }
    }
    // Every other pixel, starting on pixels whose x + y is even, so that
    // lines meeting at a corner stay in step.
    void DottedH(int x0, int x1, int y, std::uint32_t pixel) {
        for (int x = x0; x < x1; ++x)
            if (((x + y) & 1) == 0) Put(x, y, pixel);
    }
    void DottedV(int x, int y0, int y1, std::uint32_t pixel) {
        for (int y = y0; y < y1; ++y)
            if (((x + y) & 1) == 0) Put(x, y, pixel);
    }

private:
    std::uint32_t* At(int x, int y) {
        const int sx = x + t_.origin.x;
        int sy = y + t_.origin.y;
        if (t_.surface.bottomUp) sy = t_.surface.height - 1 - sy;
        return reinterpret_cast<std::uint32_t*>(t_.surface.pixels +
                                                static_cast<std::ptrdiff_t>(sy) * t_.surface.stride) +
               sx;
    }
    gdi_internal::Target t_;
    RECT box_{};
    bool valid_ = false;
};

}  // namespace comctl
