// The side area: three tabs, each showing a tall text picture through one
// window, with a vertical scroll bar shared by the three. Free functions over
// the skin's elements, as the skin's own; each composes what it changed.
// The window keeps members of the same names as one-line forwards.
#pragma once

#include "skin/skin.h"

namespace panels {

void ShowAuthorPanel(skin::SkinState& s);
void ShowAnnouncementPanel(skin::SkinState& s);
void ShowAdvertisingPanel(skin::SkinState& s);
// Moves the shown text by step percent of its height, and its thumb with it.
void ScrollPanelText(skin::SkinState& s, int step);
// The first shown of the three side texts, or nullptr.
skin::CSkinElement* VisiblePanelText(skin::SkinState& s);

}  // namespace panels
