// vellora_skinart: paints every picture of the player's skin.
//
//   vellora_skinart --out DIR --texts DIR [--book FILE] [--index FILE] [--preview FILE.png] [--icons DIR] [--verbose]
//
// --book names the book's credits, one key=value a line (title, author,
// reader, publisher, publisher-latin, code, year, contact-mail, maker-mail,
// maker-site, cover); without it the sample book's are painted.
//
// With --index it checks that it wrote exactly the files the resource index
// names under $GEN/skin/, so the two never drift apart.
#include <cairo.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/skinart/draw.h"
#include "tools/skinart/extras.h"
#include "tools/skinart/image_io.h"
#include "tools/skinart/panels.h"
#include "tools/skinart/window.h"

namespace fs = std::filesystem;
using namespace skinart;

namespace {

PixelRect Pixels(Box b) {
  return PixelRect{static_cast<int>(b.x), static_cast<int>(b.y), static_cast<int>(b.w), static_cast<int>(b.h)};
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("skinart: cannot read " + p.string());
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class Writer {
 public:
  explicit Writer(fs::path dir) : dir_(std::move(dir)) { fs::create_directories(dir_); }

  void Tga(const std::string& name, cairo_surface_t* s, PixelRect r) {
    WriteTga((dir_ / name).string(), s, r);
    written_.insert(name);
  }
  void Tga(const std::string& name, cairo_surface_t* s) {
    WriteTga((dir_ / name).string(), s);
    written_.insert(name);
  }
  void Bmp(const std::string& name, cairo_surface_t* s) {
    WriteBmp24((dir_ / name).string(), s);
    written_.insert(name);
  }
  const std::set<std::string>& written() const { return written_; }

 private:
  fs::path dir_;
  std::set<std::string> written_;
};

std::string Tga(int id) { return std::to_string(id) + ".tga"; }

// The whole window in one state.
struct WindowPicture {
  Canvas canvas{kWindowW, kWindowH};
  explicit WindowPicture(const WindowState& st) { PaintWindow(canvas.cr(), st); }
};

void WriteWindowPictures(Writer& out) {
  WindowPicture normal{WindowState{}};
  cairo_surface_t* bg = normal.canvas.surface();
  out.Tga(Tga(200), bg);
  out.Tga(Tga(263), bg, Pixels(element::kBookNameBack));
  out.Tga(Tga(264), bg, Pixels(element::kBottomLeftBack));
  out.Tga(Tga(265), bg, Pixels(element::kBottomRightBack));

  struct Pressed { Key key; int id; };
  constexpr Pressed kPressed[] = {
      {Key::SwitchSize, 236}, {Key::About, 201}, {Key::Minimize, 214}, {Key::AddBookMark, 202},
      {Key::Prev, 225},       {Key::Rewind, 226}, {Key::Play, 223},    {Key::Pause, 221},
      {Key::Stop, 235},       {Key::Fwd, 211},    {Key::Next, 220},
  };
  for (const Pressed& p : kPressed) {
    WindowPicture w{WindowState{Tab::Author, p.key}};
    out.Tga(Tga(p.id), w.canvas.surface(), Pixels(KeyBox(p.key)));
  }

  struct Strip { Tab tab; int id; };
  constexpr Strip kStrips[] = {{Tab::Author, 207}, {Tab::Anons, 205}, {Tab::Adv, 204}};
  for (const Strip& s : kStrips) {
    WindowPicture w{WindowState{s.tab, Key::None}};
    out.Tga(Tga(s.id), w.canvas.surface(), Pixels(element::kTabStrip));
  }

  // Slider thumbs: painted on the window at their track's left end.
  struct Thumb { Box track; bool pressed; int id; };
  const Thumb kThumbs[] = {
      {element::kVolumeTrack, false, 240}, {element::kVolumeTrack, true, 239},
      {element::kPositionTrack, false, 231}, {element::kPositionTrack, true, 232},
  };
  for (const Thumb& t : kThumbs) {
    WindowPicture w{WindowState{}};
    PaintSliderThumb(w.canvas.cr(), t.track, t.pressed);
    out.Tga(Tga(t.id), w.canvas.surface(),
            PixelRect{int(t.track.x), int(t.track.y), int(element::kSliderThumb.w), int(element::kSliderThumb.h)});
  }
}

void WriteScrollBarPictures(Writer& out) {
  auto piece = [&](int id, Box size, const std::function<void(cairo_t*, int, int)>& paint) {
    Canvas c(int(size.w), int(size.h));
    paint(c.cr(), int(size.w), int(size.h));
    out.Tga(Tga(id), c.surface());
  };
  piece(241, element::kTreeVTrack, [](cairo_t* cr, int w, int h) { PaintScrollTrack(cr, w, h, true); });
  piece(262, element::kTextVTrack, [](cairo_t* cr, int w, int h) { PaintScrollTrack(cr, w, h, true); });
  piece(242, element::kTreeHTrack, [](cairo_t* cr, int w, int h) { PaintScrollTrack(cr, w, h, false); });
  piece(217, element::kVThumb, [](cairo_t* cr, int w, int h) { PaintScrollThumb(cr, w, h, true, false); });
  piece(218, element::kVThumb, [](cairo_t* cr, int w, int h) { PaintScrollThumb(cr, w, h, true, true); });
  piece(215, element::kHThumb, [](cairo_t* cr, int w, int h) { PaintScrollThumb(cr, w, h, false, false); });
  piece(216, element::kHThumb, [](cairo_t* cr, int w, int h) { PaintScrollThumb(cr, w, h, false, true); });
  struct Spin { int id; Arrow arrow; bool pressed; };
  constexpr Spin kSpins[] = {
      {238, Arrow::Up, false},   {237, Arrow::Up, true},    {209, Arrow::Down, false}, {210, Arrow::Down, true},
      {212, Arrow::Left, false}, {213, Arrow::Left, true},  {227, Arrow::Right, false}, {228, Arrow::Right, true},
  };
  for (const Spin& s : kSpins)
    piece(s.id, element::kSpin, [&](cairo_t* cr, int w, int h) { PaintSpinButton(cr, w, h, s.arrow, s.pressed); });
}

void WriteTextPictures(Writer& out, const fs::path& texts, bool verbose) {
  for (const TextPicture& t : kTextPictures) {
    Canvas c(t.width, t.height);
    const int used = PaintTextPicture(c.cr(), t, ReadFile(texts / t.file));
    if (verbose) std::fprintf(stderr, "skinart: %s fills %d of %d rows\n", t.file, used, t.height);
    out.Tga(Tga(t.id), c.surface());
  }
}

void WriteOtherPictures(Writer& out) {
  {
    Canvas c(about::kW, about::kH);
    PaintAboutPicture(c.cr());
    out.Bmp("136.bmp", c.surface());
  }
  struct Icon { int id; TreeIcon icon; };
  constexpr Icon kIcons[] = {{140, TreeIcon::Track}, {141, TreeIcon::ClosedChapter}, {142, TreeIcon::OpenChapter},
                             {143, TreeIcon::Recent}};
  for (const Icon& i : kIcons) {
    Canvas c(16, 16);
    PaintTreeIcon(c.surface(), i.icon);
    out.Bmp(std::to_string(i.id) + ".bmp", c.surface());
  }
  Canvas icon(32, 32);
  PaintAppIcon(icon.cr());
  out.Tga("icon128.tga", icon.surface());
}

// A sheet to look at: the window with its author panel open and the thumbs
// in place, the small size beside it, and the three tab strips.
void WritePreview(const fs::path& path, const fs::path& texts) {
  const int gap = 12;
  Canvas sheet(kWindowW * 2 + gap * 3, kWindowH + gap * 3 + 3 * 49 + 2 * 6);
  cairo_t* cr = sheet.cr();
  SetColour(cr, Hex(0x3a3a3a));
  cairo_paint(cr);

  WindowPicture full{WindowState{}};
  cairo_t* w = full.canvas.cr();
  Canvas text(kTextPictures[0].width, kTextPictures[0].height);
  PaintTextPicture(text.cr(), kTextPictures[0], ReadFile(texts / kTextPictures[0].file));
  cairo_set_source_surface(w, text.surface(), place::kSideText.x, place::kSideText.y);
  cairo_rectangle(w, place::kSideText.x, place::kSideText.y, place::kSideText.w, place::kSideText.h);
  cairo_fill(w);
  auto put = [&](Box at, const std::function<void(cairo_t*, int, int)>& paint) {
    Canvas c(int(at.w), int(at.h));
    paint(c.cr(), int(at.w), int(at.h));
    cairo_set_source_surface(w, c.surface(), at.x, at.y);
    cairo_paint(w);
  };
  put(element::kTextVTrack, [](cairo_t* c, int ww, int hh) { PaintScrollTrack(c, ww, hh, true); });
  put(Box{element::kTextVTrack.x, element::kTextVTrack.y + 40, 8, 25},
      [](cairo_t* c, int ww, int hh) { PaintScrollThumb(c, ww, hh, true, false); });
  put(element::kTextUp, [](cairo_t* c, int ww, int hh) { PaintSpinButton(c, ww, hh, Arrow::Up, false); });
  put(element::kTextDown, [](cairo_t* c, int ww, int hh) { PaintSpinButton(c, ww, hh, Arrow::Down, false); });
  PaintSliderThumb(w, Box{element::kVolumeTrack.x + 60, element::kVolumeTrack.y, 0, 0}, false);
  PaintSliderThumb(w, Box{element::kPositionTrack.x + 90, element::kPositionTrack.y, 0, 0}, false);
  // What the player writes itself, in its own colour and size.
  TextStyle cap{"Liberation Sans", 12, false, false, colour::kWhite, Align::Left};
  TextLine(w, "Глава 2. Перевал", cap, place::kChapterCaption);
  cap.align = Align::Right;
  TextLine(w, "02. Метель над рекой", cap, place::kTrackCaption);
  TextStyle ro{"Liberation Sans", 17, false, false, colour::kWhite, Align::Left};
  TextLine(w, "02:29", ro, place::kReadout);
  cairo_set_source_surface(cr, full.canvas.surface(), gap, gap);
  cairo_paint(cr);

  // The small size: only the small outline shows.
  cairo_save(cr);
  cairo_translate(cr, kWindowW + 2 * gap, gap);
  PolygonPath(cr, kSmallOutline);
  cairo_clip(cr);
  cairo_set_source_surface(cr, full.canvas.surface(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);

  for (int i = 0; i < 3; ++i) {
    const Tab tabs[] = {Tab::Author, Tab::Anons, Tab::Adv};
    WindowPicture strip{WindowState{tabs[i], Key::None}};
    const Box s = element::kTabStrip;
    const double y = kWindowH + 2 * gap + i * (s.h + 6);
    cairo_save(cr);
    cairo_translate(cr, gap - s.x, y - s.y);
    cairo_rectangle(cr, s.x, s.y - 2, s.w, s.h + 4);
    cairo_clip(cr);
    cairo_set_source_surface(cr, strip.canvas.surface(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_surface_flush(sheet.surface());
  if (cairo_surface_write_to_png(sheet.surface(), path.c_str()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("skinart: cannot write " + path.string());
}

// The desktop's icons of the player (hicolor theme), one PNG per size: the
// window icon's drawing scaled, its corners left transparent.
void WriteDesktopIcons(const fs::path& dir) {
  fs::create_directories(dir);
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    Canvas c(size, size);
    cairo_t* cr = c.cr();
    cairo_scale(cr, size / 32.0, size / 32.0);
    RoundedRect(cr, Box{0, 0, 32, 32}, 6.5);
    cairo_clip(cr);
    PaintAppIcon(cr);
    cairo_surface_flush(c.surface());
    const fs::path path = dir / ("icon-" + std::to_string(size) + ".png");
    if (cairo_surface_write_to_png(c.surface(), path.c_str()) != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error("skinart: cannot write " + path.string());
  }
}

// Files the index names under $GEN/skin/.
std::set<std::string> IndexedFiles(const fs::path& index) {
  std::istringstream in(ReadFile(index));
  std::set<std::string> files;
  std::string line;
  const std::string prefix = "$GEN/skin/";
  while (std::getline(in, line)) {
    const size_t at = line.find(prefix);
    if (at == std::string::npos) continue;
    std::string name = line.substr(at + prefix.size());
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
    files.insert(name);
  }
  return files;
}

// The book's credits from a key=value file. A book file names its own
// credits only: what it leaves empty stays empty, never the sample book's.
void ReadBook(const fs::path& file) {
  std::istringstream in(ReadFile(file));
  std::string line;
  // The texts live as long as the program: the credits are plain pointers.
  static std::list<std::string> keep;
  auto set = [&](const char*& field, const std::string& value) {
    keep.push_back(value);
    field = keep.back().c_str();
  };
  for (const char** field : {&book::kTitle, &book::kAuthor, &book::kReaderName, &book::kReader, &book::kPublisher,
                             &book::kPublisherLatin, &book::kCatalogue, &book::kYear, &book::kCover,
                             &about::kContactMailText, &about::kMakerMailText, &about::kMakerSiteText})
    *field = "";
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (value.empty()) continue;
    if (key == "title") set(book::kTitle, value);
    else if (key == "author") set(book::kAuthor, value);
    else if (key == "reader") {
      set(book::kReaderName, value);
      set(book::kReader, "читает " + value);
    } else if (key == "publisher") set(book::kPublisher, value);
    else if (key == "publisher-latin") set(book::kPublisherLatin, value);
    else if (key == "code") set(book::kCatalogue, value);
    else if (key == "year") set(book::kYear, value);
    else if (key == "cover") set(book::kCover, value);
    else if (key == "contact-mail") set(about::kContactMailText, value.rfind("mailto:", 0) == 0 ? value.substr(7) : value);
    else if (key == "maker-mail") set(about::kMakerMailText, value.rfind("mailto:", 0) == 0 ? value.substr(7) : value);
    else if (key == "maker-site") set(about::kMakerSiteText, value);
  }
  if (!*book::kPublisherLatin) book::kPublisherLatin = book::kPublisher;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path outDir, textsDir, index, preview, bookFile, icons;
  bool verbose = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--verbose") {
      verbose = true;
      --i;
    } else if (i + 1 >= argc) {
      std::fprintf(stderr, "skinart: %s needs a value\n", opt.c_str());
      return 2;
    } else if (opt == "--out") outDir = argv[i + 1];
    else if (opt == "--texts") textsDir = argv[i + 1];
    else if (opt == "--index") index = argv[i + 1];
    else if (opt == "--book") bookFile = argv[i + 1];
    else if (opt == "--preview") preview = argv[i + 1];
    else if (opt == "--icons") icons = argv[i + 1];
    else {
      std::fprintf(stderr, "skinart: unknown option %s\n", opt.c_str());
      return 2;
    }
  }
  if (outDir.empty() || textsDir.empty()) {
    std::fprintf(stderr, "usage: vellora_skinart --out DIR --texts DIR [--book FILE] [--index FILE] [--preview FILE.png] [--icons DIR] [--verbose]\n");
    return 2;
  }
  try {
    if (!bookFile.empty()) ReadBook(bookFile);
    Writer out(outDir);
    WriteWindowPictures(out);
    WriteScrollBarPictures(out);
    WriteTextPictures(out, textsDir, verbose);
    WriteOtherPictures(out);
    if (!preview.empty()) WritePreview(preview, textsDir);
    if (!icons.empty()) WriteDesktopIcons(icons);
    if (!index.empty()) {
      const std::set<std::string> listed = IndexedFiles(index);
      bool ok = true;
      for (const std::string& f : listed)
        if (!out.written().count(f)) { std::fprintf(stderr, "skinart: %s is indexed but not painted\n", f.c_str()); ok = false; }
      for (const std::string& f : out.written())
        if (!listed.count(f)) { std::fprintf(stderr, "skinart: %s is painted but not indexed\n", f.c_str()); ok = false; }
      if (!ok) return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
