// The text renderer behind DrawTextA, TextOutA, GetTextExtentPoint32A and
// GetTextMetricsA: faces found through fontconfig, glyphs rasterised by
// FreeType (anti-aliased, cached per face, size and byte), blended in the
// text colour into a target's pixels. Private to platform/gdi and its tests.
#pragma once

#include <string>
#include <string_view>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"

namespace gdi_text {

struct TextStyle {
    COLORREF color = RGB(0, 0, 0);
    int bkMode = OPAQUE;  // OPAQUE fills the text's cell with bkColor
    COLORREF bkColor = RGB(255, 255, 255);
};

// Text is cp1251. rect and positions are in the target's own coordinates.
// As DrawTextA: returns the text height (with DT_VCENTER or DT_BOTTOM on a
// single line, the offset from rect->top to the bottom of the text).
int DrawTextOn(const gdi_internal::Target& target, const gdi_internal::FontParams& font, const TextStyle& style,
               std::string_view text, RECT* rect, UINT format);
// As TextOutA: the cell's top-left corner at (x, y); clipped to the target only.
bool TextOutOn(const gdi_internal::Target& target, const gdi_internal::FontParams& font, const TextStyle& style,
               int x, int y, std::string_view text);
// Width of one line of text and the cell height.
SIZE MeasureText(const gdi_internal::FontParams& font, std::string_view text);
TEXTMETRICA MetricsOf(const gdi_internal::FontParams& font);
// The font file a face resolves to (empty when none); for diagnostics and tests.
std::string FaceFileOf(const gdi_internal::FontParams& font);

// For tests: a face resolved as a new start of the player resolves it, with
// the answers of earlier starts kept in cacheFolder ("" keeps none), and the
// width and cell of text drawn in it.
struct FreshLookup {
    std::string file;  // empty when the face resolves to no font
    int index = -1;
    bool fontconfigAsked = false;  // false: answered from the cache file
    SIZE extent{};
};
FreshLookup LookUpAfresh(const gdi_internal::FontParams& font, const std::string& cacheFolder, std::string_view text);

}  // namespace gdi_text
