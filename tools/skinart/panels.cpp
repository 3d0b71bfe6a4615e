#include "tools/skinart/panels.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tools/skinart/draw.h"
#include "tools/skinart/hyphen.h"

namespace skinart {
namespace {

// Column of every text picture: the same left edge and measure in all three,
// and room for the scroll bar on the right of the wider one.
constexpr double kLeft = 10;
constexpr double kMeasure = 198;
constexpr double kTopMargin = 10;
constexpr double kParagraphGap = 5;
constexpr double kBodyLineSpacing = 1.16;

enum class BlockKind { Heading, Subheading, Quote, Signature, Ornament, Cover, Item, Paragraph };

struct Block {
  BlockKind kind;
  std::string text;
};

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

std::vector<Block> Parse(const std::string& source) {
  std::vector<Block> blocks;
  std::istringstream in(source);
  std::string line, pending;
  auto flush = [&] {
    if (pending.empty()) return;
    Block b{BlockKind::Paragraph, pending};
    if (StartsWith(pending, "## ")) b = {BlockKind::Subheading, pending.substr(3)};
    else if (StartsWith(pending, "# ")) b = {BlockKind::Heading, pending.substr(2)};
    else if (StartsWith(pending, "> ")) b = {BlockKind::Quote, pending.substr(2)};
    else if (StartsWith(pending, "-- ")) b = {BlockKind::Signature, pending.substr(3)};
    else if (pending == "***") b = {BlockKind::Ornament, ""};
    else if (pending == "@cover") b = {BlockKind::Cover, ""};
    blocks.push_back(b);
    pending.clear();
  };
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty()) {
      flush();
      continue;
    }
    // List items stand one to a line.
    if (StartsWith(line, "- ")) {
      flush();
      blocks.push_back(Block{BlockKind::Item, line.substr(2)});
      continue;
    }
    if (StartsWith(line, "> ") && StartsWith(pending, "> ")) line = line.substr(2);
    pending += pending.empty() ? line : " " + line;
  }
  flush();
  return blocks;
}

// A justified or aligned block of text; returns its height.
double Set(cairo_t* cr, const std::string& text, const TextStyle& st, double x, double y, double width,
           double indent, double spacing, bool draw) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* fd = pango_font_description_new();
  pango_font_description_set_family(fd, st.family);
  pango_font_description_set_absolute_size(fd, st.sizePx * PANGO_SCALE);
  pango_font_description_set_weight(fd, st.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(fd, st.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, fd);
  pango_font_description_free(fd);
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  pango_layout_set_indent(layout, static_cast<int>(indent * PANGO_SCALE));
  pango_layout_set_line_spacing(layout, static_cast<float>(spacing));
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(TRUE));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  switch (st.align) {
    case Align::Left: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    case Align::Centre: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case Align::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case Align::Justify: pango_layout_set_justify(layout, TRUE); break;
  }
  // Paragraphs may carry Pango markup (<b>, <i>); hyphens go into words only.
  const std::string hyphenated = st.align == Align::Justify ? InsertSoftHyphens(text) : text;
  if (!pango_parse_markup(hyphenated.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr)) {
    g_object_unref(layout);
    throw std::runtime_error("skinart: bad markup in: " + text.substr(0, 60));
  }
  pango_layout_set_markup(layout, hyphenated.c_str(), -1);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  if (draw) {
    cairo_move_to(cr, x, y);
    SetColour(cr, st.colour);
    pango_cairo_show_layout(cr, layout);
    cairo_new_path(cr);
  }
  g_object_unref(layout);
  return logical.height;
}

void Ornament(cairo_t* cr, double cx, double y) {
  SetColour(cr, colour::kBrassDark);
  FillBox(cr, Box{cx - 40, y + 3, 30, 1}, colour::kBrassDark);
  FillBox(cr, Box{cx + 11, y + 3, 30, 1}, colour::kBrassDark);
  for (int i = -1; i <= 1; ++i) {
    const double x = cx + i * 6.5;
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 2.5, y + 3.5);
    cairo_line_to(cr, x, y + 7);
    cairo_line_to(cr, x - 2.5, y + 3.5);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
}

// The cover of the book as the announcement shows it.
constexpr double kCoverH = 250;

// The publisher's own cover picture, scaled into the cover's box; false
// when it cannot be read as a PNG.
bool CoverPicture(cairo_t* cr, const Box& c) {
  cairo_surface_t* img = cairo_image_surface_create_from_png(book::kCover);
  const bool ok = cairo_surface_status(img) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(img) > 0 &&
                  cairo_image_surface_get_height(img) > 0;
  if (ok) {
    cairo_save(cr);
    cairo_rectangle(cr, c.x, c.y, c.w, c.h);
    cairo_clip(cr);
    const double sx = c.w / cairo_image_surface_get_width(img), sy = c.h / cairo_image_surface_get_height(img);
    cairo_translate(cr, c.x, c.y);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_surface_destroy(img);
  return ok;
}

// The title on two lines, cut at the space nearest its middle.
std::pair<std::string, std::string> TitleLines(const std::string& title) {
  std::size_t best = std::string::npos;
  for (std::size_t i = title.find(' '); i != std::string::npos; i = title.find(' ', i + 1))
    if (best == std::string::npos || std::abs(double(i) - title.size() / 2.0) < std::abs(double(best) - title.size() / 2.0))
      best = i;
  if (best == std::string::npos) return {title, ""};
  return {title.substr(0, best), title.substr(best + 1)};
}

void Cover(cairo_t* cr, double x, double y, double w) {
  const double cw = 150, ch = kCoverH - 14;
  const Box c{std::floor(x + (w - cw) / 2), y, cw, ch};
  if (*book::kCover) {
    FillBox(cr, Box{c.x + 4, c.y + 4, c.w, c.h}, Mix(colour::kPanelPaper, colour::kInk, 0.25));
    if (!CoverPicture(cr, c)) throw std::runtime_error(std::string("skinart: cannot read the cover ") + book::kCover);
    cairo_set_line_width(cr, 1);
    SetColour(cr, colour::kFrameDark);
    cairo_rectangle(cr, c.x + 0.5, c.y + 0.5, c.w - 1, c.h - 1);
    cairo_stroke(cr);
    return;
  }
  // Shadow, then the cover.
  FillBox(cr, Box{c.x + 4, c.y + 4, c.w, c.h}, Mix(colour::kPanelPaper, colour::kInk, 0.25));
  cairo_rectangle(cr, c.x, c.y, c.w, c.h);
  FillVertical(cr, c, Hex(0x2c3d5e), Hex(0x101a2c));
  // Snow hills and a northern sky.
  cairo_save(cr);
  cairo_rectangle(cr, c.x, c.y, c.w, c.h);
  cairo_clip(cr);
  cairo_pattern_t* sky = cairo_pattern_create_radial(c.cx(), c.y + 70, 5, c.cx(), c.y + 70, 110);
  cairo_pattern_add_color_stop_rgba(sky, 0, 0.55, 0.75, 0.85, 0.55);
  cairo_pattern_add_color_stop_rgba(sky, 1, 0.2, 0.3, 0.5, 0);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);
  SetColour(cr, Hex(0xd8e2ee));
  cairo_move_to(cr, c.x, c.y + 160);
  cairo_curve_to(cr, c.x + 40, c.y + 140, c.x + 80, c.y + 150, c.right(), c.y + 135);
  cairo_line_to(cr, c.right(), c.bottom());
  cairo_line_to(cr, c.x, c.bottom());
  cairo_close_path(cr);
  cairo_fill(cr);
  SetColour(cr, Hex(0xaebdd0));
  cairo_move_to(cr, c.x, c.y + 185);
  cairo_curve_to(cr, c.x + 60, c.y + 165, c.x + 100, c.y + 190, c.right(), c.y + 175);
  cairo_line_to(cr, c.right(), c.bottom());
  cairo_line_to(cr, c.x, c.bottom());
  cairo_close_path(cr);
  cairo_fill(cr);
  // Wind lines.
  cairo_set_line_width(cr, 1.2);
  SetColour(cr, colour::kWhite, 0.7);
  for (int i = 0; i < 4; ++i) {
    const double wy = c.y + 80 + i * 13;
    cairo_move_to(cr, c.x + 14 + i * 6, wy);
    cairo_curve_to(cr, c.x + 60, wy - 8, c.x + 90, wy + 6, c.right() - 18 + i * 3, wy - 4);
    cairo_stroke(cr);
  }
  // A small house with a lit window.
  const double hx = c.x + 96, hy = c.y + 150;
  SetColour(cr, Hex(0x3b2a20));
  cairo_rectangle(cr, hx, hy, 18, 12);
  cairo_fill(cr);
  cairo_move_to(cr, hx - 3, hy);
  cairo_line_to(cr, hx + 9, hy - 9);
  cairo_line_to(cr, hx + 21, hy);
  cairo_close_path(cr);
  cairo_fill(cr);
  SetColour(cr, Hex(0xffd27a));
  cairo_rectangle(cr, hx + 6, hy + 3, 5, 5);
  cairo_fill(cr);
  cairo_restore(cr);
  // Title band.
  TextStyle author{font::kTitle, 11, false, true, Hex(0xead08e), Align::Centre};
  TextLine(cr, book::kAuthor, author, Box{c.x, c.y + 10, c.w, 14});
  TextStyle title{font::kTitle, 21, true, false, colour::kWhite, Align::Centre};
  const auto [line1, line2] = TitleLines(book::kTitle);
  TextLine(cr, line1, title, Box{c.x, c.y + 27, c.w, 22});
  TextLine(cr, line2, title, Box{c.x, c.y + 49, c.w, 22});
  TextStyle mark{font::kUi, 8, true, false, colour::kInk, Align::Centre, 1};
  gchar* upper = g_utf8_strup((std::string(book::kPublisher) + " · аудиокнига").c_str(), -1);
  TextLine(cr, upper, mark, Box{c.x, c.bottom() - 16, c.w, 12});
  g_free(upper);
  cairo_set_line_width(cr, 1);
  SetColour(cr, colour::kFrameDark);
  cairo_rectangle(cr, c.x + 0.5, c.y + 0.5, c.w - 1, c.h - 1);
  cairo_stroke(cr);
}

// Lays the blocks out from the top; draws them when `draw` is set.
double Flow(cairo_t* cr, const std::vector<Block>& blocks, bool draw) {
  double y = kTopMargin;
  bool afterHeading = true;
  const TextStyle body{font::kBody, font::kBodySize, false, false, colour::kInk, Align::Justify};
  for (const Block& b : blocks) {
    switch (b.kind) {
      case BlockKind::Heading: {
        if (y > kTopMargin) y += 8;
        TextStyle st{font::kTitle, 17, true, false, colour::kHeadingInk, Align::Left};
        y += Set(cr, b.text, st, kLeft, y, kMeasure, 0, 1.0, draw);
        if (draw) FillBox(cr, Box{kLeft, y + 2, 40, 2}, colour::kBrass);
        y += 9;
        afterHeading = true;
        break;
      }
      case BlockKind::Subheading: {
        if (y > kTopMargin) y += 4;
        TextStyle st{font::kTitle, 14.5, true, false, colour::kHeadingInk, Align::Left};
        y += Set(cr, b.text, st, kLeft, y, kMeasure, 0, 1.0, draw) + 3;
        afterHeading = true;
        break;
      }
      case BlockKind::Quote: {
        TextStyle st{font::kBody, font::kBodySize - 0.5, false, true, colour::kInkSoft, Align::Left};
        if (draw) FillBox(cr, Box{kLeft + 2, y + 2, 2, 0}, colour::kBrass);
        const double h = Set(cr, b.text, st, kLeft + 12, y, kMeasure - 14, 0, kBodyLineSpacing, draw);
        if (draw) FillBox(cr, Box{kLeft + 3, y + 2, 2, h - 2}, colour::kBrass);
        y += h + kParagraphGap;
        afterHeading = false;
        break;
      }
      case BlockKind::Signature: {
        TextStyle st{font::kBody, font::kBodySize - 1, false, true, colour::kInk, Align::Right};
        y += Set(cr, b.text, st, kLeft, y, kMeasure, 0, 1.0, draw) + kParagraphGap + 2;
        afterHeading = false;
        break;
      }
      case BlockKind::Ornament:
        y += 6;
        if (draw) Ornament(cr, kLeft + kMeasure / 2, y);
        y += 17;
        afterHeading = true;
        break;
      case BlockKind::Cover:
        if (draw) Cover(cr, kLeft, y + 4, kMeasure);
        y += kCoverH;
        afterHeading = true;
        break;
      case BlockKind::Item: {
        TextStyle st{font::kBody, font::kBodySize, false, false, colour::kInk, Align::Left};
        if (draw) {
          cairo_arc(cr, kLeft + 4, y + font::kBodySize * 0.62, 1.8, 0, 2 * M_PI);
          SetColour(cr, colour::kBrassDark);
          cairo_fill(cr);
        }
        y += Set(cr, b.text, st, kLeft + 12, y, kMeasure - 12, 0, 1.0, draw) + 2;
        afterHeading = false;
        break;
      }
      case BlockKind::Paragraph:
        y += Set(cr, b.text, body, kLeft, y, kMeasure, afterHeading ? 0 : 16, kBodyLineSpacing, draw) +
             kParagraphGap;
        afterHeading = false;
        break;
    }
  }
  return y;
}

}  // namespace

int PaintTextPicture(cairo_t* cr, const TextPicture& picture, const std::string& source) {
  SetColour(cr, colour::kPanelPaper);
  cairo_paint(cr);
  const std::vector<Block> blocks = Parse(source);
  const double used = Flow(cr, blocks, false);
  // The end of every text carries the publisher's ornament at the bottom.
  constexpr double kEnd = 40;
  if (used + kEnd > picture.height) {
    throw std::runtime_error("skinart: text " + std::string(picture.file) + " needs " +
                             std::to_string(static_cast<int>(used + kEnd)) + " rows, the picture has " +
                             std::to_string(picture.height));
  }
  Flow(cr, blocks, true);
  const double y = picture.height - kEnd + 10;
  Ornament(cr, kLeft + kMeasure / 2, y);
  TextStyle st{font::kUi, 8.5, false, false, colour::kInkSoft, Align::Centre, 1};
  TextLine(cr, std::string(book::kPublisher) + " · " + book::kCatalogue, st,
           Box{kLeft, y + 11, kMeasure, 12});
  return static_cast<int>(used);
}

}  // namespace skinart
