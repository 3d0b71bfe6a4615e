// The main window's skin: one scene, painted in a chosen state. Every picture
// of the window is a piece of this scene, so a pressed button or a tab strip
// always matches the background around it.
#pragma once

#include <cairo.h>

#include "tools/skinart/scene.h"

namespace skinart {

enum class Key {
  None, Close, SwitchSize, About, Minimize, AddBookMark,
  Prev, Rewind, Play, Pause, Stop, Fwd, Next,
};

enum class Tab { Author, Anons, Adv };

struct WindowState {
  Tab frontTab = Tab::Author;
  Key pressed = Key::None;
};

// Paints the whole window (kWindowW x kWindowH) in the given state.
void PaintWindow(cairo_t* cr, const WindowState& state);

// The place of a key in the window.
Box KeyBox(Key key);

// A slider thumb standing at the left end of its track (the track painted
// by PaintWindow below it).
void PaintSliderThumb(cairo_t* cr, Box track, bool pressed);

// Scroll bar parts, each painted alone on a surface of its own size.
enum class Arrow { Up, Down, Left, Right };
void PaintScrollTrack(cairo_t* cr, int w, int h, bool vertical);
void PaintScrollThumb(cairo_t* cr, int w, int h, bool vertical, bool pressed);
void PaintSpinButton(cairo_t* cr, int w, int h, Arrow arrow, bool pressed);

}  // namespace skinart
