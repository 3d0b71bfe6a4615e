#include "standins/winamp/core.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using winamp::AddedFile;
using winamp::ResolvePath;
using winamp::VolumeFromSettings;

TEST(WinampCommandLine, FileAfterAdd) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> file;
    };
    const std::vector<Case> cases = {
        {{"/ADD", "D:\\Глава 01\\01 Пролог.mp3"}, "D:\\Глава 01\\01 Пролог.mp3"},
        {{"/ADD", "D:\\Глава", "01\\01", "Пролог.mp3"}, "D:\\Глава 01\\01 Пролог.mp3"},
        {{"/add", "\"D:\\a b.mp3\""}, "D:\\a b.mp3"},
        {{"/ADD", "\"D:\\a", "b.mp3\""}, "D:\\a b.mp3"},
        {{"-x", "/ADD", "/tmp/x.mp3"}, "/tmp/x.mp3"},
        {{"/ADD"}, std::nullopt},
        {{"/ADD", "\"\""}, std::nullopt},
        {{"D:\\x.mp3"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(AddedFile(c.args), c.file) << (c.args.empty() ? "" : c.args.back());
}

TEST(WinampPaths, DriveTableAndCaseInsensitiveComponents) {
    const char* tmp = std::getenv("VELLORA_TEST_TMP");
    fs::path root = fs::path(tmp ? tmp : "/tmp") / "winamp-paths";
    fs::remove_all(root);
    fs::create_directories(root / "disc" / "Глава 01");
    std::ofstream(root / "disc" / "Глава 01" / "01 Пролог.mp3") << "x";
    fs::create_directories(root / "home" / "drive_c" / "Music");
    setenv("VELLORA_HOME", (root / "home").c_str(), 1);
    setenv("VELLORA_DRIVES", ("d=" + (root / "disc").string() + ";E=/nowhere").c_str(), 1);
    const std::string disc = (root / "disc").string();

    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    const std::vector<Case> cases = {
        {"D:\\Глава 01\\01 Пролог.mp3", disc + "/Глава 01/01 Пролог.mp3"},
        {"d:\\ГЛАВА 01\\01 пРОЛОГ.MP3", disc + "/Глава 01/01 Пролог.mp3"},
        {"D:/глава 01//./01 пролог.mp3", disc + "/Глава 01/01 Пролог.mp3"},
        {"D:\\..\\..\\Глава 01\\..\\Глава 01", disc + "/Глава 01"},  // never above the drive
        {"D:\\missing\\Name.mp3", disc + "/missing/Name.mp3"},      // kept as written
        {"C:\\MUSIC", (root / "home" / "drive_c" / "Music").string()},
        {"Z:\\etc", "/etc"},
        {"Z:\\", "/"},
        {"E:\\a", "/nowhere/a"},
        {"Q:\\a", std::nullopt},
        {"/host/path.mp3", "/host/path.mp3"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolvePath(c.in), c.out) << c.in;
    EXPECT_EQ(ResolvePath("rel.mp3"), fs::current_path().string() + "/rel.mp3");
    unsetenv("VELLORA_DRIVES");
    fs::remove_all(root);
}

TEST(WinampSettings, VolumeOfTheWinampSection) {
    struct Case {
        const char* text;
        std::optional<int> volume;
    };
    const std::vector<Case> cases = {
        {"[Winamp]\r\nvolume=77\r\n", 77},
        {"[winamp]\nVolume = 0\n", 0},
        {"[Other]\nvolume=5\n[Winamp]\nx=1\nvolume=255", 255},
        {"[Other]\nvolume=5\n", std::nullopt},
        {"volume=5\n", std::nullopt},
        {"[Winamp]\nvolume=256\n", std::nullopt},
        {"[Winamp]\nvolume=-1\n", std::nullopt},
        {"[Winamp]\nvolume=12abc\n", std::nullopt},
        {"[Winamp]\n;volume=9\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(VolumeFromSettings(c.text), c.volume) << c.text;
}
