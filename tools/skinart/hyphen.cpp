#include "tools/skinart/hyphen.h"

#include <string_view>
#include <vector>

namespace skinart {
namespace {

std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = c;
    size_t n = 1;
    if (c >= 0xf0) { cp = c & 0x07; n = 4; }
    else if (c >= 0xe0) { cp = c & 0x0f; n = 3; }
    else if (c >= 0xc0) { cp = c & 0x1f; n = 2; }
    for (size_t k = 1; k < n && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    out.push_back(cp);
    i += n;
  }
  return out;
}

void Encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

char32_t Lower(char32_t c) {
  if (c >= U'А' && c <= U'Я') return c + 0x20;
  if (c == U'Ё') return U'ё';
  return c;
}

bool IsCyrillic(char32_t c) { return (c >= 0x410 && c <= 0x44f) || c == 0x401 || c == 0x451; }

bool IsVowel(char32_t c) {
  constexpr std::u32string_view kVowels = U"аеёиоуыэюя";
  return kVowels.find(Lower(c)) != std::u32string_view::npos;
}

// Letters that never begin a syllable.
bool IsTail(char32_t c) {
  const char32_t l = Lower(c);
  return l == U'й' || l == U'ь' || l == U'ъ';
}

// Break positions (index of the first letter after a break) inside one word.
std::vector<size_t> Breaks(const std::u32string& w) {
  std::vector<size_t> vowels;
  for (size_t i = 0; i < w.size(); ++i)
    if (IsVowel(w[i])) vowels.push_back(i);
  std::vector<size_t> out;
  if (w.size() < 5) return out;
  for (size_t k = 0; k + 1 < vowels.size(); ++k) {
    const size_t a = vowels[k], b = vowels[k + 1];
    const size_t consonants = b - a - 1;
    size_t p = consonants >= 2 ? a + 2 : a + 1;
    while (p < b && IsTail(w[p])) ++p;
    if (p >= 2 && w.size() - p >= 2) out.push_back(p);
  }
  return out;
}

}  // namespace

std::string InsertSoftHyphens(const std::string& utf8) {
  const std::u32string text = Decode(utf8);
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 4);
  size_t i = 0;
  while (i < text.size()) {
    if (!IsCyrillic(text[i])) {
      Encode(text[i], out);
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && IsCyrillic(text[j])) ++j;
    const std::u32string word = text.substr(i, j - i);
    const std::vector<size_t> breaks = Breaks(word);
    size_t next = 0;
    for (size_t k = 0; k < word.size(); ++k) {
      if (next < breaks.size() && breaks[next] == k) {
        Encode(0xad, out);
        ++next;
      }
      Encode(word[k], out);
    }
    i = j;
  }
  return out;
}

}  // namespace skinart
