// DrawTextA, TextOutA, GetTextExtentPoint32A and GetTextMetricsA over the
// text renderer, with the font, colours and target of the device context.
#include <cstring>
#include <string_view>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/text_render.h"

namespace {

gdi_internal::FontParams FontOf(HDC dc) {
    gdi_internal::FontParams params;
    if (!gdi_internal::GetFontParams(gdi_internal::GetCurrentFont(dc), &params)) params.face = "MS Sans Serif";
    return params;
}

gdi_text::TextStyle StyleOf(HDC dc) {
    gdi_text::TextStyle s;
    s.color = gdi_internal::GetTextColorOf(dc);
    s.bkMode = gdi_internal::GetBkModeOf(dc);
    s.bkColor = gdi_internal::GetBkColorOf(dc);
    return s;
}

std::string_view TextOf(LPCSTR text, int len) {
    if (!text) return {};
    if (len < 0) return std::string_view(text, std::strlen(text));
    return std::string_view(text, static_cast<std::size_t>(len));
}

}  // namespace

int DrawTextA(HDC dc, LPCSTR text, int len, RECT* rect, UINT format) {
    if (!dc || !rect) return 0;
    return gdi_text::DrawTextOn(gdi_internal::GetTarget(dc), FontOf(dc), StyleOf(dc), TextOf(text, len), rect,
                                format);
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int len) {
    if (!dc) return FALSE;
    return gdi_text::TextOutOn(gdi_internal::GetTarget(dc), FontOf(dc), StyleOf(dc), x, y, TextOf(text, len)) ? TRUE
                                                                                                              : FALSE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int len, SIZE* size) {
    if (!dc || !size) return FALSE;
    *size = gdi_text::MeasureText(FontOf(dc), TextOf(text, len));
    return size->cy > 0 ? TRUE : FALSE;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    if (!dc || !metrics) return FALSE;
    *metrics = gdi_text::MetricsOf(FontOf(dc));
    return metrics->tmHeight > 0 ? TRUE : FALSE;
}
