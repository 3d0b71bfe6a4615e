// The font files remembered between starts: a start whose font folders are
// unchanged answers from the cache file without fontconfig; any change to
// the folders, the chosen file, the environment or the file itself gives
// fontconfig's own answer. The fixture is a private font folder with a copy
// of DejaVu Sans renamed to a family no system has, "Vellora Tst".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/gdi/text_render.h"

namespace fs = std::filesystem;

namespace {

using gdi_internal::FontParams;

FontParams Face(const char* name, int weight = FW_NORMAL) {
    FontParams f;
    f.face = name;
    f.height = 20;
    f.weight = weight;
    return f;
}

const FontParams kTest = Face("Vellora Tst");

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::string Utf16Be(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back('\0');
        out.push_back(c);
    }
    return out;
}

// DejaVu Sans with its family renamed in the name table (same length, so
// nothing else in the file moves).
const std::string& RenamedFont() {
    static const std::string bytes = [] {
        const std::string system = gdi_text::LookUpAfresh(Face("DejaVu Sans"), "", "").file;
        std::string b = ReadFile(system);
        EXPECT_NE(b.find("DejaVu Sans"), std::string::npos) << system;
        ReplaceAll(b, "DejaVu Sans", "Vellora Tst");
        ReplaceAll(b, Utf16Be("DejaVu Sans"), Utf16Be("Vellora Tst"));
        return b;
    }();
    return bytes;
}

void SetEnv(const char* name, const std::optional<std::string>& value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

class FontCache : public ::testing::Test {
public:
    void SetUp() override {
        const char* tmp = std::getenv("VELLORA_TEST_TMP");
        std::string tmpl = std::string(tmp ? tmp : "/tmp") + "/fontcache-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        base = tmpl;
        userFonts = base + "/data/fonts";
        discFonts = base + "/disc/fonts";
        cache = base + "/cache/vellora";
        fs::create_directories(base + "/data");
        for (const char* name : {"XDG_DATA_HOME", "VELLORA_FONT_DIR"}) {
            const char* v = std::getenv(name);
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        SetEnv("XDG_DATA_HOME", base + "/data");
        SetEnv("VELLORA_FONT_DIR", std::nullopt);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) SetEnv(name, value);
        saved.clear();
        fs::remove_all(base);
    }

    // A change is only remembered once its time is seconds old; each call
    // gives the path another time well in the past.
    void Age(const std::string& path) {
        static long step = 0;
        timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 5000 - 10 * ++step;
        times[1] = times[0];
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
    void PutFont(const std::string& dir, const std::string& name = "test.ttf") {
        fs::create_directories(dir);
        WriteFile(dir + "/" + name, RenamedFont());
        Age(dir + "/" + name);
        Age(dir);
    }
    std::string CacheFile() const { return cache + "/font-files"; }

    std::string base, userFonts, discFonts, cache;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

// What a start without any cache resolves, compared field by field.
void ExpectSameAsFresh(const gdi_text::FreshLookup& got, const FontParams& font, const std::string& label) {
    const gdi_text::FreshLookup fresh = gdi_text::LookUpAfresh(font, "", "00:00");
    EXPECT_FALSE(fresh.file.empty()) << label;
    EXPECT_EQ(got.file, fresh.file) << label;
    EXPECT_EQ(got.index, fresh.index) << label;
    EXPECT_EQ(got.extent.cx, fresh.extent.cx) << label;
    EXPECT_EQ(got.extent.cy, fresh.extent.cy) << label;
}

TEST_F(FontCache, ASecondStartAnswersFromTheFileWithFontconfigsAnswer) {
    PutFont(userFonts);
    for (const FontParams& font : {kTest, Face("Arial"), Face("Arial", FW_BOLD), Face("Nothing Like It")}) {
        const gdi_text::FreshLookup first = gdi_text::LookUpAfresh(font, cache, "00:00");
        EXPECT_TRUE(first.fontconfigAsked) << font.face;
        const gdi_text::FreshLookup second = gdi_text::LookUpAfresh(font, cache, "00:00");
        EXPECT_FALSE(second.fontconfigAsked) << font.face;
        ExpectSameAsFresh(second, font, font.face);
        EXPECT_GT(second.extent.cx, 0) << font.face;
    }
    EXPECT_EQ(gdi_text::LookUpAfresh(kTest, cache, "").file, userFonts + "/test.ttf");
    // Every style resolved so far stays remembered, not only the last one.
    EXPECT_FALSE(gdi_text::LookUpAfresh(Face("Arial"), cache, "").fontconfigAsked);
    struct stat st {};
    ASSERT_EQ(lstat(CacheFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

// Each change after a first start makes the next one ask fontconfig, and it
// gets the answer fontconfig gives now; the start after that is warm again.
TEST_F(FontCache, AChangedFontSetIsResolvedAfresh) {
    struct Case {
        const char* name;
        std::function<void(FontCache&)> before, change;
        std::function<std::string(FontCache&)> expected;  // empty: the fallback sans
    };
    auto none = [](FontCache&) {};
    auto here = [](FontCache& t) { return t.userFonts + "/test.ttf"; };
    auto fallback = [](FontCache&) { return std::string(); };
    const Case cases[] = {
        {"the user's font folder appears with the face", none, [](FontCache& t) { t.PutFont(t.userFonts); }, here},
        {"the face added to a folder that was there",
         [](FontCache& t) { fs::create_directories(t.userFonts), t.Age(t.userFonts); },
         [](FontCache& t) { t.PutFont(t.userFonts); }, here},
        {"the face removed", [](FontCache& t) { t.PutFont(t.userFonts); },
         [](FontCache& t) { fs::remove(t.userFonts + "/test.ttf"), t.Age(t.userFonts); }, fallback},
        {"the chosen file rewritten in place", [](FontCache& t) { t.PutFont(t.userFonts); },
         [](FontCache& t) {
             const std::string file = t.userFonts + "/test.ttf";
             WriteFile(file, RenamedFont() + std::string(64, '\0'));
             t.Age(file);
         },
         here},
        {"the disc's font folder named", none,
         [](FontCache& t) { t.PutFont(t.discFonts), SetEnv("VELLORA_FONT_DIR", t.discFonts); },
         [](FontCache& t) { return t.discFonts + "/test.ttf"; }},
        {"the face added below the disc's font folder",
         [](FontCache& t) {
             fs::create_directories(t.discFonts + "/sub");
             t.Age(t.discFonts + "/sub");
             t.Age(t.discFonts);
             SetEnv("VELLORA_FONT_DIR", t.discFonts);
         },
         [](FontCache& t) { t.PutFont(t.discFonts + "/sub"); },
         [](FontCache& t) { return t.discFonts + "/sub/test.ttf"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.before(*this);
        ASSERT_TRUE(gdi_text::LookUpAfresh(kTest, cache, "").fontconfigAsked);
        ASSERT_FALSE(gdi_text::LookUpAfresh(kTest, cache, "").fontconfigAsked);
        c.change(*this);
        const gdi_text::FreshLookup after = gdi_text::LookUpAfresh(kTest, cache, "00:00");
        EXPECT_TRUE(after.fontconfigAsked);
        ExpectSameAsFresh(after, kTest, c.name);
        if (const std::string want = c.expected(*this); !want.empty())
            EXPECT_EQ(after.file, want);
        else
            EXPECT_EQ(after.file.find(base), std::string::npos) << after.file;
        EXPECT_FALSE(gdi_text::LookUpAfresh(kTest, cache, "").fontconfigAsked);
    }
}

// A file that is not exactly what a player wrote is a miss, answered by
// fontconfig and written anew.
TEST_F(FontCache, AnOddFileIsAMiss) {
    PutFont(userFonts);
    const FontParams arial = Face("Arial");
    gdi_text::LookUpAfresh(arial, cache, "");
    const std::string good = ReadFile(CacheFile());
    // A file whose answer for Arial is the renamed face: were it used, the
    // answer would show it.
    fs::remove(CacheFile());
    gdi_text::LookUpAfresh(kTest, cache, "");
    std::string wrong = ReadFile(CacheFile());
    ReplaceAll(wrong, "\tVELLORA TST|0|0\t", "\tARIAL|0|0\t");
    ASSERT_NE(wrong.find("\tARIAL|0|0\t0\t"), std::string::npos) << wrong;
    struct Case {
        const char* name;
        std::function<std::string(std::string)> edit;
    };
    const Case cases[] = {
        {"cut in half", [](std::string s) { return s.substr(0, s.size() / 2); }},
        {"without its end", [](std::string s) { return s.substr(0, s.rfind("end\n")); }},
        {"a line after the end", [](std::string s) { return s + "end\n"; }},
        {"an unknown line", [](std::string s) { return s.insert(s.find("face\t"), "font\tx\n"); }},
        {"a relative face path", [](std::string s) { return s.erase(s.rfind('\t', s.find('\n', s.find("face\t"))) + 1, 1); }},
        {"a style twice", [](std::string s) {
             const std::size_t at = s.find("face\t");
             return s.insert(at, s.substr(at, s.find('\n', at) + 1 - at));
         }},
        {"a negative index", [](std::string s) { return (ReplaceAll(s, "ARIAL|0|0\t0\t", "ARIAL|0|0\t-1\t"), s); }},
        {"an index with trailing text", [](std::string s) { return (ReplaceAll(s, "ARIAL|0|0\t0\t", "ARIAL|0|0\t0x\t"), s); }},
        {"a folder time changed", [](std::string s) { return (ReplaceAll(s, "\ndir\t1", "\ndir\t2"), s); }},
        {"another format", [](std::string s) { return (ReplaceAll(s, "files 1\t", "files 2\t"), s); }},
        {"no folders", [](std::string s) {
             std::string out;
             std::istringstream in(s);
             for (std::string line; std::getline(in, line);)
                 if (!line.starts_with("dir\t")) out.append(line).push_back('\n');
             return out;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(CacheFile(), c.edit(wrong));
        const gdi_text::FreshLookup got = gdi_text::LookUpAfresh(arial, cache, "00:00");
        EXPECT_TRUE(got.fontconfigAsked);
        ExpectSameAsFresh(got, arial, c.name);
        EXPECT_EQ(ReadFile(CacheFile()), good);
    }
    // The same, unedited, is trusted: the cases above fail for their edit.
    WriteFile(CacheFile(), wrong);
    const gdi_text::FreshLookup trusted = gdi_text::LookUpAfresh(arial, cache, "");
    EXPECT_FALSE(trusted.fontconfigAsked);
    EXPECT_EQ(trusted.file, userFonts + "/test.ttf");
}

// The file is trusted only in a private folder of this user, and only as a
// regular file of its own; otherwise nothing is remembered and text is
// drawn as without a cache.
TEST_F(FontCache, AnUnsafePlaceIsNotUsed) {
    PutFont(userFonts);
    const std::string elsewhere = base + "/elsewhere";
    fs::create_directories(elsewhere);
    chmod(elsewhere.c_str(), 0700);
    struct Case {
        const char* name;
        std::function<void(FontCache&)> make;
        bool refusedAgain;  // false: the first start puts a file of its own in its place
    };
    const Case cases[] = {
        {"the folder a link", [&](FontCache& t) {
             fs::create_directories(fs::path(t.cache).parent_path());
             fs::create_directory_symlink(elsewhere, t.cache);
         }, true},
        {"the folder writable by its group", [&](FontCache& t) {
             fs::create_directories(t.cache);
             fs::copy_file(elsewhere + "/font-files", t.CacheFile());
             chmod(t.cache.c_str(), 0770);
         }, true},
        {"the file a link to a good one", [&](FontCache& t) {
             fs::create_directories(t.cache);
             chmod(t.cache.c_str(), 0700);
             fs::create_symlink(elsewhere + "/font-files", t.CacheFile());
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(fs::path(cache).parent_path());
        // A good file, written where it is trusted.
        fs::remove(elsewhere + "/font-files");
        gdi_text::LookUpAfresh(kTest, elsewhere, "");
        ASSERT_FALSE(gdi_text::LookUpAfresh(kTest, elsewhere, "").fontconfigAsked);
        const std::string target = ReadFile(elsewhere + "/font-files");
        c.make(*this);
        for (int start = 0; start < 2; ++start) {
            const gdi_text::FreshLookup got = gdi_text::LookUpAfresh(kTest, cache, "00:00");
            EXPECT_EQ(got.fontconfigAsked, start == 0 || c.refusedAgain) << start;
            EXPECT_EQ(got.file, userFonts + "/test.ttf");
            EXPECT_GT(got.extent.cx, 0);
        }
        EXPECT_EQ(ReadFile(elsewhere + "/font-files"), target) << "written through a link";
    }
}

}  // namespace
