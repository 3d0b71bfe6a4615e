// The font files earlier starts resolved, per style, kept in a small file of
// the user's cache folder so that a start whose fonts are unchanged never
// builds a fontconfig configuration (which reads the cache file of every
// font folder). An answer holds while every font folder fontconfig scanned
// keeps its modification time (a folder that was missing is still missing),
// the chosen file keeps its size and time, and the environment that names
// the folders is the same. Private to the text renderer and its tests.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gdi_text {

struct FaceFile {
    std::string path;
    int index = 0;
};

class FaceCache {
public:
    // folder holds the file ("" remembers nothing); stamp names what else
    // decides an answer (the fontconfig version, the configuration text):
    // a file written under another stamp is not used.
    FaceCache(std::string folder, std::string stamp);

    // $XDG_CACHE_HOME/vellora (see home::CacheDir); empty when unknown.
    static std::string DefaultFolder();

    // The remembered answer for a style key: a face file, or none (the style
    // resolves to no font). Nothing when the key is not remembered or the
    // answer no longer holds. The file is read at the first call.
    std::optional<std::optional<FaceFile>> Find(const std::string& key);

    // Replaces the file with these answers, valid for the given font folders
    // (fontconfig's list; the folders of VELLORA_FONT_DIR are added here),
    // and with the answers read before that still hold.
    // Written beside the file and renamed over it, so a reader sees the old
    // file or the new one, never a part. Nothing is written when the folder
    // is not private, or when a folder or file changed too recently for its
    // time to tell a later change apart.
    void Save(const std::vector<std::string>& fontFolders,
              const std::map<std::string, std::optional<FaceFile>>& answers) const;

    // The file's path ("" when nothing is remembered).
    std::string FilePath() const;

private:
    struct Entry {
        std::optional<FaceFile> face;
        long long size = 0;
        timespec mtime{};
    };
    void Load();
    // The file's first lines: the format, the stamp and the environment;
    // empty when a value cannot be written on one line.
    std::string Header() const;

    std::string folder_, stamp_;
    bool loaded_ = false;
    std::map<std::string, Entry> entries_;
    // The folder lines of the file read, for Save: while they are the same,
    // the answers read and not asked again still hold.
    std::string loadedFolders_;
};

}  // namespace gdi_text
