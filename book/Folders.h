// The two root folders after the table of contents. Tree items are told
// apart by their parent's text, so these are compared byte for byte.
#pragma once

#include <string>

#include "platform/base/cp1251.h"

namespace book {
inline const std::string kBookmarksFolder = "Закладки"_cp;
inline const std::string kRecentFolder = "Последние"_cp;
}  // namespace book
