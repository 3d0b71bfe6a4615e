// Feeds arbitrary bytes to the picture decoder. Pictures of more than 16 MiB
// of pixels are skipped here (the largest skin picture has 4.8 MiB; a header
// alone can ask for 16 GiB); the decoder itself accepts every size a header
// can state.
#include <cstddef>
#include <cstdint>

#include "platform/kernel/kernel.h"
#include "skin/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 18) {
        std::uint64_t w = data[12] | (data[13] << 8), h = data[14] | (data[15] << 8);
        if (w * h * 4 > (16u << 20)) return 0;
    }
    skin::ImageBufferList list;
    std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0, height = 0;
    skin::DecodeTga(list, data, size, &pixels, &width, &height);
    if (pixels) {
        // Touch both ends of the buffer so a wrong size shows.
        volatile std::uint8_t sink = pixels[0];
        sink = pixels[static_cast<std::size_t>(width) * height * 4 - 1];
        (void)sink;
    }
    kernel::ClearDebugLog();
    return 0;
}
