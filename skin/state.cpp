#include "platform/gdi/gdi.h"
#include "skin/skin.h"

namespace skin {

void FreeImages(SkinState& s) {
    for (CSkinElement& e : s.elements) {
        e.normalImage = nullptr;
        e.pressedImage = nullptr;
        e.currentImage = nullptr;
    }
    s.background = nullptr;
    s.laterPictures.clear();
    s.images.FreeAll();
}

SkinState::~SkinState() {
    backBuffer.reset();
    if (largeFont) DeleteObject(largeFont);
    if (smallFont) DeleteObject(smallFont);
    FreeImages(*this);
}

}  // namespace skin
