#include "book/TocParser.h"

#include <cstring>
#include <limits>

namespace toc {

bool ReadLine(const char*& pos, const char* end, std::string_view& line) {
    if (pos == nullptr || pos >= end) return false;
    const char* lf = static_cast<const char*>(std::memchr(pos, '\n', static_cast<std::size_t>(end - pos)));
    std::size_t length;
    if (lf != nullptr) {
        length = static_cast<std::size_t>(lf - pos);
        if (length > 0) --length;  // the character before the LF
    } else {
        length = static_cast<std::size_t>(end - pos);
        if (length > 0 && pos[length - 1] == '\r') --length;
    }
    if (length > kMaxLine) length = kMaxLine;
    // The fields are C texts: a NUL ends what they can hold.
    if (const void* nul = std::memchr(pos, '\0', length))
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - pos);
    line = std::string_view(pos, length);
    pos = lf != nullptr ? lf + 1 : end;
    return true;
}

namespace {

// atoi: leading white space, an optional sign, decimal digits; anything
// else ends the number. Clamped to the 32-bit range instead of overflowing.
std::int64_t ReadField(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > kLimit) value = kLimit;
    }
    if (negative) return -value;
    return value > kLimit - 1 ? kLimit - 1 : value;
}

// The text before the next colon; rest keeps what follows it. Without a
// colon the field is empty and rest stays whole.
std::string_view CutField(std::string_view& rest) {
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return {};
    std::string_view field = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
    return field;
}

}  // namespace

std::int32_t ParseTocTime(std::string_view text) {
    if (text.empty() || text == kNoTime) return -1;
    std::string_view rest = text;
    std::int64_t hours = ReadField(CutField(rest));
    std::int64_t minutes = ReadField(CutField(rest));
    std::int64_t seconds = ReadField(CutField(rest));
    std::int64_t frames = ReadField(rest);
    std::uint64_t total = static_cast<std::uint64_t>(hours) * 90000U + static_cast<std::uint64_t>(minutes) * 1500U +
                          static_cast<std::uint64_t>(seconds) * 25U + static_cast<std::uint64_t>(frames);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(total));
}

void ParseTocLevel(const char*& pos, const char* end, Item parent, Sink& sink) {
    Item lastChapter = parent;
    for (;;) {
        std::string_view name, path, time;
        if (!ReadLine(pos, end, name)) return;  // the data ends: so does every open list
        if (!ReadLine(pos, end, path) || !ReadLine(pos, end, time)) return;  // a record cut short
        if (name.empty() && path.empty() && time.empty()) return;
        if (name == kOpenList && path == kOpenList && time == kOpenList) {
            ParseTocLevel(pos, end, lastChapter, sink);
            continue;
        }
        if (name.empty()) return;  // an empty name ends the list; the record is dropped
        auto entry = std::make_unique<TocEntry>();
        entry->SetName(name);
        entry->SetPath(path);
        entry->time = ParseTocTime(time);
        if (!path.empty() && path != kNoTime)
            sink.AddTrack(parent, std::move(entry));
        else
            lastChapter = sink.AddChapter(parent, std::move(entry));
    }
}

void ParseToc(const char* begin, const char* end, Item root, Sink& sink, char (&code)[kMaxLine + 1]) {
    const char* pos = begin;
    std::string_view line;
    if (!ReadLine(pos, end, line)) line = {};
    TocEntry::Assign(code, line);
    ParseTocLevel(pos, end, root, sink);
}

}  // namespace toc
