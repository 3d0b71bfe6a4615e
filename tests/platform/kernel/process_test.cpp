/*
 * Checks how the kernel layer splits and quotes command lines, and how CreateProcessA and WinExec
 * find, start, report on and reap programs. The command-line tests are plain string checks; the
 * others use a fixture that fills a scratch folder with copies of one small child program and
 * points the system folder, PATH and the D: drive at it. A started child writes what it received
 * to the file named by KERNEL_CHILD_OUT, so a test sets that variable before the start, waits, and
 * only then parses the report. The path in the report tells which copy ran.
 */
#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/kernel/fixture.h"

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, SplitsAsTheCRunTimeDoes) {
    struct Case {
        std::string line;
        Args args;
    };
    // Mind the C++ escapes when adding cases: the 2n+1 line holds three real backslashes and a
    // quote, which give one backslash and a literal quote. With two backslashes and a quote, one
    // backslash remains and the quote opens a quoted part. An empty pair of quotes counts as an
    // argument, while an empty or blank line gives none.
    const Case cases[] = {
        {"Regsvr32.exe /s D:\\orvoaudio.ax", {"Regsvr32.exe", "/s", "D:\\orvoaudio.ax"}},
        {"\"C:\\Program Files\\Winamp\\winamp.exe\" /ADD \"D:\\Глава 1\\01.mp3\""_cp,
         {"C:\\Program Files\\Winamp\\winamp.exe", "/ADD", "D:\\Глава 1\\01.mp3"_cp}},
        {"  prog   a\tb  ", {"prog", "a", "b"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog a\\\\b \\\\server", {"prog", "a\\\\b", "\\\\server"}},  // backslashes alone are literal
        {"prog \"a\\\"b\"", {"prog", "a\"b"}},                           // \" is a quote
        {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},                       // 2n backslashes + quote
        {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},                          // 2n+1 backslashes + quote
        {"prog \"\"", {"prog", ""}},
        {"prog \"a\"\"b\"", {"prog", "a\"b"}},  // "" inside quotes
        {"prog ab\"c d\"e", {"prog", "abc de"}},
        {"prog \"open", {"prog", "open"}},
        {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},  // the program name keeps its backslashes
        {"\"a b\"c d", {"a bc", "d"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(kernel::SplitCommandLine(c.line), c.args) << c.line;
}

TEST(CommandLine, QuotedArgumentsComeBackUnchanged) {
    for (std::string arg : {std::string("D:\\orvoaudio.ax"), std::string("Z:\\TMP\\A\"B\\ORVOAUDIO.AX"),
                            std::string("a b"), std::string(""), std::string("ends\\"), std::string("ends\\\""),
                            std::string("\\\\server\\x"), std::string("$(touch x);`id`|&<>*?"),
                            std::string("line\nbreak\ttab"), std::string("\"\"")}) {
        // The quoted text goes third, behind a plain program name, because the first word follows
        // its own backslash rule. A count of exactly three shows that blanks, line breaks and the
        // empty string neither split nor lose the argument.
        auto args = kernel::SplitCommandLine("Regsvr32.exe /s " + kernel::QuoteArgument(arg));
        ASSERT_EQ(args.size(), 3u) << arg;
        EXPECT_EQ(args[2], arg);
    }
}

// Polls up to 2000 times with 5 ms between, so about ten seconds in all, and returns as soon as
// the condition holds. The check after the loop catches a condition that came true during the last
// pause.
bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        usleep(5000);
    }
    return done();
}

// Children of this process that have ended but were not waited for.
int Zombies() {
    int count = 0;
    DIR* d = opendir("/proc");
    while (dirent* e = readdir(d)) {
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        auto close = stat.rfind(')');
        // The "." entry of the folder leads to /proc/stat, which describes the whole system and
        // has no bracketed name on its first line.
        if (close == std::string::npos) continue;
        // The program name stands in brackets and may hold blanks or brackets itself, so fields
        // are counted from the last ')'. From "12 (a) b) Z 7" this leaves "Z 7": the state, then
        // the parent's id.
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == getpid() && state == 'Z') ++count;
    }
    closedir(d);
    return count;
}

struct Result {
    std::string exe, cwd, tag;
    Args args;
};

// Keeps the scratch tree and the three environment overrides for one test. The overrides are
// optionals because their values depend on the root, which is known only in SetUp.
class Processes : public ::testing::Test {
protected:
    void SetUp() override {
        root = ktest::MakeScratch();
        // This is the folder of the test program, not the program itself; kernel_child must have
        // been built into the same folder.
        self = fs::read_symlink("/proc/self/exe").parent_path();
        child = self + "/kernel_child";
        // Each entry becomes a copy of the child. The last one is there only so that its folder
        // with a Cyrillic name exists.
        for (const char* place : {"/sys/regsvr32", "/sys/kernel_child", "/path/onlyinpath", "/disc/Tools Dir/tool",
                                  "/disc/Глава 1/.keep"}) {
            fs::create_directories(fs::path(root + place).parent_path());
            fs::copy_file(child, root + place);
        }
        sys.emplace("VELLORA_SYSTEM_DIR", root + "/sys");
        // The scratch folder goes before the inherited PATH, so the copy there is met first and
        // ordinary programs can still be found.
        path.emplace("PATH", root + "/path:" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin"));
        drives.emplace("VELLORA_DRIVES", "D=" + root + "/disc");
    }
    void TearDown() override {
        drives.reset();
        path.reset();
        sys.reset();
        fs::remove_all(root);
    }
    // Runs a command line with CreateProcessA until the child ends.
    std::optional<Result> Run(const std::string& line, DWORD* exitCode = nullptr, const char* dir = nullptr) {
        // A fresh name for each run keeps the report of an earlier child from being read as this
        // one's.
        std::string out = root + "/out-" + std::to_string(++runs);
        ktest::ScopedEnv env("KERNEL_CHILD_OUT", out);
        // CreateProcessA takes the command line as a writable buffer, so it gets a copy.
        std::string buffer = line;
        STARTUPINFOA si;
        si.cb = sizeof si;
        PROCESS_INFORMATION pi;
        if (!CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, dir, &si, &pi))
            return std::nullopt;
        DWORD code = STILL_ACTIVE;
        // An exit code equal to STILL_ACTIVE would look like a child that never ends, so children
        // must exit with other codes.
        EXPECT_TRUE(WaitUntil([&] { return GetExitCodeProcess(pi.hProcess, &code) && code != STILL_ACTIVE; }));
        EXPECT_TRUE(CloseHandle(pi.hProcess));
        EXPECT_TRUE(CloseHandle(pi.hThread));
        if (exitCode) *exitCode = code;
        return Parse(out);
    }
    // Gives no result when the child wrote no report. The report is read line by line, so an
    // argument that contains a line break would not come back whole.
    static std::optional<Result> Parse(const std::string& out) {
        std::ifstream in(out);
        if (!in) return std::nullopt;
        Result r;
        for (std::string l; std::getline(in, l);) {
            if (l.starts_with("exe=")) r.exe = l.substr(4);
            if (l.starts_with("cwd=")) r.cwd = l.substr(4);
            if (l.starts_with("tag=")) r.tag = l.substr(4);
            if (l.starts_with("arg=")) r.args.push_back(l.substr(4));
        }
        return r;
    }
    std::string root, self, child;
    int runs = 0;
    std::optional<ktest::ScopedEnv> sys, path, drives;
};

TEST_F(Processes, ProgramSearchOrder) {
    struct Case {
        std::string line;
        std::string exe;  // relative to root, or "self" for the test's own folder
        Args args;
    };
    // A copy of kernel_child also lies in the system folder, so the first two cases fail if that
    // folder is searched before the caller's own.
    const Case cases[] = {
        {"kernel_child.exe a", "self", {"a"}},              // the caller's folder first
        {"KERNEL_CHILD", "self", {}},                       // .exe is implied, any case
        {"Regsvr32.exe /s D:\\orvoaudio.ax", "/sys/regsvr32", {"/s", "D:\\orvoaudio.ax"}},  // system folder
        {"regsvr32 /s", "/sys/regsvr32", {"/s"}},
        {"OnlyInPath.exe", "/path/onlyinpath", {}},                                           // then PATH
        {"\"D:\\TOOLS DIR\\Tool.EXE\" \"two words\"", "/disc/Tools Dir/tool", {"two words"}},  // a Windows path
        {"D:\\Tools Dir\\tool.exe x y", "/disc/Tools Dir/tool", {"x", "y"}},  // unquoted, with a blank
    };
    for (const auto& c : cases) {
        auto r = Run(c.line);
        ASSERT_TRUE(r) << c.line;
        EXPECT_EQ(r->exe, c.exe == "self" ? child : root + c.exe) << c.line;
        EXPECT_EQ(r->args, c.args) << c.line;
    }
    // A named module is taken as it stands; the command line only gives the arguments.
    {
        std::string out = root + "/out-module";
        ktest::ScopedEnv env("KERNEL_CHILD_OUT", out);
        std::string line = "whatever.exe one \"two three\"";
        PROCESS_INFORMATION pi;
        ASSERT_TRUE(CreateProcessA("D:\\tools dir\\TOOL.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, nullptr, &pi));
        DWORD code = STILL_ACTIVE;
        EXPECT_TRUE(WaitUntil([&] { return GetExitCodeProcess(pi.hProcess, &code) && code != STILL_ACTIVE; }));
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        auto r = Parse(out);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->exe, root + "/disc/Tools Dir/tool");
        EXPECT_EQ(r->args, (Args{"one", "two three"}));
    }
    // No drive Q is mapped, and the empty line names no program. CreateProcessA returns false for
    // these, while WinExec returns the error code itself.
    for (const char* missing : {"nothing_here.exe", "D:\\missing.exe", "Q:\\x.exe", ""}) {
        std::string line = missing;
        EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr))
            << missing;
        EXPECT_EQ(WinExec(missing, SW_HIDE), static_cast<UINT>(ERROR_FILE_NOT_FOUND)) << missing;
    }
}

TEST_F(Processes, ChildGetsUtf8ArgumentsTheEnvironmentAndItsFolder) {
    ktest::ScopedEnv tag("KERNEL_CHILD_TAG", "inherited");
    DWORD code = 0;
    // The command line and folder go in as CP1251. The folder is given in capitals, yet the child
    // must report the real spelling on disk.
    auto r = Run("kernel_child \"D:\\Глава 1\\01.mp3\" --exit=7"_cp, &code, "D:\\ГЛАВА 1"_cp);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->args, (Args{"D:\\Глава 1\\01.mp3", "--exit=7"}));  // UTF-8, the Windows path as written
    EXPECT_EQ(r->tag, "inherited");
    EXPECT_EQ(r->cwd, root + "/disc/Глава 1");
    EXPECT_EQ(code, 7u);
    std::string line = "kernel_child";
    // The program exists here, so it is the missing start folder alone that makes the call fail.
    EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, "D:\\missing", nullptr,
                                nullptr));
}

TEST_F(Processes, StillActiveWhileRunningAndNoZombiesAfterwards) {
    std::string go = root + "/go", out = root + "/out-wait";
    ktest::ScopedEnv env("KERNEL_CHILD_OUT", out);
    // The child cannot end before the "go" file appears, short of its ten-second limit, so the
    // STILL_ACTIVE check below does not race with its exit.
    std::string line = "kernel_child --wait-for=" + go;
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // Closing the handle of a running child must not leave it a zombie later.
    EXPECT_TRUE(CloseHandle(pi.hProcess));
    EXPECT_TRUE(CloseHandle(pi.hThread));
    EXPECT_FALSE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_FALSE(CloseHandle(pi.hProcess));

    // WinExec gives no handle at all; its child is reaped too.
    std::string winOut = root + "/out-winexec";
    {
        // The first child already has its own copy of the environment, so this change reaches only
        // the child that WinExec starts.
        ktest::ScopedEnv env2("KERNEL_CHILD_OUT", winOut);
        EXPECT_GT(WinExec("Regsvr32.exe /s D:\\orvoaudio.ax", SW_HIDE), 31u);
    }
    ktest::WriteFile(go, "");
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(out) && fs::exists(winOut); }));
    // A report appears shortly before its writer exits, so reaping needs a wait of its own.
    EXPECT_TRUE(WaitUntil([] { return Zombies() == 0; }));
    auto r = Parse(winOut);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exe, root + "/sys/regsvr32");
    EXPECT_EQ(r->args, (Args{"/s", "D:\\orvoaudio.ax"}));
}

}  // namespace
