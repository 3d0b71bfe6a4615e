// Syllable breaks of the panel texts' hyphenation.
#include "tools/skinart/hyphen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Shows the soft hyphens as '-'.
std::string Visible(std::string s) {
  const std::string shy = "\u00ad";
  for (size_t at; (at = s.find(shy)) != std::string::npos;) s.replace(at, shy.size(), "-");
  return s;
}

// GCC 12 at -O3 reports a false overlap inside std::string's operator+
// with a literal (a known GCC 12 false positive); the code is correct.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST(SkinArtHyphens, BreaksFollowTheSyllableRules) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ветер", "ве-тер"},             // a lone consonant starts the next syllable
      {"метеоролог", "ме-те-о-ро-лог"},  // between two vowels too
      {"сильный", "силь-ный"},           // ь stays with the syllable before it
      {"подъезд", "подъ-езд"},           // so does ъ
      {"войной", "вой-ной"},             // and й
      {"окно", "окно"},                  // short words stay whole
      {"ВЕТЕР, Vellora и MP3", "ВЕ-ТЕР, Vellora и MP3"},  // only Cyrillic words, any case
      {"<b>Анна</b> прочитала", "<b>Анна</b> про-чи-та-ла"},  // markup untouched
  };
  for (const auto& c : cases) EXPECT_EQ(Visible(skinart::InsertSoftHyphens(c.in)), c.out) << c.in;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace
