// Builds small TGA pictures for the skin tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace skintest {

// An 18-byte header (image type, width, height, descriptor; 32 bits per
// pixel) followed by `body`.
// GCC 12 at -O3 reports the insert behind the 18-byte header as out of
// bounds or over-read (a known GCC 12 false positive); the code is correct.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
inline std::vector<std::uint8_t> Tga(int type, int width, int height, int descriptor,
                                     const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out(18, 0);
    out[2] = static_cast<std::uint8_t>(type);
    out[12] = static_cast<std::uint8_t>(width & 0xFF);
    out[13] = static_cast<std::uint8_t>(width >> 8);
    out[14] = static_cast<std::uint8_t>(height & 0xFF);
    out[15] = static_cast<std::uint8_t>(height >> 8);
    out[16] = 32;
    out[17] = static_cast<std::uint8_t>(descriptor);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The four bytes of a pixel value, little-endian (blue first).
inline void Put(std::vector<std::uint8_t>& v, std::uint32_t pixel) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(pixel >> (8 * i)));
}

// An uncompressed picture filled with one pixel value, as the skin art has it.
inline std::vector<std::uint8_t> SolidTga(int width, int height, std::uint32_t pixel) {
    std::vector<std::uint8_t> body;
    body.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int i = 0; i < width * height; ++i) Put(body, pixel);
    return Tga(2, width, height, 0x08, body);
}

// A copy in a heap block of exactly its size, so that a read past the end
// is caught by the address sanitizer.
inline std::unique_ptr<std::uint8_t[]> Exact(const std::vector<std::uint8_t>& v) {
    auto p = std::make_unique<std::uint8_t[]>(v.size() ? v.size() : 1);
    if (!v.empty()) std::memcpy(p.get(), v.data(), v.size());
    return p;
}

}  // namespace skintest
