#include "tools/makedisc/book.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <set>

#include "tools/makedisc/id3.h"
#include "tools/tocgen/book.h"
#include "tools/tocgen/text_files.h"

namespace fs = std::filesystem;

namespace makedisc {

using tocgen::Split;
using tocgen::Trim;

namespace {

constexpr std::size_t kMaxLineBytes = 255;  // a line of the resource
constexpr std::size_t kMaxNameBytes = 254;  // the display name field

bool IsMp3(const fs::path& p) {
    std::string e = p.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    return e == ".mp3";
}

// Names with numbers in them sort by the numbers' values ("2" before "10").
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            std::string_view x(a.data() + i, ie - i), y(b.data() + j, je - j);
            while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
            while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = ie, j = je;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i, ++j;
    }
    return a.size() - i < b.size() - j;
}

std::vector<fs::path> Sorted(std::vector<fs::path> v) {
    std::sort(v.begin(), v.end(), [](const fs::path& x, const fs::path& y) {
        return NaturalLess(x.filename().string(), y.filename().string());
    });
    return v;
}

std::string Stem(const std::string& file) {
    auto dot = file.find_last_of('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

// The chapter at a folder path, created (with its parents) on first use.
Chapter& ChapterAt(Book& book, const std::string& folder, const Description& d) {
    std::vector<std::unique_ptr<Chapter>>* list = &book.chapters;
    Chapter* found = nullptr;
    std::string path;
    for (const std::string& part : Split(folder, '/')) {
        path += (path.empty() ? "" : "/") + part;
        found = nullptr;
        for (auto& c : *list)
            if (c->folder == path) found = c.get();
        if (!found) {
            auto c = std::make_unique<Chapter>();
            c->folder = path;
            auto it = d.chapterNames.find(path);
            c->name = it != d.chapterNames.end() ? it->second : part;
            found = c.get();
            list->push_back(std::move(c));
        }
        list = &found->children;
    }
    return *found;
}

bool HasTrack(const Chapter& c, const std::string& file) {
    for (const Track& t : c.tracks)
        if (t.file == file) return true;
    return false;
}

using AddTrack = std::function<void(Chapter&, const fs::path&, const std::string&, const std::string&)>;

// The tracks of an existing MP3 folder, in name order.
bool ScanFolder(const fs::path& root, const Description& d, const AddTrack& addTrack, Book& book,
                std::string& error);

}  // namespace

std::string Description::File(const std::string& key) const {
    std::string v = Get(key);
    if (v.empty()) return {};
    fs::path p(v);
    if (p.is_relative()) p = fs::path(path).parent_path() / p;
    return p.string();
}

int Book::TrackCount() const {
    int n = 0;
    std::function<void(const Chapter&)> count = [&](const Chapter& c) {
        n += static_cast<int>(c.tracks.size());
        for (const auto& k : c.children) count(*k);
    };
    for (const auto& c : chapters) count(*c);
    return n;
}

bool ParseDescription(std::string_view text, const std::string& path, Description& d, std::string& error) {
    d = Description{};
    d.path = path;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    static const std::set<std::string> kKeys{
        "code", "title", "author", "reader", "publisher", "publisher-latin", "year", "author-text",
        "announcement-text", "advertising-text", "contact-mail", "maker-mail", "maker-site", "cover", "help",
        "questionnaire"};
    std::string chapter;
    int lineNo = 0;
    std::size_t pos = 0;
    auto fail = [&](const std::string& what) {
        error = path + ":" + std::to_string(lineNo) + ": " + what;
        return false;
    };
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        if (raw.empty() || raw[0] != '@') continue;  // comments and spoken text
        std::size_t sp = raw.find_first_of(" \t");
        std::string key(raw.substr(1, sp == std::string_view::npos ? std::string_view::npos : sp - 1));
        std::string arg = sp == std::string_view::npos ? "" : Trim(raw.substr(sp));
        if (key == "chapter") {
            auto parts = Split(arg, '|');
            if (parts.size() != 2 || parts[0].empty()) return fail("expected \"@chapter <folder> | <name>\"");
            chapter = parts[0];
            if (!parts[1].empty()) d.chapterNames[chapter] = parts[1];
        } else if (key == "track") {
            auto parts = Split(arg, '|');
            if (parts.size() < 2 || parts[0].empty())
                return fail("expected \"@track <file> | <name> [| length=<seconds>]\"");
            Description::TrackNote note;
            note.name = parts[1];
            if (parts.size() > 2) {
                for (const std::string& word : Split(parts[2], ' ')) {
                    if (word.rfind("length=", 0) == 0) {
                        char* end = nullptr;
                        note.seconds = std::strtod(word.c_str() + 7, &end);
                        if (!end || *end || note.seconds < 0) return fail("bad track length \"" + word + "\"");
                    }
                }
            }
            std::string key2 = chapter.empty() ? parts[0] : chapter + "/" + parts[0];
            d.trackNotes[key2] = note;
            d.listed.push_back(key2);
        } else if (kKeys.count(key)) {
            d.values[key] = arg;
        } else {
            return fail("unknown directive @" + key);
        }
    }
    std::string code = d.Get("code");
    if (code.empty()) return fail("no @code");
    for (char c : code)
        if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20)
            return fail("the catalogue code must be ASCII");
    return true;
}

bool ScanBook(const std::string& audioDir, const Description& d, bool namesOnly, Book& book, std::string& error) {
    book = Book{};
    auto noteFor = [&](const std::string& key) -> const Description::TrackNote* {
        auto it = d.trackNotes.find(key);
        return it == d.trackNotes.end() ? nullptr : &it->second;
    };
    auto addTrack = [&](Chapter& c, const fs::path& source, const std::string& key, const std::string& file) {
        Track t;
        t.source = source.string();
        t.file = file;
        const Description::TrackNote* note = noteFor(key);
        if (!note) note = noteFor(file);
        if (note && !note->name.empty()) {
            t.name = note->name;
        } else if (fs::exists(source)) {
            t.name = ReadId3(ReadTagBytes(t.source, 16 << 20)).title;
        }
        if (t.name.empty()) t.name = Stem(file);
        if (note) t.seconds = note->seconds;
        c.tracks.push_back(std::move(t));
    };

    std::error_code ec;
    const fs::path root(audioDir);
    if (!fs::is_directory(root, ec)) {
        if (!namesOnly) {
            error = audioDir + ": no such folder";
            return false;
        }
    } else if (!ScanFolder(root, d, addTrack, book, error)) {
        return false;
    }
    // Tracks the description names that the folder lacks: kept in its order
    // while the sound is still to come, refused otherwise.
    for (const std::string& key : d.listed) {
        auto cut = key.find_last_of('/');
        if (cut == std::string::npos) continue;  // a bare file name names a track of a flat folder
        Chapter& c = ChapterAt(book, key.substr(0, cut), d);
        if (HasTrack(c, key.substr(cut + 1))) continue;
        fs::path source = root / key;
        if (!namesOnly) {
            error = source.string() + ": named in " + d.path + " but not found";
            return false;
        }
        addTrack(c, source, key, key.substr(cut + 1));
    }
    if (book.TrackCount() == 0) {
        error = audioDir + ": no MP3 files";
        return false;
    }
    return true;
}

namespace {

bool ScanFolder(const fs::path& root, const Description& d, const AddTrack& addTrack, Book& book,
                std::string& error) {
    std::error_code ec;
    std::vector<fs::path> files, dirs;
    for (const auto& e : fs::directory_iterator(root, ec)) {
        if (e.is_directory()) dirs.push_back(e.path());
        else if (e.is_regular_file() && IsMp3(e.path())) files.push_back(e.path());
    }
    if (!dirs.empty()) {
        if (!files.empty()) {
            error = Sorted(files).front().string() + ": an MP3 file beside the chapter folders (put it in one)";
            return false;
        }
        std::function<void(const fs::path&, const std::string&)> walk = [&](const fs::path& dir,
                                                                            const std::string& rel) {
            std::vector<fs::path> mp3s, subs;
            for (const auto& e : fs::directory_iterator(dir, ec)) {
                if (e.is_directory()) subs.push_back(e.path());
                else if (e.is_regular_file() && IsMp3(e.path())) mp3s.push_back(e.path());
            }
            if (mp3s.empty() && subs.empty()) return;
            Chapter& c = ChapterAt(book, rel, d);
            for (const fs::path& f : Sorted(mp3s)) {
                std::string file = f.filename().string();
                if (!HasTrack(c, file)) addTrack(c, f, rel + "/" + file, file);
            }
            for (const fs::path& s : Sorted(subs)) walk(s, rel + "/" + s.filename().string());
        };
        for (const fs::path& s : Sorted(dirs)) walk(s, s.filename().string());
    } else {
        // A flat folder: one chapter per album and disc number, in the order
        // the files come.
        struct Group {
            std::string album;
            int disc;
            std::vector<fs::path> files;
        };
        std::vector<Group> groups;
        for (const fs::path& f : Sorted(files)) {
            Id3Info info = ReadId3(ReadTagBytes(f.string(), 16 << 20));
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const Group& g) { return g.album == info.album && g.disc == info.disc; });
            if (it == groups.end()) {
                groups.push_back(Group{info.album, info.disc, {}});
                it = groups.end() - 1;
            }
            it->files.push_back(f);
        }
        std::set<std::string> albums;
        for (const Group& g : groups) albums.insert(g.album);
        int n = 0;
        for (const Group& g : groups) {
            ++n;
            char folder[32];
            std::snprintf(folder, sizeof folder, "%s %02d", g.disc ? "Диск" : "Часть", g.disc ? g.disc : n);
            std::string name = g.album.empty() ? folder : g.album;
            if (g.disc && !g.album.empty() && albums.size() == 1) name += ", диск " + std::to_string(g.disc);
            Chapter& c = ChapterAt(book, folder, d);
            if (!d.chapterNames.count(folder)) c.name = name;
            for (const fs::path& f : g.files) {
                std::string file = f.filename().string();
                addTrack(c, f, std::string(folder) + "/" + file, file);
            }
        }
    }
    return true;
}

}  // namespace

bool MakeToc(const std::string& code, const Book& book, std::string& toc, std::string& error) {
    toc.clear();
    auto add = [&](std::string_view utf8, std::size_t maxBytes, const std::string& what) {
        std::string cp, why;
        if (!tocgen::ToCp1251(utf8, cp, why)) {
            error = what + " \"" + std::string(utf8) + "\": " + why;
            return false;
        }
        if (cp.size() > maxBytes) {
            error = what + " \"" + std::string(utf8) + "\" is " + std::to_string(cp.size()) +
                    " bytes in code page 1251, more than " + std::to_string(maxBytes);
            return false;
        }
        toc += cp;
        toc += "\r\n";
        return true;
    };
    auto raw = [&](const char* line) {
        toc += line;
        toc += "\r\n";
    };
    if (!add(code, kMaxLineBytes, "catalogue code")) return false;
    std::function<bool(const Chapter&)> chapter = [&](const Chapter& c) {
        std::string why;
        for (const std::string& part : Split(c.folder, '/'))
            if (!tocgen::CheckFileName(part, why)) {
                error = "folder " + c.folder + ": " + why;
                return false;
            }
        if (!add(c.name, kMaxNameBytes, "folder " + c.folder + ": chapter name")) return false;
        raw("");
        raw("0");
        for (int i = 0; i < 3; ++i) raw("qqq");
        for (const Track& t : c.tracks) {
            if (!tocgen::CheckFileName(t.file, why)) {
                error = t.source + ": file name " + why;
                return false;
            }
            std::string path = c.folder + "\\" + t.file;
            std::replace(path.begin(), path.end(), '/', '\\');
            if (!add(t.name, kMaxNameBytes, t.source + ": track name") ||
                !add(path, kMaxLineBytes, t.source + ": track path"))
                return false;
            raw("0");
        }
        for (const auto& k : c.children)
            if (!chapter(*k)) return false;
        for (int i = 0; i < 3; ++i) raw("");
        return true;
    };
    for (const auto& c : book.chapters)
        if (!chapter(*c)) return false;
    for (int i = 0; i < 3; ++i) raw("");
    return true;
}

}  // namespace makedisc
