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
// free), and records the pictures drawn in place (see TgaPixelsInPlace),
// which are not freed. Elements and the main window only point into these.
class ImageBufferList {
public:
    ImageBufferList() = default;
    ~ImageBufferList() { FreeAll(); }
    ImageBufferList(const ImageBufferList&) = delete;
    ImageBufferList& operator=(const ImageBufferList&) = delete;

    // Takes ownership of buffer. Throws std::bad_alloc when the list cannot
    // grow (the buffer then stays the caller's).
    void Add(std::uint8_t* buffer) { Record(buffer, true); }
    // Records pixels that live elsewhere for the whole run; FreeAll forgets
    // them without freeing. Throws std::bad_alloc as Add does.
    void AddInPlace(std::uint8_t* pixels) { Record(pixels, false); }
    int GetSize() const { return static_cast<int>(buffers_.size()); }
    std::uint8_t* At(int index) const { return buffers_.at(static_cast<std::size_t>(index)); }
    bool Contains(const void* buffer) const;
    // Frees every buffer; the list is empty afterwards.
    void FreeAll();

private:
    void Record(std::uint8_t* buffer, bool owned);

    std::vector<std::uint8_t*> buffers_;
    std::vector<bool> owned_;  // parallel to buffers_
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

// The pixels of a picture that are already in buffer order where they lie:
// an uncompressed 32-bit picture (type 2, no image ID, no colour map), rows
// bottom-up, with every pixel present. Returns a pointer into data (which
// must outlive every use of it) and sets width and height; nullptr, with
// nothing written, when the picture has to be decoded.
const std::uint8_t* TgaPixelsInPlace(const void* data, std::size_t size, std::uint32_t* width,
                                     std::uint32_t* height);

// Replaces the allocator of the pixel buffers (nullptr: malloc again), so a
// test can make an allocation fail. Buffers are still released with free.
using TgaAllocator = void* (*)(std::size_t);
void SetTgaAllocatorForTesting(TgaAllocator allocator);

}  // namespace skin
