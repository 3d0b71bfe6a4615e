// The disc's documents: stored in the disc's code page, well formed, and in
// step with their UTF-8 sources.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

bool IsValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size() + (extra == 0)) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

const fs::path kDisc = DISC_SOURCE_DIR;

TEST(DiscDocuments, HelpPageIsCp1251AndSaysSo) {
    std::string page = ReadAll(kDisc / "HowToUse.htm");
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.find("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"),
              std::string::npos);
    EXPECT_FALSE(IsValidUtf8(page)) << "the page must be stored in cp1251, not UTF-8";
    EXPECT_EQ(page.find('\x98'), std::string::npos) << "byte unassigned in cp1251";
    // The stored page is exactly its source, converted (disc/docs/make-docs.sh).
    EXPECT_EQ(cp1251::Cp1251ToUtf8(page), ReadAll(kDisc / "docs" / "HowToUse.utf8.htm"));
    std::string utf8 = cp1251::Cp1251ToUtf8(page);
    for (const char* control : {"Закладки", "Последние", "Удалить", "Переименовать", "Добавить", "Пауза", "Стоп",
                                "5 секунд", "громкост", "Об авторе", "О программе", "Свернуть", "Закрыть", "Анкета"})
        EXPECT_NE(utf8.find(control), std::string::npos) << control;
}

// Reads an RTF file's groups and escapes; returns the text of its \'xx
// escapes and plain characters as cp1251 bytes.
struct RtfCheck {
    bool ok = true;
    std::string why;
    std::string bytes;  // the document with every \'xx turned into its byte
};

RtfCheck CheckRtf(const std::string& rtf) {
    RtfCheck r;
    auto fail = [&](const std::string& why, std::size_t at) {
        if (r.ok) r.why = why + " at byte " + std::to_string(at);
        r.ok = false;
    };
    int depth = 0;
    std::size_t closedAt = std::string::npos;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(rtf[i]);
        if (c >= 0x80) fail("byte above 0x7F (must be a \\'xx escape)", i);
        if (closedAt != std::string::npos && c != '\r' && c != '\n') fail("text after the document's group", i);
        if (c == '\\' && i + 1 < rtf.size()) {
            char n = rtf[i + 1];
            if (n == '\'') {
                auto hex = [](char h) { return std::isxdigit(static_cast<unsigned char>(h)) != 0; };
                if (i + 3 >= rtf.size() || !hex(rtf[i + 2]) || !hex(rtf[i + 3])) {
                    fail("\\' without two hex digits", i);
                    continue;
                }
                r.bytes += static_cast<char>(std::stoi(rtf.substr(i + 2, 2), nullptr, 16));
                i += 3;
                continue;
            }
            if (n == '{' || n == '}' || n == '\\') {
                r.bytes += rtf.substr(i, 2);
                ++i;
                continue;
            }
        }
        if (c == '{') ++depth;
        if (c == '}' && --depth == 0) closedAt = i;
        if (depth < 0) fail("unbalanced }", i);
        r.bytes += static_cast<char>(c);
    }
    if (depth != 0) fail("unclosed group", rtf.size());
    return r;
}

TEST(DiscDocuments, QuestionnaireIsWellFormedCp1251Rtf) {
    std::string rtf = ReadAll(kDisc / "Anketa.rtf");
    ASSERT_FALSE(rtf.empty());
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1251\\deff0", 0), 0u);
    EXPECT_NE(rtf.find("\\fcharset204"), std::string::npos) << "fonts must be Cyrillic";
    RtfCheck check = CheckRtf(rtf);
    EXPECT_TRUE(check.ok) << check.why;
    EXPECT_EQ(cp1251::Cp1251ToUtf8(check.bytes), ReadAll(kDisc / "docs" / "Anketa.utf8.rtf"));
}

TEST(DiscDocuments, RtfCheckerCatchesBrokenFiles) {
    const struct {
        const char* rtf;
        bool ok;
    } cases[] = {
        {"{\\rtf1 {\\b x}\\'e0}", true},
        {"{\\rtf1 \\{ \\} \\\\}", true},
        {"{\\rtf1 {\\b x}", false},
        {"{\\rtf1 x}}", false},
        {"{\\rtf1 \\'e}", false},
        {"{\\rtf1 \xe0}", false},
        {"{\\rtf1 x} y", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckRtf(c.rtf).ok, c.ok) << c.rtf;
}

}  // namespace
