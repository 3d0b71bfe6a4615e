#include "skin/tga.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

namespace skin {

bool ImageBufferList::Contains(const void* buffer) const {
    return std::find(buffers_.begin(), buffers_.end(), buffer) != buffers_.end();
}

void ImageBufferList::Record(std::uint8_t* buffer, bool owned) {
    owned_.reserve(buffers_.size() + 1);
    buffers_.push_back(buffer);
    owned_.push_back(owned);  // cannot throw: reserved above
}

void ImageBufferList::FreeAll() {
    for (std::size_t i = 0; i < buffers_.size(); ++i)
        if (owned_[i]) std::free(buffers_[i]);
    buffers_.clear();
    owned_.clear();
}

namespace {

TgaAllocator g_allocator = nullptr;

constexpr std::size_t kHeaderSize = 18;

std::uint16_t Read16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void Empty(std::uint8_t** pixels, std::uint32_t* width, std::uint32_t* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
}

// Walks the picture's pixels in file order and stores each one in its
// bottom-up buffer row.
class PixelWriter {
public:
    PixelWriter(std::uint8_t* buffer, std::uint32_t width, std::uint32_t height, bool topFirst)
        : buffer_(buffer), width_(width), height_(height), topFirst_(topFirst) {
        SelectRow();
    }
    bool Done() const { return row_ >= height_; }
    // Stores up to count copies of one pixel; returns how many were stored.
    std::uint32_t Repeat(const std::uint8_t* pixel, std::uint32_t count) {
        std::uint32_t stored = 0;
        while (stored < count && !Done()) {
            std::uint32_t n = std::min(count - stored, width_ - col_);
            for (std::uint32_t i = 0; i < n; ++i) std::memcpy(cursor_ + 4 * (col_ + i), pixel, 4);
            Advance(n);
            stored += n;
        }
        return stored;
    }
    // Stores up to count consecutive pixels; returns how many were stored.
    std::uint32_t Copy(const std::uint8_t* src, std::uint32_t count) {
        std::uint32_t stored = 0;
        while (stored < count && !Done()) {
            std::uint32_t n = std::min(count - stored, width_ - col_);
            std::memcpy(cursor_ + 4 * col_, src + 4 * stored, 4 * static_cast<std::size_t>(n));
            Advance(n);
            stored += n;
        }
        return stored;
    }
    // Blackens every pixel not stored yet.
    void ZeroRest() {
        while (!Done()) {
            std::memset(cursor_ + 4 * col_, 0, 4 * static_cast<std::size_t>(width_ - col_));
            Advance(width_ - col_);
        }
    }

private:
    void SelectRow() {
        if (Done()) return;
        std::uint32_t bufferRow = topFirst_ ? height_ - 1 - row_ : row_;
        cursor_ = buffer_ + static_cast<std::size_t>(bufferRow) * width_ * 4;
    }
    void Advance(std::uint32_t n) {
        col_ += n;
        if (col_ == width_) {
            col_ = 0;
            ++row_;
            SelectRow();
        }
    }

    std::uint8_t* buffer_;
    std::uint32_t width_, height_;
    bool topFirst_;
    std::uint32_t row_ = 0, col_ = 0;
    std::uint8_t* cursor_ = nullptr;
};

// Fills the picture from the pixel data; false when the data ended early.
bool Fill(PixelWriter& out, const std::uint8_t* p, const std::uint8_t* end, bool compressed, std::uint64_t total) {
    if (!compressed) {
        std::uint64_t available = static_cast<std::uint64_t>(end - p) / 4;
        std::uint64_t n = std::min(available, total);
        // Copy() takes 32-bit counts; pictures are at most 65535 x 65535.
        while (n > 0) {
            std::uint32_t chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 1u << 30));
            out.Copy(p, chunk);
            p += 4 * static_cast<std::size_t>(chunk);
            n -= chunk;
        }
        return out.Done();
    }
    while (!out.Done()) {
        if (p >= end) return false;
        std::uint8_t h = *p++;
        std::uint32_t count = (h & 0x7Fu) + 1;
        if (h & 0x80u) {
            if (end - p < 4) return false;
            out.Repeat(p, count);
            p += 4;
        } else {
            std::uint64_t available = static_cast<std::uint64_t>(end - p) / 4;
            std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(available, count));
            std::uint32_t stored = out.Copy(p, n);
            p += 4 * static_cast<std::size_t>(stored);
            if (n < count && !out.Done()) return false;
        }
    }
    return true;
}

void ReportReadError() { MessageBoxA(nullptr, "Read error TGA", nullptr, MB_OK); }

}  // namespace

void SetTgaAllocatorForTesting(TgaAllocator allocator) { g_allocator = allocator; }

namespace {

// Decodes the pixel data after the header into buffer (w x h).
void FillPixels(const std::uint8_t* bytes, std::size_t size, std::uint8_t* buffer, std::uint32_t w, std::uint32_t h) {
    const bool topFirst = (Read16(bytes + 16) & 0x2000u) != 0;
    const bool compressed = Read16(bytes + 2) == 10;
    PixelWriter out(buffer, w, h, topFirst);
    if (!Fill(out, bytes + kHeaderSize, bytes + size, compressed, static_cast<std::uint64_t>(w) * h)) {
        out.ZeroRest();
        OutputDebugStringA("TGA: pixel data ends early; the rest of the picture is left black\n");
    }
}

void Decode(ImageBufferList& list, const void* data, std::size_t size, std::uint8_t** pixels, std::uint32_t* width,
            std::uint32_t* height, bool fill);

}  // namespace

void DecodeTga(ImageBufferList& list, const void* data, std::size_t size, std::uint8_t** pixels,
               std::uint32_t* width, std::uint32_t* height) {
    Decode(list, data, size, pixels, width, height, true);
}

void ReserveTga(ImageBufferList& list, const void* data, std::size_t size, std::uint8_t** pixels,
                std::uint32_t* width, std::uint32_t* height) {
    Decode(list, data, size, pixels, width, height, false);
}

const std::uint8_t* TgaPixelsInPlace(const void* data, std::size_t size, std::uint32_t* width,
                                     std::uint32_t* height) {
    if (!data || size < kHeaderSize) return nullptr;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const bool plain = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 2 && bytes[16] == 32;
    const bool bottomUp = (bytes[17] & 0x20u) == 0;
    const std::uint64_t total = static_cast<std::uint64_t>(Read16(bytes + 12)) * Read16(bytes + 14);
    if (!plain || !bottomUp || total == 0 || (size - kHeaderSize) / 4 < total) return nullptr;
    if (width) *width = Read16(bytes + 12);
    if (height) *height = Read16(bytes + 14);
    return bytes + kHeaderSize;
}

void FillTga(const void* data, std::size_t size, std::uint8_t* pixels) {
    if (!data || !pixels || size < kHeaderSize) return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    FillPixels(bytes, size, pixels, Read16(bytes + 12), Read16(bytes + 14));
}

namespace {

void Decode(ImageBufferList& list, const void* data, std::size_t size, std::uint8_t** pixels, std::uint32_t* width,
            std::uint32_t* height, bool fill) {
    if (!data) return;
    if (size < kHeaderSize) {
        Empty(pixels, width, height);
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::uint32_t w = Read16(bytes + 12);
    const std::uint32_t h = Read16(bytes + 14);
    if (width) *width = w;
    if (height) *height = h;
    if (pixels) *pixels = nullptr;
    const std::uint64_t total = static_cast<std::uint64_t>(w) * h;
    if (total == 0) return;
    if (total > std::numeric_limits<std::size_t>::max() / 4) {
        ReportReadError();
        Empty(pixels, width, height);
        return;
    }
    const std::size_t bufferBytes = static_cast<std::size_t>(total) * 4;
    auto* buffer = static_cast<std::uint8_t*>(g_allocator ? g_allocator(bufferBytes) : std::malloc(bufferBytes));
    if (!buffer) {
        ReportReadError();
        Empty(pixels, width, height);
        return;
    }
    if (fill)
        FillPixels(bytes, size, buffer, w, h);
    else
        VirtualAlloc(buffer, bufferBytes, MEM_RESET, 0);  // a reused heap block may be resident
    try {
        list.Add(buffer);
    } catch (const std::bad_alloc&) {
        // Nothing points to the buffer yet, so it can go.
        std::free(buffer);
        ReportReadError();
        Empty(pixels, width, height);
        return;
    }
    if (pixels) *pixels = buffer;
}

}  // namespace

}  // namespace skin
