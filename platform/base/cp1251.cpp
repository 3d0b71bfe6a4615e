// Run-time conversions of code page 1251. The table in the header is the
// code page; iconv would give the same result but costs a descriptor per
// call site, and these conversions sit on hot edges (every file name, every
// glyph run).
#include "platform/base/cp1251.h"

namespace cp1251 {

namespace {
// Reverse table for the upper half, built once.
struct Reverse {
    struct Pair {
        char32_t u;
        unsigned char b;
    };
    // Filled from the front, so entries from count onwards are meaningless. count ends at 127,
    // because the zero entry of kUpperHalf is skipped.
    Pair pairs[128]{};
    int count = 0;
    Reverse() {
        for (int i = 0; i < 128; ++i)
            if (kUpperHalf[i]) pairs[count++] = {kUpperHalf[i], static_cast<unsigned char>(0x80 + i)};
    }
    // Covers the upper half alone: a code point below 0x80 gives -1, so the caller has to deal
    // with ASCII first.
    int Find(char32_t u) const {
        for (int i = 0; i < count; ++i)
            if (pairs[i].u == u) return pairs[i].b;
        return -1;
    }
};
const Reverse& ReverseTable() {
    static const Reverse table;
    return table;
}

}  // namespace

// Splits the code point into six-bit groups from the low end. U+0416 takes the two-byte branch:
// 0x416 >> 6 is 0x10, giving D0, and the low six bits 0x16 give 96.
void AppendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

std::string Utf8ToCp1251(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        int extra = (c >= 0xF0) ? 3 : (c >= 0xE0) ? 2 : (c >= 0xC0) ? 1 : -1;
        // A stray continuation byte, or a sequence cut short by the end of the text, costs one '?'
        // and one byte.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
            out += '?';
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three continuation bytes.
        char32_t u = c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80) ok = false;
            u = (u << 6) | (cc & 0x3F);
        }
        // Skips just the lead byte, so that a good character behind it survives: D0 41 becomes
        // "?A".
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        // An overlong form such as C1 81 decodes to 0x41, which the reverse table lacks, so it too
        // becomes '?'.
        int b = ReverseTable().Find(u);
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

std::string Cp1251ToUtf8(std::string_view s) {
    std::string out;
    // Two bytes per character suit Cyrillic; signs such as U+2116 take three, and the string then
    // grows by itself.
    out.reserve(s.size() * 2);
    for (char c : s) AppendUtf8(out, ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

char ToUpper(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
    // The range ends at 0xFF, so no upper bound is needed: 0xE6 becomes 0xC6.
    if (b >= 0xE0) return static_cast<char>(b - 32);  // а..я -> А..Я
    if (b == 0xB8) return static_cast<char>(0xA8);    // ё -> Ё
    return c;
}

std::string ToUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ToUpper(c);
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ToUpper(a[i]) != ToUpper(b[i])) return false;
    return true;
}

}  // namespace cp1251
