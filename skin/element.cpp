#include "skin/element.h"

#include "skin/skin.h"

namespace skin {

namespace {
// Two's-complement wrap to 32 bits (well defined since C++20), as the
// original 32-bit arithmetic behaved on overflow.
std::int32_t Wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
}  // namespace

CSkinElement* FindElement(CSkinElementArray& elements, std::string_view name) {
    for (CSkinElement& e : elements)
        if (e.name == name) return &e;
    return nullptr;
}

void Show(CSkinElement& e) {
    e.currentImage = e.normalImage;
    e.dirty = 1;
    e.visible = 1;
}

void Hide(CSkinElement& e) {
    e.currentImage = nullptr;
    e.dirty = 1;
    e.visible = 0;
}

void HideQuietly(CSkinElement& e) {
    e.currentImage = nullptr;
    e.dirty = 0;
    e.visible = 0;
}

void PlaceFromValue(CSkinElement& e) {
    if (e.range <= 0) {
        e.x = 0;
        return;
    }
    if (!e.owner || e.link < 0 || e.link >= e.owner->elements.GetSize()) return;
    const CSkinElement& t = e.owner->elements.ElementAt(e.link);
    std::int32_t travel = Wrap32(std::int64_t{t.width} - e.width);
    std::int32_t product = Wrap32(std::int64_t{travel} * e.value);
    std::int32_t quotient = product / e.range;  // range > 0: no overflow
    e.x = Wrap32(std::int64_t{t.x} + quotient);
}

}  // namespace skin
