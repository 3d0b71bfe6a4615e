// Small drawing vocabulary the scene is written in.
#pragma once

#include <cairo.h>

#include <span>
#include <string>

#include "tools/skinart/scene.h"

namespace skinart {

void SetColour(cairo_t* cr, Rgb c, double alpha = 1.0);
Rgb Mix(Rgb a, Rgb b, double t);  // t = 0 gives a, 1 gives b

void RoundedRect(cairo_t* cr, Box b, double radius);
void PolygonPath(cairo_t* cr, std::span<const Point> points);

// Fills the current path with a vertical gradient over the box, keeps no path.
void FillVertical(cairo_t* cr, Box over, Rgb top, Rgb bottom);
void FillBox(cairo_t* cr, Box b, Rgb c);

// A sunken or raised 1-pixel edge along a pixel-aligned box.
void Bevel(cairo_t* cr, Box b, Rgb light, Rgb dark, bool raised);

enum class Align { Left, Centre, Right, Justify };

struct TextStyle {
  const char* family = font::kUi;
  double sizePx = 12;
  bool bold = false;
  bool italic = false;
  Rgb colour = colour::kInk;
  Align align = Align::Left;
  double letterSpacing = 0;  // pixels
};

// Draws a single line centred vertically in the box; returns its width.
double TextLine(cairo_t* cr, const std::string& utf8, const TextStyle& st, Box b);
// Width in pixels of a single line.
double TextWidth(cairo_t* cr, const std::string& utf8, const TextStyle& st);
// Draws wrapped text starting at the box's top; returns the height used.
double TextBlock(cairo_t* cr, const std::string& utf8, const TextStyle& st, Box b,
                 double lineSpacing = 1.0);

// Owns an image surface with its context.
class Canvas {
 public:
  Canvas(int w, int h);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  cairo_t* cr() const { return cr_; }
  cairo_surface_t* surface() const { return surface_; }
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  int w_, h_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

}  // namespace skinart
