#include "tools/skinart/window.h"

#include <glib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/skinart/draw.h"

namespace skinart {
namespace {

// ------------------------------------------------------------ keys

enum class Symbol { Close, SwitchSize, About, Minimize, Ribbon, Prev, Rewind, Play, Pause, Stop, Fwd, Next };
enum class KeyStyle { Small, Transport, Ribbon };

struct KeySpec {
  Key key;
  Box box;
  Symbol symbol;
  KeyStyle style;
};

constexpr KeySpec kKeys[] = {
    {Key::About, element::kAbout, Symbol::About, KeyStyle::Small},
    {Key::Minimize, element::kMinimize, Symbol::Minimize, KeyStyle::Small},
    {Key::SwitchSize, element::kSwitchSize, Symbol::SwitchSize, KeyStyle::Small},
    {Key::Close, element::kClose, Symbol::Close, KeyStyle::Small},
    {Key::AddBookMark, element::kAddBookMark, Symbol::Ribbon, KeyStyle::Ribbon},
    {Key::Prev, element::kPrev, Symbol::Prev, KeyStyle::Transport},
    {Key::Rewind, element::kRewind, Symbol::Rewind, KeyStyle::Transport},
    {Key::Play, element::kPlay, Symbol::Play, KeyStyle::Transport},
    {Key::Pause, element::kPause, Symbol::Pause, KeyStyle::Transport},
    {Key::Stop, element::kStop, Symbol::Stop, KeyStyle::Transport},
    {Key::Fwd, element::kFwd, Symbol::Fwd, KeyStyle::Transport},
    {Key::Next, element::kNext, Symbol::Next, KeyStyle::Transport},
};

void Triangle(cairo_t* cr, double x, double cy, double w, double h, bool right) {
  if (right) {
    cairo_move_to(cr, x, cy - h / 2);
    cairo_line_to(cr, x + w, cy);
    cairo_line_to(cr, x, cy + h / 2);
  } else {
    cairo_move_to(cr, x + w, cy - h / 2);
    cairo_line_to(cr, x, cy);
    cairo_line_to(cr, x + w, cy + h / 2);
  }
  cairo_close_path(cr);
  cairo_fill(cr);
}

// Transport symbols, about 12 pixels high, centred on (cx, cy).
void TransportSymbol(cairo_t* cr, Symbol s, double cx, double cy) {
  const double h = 12;
  switch (s) {
    case Symbol::Play: Triangle(cr, cx - 4.5, cy, 10, h, true); break;
    case Symbol::Pause:
      cairo_rectangle(cr, cx - 5, cy - h / 2, 3.5, h);
      cairo_rectangle(cr, cx + 1.5, cy - h / 2, 3.5, h);
      cairo_fill(cr);
      break;
    case Symbol::Stop: cairo_rectangle(cr, cx - 5, cy - 5, 10, 10); cairo_fill(cr); break;
    case Symbol::Prev:
      cairo_rectangle(cr, cx - 7, cy - h / 2, 2.5, h);
      cairo_fill(cr);
      Triangle(cr, cx - 4.5, cy, 6, h, false);
      Triangle(cr, cx + 1, cy, 6, h, false);
      break;
    case Symbol::Next:
      Triangle(cr, cx - 7, cy, 6, h, true);
      Triangle(cr, cx - 1.5, cy, 6, h, true);
      cairo_rectangle(cr, cx + 4.5, cy - h / 2, 2.5, h);
      cairo_fill(cr);
      break;
    case Symbol::Rewind:
      Triangle(cr, cx - 8, cy, 8, 10, false);
      Triangle(cr, cx, cy, 8, 10, false);
      break;
    case Symbol::Fwd:
      Triangle(cr, cx - 8, cy, 8, 10, true);
      Triangle(cr, cx, cy, 8, 10, true);
      break;
    default: break;
  }
}

// Symbols of the small buttons, drawn on the pixel grid.
void SmallSymbol(cairo_t* cr, Symbol s, Box b) {
  const double cx = std::floor(b.cx());
  const double cy = std::floor(b.cy());
  cairo_set_line_width(cr, 1.4);
  switch (s) {
    case Symbol::About:
      cairo_rectangle(cr, cx - 0.5, cy - 3, 2, 1.6);
      cairo_rectangle(cr, cx - 0.5, cy - 0.5, 2, 4);
      cairo_fill(cr);
      break;
    case Symbol::Minimize: cairo_rectangle(cr, cx - 3, cy + 2, 7, 1.6); cairo_fill(cr); break;
    case Symbol::SwitchSize:
      // A window folding down to its control bar.
      cairo_set_line_width(cr, 1);
      cairo_rectangle(cr, cx - 3.5, cy - 2.5, 8, 6);
      cairo_stroke(cr);
      cairo_rectangle(cr, cx - 3, cy + 1, 7, 2);
      cairo_fill(cr);
      break;
    case Symbol::Close:
      cairo_move_to(cr, cx - 2.5, cy - 2.5);
      cairo_line_to(cr, cx + 3.5, cy + 3.5);
      cairo_move_to(cr, cx + 3.5, cy - 2.5);
      cairo_line_to(cr, cx - 2.5, cy + 3.5);
      cairo_stroke(cr);
      break;
    default: break;
  }
}

void PaintKey(cairo_t* cr, const KeySpec& k, bool pressed) {
  const Box b = k.box;
  cairo_save(cr);
  switch (k.style) {
    case KeyStyle::Transport: {
      // Dark seat, then the pewter key inside it.
      RoundedRect(cr, b, 6);
      SetColour(cr, colour::kKeyEdge);
      cairo_fill(cr);
      const Box face = b.inset(1);
      RoundedRect(cr, face, 5);
      FillVertical(cr, face, pressed ? colour::kKeyPressedTop : colour::kKeyTop,
                   pressed ? colour::kKeyPressedBottom : colour::kKeyBottom);
      // Highlight or inner shadow along the top.
      RoundedRect(cr, Box{face.x + 0.5, face.y + 0.5, face.w - 1, face.h - 1}, 4.5);
      cairo_set_line_width(cr, 1);
      SetColour(cr, pressed ? Hex(0x4a5466) : colour::kWhite, pressed ? 0.8 : 0.7);
      cairo_stroke(cr);
      SetColour(cr, pressed ? colour::kSymbolPressed : colour::kSymbol);
      const double shift = pressed ? 1 : 0;
      TransportSymbol(cr, k.symbol, b.cx() + shift, b.cy() + shift);
      break;
    }
    case KeyStyle::Small: {
      RoundedRect(cr, b, 2.5);
      SetColour(cr, colour::kKeyEdge);
      cairo_fill(cr);
      const Box face = b.inset(1);
      RoundedRect(cr, face, 1.5);
      FillVertical(cr, face, pressed ? colour::kKeyPressedTop : colour::kKeyTop,
                   pressed ? colour::kKeyPressedBottom : colour::kKeyBottom);
      SetColour(cr, pressed ? colour::kSymbolPressed : colour::kSymbol);
      Box sb = b;
      if (pressed) { sb.x += 1; sb.y += 1; }
      SmallSymbol(cr, k.symbol, sb);
      break;
    }
    case KeyStyle::Ribbon: {
      // A bookmark ribbon hanging from the bar; pressed, it is pulled down.
      const double drop = pressed ? 2 : 0;
      const double x0 = b.x + 3, x1 = b.right() - 3;
      const double top = b.y, bottom = b.bottom() - 2 + drop;
      cairo_move_to(cr, x0, top);
      cairo_line_to(cr, x1, top);
      cairo_line_to(cr, x1, bottom);
      cairo_line_to(cr, (x0 + x1) / 2, bottom - 6);
      cairo_line_to(cr, x0, bottom);
      cairo_close_path(cr);
      cairo_set_line_width(cr, 2);
      SetColour(cr, colour::kKeyEdge);
      cairo_stroke_preserve(cr);
      cairo_pattern_t* g = cairo_pattern_create_linear(x0, 0, x1, 0);
      const Rgb edge = pressed ? Hex(0x5e170f) : Hex(0xa8321f);
      const Rgb mid = pressed ? Hex(0x8c2c1c) : Hex(0xe0593a);
      cairo_pattern_add_color_stop_rgb(g, 0, edge.r, edge.g, edge.b);
      cairo_pattern_add_color_stop_rgb(g, 0.45, mid.r, mid.g, mid.b);
      cairo_pattern_add_color_stop_rgb(g, 1, edge.r, edge.g, edge.b);
      cairo_set_source(cr, g);
      cairo_fill(cr);
      cairo_pattern_destroy(g);
      // A plus: "add a bookmark".
      SetColour(cr, colour::kWhite, 0.95);
      const double cx = std::floor((x0 + x1) / 2), cy = top + 9 + drop;
      cairo_rectangle(cr, cx - 3.5, cy - 0.75, 7.5, 1.8);
      cairo_rectangle(cr, cx - 0.6, cy - 3.6, 1.8, 7.5);
      cairo_fill(cr);
      break;
    }
  }
  cairo_restore(cr);
}

// ------------------------------------------------------------ frame

void FramePattern(cairo_t* cr) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, kWindowH);
  cairo_pattern_add_color_stop_rgb(g, 0, colour::kFrameTop.r, colour::kFrameTop.g, colour::kFrameTop.b);
  cairo_pattern_add_color_stop_rgb(g, 1, colour::kFrameBottom.r, colour::kFrameBottom.g,
                                   colour::kFrameBottom.b);
  cairo_set_source(cr, g);
  cairo_pattern_destroy(g);
}

// An outline with a dark edge, a light bevel and a brass rule inside it.
template <size_t N>
void PaintOutlinedShape(cairo_t* cr, const std::array<Point, N>& outline, bool bar) {
  cairo_save(cr);
  PolygonPath(cr, outline);
  if (bar) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 356, 0, 482);
    cairo_pattern_add_color_stop_rgb(g, 0, colour::kBarTop.r, colour::kBarTop.g, colour::kBarTop.b);
    cairo_pattern_add_color_stop_rgb(g, 1, colour::kBarBottom.r, colour::kBarBottom.g, colour::kBarBottom.b);
    cairo_set_source(cr, g);
    cairo_pattern_destroy(g);
  } else {
    FramePattern(cr);
  }
  cairo_fill_preserve(cr);
  cairo_clip_preserve(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  // Inside the clip a stroke of width w paints a band w/2 wide along the edge.
  cairo_set_line_width(cr, 10);
  SetColour(cr, colour::kBrassDark);
  cairo_stroke_preserve(cr);
  cairo_set_line_width(cr, 8);
  SetColour(cr, bar ? colour::kBarTop : colour::kFrameTop);
  cairo_stroke_preserve(cr);
  cairo_set_line_width(cr, 4);
  SetColour(cr, colour::kFrameEdgeLight);
  cairo_stroke_preserve(cr);
  cairo_set_line_width(cr, 2);
  SetColour(cr, colour::kFrameDark);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// A faint linen weave over the frame: threads differ a little in tone by row
// and by column. Deterministic, so every piece cut from the scene matches.
void PaintLinen(cairo_t* cr) {
  cairo_surface_t* weave = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWindowW, kWindowH);
  unsigned char* px = cairo_image_surface_get_data(weave);
  const int stride = cairo_image_surface_get_stride(weave);
  uint32_t seed = 0x9e3779b9u;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 24) & 0xff;
  };
  std::array<int, kWindowW> col{};
  std::array<int, kWindowH> row{};
  for (int& c : col) c = static_cast<int>(next() % 23) - 11;
  for (int& r : row) r = static_cast<int>(next() % 23) - 11;
  for (int y = 0; y < kWindowH; ++y) {
    for (int x = 0; x < kWindowW; ++x) {
      const int v = ((x + y) % 2 ? col[x] : row[y]);
      // Premultiplied white or black with a small alpha.
      unsigned char* p = px + y * stride + x * 4;
      const unsigned char a = static_cast<unsigned char>(std::abs(v));
      const unsigned char c = v > 0 ? a : 0;
      p[0] = p[1] = p[2] = c;
      p[3] = a;
    }
  }
  cairo_surface_mark_dirty(weave);
  cairo_save(cr);
  PolygonPath(cr, kFullOutline);
  cairo_clip(cr);
  cairo_set_source_surface(cr, weave, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(weave);
}

void PaintFullFrame(cairo_t* cr) {
  SetColour(cr, colour::kOutside);
  cairo_paint(cr);
  // The frame colour reaches a little beyond the outline, so the pixels on
  // the region's edge are frame, never the outside colour.
  PolygonPath(cr, kFullOutline);
  cairo_set_line_width(cr, 2);
  SetColour(cr, colour::kFrameDark);
  cairo_stroke(cr);
  PaintOutlinedShape(cr, kFullOutline, false);
  PaintLinen(cr);
}

// Raised brass bands across the left edge, like those on a book's spine.
void PaintSpine(cairo_t* cr, double x0, double x1, const std::string& title, bool readUp) {
  // A rounded leather spine: darker at both edges.
  cairo_pattern_t* g = cairo_pattern_create_linear(x0, 0, x1, 0);
  cairo_pattern_add_color_stop_rgba(g, 0, 0, 0, 0, 0.35);
  cairo_pattern_add_color_stop_rgba(g, 0.5, 1, 1, 1, 0.06);
  cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 0, 0.35);
  cairo_rectangle(cr, x0, 30, x1 - x0, 420);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  for (double y : {40.0, 56.0, 420.0, 436.0}) {
    FillBox(cr, Box{x0, y, x1 - x0, 1}, colour::kBrassLight);
    FillBox(cr, Box{x0, y + 1, x1 - x0, 2}, colour::kBrass);
    FillBox(cr, Box{x0, y + 3, x1 - x0, 1}, colour::kBrassDark);
  }
  cairo_save(cr);
  cairo_translate(cr, (x0 + x1) / 2, 238);
  cairo_rotate(cr, readUp ? -M_PI / 2 : M_PI / 2);
  TextStyle st{font::kTitle, 15, true, false, colour::kBrass, Align::Centre, 2.5};
  TextLine(cr, title, st, Box{-180, -10, 360, 20});
  cairo_restore(cr);
}

// ------------------------------------------------------------ header

void PaintHeader(cairo_t* cr) {
  TextStyle mark{font::kUi, 9.5, true, false, colour::kBrassLight, Align::Centre, 2};
  TextLine(cr, book::kProduct, mark, Box{195, 9, 100, 11});

  const Box plate{56, 22, 240, 90};
  RoundedRect(cr, plate, 4);
  SetColour(cr, colour::kFrameDark);
  cairo_fill(cr);
  const Box cloth = plate.inset(1);
  RoundedRect(cr, cloth, 3);
  FillVertical(cr, cloth, colour::kPlateTop, colour::kPlateBottom);
  // Double brass rule, as on a cloth binding.
  cairo_set_line_width(cr, 1);
  SetColour(cr, colour::kBrass);
  RoundedRect(cr, Box{cloth.x + 4.5, cloth.y + 4.5, cloth.w - 9, cloth.h - 9}, 2);
  cairo_stroke(cr);
  SetColour(cr, colour::kBrass, 0.55);
  RoundedRect(cr, Box{cloth.x + 6.5, cloth.y + 6.5, cloth.w - 13, cloth.h - 13}, 1);
  cairo_stroke(cr);

  TextStyle author{font::kTitle, 13, false, true, colour::kBrassLight, Align::Centre};
  TextLine(cr, book::kAuthor, author, Box{plate.x, 31, plate.w, 16});
  TextStyle title{font::kTitle, 27, true, false, colour::kBrassLight, Align::Centre, 0.5};
  TextLine(cr, book::kTitle, title, Box{plate.x, 48, plate.w, 28});
  // A small ornament under the title.
  SetColour(cr, colour::kBrass);
  FillBox(cr, Box{plate.cx() - 46, 82, 36, 1}, colour::kBrass);
  FillBox(cr, Box{plate.cx() + 11, 82, 36, 1}, colour::kBrass);
  cairo_move_to(cr, plate.cx(), 79.5);
  cairo_line_to(cr, plate.cx() + 3.5, 82.5);
  cairo_line_to(cr, plate.cx(), 85.5);
  cairo_line_to(cr, plate.cx() - 3.5, 82.5);
  cairo_close_path(cr);
  cairo_fill(cr);
  TextStyle reader{font::kUi, 10, false, false, Hex(0xe8cfc6), Align::Centre, 0.3};
  TextLine(cr, *book::kReader ? std::string("аудиокнига · ") + book::kReader : std::string("аудиокнига"), reader,
           Box{plate.x, 89, plate.w, 14});
}

// ------------------------------------------------------------ paper boxes

void PaperBox(cairo_t* cr, Box b, Rgb paper) {
  RoundedRect(cr, b, 3);
  SetColour(cr, colour::kFrameDark);
  cairo_fill(cr);
  RoundedRect(cr, b.inset(1), 2);
  SetColour(cr, colour::kBrassDark);
  cairo_fill(cr);
  FillBox(cr, b.inset(2), paper);
}

void PaintTreeBox(cairo_t* cr) {
  PaperBox(cr, deco::kTreeBox, colour::kTreePaper);
  TextStyle label{font::kTitle, 14, true, false, colour::kHeadingInk, Align::Left, 0.5};
  TextLine(cr, "Содержание", label, Box{place::kTree.x + 2, 125, 150, 16});
  FillBox(cr, Box{place::kTree.x + 2, 143, 210, 1}, Mix(colour::kTreePaper, colour::kBrassDark, 0.45));
}

void PaintSideBox(cairo_t* cr) {
  // The top edge of the side box lies inside the tab strip (rows 49, 50),
  // so the tab in front can open it.
  const Box b = deco::kSideBox;
  PaperBox(cr, b, colour::kPanelPaper);
  // The left margin is the binding of the panel: a darker band with stitches.
  const Box band{b.x + 2, b.y + 2, place::kSideText.x - b.x - 6, b.h - 4};
  FillBox(cr, band, Mix(colour::kPanelPaper, colour::kBrassDark, 0.12));
  FillBox(cr, Box{band.right(), band.y, 1, band.h}, Mix(colour::kPanelPaper, colour::kBrassDark, 0.45));
  for (double y = band.y + 12; y < band.bottom() - 8; y += 14) {
    FillBox(cr, Box{band.cx() - 1, y, 2, 6}, Mix(colour::kPanelPaper, colour::kBrassDark, 0.55));
  }
}

// ------------------------------------------------------------ tabs

struct TabSpec {
  Tab tab;
  Box hot;
  const char* label;
};

constexpr TabSpec kTabs[] = {
    {Tab::Author, element::kAuthorTab, "Об авторе"},
    {Tab::Anons, element::kAnonsTab, "Аннотация"},
    {Tab::Adv, element::kAdvTab, "Новинки"},
};

// The face of a tab, kept inside the strip and below the window's top edge.
Box TabFace(const TabSpec& t, bool front) {
  const double left = std::max(t.hot.x + 2, element::kTabStrip.x + 1);
  const double right = std::min(t.hot.right() - 2, deco::kSideBox.right() - 1);
  const double top = front ? 16 : 20;
  const double bottom = front ? 51 : 49;
  return Box{left, top, right - left, bottom - top};
}

void TabPath(cairo_t* cr, Box f) {
  const double r = 5;
  cairo_new_sub_path(cr);
  cairo_move_to(cr, f.x, f.bottom());
  cairo_line_to(cr, f.x, f.y + r);
  cairo_arc(cr, f.x + r, f.y + r, r, M_PI, 3 * M_PI / 2);
  cairo_arc(cr, f.right() - r, f.y + r, r, -M_PI / 2, 0);
  cairo_line_to(cr, f.right(), f.bottom());
  cairo_close_path(cr);
}

// A tab's label keeps at least kTabPadding pixels of its face free on each
// side: on a narrow face (the last tab, cut by the side box) the letters
// get smaller rather than touching the face's edges.
constexpr double kTabPadding = 10;
void FitLabel(cairo_t* cr, const char* label, TextStyle& st, double faceWidth) {
  const double room = faceWidth - 2 * kTabPadding;
  while (st.sizePx > 8 && TextWidth(cr, label, st) > room) st.sizePx -= 0.5;
}

void PaintTab(cairo_t* cr, const TabSpec& t, bool front) {
  const Box f = TabFace(t, front);
  cairo_save(cr);
  if (front) {
    TabPath(cr, f);
    SetColour(cr, colour::kFrameDark);
    cairo_fill(cr);
    TabPath(cr, Box{f.x + 1, f.y + 1, f.w - 2, f.h});
    SetColour(cr, colour::kBrassDark);
    cairo_fill(cr);
    const Box paper{f.x + 2, f.y + 2, f.w - 4, f.h};
    TabPath(cr, paper);
    SetColour(cr, colour::kPanelPaper);
    cairo_fill(cr);
    // A brass band across the top of the tab in front.
    cairo_save(cr);
    TabPath(cr, paper);
    cairo_clip(cr);
    FillBox(cr, Box{paper.x, paper.y, paper.w, 3}, colour::kBrass);
    cairo_restore(cr);
    TextStyle st{font::kUi, 12, true, false, colour::kTabFrontText, Align::Centre};
    FitLabel(cr, t.label, st, f.w);
    TextLine(cr, t.label, st, Box{f.x, f.y + 5, f.w, 25});
  } else {
    TabPath(cr, f);
    SetColour(cr, colour::kFrameDark);
    cairo_fill(cr);
    const Box face{f.x + 1, f.y + 1, f.w - 2, f.h - 1};
    TabPath(cr, face);
    FillVertical(cr, face, colour::kTabBackTop, colour::kTabBackBottom);
    TextStyle st{font::kUi, 11.5, false, false, colour::kTabBackText, Align::Centre};
    FitLabel(cr, t.label, st, f.w);
    TextLine(cr, t.label, st, Box{f.x, f.y + 3, f.w, 24});
  }
  cairo_restore(cr);
}

void PaintTabs(cairo_t* cr, Tab front) {
  for (const TabSpec& t : kTabs)
    if (t.tab != front) PaintTab(cr, t, false);
  for (const TabSpec& t : kTabs)
    if (t.tab == front) PaintTab(cr, t, true);
}

// ------------------------------------------------------------ control bar

void Groove(cairo_t* cr, Box track) {
  // A groove 4 pixels high in the middle of the track, the same all along,
  // so the thumb picture fits anywhere on it.
  const double y = track.y + 2;
  FillBox(cr, Box{track.x, y, track.w, 1}, colour::kGroove);
  FillBox(cr, Box{track.x, y + 1, track.w, 4}, Hex(0x0d1526));
  FillBox(cr, Box{track.x, y + 5, track.w, 1}, colour::kGrooveLight);
  FillBox(cr, Box{track.x, y + 1, track.w, 1}, Hex(0x060a12));
}

void Speaker(cairo_t* cr, double x, double cy, int waves) {
  SetColour(cr, Hex(0xb8c3d8));
  cairo_rectangle(cr, x, cy - 2, 3, 4);
  cairo_fill(cr);
  cairo_move_to(cr, x + 2, cy - 2);
  cairo_line_to(cr, x + 6, cy - 5);
  cairo_line_to(cr, x + 6, cy + 5);
  cairo_line_to(cr, x + 2, cy + 2);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1.1);
  for (int i = 1; i <= waves; ++i) {
    cairo_arc(cr, x + 6, cy, 2.5 * i, -M_PI / 3.2, M_PI / 3.2);
    cairo_stroke(cr);
  }
}

void Grip(cairo_t* cr, Box b) {
  for (double y = b.y; y < b.bottom(); y += 3) {
    FillBox(cr, Box{b.x, y, b.w, 1}, Hex(0x14203a));
    FillBox(cr, Box{b.x, y + 1, b.w, 1}, Hex(0x5a7099));
  }
}

// The display's outline, `in` pixels inside its edge, around the niche
// cut into its top edge.
void DisplayPath(cairo_t* cr, Box d, Box niche, double in) {
  const Point points[] = {
      {d.x + in, d.y + in},
      {niche.x - in, d.y + in},
      {niche.x - in, niche.bottom() + in},
      {niche.right() + in, niche.bottom() + in},
      {niche.right() + in, d.y + in},
      {d.right() - in, d.y + in},
      {d.right() - in, d.bottom() - in},
      {d.x + in, d.bottom() - in},
  };
  PolygonPath(cr, points);
}

void PaintControlBar(cairo_t* cr) {
  PaintOutlinedShape(cr, kSmallOutline, true);
  // Drag strips on both sides of the four small buttons.
  Grip(cr, Box{186, 362, 104, 6});
  Grip(cr, Box{395, 362, 60, 6});
  Grip(cr, Box{355, 362, 9, 6});

  // The display behind the captions and the time read-out, with a niche
  // at its top edge in which the bookmark ribbon hangs: the ribbon covers
  // none of the display.
  const Box d = deco::kControlDisplay;
  const Box n = deco::kRibbonNiche;
  DisplayPath(cr, d, n, 0);
  SetColour(cr, colour::kDisplayEdge);
  cairo_fill(cr);
  DisplayPath(cr, d, n, 1);
  SetColour(cr, colour::kDisplay);
  cairo_fill(cr);
  FillBox(cr, Box{d.x + 2, d.bottom() - 1, d.w - 4, 1}, Hex(0x5a7099));

  Groove(cr, element::kPositionTrack);
  Groove(cr, element::kVolumeTrack);
  Speaker(cr, 254, element::kVolumeTrack.cy(), 0);
  Speaker(cr, 378, element::kVolumeTrack.cy(), 2);
}

// ------------------------------------------------------------ corners

void Feather(cairo_t* cr, double x, double y, double s) {
  // A quill: the publisher's sign.
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, s, s);
  cairo_move_to(cr, 2, 30);
  cairo_curve_to(cr, 6, 18, 14, 6, 28, 0);
  cairo_curve_to(cr, 26, 10, 18, 22, 6, 27);
  cairo_close_path(cr);
  SetColour(cr, colour::kBrassLight);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1.2 / s);
  SetColour(cr, colour::kBrassDark);
  cairo_move_to(cr, 0, 33);
  cairo_curve_to(cr, 8, 20, 16, 10, 26, 2);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void PaintPublisherSign(cairo_t* cr) {
  const Box b = element::kBottomLeftBack;
  const Box card{b.x + 6, b.y + 4, b.w - 12, b.h - 8};
  RoundedRect(cr, card, 4);
  SetColour(cr, colour::kFrameDark, 0.6);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1);
  RoundedRect(cr, Box{card.x + 0.5, card.y + 0.5, card.w - 1, card.h - 1}, 4);
  SetColour(cr, colour::kBrassDark);
  cairo_stroke(cr);
  Feather(cr, card.x + 6, card.y + 10, 1.0);
  TextStyle name{font::kTitle, 15, true, false, colour::kBrassLight, Align::Centre, 0.3};
  TextLine(cr, book::kPublisher, name, Box{card.x + 34, card.y + 12, card.w - 37, 20});
  TextStyle sub{font::kUi, 8.5, false, false, Hex(0xb8c3d8), Align::Centre, 0.4};
  TextLine(cr, "аудиокниги", sub, Box{card.x + 34, card.y + 32, card.w - 37, 12});
  TextStyle code{font::kUi, 8.5, false, false, colour::kBrass, Align::Centre, 0.6};
  TextLine(cr, book::kCatalogue, code, Box{card.x, card.y + 47, card.w, 12});
}

void PaintQuestionnaire(cairo_t* cr) {
  const Box b = element::kBottomRightBack;
  const Box card{b.x + 5, b.y + 5, b.w - 10, b.h - 10};
  RoundedRect(cr, card, 6);
  SetColour(cr, colour::kKeyEdge);
  cairo_fill(cr);
  const Box face = card.inset(1);
  RoundedRect(cr, face, 5);
  FillVertical(cr, face, Hex(0xf7f1e1), Hex(0xd9ccab));
  RoundedRect(cr, Box{face.x + 0.5, face.y + 0.5, face.w - 1, face.h - 1}, 4.5);
  cairo_set_line_width(cr, 1);
  SetColour(cr, colour::kWhite, 0.8);
  cairo_stroke(cr);
  // A sheet with a pencil tick.
  const Box sheet{face.x + 9, face.y + 11, 26, 34};
  cairo_move_to(cr, sheet.x + 0.5, sheet.y + 0.5);
  cairo_line_to(cr, sheet.right() - 6.5, sheet.y + 0.5);
  cairo_line_to(cr, sheet.right() - 0.5, sheet.y + 6.5);
  cairo_line_to(cr, sheet.right() - 0.5, sheet.bottom() - 0.5);
  cairo_line_to(cr, sheet.x + 0.5, sheet.bottom() - 0.5);
  cairo_close_path(cr);
  SetColour(cr, colour::kWhite);
  cairo_fill_preserve(cr);
  SetColour(cr, colour::kInkSoft);
  cairo_stroke(cr);
  for (int i = 0; i < 4; ++i) {
    const double y = sheet.y + 11 + i * 6;
    FillBox(cr, Box{sheet.x + 4, y, 3, 3}, Hex(0x8c8270));
    FillBox(cr, Box{sheet.x + 9, y + 1, 12, 1}, Hex(0xb5ab95));
  }
  SetColour(cr, colour::kHeadingInk);
  cairo_set_line_width(cr, 2);
  cairo_move_to(cr, sheet.x + 3, sheet.y + 17);
  cairo_line_to(cr, sheet.x + 6, sheet.y + 21);
  cairo_line_to(cr, sheet.x + 12, sheet.y + 12);
  cairo_stroke(cr);
  TextStyle big{font::kTitle, 16, true, false, colour::kHeadingInk, Align::Left};
  TextLine(cr, "Анкета", big, Box{face.x + 40, face.y + 13, 60, 18});
  TextStyle small{font::kUi, 8.5, false, false, colour::kInkSoft, Align::Left};
  TextLine(cr, "слушателя", small, Box{face.x + 41, face.y + 31, 60, 11});
  TextLine(cr, "о книге", small, Box{face.x + 41, face.y + 42, 62, 11});
}

void PaintFootnotes(cairo_t* cr) {
  TextStyle st{font::kUi, 8.5, false, false, Hex(0x8fa0c0), Align::Centre, 0.8};
  TextLine(cr, std::string("© ") + book::kPublisher, st, Box{49, 440, 118, 12});
  TextLine(cr, std::string("плеер ") + book::kProduct, st, Box{478, 440, 118, 12});
}

}  // namespace

Box KeyBox(Key key) {
  for (const KeySpec& k : kKeys)
    if (k.key == key) return k.box;
  return Box{0, 0, 0, 0};
}

void PaintWindow(cairo_t* cr, const WindowState& state) {
  PaintFullFrame(cr);
  // The spines carry the publisher's name and the book's title in capitals.
  auto upper = [](const std::string& text) {
    gchar* u = g_utf8_strup(text.c_str(), -1);
    std::string out(u);
    g_free(u);
    return out;
  };
  PaintSpine(cr, 13, 44, upper(std::string(book::kPublisher) + " · аудиокниги"), true);
  PaintSpine(cr, 600, 632, upper(book::kTitle), false);
  PaintHeader(cr);
  PaintTreeBox(cr);
  PaintSideBox(cr);
  PaintTabs(cr, state.frontTab);
  PaintControlBar(cr);
  PaintPublisherSign(cr);
  PaintQuestionnaire(cr);
  PaintFootnotes(cr);
  for (const KeySpec& k : kKeys) PaintKey(cr, k, k.key == state.pressed);
}

void PaintSliderThumb(cairo_t* cr, Box track, bool pressed) {
  const Box b{track.x, track.y, element::kSliderThumb.w, element::kSliderThumb.h};
  RoundedRect(cr, b, 3);
  SetColour(cr, colour::kKeyEdge);
  cairo_fill(cr);
  const Box face = b.inset(1);
  RoundedRect(cr, face, 2);
  FillVertical(cr, face, pressed ? colour::kBrassLight : colour::kKeyTop,
               pressed ? colour::kBrassDark : colour::kKeyBottom);
  // Three ridges to grip.
  for (int i = -1; i <= 1; ++i) {
    const double x = std::floor(b.cx()) + 3 * i;
    FillBox(cr, Box{x, b.y + 3, 1, 4}, pressed ? Hex(0x5a4418) : Hex(0x5d6678));
  }
}

void PaintScrollTrack(cairo_t* cr, int w, int h, bool vertical) {
  FillBox(cr, Box{0, 0, double(w), double(h)}, colour::kScrollTrack);
  if (vertical) {
    FillBox(cr, Box{0, 0, 1, double(h)}, colour::kScrollTrackEdge);
    FillBox(cr, Box{double(w) - 1, 0, 1, double(h)}, colour::kScrollTrackEdge);
  } else {
    FillBox(cr, Box{0, 0, double(w), 1}, colour::kScrollTrackEdge);
    FillBox(cr, Box{0, double(h) - 1, double(w), 1}, colour::kScrollTrackEdge);
  }
}

void PaintScrollThumb(cairo_t* cr, int w, int h, bool vertical, bool pressed) {
  FillBox(cr, Box{0, 0, double(w), double(h)}, colour::kScrollTrack);
  const Box b{0, 0, double(w), double(h)};
  RoundedRect(cr, b, 2.5);
  SetColour(cr, colour::kFrameDark);
  cairo_fill(cr);
  RoundedRect(cr, b.inset(1), 1.5);
  if (pressed) {
    SetColour(cr, colour::kScrollThumbPressed);
    cairo_fill(cr);
  } else {
    FillVertical(cr, b.inset(1), colour::kScrollThumbTop, colour::kScrollThumbBottom);
  }
  const Rgb ridge = pressed ? Hex(0xe0a090) : Hex(0x9fb0cf);
  for (int i = -1; i <= 1; ++i) {
    if (vertical)
      FillBox(cr, Box{2, std::floor(h / 2.0) + 3 * i, double(w) - 4, 1}, ridge);
    else
      FillBox(cr, Box{std::floor(w / 2.0) + 3 * i, 2, 1, double(h) - 4}, ridge);
  }
}

void PaintSpinButton(cairo_t* cr, int w, int h, Arrow arrow, bool pressed) {
  const Box b{0, 0, double(w), double(h)};
  FillBox(cr, b, colour::kFrameDark);
  FillBox(cr, b.inset(1), pressed ? colour::kScrollThumbPressed : colour::kScrollThumbTop);
  SetColour(cr, pressed ? colour::kWhite : Hex(0xe8edf5));
  const double cx = w / 2.0, cy = h / 2.0;
  switch (arrow) {
    case Arrow::Up:
      cairo_move_to(cr, cx - 2.5, cy + 1.5); cairo_line_to(cr, cx + 2.5, cy + 1.5); cairo_line_to(cr, cx, cy - 1.5);
      break;
    case Arrow::Down:
      cairo_move_to(cr, cx - 2.5, cy - 1.5); cairo_line_to(cr, cx + 2.5, cy - 1.5); cairo_line_to(cr, cx, cy + 1.5);
      break;
    case Arrow::Left:
      cairo_move_to(cr, cx + 1.5, cy - 2.5); cairo_line_to(cr, cx + 1.5, cy + 2.5); cairo_line_to(cr, cx - 1.5, cy);
      break;
    case Arrow::Right:
      cairo_move_to(cr, cx - 1.5, cy - 2.5); cairo_line_to(cr, cx - 1.5, cy + 2.5); cairo_line_to(cr, cx + 1.5, cy);
      break;
  }
  cairo_close_path(cr);
  cairo_fill(cr);
}

}  // namespace skinart
