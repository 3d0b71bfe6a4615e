// One chapter, track, bookmark or recent position of the book tree. Fixed
// sizes, as the records have always had: a name of up to 254 characters, a
// path of up to 255, both zero-terminated cp1251.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

struct TocEntry {
    char name[255] = {};
    char path[256] = {};
    std::int32_t time = -1;  // frames of 40 ms; -1: none

    // Copies text into a field, cut to fit (the fields cannot grow).
    template <std::size_t N>
    static void Assign(char (&field)[N], std::string_view text) {
        std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
        if (n > 0) std::memcpy(field, text.data(), n);  // an empty view may have no data
        field[n] = '\0';
    }
    void SetName(std::string_view text) { Assign(name, text); }
    void SetPath(std::string_view text) { Assign(path, text); }
};
