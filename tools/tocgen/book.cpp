#include "tools/tocgen/book.h"

#include <cstdio>
#include <set>

#include "platform/base/cp1251.h"
#include "tools/tocgen/text_files.h"

namespace tocgen {

namespace {

constexpr std::size_t kMaxFileNameChars = 60;
constexpr std::size_t kMaxLineBytes = 255;  // a line of the resource
constexpr std::size_t kMaxNameBytes = 254;  // the display name field

// Strict UTF-8 decoding into code points; false on a malformed sequence.
bool DecodeUtf8(std::string_view s, std::vector<char32_t>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return false;
        char32_t u = extra == 0 ? c : static_cast<char32_t>(c & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80) return false;
            u = (u << 6) | (cc & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (u < kMin[extra] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
        out.push_back(u);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

std::string Hex(char32_t u) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(u));
    return buf;
}

}  // namespace

// UTF-8 -> cp1251, refusing what the code page cannot hold.
bool ToCp1251(std::string_view utf8, std::string& out, std::string& error) {
    std::vector<char32_t> cps;
    if (!DecodeUtf8(utf8, cps)) {
        error = "malformed UTF-8";
        return false;
    }
    for (char32_t u : cps) {
        if (u < 0x20 || u == 0x7F) {
            error = "control character " + Hex(u);
            return false;
        }
        if (cp1251::FromUnicode(u) < 0) {
            error = "character " + Hex(u) + " is outside code page 1251";
            return false;
        }
    }
    out = cp1251::Utf8ToCp1251(utf8);
    return true;
}

namespace {

bool EndsWithMp3(std::string_view s) {
    if (s.size() < 4) return false;
    std::string_view ext = s.substr(s.size() - 4);
    return ext[0] == '.' && (ext[1] | 0x20) == 'm' && (ext[2] | 0x20) == 'p' && ext[3] == '3';
}

}  // namespace

// A folder or file name of the disc: it becomes a path component on every
// system the disc is read on, and a list element in the build files (";").
// GCC 12 at -O3 reports a false overlap inside std::string's operator+
// with a literal (a known GCC 12 false positive); the code is correct.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
bool CheckFileName(std::string_view name, std::string& error) {
    if (name.empty()) {
        error = "empty name";
        return false;
    }
    std::vector<char32_t> cps;
    if (!DecodeUtf8(name, cps)) {
        error = "malformed UTF-8";
        return false;
    }
    if (cps.size() > kMaxFileNameChars) {
        error = "\"" + std::string(name) + "\" is longer than " + std::to_string(kMaxFileNameChars) + " characters";
        return false;
    }
    for (char32_t u : cps) {
        if (u < 0x80 && std::string_view("\\/:*?\"<>|;").find(static_cast<char>(u)) != std::string_view::npos) {
            error = "\"" + std::string(name) + "\" contains '" + static_cast<char>(u) + "'";
            return false;
        }
    }
    if (name == "." || name == ".." || name.back() == '.' || name.back() == ' ') {
        error = "\"" + std::string(name) + "\" is not a usable file name";
        return false;
    }
    std::string cp;
    return ToCp1251(name, cp, error);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

bool ParseInt(std::string_view s, int lo, int hi, int& out) {
    if (s.empty() || s.size() > 6) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

bool ParseOptions(std::string_view text, Track& t, std::string& error) {
    for (const std::string& word : Split(text, ' ')) {
        if (word.empty()) continue;
        std::size_t eq = word.find('=');
        std::string key = word.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
        if (key == "encoding" && (value == "cbr" || value == "vbr" || value == "vbr-untagged")) {
            t.encoding = value;
        } else if (key == "speed" && ParseInt(value, 80, 450, t.speed)) {
        } else if (key == "repeat" && ParseInt(value, 1, 100, t.repeat)) {
        } else {
            error = "bad track option \"" + word + "\" (encoding=cbr|vbr|vbr-untagged, speed=80..450, repeat=1..100)";
            return false;
        }
    }
    return true;
}

// Joins the collected lines of a track: paragraphs separated by one empty
// line, no leading or trailing empty lines.
std::string JoinText(const std::vector<std::string>& lines) {
    std::string out;
    bool pendingBreak = false;
    for (const std::string& l : lines) {
        if (l.empty()) {
            pendingBreak = !out.empty();
            continue;
        }
        if (!out.empty()) out += pendingBreak ? "\n\n" : "\n";
        pendingBreak = false;
        out += l;
    }
    return out;
}

}  // namespace

bool IsDiscDirective(std::string_view keyword) {
    static const std::set<std::string_view> kDisc{"@reader",       "@publisher-latin", "@year",
                                                  "@author-text",  "@announcement-text", "@advertising-text",
                                                  "@contact-mail", "@maker-mail",      "@maker-site",
                                                  "@cover",        "@help",            "@questionnaire"};
    return kDisc.count(keyword) != 0;
}

bool ParseBook(std::string_view text, std::string_view source, Book& book, std::string& error) {
    book = Book{};
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string> textLines;
    Track* track = nullptr;
    int lineNo = 0;
    auto fail = [&](int line, const std::string& what) {
        error = std::string(source) + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    auto flush = [&]() {
        if (track) track->text = JoinText(textLines);
        textLines.clear();
    };

    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        if (nl == std::string_view::npos && raw.empty()) break;
        if (!raw.empty() && raw[0] == '#') continue;
        std::vector<char32_t> cps;
        if (!DecodeUtf8(raw, cps)) return fail(lineNo, "malformed UTF-8");

        if (raw.empty() || raw[0] != '@') {
            std::string line = Trim(raw);
            if (!track && !line.empty()) return fail(lineNo, "text before the first @track");
            textLines.push_back(line);
            continue;
        }

        std::size_t sp = raw.find_first_of(" \t");
        std::string keyword(raw.substr(0, sp));
        std::string arg = sp == std::string_view::npos ? "" : Trim(raw.substr(sp));
        if (keyword != "@code" && book.code.empty()) return fail(lineNo, "the first directive must be @code");

        if (keyword == "@code") {
            if (!book.code.empty()) return fail(lineNo, "@code given twice");
            if (arg.empty()) return fail(lineNo, "empty catalogue code");
            for (char c : arg)
                if (static_cast<unsigned char>(c) >= 0x80) return fail(lineNo, "the catalogue code must be ASCII");
            book.code = arg;
        } else if (keyword == "@title" || keyword == "@author" || keyword == "@publisher") {
            (keyword == "@title" ? book.title : keyword == "@author" ? book.author : book.publisher) = arg;
        } else if (IsDiscDirective(keyword)) {
            // The disc's credits and texts: read by the disc maker, not spoken.
        } else if (keyword == "@chapter") {
            flush();
            track = nullptr;
            std::vector<std::string> parts = Split(arg, '|');
            if (parts.size() != 2) return fail(lineNo, "expected \"@chapter <folder> | <name>\"");
            std::string why;
            if (!CheckFileName(parts[0], why)) return fail(lineNo, "chapter folder: " + why);
            if (parts[1].empty()) return fail(lineNo, "empty chapter name");
            std::string folderCp = cp1251::Utf8ToCp1251(parts[0]);
            for (const Chapter& c : book.chapters)
                if (cp1251::EqualsIgnoreCase(cp1251::Utf8ToCp1251(c.folder), folderCp))
                    return fail(lineNo, "chapter folder \"" + parts[0] + "\" is already used on line " +
                                            std::to_string(c.line));
            if (!book.chapters.empty() && book.chapters.back().tracks.empty())
                return fail(book.chapters.back().line, "chapter has no tracks");
            book.chapters.push_back(Chapter{parts[0], parts[1], {}, lineNo});
        } else if (keyword == "@track") {
            flush();
            if (book.chapters.empty()) return fail(lineNo, "@track before the first @chapter");
            std::vector<std::string> parts = Split(arg, '|');
            if (parts.size() != 2 && parts.size() != 3)
                return fail(lineNo, "expected \"@track <file> | <name> [| <options>]\"");
            std::string why;
            if (!CheckFileName(parts[0], why)) return fail(lineNo, "track file: " + why);
            if (!EndsWithMp3(parts[0])) return fail(lineNo, "track file \"" + parts[0] + "\" must end with .mp3");
            if (parts[1].empty()) return fail(lineNo, "empty track name");
            Chapter& ch = book.chapters.back();
            std::string fileCp = cp1251::Utf8ToCp1251(parts[0]);
            for (const Track& t : ch.tracks)
                if (cp1251::EqualsIgnoreCase(cp1251::Utf8ToCp1251(t.file), fileCp))
                    return fail(lineNo, "track file \"" + parts[0] + "\" is already used on line " +
                                            std::to_string(t.line));
            Track t;
            t.file = parts[0];
            t.name = parts[1];
            t.encoding = "cbr";
            t.line = lineNo;
            if (parts.size() == 3 && !ParseOptions(parts[2], t, why)) return fail(lineNo, why);
            ch.tracks.push_back(std::move(t));
            track = &ch.tracks.back();
        } else {
            return fail(lineNo, "unknown directive " + keyword);
        }
    }
    flush();
    if (book.code.empty()) return fail(lineNo, "no @code");
    if (book.chapters.empty()) return fail(lineNo, "no @chapter");
    if (book.chapters.back().tracks.empty()) return fail(book.chapters.back().line, "chapter has no tracks");
    for (const Chapter& c : book.chapters)
        for (const Track& t : c.tracks)
            if (t.text.empty()) return fail(t.line, "track has no text to speak");
    return true;
}

bool MakeToc(const Book& book, std::string& toc, std::string& error) {
    toc.clear();
    auto add = [&](std::string_view utf8, std::size_t maxBytes, const char* what) {
        std::string cp, why;
        if (!ToCp1251(utf8, cp, why)) {
            error = std::string(what) + " \"" + std::string(utf8) + "\": " + why;
            return false;
        }
        if (cp.size() > maxBytes) {
            error = std::string(what) + " \"" + std::string(utf8) + "\" is " + std::to_string(cp.size()) +
                    " bytes in code page 1251, more than " + std::to_string(maxBytes);
            return false;
        }
        toc += cp;
        toc += "\r\n";
        return true;
    };
    if (!add(book.code, kMaxLineBytes, "catalogue code")) return false;
    for (const Chapter& c : book.chapters) {
        if (!add(c.name, kMaxNameBytes, "chapter name") || !add("", 0, "") || !add("0", 1, "")) return false;
        for (int i = 0; i < 3; ++i) add("qqq", 3, "");
        for (const Track& t : c.tracks) {
            if (!add(t.name, kMaxNameBytes, "track name") ||
                !add(c.folder + "\\" + t.file, kMaxLineBytes, "track path") || !add("0", 1, ""))
                return false;
        }
        for (int i = 0; i < 3; ++i) add("", 0, "");
    }
    for (int i = 0; i < 3; ++i) add("", 0, "");
    return true;
}

std::string SpokenText(const Track& track) {
    std::string out;
    for (int i = 0; i < track.repeat; ++i) {
        if (i) out += "\n\n";
        out += track.text;
    }
    out += "\n";
    return out;
}

std::string TrackOptions(const Track& track) {
    return "encoding=" + track.encoding + "\nspeed=" + std::to_string(track.speed) + "\n";
}

std::string TrackStem(const Track& track) { return track.file.substr(0, track.file.size() - 4); }

}  // namespace tocgen
