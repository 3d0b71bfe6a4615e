#include "tools/skinart/extras.h"

#include <cmath>
#include <string>

#include "tools/skinart/draw.h"

namespace skinart {
namespace {

// A link text set into its hidden link area: the largest size from 12 pixels
// down that fits, narrowed a little if it must. The areas are narrow, hence
// a narrow face.
void LinkText(cairo_t* cr, const char* text, Box area) {
  TextStyle st{"Nimbus Sans Narrow", 12.5, false, false, Hex(0x1d4f91), Align::Left};
  double w = TextWidth(cr, text, st);
  while (w > area.w - 2 && st.sizePx > 10) {
    st.sizePx -= 0.25;
    w = TextWidth(cr, text, st);
  }
  const double squeeze = std::min(1.0, (area.w - 2) / w);
  cairo_save(cr);
  cairo_translate(cr, area.x + 1, 0);
  cairo_scale(cr, squeeze, 1);
  TextLine(cr, text, st, Box{0, area.y, w, area.h});
  cairo_restore(cr);
  // Underline, as links are.
  const double baseline = std::floor(area.cy() + st.sizePx * 0.42) + 2;
  FillBox(cr, Box{area.x + 1, baseline, std::floor(w * squeeze), 1}, Mix(Hex(0x1d4f91), colour::kPanelPaper, 0.35));
}

void Label(cairo_t* cr, const char* text, Box area) {
  TextStyle st{font::kUi, 10.5, false, false, colour::kInkSoft, Align::Right};
  TextLine(cr, text, st, area);
}

}  // namespace

void PaintAboutPicture(cairo_t* cr) {
  const Box all{0, 0, double(about::kW), double(about::kH)};
  // Ink-blue binding with a paper page laid in.
  cairo_rectangle(cr, all.x, all.y, all.w, all.h);
  FillVertical(cr, all, colour::kFrameTop, colour::kFrameBottom);
  Bevel(cr, all, colour::kFrameEdgeLight, colour::kFrameDark, true);
  const Box page{10, 78, all.w - 20, all.h - 88};
  FillBox(cr, page.inset(-1), colour::kBrassDark);
  FillBox(cr, page, colour::kPanelPaper);

  // Title band.
  TextStyle product{font::kTitle, 34, true, false, colour::kBrassLight, Align::Left, 1.5};
  TextLine(cr, book::kProduct, product, Box{24, 14, 200, 36});
  TextStyle tag{font::kUi, 11, false, false, Hex(0xc5cee0), Align::Left, 0.5};
  TextLine(cr, "плеер аудиокниг · версия 1.0", tag, Box{26, 52, 260, 14});
  TextStyle pub{font::kTitle, 20, true, false, colour::kBrassLight, Align::Right, 0.5};
  TextLine(cr, book::kPublisher, pub, Box{300, 18, 176, 24});
  TextStyle pubSub{font::kUi, 9.5, false, false, Hex(0xc5cee0), Align::Right, 0.8};
  TextLine(cr, std::string(book::kPublisherLatin) + " · аудиокниги", pubSub, Box{300, 44, 176, 14});

  // The book.
  TextStyle bookTitle{font::kTitle, 19, true, false, colour::kHeadingInk, Align::Left};
  TextLine(cr, std::string("«") + book::kTitle + "»", bookTitle, Box{28, 86, 300, 22});
  TextStyle bookLine{font::kBody, 12.5, false, true, colour::kInk, Align::Left};
  TextLine(cr, *book::kReader ? std::string(book::kAuthor) + ", " + book::kReader : std::string(book::kAuthor),
           bookLine, Box{190, 88, 290, 20});
  // Contact person.
  Label(cr, "Вопросы слушателей:", Box{20, about::kContactMail.y, 180, about::kContactMail.h});
  LinkText(cr, about::kContactMailText, about::kContactMail);

  // Credits.
  TextStyle credit{font::kUi, 10.5, false, false, colour::kInk, Align::Left};
  TextStyle creditRole{font::kUi, 10.5, false, false, colour::kInkSoft, Align::Right};
  struct Credit { const char* role; std::string who; double y; };
  TextStyle section{font::kTitle, 13, true, false, colour::kHeadingInk, Align::Left};
  TextLine(cr, std::string("Издательство «") + book::kPublisher + "»", section, Box{28, 140, 300, 16});
  FillBox(cr, Box{28, 157, 445, 1}, Mix(colour::kPanelPaper, colour::kBrassDark, 0.35));
  // The maker.
  Label(cr, "Письма:", Box{20, about::kMakerMail.y, 183, about::kMakerMail.h});
  LinkText(cr, about::kMakerMailText, about::kMakerMail);
  Label(cr, "Сайт:", Box{20, about::kMakerSite.y, 183, about::kMakerSite.h});
  LinkText(cr, about::kMakerSiteText, about::kMakerSite);

  const Credit kMore[] = {
      {"Текст:", book::kAuthor, 216},
      {"Читает:", book::kReaderName, 234},
      {"Издатель:", book::kPublisher, 252},
      {"Оформление:", std::string("студия «") + book::kPublisher + "»", 270},
      {"Программа:", book::kProduct, 288},
  };
  for (const Credit& c : kMore) {
    if (c.who.empty()) continue;  // a credit the book does not name
    TextLine(cr, c.role, creditRole, Box{20, c.y, 180, 18});
    TextLine(cr, c.who, credit, Box{208, c.y, 270, 18});
  }
  TextStyle small{font::kUi, 9, false, false, colour::kInkSoft, Align::Left, 0.3};
  TextLine(cr, std::string("Каталожный номер ") + book::kCatalogue + " · © " + book::kPublisher +
                   (*book::kYear ? std::string(", ") + book::kYear : std::string()),
           small, Box{28, 310, 440, 14});
  // The dialog puts its "Помощь" and "OK" buttons on the rule at the bottom.
  FillBox(cr, Box{20, 330, all.w - 40, 1}, Mix(colour::kPanelPaper, colour::kBrassDark, 0.5));
  TextLine(cr, "Все права защищены.", small, Box{28, 342, 200, 14});
}

void PaintTreeIcon(cairo_surface_t* surface, TreeIcon icon) {
  // Draw on a transparent layer, then flatten onto the tree's paper where
  // the shape covers at least a third of a pixel and onto black elsewhere.
  cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_t* cr = cairo_create(layer);
  switch (icon) {
    case TreeIcon::Track: {
      // A note: the sound of one track.
      SetColour(cr, Hex(0x2c4a7e));
      cairo_arc(cr, 5.5, 12, 2.6, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_arc(cr, 12, 10.5, 2.6, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_rectangle(cr, 7, 3, 1.6, 9);
      cairo_rectangle(cr, 13.5, 1.5, 1.6, 9);
      cairo_fill(cr);
      cairo_move_to(cr, 7, 3);
      cairo_line_to(cr, 15.1, 1.5);
      cairo_line_to(cr, 15.1, 4);
      cairo_line_to(cr, 7, 5.5);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    }
    case TreeIcon::ClosedChapter: {
      // A closed book in burgundy cloth.
      SetColour(cr, Hex(0x4c1320));
      cairo_rectangle(cr, 2, 1.5, 11.5, 13.5);
      cairo_fill(cr);
      SetColour(cr, Hex(0xf2ead5));
      cairo_rectangle(cr, 11.5, 3, 2.5, 11);
      cairo_fill(cr);
      cairo_rectangle(cr, 3.5, 1.5, 10, 12);
      SetColour(cr, Hex(0x8a2b36));
      cairo_fill(cr);
      SetColour(cr, Hex(0xc8a45c));
      cairo_rectangle(cr, 5.5, 4.5, 6, 1.2);
      cairo_rectangle(cr, 5.5, 7, 6, 1);
      cairo_fill(cr);
      SetColour(cr, Hex(0x2b1015));
      cairo_rectangle(cr, 3.5, 1.5, 1, 12);
      cairo_fill(cr);
      break;
    }
    case TreeIcon::OpenChapter: {
      // An open book.
      cairo_move_to(cr, 8, 4);
      cairo_curve_to(cr, 5.5, 2.5, 3, 2.5, 0.5, 3.5);
      cairo_line_to(cr, 0.5, 13.5);
      cairo_curve_to(cr, 3, 12.5, 5.5, 12.5, 8, 14);
      cairo_curve_to(cr, 10.5, 12.5, 13, 12.5, 15.5, 13.5);
      cairo_line_to(cr, 15.5, 3.5);
      cairo_curve_to(cr, 13, 2.5, 10.5, 2.5, 8, 4);
      cairo_close_path(cr);
      SetColour(cr, Hex(0x7a2330));
      cairo_set_line_width(cr, 1.2);
      cairo_stroke_preserve(cr);
      SetColour(cr, Hex(0xfffdf6));
      cairo_fill(cr);
      SetColour(cr, Hex(0x7a2330));
      cairo_rectangle(cr, 7.5, 4, 1, 10);
      cairo_fill(cr);
      SetColour(cr, Hex(0x9a8f7a));
      for (int i = 0; i < 3; ++i) {
        cairo_rectangle(cr, 2.5, 6 + i * 2.2, 4, 0.9);
        cairo_rectangle(cr, 9.5, 6 + i * 2.2, 4, 0.9);
      }
      cairo_fill(cr);
      break;
    }
    case TreeIcon::Recent: {
      // A clock: where the listener stopped last time.
      cairo_arc(cr, 8, 8, 6.4, 0, 2 * M_PI);
      SetColour(cr, Hex(0xfffdf6));
      cairo_fill_preserve(cr);
      SetColour(cr, Hex(0x2c4a7e));
      cairo_set_line_width(cr, 1.5);
      cairo_stroke(cr);
      SetColour(cr, Hex(0x9a8f7a));
      for (int i = 0; i < 12; i += 3) {
        const double a = i * M_PI / 6;
        cairo_arc(cr, 8 + 4.6 * std::cos(a), 8 + 4.6 * std::sin(a), 0.6, 0, 2 * M_PI);
        cairo_fill(cr);
      }
      SetColour(cr, Hex(0x7a2330));
      cairo_set_line_width(cr, 1.4);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_move_to(cr, 8, 8);
      cairo_line_to(cr, 8, 3.8);
      cairo_move_to(cr, 8, 8);
      cairo_line_to(cr, 10.9, 9.6);
      cairo_stroke(cr);
      break;
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(layer);
  cairo_surface_flush(surface);
  const unsigned char* src = cairo_image_surface_get_data(layer);
  unsigned char* dst = cairo_image_surface_get_data(surface);
  const int ss = cairo_image_surface_get_stride(layer), ds = cairo_image_surface_get_stride(surface);
  const Rgb paper = colour::kTreePaper;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const unsigned char* s = src + y * ss + x * 4;  // B, G, R, A premultiplied
      unsigned char* d = dst + y * ds + x * 4;
      const double a = s[3] / 255.0;
      if (a < 0.34) {
        d[0] = d[1] = d[2] = 0;
      } else {
        const double bg[3] = {paper.b, paper.g, paper.r};
        for (int k = 0; k < 3; ++k) {
          double v = s[k] / 255.0 + bg[k] * (1 - a);
          d[k] = static_cast<unsigned char>(std::lround(std::min(1.0, v) * 255));
        }
        if (d[0] == 0 && d[1] == 0 && d[2] == 0) d[0] = d[1] = d[2] = 1;  // black means see-through
      }
      d[3] = 255;
    }
  }
  cairo_surface_mark_dirty(surface);
  cairo_surface_destroy(layer);
}

void PaintAppIcon(cairo_t* cr) {
  const Box b{0, 0, 32, 32};
  SetColour(cr, colour::kFrameDark);
  cairo_paint(cr);
  RoundedRect(cr, b.inset(0.5), 6);
  FillVertical(cr, b, colour::kFrameTop, colour::kFrameDark);
  RoundedRect(cr, b.inset(1.5), 5);
  SetColour(cr, colour::kBrass);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // An open book ...
  cairo_move_to(cr, 16, 12);
  cairo_curve_to(cr, 12, 9.5, 8, 9.5, 4.5, 11);
  cairo_line_to(cr, 4.5, 25);
  cairo_curve_to(cr, 8, 23.5, 12, 23.5, 16, 26);
  cairo_curve_to(cr, 20, 23.5, 24, 23.5, 27.5, 25);
  cairo_line_to(cr, 27.5, 11);
  cairo_curve_to(cr, 24, 9.5, 20, 9.5, 16, 12);
  cairo_close_path(cr);
  SetColour(cr, Hex(0xf6f1e4));
  cairo_fill(cr);
  SetColour(cr, Hex(0x8a6a2e));
  cairo_rectangle(cr, 15.5, 12, 1, 14);
  cairo_fill(cr);
  // ... that sounds.
  SetColour(cr, Hex(0x7a2330));
  cairo_move_to(cr, 13, 14);
  cairo_line_to(cr, 21, 18.5);
  cairo_line_to(cr, 13, 23);
  cairo_close_path(cr);
  cairo_fill(cr);
  SetColour(cr, colour::kBrassLight);
  cairo_set_line_width(cr, 1.4);
  for (int i = 0; i < 2; ++i) {
    cairo_arc(cr, 16, 10, 3.5 + 3 * i, -M_PI * 0.8, -M_PI * 0.2);
    cairo_stroke(cr);
  }
}

}  // namespace skinart
