// The table of contents: a cp1251 text of CR LF lines. The first line is the
// book's catalogue code; then comes a list of three-line records (name, path,
// time), in which three "qqq" lines open a nested list under the last chapter
// and three empty lines (or an empty name) end the list.
//
// The grammar is kept apart from the tree so that it can be tested and fuzzed
// without a window: ParseTocLevel hands every chapter and track to a sink,
// which inserts it wherever it likes and returns a handle for its children.
//
// Reading is bounded by the end of the data: a text that ends before its
// lists are closed ends every open list there, with what was read so far (a
// record cut short by the end is dropped). Lines longer than kMaxLine are
// cut to kMaxLine characters (the rest of the line is skipped); names and
// paths are cut to the sizes of TocEntry's fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "book/TocEntry.h"

namespace toc {

inline constexpr std::size_t kMaxLine = 255;
inline constexpr std::string_view kOpenList = "qqq";
inline constexpr std::string_view kNoTime = "??:??:??:??";

// An item of whatever the sink builds; opaque to the parser.
using Item = void*;

class Sink {
public:
    virtual ~Sink() = default;
    // A leaf under parent. The sink owns the entry from here on.
    virtual void AddTrack(Item parent, std::unique_ptr<TocEntry> entry) = 0;
    // A folder under parent; returns the item that a following "qqq" list
    // nests under. The sink owns the entry from here on.
    virtual Item AddChapter(Item parent, std::unique_ptr<TocEntry> entry) = 0;
};

// Reads the line at pos: the text up to the next LF without the character
// before the LF (the CR), cut to kMaxLine and at a NUL byte (the fields are
// C texts); pos moves past the LF. A last line
// without LF is the rest of the data (without a final CR). Returns false, and
// leaves pos alone, when no data is left.
bool ReadLine(const char*& pos, const char* end, std::string_view& line);

// "" and "??:??:??:??": -1. Otherwise hours:minutes:seconds:frames cut at
// colons from the left (a text without colons is all frames, "1:2" is hours
// 1 and frames 2), each field read as atoi does (out-of-range fields are
// clamped to 32 bits), and hours*90000 + minutes*1500 + seconds*25 + frames
// in wrapping 32-bit arithmetic.
std::int32_t ParseTocTime(std::string_view text);

// One list at pos (moved past the lines it consumed), inserting under parent.
void ParseTocLevel(const char*& pos, const char* end, Item parent, Sink& sink);

// The whole text: the catalogue code (cut to kMaxLine) into code, then the
// top-level list under root.
void ParseToc(const char* begin, const char* end, Item root, Sink& sink, char (&code)[kMaxLine + 1]);

}  // namespace toc
