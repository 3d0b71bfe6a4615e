// A book as the disc maker sees it: the description file's credits, texts
// and names, and the tree of chapters and tracks found in the MP3 folder.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace makedisc {

// The description file (UTF-8, "#" comments, one "@key value" directive a
// line; other lines are ignored, so the sample book's spoken source is a
// description too):
//
//   @code C                     catalogue code (ASCII), required
//   @title / @author / @reader / @publisher / @publisher-latin / @year
//   @author-text F              the three side-panel texts (files, relative
//   @announcement-text F          to the description)
//   @advertising-text F
//   @contact-mail / @maker-mail / @maker-site   the About links
//   @cover F                    a PNG shown where the announcement says @cover
//   @help F / @questionnaire F  the documents (UTF-8 HTML / RTF sources)
//   @chapter <folder> | <name>  names a chapter folder (nested: "a/b")
//   @track <file> | <name> [| length=<seconds> ...]
//                               names a track of the last chapter
struct Description {
    std::string path;  // of the file itself
    std::map<std::string, std::string> values;  // key without "@" -> value
    std::map<std::string, std::string> chapterNames;  // folder -> name
    struct TrackNote {
        std::string name;
        double seconds = -1;  // a length given in the description
    };
    std::map<std::string, TrackNote> trackNotes;  // "folder/file" -> note
    std::vector<std::string> listed;              // "folder/file" in the order given

    std::string Get(const std::string& key, const std::string& fallback = "") const {
        auto it = values.find(key);
        return it == values.end() || it->second.empty() ? fallback : it->second;
    }
    // A file the description names, relative to its own folder; "" if none.
    std::string File(const std::string& key) const;
};

bool ParseDescription(std::string_view text, const std::string& path, Description& d, std::string& error);

struct Track {
    std::string source;  // host path of the MP3 file
    std::string file;    // its name on the disc
    std::string name;    // UTF-8 display name
    double seconds = -1; // from the description, else measured
};

struct Chapter {
    std::string folder;  // path on the disc, "/" separated, UTF-8
    std::string name;
    std::vector<Track> tracks;
    std::vector<std::unique_ptr<Chapter>> children;
};

struct Book {
    std::vector<std::unique_ptr<Chapter>> chapters;
    int TrackCount() const;
};

// The tree from the MP3 folder: one chapter per folder (nested folders are
// nested parts), or, for a folder with MP3 files and no sub-folders, one
// chapter per ID3 album and disc number. Names from the description, else
// ID3v2 titles, else file and folder names. Tracks the description lists
// but the folder lacks are kept with namesOnly (no sound yet), else refused.
bool ScanBook(const std::string& audioDir, const Description& d, bool namesOnly, Book& book, std::string& error);

// The table-of-contents resource (cp1251, CR LF). Every name and path is
// checked: false with the offending file in error.
bool MakeToc(const std::string& code, const Book& book, std::string& toc, std::string& error);

}  // namespace makedisc
