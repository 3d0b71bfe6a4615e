// Code page 1251, the single-byte code page of every text the system handles.
//
// Sources are UTF-8. A Cyrillic literal that the system uses is written
// readably and converted at compile time with the _cp suffix:
//
//     std::string folder = "Закладки"_cp;   // 8 bytes of cp1251
//
// A character outside code page 1251 is a compile error. Conversion at run
// time (file names, the registry file, the host, FreeType) goes through
// Cp1251ToUtf8 / Utf8ToCp1251.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace cp1251 {

// The upper half of code page 1251 (0x80..0xFF) as Unicode code points;
// 0 marks the one unassigned byte (0x98).
inline constexpr char32_t kUpperHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// Unicode code point of one cp1251 byte (U+FFFD for the unassigned 0x98).
constexpr char32_t ToUnicode(unsigned char b) {
    if (b < 0x80) return b;
    char32_t u = kUpperHalf[b - 0x80];
    return u ? u : 0xFFFD;
}

// The cp1251 byte of a code point, or -1 when the code page lacks it.
constexpr int FromUnicode(char32_t u) {
    if (u < 0x80) return static_cast<int>(u);
    for (int i = 0; i < 128; ++i)
        if (kUpperHalf[i] == u) return 0x80 + i;
    return -1;
}

namespace detail {
template <std::size_t N>
struct Utf8Literal {
    char text[N]{};
    consteval Utf8Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed input is a
// compile error in the consteval callers (the throw is not a constant).
constexpr char32_t DecodeAt(const char* s, std::size_t n, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra = (c >= 0xF0) ? 3 : (c >= 0xE0) ? 2 : (c >= 0xC0) ? 1 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= n) throw "malformed UTF-8 in a _cp literal";
    char32_t u = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) u = (u << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    return u;
}

template <Utf8Literal L>
consteval std::size_t EncodedLength() {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < sizeof(L.text);) {
        DecodeAt(L.text, sizeof(L.text) - 1, i);
        ++count;
    }
    return count;
}

template <Utf8Literal L>
struct Encoded {
    static constexpr std::size_t length = EncodedLength<L>();
    static constexpr std::array<char, length + 1> bytes = [] {
        std::array<char, length + 1> out{};
        std::size_t o = 0;
        for (std::size_t i = 0; i + 1 < sizeof(L.text);) {
            char32_t u = DecodeAt(L.text, sizeof(L.text) - 1, i);
            int b = FromUnicode(u);
            if (b < 0) throw "character outside code page 1251 in a _cp literal";
            out[o++] = static_cast<char>(b);
        }
        out[o] = '\0';
        return out;
    }();
};
}  // namespace detail

// UTF-8 -> cp1251 at run time. Characters outside the code page become '?'.
std::string Utf8ToCp1251(std::string_view utf8);
// cp1251 -> UTF-8 at run time. Lossless (0x98 becomes U+FFFD).
std::string Cp1251ToUtf8(std::string_view cp);

// Appends one Unicode code point to out as UTF-8.
void AppendUtf8(std::string& out, char32_t u);
// Case folding of one cp1251 byte as Windows does for file names and
// registry keys: Latin and Cyrillic letters (including Ё/ё) to upper case.
char ToUpper(char c);
std::string ToUpper(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace cp1251

// "Текст"_cp : a NUL-terminated cp1251 literal with static storage.
template <cp1251::detail::Utf8Literal L>
constexpr const char* operator""_cp() {
    return cp1251::detail::Encoded<L>::bytes.data();
}
