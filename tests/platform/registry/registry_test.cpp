/*
 * Tests the registry calls, and the profile functions built on them, against a real registry.reg
 * in the home folder. Most tests change values through the small helpers, save with Flush and then
 * call ResetForTesting, which drops the state in memory and loads the file again, so that later
 * reads prove what was saved. Others replace the file calls with failing ones, fork children that
 * use the same file, or edit the file directly. The fixture removes the file and its relatives
 * before and after each test.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/profile.h"
#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Opening for output empties an existing file but keeps the same file and its mode, which matters
// to the tests that set permissions or rewrite the registry in place.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        home = kernel::HomeDir();
        file = home + "/registry.reg";
        // The files must go before the reset, because the reset loads whatever registry.reg it
        // finds.
        Clean();
        registry::ResetForTesting();
    }
    void TearDown() override {
        // Brings the ordinary file calls back first, in case a test returned early with the
        // failing ones still installed.
        registry::SetFileOpsForTesting(nullptr);
        Clean();
        registry::ResetForTesting();
    }
    // Deletes everything in the home folder whose name starts with registry.reg, including files
    // set aside and temporaries. The tests therefore need a home whose registry nobody wants to
    // keep.
    void Clean() {
        for (const auto& e : fs::directory_iterator(home))
            if (e.path().filename().string().starts_with("registry.reg")) fs::remove(e.path());
    }
    // Lists the copies that loading an unreadable registry file has set aside.
    std::vector<std::string> Aside() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(home))
            if (e.path().filename().string().find(".corrupt-") != std::string::npos) names.push_back(e.path());
        return names;
    }
    // Lists temporary files; a finished save, good or failed, should leave none of its own.
    std::vector<std::string> Leftovers() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(home))
            if (e.path().filename().string().find(".tmp") != std::string::npos) names.push_back(e.path());
        return names;
    }
    std::string home, file;
};

// Opens the key if it exists and creates it if not. The caller owns the handle and must close it.
HKEY Create(HKEY root, const char* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    return key;
}
void SetText(HKEY root, const char* path, const char* name, const std::string& text) {
    HKEY key = Create(root, path);
    // The size counts the closing NUL, as REG_SZ data does: "12345" is stored as six bytes.
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}
void SetDword(HKEY root, const char* path, const char* name, DWORD v) {
    HKEY key = Create(root, path);
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
    RegCloseKey(key);
}
// Reads a value: "sz:<text>", "dword:<n>" or "missing".
std::string Get(HKEY root, const char* path, const char* name) {
    // Any failure reads as "missing": no such key, no such value, or data that does not fit the
    // 512 bytes. A null name asks for the key's default value. The handle is closed before the
    // result is looked at, so every way out after the open releases it.
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "missing";
    BYTE data[512];
    DWORD type = 0, size = sizeof data;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return "missing";
    if (type == REG_DWORD) {
        DWORD v;
        std::memcpy(&v, data, 4);
        return "dword:" + std::to_string(v);
    }
    return "sz:" + std::string(reinterpret_cast<const char*>(data));
}

TEST_F(Registry, ValuesSurviveTheFile) {
    struct Case {
        HKEY root;
        const char* path;
        const char* name;
        bool dword;
        std::string text;
        DWORD number;
    };
    // The rows cover what the text format must escape or encode: quotes, a backslash at the very
    // end, line breaks, and Cyrillic in key, name and text. They also cover the empty string, the
    // largest DWORD, and a null name, which is the default value and is written as "@".
    const Case cases[] = {
        {HKEY_CURRENT_USER, "Software\\Quillon\\Vellora", "Text", false, "plain", 0},
        {HKEY_CURRENT_USER, "Software\\Quillon\\Vellora", "Escapes", false, "C:\\path \"quoted\"\\", 0},
        {HKEY_CURRENT_USER, "Software\\Quillon\\Vellora", "Lines", false, "one\ntwo\r\nthree", 0},
        {HKEY_CURRENT_USER, "Software\\Quillon\\Закладки"_cp, "Глава"_cp, false, "Последние Ёё"_cp, 0},
        {HKEY_CURRENT_USER, "Software\\Quillon\\Vellora", "Empty", false, "", 0},
        {HKEY_CURRENT_USER, "Software\\Quillon\\Vellora", "Volume", true, "", 100},
        {HKEY_CURRENT_USER, "Software\\Quillon\\Vellora", "Big", true, "", 0xFFFFFFFFu},
        {HKEY_CLASSES_ROOT, "CLSID\\{0A1B}\\InprocServer32", nullptr, false, "D:\\orvoaudio.ax", 0},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Programs", false,
         "C:\\Start Menu\\Programs", 0},
    };
    for (const auto& c : cases)
        c.dword ? SetDword(c.root, c.path, c.name, c.number) : SetText(c.root, c.path, c.name, c.text);
    ASSERT_TRUE(registry::Flush());
    registry::ResetForTesting();
    for (const auto& c : cases) {
        std::string want = c.dword ? "dword:" + std::to_string(c.number) : "sz:" + c.text;
        EXPECT_EQ(Get(c.root, c.path, c.name), want) << (c.name ? c.name : "@");
        // The second read uses capitals for both key and name, with the CP1251 conversion, so
        // Cyrillic names must match without regard to case too.
        EXPECT_EQ(Get(c.root, cp1251::ToUpper(c.path).c_str(), c.name ? cp1251::ToUpper(c.name).c_str() : nullptr),
                  want);  // names match in any letter case
    }
    std::string text = ReadFile(file);
    EXPECT_TRUE(text.starts_with("REGEDIT4\n"));
    // The file holds UTF-8 although the calls take CP1251, and numbers are eight hexadecimal
    // digits, so 100 appears as 00000064.
    for (const char* line : {"[HKEY_CURRENT_USER\\Software\\Quillon\\Vellora]\n",
                             "\"Escapes\"=\"C:\\\\path \\\"quoted\\\"\\\\\"\n", "\"Volume\"=dword:00000064\n",
                             "\"Глава\"=\"Последние Ёё\"\n", "@=\"D:\\\\orvoaudio.ax\"\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(Registry, QueryBufferProtocol) {
    SetText(HKEY_CURRENT_USER, "Software\\T", "Name", "12345");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\t", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // With no data buffer the call only reports type and size: five characters and the NUL make 6.
    EXPECT_EQ(RegQueryValueExA(key, "name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(type, REG_SZ);
    char small[3];
    size = sizeof small;
    // A buffer that is too small gives ERROR_MORE_DATA and again the size needed, so a caller can
    // allocate and repeat the call.
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(RegQueryValueExA(key, "Other", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    HKEY none = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Missing", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A closed handle must be refused, not quietly accepted a second time.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    BYTE three[3] = {1, 2, 3};
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // A DWORD must be exactly four bytes long, and types other than text and DWORD are turned
    // away.
    EXPECT_EQ(RegSetValueExA(key, "Bad", 0, REG_DWORD, three, 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, "Bin", 0, 3 /* REG_BINARY */, three, 3), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST_F(Registry, KeysEnumerateAndDelete) {
    SetText(HKEY_CURRENT_USER, "Software\\E\\b", "x", "1");
    SetText(HKEY_CURRENT_USER, "Software\\E\\A", "y", "2");
    SetDword(HKEY_CURRENT_USER, "Software\\E\\A\\deep", "z", 3);
    HKEY e = Create(HKEY_CURRENT_USER, "Software\\E");
    std::vector<std::string> names;
    char name[64];
    for (DWORD i = 0;; ++i) {
        // The size is both input and output: the room in the buffer going in, the length without
        // the NUL coming out. It has to be set again on each turn, or a short name would shrink
        // the room for the next one.
        DWORD size = sizeof name;
        if (RegEnumKeyExA(e, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, size);
    }
    // The keys were made as "b" and then "A", so they come back sorted, each with the spelling it
    // was created with. "deep" is absent because only direct subkeys are listed.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(RegDeleteKeyA(e, "a"), ERROR_ACCESS_DENIED);  // has a subkey
    EXPECT_EQ(RegDeleteKeyA(e, "A\\DEEP"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(e, "A"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(e, "A"), ERROR_FILE_NOT_FOUND);
    // The key was created as "b", so this opens the existing one, and the value "x" is found in
    // it.
    HKEY b = Create(e, "B");
    DWORD size = sizeof name, type = 0, dsize = 0;
    // The null data pointer means that only the name, type and size are wanted.
    EXPECT_EQ(RegEnumValueA(b, 0, name, &size, nullptr, &type, nullptr, &dsize), ERROR_SUCCESS);
    EXPECT_EQ(std::string(name), "x");
    EXPECT_EQ(RegEnumValueA(b, 1, name, &size, nullptr, &type, nullptr, &dsize), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegDeleteValueA(b, "X"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(b, "X"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(b);
    RegCloseKey(e);
    ASSERT_TRUE(registry::Flush());
    registry::ResetForTesting();
    EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\E\\A\\deep", "z"), "missing");
    EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\E\\b", "x"), "missing");
    HKEY still = nullptr;
    // Removing its last value does not remove a key: the empty key must also survive the save and
    // reload.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\E\\B", 0, KEY_READ, &still), ERROR_SUCCESS);
    RegCloseKey(still);
}

// The profile functions put "Software", the key given, the application name and the section one
// after another below HKEY_CURRENT_USER. Since the key given is itself a full path, the hive name
// appears twice in the saved file, and the check on the file text below fixes that layout.
TEST_F(Registry, ProfileUsesTheFrameworksKeyPath) {
    const char* regKey = "HKEY_CURRENT_USER\\Software\\Quillon\\Vellora";
    const char* app = "vellora.INI";
    EXPECT_EQ(profile::GetString(regKey, app, "QZ-MP3-417_LastUsed", "Chapter", "none"), "none");
    EXPECT_EQ(profile::GetInt(regKey, app, "QZ-MP3-417_LastUsed", "Volume", 100), 100);
    EXPECT_TRUE(profile::WriteString(regKey, app, "QZ-MP3-417_LastUsed", "Chapter", "Глава 1"_cp));
    EXPECT_TRUE(profile::WriteInt(regKey, app, "QZ-MP3-417_LastUsed", "Position", -5));
    EXPECT_TRUE(profile::WriteString(regKey, app, "VelloraWnd", "X", "42"));
    EXPECT_TRUE(profile::WriteString(regKey, app, "VelloraWnd", "Y", "left"));
    ASSERT_TRUE(registry::Flush());
    registry::ResetForTesting();
    EXPECT_EQ(profile::GetString(regKey, app, "QZ-MP3-417_LastUsed", "chapter", "none"), "Глава 1"_cp);
    // The number is stored as an unsigned DWORD: -5 becomes 4294967291, which is fffffffb in the
    // file, and must be read back as -5.
    EXPECT_EQ(profile::GetInt(regKey, app, "QZ-MP3-417_LastUsed", "Position", 100), -5);
    EXPECT_EQ(profile::GetInt(regKey, app, "VelloraWnd", "X", 0), 42);   // a text read as a number
    EXPECT_EQ(profile::GetInt(regKey, app, "VelloraWnd", "Y", 7), 7);    // not a number: the default
    EXPECT_EQ(profile::GetString(regKey, app, "QZ-MP3-417_Bookmarks", "Bookmark0", ""), "");
    EXPECT_NE(ReadFile(file).find("[HKEY_CURRENT_USER\\Software\\HKEY_CURRENT_USER\\Software\\Quillon\\Vellora\\"
                                  "vellora.INI\\QZ-MP3-417_LastUsed]\n\"Chapter\"=\"Глава 1\"\n"
                                  "\"Position\"=dword:fffffffb\n"),
              std::string::npos)
        << ReadFile(file);
    // A null text deletes the entry, so the next read falls back to its default of 9.
    EXPECT_TRUE(profile::WriteString(regKey, app, "VelloraWnd", "X", nullptr));
    EXPECT_EQ(profile::GetInt(regKey, app, "VelloraWnd", "X", 9), 9);
    std::string self = fs::read_symlink("/proc/self/exe").filename();
    EXPECT_EQ(profile::DefaultProfileName(), self + ".INI");
}

// Fails the N-th file call of a save.
int g_countdown = 0;
// True on exactly one call, the one that brings the counter to zero. With a start of 3 the third
// file call fails; later calls count on below zero and go through, so the clean-up after a failure
// runs on working calls.
bool Tick() { return --g_countdown == 0; }
int FailingOpen(const char* p, int f, mode_t m) { return Tick() ? (errno = EIO, -1) : ::open(p, f, m); }
ssize_t FailingRead(int fd, void* b, std::size_t n) { return Tick() ? (errno = EIO, -1) : ::read(fd, b, n); }
ssize_t FailingWrite(int fd, const void* b, std::size_t n) { return Tick() ? (errno = ENOSPC, -1) : ::write(fd, b, n); }
int FailingFsync(int fd) { return Tick() ? (errno = EIO, -1) : ::fsync(fd); }
// The descriptor is really closed even when failure is reported, so that none leaks during the
// loop. errno is set afterwards, because the close may change it.
int FailingClose(int fd) {
    if (Tick()) {
        ::close(fd);
        errno = EIO;
        return -1;
    }
    return ::close(fd);
}
int FailingRename(const char* a, const char* b) { return Tick() ? (errno = EIO, -1) : ::rename(a, b); }
int FailingFlock(int fd, int op) { return Tick() ? (errno = ENOLCK, -1) : ::flock(fd, op); }
// The entries are matched by position, so their order must follow the fields of FileOps.
const registry::FileOps kFailing = {FailingOpen, FailingRead, FailingWrite, FailingFsync,
                                    FailingClose, FailingRename, FailingFlock};

TEST_F(Registry, FailedSaveLeavesTheOldOrTheNewFile) {
    SetText(HKEY_CURRENT_USER, "Software\\Q", "Old", "kept");
    ASSERT_TRUE(registry::Flush());
    const std::string old = ReadFile(file);
    int failedSaves = 0;
    // Round n makes the n-th file call of a save fail, so each step of the save gets its turn
    // without the test knowing what the steps are. The loop ends with the first save that finishes
    // before its n-th call.
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 100) << "a save that never ends";
        // Every round starts the same way: the old file on disk, state loaded from it, and one
        // change waiting to be saved.
        WriteFile(file, old);
        registry::ResetForTesting();
        SetText(HKEY_CURRENT_USER, "Software\\Q", "New", "value");
        testing::internal::CaptureStderr();
        // The counter is set after all preparation, so only the file calls made by Flush are
        // counted.
        g_countdown = n;
        registry::SetFileOpsForTesting(&kFailing);
        bool saved = registry::Flush();
        registry::SetFileOpsForTesting(nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        std::string now = ReadFile(file);
        EXPECT_TRUE(Leftovers().empty()) << "call " << n;
        if (!saved) {
            ++failedSaves;
            // A save that reports failure must leave the old bytes untouched. The second Flush
            // below runs on ordinary calls and proves that the change was not lost.
            EXPECT_EQ(now, old) << "call " << n;
            EXPECT_NE(err.find("registry: cannot save"), std::string::npos) << err;
            ASSERT_TRUE(registry::Flush()) << "the changes stay pending after a failed save";
            EXPECT_NE(ReadFile(file).find("\"New\"=\"value\""), std::string::npos);
            continue;
        }
        // Reached when the save succeeded, perhaps in spite of a failed call that it could do
        // without; the file must then hold the old and the new value together.
        EXPECT_NE(now.find("\"New\"=\"value\""), std::string::npos) << "call " << n;
        EXPECT_NE(now.find("\"Old\"=\"kept\""), std::string::npos);
        // If a save made ten calls, say, round 11 would leave the counter at 1, which shows that
        // no call was left to fail.
        if (g_countdown > 0) break;  // the save made fewer than n calls: every step was covered
    }
    EXPECT_GE(failedSaves, 8);  // lock, read, create, write, fsync, close, rename ... each failed once
}

// GCC 12 at -O3 reports a false overlap inside std::string's operator+
// with a literal (a known GCC 12 false positive); the code is correct.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST_F(Registry, TwoProcessesKeepEachOthersKeys) {
    // This change is made before the fork and not flushed, so the parent's own save has to combine
    // it with whatever the children have written by then.
    SetText(HKEY_CURRENT_USER, "Software\\Parent", "mine", "unsaved until the children end");
    std::vector<pid_t> children;
    for (int k = 0; k < 2; ++k) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Drops the parent's unsaved change, which the child inherited, so that each child
            // writes only its own key.
            registry::ResetForTesting();
            bool ok = true;
            for (int i = 0; i < 20; ++i) {
                std::string key = "Software\\Child" + std::to_string(k);
                SetDword(HKEY_CURRENT_USER, key.c_str(), ("v" + std::to_string(i)).c_str(), static_cast<DWORD>(i));
                // Flush stands first, so it still runs after an earlier save has failed.
                ok = registry::Flush() && ok;
            }
            // _exit skips the exit handlers, so the result depends on the explicit saves alone.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The children's saves show without a reset; ours merges over them.
    EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Child1", "v19"), "dword:19");
    // Each child rewrote the shared file up to 20 times. The checks after this save look for all
    // 40 of their values as well as the parent's, so a save that wrote only its own view of the
    // registry would fail here.
    ASSERT_TRUE(registry::Flush());
    registry::ResetForTesting();
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 20; ++i) {
            std::string key = "Software\\Child" + std::to_string(k);
            EXPECT_EQ(Get(HKEY_CURRENT_USER, key.c_str(), ("v" + std::to_string(i)).c_str()),
                      "dword:" + std::to_string(i));
        }
    EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Parent", "mine"), "sz:unsaved until the children end");
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST_F(Registry, PendingWritesAreSavedAtExit) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        registry::ResetForTesting();
        SetText(HKEY_CURRENT_USER, "Software\\AtExit", "v", "saved");
        // std::exit, unlike _exit, runs the exit handlers, and they are what this test is about.
        std::exit(0);  // no Flush: the exit handler saves
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\AtExit", "v"), "sz:saved");

    // A forked child that exits does not save the changes it inherited.
    SetText(HKEY_CURRENT_USER, "Software\\AtExit", "parent", "pending");
    pid = fork();
    ASSERT_GE(pid, 0);
    // There is no reset this time, so the child exits with the parent's pending change still in
    // its memory. The file must not contain it afterwards.
    if (pid == 0) std::exit(0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(ReadFile(file).find("pending"), std::string::npos);
}

TEST_F(Registry, UnreadableFileIsKeptAsideAndReported) {
    struct Case {
        std::string text;
        std::string report;
    };
    const Case cases[] = {
        {"garbage\n", "line 1:"},
        {"REGEDIT4\n\n\"x\"=\"y\"\n", "line 3:"},
        {"REGEDIT4\n[HKEY_NOWHERE\\x]\n", "line 2: unknown hive"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"a\"=hex:01,02\n", "line 3:"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"a\"=\"open\n", "line 3:"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"a\"=\"bad \\q escape\"\n", "line 3: unknown escape"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"a\"=dword:123456789\n", "line 3:"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\x\n", "line 2:"},
    };
    for (const auto& c : cases) {
        Clean();
        WriteFile(file, c.text);
        testing::internal::CaptureStderr();
        // The file is parsed during the reset, which is why stderr is captured around this call.
        registry::ResetForTesting();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("registry: " + c.report), std::string::npos) << err;
        auto aside = Aside();
        ASSERT_EQ(aside.size(), 1u) << c.text;
        EXPECT_EQ(ReadFile(aside[0]), c.text);
        // Nothing is taken from a file that fails to parse, not even a key that stood before the
        // bad line.
        EXPECT_EQ(Get(HKEY_CURRENT_USER, "x", "a"), "missing");
        // Work goes on with an empty registry: the next save creates a new file, and the copy set
        // aside keeps its exact bytes.
        SetText(HKEY_CURRENT_USER, "Software\\After", "v", "1");
        ASSERT_TRUE(registry::Flush());
        EXPECT_EQ(ReadFile(aside[0]), c.text);
        EXPECT_NE(ReadFile(file).find("[HKEY_CURRENT_USER\\Software\\After]"), std::string::npos);
    }
    // Readable variations are not corrupt: CR LF, a BOM, comments, an empty file.
    for (std::string ok : {std::string("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\x]\r\n\"a\"=\"1\"\r\n"),
                           std::string("\xEF\xBB\xBFREGEDIT4\n; note\n[hkey_current_user\\x]\n\"a\"=\"1\"\n"),
                           std::string("")}) {
        Clean();
        WriteFile(file, ok);
        registry::ResetForTesting();
        EXPECT_TRUE(Aside().empty());
        // An empty file counts as a registry with no keys, so it gives "missing" without being set
        // aside.
        EXPECT_EQ(Get(HKEY_CURRENT_USER, "x", "a"), ok.empty() ? "missing" : "sz:1");
    }
}

TEST_F(Registry, SaveWritesThroughNoPlantedLink) {
    // Links at the names a save once used, pointing at a file outside the
    // registry's own; the target is never written and the file stays a file.
    const std::string victim = home + "/victim";
    WriteFile(victim, "untouched");
    // The links themselves begin with registry.reg, so the fixture's clean-up removes them.
    for (std::string planted : {file + ".tmp-" + std::to_string(getpid()), file + ".tmp"})
        ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    SetText(HKEY_CURRENT_USER, "Software\\Link", "v", "saved");
    ASSERT_TRUE(registry::Flush());
    EXPECT_EQ(ReadFile(victim), "untouched");
    struct stat st {};
    // lstat looks at the name itself and does not follow a link, so a registry.reg that had become
    // a link would show here.
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(ReadFile(file).find("\"v\"=\"saved\""), std::string::npos);
    // This name does not begin with registry.reg, so Clean would leave it behind.
    fs::remove(victim);
}

TEST_F(Registry, PlacesOthersCanWriteAreRefusedAndTheStateKept) {
    struct Case {
        const char* what;
        mode_t homeMode, fileMode;
    };
    // Each row makes one place too open, the home folder or the file, and leaves the other
    // private, so a refusal can have only that one cause.
    const Case cases[] = {
        {"a home writable by everyone", 0777, 0600},
        {"a home writable by the group", 0770, 0600},
        {"a registry file writable by everyone", 0700, 0666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clean();
        WriteFile(file, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Safe]\n\"old\"=\"1\"\n");
        registry::ResetForTesting();
        const std::string before = ReadFile(file);
        // The modes change only after the file has been loaded, so what is refused here is the
        // save and not the first read.
        ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
        ASSERT_EQ(chmod(home.c_str(), c.homeMode), 0);
        SetText(HKEY_CURRENT_USER, "Software\\Safe", "new", "2");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(registry::Flush());
        EXPECT_FALSE(registry::Flush());  // at window close, then at exit: still one line
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("writable by other users"), std::string::npos) << err;
        EXPECT_EQ(ReadFile(file), before);
        EXPECT_TRUE(Leftovers().empty());
        EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Safe", "new"), "sz:2");  // kept in memory
        ASSERT_EQ(chmod(home.c_str(), 0700), 0);
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        // Once the modes are private again, the same pending change is saved with no further call
        // to set it, next to the value that was already in the file.
        ASSERT_TRUE(registry::Flush());
        EXPECT_NE(ReadFile(file).find("\"new\"=\"2\""), std::string::npos);
        EXPECT_NE(ReadFile(file).find("\"old\"=\"1\""), std::string::npos);
    }
}

// Every way another program can change the file shows at the next read,
// with no reset between; also after a forked child has read the registry.
TEST_F(Registry, ChangesByOthersShowAtTheNextRead) {
    const std::string kKey = "[HKEY_CURRENT_USER\\Software\\Outside]\n";
    auto fileWith = [&](const std::string& value) { return "REGEDIT4\n\n" + kKey + "\"v\"=\"" + value + "\"\n"; };
    // Forks a child that does nothing but read the value, and waits for it. The parent's next read
    // must still notice the change, even though a child got to it first.
    auto childReads = [] {
        pid_t pid = fork();
        if (pid == 0) _exit(Get(HKEY_CURRENT_USER, "Software\\Outside", "v") == "missing" ? 1 : 0);
        int status = 0;
        waitpid(pid, &status, 0);
    };
    struct Case {
        const char* how;
        std::function<void()> change;
        std::string want;
    };
    const Case cases[] = {
        {"rewritten in place", [&] { WriteFile(file, fileWith("rewritten, longer")); }, "sz:rewritten, longer"},
        {"a new file renamed over it",
         [&] {
             // The rename puts a different file under the same name, so watching only the file
             // that was open before would miss it.
             WriteFile(file + ".other", fileWith("renamed"));
             fs::rename(file + ".other", file);
         },
         "sz:renamed"},
        {"removed", [&] { fs::remove(file); }, "missing"},
        {"rewritten, then a child reads",
         [&] {
             WriteFile(file, fileWith("seen by the parent too"));
             childReads();
         },
         "sz:seen by the parent too"},
        {"saved by a child",
         [&] {
             pid_t pid = fork();
             if (pid == 0) {
                 // The child starts from the file and not from the state it inherited, then saves
                 // through the normal path.
                 registry::ResetForTesting();
                 SetText(HKEY_CURRENT_USER, "Software\\Outside", "v", "from the child");
                 _exit(registry::Flush() ? 0 : 1);
             }
             waitpid(pid, nullptr, 0);
         },
         "sz:from the child"},
    };
    for (const auto& c : cases) {
        WriteFile(file, fileWith("before"));
        registry::ResetForTesting();
        ASSERT_EQ(Get(HKEY_CURRENT_USER, "Software\\Outside", "v"), "sz:before") << c.how;
        // The repeated read covers the case where nothing has changed in between; the value must
        // stay the same.
        EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Outside", "v"), "sz:before") << c.how;
        c.change();
        EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Outside", "v"), c.want) << c.how;
    }
}

TEST_F(Registry, TemporariesOfDeadProcessesAreRemovedAtTheNextSave) {
    pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    // Once the child has been waited for, its id no longer belongs to a process. The parent of the
    // test program supplies the id of one that is still running.
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string d = std::to_string(dead), live = std::to_string(getppid());
    // The flag says whether the file should outlast the save. Only a name that has the form a save
    // makes and carries the id of an ended process may be removed.
    const std::vector<std::pair<std::string, bool>> names = {
        {file + ".tmp-" + d, false},                      // the older name
        {file + ".tmp-" + d + "-0123456789abcdef", false},
        {file + ".tmp-" + live + "-0123456789abcdef", true},  // its process still runs
        {file + ".tmp-notes", true},                          // not a name the save makes
    };
    for (const auto& [name, kept] : names) WriteFile(name, "partial");
    SetText(HKEY_CURRENT_USER, "Software\\Debris", "v", "1");
    ASSERT_TRUE(registry::Flush());
    for (const auto& [name, kept] : names) EXPECT_EQ(fs::exists(name), kept) << name;
}

}  // namespace
