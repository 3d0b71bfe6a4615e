#include "platform/base/cp1251.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

// The table must agree with the system's iconv on every byte.
TEST(Cp1251, AgreesWithIconvOnEveryByte) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98) continue;  // unassigned
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* ip = in;
        char* op = out;
        size_t il = 1, ol = sizeof out;
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << b;
        std::string expected(out, static_cast<size_t>(op - out));
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(cp1251::Cp1251ToUtf8(one), expected) << b;
        EXPECT_EQ(cp1251::Utf8ToCp1251(expected), one) << b;
    }
    iconv_close(cd);
}

TEST(Cp1251, LiteralsAreEncodedAtCompileTime) {
    std::string folder = "Закладки"_cp;
    ASSERT_EQ(folder.size(), 8u);
    EXPECT_EQ(static_cast<unsigned char>(folder[0]), 0xC7);  // З
    EXPECT_EQ(std::string("Ёё №"_cp), std::string("\xA8\xB8 \xB9"));
    EXPECT_EQ(cp1251::Cp1251ToUtf8("Последние"_cp), "Последние");
}

TEST(Cp1251, BadUtf8AndForeignCharactersBecomeQuestionMarks) {
    EXPECT_EQ(cp1251::Utf8ToCp1251("a\xFF" "b"), "a?b");
    EXPECT_EQ(cp1251::Utf8ToCp1251("\xD0"), "?");      // cut sequence
    EXPECT_EQ(cp1251::Utf8ToCp1251("日本"), "??");
}

TEST(Cp1251, CaseFoldingCoversCyrillic) {
    EXPECT_EQ(cp1251::ToUpper("глава ё x"_cp), std::string("ГЛАВА Ё X"_cp));
    EXPECT_TRUE(cp1251::EqualsIgnoreCase("Закладки"_cp, "ЗАКЛАДКИ"_cp));
    EXPECT_FALSE(cp1251::EqualsIgnoreCase("Закладки"_cp, "Закладк"_cp));
}

}  // namespace
