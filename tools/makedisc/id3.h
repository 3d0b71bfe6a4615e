// The few ID3 fields the disc maker reads from a track: title, album and
// part of set (disc number), from an ID3v2.2/2.3/2.4 tag at the start of the
// file. Texts come back as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace makedisc {

struct Id3Info {
    std::string title;  // TIT2 / TT2
    std::string album;  // TALB / TAL
    int disc = 0;       // TPOS / TPA, the number before any "/"
};

// Parses the tag at the start of data (the first bytes of a file; a tag
// longer than data is read as far as it goes). No tag, or a damaged one,
// gives empty fields; never reads past the end of data.
Id3Info ReadId3(std::string_view data);

// The bytes of a file that hold its ID3v2 tag (at most limit bytes).
std::string ReadTagBytes(const std::string& path, std::size_t limit = 1 << 20);

}  // namespace makedisc
