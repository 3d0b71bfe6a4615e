// The built-in layout: 48 elements over the background picture, in array
// order. Positions are in layout coordinates (the window's corner at the
// skin origin offset), except row 0, which is in client coordinates.
#pragma once

#include <cstdint>
#include <span>

namespace skin {

struct LayoutRow {
    const char* name;
    const char* kind;
    std::int32_t x, y;           // layout position
    std::int32_t width, height;  // size (pictures override it; width -1: skin width - 84)
    int normalId;                // picture ids, 0 for none
    int pressedId;
    bool currentIsNormal;        // initial current picture: the normal one, else none
    bool dirty;                  // drawn by the first compose
    int spinLink;                // a spin button's thumb (index), else -1
    std::int32_t range;          // a text picture's height as designed (pictures override it)
};

std::span<const LayoutRow> LayoutTable();

// Text pictures are shown through a window at most this many rows high.
inline constexpr std::int32_t kTextWindowRows = 275;

}  // namespace skin
