// ShellExecuteA against stub programs that record how they were started,
// and the folder chooser on the fake host.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/fake/fake_host.h"
#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"
#include "platform/shell/shell.h"
#include "platform/user/user.h"

namespace fs = std::filesystem;

namespace {

// Parent folders are created first because an output stream can't create them. The stream is a
// temporary, so the file is complete and closed before the permissions change and before a test
// can run it. Binary mode keeps line ends such as "\r\n" exactly as the test wrote them.
void WriteFile(const fs::path& p, const std::string& text, bool executable = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (executable) fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
}

// A stub that writes its working folder and arguments, one a line, into
// $RECORD_DIR/<name>.out (through a temporary file, so a reader never sees
// it half-written).
std::string Recorder(const std::string& name) {
    // The first recorded line is the working folder and each later line is one argument, so a
    // start with one argument gives two lines. $RECORD_DIR is left for the stub's own shell to
    // expand, and the rename happens within one folder, so the .out file appears complete or not
    // at all.
    return "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$RECORD_DIR/" + name +
           ".tmp\"\nmv \"$RECORD_DIR/" + name + ".tmp\" \"$RECORD_DIR/" + name + ".out\"\n";
}

class ShellTest : public ::testing::Test {
protected:
    // Both variables go into this process's environment so that the started stubs inherit them.
    // The test's bin folder comes first in PATH so its xdg-open hides a real one; /usr/bin and
    // /bin stay because the stub itself calls mv.
    void SetUp() override {
        home_ = kernel::HomeDir();
        drive_ = fs::path(home_) / "drive_c";
        records_ = fs::path(home_) / "records";
        fs::create_directories(records_);
        setenv("RECORD_DIR", records_.c_str(), 1);
        bin_ = fs::path(home_) / "bin";
        WriteFile(bin_ / "xdg-open", Recorder("xdg-open"), true);
        // The old value must be read before the next line overwrites it. std::getenv may return
        // null, which a std::string can't be built from.
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (bin_.string() + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

    // The lines a stub recorded; waits for the stub to end (bounded).
    std::vector<std::string> Recorded(const std::string& name) {
        fs::path out = records_ / (name + ".out");
        // At most 1000 waits of 10 ms, about ten seconds. If the file never appears, the stream
        // below fails to open and the result is an empty vector.
        for (int i = 0; i < 1000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> lines;
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // Several cases in one test reuse the same stub name, so the record has to go or the next
        // case would read this one instead of waiting for its own.
        fs::remove(out);
        return lines;
    }

    std::string home_, oldPath_;
    fs::path drive_, records_, bin_;
};

TEST_F(ShellTest, OpensAddressesAndDocumentsWithTheDesktop) {
    WriteFile(drive_ / "Docs" / "Справка.htm", "<html></html>");
    struct Case {
        std::string file;  // cp1251
        // Addresses must arrive unchanged, including their case and spaces. The document is asked
        // for in the wrong case and in cp1251, and must arrive as the UTF-8 host path with the
        // spelling it has on disk.
        std::string expected;
    } cases[] = {
        {"http://example.org/a b?x=1", "http://example.org/a b?x=1"},
        {"HTTPS://example.org/", "HTTPS://example.org/"},
        {"mailto:reader@example.org", "mailto:reader@example.org"},
        {"c:\\DOCS\\справка.HTM"_cp, (drive_ / "Docs" / "Справка.htm").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = ShellExecuteResult(ShellExecuteA(nullptr, "open", c.file.c_str(), nullptr, nullptr, SW_SHOW));
        // ShellExecute reports success as any value above 32; lower values are error codes.
        EXPECT_GT(r, 32);
        auto lines = Recorded("xdg-open");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], c.expected);
    }
}

TEST_F(ShellTest, StartsExecutablesDirectlyInTheirFolder) {
    // The file on disk has no extension while the cases ask for probe.exe, so the lookup has to
    // manage without the ".exe" as well as ignore case.
    fs::path tool = drive_ / "Program Files" / "Tool" / "probe";
    WriteFile(tool, Recorder("probe"), true);
    fs::create_directories(drive_ / "Work");
    // Shortcuts: a symbolic link, a text file with a Windows path, one with a
    // path relative to itself.
    fs::create_directories(drive_ / "Menu");
    fs::create_symlink(tool, drive_ / "Menu" / "Link.lnk");
    // The Windows line end checks that the "\r" isn't taken as part of the target path.
    WriteFile(drive_ / "Menu" / "Text.lnk", "C:\\Program Files\\Tool\\probe.exe\r\n");
    WriteFile(drive_ / "Menu" / "Relative.lnk", "../Program Files/Tool/probe\n");
    // Two steps: Chain.lnk names Text.lnk, which in turn names the program.
    WriteFile(drive_ / "Menu" / "Chain.lnk", "C:\\Menu\\Text.lnk\n");

    struct Case {
        const char* file;
        const char* parameters;
        // Both null and "" mean the program's own folder, not the shortcut's: Link.lnk lies in
        // Menu but its target must start in Tool.
        const char* directory;
        std::string cwd;
        // Parameters are split at spaces with quotes grouping and then dropped, so "C:\a b.mp3" is
        // one argument. No shell interprets them: "; rm -rf $HOME" arrives as four plain words
        // with $HOME unexpanded.
        std::vector<std::string> args;
    } cases[] = {
        {"C:\\Program Files\\Tool\\probe.exe", "/ADD \"C:\\a b.mp3\" x", nullptr, tool.parent_path().string(),
         {"/ADD", "C:\\a b.mp3", "x"}},
        {"C:\\PROGRAM FILES\\TOOL\\PROBE.EXE", nullptr, "C:\\Work", (drive_ / "Work").string(), {}},
        {"C:\\Menu\\Link.lnk", "; rm -rf $HOME", "", tool.parent_path().string(), {";", "rm", "-rf", "$HOME"}},
        {"C:\\Menu\\Text.lnk", nullptr, nullptr, tool.parent_path().string(), {}},
        {"C:\\Menu\\Relative.lnk", nullptr, nullptr, tool.parent_path().string(), {}},
        {"C:\\Menu\\Chain.lnk", nullptr, nullptr, tool.parent_path().string(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = ShellExecuteResult(ShellExecuteA(nullptr, "open", c.file, c.parameters, c.directory, SW_HIDE));
        EXPECT_GT(r, 32);
        auto lines = Recorded("probe");
        // Must stop the test here, since lines[0] and begin() + 1 below need at least one line.
        ASSERT_FALSE(lines.empty());
        // Both sides are resolved because the same folder may be spelled differently when symbolic
        // links lie on the way.
        EXPECT_EQ(fs::canonical(lines[0]), fs::canonical(c.cwd));
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.args);
    }
}

// A missing file on C: gives SE_ERR_FNF even when its folder is missing too. SE_ERR_PNF is for an
// unknown drive or a working folder that doesn't exist, and SE_ERR_NOASSOC for when nothing can
// open an existing document or an address.
TEST_F(ShellTest, FailuresGiveSmallCodes) {
    WriteFile(drive_ / "Docs" / "a.htm", "x");
    WriteFile(drive_ / "Menu" / "Dangling.lnk", "C:\\Nowhere\\x.exe\n");
    struct Case {
        const char* verb;
        const char* file;
        const char* directory;
        bool withDesktop;
        std::intptr_t code;
    } cases[] = {
        {"open", "C:\\Nowhere\\x.exe", nullptr, true, SE_ERR_FNF},
        {"open", "", nullptr, true, SE_ERR_FNF},
        {"open", "Q:\\x.htm", nullptr, true, SE_ERR_PNF},
        {"open", "C:\\Docs\\a.htm", "C:\\No Folder", true, SE_ERR_PNF},
        {"open", "C:\\Menu\\Dangling.lnk", nullptr, true, SE_ERR_FNF},
        {"open", "C:\\Docs\\a.htm", nullptr, false, SE_ERR_NOASSOC},
        {"open", "http://example.org/", nullptr, false, SE_ERR_NOASSOC},
        {"print", "C:\\Docs\\a.htm", nullptr, true, SE_ERR_NOASSOC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // PATH is set anew for each row, so one without a desktop doesn't affect the next. The
        // joined string is a temporary that lives until setenv returns, which is long enough
        // because setenv copies it.
        setenv("PATH", c.withDesktop ? (bin_.string() + ":/usr/bin:/bin").c_str() : "/nonexistent", 1);
        EXPECT_EQ(ShellExecuteResult(ShellExecuteA(nullptr, c.verb, c.file, nullptr, c.directory, SW_SHOW)), c.code);
    }
    // No row may reach the stub, not even "print", which runs with xdg-open available.
    EXPECT_FALSE(fs::exists(records_ / "xdg-open.out"));
}

class FolderChooserTest : public ::testing::Test {
protected:
    void SetUp() override { host::SetCurrent(&fake_); }
    // The user layer is reset while the fake is still the current host, and the pointer is cleared
    // before the fixture destroys fake_.
    void TearDown() override {
        user::ResetForTests();
        host::SetCurrent(nullptr);
    }
    host::fake::FakeHost fake_;
};

TEST_F(FolderChooserTest, ChosenFolderComesBackAsWindowsPath) {
    std::string drive = kernel::HomeDir() + "/drive_c";
    fs::create_directories(drive + "/Игры/Winamp");
    struct Case {
        std::optional<std::string> answer;
        UINT flags;
        const char* initial;
        std::string expectedPath;  // empty: cancelled
        // For the drive root both path and name are "C:\". After a cancel the name buffer must
        // still hold what the caller put there, "keep".
        std::string expectedName;
    } cases[] = {
        {drive + "/Игры/Winamp", BIF_BROWSEINCLUDEFILES, "C:\\Игры", "C:\\Игры\\Winamp"_cp, "Winamp"},
        {drive, 0, "", "C:\\", "C:\\"},
        {std::nullopt, BIF_BROWSEINCLUDEFILES, "keep", "", "keep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedPath);
        fake_.AnswerFolder(c.answer);
        char name[MAX_PATH] = {};
        std::string initial = cp1251::Utf8ToCp1251(c.initial);
        std::snprintf(name, sizeof name, "%s", initial.c_str());
        BROWSEINFOA info;
        info.pszDisplayName = name;
        // lpszTitle only points at the text, so the string needs a name that outlives the call.
        std::string title = "Выберите, куда установить WinAmp"_cp;
        info.lpszTitle = title.c_str();
        info.ulFlags = c.flags;
        LPITEMIDLIST item = SHBrowseForFolderA(&info);

        const auto& record = fake_.Folders().back();
        EXPECT_EQ(record.params.title, "Выберите, куда установить WinAmp");
        EXPECT_EQ(record.params.includeFiles, (c.flags & BIF_BROWSEINCLUDEFILES) != 0);
        // Only this row starts from a real folder; it must reach the host as a UTF-8 host path.
        if (std::string(c.initial) == "C:\\Игры") {
            EXPECT_EQ(record.params.initial, drive + "/Игры");
        }
        EXPECT_EQ(std::string(name), cp1251::Utf8ToCp1251(c.expectedName));
        if (c.expectedPath.empty()) {
            EXPECT_EQ(item, nullptr);
            continue;
        }
        ASSERT_NE(item, nullptr);
        char path[MAX_PATH] = {};
        EXPECT_TRUE(SHGetPathFromIDListA(item, path));
        EXPECT_EQ(std::string(path), c.expectedPath);
        IMalloc* malloc = nullptr;
        ASSERT_EQ(SHGetMalloc(&malloc), S_OK);
        // The caller owns the returned item and frees it through the shell's allocator, which must
        // therefore be released last.
        malloc->Free(item);
        malloc->Release();
    }
}

}  // namespace
