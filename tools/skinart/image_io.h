// Writing Cairo surfaces as the picture files the resource table embeds.
#pragma once

#include <cairo.h>

#include <string>

namespace skinart {

// A rectangle of a surface in whole pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// Uncompressed 32-bit true-colour TGA, rows bottom-up, alpha forced to 255,
// followed by the TGA 2.0 footer. Throws std::runtime_error on I/O failure.
void WriteTga(const std::string& path, cairo_surface_t* surface, PixelRect area);

// Windows BMP, BITMAPINFOHEADER, 24 bits per pixel, rows bottom-up.
void WriteBmp24(const std::string& path, cairo_surface_t* surface, PixelRect area);

// Whole-surface variants.
void WriteTga(const std::string& path, cairo_surface_t* surface);
void WriteBmp24(const std::string& path, cairo_surface_t* surface);

}  // namespace skinart
