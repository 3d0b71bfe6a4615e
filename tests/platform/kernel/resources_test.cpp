#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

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

// Relocated read-only data: pointers written by the loader into pages that
// are read-only afterwards.
const char* const kRelocated[] = {"first", "second"};

// Trimming gives back only pages the file itself holds: read-only data that
// was relocated, and a private file mapping written before it was made
// read-only, keep what was written into them.
TEST(Resources, TrimmingKeepsWhatWasWritten) {
    char path[] = "/tmp/vellora-trim-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::size_t size = 4 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<char> bytes(size, 'f');
    ASSERT_EQ(write(fd, bytes.data(), size), static_cast<ssize_t>(size));
    auto* clean = static_cast<char*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    auto* written = static_cast<char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
    close(fd);
    unlink(path);
    ASSERT_NE(clean, MAP_FAILED);
    ASSERT_NE(written, MAP_FAILED);
    std::memset(written, 'w', size);
    ASSERT_EQ(mprotect(written, size, PROT_READ), 0);
    long sum = 0;
    for (std::size_t i = 0; i < size; i += 512) sum += clean[i];
    EXPECT_EQ(sum, static_cast<long>(size / 512) * 'f');

    kernel::TrimResidentFilePages();
    EXPECT_EQ(std::string(clean, size), std::string(size, 'f'));
    EXPECT_EQ(std::string(written, size), std::string(size, 'w'));
    EXPECT_STREQ(kRelocated[0], "first");
    EXPECT_STREQ(kRelocated[1], "second");
    EXPECT_EQ(Load(400, 7).size(), 256u);
    munmap(clean, size);
    munmap(written, size);
}

}  // namespace
