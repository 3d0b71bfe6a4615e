// A synthetic skin: every picture of the layout at the size the layout
// needs, filled with a value that tells which picture (and, for the
// background and the text pictures, which place) a back-buffer pixel came
// from; installed as the resource table while it lives.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "skin/skin.h"
#include "tests/skin/tga_builder.h"

namespace skintest {

// Pixel values of the synthetic pictures (B, G, R, A as a little-endian word).
inline std::uint32_t BackgroundPixel(int x, int y) { return 0x80000000u | (static_cast<std::uint32_t>(y) << 12) | static_cast<std::uint32_t>(x); }
inline std::uint32_t PicturePixel(int id) { return 0xFF000000u | static_cast<std::uint32_t>(id); }
inline std::uint32_t TextPixel(int id, int rowFromTop) { return 0x40000000u | (static_cast<std::uint32_t>(id) << 16) | static_cast<std::uint32_t>(rowFromTop); }

struct SkinSizes {
    int backgroundWidth = 646;
    int backgroundHeight = 486;
    std::map<int, int> textRows;  // text picture id -> rows, when not the layout's
};

// The resource table of a synthetic skin.
class SyntheticSkin {
public:
    explicit SyntheticSkin(const SkinSizes& sizes) {
        std::vector<std::uint8_t> bg;
        for (int y = sizes.backgroundHeight - 1; y >= 0; --y)  // file rows bottom first
            for (int x = 0; x < sizes.backgroundWidth; ++x) Put(bg, BackgroundPixel(x, y));
        Add(skin::kBackgroundId, Tga(2, sizes.backgroundWidth, sizes.backgroundHeight, 0x08, bg));
        for (const skin::LayoutRow& row : skin::LayoutTable()) {
            const bool text = std::string(row.kind) == "TransparentImage";
            for (int id : {row.normalId, row.pressedId}) {
                if (!id || files_.count(id)) continue;
                if (text) {
                    int rows = sizes.textRows.count(id) ? sizes.textRows.at(id) : row.range;
                    std::vector<std::uint8_t> body;
                    for (int r = rows - 1; r >= 0; --r)
                        for (int x = 0; x < row.width; ++x) Put(body, TextPixel(id, r));
                    Add(id, Tga(2, row.width, rows, 0x08, body));
                } else {
                    Add(id, SolidTga(row.width, row.height, PicturePixel(id)));
                }
            }
        }
        for (auto& [id, bytes] : files_)
            entries_.push_back(kernel::ResourceEntry{skin::kPictureType, id, bytes.data(), bytes.data() + bytes.size()});
        kernel::SetResourceTableForTesting(entries_.data(), entries_.size());
    }
    ~SyntheticSkin() { kernel::SetResourceTableForTesting(nullptr, 0); }
    int Pictures() const { return static_cast<int>(files_.size()); }

private:
    void Add(int id, std::vector<std::uint8_t> bytes) { files_[id] = std::move(bytes); }
    std::map<int, std::vector<std::uint8_t>> files_;
    std::vector<kernel::ResourceEntry> entries_;
};

}  // namespace skintest
