#include "tools/skinart/draw.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <stdexcept>

namespace skinart {

void SetColour(cairo_t* cr, Rgb c, double alpha) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

Rgb Mix(Rgb a, Rgb b, double t) {
  return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void RoundedRect(cairo_t* cr, Box b, double r) {
  r = std::min(r, std::min(b.w, b.h) / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, b.right() - r, b.y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, b.right() - r, b.bottom() - r, r, 0, M_PI / 2);
  cairo_arc(cr, b.x + r, b.bottom() - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, b.x + r, b.y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void PolygonPath(cairo_t* cr, std::span<const Point> pts) {
  cairo_new_sub_path(cr);
  for (const Point& p : pts) cairo_line_to(cr, p.x, p.y);
  cairo_close_path(cr);
}

void FillVertical(cairo_t* cr, Box over, Rgb top, Rgb bottom) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, over.y, 0, over.bottom());
  cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(g, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
}

void FillBox(cairo_t* cr, Box b, Rgb c) {
  cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  SetColour(cr, c);
  cairo_fill(cr);
}

void Bevel(cairo_t* cr, Box b, Rgb light, Rgb dark, bool raised) {
  const Rgb tl = raised ? light : dark;
  const Rgb br = raised ? dark : light;
  FillBox(cr, Box{b.x, b.y, b.w, 1}, tl);
  FillBox(cr, Box{b.x, b.y, 1, b.h}, tl);
  FillBox(cr, Box{b.x, b.bottom() - 1, b.w, 1}, br);
  FillBox(cr, Box{b.right() - 1, b.y, 1, b.h}, br);
}

namespace {

PangoLayout* MakeLayout(cairo_t* cr, const std::string& utf8, const TextStyle& st) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* fd = pango_font_description_new();
  pango_font_description_set_family(fd, st.family);
  pango_font_description_set_absolute_size(fd, st.sizePx * PANGO_SCALE);
  pango_font_description_set_weight(fd, st.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(fd, st.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, fd);
  pango_font_description_free(fd);
  if (st.letterSpacing != 0) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(
                                      static_cast<int>(st.letterSpacing * PANGO_SCALE)));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(layout, utf8.c_str(), -1);
  return layout;
}

}  // namespace

double TextWidth(cairo_t* cr, const std::string& utf8, const TextStyle& st) {
  PangoLayout* layout = MakeLayout(cr, utf8, st);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return logical.width;
}

double TextLine(cairo_t* cr, const std::string& utf8, const TextStyle& st, Box b) {
  PangoLayout* layout = MakeLayout(cr, utf8, st);
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout, &ink, &logical);
  const double w = logical.width / double(PANGO_SCALE);
  double x = b.x;
  if (st.align == Align::Centre) x = b.x + (b.w - w) / 2;
  if (st.align == Align::Right) x = b.right() - w;
  // Centre on the ink of the text so capitals sit in the middle of the box.
  const double inkTop = ink.y / double(PANGO_SCALE);
  const double inkH = ink.height / double(PANGO_SCALE);
  const double y = b.y + (b.h - inkH) / 2 - inkTop;
  cairo_move_to(cr, std::round(x), std::round(y));
  SetColour(cr, st.colour);
  pango_cairo_show_layout(cr, layout);
  cairo_new_path(cr);
  g_object_unref(layout);
  return w;
}

double TextBlock(cairo_t* cr, const std::string& utf8, const TextStyle& st, Box b,
                 double lineSpacing) {
  PangoLayout* layout = MakeLayout(cr, utf8, st);
  pango_layout_set_width(layout, static_cast<int>(b.w * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  if (lineSpacing != 1.0) pango_layout_set_line_spacing(layout, static_cast<float>(lineSpacing));
  switch (st.align) {
    case Align::Left: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    case Align::Centre: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case Align::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case Align::Justify: pango_layout_set_justify(layout, TRUE); break;
  }
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  cairo_move_to(cr, b.x, b.y);
  SetColour(cr, st.colour);
  pango_cairo_show_layout(cr, layout);
  cairo_new_path(cr);
  g_object_unref(layout);
  return logical.height;
}

Canvas::Canvas(int w, int h)
    : w_(w), h_(h), surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)),
      cr_(cairo_create(surface_)) {
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("skinart: cannot create a surface");
  }
  // Grey anti-aliasing only: the pictures are shown on any screen.
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr_, fo);
  cairo_font_options_destroy(fo);
}

Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

}  // namespace skinart
