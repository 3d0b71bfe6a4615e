// Finding, starting and installing the outside player: the launch steps in
// order, the settings file swap with its backup, the installer.
#include <memory>
#include <optional>

#include "platform/registry/registry.h"
#include "playback/MediaPlayer.h"
#include "playback/WinampSetup.h"
#include "tests/playback/winamp/fixture.h"

namespace winampside {
namespace {

// Runs the launch search, the settings swap and the installer against a throwaway drive folder, a
// test registry and a virtual clock. A test plants programs, registry values and settings files,
// takes a fresh media player from the fixture and then checks files, paths, message boxes and
// elapsed time. The window of a started player is served by this process: a stub program leaves a
// record file, and the next wait of the code under test turns that record into a fake player.
// Table tests call TearDown and SetUp by hand between cases, so both must leave nothing behind
// that a later search could find.
constexpr const char* kDiscIni = "[Winamp]\r\nvolume=200\r\n";
// TearDown removes Software\Microsoft under both the user and the machine root, which covers this
// key; a key planted elsewhere needs its own removal there.
constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// A null name sets the key's default value, which is where a shell open command is kept. A failed
// assertion leaves only this helper, not the calling test.
void SetString(HKEY root, const std::string& key, const char* name, const std::string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    // The size counts the closing zero, as REG_SZ data requires.
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(k);
}

// Removes a key with everything below it.
void DeleteTree(HKEY root, const std::string& key) {
    // A key that does not exist ends the call here, so TearDown can name keys that a test never
    // made.
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return;
    for (;;) {
        char name[256];
        // Reset on each round, because RegEnumKeyExA overwrites it with the length of the name it
        // returned.
        DWORD size = sizeof name;
        // The index stays 0: the child found is deleted before the next round, so the following
        // one moves into its place. Counting up would skip every second child.
        if (RegEnumKeyExA(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        DeleteTree(root, key + "\\" + name);
    }
    RegCloseKey(k);
    RegDeleteKeyA(root, key.c_str());
}

// The fixture keeps one host for the whole test, also across the TearDown and SetUp calls inside a
// loop, so its wait settings and its hook outlive a single case.
class SetupTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        WriteFile(DriveC() / "DISC" / "wa" / "winamp.ini", kDiscIni);
        // The disc's settings file is read-only, so the swap and the installer have to cope with a
        // source that cannot be written.
        fs::permissions(DriveC() / "DISC" / "wa" / "winamp.ini", fs::perms::owner_write, fs::perm_options::remove);
        started_ = fs::path(kernel::HomeDir()) / "started";
    }
    void TearDown() override {
        // Stops the fake player's server thread and takes its window away first; otherwise the
        // next case would find a player already running.
        player_.reset();
        DeleteTree(HKEY_CLASSES_ROOT, "Winamp.File");
        DeleteTree(HKEY_CURRENT_USER, "Software\\Microsoft");
        DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Microsoft");
        // Drops the extra drive letters, so a D: or E: folder from one case is not searched in the
        // next.
        unsetenv("VELLORA_DRIVES");
        // The record file goes too: the wait hook stays installed in the host, and a leftover
        // record would raise a player at the next case's first wait.
        for (const char* d : {"drive_c", "drive_d", "drive_e", "started"}) {
            std::error_code ec;
            // Access rights are given back before removal, since tests make files read-only. The
            // error code keeps a missing folder, or "started" being a plain file, from throwing.
            for (auto& e : fs::recursive_directory_iterator(fs::path(kernel::HomeDir()) / d, ec))
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(fs::path(kernel::HomeDir()) / d, ec);
        }
        HostTest::TearDown();
    }
    // A program at this host path that, once started, makes an outside
    // player's window appear (at the next wait of the code under test).
    void PlayerProgram(const fs::path& program) {
        WriteRecorder(program, started_);
        // A virtual wait of 500 ms then takes min(500, 50) = 50 ms of real time.
        host_.SetRealMs(50);  // the program gets real time to start
        host_.AfterSleep([this] {
            // The stub has no window itself; its record shows that it ran. The check on player_
            // keeps later waits from replacing the player.
            if (!player_ && fs::exists(started_)) player_ = std::make_unique<FakePlayer>();
        });
    }
    CMediaPlayer& Player() {
        // Destroys the previous media player, if one is left, before building the new one, so a
        // reference returned earlier is dead after this call.
        mp_.emplace();
        mp_->discRoot = "C:\\DISC";
        return *mp_;
    }

    fs::path started_;
    std::unique_ptr<FakePlayer> player_;
    std::optional<CMediaPlayer> mp_;
};

// Cases follow the search order. Each plants a player for one step, and earlier steps must find
// nothing usable, which is why the cases are fully cleaned up in between.
TEST_F(SetupTest, EachLaunchStepFindsItsPlayer) {
    fs::path home = kernel::HomeDir();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string winampPath;     // expected, cp1251
        std::string settingsPath;   // the replaced settings file; empty: none
        // Host folder of settingsPath; left empty, and not used, when no settings file is
        // replaced.
        fs::path settingsHost;
    } cases[] = {
        {"registered",
         [&] {
             PlayerProgram(DriveC() / "Игры" / "Winamp" / "winamp");
             SetString(HKEY_CLASSES_ROOT, "Winamp.File\\shell\\open\\command", nullptr,
                       "\"C:\\Игры\\Winamp\\winamp.exe\" \"%1\""_cp);
             // Also installed in the first fixed folder: never reached.
             WriteRecorder(DriveC() / "Program Files" / "Winamp" / "winamp", home / "not-started");
             WriteFile(DriveC() / "Program Files" / "Winamp" / "winamp.ini", "untouched");
         },
         "C:\\Игры\\Winamp\\winamp.exe"_cp, "C:\\Игры\\Winamp\\winamp.ini"_cp, DriveC() / "Игры" / "Winamp"},
        {"first fixed folder",
         [&] {
             PlayerProgram(DriveC() / "Program Files" / "Winamp" / "winamp");
             // Registered, but the command names no quoted path: skipped.
             SetString(HKEY_CLASSES_ROOT, "Winamp.File\\shell\\open\\command", nullptr,
                       "C:\\Program Files\\Winamp\\winamp.exe %1");
         },
         "C:\\Program Files\\Winamp\\winamp.exe", "C:\\Program Files\\Winamp\\winamp.ini",
         DriveC() / "Program Files" / "Winamp"},
        {"second fixed folder",
         [&] {
             // Maps the drive letter D: to a host folder; without it the second fixed folder would
             // have no drive to lie on.
             setenv("VELLORA_DRIVES", ("D=" + (home / "drive_d").string()).c_str(), 1);
             PlayerProgram(home / "drive_d" / "Program Files" / "Winamp" / "winamp");
         },
         "D:\\Program Files\\Winamp\\winamp.exe", "D:\\Program Files\\Winamp\\winamp.ini",
         home / "drive_d" / "Program Files" / "Winamp"},
        {"third fixed folder",
         [&] {
             setenv("VELLORA_DRIVES", ("E=" + (home / "drive_e").string()).c_str(), 1);
             PlayerProgram(home / "drive_e" / "Program Files" / "Winamp" / "winamp");
         },
         "E:\\Program Files\\Winamp\\winamp.exe", "E:\\Program Files\\Winamp\\winamp.ini",
         home / "drive_e" / "Program Files" / "Winamp"},
        {"Start-menu shortcut",
         [&] {
             PlayerProgram(DriveC() / "Tools" / "Winamp" / "winamp");
             SetString(HKEY_CURRENT_USER, kShellFolders, "Programs", "C:\\Главное меню\\Программы"_cp);
             // The shortcut is a text file holding the program's path. A player started this way
             // leaves both winampPath and winampIniPath empty, so no settings are swapped.
             WriteFile(DriveC() / "Главное меню" / "Программы" / "WinAmp" / "WinAmp.lnk",
                       "C:\\Tools\\Winamp\\winamp.exe\r\n");
         },
         "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        if (!c.settingsPath.empty()) WriteFile(c.settingsHost / "winamp.ini", "user's own");
        CMediaPlayer& mp = Player();
        EXPECT_EQ(mp.EnsureWinamp(), 1);
        ASSERT_TRUE(player_);
        // The fake player makes its window visible when built, so a hidden one shows that
        // EnsureWinamp hid it.
        EXPECT_FALSE(player_->Server().Visible());
        EXPECT_EQ(mp.winampPath, c.winampPath);
        EXPECT_EQ(mp.winampIniPath, c.settingsPath);
        if (!c.settingsPath.empty()) {
            EXPECT_EQ(ReadFile(c.settingsHost / "winamp.ini"), kDiscIni);
            EXPECT_EQ(ReadFile(c.settingsHost / "WINAMP_backup.ini"), "user's own");
        }
        EXPECT_TRUE(host_.MessageBoxes().empty());
        if (std::string(c.name) == "registered") {
            EXPECT_EQ(ReadFile(DriveC() / "Program Files" / "Winamp" / "winamp.ini"), "untouched");
            // The backup name is built in capitals, so both spellings of the folder are checked,
            // in case the host's file names are case-sensitive.
            EXPECT_FALSE(fs::exists(DriveC() / "PROGRAM FILES" / "WINAMP" / "WINAMP_backup.ini"));
            EXPECT_FALSE(fs::exists(DriveC() / "Program Files" / "Winamp" / "WINAMP_backup.ini"));
        }
        // Must come before TearDown, which deletes the files that the destructor restores.
        mp_.reset();  // restores the user's settings
        if (!c.settingsPath.empty()) {
            EXPECT_EQ(ReadFile(c.settingsHost / "winamp.ini"), "user's own");
        }
        TearDown();
        SetUp();
    }
}

// Times are exact on the virtual clock. An empty machine costs 500 ms, and so does a registration
// whose program is gone; a "Programs" value under either root brings it to 1000 even without a
// shortcut there.
TEST_F(SetupTest, NoPlayerAnywhere) {
    fs::path home = kernel::HomeDir();
    const std::string failed = "Не удалось запустить WinAmp! Запустите вручную, или перезапустите Vellora.";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::uint64_t waited;  // virtual milliseconds
        std::vector<std::string> boxes;
    } cases[] = {
        {"nothing", [] {}, 500, {}},
        {"registration without its program",
         [] { SetString(HKEY_CLASSES_ROOT, "Winamp.File\\shell\\open\\command", nullptr, "\"C:\\Gone\\winamp.exe\""); },
         500, {}},
        {"Start-menu folder without the shortcut",
         [] { SetString(HKEY_CURRENT_USER, kShellFolders, "Programs", "C:\\Menu"); }, 1000, {}},
        {"Start-menu folder of the machine",
         [] { SetString(HKEY_LOCAL_MACHINE, kShellFolders, "Programs", "C:\\Menu"); }, 1000, {}},
        {"Start-menu key without its value",
         [] { SetString(HKEY_CURRENT_USER, kShellFolders, "Desktop", "C:\\Desktop"); }, 500, {}},
        {"third fixed folder starts nothing",
         [&] {
             setenv("VELLORA_DRIVES", ("E=" + (home / "drive_e").string()).c_str(), 1);
             // This program runs but never opens a window, so the search waits 1500 ms in all and
             // reports failure. It is the only case expecting a box and stands last, as the host
             // is not rebuilt between cases.
             WriteFile(home / "drive_e" / "Program Files" / "Winamp" / "winamp", "#!/bin/sh\nexit 0\n", true);
         },
         500 + 500 + 500, {failed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        CMediaPlayer& mp = Player();
        auto start = host_.NowMs();
        EXPECT_EQ(mp.EnsureWinamp(), 0);
        EXPECT_EQ(host_.NowMs() - start, c.waited);
        EXPECT_EQ(BoxTexts(), c.boxes);
        TearDown();
        SetUp();
    }
}

// The whole path is put in capitals, Cyrillic included, and every ".INI" becomes "_backup.ini", in
// folder names too: D:\my.ini.files\Winamp.Ini turns into D:\MY.INI.FILES\WINAMP.INI and then
// D:\MY_backup.ini.FILES\WINAMP_backup.ini.
TEST_F(SetupTest, BackupName) {
    struct Case {
        std::string settings, backup;
    } cases[] = {
        {"C:\\Program Files\\Winamp\\winamp.ini", "C:\\PROGRAM FILES\\WINAMP\\WINAMP_backup.ini"},
        {"D:\\my.ini.files\\Winamp.Ini", "D:\\MY_backup.ini.FILES\\WINAMP_backup.ini"},
        {"C:\\Игры\\ёлка\\winamp.ini"_cp, "C:\\ИГРЫ\\ЁЛКА\\WINAMP_backup.ini"_cp},
    };
    for (const auto& c : cases) EXPECT_EQ(WinampBackupName(c.settings), c.backup);
}

// Two runs of the program: the first backup, the user's own settings, is the
// one that stays and comes back, also when the first run never restored
// (it was killed) and when the user's file is read-only.
TEST_F(SetupTest, TwoRunsKeepTheFirstBackup) {
    fs::path folder = DriveC() / "Program Files" / "Winamp";
    const std::string target = "C:\\Program Files\\Winamp\\winamp.ini";
    struct Case {
        bool firstRunRestores;
        bool readOnly;
    } cases[] = {{true, false}, {false, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstRunRestores << c.readOnly);
        WriteFile(folder / "winamp.ini", "user's own");
        if (c.readOnly) fs::permissions(folder / "winamp.ini", fs::perms::owner_write, fs::perm_options::remove);
        {
            CMediaPlayer& first = Player();
            first.InstallWinampIni("C:\\DISC\\wa\\winamp.ini", target);
            EXPECT_EQ(ReadFile(folder / "winamp.ini"), kDiscIni);
            // The destructor restores the file named here, so an empty path leaves the disc's
            // settings in place, as after a kill. The second run then meets the disc's file beside
            // the old backup; backing up again would lose the user's settings.
            if (!c.firstRunRestores) first.winampIniPath.clear();  // ends without its destructor's restore
            mp_.reset();
        }
        {
            CMediaPlayer& second = Player();
            second.InstallWinampIni("C:\\DISC\\wa\\winamp.ini", target);
            EXPECT_EQ(ReadFile(folder / "winamp.ini"), kDiscIni);
            // The second run has to remember the target as well, or its destructor would restore
            // nothing.
            EXPECT_EQ(second.winampIniPath, target);
            mp_.reset();
        }
        EXPECT_EQ(ReadFile(folder / "winamp.ini"), "user's own");
        // Restoring leaves the backup in place.
        EXPECT_EQ(ReadFile(folder / "WINAMP_backup.ini"), "user's own");
        TearDown();
        SetUp();
    }
}

// The first case cancels the folder dialog, the second picks the target. Both set useWinamp back
// to 1 and create the proposed folder; only the second copies files.
TEST_F(SetupTest, InstallerCopiesTheDiscFolderWhereChosen) {
    fs::path wa = DriveC() / "DISC" / "wa";
    WriteFile(wa / "winamp", "#!/bin/sh\n", true);
    WriteFile(wa / "Plugins" / "out_disk.dll", "plugin");
    WriteFile(fs::path(kernel::HomeDir()) / "outside" / "secret", "not for copying");
    // A link inside the disc folder that leads out of it; neither the link nor what it points to
    // may reach the target.
    fs::create_directory_symlink(fs::path(kernel::HomeDir()) / "outside", wa / "Outside");
    fs::path target = DriveC() / "Program Files" / "Winamp";
    struct Case {
        std::optional<std::string> answer;
        bool copied;
    } cases[] = {{std::nullopt, false}, {target.string(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copied);
        // Clears the folder, so its presence afterwards shows that this call made it, even when
        // the dialog is cancelled.
        fs::remove_all(DriveC() / "Program Files");
        host_.AnswerFolder(c.answer);
        CMediaPlayer& mp = Player();
        mp.useWinamp = 0;
        InstallWinampFromDisc(nullptr, "C:\\DISC", mp);
        EXPECT_EQ(mp.useWinamp, 1);
        const auto& asked = host_.Folders().back().params;
        EXPECT_EQ(asked.title, "Выберите, куда установить WinAmp");
        EXPECT_TRUE(asked.includeFiles);
        // It opens on the folder the search looks in, made for the purpose.
        EXPECT_EQ(asked.initial, target.string());
        EXPECT_TRUE(fs::is_directory(target));
        EXPECT_EQ(FileExists("C:\\Program Files\\Winamp\\winamp.exe"), c.copied ? 1 : 0);
        // ReadFile gives an empty string for a missing file, so the cancelled case expects "".
        EXPECT_EQ(ReadFile(target / "Plugins" / "out_disk.dll"), c.copied ? "plugin" : "");
        EXPECT_EQ(ReadFile(target / "winamp.ini"), c.copied ? kDiscIni : "");
        EXPECT_FALSE(fs::exists(target / "Outside"));
        if (c.copied) {
            auto program = kernel::ToHostPath("C:\\Program Files\\Winamp\\winamp.exe").value_or("");
            // The copy must keep the right to execute, or the installed player could not be
            // started.
            EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
        }
    }
}

#ifdef WINAMP_EXE
// The whole way with the real stand-in: installed from the disc into the
// first fixed folder, found and started hidden by the next search, with the
// disc's settings in place; closed again at the end.
TEST_F(SetupTest, InstalledCopyIsFoundByTheNextSearch) {
    fs::path wa = DriveC() / "DISC" / "wa";
    fs::copy_file(WINAMP_EXE, wa / "winamp");
    // No wait hook is set here, so the window found below can only come from the installed
    // program's own process.
    host_.SetRealMs(1000);  // the real process needs real time
    host_.AnswerFolder((DriveC() / "Program Files" / "Winamp").string());
    fs::create_directories(DriveC() / "Program Files" / "Winamp");
    CMediaPlayer& mp = Player();
    mp.useWinamp = 0;
    InstallWinampFromDisc(nullptr, "C:\\DISC", mp);
    EXPECT_EQ(mp.EnsureWinamp(), 1);
    EXPECT_EQ(mp.winampPath, "C:\\Program Files\\Winamp\\winamp.exe");
    HWND window = FindWindowA(WINAMP_WINDOW_CLASS, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(foreign::IsVisible(window));
    EXPECT_EQ(ReadFile(DriveC() / "Program Files" / "Winamp" / "winamp.ini"), kDiscIni);
    EXPECT_TRUE(host_.MessageBoxes().empty());
    // No test object holds this process, so it has to be closed by message; the wait after it
    // polls for up to 1000 x 10 ms, about 10 s, until the window is gone.
    SendMessageA(window, WM_COMMAND, WINAMP_COMMAND_CLOSE, 0);
    EXPECT_EQ(WaitForWindow(false), nullptr);
}
#endif

}  // namespace
}  // namespace winampside
