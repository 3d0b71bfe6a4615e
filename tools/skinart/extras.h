// Pictures outside the main window's skin: the About dialog's face, the
// tree's icons and the application icon.
#pragma once

#include <cairo.h>

namespace skinart {

void PaintAboutPicture(cairo_t* cr);  // about::kW x about::kH

enum class TreeIcon { Track, ClosedChapter, OpenChapter, Recent };
// 16 x 16, on black: black is the image list's mask colour.
void PaintTreeIcon(cairo_surface_t* surface, TreeIcon icon);

void PaintAppIcon(cairo_t* cr);  // 32 x 32

}  // namespace skinart
