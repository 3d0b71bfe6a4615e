// The window's scale on a HiDPI screen. The skin is drawn pixel for pixel;
// on a screen of 144 dpi or more every window is shown at a whole multiple
// of its size (2x at 192 dpi), each pixel as a square of pixels. Qt does the
// scaling (QT_SCALE_FACTOR): the platform and everything above it keep the
// unscaled coordinates, pictures are enlarged by nearest neighbour, and the
// shape, the pointer's coordinates and Qt's own dialogs and menus follow.
#pragma once

#include <optional>

namespace host_qt::detail {

// 1 below 144 dpi, else dpi / 96 rounded (at least 2).
int ScaleForDpi(double dpi);

// The scale from what the desktop says, first found first: QT_SCALE_FACTOR
// (a factor of 96 dpi), the X resource Xft.dpi, the screen's own size.
int ChooseScale(const char* qtScaleFactor, std::optional<double> xftDpi, std::optional<double> screenDpi);

// Reads the desktop's settings (the environment, the X server's resources
// and screen) and sets QT_SCALE_FACTOR, and a matching XCURSOR_SIZE when none
// is set, before the QApplication exists.
void PrepareScale();

}  // namespace host_qt::detail
