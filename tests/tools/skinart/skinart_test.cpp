// The generated skin pictures: exact sizes, the file forms the resource
// loaders read, and the background's shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::vector<uint8_t> Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

struct Entry {
  int type, id;
  std::string path;
};

std::vector<Entry> Index() {
  std::ifstream f(Env("VELLORA_SOURCE_DIR") + "/res/skin.index");
  std::vector<Entry> out;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream s(line);
    Entry e;
    std::string file;
    if (!(s >> e.type >> e.id >> file)) continue;
    const std::string gen = "$GEN/";
    if (file.rfind(gen, 0) == 0) file = Env("VELLORA_BUILD_DIR") + "/res-gen/" + file.substr(gen.size());
    e.path = file;
    out.push_back(e);
  }
  return out;
}

// A decoded 32-bit TGA, rows kept as stored (bottom-up).
struct Tga {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // B, G, R, A
  uint32_t At(int x, int y) const {  // y counted from the top
    const size_t i = (static_cast<size_t>(h - 1 - y) * w + x) * 4;
    return px[i] | px[i + 1] << 8 | px[i + 2] << 16;
  }
};

// Checks the exact form the skin decoder expects and returns the pixels.
Tga CheckTga(const std::string& path) {
  const std::vector<uint8_t> b = Read(path);
  Tga t;
  EXPECT_GE(b.size(), 18u + 26u) << path;
  if (b.size() < 44) return t;
  EXPECT_EQ(b[0], 0) << path << ": id length";
  EXPECT_EQ(b[1], 0) << path << ": colour map type";
  EXPECT_EQ(b[2], 2) << path << ": image type";
  for (int i = 3; i < 12; ++i) EXPECT_EQ(b[i], 0) << path << ": byte " << i;
  EXPECT_EQ(b[16], 32) << path << ": bits per pixel";
  EXPECT_EQ(b[17], 0x08) << path << ": descriptor";
  t.w = static_cast<int>(U16(b, 12));
  t.h = static_cast<int>(U16(b, 14));
  const size_t pixels = static_cast<size_t>(t.w) * t.h * 4;
  EXPECT_EQ(b.size(), 18 + pixels + 26) << path;
  if (b.size() != 18 + pixels + 26) return t;
  const std::string footer(b.end() - 26, b.end());
  EXPECT_EQ(footer, std::string(8, '\0') + std::string("TRUEVISION-XFILE.\0", 18)) << path;
  t.px.assign(b.begin() + 18, b.begin() + 18 + static_cast<long>(pixels));
  bool opaque = true;
  for (size_t i = 3; i < t.px.size(); i += 4) opaque = opaque && t.px[i] == 255;
  EXPECT_TRUE(opaque) << path << ": alpha must be 255 everywhere";
  return t;
}

// Width, height and the pixel at (0, 0) of a 24-bit bottom-up BMP.
struct Bmp {
  int w = 0, h = 0;
  uint32_t topLeft = 0;
};

Bmp CheckBmp(const std::string& path) {
  const std::vector<uint8_t> b = Read(path);
  Bmp m;
  EXPECT_GE(b.size(), 54u) << path;
  if (b.size() < 54) return m;
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(U32(b, 2), b.size()) << path;
  EXPECT_EQ(U32(b, 10), 54u) << path;
  EXPECT_EQ(U32(b, 14), 40u) << path;
  m.w = static_cast<int>(U32(b, 18));
  m.h = static_cast<int>(U32(b, 22));
  EXPECT_GT(m.h, 0) << path << ": rows must be bottom-up";
  EXPECT_EQ(U16(b, 26), 1u);
  EXPECT_EQ(U16(b, 28), 24u) << path;
  EXPECT_EQ(U32(b, 30), 0u) << path << ": uncompressed";
  const size_t row = (static_cast<size_t>(m.w) * 3 + 3) & ~size_t{3};
  EXPECT_EQ(b.size(), 54 + row * m.h) << path;
  if (b.size() == 54 + row * m.h) {
    const size_t top = 54 + row * (m.h - 1);
    m.topLeft = b[top] | b[top + 1] << 8 | b[top + 2] << 16;
  }
  return m;
}

const std::map<std::pair<int, int>, std::pair<int, int>> kSizes = {
    {{400, 200}, {646, 486}}, {{400, 263}, {254, 110}}, {{400, 264}, {117, 70}}, {{400, 265}, {117, 70}},
    {{400, 236}, {13, 11}},   {{400, 201}, {13, 11}},   {{400, 214}, {14, 11}},  {{400, 202}, {21, 29}},
    {{400, 225}, {34, 32}},   {{400, 226}, {36, 32}},   {{400, 223}, {35, 26}},  {{400, 221}, {35, 26}},
    {{400, 235}, {34, 26}},   {{400, 211}, {36, 27}},   {{400, 220}, {35, 32}},  {{400, 240}, {25, 10}},
    {{400, 239}, {25, 10}},   {{400, 231}, {25, 10}},   {{400, 232}, {25, 10}},  {{400, 241}, {9, 194}},
    {{400, 217}, {8, 25}},    {{400, 218}, {8, 25}},    {{400, 238}, {8, 8}},    {{400, 237}, {8, 8}},
    {{400, 209}, {8, 8}},     {{400, 210}, {8, 8}},     {{400, 242}, {208, 8}},  {{400, 215}, {25, 8}},
    {{400, 216}, {25, 8}},    {{400, 212}, {8, 8}},     {{400, 213}, {8, 8}},    {{400, 227}, {8, 8}},
    {{400, 228}, {8, 8}},     {{400, 262}, {8, 260}},   {{400, 207}, {286, 49}}, {{400, 205}, {286, 49}},
    {{400, 204}, {286, 49}},  {{400, 259}, {231, 1856}}, {{400, 260}, {220, 5489}}, {{400, 261}, {220, 2257}},
    {{2, 136}, {501, 383}},   {{2, 140}, {16, 16}},     {{2, 141}, {16, 16}},    {{2, 142}, {16, 16}},
    {{2, 143}, {16, 16}},     {{3, 128}, {32, 32}},
};

TEST(SkinArt, EveryPictureHasItsSizeAndFileForm) {
  const std::vector<Entry> index = Index();
  std::map<std::pair<int, int>, bool> seen;
  for (const Entry& e : index) {
    SCOPED_TRACE(e.path);
    const auto size = kSizes.find({e.type, e.id});
    ASSERT_NE(size, kSizes.end()) << "unexpected resource " << e.type << " " << e.id;
    seen[{e.type, e.id}] = true;
    if (e.type == 2) {
      const Bmp m = CheckBmp(e.path);
      EXPECT_EQ(std::make_pair(m.w, m.h), size->second);
      // Tree images are drawn on black, the image list's mask colour.
      if (e.id != 136) {
        EXPECT_EQ(m.topLeft, 0u);
      }
    } else {
      const Tga t = CheckTga(e.path);
      EXPECT_EQ(std::make_pair(t.w, t.h), size->second);
    }
  }
  EXPECT_EQ(seen.size(), kSizes.size()) << "resources missing from the index";
}

std::string SkinFile(int id) { return Env("VELLORA_BUILD_DIR") + "/res-gen/skin/" + std::to_string(id) + ".tga"; }

TEST(SkinArt, BackgroundFollowsTheWindowOutlineAndLeavesPlacesPlain) {
  const Tga bg = CheckTga(SkinFile(200));
  ASSERT_EQ(bg.w, 646);
  const uint32_t outside = bg.At(3, 3);
  // Outside the outline: the corners, above the dip between the two humps,
  // below the control bar's sides.
  for (auto [x, y] : {std::pair{0, 0}, {645, 0}, {0, 485}, {645, 485}, {320, 5}, {100, 478}, {550, 478}})
    EXPECT_EQ(bg.At(x, y), outside) << x << "," << y;
  // Inside: frame, header, control bar, the deeper strip at the bottom.
  for (auto [x, y] : {std::pair{10, 20}, {250, 6}, {400, 8}, {630, 300}, {300, 481}, {200, 478}})
    EXPECT_NE(bg.At(x, y), outside) << x << "," << y;
  // The tree's place has the tree's own colour, RGB(251, 250, 245).
  for (int y = 147; y < 324; ++y)
    for (int x = 70; x < 277; ++x) ASSERT_EQ(bg.At(x, y), 0xFBFAF5u) << x << "," << y;
  // The side text's place is one plain colour, that of the text pictures.
  const Tga text = CheckTga(SkinFile(259));
  const uint32_t paper = text.At(text.w - 1, 0);
  for (int y = 62; y < 337; ++y)
    for (int x = 351; x < 582; ++x) ASSERT_EQ(bg.At(x, y), paper) << x << "," << y;
}

TEST(SkinArt, PressedPicturesAndTabStripsDifferFromTheBackground) {
  const Tga bg = CheckTga(SkinFile(200));
  struct Place { int id, x, y; };
  const Place places[] = {{236, 323, 361}, {201, 296, 361}, {214, 309, 361}, {202, 368, 365},
                          {225, 180, 442}, {226, 215, 442}, {223, 268, 448}, {221, 305, 448},
                          {235, 342, 448}, {211, 393, 447}, {220, 430, 442}, {205, 324, 2},
                          {204, 324, 2}};
  for (const Place& p : places) {
    const Tga t = CheckTga(SkinFile(p.id));
    int differing = 0;
    for (int y = 0; y < t.h; ++y)
      for (int x = 0; x < t.w; ++x) differing += t.At(x, y) != bg.At(p.x + x, p.y + y);
    EXPECT_GT(differing, t.w * t.h / 10) << p.id << " looks the same as the background";
  }
  // The author's strip is what the background shows from the start.
  const Tga author = CheckTga(SkinFile(207));
  for (int y = 0; y < author.h; ++y)
    for (int x = 0; x < author.w; ++x) ASSERT_EQ(author.At(x, y), bg.At(324 + x, 2 + y));
}

// The bookmark ribbon hangs in a niche of the display: none of the display
// lies under the ribbon's picture, in either look; the read-out and the
// track caption have the display's plain colour behind them.
TEST(SkinArt, TheRibbonCoversNoneOfTheDisplay) {
  const Tga bg = CheckTga(SkinFile(200));
  const Tga pressed = CheckTga(SkinFile(202));
  const uint32_t display = 0x0e1726;
  ASSERT_EQ(bg.At(300, 405), display);
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 21; ++x) {
      ASSERT_NE(bg.At(368 + x, 365 + y), display) << "normal look " << x << "," << y;
      ASSERT_NE(pressed.At(x, y), display) << "pressed look " << x << "," << y;
    }
  for (int y = 374; y < 389; ++y)
    for (int x = 401; x < 446; ++x) ASSERT_EQ(bg.At(x, y), display) << "read-out " << x << "," << y;
  for (int y = 396; y < 410; ++y)
    for (int x = 200; x < 450; ++x) ASSERT_EQ(bg.At(x, y), display) << "track caption " << x << "," << y;
}

// Each tab's label keeps a margin inside its face, in front and behind,
// the narrow last tab ("Новинки") included.
TEST(SkinArt, TabLabelsKeepAMarginInsideTheirFaces) {
  struct Face { int left, right; };
  const Face faces[] = {{325, 418}, {426, 519}, {527, 594}};  // window x, as the tabs are painted
  const int strips[] = {207, 205, 204};                       // author, announcement, new titles in front
  for (int front = 0; front < 3; ++front) {
    const Tga strip = CheckTga(SkinFile(strips[front]));
    for (int tab = 0; tab < 3; ++tab) {
      SCOPED_TRACE(std::to_string(strips[front]) + " tab " + std::to_string(tab));
      const int x0 = faces[tab].left + 3 - 324, x1 = faces[tab].right - 3 - 324;
      int inkLeft = x1, inkRight = x0;
      for (int y = 24 - 2; y < 44 - 2; ++y) {
        // The face is one colour along a row; the label is what differs.
        std::map<uint32_t, int> count;
        for (int x = x0; x < x1; ++x) ++count[strip.At(x, y)];
        uint32_t face = 0;
        int most = 0;
        for (auto [c, n] : count)
          if (n > most) face = c, most = n;
        for (int x = x0; x < x1; ++x)
          if (strip.At(x, y) != face) inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
      }
      ASSERT_LT(inkLeft, inkRight) << "no label";
      EXPECT_GE(inkLeft - (faces[tab].left - 324), 8);
      EXPECT_GE((faces[tab].right - 324) - inkRight, 8);
    }
  }
}

// The texts painted on the window are Russian: no word in Latin letters
// apart from the program's own name. The painted texts are the literals
// handed to TextLine and TextBlock, and the tab labels.
TEST(SkinArt, PaintedTextsAreRussian) {
  for (const char* file : {"window.cpp", "extras.cpp"}) {
    std::ifstream f(Env("VELLORA_SOURCE_DIR") + "/tools/skinart/" + file);
    const std::string source((std::istreambuf_iterator<char>(f)), {});
    ASSERT_FALSE(source.empty()) << file;
    int texts = 0;
    for (const std::string opening : {"TextLine(cr, \"", "TextBlock(cr, \"", "Tab::Author, element::kAuthorTab, \"",
                                      "Tab::Anons, element::kAnonsTab, \"", "Tab::Adv, element::kAdvTab, \""}) {
      for (std::size_t at = source.find(opening); at != std::string::npos; at = source.find(opening, at + 1)) {
        const std::size_t from = at + opening.size(), to = source.find('"', from);
        std::string text = source.substr(from, to - from);
        ++texts;
        for (std::size_t name; (name = text.find("Vellora")) != std::string::npos;) text.erase(name, 7);
        bool latin = false;
        for (char c : text) latin = latin || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        EXPECT_FALSE(latin) << file << ": \"" << text << "\"";
      }
    }
    EXPECT_GT(texts, 0) << file;
  }
}
}  // namespace
