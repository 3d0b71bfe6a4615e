/*
 * Checks how Windows paths and file calls behave on top of a case-sensitive host file system. Each
 * test gets a fresh scratch tree and a drive table in VELLORA_DRIVES, calls the kernel functions
 * with Windows names, and then looks at the host files directly to see what really happened. Names
 * with Cyrillic letters are passed as CP1251 and turned back to UTF-8 for messages and listings.
 * The environment and the current folder belong to the whole process, so a test that changes them
 * has to put them back.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/kernel/fixture.h"

namespace fs = std::filesystem;
using ktest::ReadFile;
using ktest::WriteFile;

namespace {

// Gives each test a small disc as drive D: and a folder outside it. The files have mixed case and
// Cyrillic names so that lookups which ignore case have something to find.
class WindowsView : public ::testing::Test {
protected:
    void SetUp() override {
        root = ktest::MakeScratch();
        disc = root + "/disc";
        WriteFile(disc + "/Глава 1/01.mp3", "one");
        WriteFile(disc + "/Глава 1/02.mp3", "two");
        // The execute bit matters: it makes the host file "vellora" answer to VELLORA.EXE and show
        // up as vellora.exe, which readme.txt does not do.
        WriteFile(disc + "/vellora", "#!", 0755);
        WriteFile(disc + "/readme.txt", "readme");
        WriteFile(disc + "/HowToUse.htm", "help");
        WriteFile(disc + "/wa/winamp.ini", "[Winamp]");
        WriteFile(root + "/outside/secret.txt", "x");
        // One entry has a small drive letter and a trailing slash, so the parser has to cope with
        // both. The books folder is deliberately not created; paths on E: still resolve, but a
        // move to it fails.
        drives.emplace("VELLORA_DRIVES", "D=" + disc + ";e=" + root + "/books/");
    }
    void TearDown() override {
        drives.reset();
        // Removing entries needs write and search rights on the folder that holds them, so the
        // owner's rights are restored before the tree is deleted.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    std::string root, disc;
    // Optional because the value depends on the scratch folder, known only in SetUp, and because
    // TearDown ends the setting before that folder goes.
    std::optional<ktest::ScopedEnv> drives;
};

TEST_F(WindowsView, ResolvesWindowsPathsOnTheHost) {
    std::string home = kernel::HomeDir();
    struct Case {
        std::string windows;
        std::optional<std::string> host;
    };
    // Existing parts take the spelling found on the host and missing parts keep the spelling
    // typed. ".." stops at the drive root, so D:\wa\..\..\..\outside\secret.txt ends up below disc
    // and not at the real outside folder. A letter without a drive and a network path both give
    // nullopt.
    const Case cases[] = {
        {"D:\\ГЛАВА 1\\01.MP3"_cp, disc + "/Глава 1/01.mp3"},
        {"d:/глава 1/02.Mp3"_cp, disc + "/Глава 1/02.mp3"},
        {"D:\\VELLORA.EXE", disc + "/vellora"},
        {"D:\\Vellora", disc + "/vellora"},
        {"D:\\HOWTOUSE.HTM", disc + "/HowToUse.htm"},
        {"D:\\README.TXT.EXE", disc + "/README.TXT.EXE"},  // the .exe rule is for executables only
        {"D:\\..\\..\\README.TXT", disc + "/readme.txt"},
        {"D:\\wa\\..\\..\\..\\outside\\secret.txt", disc + "/outside/secret.txt"},
        {"D:\\WA\\.\\Winamp.INI", disc + "/wa/winamp.ini"},
        {"D:\\Новая\\Файл.txt"_cp, disc + "/Новая/Файл.txt"},
        {"D:\\wa\\NEW\\x.ini", disc + "/wa/NEW/x.ini"},
        {"D:\\", disc},
        {"D:", disc},
        {"E:\\a.mp3", root + "/books/a.mp3"},
        {"Z:\\", "/"},
        {"z:\\tmp", "/tmp"},
        {"C:\\Program Files\\Winamp\\winamp.exe", home + "/drive_c/Program Files/Winamp/winamp.exe"},
        {"Q:\\nothing", std::nullopt},
        {"\\\\server\\share\\file", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(kernel::ToHostPath(c.windows), c.host) << cp1251::Cp1251ToUtf8(c.windows);
    // Nothing here created the folder by hand; resolving the C: path above did.
    EXPECT_TRUE(fs::is_directory(home + "/drive_c"));
}

// Drive C: is made on first use, with every missing folder above it, each
// private; a folder that is there already is left as it is.
TEST_F(WindowsView, DriveCIsMadeWithTheFoldersAboveIt) {
    fs::create_directories(root + "/kept");
    // Mode 0750 differs from the 0700 given to new folders, so any change to this existing one
    // would show.
    fs::permissions(root + "/kept", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    for (const std::string& home : {root + "/new/er/home", root + "/kept/home"}) {
        ktest::ScopedEnv env("VELLORA_HOME", home);
        EXPECT_EQ(kernel::ToHostPath("C:\\x.ini"), home + "/drive_c/x.ini");
        // Climbs from drive_c up to the scratch root, which is not checked itself. For the first
        // home that visits drive_c, home, er and new.
        for (std::string dir = home + "/drive_c"; dir != root; dir = fs::path(dir).parent_path().string()) {
            ASSERT_TRUE(fs::is_directory(dir)) << dir;
            const auto want = dir == root + "/kept" ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                                    : fs::perms::owner_all;
            EXPECT_EQ(fs::status(dir).permissions(), want) << dir;
        }
    }
}

TEST_F(WindowsView, HomeFollowsTheEnvironment) {
    struct Case {
        std::optional<std::string> vellora, xdg, home;
        std::string expected;
    };
    // The order is VELLORA_HOME, then XDG_CONFIG_HOME, then HOME, and only the last two get a
    // subfolder added. A trailing slash is dropped, an empty value counts as unset, and a relative
    // XDG path is passed over.
    const Case cases[] = {
        {root + "/v/", root + "/x", root + "/h", root + "/v"},
        {std::nullopt, root + "/x", root + "/h", root + "/x/vellora"},
        {"", "relative/ignored", root + "/h", root + "/h/.config/vellora"},
    };
    for (const auto& c : cases) {
        ktest::ScopedEnv v("VELLORA_HOME", c.vellora), x("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(kernel::HomeDir(), c.expected);
        // HomeDir() has to create the folder as well as name it, since nothing else in this loop
        // does; otherwise there would be no private mode to read.
        EXPECT_EQ(fs::status(c.expected).permissions(), fs::perms::owner_all) << c.expected;
    }
}

TEST_F(WindowsView, RelativePathsUseTheCurrentFolderAndItsDrive) {
    std::string old = fs::current_path();
    // The current folder lies inside disc, which makes D: the current drive for the calls below.
    ASSERT_EQ(chdir((disc + "/wa").c_str()), 0);
    EXPECT_EQ(kernel::ToHostPath("WINAMP.ini"), disc + "/wa/winamp.ini");
    EXPECT_EQ(kernel::ToHostPath("..\\readme.TXT"), disc + "/readme.txt");
    // A leading backslash starts at the root of the current drive, while "D:" with no backslash
    // after it starts at the current folder on that drive.
    EXPECT_EQ(kernel::ToHostPath("\\ГЛАВА 1"_cp), disc + "/Глава 1");
    EXPECT_EQ(kernel::ToHostPath("D:winamp.ini"), disc + "/wa/winamp.ini");
    // Leaves the scratch tree before TearDown deletes it; later tests share this process and its
    // current folder.
    ASSERT_EQ(chdir(old.c_str()), 0);
}

TEST_F(WindowsView, ShowsHostPathsThroughTheDriveTable) {
    std::string home = kernel::HomeDir();
    struct Case {
        std::string host;
        std::optional<std::string> windows;
    };
    // Z: covers the whole host, so several drives can fit one path and the closest has to win:
    // files under disc are shown on D:, and /etc/passwd is left to Z:. The path need not exist, as
    // books/x shows, and ".." is resolved first.
    const Case cases[] = {
        {disc + "/vellora", "D:\\vellora.exe"},
        {disc + "/Глава 1/01.mp3", "D:\\Глава 1\\01.mp3"_cp},
        {disc + "/wa/../readme.txt", "D:\\readme.txt"},
        {disc, "D:\\"},
        {root + "/books/x", "E:\\x"},
        {"/etc/passwd", "Z:\\etc\\passwd"},
        {home + "/drive_c/x.ini", "C:\\x.ini"},
        {"/", "Z:\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(kernel::ToWindowsPath(c.host), c.windows) << c.host;
    auto d = kernel::Drives();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.front().first, 'C');
}

TEST_F(WindowsView, ModulePathGoesThroughTheDriveTable) {
    std::string self = fs::read_symlink("/proc/self/exe");
    std::string dir = fs::path(self).parent_path(), name = fs::path(self).filename();
    char buf[1024];
    {
        ktest::ScopedEnv d("VELLORA_DRIVES", "D=" + dir);
        DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
        // The returned count leaves out the terminator, so it can serve as the string length.
        EXPECT_EQ(std::string(buf, n), "D:\\" + name + ".exe");
        // Cut to the buffer, always terminated.
        EXPECT_EQ(GetModuleFileNameA(nullptr, buf, 4), 3u);
        EXPECT_STREQ(buf, "D:\\");
        // The program's own name, in any case and with .exe added, has to give the same handle as
        // a null name.
        EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA((name + ".EXE").c_str()));
    }
    // Without the table the program is reachable only from the host root, so /a/b would be
    // reported as Z:\a\b.exe.
    unsetenv("VELLORA_DRIVES");
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    std::string expected = "Z:" + self + ".exe";
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(std::string(buf, n), expected);
}

TEST_F(WindowsView, ReadOnlyIsTheOwnersWriteBit) {
    const char* ini = "D:\\WA\\WINAMP.INI";
    std::string host = disc + "/wa/winamp.ini";
    EXPECT_EQ(GetFileAttributesA(ini), FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_TRUE(SetFileAttributesA(ini, FILE_ATTRIBUTE_READONLY));
    // On the host, deleting a file depends on the rights of its folder and not on this bit, so the
    // refusal to delete below has to be an explicit check.
    EXPECT_EQ(fs::status(host).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(GetFileAttributesA(ini), FILE_ATTRIBUTE_READONLY);
    // Windows refuses to delete or overwrite a read-only file.
    EXPECT_FALSE(DeleteFileA(ini));
    EXPECT_FALSE(CopyFileA("D:\\readme.txt", ini, FALSE));
    EXPECT_EQ(ReadFile(host), "[Winamp]");
    // A copy of a read-only file is read-only too, as a file copied from a disc is.
    ASSERT_TRUE(CopyFileA(ini, "D:\\wa\\copy.ini", FALSE));
    EXPECT_EQ(GetFileAttributesA("D:\\wa\\copy.ini"), FILE_ATTRIBUTE_READONLY);
    // Neither value contains the read-only flag, and setting either one has to make the file
    // writable again.
    for (DWORD writable : {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_NORMAL}) {
        ASSERT_TRUE(SetFileAttributesA(ini, FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(SetFileAttributesA(ini, writable));
        EXPECT_NE(fs::status(host).permissions() & fs::perms::owner_write, fs::perms::none);
    }
    EXPECT_TRUE(CopyFileA("D:\\readme.txt", ini, FALSE));
    EXPECT_EQ(ReadFile(host), "readme");
    EXPECT_TRUE(DeleteFileA(ini));
    // A missing file is reported by this special value, not by an empty set of flags.
    EXPECT_EQ(GetFileAttributesA(ini), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA("D:\\WA"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(SetFileAttributesA("D:\\missing.ini", FILE_ATTRIBUTE_ARCHIVE));
}

TEST_F(WindowsView, CopyAndMoveFollowWindows) {
    // Copy: fail-if-exists, overwrite, missing source, missing target folder.
    EXPECT_FALSE(CopyFileA("D:\\readme.txt", "D:\\HowToUse.htm", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_TRUE(CopyFileA("D:\\README.txt", "D:\\howtouse.HTM", FALSE));
    EXPECT_EQ(ReadFile(disc + "/HowToUse.htm"), "readme");
    // The target was typed in another case, so the existing file has to be overwritten; a second
    // file differing only in case would mean the lookup was skipped.
    EXPECT_FALSE(fs::exists(disc + "/howtouse.HTM"));
    EXPECT_FALSE(CopyFileA("D:\\missing", "D:\\x", FALSE));
    EXPECT_FALSE(CopyFileA("D:\\readme.txt", "D:\\no\\such\\x", FALSE));
    EXPECT_TRUE(CopyFileA("D:\\readme.txt", "D:\\Глава 1\\Копия.txt"_cp, FALSE));
    EXPECT_EQ(ReadFile(disc + "/Глава 1/Копия.txt"), "readme");

    // Move: fails when the target exists, like Windows; a case change renames.
    EXPECT_FALSE(MoveFileA("D:\\readme.txt", "D:\\HOWTOUSE.HTM"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(ReadFile(disc + "/readme.txt"), "readme");
    EXPECT_TRUE(MoveFileA("D:\\WA\\WINAMP.INI", "D:\\WA\\WINAMP_backup.ini"));
    EXPECT_EQ(ReadFile(disc + "/wa/WINAMP_backup.ini"), "[Winamp]");
    EXPECT_FALSE(fs::exists(disc + "/wa/winamp.ini"));
    // Ignoring case, the target is the source itself, so the "already exists" check must not stop
    // this rename.
    EXPECT_TRUE(MoveFileA("D:\\readme.txt", "D:\\README.TXT"));
    EXPECT_TRUE(fs::exists(disc + "/README.TXT"));
    EXPECT_FALSE(fs::exists(disc + "/readme.txt"));
    EXPECT_FALSE(MoveFileA("D:\\missing", "D:\\x"));
    EXPECT_FALSE(MoveFileA("D:\\wa", "E:\\wa"));  // E:'s folder does not exist
    EXPECT_TRUE(MoveFileA("D:\\WA", "D:\\глава 1\\Winamp"_cp));  // folders move too
    // The folder took its contents along, including the file renamed earlier in this test.
    EXPECT_EQ(ReadFile(disc + "/Глава 1/Winamp/WINAMP_backup.ini"), "[Winamp]");
}

TEST_F(WindowsView, CreatesAndDeletes) {
    EXPECT_TRUE(CreateDirectoryA("D:\\New", nullptr));
    EXPECT_TRUE(fs::is_directory(disc + "/New"));
    // "NEW" clashes with "New" although the host would allow both.
    EXPECT_FALSE(CreateDirectoryA("D:\\NEW", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryA("D:\\a\\b\\c", nullptr));
    // Only the last folder of a path is created; missing ones above it are an error of their own,
    // distinct from a name already taken.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(CreateDirectoryA("C:\\Program Files", nullptr));
    EXPECT_FALSE(DeleteFileA("D:\\new"));  // a folder
    EXPECT_TRUE(DeleteFileA("D:\\ГЛАВА 1\\01.mp3"_cp));
    EXPECT_FALSE(fs::exists(disc + "/Глава 1/01.mp3"));
    EXPECT_FALSE(DeleteFileA("D:\\ГЛАВА 1\\01.mp3"_cp));
}

TEST_F(WindowsView, OpenFileForReading) {
    OFSTRUCT of;
    int fd = OpenFile("d:\\wa\\WINAMP.ini", &of, OF_READ);
    ASSERT_NE(fd, HFILE_ERROR);
    char buf[16] = {};
    // The handle is a plain host descriptor that read() accepts, and "[Winamp]" is 8 bytes long.
    EXPECT_EQ(read(fd, buf, sizeof buf), 8);
    // Reports the spelling found on disc with a capital drive letter, not the one typed.
    EXPECT_STREQ(of.szPathName, "D:\\wa\\winamp.ini");
    EXPECT_EQ(_lclose(fd), 0);
    // Nothing may be opened between the two closes, or the descriptor number could be in use again
    // and the second close would succeed.
    EXPECT_EQ(_lclose(fd), HFILE_ERROR);
    EXPECT_EQ(OpenFile("D:\\VELLORA.EXE", &of, OF_READ) != HFILE_ERROR, true);
    EXPECT_EQ(OpenFile("D:\\missing.exe", &of, OF_READ), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenFile("D:\\wa", &of, OF_READ), HFILE_ERROR);  // folders do not open
}

// Collects the names in the order the search returns them, so the expected lists fix that order
// too. Folders get a "/" added. No match gives an empty list, with no handle to close.
std::vector<std::string> FindAll(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.push_back(cp1251::Cp1251ToUtf8(fd.cFileName) + ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
    while (FindNextFileA(h, &fd));
    EXPECT_TRUE(FindClose(h));
    return names;
}

TEST_F(WindowsView, FolderSearch) {
    // Links to folders are listed only if they stay within their own folder: inner-link appears,
    // while escape and wa-link do not. A link to a file elsewhere on the disc is shown, and a
    // dangling one is left out.
    fs::create_directory_symlink(root + "/outside", disc + "/escape");
    fs::create_directory_symlink(disc + "/wa", disc + "/Глава 1/wa-link");
    fs::create_directory_symlink(disc + "/Глава 1/sub", disc + "/Глава 1/inner-link");
    fs::create_directory(disc + "/Глава 1/sub");
    fs::create_symlink(disc + "/readme.txt", disc + "/wa/readme-link.txt");
    fs::create_symlink(disc + "/nowhere", disc + "/wa/dangling");
    using V = std::vector<std::string>;
    struct Case {
        std::string pattern;
        V names;
    };
    // "*.*" also matches names without a dot, while "*." matches only those. vellora is matched
    // under its shown name, so "*.EXE" finds it and "*." does not. The entries "." and ".." appear
    // in subfolders but not in the drive root.
    const Case cases[] = {
        {"D:\\*.*", {"HowToUse.htm", "readme.txt", "vellora.exe", "wa/", "Глава 1/"}},
        {"D:\\*", {"HowToUse.htm", "readme.txt", "vellora.exe", "wa/", "Глава 1/"}},
        {"D:\\*.EXE", {"vellora.exe"}},
        {"D:\\*.", {"wa/", "Глава 1/"}},
        {"D:\\readme.*", {"readme.txt"}},
        {"D:\\?EADME.TXT", {"readme.txt"}},
        {"D:\\глава 1\\*.mp3"_cp, {"01.mp3", "02.mp3"}},
        {"D:\\Глава 1\\*.*"_cp, {"./", "../", "01.mp3", "02.mp3", "inner-link/", "sub/"}},
        {"D:\\wa\\*.*", {"./", "../", "readme-link.txt", "winamp.ini"}},
        {"D:\\*.wav", {}},
        {"D:\\missing\\*.*", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(FindAll(c.pattern), c.names) << cp1251::Cp1251ToUtf8(c.pattern);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA("D:\\wa\\winamp.ini", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fd.nFileSize, 8u);
    // Running out of matches does not close the search: the handle has to be closed once, and a
    // second close fails.
    EXPECT_FALSE(FindNextFileA(h, &fd));
    EXPECT_TRUE(FindClose(h));
    EXPECT_FALSE(FindClose(h));
}

}  // namespace
