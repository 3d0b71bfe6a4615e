// GDI objects and device contexts: one handle table for bitmaps, brushes,
// fonts, regions and DCs. A handle carries its slot and the slot's
// generation, so a stale handle (deleted, slot reused) or a handle of the
// wrong kind is refused instead of reaching freed memory.
#include "platform/gdi/objects.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace gdi_objects {

namespace {
// From here up a bitmap's pixels are mapped on their own (a 256 × 256 picture).
constexpr std::size_t kMappedFrom = 256 * 1024;
}  // namespace

PixelBuffer::PixelBuffer(std::size_t bytes) : size_(bytes) {
    if (bytes == 0) return;
    if (bytes >= kMappedFrom) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p != MAP_FAILED) {
            data_ = static_cast<std::uint8_t*>(p);
            mapped_ = true;
            return;
        }
    }
    data_ = new (std::nothrow) std::uint8_t[bytes]();
    if (!data_) size_ = 0;
}

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

PixelBuffer::~PixelBuffer() { Release(); }

void PixelBuffer::Release() {
    if (mapped_)
        munmap(data_, size_);
    else
        delete[] data_;
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

namespace {

struct Slot {
    std::uint32_t generation = 1;
    bool used = false;
    Object object;
};

std::deque<Slot>& Table() {
    static std::deque<Slot> table;
    return table;
}
std::vector<std::uint32_t>& FreeList() {
    static std::vector<std::uint32_t> list;
    return list;
}

std::uintptr_t Encode(std::uint32_t index, std::uint32_t generation) {
    return (static_cast<std::uintptr_t>(generation) << 32) | (static_cast<std::uintptr_t>(index) + 1);
}

}  // namespace

std::uintptr_t Add(Object object) {
    auto& table = Table();
    std::uint32_t index;
    if (!FreeList().empty()) {
        index = FreeList().back();
        FreeList().pop_back();
    } else {
        index = static_cast<std::uint32_t>(table.size());
        table.emplace_back();
    }
    Slot& slot = table[index];
    slot.used = true;
    slot.object = std::move(object);
    return Encode(index, slot.generation);
}

Object* Find(std::uintptr_t handle) {
    if (handle == 0) return nullptr;
    std::uint64_t low = handle & 0xFFFFFFFFu;
    std::uint32_t generation = static_cast<std::uint32_t>(static_cast<std::uint64_t>(handle) >> 32);
    if (low == 0) return nullptr;
    std::uint64_t index = low - 1;
    auto& table = Table();
    if (index >= table.size()) return nullptr;
    Slot& slot = table[index];
    if (!slot.used || slot.generation != generation) return nullptr;
    return &slot.object;
}

void Remove(std::uintptr_t handle) {
    if (!Find(handle)) return;
    std::uint32_t index = static_cast<std::uint32_t>((handle & 0xFFFFFFFFu) - 1);
    Slot& slot = Table()[index];
    slot.used = false;
    slot.object = Object{};
    ++slot.generation;
    if (slot.generation == 0) slot.generation = 1;
    FreeList().push_back(index);
}

Stock& Stocks() {
    static Stock stock = [] {
        Stock s;
        Bitmap one;
        one.width = one.height = 1;
        one.bitsPerPixel = 32;
        one.stride = 4;
        one.bottomUp = true;
        one.data = PixelBuffer(4);
        one.stock = true;
        s.bitmap = Add(std::move(one));
        Font font;
        font.params.face = "MS Sans Serif";
        font.params.height = 13;
        font.params.weight = FW_NORMAL;
        font.stock = true;
        s.font = Add(std::move(font));
        Brush brush;
        brush.color = RGB(255, 255, 255);
        brush.stock = true;
        s.brush = Add(std::move(brush));
        return s;
    }();
    return stock;
}

gdi_internal::Surface SurfaceOf(Bitmap& b) {
    gdi_internal::Surface s;
    s.pixels = b.external ? b.external : b.data.data();
    s.width = b.width;
    s.height = b.height;
    s.stride = b.stride;
    s.bottomUp = b.bottomUp;
    return s;
}

}  // namespace gdi_objects
