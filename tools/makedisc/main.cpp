// vellora_makebook: the book-dependent parts of a disc, from a description
// file and a folder of MP3 files.
//
//   vellora_makebook --book DESC --audio DIR --gen DIR --disc DIR [--names-only]
//
// Writes under --gen: toc/299.txt (the table of contents), toc/300.txt (the
// credits: title, author, publisher), book/texts/*.txt
// (the side-panel texts), book/skin.txt (the credits the skin pictures
// show), book/about_links.h (the About links), book/lengths.txt (every
// track's length); under --disc: the tracks (byte copies), HowToUse.htm and
// Anketa.rtf. Every output is rewritten only when its content changes, so a
// build after a changed text redoes only what depends on that text. Track
// lengths are measured the way the player measures them and kept in a cache
// keyed by file size and time. With --names-only, tracks the folder does not
// hold yet are listed from the description (the sample book before its
// sound is made).
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"
#include "platform/mci/mci.h"
#include "tools/makedisc/book.h"
#include "tools/tocgen/book.h"
#include "tools/tocgen/text_files.h"

namespace fs = std::filesystem;
using namespace makedisc;

using tocgen::ReadFile;
using tocgen::WriteIfChanged;

namespace {

int Fail(const std::string& what) {
    std::fprintf(stderr, "make-disc: %s\n", what.c_str());
    return 1;
}

std::string Stat(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// The length the player's own length query gives (milliseconds), or -1.
long long MeasureMs(const std::string& host) {
    auto win = kernel::ToWindowsPath(host);
    if (!win) return -1;
    char reply[64];
    std::string command = "status \"" + *win + "\" length";
    if (mciSendStringA(command.c_str(), reply, sizeof reply, nullptr) != 0) return -1;
    return std::atoll(reply);
}

std::string Clock(double seconds) {
    long long cs = static_cast<long long>(seconds * 100 + 0.5);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%02lld", cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
    return buf;
}

// Copies a track unless the disc already holds the same bytes (same size
// and time as the source); the copy takes the source's time.
bool CopyTrack(const std::string& from, const fs::path& to, bool& copied) {
    copied = false;
    std::error_code ec;
    if (fs::exists(to, ec) && fs::file_size(to, ec) == fs::file_size(from, ec) &&
        fs::last_write_time(to, ec) == fs::last_write_time(from, ec))
        return true;
    fs::create_directories(to.parent_path(), ec);
    fs::path tmp = to;
    tmp += ".part";
    if (!fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec)) return false;
    fs::last_write_time(tmp, fs::last_write_time(from, ec), ec);
    fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read, ec);
    fs::rename(tmp, to, ec);
    copied = !ec;
    return !ec;
}

// C string literal text.
std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A UTF-8 document in code page 1251; an RTF file carries the upper half as
// \'xx escapes so that it stays plain ASCII.
bool Document(const std::string& source, bool rtf, std::string& out, std::string& error) {
    std::string text;
    if (!ReadFile(source, text)) {
        error = source + ": cannot read";
        return false;
    }
    // Checked line by line so that a fault names its line; tabs and line
    // ends are fine in a document.
    std::istringstream lines(text);
    std::string l, part, why;
    for (int line = 1; std::getline(lines, l); ++line) {
        for (char& c : l)
            if (c == '\t' || c == '\r') c = ' ';
        if (!l.empty() && !tocgen::ToCp1251(l, part, why)) {
            error = source + ":" + std::to_string(line) + ": " + why;
            return false;
        }
    }
    std::string cp = cp1251::Utf8ToCp1251(text);
    if (!rtf) {
        out = cp;
        return true;
    }
    out.clear();
    for (unsigned char c : cp) {
        if (c >= 0x80) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\'%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> opt;
    bool namesOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--names-only") {
            namesOnly = true;
        } else if (a.rfind("--", 0) == 0 && i + 1 < argc) {
            opt[a.substr(2)] = argv[++i];
        } else {
            return Fail("unknown argument " + a);
        }
    }
    for (const char* k : {"book", "audio", "gen", "disc"})
        if (!opt.count(k))
            return Fail("usage: vellora_makebook --book DESC --audio DIR --gen DIR --disc DIR [--names-only]");
    const fs::path gen = opt["gen"], disc = opt["disc"];

    std::string text, error;
    if (!ReadFile(opt["book"], text)) return Fail(opt["book"] + ": cannot read");
    Description d;
    if (!ParseDescription(text, opt["book"], d, error)) return Fail(error);
    for (const char* key : {"title", "author", "publisher", "contact-mail", "maker-mail", "maker-site"})
        if (d.Get(key).empty()) return Fail(d.path + ": no @" + std::string(key) + " (the skin and the About dialog show it)");
    std::fprintf(stderr, "make-disc: book %s «%s», %s\n", d.Get("code").c_str(), d.Get("title").c_str(),
                 d.Get("author").c_str());

    Book book;
    if (!ScanBook(opt["audio"], d, namesOnly, book, error)) return Fail(error);
    std::string toc;
    if (!MakeToc(d.Get("code"), book, toc, error)) return Fail(error);

    // Lengths, copies and progress, track by track.
    std::map<std::string, std::string> cache;  // source -> "size time ms"
    {
        std::string old;
        if (ReadFile(gen / "book" / "lengths.cache", old)) {
            std::istringstream in(old);
            std::string line;
            while (std::getline(in, line)) {
                auto tab = line.find('\t');
                if (tab != std::string::npos) cache[line.substr(tab + 1)] = line.substr(0, tab);
            }
        }
    }
    std::string newCache, lengths;
    const int total = book.TrackCount();
    int index = 0;
    double seconds = 0;
    std::function<bool(const Chapter&)> tracks = [&](const Chapter& c) {
        for (const Track& t : c.tracks) {
            ++index;
            std::string rel = c.folder + "/" + t.file;
            std::string state = Stat(t.source);
            double s = t.seconds;
            const char* how = "given";
            bool copied = false;
            if (state.empty()) {
                if (!namesOnly) {
                    error = t.source + ": cannot read";
                    return false;
                }
                how = "no sound yet";
            } else {
                if (s < 0) {
                    long long ms = -1;
                    auto it = cache.find(t.source);
                    if (it != cache.end() && it->second.rfind(state + " ", 0) == 0) {
                        ms = std::atoll(it->second.c_str() + state.size() + 1);
                        how = "known";
                    } else {
                        ms = MeasureMs(t.source);
                        how = "measured";
                    }
                    if (ms < 0) {
                        error = t.source + ": not an MP3 file the player can play";
                        return false;
                    }
                    newCache += state + " " + std::to_string(ms) + "\t" + t.source + "\n";
                    s = ms / 1000.0;
                }
                if (!CopyTrack(t.source, disc / rel, copied)) {
                    error = (disc / rel).string() + ": cannot copy " + t.source;
                    return false;
                }
            }
            if (s > 0) seconds += s;
            std::fprintf(stderr, "make-disc: [%d/%d] %s  %s (%s%s)\n", index, total, rel.c_str(),
                         s >= 0 ? Clock(s).c_str() : "-", how, copied ? ", copied" : "");
            lengths += rel + "\t" + (s >= 0 ? std::to_string(static_cast<long long>(s * 1000 + 0.5)) : "-") + "\n";
        }
        for (const auto& k : c.children)
            if (!tracks(*k)) return false;
        return true;
    };
    for (const auto& c : book.chapters)
        if (!tracks(*c)) return Fail(error);
    std::fprintf(stderr, "make-disc: %d chapters, %d tracks, %s in all\n", static_cast<int>(book.chapters.size()),
                 total, Clock(seconds).c_str());

    // The texts and credits.
    bool ok = WriteIfChanged(gen / "toc" / "299.txt", toc) && WriteIfChanged(gen / "book" / "lengths.txt", lengths) &&
              WriteIfChanged(gen / "book" / "lengths.cache", newCache);
    for (const char* key : {"author-text", "announcement-text", "advertising-text"}) {
        std::string file = d.File(key), body;
        if (file.empty()) return Fail(d.path + ": no @" + std::string(key));
        if (!ReadFile(file, body)) return Fail(file + ": cannot read");
        std::string name = std::string(key).substr(0, std::strlen(key) - 5) + ".txt";
        ok = ok && WriteIfChanged(gen / "book" / "texts" / name, body);
    }
    // The credits resource (400/300): title, author and publisher, one a
    // line, cp1251, for what the desktop shows of the player.
    std::string credits;
    for (const char* key : {"title", "author", "publisher"}) {
        std::string cp, why;
        if (!tocgen::ToCp1251(d.Get(key), cp, why)) return Fail(d.path + ": @" + std::string(key) + ": " + why);
        credits += cp + "\r\n";
    }
    ok = ok && WriteIfChanged(gen / "toc" / "300.txt", credits);
    std::string skin;
    for (const char* key : {"title", "author", "reader", "publisher", "publisher-latin", "code", "year",
                            "contact-mail", "maker-mail", "maker-site"})
        skin += std::string(key) + "=" + d.Get(key) + "\n";
    if (std::string cover = d.File("cover"); !cover.empty()) {
        if (!fs::is_regular_file(cover)) return Fail(cover + ": cover picture not found");
        skin += "cover=" + fs::absolute(cover).string() + "\n";
    }
    ok = ok && WriteIfChanged(gen / "book" / "skin.txt", skin);
    auto link = [&](const char* key, const char* prefix) {
        std::string v = d.Get(key);
        if (!v.empty() && prefix && v.find(':') == std::string::npos) v = prefix + v;
        return cp1251::Utf8ToCp1251(v);
    };
    std::string about = "// The About dialog's links of this book (generated by the disc maker).\n#pragma once\n";
    about += "#define VELLORA_BOOK_CONTACT_MAIL " + Quoted(link("contact-mail", "mailto:")) + "\n";
    about += "#define VELLORA_BOOK_MAKER_MAIL " + Quoted(link("maker-mail", "mailto:")) + "\n";
    about += "#define VELLORA_BOOK_MAKER_SITE " + Quoted(link("maker-site", nullptr)) + "\n";
    ok = ok && WriteIfChanged(gen / "book" / "about_links.h", about);
    for (auto [key, name, rtf] : {std::tuple{"help", "HowToUse.htm", false}, {"questionnaire", "Anketa.rtf", true}}) {
        std::string file = d.File(key), doc;
        if (file.empty()) return Fail(d.path + ": no @" + std::string(key));
        if (!Document(file, rtf, doc, error)) return Fail(error);
        ok = ok && WriteIfChanged(disc / name, doc);
    }
    // What a Linux desktop uses for removable media: the autorun program it
    // offers to start once the disc is mounted (started with the disc's root
    // as working folder), a launcher, and the volume's name and icon.
    const std::string title = d.Get("title", d.Get("code"));
    const std::string credit = d.Get("author").empty() ? title : d.Get("author") + ". " + title;
    ok = ok && WriteIfChanged(disc / "autorun",
                              "#!/bin/sh\n"
                              "# Started by the desktop, after it asks, when this disc is mounted.\n"
                              "exec \"$(dirname \"$0\")/vellora\" \"$@\"\n");
    std::error_code pec;
    fs::permissions(disc / "autorun", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec, pec);
    ok = ok && !pec;
    // %k (where the launcher lies) is its own argument, so the player is
    // found beside the launcher wherever the disc is mounted.
    ok = ok && WriteIfChanged(disc / "vellora.desktop",
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=" + credit + "\n"
                              "Comment=Аудиокнига" + (d.Get("reader").empty() ? "" : ", читает " + d.Get("reader")) + "\n"
                              "Exec=sh -c \"exec \\\\\"\\\\$(dirname \\\\\"\\\\$0\\\\\")/vellora\\\\\"\" %k\n"
                              "Icon=vellora\n"
                              "Terminal=false\n"
                              "Categories=AudioVideo;Audio;Player;\n");
    ok = ok && WriteIfChanged(disc / ".xdg-volume-info",
                              "[XDG Volume Info]\nName=" + credit + "\nIcon=vellora\nIconFile=vellora.png\n");
    if (!ok) return Fail("cannot write under " + gen.string() + " or " + disc.string());
    return 0;
}
