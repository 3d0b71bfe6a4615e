// The handle table behind GDI's handles (private to platform/gdi).
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"

namespace gdi_objects {

// A bitmap's pixels, zeroed. Large ones (the window-sized back buffers) are
// pages of their own mapped with every page in place: the kernel hands them
// over zeroed in one call, instead of a fault per page as the first pass of
// drawing walks them, and gives them back whole when the bitmap goes.
class PixelBuffer {
public:
    PixelBuffer() = default;
    explicit PixelBuffer(std::size_t bytes);
    PixelBuffer(PixelBuffer&& other) noexcept;
    PixelBuffer& operator=(PixelBuffer&& other) noexcept;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    ~PixelBuffer();
    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void Release();
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

struct Bitmap {
    int width = 0;
    int height = 0;  // always positive; bottomUp tells the row order
    int bitsPerPixel = 32;
    int stride = 0;
    bool bottomUp = true;
    PixelBuffer data;
    std::uint8_t* external = nullptr;  // unused for now: pixels owned elsewhere
    bool stock = false;
    int selected = 0;  // DCs holding it
};

struct Brush {
    COLORREF color = 0;
    bool stock = false;
    int selected = 0;
};

struct Font {
    gdi_internal::FontParams params;
    bool stock = false;
    int selected = 0;
};

struct Region {
    std::vector<RECT> rects;  // y-x banded, non-overlapping
    RECT box{};
};

struct DC {
    bool surfaceDC = false;
    gdi_internal::Surface surface;  // surface DCs
    POINT origin;
    RECT clip{};
    std::uintptr_t bitmap = 0;  // memory DCs
    std::uintptr_t font = 0;
    std::uintptr_t brush = 0;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    // What has been drawn through the DC, in its own coordinates, so that a
    // window DC presents only that much when it is released. drawnAll: pixels
    // were handed out for drawing that is not tracked (text, icons, controls).
    RECT drawn{};
    bool drawnAll = false;
};

using Object = std::variant<std::monostate, Bitmap, Brush, Font, Region, DC>;

std::uintptr_t Add(Object object);
Object* Find(std::uintptr_t handle);
void Remove(std::uintptr_t handle);

template <class T>
T* Get(std::uintptr_t handle) {
    Object* o = Find(handle);
    return o ? std::get_if<T>(o) : nullptr;
}
template <class T, class H>
T* Get(H handle) {
    return Get<T>(reinterpret_cast<std::uintptr_t>(handle));
}

struct Stock {
    std::uintptr_t bitmap = 0;
    std::uintptr_t font = 0;
    std::uintptr_t brush = 0;
};
Stock& Stocks();

gdi_internal::Surface SurfaceOf(Bitmap& b);

inline std::uintptr_t H(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace gdi_objects
