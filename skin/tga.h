// Decoding of the skin pictures: 32-bit TGA images (uncompressed or
// run-length encoded) into plain buffers of 32-bit pixels, rows bottom-up,
// which is the memory layout of the back buffer, so pictures are drawn with
// plain rectangle copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace skin {

// Owns every pixel buffer the decoder hands out (malloc'd, released with
// free). Elements and the main window only point into these buffers.
class ImageBufferList {
public:
    ImageBufferList() = default;
    ~ImageBufferList() { FreeAll(); }
    ImageBufferList(const ImageBufferList&) = delete;
    ImageBufferList& operator=(const ImageBufferList&) = delete;

    // Takes ownership of buffer. Throws std::bad_alloc when the list cannot
    // grow (the buffer then stays the caller's).
    void Add(std::uint8_t* buffer) { buffers_.push_back(buffer); }
    int GetSize() const { return static_cast<int>(buffers_.size()); }
    std::uint8_t* At(int index) const { return buffers_.at(static_cast<std::size_t>(index)); }
    bool Contains(const void* buffer) const;
    // Frees every buffer; the list is empty afterwards.
    void FreeAll();

private:
    std::vector<std::uint8_t*> buffers_;
};

// Decodes one TGA picture of `size` bytes at `data`.
//  - data none: nothing is written, nothing recorded.
//  - fewer than 18 bytes (no whole header): the outputs are emptied
//    (pixels none, width and height 0).
//  - otherwise width and height come from the header; the pixels are a new
//    buffer of width x height x 4 bytes recorded in `list`. Pixel data that
//    ends early leaves the rest of the picture black (zero bytes) and writes
//    a debug text; no byte past data + size is read. A picture with no
//    pixels (width or height 0) gives pixels none and records nothing.
//  - a buffer that cannot be allocated or recorded shows the message box
//    "Read error TGA" and empties the outputs.
void DecodeTga(ImageBufferList& list, const void* data, std::size_t size, std::uint8_t** pixels,
               std::uint32_t* width, std::uint32_t* height);

// As DecodeTga, but the pixels are left for FillTga: the buffer is made and
// recorded, and none of its pages are resident yet.
void ReserveTga(ImageBufferList& list, const void* data, std::size_t size, std::uint8_t** pixels,
                std::uint32_t* width, std::uint32_t* height);
// Decodes the pixels of the same picture data into the buffer ReserveTga
// handed out for it.
void FillTga(const void* data, std::size_t size, std::uint8_t* pixels);

// Replaces the allocator of the pixel buffers (nullptr: malloc again), so a
// test can make an allocation fail. Buffers are still released with free.
using TgaAllocator = void* (*)(std::size_t);
void SetTgaAllocatorForTesting(TgaAllocator allocator);

}  // namespace skin
