#include "tools/skinart/image_io.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace skinart {
namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xff));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// Cairo ARGB32 pixels are native-endian 0xAARRGGBB words, premultiplied.
// Every picture is painted opaque, so the colour bytes are used as they are.
struct Bgr {
  uint8_t b, g, r;
};

Bgr PixelAt(cairo_surface_t* s, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  uint32_t px = 0;
  const unsigned char* p = data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
  px = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return Bgr{static_cast<uint8_t>(px & 0xff), static_cast<uint8_t>((px >> 8) & 0xff),
             static_cast<uint8_t>((px >> 16) & 0xff)};
}

void CheckArea(cairo_surface_t* s, PixelRect a) {
  if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32 &&
      cairo_image_surface_get_format(s) != CAIRO_FORMAT_RGB24) {
    throw std::runtime_error("skinart: surface is not 32-bit");
  }
  const int sw = cairo_image_surface_get_width(s);
  const int sh = cairo_image_surface_get_height(s);
  if (a.w <= 0 || a.h <= 0 || a.x < 0 || a.y < 0 || a.x + a.w > sw || a.y + a.h > sh) {
    throw std::runtime_error("skinart: picture area outside its surface");
  }
}

void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) {
    throw std::runtime_error("skinart: cannot write " + path);
  }
}

PixelRect Whole(cairo_surface_t* s) {
  return PixelRect{0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
}

}  // namespace

void WriteTga(const std::string& path, cairo_surface_t* surface, PixelRect a) {
  cairo_surface_flush(surface);
  CheckArea(surface, a);
  std::vector<uint8_t> out;
  out.reserve(18 + static_cast<size_t>(a.w) * a.h * 4 + 26);
  out.push_back(0);  // no image id
  out.push_back(0);  // no colour map
  out.push_back(2);  // uncompressed true colour
  for (int i = 0; i < 5; ++i) out.push_back(0);  // colour map fields
  Put16(out, 0);                                 // x origin
  Put16(out, 0);                                 // y origin
  Put16(out, static_cast<uint32_t>(a.w));
  Put16(out, static_cast<uint32_t>(a.h));
  out.push_back(32);    // bits per pixel
  out.push_back(0x08);  // 8 alpha bits, bottom row first
  for (int row = a.h - 1; row >= 0; --row) {
    for (int col = 0; col < a.w; ++col) {
      const Bgr p = PixelAt(surface, a.x + col, a.y + row);
      out.push_back(p.b);
      out.push_back(p.g);
      out.push_back(p.r);
      out.push_back(255);
    }
  }
  Put32(out, 0);  // extension area offset
  Put32(out, 0);  // developer directory offset
  const char sig[] = "TRUEVISION-XFILE.";
  out.insert(out.end(), sig, sig + sizeof sig);  // with its terminating zero
  Save(path, out);
}

void WriteBmp24(const std::string& path, cairo_surface_t* surface, PixelRect a) {
  cairo_surface_flush(surface);
  CheckArea(surface, a);
  const uint32_t rowBytes = (static_cast<uint32_t>(a.w) * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(a.h);
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, 14 + 40 + imageBytes);
  Put32(out, 0);
  Put32(out, 14 + 40);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(a.w));
  Put32(out, static_cast<uint32_t>(a.h));  // positive: bottom-up
  Put16(out, 1);                           // planes
  Put16(out, 24);                          // bits per pixel
  Put32(out, 0);                           // BI_RGB
  Put32(out, imageBytes);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  for (int row = a.h - 1; row >= 0; --row) {
    for (int col = 0; col < a.w; ++col) {
      const Bgr p = PixelAt(surface, a.x + col, a.y + row);
      out.push_back(p.b);
      out.push_back(p.g);
      out.push_back(p.r);
    }
    for (uint32_t pad = static_cast<uint32_t>(a.w) * 3; pad < rowBytes; ++pad) out.push_back(0);
  }
  Save(path, out);
}

void WriteTga(const std::string& path, cairo_surface_t* surface) {
  WriteTga(path, surface, Whole(surface));
}

void WriteBmp24(const std::string& path, cairo_surface_t* surface) {
  WriteBmp24(path, surface, Whole(surface));
}

}  // namespace skinart
