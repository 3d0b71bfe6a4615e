#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"

namespace {

std::string Load(int type, int id) {
    HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(type));
    if (!r) return "<none>";
    HGLOBAL g = LoadResource(nullptr, r);
    const char* p = static_cast<const char*>(LockResource(g));
    std::string bytes(p, SizeofResource(nullptr, r));
    EXPECT_EQ(p[bytes.size()], '\0');  // a NUL follows every resource
    GlobalUnlock(g);
    return bytes;
}

// This test links a table built by the resource compiler from res/fixture.index.
TEST(Resources, EmbeddedTableFromTheIndex) {
    std::string generated;
    for (int i = 0; i < 256; ++i) generated += static_cast<char>(i);
    EXPECT_EQ(Load(400, 299), "Глава 1\r\nГлава 1\\01.mp3\r\n00:00:00:00\r\n"_cp);  // byte-exact
    EXPECT_EQ(Load(400, 7), generated);
    EXPECT_EQ(Load(5, 102), "");
    EXPECT_EQ(Load(400, 300), "<none>");
    EXPECT_EQ(Load(2, 299), "<none>");
    EXPECT_NE(FindResourceA(nullptr, "#299", MAKEINTRESOURCEA(400)), nullptr);
    EXPECT_EQ(FindResourceA(nullptr, "TOC", MAKEINTRESOURCEA(400)), nullptr);
}

TEST(Resources, TestsInstallTheirOwnTable) {
    static const unsigned char bmp[] = "BM-picture";
    const kernel::ResourceEntry table[] = {{RT_BITMAP, 140, bmp, bmp + 10}};
    kernel::SetResourceTableForTesting(table, 1);
    EXPECT_EQ(Load(RT_BITMAP, 140), "BM-picture");
    EXPECT_EQ(Load(400, 299), "<none>");
    kernel::SetResourceTableForTesting(nullptr, 0);
    EXPECT_EQ(Load(RT_BITMAP, 140), "<none>");
    EXPECT_EQ(Load(400, 7).size(), 256u);
}

// Giving a resource's pages back never changes what it reads: not for the
// embedded table, and not for a test's table in anonymous memory, where
// dropping pages would zero them.
TEST(Resources, FreedResourcesStayReadable) {
    const std::string before = Load(400, 7);
    HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(7), MAKEINTRESOURCEA(400));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(FreeResource(LoadResource(nullptr, r)), FALSE);
    EXPECT_EQ(Load(400, 7), before);

    std::vector<unsigned char> big(5 * 4096 + 1, 0x5A);
    big.back() = 0;
    const kernel::ResourceEntry table[] = {{RT_BITMAP, 141, big.data(), big.data() + big.size() - 1}};
    kernel::SetResourceTableForTesting(table, 1);
    FreeResource(LoadResource(nullptr, FindResourceA(nullptr, MAKEINTRESOURCEA(141), MAKEINTRESOURCEA(RT_BITMAP))));
    EXPECT_EQ(Load(RT_BITMAP, 141), std::string(5 * 4096, '\x5A'));
    kernel::SetResourceTableForTesting(nullptr, 0);
    EXPECT_EQ(FreeResource(nullptr), FALSE);
}

}  // namespace
