// The tall text pictures of the side panel, set from the texts folder.
#pragma once

#include <cairo.h>

#include <string>

#include "tools/skinart/scene.h"

namespace skinart {

// Paints the text of `source` (markup below) onto a surface of the picture's
// size. Throws std::runtime_error when the text does not fit the picture.
//
// Markup, one block per paragraph, blocks separated by blank lines:
//   # Heading            a heading in the heading colour
//   ## Subheading        a smaller heading
//   > quoted text        an italic quotation, indented
//   -- signature         a right-aligned signature line
//   ***                  an ornament between sections
//   @cover               the book's cover, drawn
//   - item               a list item, one per line
//   plain text           a justified paragraph with hyphenation (Pango
//                        markup such as <b>...</b> allowed; write & as &amp;)
// Returns the rows the text takes before the closing ornament.
int PaintTextPicture(cairo_t* cr, const TextPicture& picture, const std::string& source);

}  // namespace skinart
