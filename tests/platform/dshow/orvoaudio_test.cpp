// The disc's filter: registered by the registration tool, loaded from the
// registry by CoCreateInstance and placed in the graph.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/base/cp1251.h"
#include "platform/com/com.h"
#include "platform/dshow/dshow.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "tests/platform/dshow/sound_fixtures.h"

namespace {

// Converts text that is already in the ANSI code page. The returned count includes the terminator,
// which is cut off again; a failed conversion gives an empty string.
std::u16string Wide(const std::string& cp) {
    std::u16string w(cp.size() + 1, u'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, cp.c_str(), -1, w.data(), static_cast<int>(w.size()));
    w.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return w;
}

HRESULT MakeOrvo(com::Ptr<IBaseFilter>& f) {
    return CoCreateInstance(CLSID_Orvoaudio, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.OutVoid());
}

// The steps build on each other: class unknown, class registered with its module gone, refused
// registrations, then a working one that is played through. The first check needs a registry
// without this class, so nothing may register it earlier.
TEST(Orvoaudio, RegisteredByTheToolAndLoadedFromTheRegistry) {
    CoInitialize(nullptr);
    const std::string dir = soundtest::TempDir();
    com::Ptr<IBaseFilter> filter;
    EXPECT_EQ(MakeOrvo(filter), REGDB_E_CLASSNOTREG) << "not registered yet";

    // Registered, but the module is not where the registry says.
    ASSERT_TRUE(soundtest::Run({"cp", ORVOAUDIO_AX, dir + "/gone.ax"}));
    const std::string goneWin = kernel::ToWindowsPath(dir + "/gone.ax").value();
    ASSERT_TRUE(soundtest::Run({REGSVR32, "/s", goneWin}));
    // Deleted only after registration, so the key exists and points at nothing. The error must
    // then speak of the missing module, not of an unknown class.
    std::remove((dir + "/gone.ax").c_str());
    EXPECT_EQ(MakeOrvo(filter), CO_E_DLLNOTFOUND);

    // The tool refuses what is not a filter module and leaves the key alone.
    const std::string mp3 = soundtest::MakeMp3("tone.mp3", 1.5, {"-b", "128"});
    EXPECT_FALSE(soundtest::Run({REGSVR32, "/s", kernel::ToWindowsPath(mp3).value()}));
    // The same path that was registered before is refused now that no file is there.
    EXPECT_FALSE(soundtest::Run({REGSVR32, "/s", goneWin}));

    // The real registration, with a Cyrillic folder on the way.
    ASSERT_TRUE(soundtest::Run({"mkdir", "-p", dir + "/Диск"}));
    ASSERT_TRUE(soundtest::Run({"cp", ORVOAUDIO_AX, dir + "/Диск/orvoaudio.ax"}));
    // Holds the path in the ANSI code page, the form in which the registry must return it. The
    // tool is given the same path converted to UTF-8.
    const std::string axWin = kernel::ToWindowsPath(dir + "/Диск/orvoaudio.ax").value();
    // Arguments reach the tool in UTF-8.
    ASSERT_TRUE(soundtest::Run({REGSVR32, "/s", cp1251::Cp1251ToUtf8(axWin)}));

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{0DEAF945-B6DA-4E29-9A39-54F9F87B757A}\\InprocServer32", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    char value[512] = {};
    DWORD size = sizeof value, type = 0;
    // A null name reads the key's default value, which holds the module path.
    ASSERT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(value), axWin);
    // The first query replaced size with the length of the path, so the full buffer size has to be
    // set again before the next one.
    size = sizeof value;
    ASSERT_EQ(RegQueryValueExA(key, "Element", nullptr, &type, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
    EXPECT_STREQ(value, "orvoaudio");
    RegCloseKey(key);

    ASSERT_EQ(MakeOrvo(filter), S_OK);
    com::Ptr<IBaseFilter> second;
    ASSERT_EQ(MakeOrvo(second), S_OK) << "the module is loaded once, objects made as often as asked";

    // In the graph: the sound passes through it.
    com::Ptr<IGraphBuilder> gb;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, gb.OutVoid()), S_OK);
    // Added before RenderFile, so the filter is already there when the graph builds its chain.
    ASSERT_EQ(gb->AddFilter(filter.get(), u"orvo audio"), S_OK);
    ASSERT_EQ(gb->RenderFile(Wide(kernel::ToWindowsPath(mp3).value()).c_str(), nullptr), S_OK);
    FILTER_INFO info;
    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"orvo audio");
    // The query added a reference to the graph, which must be released here.
    if (info.pGraph) info.pGraph->Release();
    auto* pipeline = static_cast<GstElement*>(dshow::PipelineOf(gb.get()));
    bool inside = false;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        // The element is recognised by the name of its factory. The factory pointer is borrowed
        // and not released, and it can be null for an element made without one.
        GstElementFactory* f = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        if (f && g_str_equal(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)), "orvoaudio")) inside = true;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    EXPECT_TRUE(inside);
    com::Ptr<IMediaControl> mc;
    com::Ptr<IMediaEventEx> me;
    gb->QueryInterface(IID_IMediaControl, mc.OutVoid());
    gb->QueryInterface(IID_IMediaEventEx, me.OutVoid());
    ASSERT_EQ(mc->Run(), S_OK);
    LONG code = 0;
    // The tone lasts 1.5 s, so the limit of 4 s leaves time for starting up.
    EXPECT_EQ(me->WaitForCompletion(4000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
}

// The tool needs GStreamer only for the one module it is given: the
// machine's registry (every installed plugin) is neither read nor built,
// while a plugin set or registry the user chose is used as chosen.
TEST(Orvoaudio, TheToolLeavesTheMachinesRegistryAlone) {
    const std::string dir = soundtest::TempDir() + "/registries";
    ASSERT_TRUE(soundtest::Run({"mkdir", "-p", dir + "/plugins"}));
    // GStreamer looks for .so files when it scans a folder. Under this name the module can serve
    // both as the tool's argument and as the content of the chosen plugin folder.
    ASSERT_TRUE(soundtest::Run({"cp", ORVOAUDIO_AX, dir + "/plugins/libgstorvo.so"}));
    const std::string ax = kernel::ToWindowsPath(dir + "/plugins/libgstorvo.so").value();
    // Succeeds for directories as well as files, which the check of the cache folder needs.
    auto exists = [](const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0;
    };
    struct Case {
        const char* what;
        std::vector<std::string> chosen;
        std::string written;  // the registry file the run must leave, if any
    };
    const Case cases[] = {
        {"nothing chosen", {}, ""},
        {"the user's plugin folder and registry",
         {"GST_PLUGIN_SYSTEM_PATH_1_0=" + dir + "/plugins", "GST_REGISTRY_1_0=" + dir + "/chosen.bin"},
         dir + "/chosen.bin"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A separate cache folder for each case, so a registry built by one run cannot be mistaken
        // for the work of another.
        const std::string cache = dir + "/cache" + std::to_string(n++);
        std::vector<std::string> args = {"env"};
        // Clears what the test's own environment may have set, so each run sees only the choices
        // of its case. The -u options have to come before the assignments on env's command line.
        for (const char* v : {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH", "GST_REGISTRY_1_0", "GST_REGISTRY",
                              "GST_PLUGIN_PATH_1_0", "GST_PLUGIN_PATH"})
            args.insert(args.end(), {"-u", v});
        // GStreamer keeps its default registry below this folder, so a registry the tool built
        // would appear here and not in the user's real cache.
        args.push_back("XDG_CACHE_HOME=" + cache);
        args.insert(args.end(), c.chosen.begin(), c.chosen.end());
        args.insert(args.end(), {REGSVR32, "/s", ax});
        EXPECT_TRUE(soundtest::Run(args)) << c.what;
        // Holds for both cases: with nothing chosen no registry may be built, and with a chosen
        // file the registry goes there instead.
        EXPECT_FALSE(exists(cache + "/gstreamer-1.0")) << c.what << ": the machine's registry was built";
        if (!c.written.empty()) {
            EXPECT_TRUE(exists(c.written)) << c.what;
        }
    }
}

}  // namespace
