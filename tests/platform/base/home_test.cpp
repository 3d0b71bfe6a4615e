// The per-user folders from the environment: the home, the drive letters,
// the runtime folder with its private fallback and the cache folder.
#include "platform/base/home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using Env = std::vector<std::pair<const char*, std::optional<std::string>>>;

// Sets (or removes) the variables for the life of the object.
class ScopedEnv {
public:
    explicit ScopedEnv(const Env& vars) {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first, it->second->c_str(), 1);
            else
                unsetenv(it->first);
        }
    }

private:
    Env saved_;
};

std::string PasswdHome() {
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir && *pw->pw_dir ? pw->pw_dir : "/tmp";
}

std::string Scratch() {
    const char* base = std::getenv("VELLORA_TEST_TMP");
    std::string tmpl = std::string(base ? base : "/tmp") + "/home-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
}

TEST(Home, FollowsTheEnvironment) {
    const std::string passwd = PasswdHome() == "/" ? "" : PasswdHome();
    struct Case {
        std::optional<std::string> vellora, xdg, home;
        std::string expected;
    };
    const Case cases[] = {
        {"/v/", "/x", "/h", "/v"},                         // trailing slash dropped
        {"/v", std::nullopt, std::nullopt, "/v"},
        {"", "/x/", "/h", "/x/vellora"},                   // empty VELLORA_HOME is unset
        {std::nullopt, "relative/x", "/h", "/h/.config/vellora"},  // a relative XDG folder is ignored
        {std::nullopt, std::nullopt, "/h//", "/h/.config/vellora"},
        {std::nullopt, std::nullopt, "/", "/.config/vellora"},
        {std::nullopt, std::nullopt, std::nullopt, passwd + "/.config/vellora"},  // the password database
        {std::nullopt, "", "", passwd + "/.config/vellora"},
    };
    for (const Case& c : cases) {
        ScopedEnv env({{"VELLORA_HOME", c.vellora}, {"XDG_CONFIG_HOME", c.xdg}, {"HOME", c.home}});
        EXPECT_EQ(home::Dir(), c.expected) << c.vellora.value_or("-") << " " << c.xdg.value_or("-") << " "
                                           << c.home.value_or("-");
    }
}

TEST(Home, CacheFolderFollowsTheEnvironment) {
    const std::string passwd = PasswdHome() == "/" ? "" : PasswdHome();
    struct Case {
        std::optional<std::string> xdg, home;
        std::string expected;
    };
    const Case cases[] = {
        {"/x/", "/h", "/x"},
        {"relative/x", "/h//", "/h/.cache"},  // a relative XDG folder is ignored
        {std::nullopt, "/", "/.cache"},
        {std::nullopt, "relative", passwd + "/.cache"},  // the password database
        {"", "", passwd + "/.cache"},
    };
    for (const Case& c : cases) {
        ScopedEnv env({{"XDG_CACHE_HOME", c.xdg}, {"HOME", c.home}});
        EXPECT_EQ(home::CacheDir(), c.expected) << c.xdg.value_or("-") << " " << c.home.value_or("-");
    }
}

TEST(Home, DriveListForms) {
    using Drives = std::vector<std::pair<char, std::string>>;
    struct Case {
        std::optional<std::string> list;
        Drives expected;
    };
    const Case cases[] = {
        {std::nullopt, {{'C', "/v/drive_c"}, {'Z', "/"}}},
        {"D=/media/cdrom", {{'C', "/v/drive_c"}, {'D', "/media/cdrom"}, {'Z', "/"}}},
        {"d:=/media/cdrom/;E:=/mnt/books", {{'C', "/v/drive_c"}, {'D', "/media/cdrom"}, {'E', "/mnt/books"}, {'Z', "/"}}},
        {"D=/one;D=/two", {{'C', "/v/drive_c"}, {'D', "/two"}, {'Z', "/"}}},       // the later entry wins
        {"C=/elsewhere;Z:=/srv", {{'C', "/elsewhere"}, {'Z', "/srv"}}},           // also for C: and Z:
        {"E=relative;F=;G:/x;1=/x;;H:=/ok", {{'C', "/v/drive_c"}, {'H', "/ok"}, {'Z', "/"}}},  // malformed skipped
    };
    for (const Case& c : cases) {
        ScopedEnv env({{"VELLORA_HOME", "/v"}, {"VELLORA_DRIVES", c.list}});
        Drives got;
        for (const home::Drive& d : home::Drives()) got.emplace_back(d.letter, d.root);
        EXPECT_EQ(got, c.expected) << c.list.value_or("-");
    }
    ScopedEnv env({{"VELLORA_HOME", "/v"}, {"VELLORA_DRIVES", "D:=/media/cdrom"}});
    EXPECT_EQ(home::DriveRoot('d'), "/media/cdrom");
    EXPECT_EQ(home::DriveRoot('Q'), std::nullopt);
}

// Without a session's runtime folder the home's own run/ folder serves,
// private to this user and this home.
TEST(Home, RuntimeFolderFallback) {
    const std::string root = Scratch();
    struct Case {
        const char* name;
        std::function<void(const std::string& run)> prepare;
        bool usable;
    };
    const Case cases[] = {
        {"made", [](const std::string&) {}, true},
        {"opened to others", [](const std::string& run) { fs::create_directories(run), chmod(run.c_str(), 0777); }, true},
        {"a link", [&root](const std::string& run) {
             fs::create_directories(root + "/elsewhere");
             fs::create_directories(fs::path(run).parent_path());
             fs::create_directory_symlink(root + "/elsewhere", run);
         }, false},
        {"a file", [](const std::string& run) {
             fs::create_directories(fs::path(run).parent_path());
             std::ofstream(run) << "x";
         }, false},
        {"another user's", [](const std::string& run) {
             fs::create_directories(run);
             if (chown(run.c_str(), 65534, 65534) != 0) fs::remove(run);  // only root can give it away
         }, geteuid() != 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string homeDir = root + "/home" + std::to_string(n++);
        const std::string run = homeDir + "/run";
        c.prepare(run);
        ScopedEnv env({{"VELLORA_HOME", homeDir}, {"XDG_RUNTIME_DIR", std::nullopt}});
        EXPECT_EQ(home::RuntimeDir(), run);
        std::string why;
        EXPECT_EQ(home::EnsureRuntimeDir(&why), c.usable) << c.name << ": " << why;
        const char* set = std::getenv("XDG_RUNTIME_DIR");
        if (c.usable) {
            EXPECT_EQ(set ? std::string(set) : "", run) << c.name;
            struct stat st {};
            ASSERT_EQ(lstat(run.c_str(), &st), 0) << c.name;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
            EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
        } else {
            EXPECT_EQ(set, nullptr) << c.name;
            EXPECT_NE(why.find(run), std::string::npos) << why;
        }
    }
    // A session's folder is used as it is.
    ScopedEnv env({{"XDG_RUNTIME_DIR", root + "/session/"}});
    EXPECT_TRUE(home::EnsureRuntimeDir(nullptr));
    EXPECT_EQ(home::RuntimeDir(), root + "/session");
    EXPECT_FALSE(fs::exists(root + "/session"));
    fs::remove_all(root);
}

}  // namespace
