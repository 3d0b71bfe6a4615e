// Soft hyphens for Russian text, so justified columns do not gape.
#pragma once

#include <string>

namespace skinart {

// Returns the UTF-8 text with U+00AD inserted at the syllable breaks of its
// Cyrillic words (the usual school rules: a lone consonant goes with the next
// syllable, a cluster is split after its first consonant, й, ь and ъ stay
// with the syllable before them, at least two letters on each side).
std::string InsertSoftHyphens(const std::string& utf8);

}  // namespace skinart
