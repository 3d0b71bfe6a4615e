// Skin elements: named, typed rectangles with up to three picture pointers,
// kept in one array in layout order and addressed by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skin {

struct SkinState;

// One skin element. Plain record, copied by value. Pictures point into the
// image buffer list of the skin state and are never freed by an element.
struct CSkinElement {
    std::int32_t x = 0;           // top-left corner, client pixels
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t grabOffset = 0;  // pointer distance from the thumb's edge while dragged
    std::string name;
    std::int32_t value = 0;
    std::string kind;
    std::uint8_t* normalImage = nullptr;
    std::uint8_t* pressedImage = nullptr;
    std::int32_t link = 0;        // index of the related element (track, tab strip, thumb)
    std::int32_t visible = 1;     // 0: pointer input ignores the element
    std::int32_t range = 0;       // a thumb's largest value; a text picture's height in rows
    SkinState* owner = nullptr;   // the skin the element belongs to
    std::int32_t dirty = 0;       // 1: drawn at the next Compose
    std::uint8_t* currentImage = nullptr;  // none draws the background in the rectangle
};

// The growable array of elements; indices never change once added.
class CSkinElementArray {
public:
    // Stores a copy at the end and returns its index.
    int Add(const CSkinElement& element) {
        items_.push_back(element);
        return static_cast<int>(items_.size()) - 1;
    }
    int GetSize() const { return static_cast<int>(items_.size()); }
    CSkinElement& ElementAt(int index) { return items_.at(static_cast<std::size_t>(index)); }
    const CSkinElement& ElementAt(int index) const { return items_.at(static_cast<std::size_t>(index)); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<CSkinElement> items_;
};

// The first element whose name equals `name` byte for byte, or none.
CSkinElement* FindElement(CSkinElementArray& elements, std::string_view name);

// Current picture := normal; dirty; visible.
void Show(CSkinElement& e);
// No picture (the background is drawn); dirty; invisible.
void Hide(CSkinElement& e);
// No picture, not redrawn (its last picture stays in the back buffer); invisible.
void HideQuietly(CSkinElement& e);
// Places a horizontal thumb by its value on its track e.link of e.owner:
// x := T.x + (T.width - e.width) * value / range in wrapping 32-bit
// arithmetic, product first, truncating; x := 0 when range <= 0. Without
// an owner, or with a link outside the array, nothing changes.
void PlaceFromValue(CSkinElement& e);

}  // namespace skin
