// The generated table of contents, read with a checker of its own (not the
// generator's code), against the book's source and the built disc.
#include <mpg123.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/cp1251.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

struct Item {
    std::string name, path, time;  // UTF-8
    std::vector<Item> children;
};

// Reads the resource as the player's grammar defines it: three-line records,
// "qqq" openings nesting under the last chapter, three empty lines ending a
// list. Fails the test on anything the player could misread.
class TocReader {
public:
    explicit TocReader(const std::string& bytes) {
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            std::size_t lf = bytes.find('\n', pos);
            if (lf == std::string::npos) {
                ADD_FAILURE() << "text after the last line end at byte " << pos;
                break;
            }
            if (lf == pos || bytes[lf - 1] != '\r') ADD_FAILURE() << "line without CR before its LF at byte " << lf;
            std::string line = bytes.substr(pos, lf - pos - 1);
            if (line.find('\r') != std::string::npos) ADD_FAILURE() << "stray CR inside line " << lines_.size() + 1;
            if (line.size() > 255) ADD_FAILURE() << "line " << lines_.size() + 1 << " is " << line.size() << " bytes";
            if (line.find('\0') != std::string::npos) ADD_FAILURE() << "NUL in line " << lines_.size() + 1;
            for (unsigned char c : line)
                if (c == 0x98) ADD_FAILURE() << "unassigned cp1251 byte in line " << lines_.size() + 1;
            lines_.push_back(cp1251::Cp1251ToUtf8(line));
            pos = lf + 1;
        }
    }

    std::string Next() {
        if (next_ >= lines_.size()) {
            ended_early_ = true;
            return "";
        }
        return lines_[next_++];
    }

    // Items of a list go into `into` (the parent's children); the last chapter
    // is kept as an index because later records may move the vector.
    void ParseList(std::vector<Item>& into) {
        long lastChapter = -1;  // -1: the list's own parent
        for (;;) {
            std::string name = Next(), path = Next(), time = Next();
            if (ended_early_) return;
            if (name.empty() && path.empty() && time.empty()) return;
            if (name == "qqq" && path == "qqq" && time == "qqq") {
                ParseList(lastChapter < 0 ? into : into[static_cast<std::size_t>(lastChapter)].children);
                continue;
            }
            if (name.empty()) {
                ADD_FAILURE() << "record with an empty name before line " << next_;
                return;
            }
            into.push_back(Item{name, path, time, {}});
            if (path.empty() || path == "??:??:??:??") lastChapter = static_cast<long>(into.size()) - 1;
        }
    }

    std::vector<std::string> lines_;
    std::size_t next_ = 1;  // after the catalogue code
    bool ended_early_ = false;
};

struct BookTrack {
    std::string name, path, encoding;
};
struct BookChapter {
    std::string name;
    std::vector<BookTrack> tracks;
};

// The directives of the book's source, read independently of tocgen.
std::vector<BookChapter> ReadBookDirectives(std::string& code) {
    std::istringstream in(ReadAll(DISC_BOOK_FILE));
    std::vector<BookChapter> chapters;
    std::string line, folder;
    auto fields = [](const std::string& rest) {
        std::vector<std::string> f;
        std::stringstream ss(rest);
        std::string part;
        while (std::getline(ss, part, '|')) f.push_back(Trim(part));
        return f;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("@code ", 0) == 0) code = Trim(line.substr(6));
        if (line.rfind("@chapter ", 0) == 0) {
            auto f = fields(line.substr(9));
            folder = f.at(0);
            chapters.push_back(BookChapter{f.at(1), {}});
        } else if (line.rfind("@track ", 0) == 0) {
            auto f = fields(line.substr(7));
            std::string encoding = "cbr";
            if (f.size() > 2 && f[2].find("encoding=vbr-untagged") != std::string::npos)
                encoding = "vbr-untagged";
            else if (f.size() > 2 && f[2].find("encoding=vbr") != std::string::npos)
                encoding = "vbr";
            chapters.back().tracks.push_back(BookTrack{f.at(1), folder + "\\" + f.at(0), encoding});
        }
    }
    return chapters;
}

TEST(DiscToc, FollowsTheGrammarAndTheShippedShape) {
    std::string bytes = ReadAll(DISC_TOC_FILE);
    ASSERT_FALSE(bytes.empty()) << DISC_TOC_FILE;
    TocReader toc(bytes);
    ASSERT_FALSE(toc.lines_.empty());
    EXPECT_EQ(toc.lines_[0], "QZ-MP3-417");

    std::vector<Item> root;
    toc.ParseList(root);
    EXPECT_FALSE(toc.ended_early_) << "a list is not closed before the end of the resource";
    EXPECT_EQ(toc.next_, toc.lines_.size()) << "lines follow the end of the top-level list";
    ASSERT_GE(toc.lines_.size(), 7u);
    for (std::size_t i = toc.lines_.size() - 6; i < toc.lines_.size(); ++i)
        EXPECT_EQ(toc.lines_[i], "") << "the resource must end with six empty lines";

    // Every top-level item is a chapter with its tracks below it.
    for (const Item& chapter : root) {
        EXPECT_EQ(chapter.path, "") << chapter.name;
        EXPECT_EQ(chapter.time, "0") << chapter.name;
        EXPECT_FALSE(chapter.children.empty()) << chapter.name;
        for (const Item& track : chapter.children) {
            EXPECT_EQ(track.time, "0") << track.name;
            EXPECT_TRUE(track.children.empty()) << track.name;
            std::size_t bs = track.path.find('\\');
            ASSERT_NE(bs, std::string::npos) << track.path;
            EXPECT_EQ(track.path.find('\\', bs + 1), std::string::npos) << "one backslash only: " << track.path;
            EXPECT_NE(bs, 0u) << "relative path expected: " << track.path;
            EXPECT_EQ(track.path.substr(track.path.size() - 4), ".mp3") << track.path;
        }
    }
}

TEST(DiscToc, MatchesTheBookSource) {
    std::string code;
    std::vector<BookChapter> book = ReadBookDirectives(code);
    TocReader toc(ReadAll(DISC_TOC_FILE));
    std::vector<Item> root;
    toc.ParseList(root);
    ASSERT_FALSE(toc.lines_.empty());
    EXPECT_EQ(toc.lines_[0], code);
    ASSERT_EQ(root.size(), book.size());
    for (std::size_t c = 0; c < book.size(); ++c) {
        EXPECT_EQ(root[c].name, book[c].name);
        ASSERT_EQ(root[c].children.size(), book[c].tracks.size()) << book[c].name;
        for (std::size_t t = 0; t < book[c].tracks.size(); ++t) {
            EXPECT_EQ(root[c].children[t].name, book[c].tracks[t].name);
            EXPECT_EQ(root[c].children[t].path, book[c].tracks[t].path);
        }
    }
}

// What one track of the built disc holds, decoded with libmpg123.
struct Decoded {
    bool ok = false;
    long rate = 0;
    int channels = 0;
    double seconds = 0;  // scanned length
    double rms = 0;      // over the whole track, full scale = 1
    bool bitrateVaries = false;
    int firstBitrate = 0;
};

Decoded Decode(const fs::path& file) {
    Decoded d;
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h) return d;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(h);
    mpg123_format(h, 44100, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_format(h, 22050, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(h, file.c_str()) == MPG123_OK && mpg123_scan(h) == MPG123_OK) {
        int enc = 0;
        mpg123_getformat(h, &d.rate, &d.channels, &enc);
        off_t samples = mpg123_length(h);
        d.seconds = d.rate > 0 ? static_cast<double>(samples) / static_cast<double>(d.rate) : 0;
        double sum = 0;
        std::size_t n = 0;
        for (;;) {
            off_t frame = 0;
            unsigned char* audio = nullptr;
            std::size_t bytes = 0;
            int rc = mpg123_decode_frame(h, &frame, &audio, &bytes);
            if (rc == MPG123_NEW_FORMAT) continue;
            if (rc != MPG123_OK) break;
            mpg123_frameinfo info{};
            if (mpg123_info(h, &info) == MPG123_OK) {
                if (d.firstBitrate == 0) d.firstBitrate = info.bitrate;
                if (info.bitrate != d.firstBitrate) d.bitrateVaries = true;
            }
            const short* s = reinterpret_cast<const short*>(audio);
            for (std::size_t i = 0; i < bytes / 2; ++i) {
                double v = s[i] / 32768.0;
                sum += v * v;
            }
            n += bytes / 2;
        }
        d.rms = n ? std::sqrt(sum / static_cast<double>(n)) : 0;
        d.ok = n > 0;
    }
    mpg123_close(h);
    mpg123_delete(h);
    return d;
}

// The first frame of a lame file carries its Xing ("Xing" for VBR, "Info"
// for CBR) header right after the side information.
bool HasXingHeader(const fs::path& file) {
    std::string head = ReadAll(file).substr(0, 200);
    return head.find("Xing") != std::string::npos || head.find("Info") != std::string::npos;
}

TEST(DiscImage, EveryTrackIsAudibleSpeechEncodedAsTheBookSays) {
    if (!DISC_SOUND) GTEST_SKIP() << "the disc's sound is not built in this configuration";
    ASSERT_EQ(mpg123_init(), MPG123_OK);
    std::string code;
    std::vector<BookChapter> book = ReadBookDirectives(code);
    double longest = 0;
    for (const BookChapter& c : book) {
        for (const BookTrack& t : c.tracks) {
            std::string rel = t.path;
            rel.replace(rel.find('\\'), 1, "/");
            fs::path file = fs::path(DISC_IMAGE_DIR) / rel;
            SCOPED_TRACE(rel);
            ASSERT_TRUE(fs::is_regular_file(file));
            Decoded d = Decode(file);
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(d.rate, 44100);
            EXPECT_EQ(d.channels, 1);
            EXPECT_GT(d.seconds, 2.0);
            EXPECT_GT(d.rms, 0.03) << "speech too quiet to hear";
            if (t.encoding == "cbr") {
                EXPECT_FALSE(d.bitrateVaries);
                EXPECT_EQ(d.firstBitrate, 64);
            } else {
                EXPECT_TRUE(d.bitrateVaries) << "expected a variable bit rate";
                EXPECT_EQ(HasXingHeader(file), t.encoding == "vbr");
            }
            longest = std::max(longest, d.seconds);
        }
    }
    EXPECT_GE(longest, 1200.0) << "the disc needs one track of twenty minutes or more";
    mpg123_exit();
}

TEST(DiscImage, HoldsTheDocumentsAndTheOutsidePlayerSettings) {
    fs::path disc = DISC_IMAGE_DIR;
    if (!fs::exists(disc / "HowToUse.htm")) GTEST_SKIP() << "the disc image is not built";
    fs::path src = DISC_SOURCE_DIR;
    EXPECT_EQ(ReadAll(disc / "HowToUse.htm"), ReadAll(src / "HowToUse.htm"));
    EXPECT_EQ(ReadAll(disc / "Anketa.rtf"), ReadAll(src / "Anketa.rtf"));
    std::string ini = ReadAll(disc / "wa" / "winamp.ini");
    EXPECT_EQ(ini.rfind("[Winamp]\r\n", 0), 0u);
    EXPECT_NE(ini.find("\r\nvolume=200\r\n"), std::string::npos);
}

}  // namespace
