// The sample book's source (disc/book/book.txt) and what is generated from it:
// the table-of-contents resource and the per-track texts that the disc build
// speaks. The format of the source is described at the top of book.txt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tocgen {

struct Track {
    std::string file;      // UTF-8, e.g. "01 Пролог.mp3"
    std::string name;      // UTF-8 display name
    std::string encoding;  // "cbr", "vbr" or "vbr-untagged"
    int speed = 160;       // espeak-ng words per minute
    int repeat = 1;        // the text is spoken this many times
    std::string text;      // UTF-8, paragraphs separated by an empty line
    int line = 0;          // line of its directive in the source
};

struct Chapter {
    std::string folder;  // UTF-8, e.g. "Глава 01"
    std::string name;    // UTF-8 display name
    std::vector<Track> tracks;
    int line = 0;
};

struct Book {
    std::string code;  // catalogue code
    std::string title, author, publisher;
    std::vector<Chapter> chapters;
};

// Parses the source. On failure returns false and sets error to
// "<source>:<line>: <what>" (source is the name used in messages).
bool ParseBook(std::string_view text, std::string_view source, Book& book, std::string& error);

// The table-of-contents resource in code page 1251 with CR LF line ends.
// Fails (false, error set) on a character outside the code page or a line,
// name or path longer than the resource's records hold.
bool MakeToc(const Book& book, std::string& toc, std::string& error);

// UTF-8 -> cp1251; false (error set) on malformed UTF-8, a control
// character or a character the code page cannot hold.
bool ToCp1251(std::string_view utf8, std::string& out, std::string& error);

// A folder or file name of the disc (at most 60 characters, none of
// \ / : * ? " < > | ;, representable in code page 1251).
bool CheckFileName(std::string_view name, std::string& error);

// The directives of a book description that only the disc maker reads
// (credits, side-panel texts, About links, cover).
bool IsDiscDirective(std::string_view keyword);

// The text a track speaks: its paragraphs, repeated as often as it says.
std::string SpokenText(const Track& track);

// The encoding settings of a track, one key=value a line.
std::string TrackOptions(const Track& track);

// The file name of a track without its ".mp3".
std::string TrackStem(const Track& track);

}  // namespace tocgen
