// What a row of the book tree shows and a screen reader says: a bookmark or
// a recent position adds the place it keeps to its label
// ("Глава 3 : Дорога — 12:34"); every other row shows its own text. The
// label alone stays the row's item text (searches, renaming, the profile).
#pragma once

#include <string>

#include "platform/comctl/comctl.h"

class CTreeCtrl;

// Empty when the row shows just its item text.
std::string BookRowDisplayText(const CTreeCtrl& tree, HTREEITEM item);
