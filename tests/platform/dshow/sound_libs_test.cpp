// GStreamer and libmpg123 opened when the sound first needs them, the sound
// failing cleanly without them, and the player's own plugin registry. This
// program does not link GStreamer: what it calls goes through the player's
// tables. The cases that need a process of their own (nothing loaded yet,
// other libraries, another environment) run this program again.
#include <dirent.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/dshow_internal.h"
#include "platform/dshow/gst_registry.h"
#include "platform/kernel/kernel.h"
#include "platform/mci/mci.h"
#include "tests/platform/dshow/sound_fixtures.h"

extern char** environ;

namespace {

bool InChild() { return std::getenv("SOUND_LIBS_CHILD") != nullptr; }

// This program again, running the named test with changes to the
// environment ("NAME=value" sets, "-NAME" removes); its exit status.
int RunChild(const std::string& test, const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool changed = false;
        for (const std::string& c : changes)
            if (c == "-" + name || c.rfind(name + "=", 0) == 0) changed = true;
        if (!changed) env.push_back(entry);
    }
    for (const std::string& c : changes)
        if (c[0] != '-') env.push_back(c);
    env.push_back("SOUND_LIBS_CHILD=1");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=" + test;
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/" + library) != std::string::npos) return true;
    return false;
}

std::u16string Wide(const std::string& host) {
    std::string win = kernel::ToWindowsPath(host).value_or("");
    return std::u16string(win.begin(), win.end());
}

std::string LengthOf(const std::string& host, MCIERROR* error) {
    char reply[32] = {};
    std::string command = "status \"" + kernel::ToWindowsPath(host).value_or("") + "\" length";
    *error = mciSendStringA(command.c_str(), reply, sizeof reply, nullptr);
    return reply;
}

// Plays the file to its end in a new graph (at rate), or says what failed.
std::string PlayToEnd(const std::string& host, double rate = 1.0) {
    com::Ptr<IGraphBuilder> gb;
    if (CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, gb.OutVoid()) != S_OK)
        return "no graph";
    com::Ptr<IMediaSeeking> ms;
    com::Ptr<IMediaControl> mc;
    com::Ptr<IMediaEventEx> me;
    gb->QueryInterface(IID_IMediaSeeking, ms.OutVoid());
    gb->QueryInterface(IID_IMediaControl, mc.OutVoid());
    gb->QueryInterface(IID_IMediaEventEx, me.OutVoid());
    if (rate != 1.0 && ms->SetRate(rate) != S_OK) return "no other rate";
    if (gb->RenderFile(Wide(host).c_str(), nullptr) != S_OK) return "not rendered";
    if (mc->Run() != S_OK) return "does not run";
    LONG code = 0;
    if (me->WaitForCompletion(10000, &code) != S_OK || code != EC_COMPLETE) return "did not end";
    return "played";
}

class SoundLibs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitialize(nullptr); }
};

// ---- run in a process of their own ------------------------------------------

TEST_F(SoundLibs, ChildOpensEachLibraryWhenItsPartOfTheSoundStarts) {
    if (!InChild()) GTEST_SKIP() << "runs through OpenedWhenNeeded";
    const std::string mp3 = std::getenv("SOUND_LIBS_MP3");
    // Registering the classes and starting COM loads nothing.
    dshow::RegisterBuiltinClasses();
    for (const char* lib : {"libgstreamer-1.0.so", "libgstbase-1.0.so", "libgobject-2.0.so", "libmpg123.so"})
        EXPECT_FALSE(Mapped(lib)) << lib << " is loaded before the sound needs it";
    EXPECT_EQ(PlayToEnd(mp3), "played");
    EXPECT_TRUE(Mapped("libgstreamer-1.0.so"));
    MCIERROR error = 0;
    EXPECT_EQ(LengthOf(mp3, &error), std::getenv("SOUND_LIBS_LENGTH"));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(Mapped("libmpg123.so"));
}

TEST_F(SoundLibs, ChildWithoutALibraryFailsAsAMissingElementDoes) {
    if (!InChild()) GTEST_SKIP() << "runs through SoundFailsCleanlyWithoutItsLibraries";
    const std::string mp3 = std::getenv("SOUND_LIBS_MP3");
    const std::string missing = std::getenv("SOUND_LIBS_MISSING");
    MCIERROR error = 0;
    std::string length = LengthOf(mp3, &error);
    if (missing == "gst") {
        com::Ptr<IGraphBuilder> gb;
        EXPECT_NE(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, gb.OutVoid()), S_OK);
        com::Ptr<IBaseFilter> decoder;
        EXPECT_EQ(CoCreateInstance(CLSID_mpeg3dec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, decoder.OutVoid()),
                  CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(dshow::detail::MakeElementFilter("audioconvert"), nullptr);
        // The file's type is checked with GStreamer first.
        EXPECT_EQ(error, static_cast<MCIERROR>(MCIERR_INVALID_FILE));
        // A graph made directly (as the tests do) fails at its first call.
        IGraphBuilder* direct = dshow::detail::MakeFilterGraph();
        com::Ptr<IMediaSeeking> ms;
        direct->QueryInterface(IID_IMediaSeeking, ms.OutVoid());
        EXPECT_EQ(ms->SetRate(2.0), E_NOTIMPL);
        EXPECT_NE(direct->RenderFile(Wide(mp3).c_str(), nullptr), S_OK);
        direct->Release();
    } else {
        // (GStreamer's own decoder plugin cannot load either: the graph's
        // side of this is the missing element, tested with the graph.)
        EXPECT_EQ(error, static_cast<MCIERROR>(MCIERR_INVALID_FILE));
        EXPECT_EQ(length, "");
    }
}

TEST_F(SoundLibs, ChildPlaysThroughItsOwnRegistry) {
    if (!InChild()) GTEST_SKIP() << "runs through OwnRegistryHoldsOnlyThePlayersPlugins";
    const std::string cache = std::getenv("XDG_CACHE_HOME");
    ASSERT_TRUE(dshow::EnsureGStreamer());
    // What was set for GStreamer is gone again: the programs the player
    // starts see the environment as it was.
    for (const char* v : {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_REGISTRY_1_0"}) EXPECT_EQ(std::getenv(v), nullptr) << v;

    std::set<std::string> seen;
    GList* plugins = gst_registry_get_plugin_list(gst_registry_get());
    for (GList* l = plugins; l; l = l->next) seen.insert(gst_plugin_get_name(static_cast<GstPlugin*>(l->data)));
    gst_plugin_list_free(plugins);
    std::set<std::string> allowed(dshow::detail::PlayerPlugins().begin(), dshow::detail::PlayerPlugins().end());
    allowed.insert("staticelements");  // GStreamer's own, always there
    for (const std::string& p : seen) EXPECT_TRUE(allowed.count(p)) << p << " is in the player's registry";
    for (const char* p : {"coreelements", "mpg123", "audioparsers", "id3demux", "autodetect"})
        EXPECT_TRUE(seen.count(p)) << p << " is missing from the player's registry";

    // The registry file and the links live in the user's cache.
    int files = 0;
    if (DIR* dir = opendir((cache + "/vellora").c_str())) {
        while (const dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name.rfind("gstreamer-player-", 0) == 0) ++files;
            if (name.rfind("gst-plugins-", 0) == 0) {
                struct stat st {};
                ASSERT_EQ(lstat((cache + "/vellora/" + name).c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0700u);
            }
        }
        closedir(dir);
    }
    EXPECT_EQ(files, 1);

    // The whole graph plays from it: an ID3v2 tag in front, another rate.
    EXPECT_EQ(PlayToEnd(std::getenv("SOUND_LIBS_MP3")), "played");
    EXPECT_EQ(PlayToEnd(std::getenv("SOUND_LIBS_MP3"), 2.0), "played");
}

// ---- the cases ------------------------------------------------------------------

TEST_F(SoundLibs, OpenedWhenNeeded) {
    if (InChild()) GTEST_SKIP();
    std::string mp3 = soundtest::MakeMp3("tone.mp3", 1.0, {"-b", "64"});
    MCIERROR error = 0;
    std::string length = LengthOf(mp3, &error);  // in this process: libmpg123 works
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(RunChild("SoundLibs.ChildOpensEachLibraryWhenItsPartOfTheSoundStarts",
                       {"SOUND_LIBS_MP3=" + mp3, "SOUND_LIBS_LENGTH=" + length}),
              0);
}

TEST_F(SoundLibs, SoundFailsCleanlyWithoutItsLibraries) {
    if (InChild()) GTEST_SKIP();
    std::string mp3 = soundtest::MakeMp3("tone.mp3", 1.0, {"-b", "64"});
    // A library of that name that is no library (as a broken copy on a
    // disc): the loader finds it first and cannot open it.
    struct Case {
        const char* missing;
        const char* soname;
    } cases[] = {{"gst", "libgstreamer-1.0.so.0"}, {"mpg123", "libmpg123.so.0"}};
    for (const Case& c : cases) {
        std::string dir = soundtest::TempDir() + "/broken-" + c.missing;
        mkdir(dir.c_str(), 0700);
        std::ofstream(dir + "/" + c.soname) << "not a library\n";
        const char* path = std::getenv("LD_LIBRARY_PATH");
        // A registry of its own: plugins that cannot load there must not be
        // noted as broken in the one the other tests share.
        EXPECT_EQ(RunChild("SoundLibs.ChildWithoutALibraryFailsAsAMissingElementDoes",
                           {"SOUND_LIBS_MP3=" + mp3, std::string("SOUND_LIBS_MISSING=") + c.missing,
                            "LD_LIBRARY_PATH=" + dir + (path ? std::string(":") + path : ""),
                            "GST_REGISTRY_1_0=" + dir + "/registry.bin"}),
                  0)
            << c.missing;
    }
}

TEST_F(SoundLibs, OwnRegistryHoldsOnlyThePlayersPlugins) {
    if (InChild()) GTEST_SKIP();
    std::string tagged = soundtest::MakeMp3("tagged.mp3", 1.0, {"-b", "64", "--id3v2-only", "--tt", "Chapter"});
    ASSERT_EQ(soundtest::ReadFile(tagged).substr(0, 3), "ID3");
    std::string cache = soundtest::TempDir() + "/cache";
    // The machine's plugins, as a listener's player sees them: nothing chosen
    // in the environment.
    EXPECT_EQ(RunChild("SoundLibs.ChildPlaysThroughItsOwnRegistry",
                       {"SOUND_LIBS_MP3=" + tagged, "XDG_CACHE_HOME=" + cache, "-GST_PLUGIN_SYSTEM_PATH_1_0",
                        "-GST_PLUGIN_SYSTEM_PATH", "-GST_REGISTRY_1_0", "-GST_REGISTRY", "-GST_PLUGIN_PATH_1_0"}),
              0);
    // A second start finds its registry and links as they are.
    EXPECT_EQ(RunChild("SoundLibs.ChildPlaysThroughItsOwnRegistry",
                       {"SOUND_LIBS_MP3=" + tagged, "XDG_CACHE_HOME=" + cache, "-GST_PLUGIN_SYSTEM_PATH_1_0",
                        "-GST_PLUGIN_SYSTEM_PATH", "-GST_REGISTRY_1_0", "-GST_REGISTRY", "-GST_PLUGIN_PATH_1_0"}),
              0);
}

TEST_F(SoundLibs, WhatTheUserOrTheDiscChoseIsKept) {
    if (InChild()) GTEST_SKIP();
    // The test runner chose the plugins and the registry, as a disc with its
    // own run-time does.
    const char* path = std::getenv("GST_PLUGIN_SYSTEM_PATH_1_0");
    const char* registry = std::getenv("GST_REGISTRY_1_0");
    ASSERT_TRUE(path && registry);
    const std::string before = std::string(path) + "|" + registry;
    ASSERT_TRUE(dshow::EnsureGStreamer());
    EXPECT_EQ(std::string(std::getenv("GST_PLUGIN_SYSTEM_PATH_1_0")) + "|" + std::getenv("GST_REGISTRY_1_0"), before);
}

// ---- the links to the player's plugins -----------------------------------------

class PluginLinks : public ::testing::Test {
protected:
    void SetUp() override {
        if (InChild()) GTEST_SKIP();
        root_ = soundtest::TempDir() + "/links-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        system_ = root_ + "/system";
        soundtest::Run({"mkdir", "-p", system_, root_ + "/cache"});
        chmod((root_ + "/cache").c_str(), 0700);
        for (const char* p : {"libgstcoreelements.so", "libgstmpg123.so", "libgstlibav.so"})
            std::ofstream(system_ + "/" + p) << "plugin";
    }
    std::vector<std::string> Entries(const std::string& dir) {
        std::vector<std::string> out;
        if (DIR* d = opendir(dir.c_str())) {
            while (const dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string Target(const std::string& link) {
        char buf[4096];
        ssize_t n = readlink(link.c_str(), buf, sizeof buf);
        return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
    }
    std::string root_, system_;
};

TEST_F(PluginLinks, HoldExactlyThePlayersPluginsThatExist) {
    const std::string folder = root_ + "/cache/vellora/gst-plugins";
    std::string why;
    ASSERT_TRUE(dshow::detail::LinkPlugins(folder, system_, {"coreelements", "mpg123", "pulseaudio"}, &why)) << why;
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"libgstcoreelements.so", "libgstmpg123.so"}));
    EXPECT_EQ(Target(folder + "/libgstmpg123.so"), system_ + "/libgstmpg123.so");
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Another plugin, a wrong link, a stray file: put right on the next start.
    symlink((system_ + "/libgstlibav.so").c_str(), (folder + "/libgstlibav.so").c_str());
    unlink((folder + "/libgstmpg123.so").c_str());
    symlink((system_ + "/libgstlibav.so").c_str(), (folder + "/libgstmpg123.so").c_str());
    std::ofstream(folder + "/libgstextra.so") << "x";
    ASSERT_TRUE(dshow::detail::LinkPlugins(folder, system_, {"coreelements", "mpg123", "pulseaudio"}, &why)) << why;
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"libgstcoreelements.so", "libgstmpg123.so"}));
    EXPECT_EQ(Target(folder + "/libgstmpg123.so"), system_ + "/libgstmpg123.so");
    EXPECT_TRUE(Entries(root_ + "/cache/vellora") == std::vector<std::string>{"gst-plugins"}) << "temporary links left";
}

TEST_F(PluginLinks, RefuseAFolderThatIsNotTheUsersOwn) {
    std::string why;
    // A link to a folder elsewhere (someone else's, say).
    const std::string elsewhere = root_ + "/elsewhere";
    mkdir(elsewhere.c_str(), 0700);
    mkdir((root_ + "/cache/a").c_str(), 0700);
    symlink(elsewhere.c_str(), (root_ + "/cache/a/gst-plugins").c_str());
    EXPECT_FALSE(dshow::detail::LinkPlugins(root_ + "/cache/a/gst-plugins", system_, {"mpg123"}, &why));
    EXPECT_TRUE(Entries(elsewhere).empty());
    // A folder others may write to, or inside one.
    mkdir((root_ + "/cache/b").c_str(), 0700);
    mkdir((root_ + "/cache/b/gst-plugins").c_str(), 0700);
    chmod((root_ + "/cache/b/gst-plugins").c_str(), 0777);
    EXPECT_FALSE(dshow::detail::LinkPlugins(root_ + "/cache/b/gst-plugins", system_, {"mpg123"}, &why));
    EXPECT_TRUE(Entries(root_ + "/cache/b/gst-plugins").empty());
    mkdir((root_ + "/cache/c").c_str(), 0700);
    chmod((root_ + "/cache/c").c_str(), 0777);
    EXPECT_FALSE(dshow::detail::LinkPlugins(root_ + "/cache/c/gst-plugins", system_, {"mpg123"}, &why));
    // None of the plugins on this machine: GStreamer keeps its own set-up.
    EXPECT_FALSE(dshow::detail::LinkPlugins(root_ + "/cache/d/gst-plugins", system_, {"pulseaudio"}, &why));
    EXPECT_NE(why, "");
}

}  // namespace
