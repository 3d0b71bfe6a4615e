// The system's COM registration tool, for the disc's audio filter:
//
//   regsvr32 [/s] [/u] <module>
//
// <module> is a Windows path (UTF-8 on the command line). The module is a
// GStreamer plugin; it names its class id with vellora_filter_clsid(). The
// tool writes HKEY_CLASSES_ROOT\CLSID\{id} (default value: the element's
// name) and its InprocServer32 key (default value: the module's Windows
// path; "Element": the element's factory name; "ThreadingModel"), or removes
// them with /u. Exit status 0 on success. /s keeps it quiet except for
// errors when $VELLORA_DEBUG is set.
#include <dlfcn.h>
#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/base/cp1251.h"
#include "platform/base/home.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"

namespace {

bool g_silent = false;

int Fail(const std::string& message) {
    if (!g_silent || std::getenv("VELLORA_DEBUG")) std::fprintf(stderr, "regsvr32: %s\n", message.c_str());
    return 3;
}

bool SetString(HKEY key, const char* name, const std::string& value) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

// GStreamer is needed here only to load the one module given. Unless the
// user or the disc's run-time chose GStreamer's plugins or registry, it
// scans no plugin folder and keeps a registry of its own, which lists
// nothing: the machine's registry (every installed plugin, read and checked
// against the plugin files) would cost more than the rest of the player's
// start, at every start.
void UseEmptyRegistry() {
    for (const char* chosen : {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH", "GST_REGISTRY_1_0", "GST_REGISTRY"})
        if (std::getenv(chosen)) return;
    const std::string cache = home::CacheDir();
    if (cache.empty()) return;
    const std::string dir = cache + "/vellora";
    if (!home::MakeDirs(dir) || !home::IsPrivateDir(dir)) return;
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
    setenv("GST_PLUGIN_PATH_1_0", "", 1);
    setenv("GST_REGISTRY_1_0", (dir + "/gstreamer-regsvr32.bin").c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    std::optional<std::string> module;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "/s" || a == "/S" || a == "-s") {
            g_silent = true;
        } else if (a == "/u" || a == "/U" || a == "-u") {
            unregister = true;
        } else if (!module) {
            module = cp1251::Utf8ToCp1251(a);
        } else {
            return Fail("more than one module given");
        }
    }
    if (!module) return Fail("usage: regsvr32 [/s] [/u] <module>");

    std::optional<std::string> host = kernel::ToHostPath(*module);
    if (!host) return Fail("no drive holds " + cp1251::Cp1251ToUtf8(*module));
    const std::string shown = cp1251::Cp1251ToUtf8(*module);

    // The class id first: a module without one is not ours to register.
    void* handle = dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return Fail("cannot load " + shown + ": " + dlerror());
    using ClsidFn = const char* (*)();
    auto clsidOf = reinterpret_cast<ClsidFn>(dlsym(handle, "vellora_filter_clsid"));
    if (!clsidOf || !clsidOf()) {
        dlclose(handle);
        return Fail(shown + " has no entry point vellora_filter_clsid");
    }
    const std::string clsid = clsidOf();
    const std::string classKey = "CLSID\\" + clsid;

    if (unregister) {
        RegDeleteKeyA(HKEY_CLASSES_ROOT, (classKey + "\\InprocServer32").c_str());
        RegDeleteKeyA(HKEY_CLASSES_ROOT, classKey.c_str());
        if (!registry::Flush()) return Fail("cannot save the registry");
        if (!g_silent) std::printf("DllUnregisterServer in %s succeeded.\n", shown.c_str());
        return 0;
    }

    UseEmptyRegistry();
    GError* err = nullptr;
    if (!gst_init_check(nullptr, nullptr, &err)) return Fail(std::string("GStreamer: ") + (err ? err->message : "?"));
    GstPlugin* plugin = gst_plugin_load_file(host->c_str(), &err);
    if (!plugin) return Fail("cannot load " + shown + ": " + (err ? err->message : "not a plugin"));
    std::string factory, longName;
    GList* features = gst_registry_get_feature_list_by_plugin(gst_registry_get(), gst_plugin_get_name(plugin));
    for (GList* l = features; l; l = l->next) {
        if (!GST_IS_ELEMENT_FACTORY(l->data)) continue;
        auto* f = GST_ELEMENT_FACTORY(l->data);
        factory = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f));
        const char* name = gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME);
        longName = name ? name : factory;
        break;
    }
    gst_plugin_feature_list_free(features);
    gst_object_unref(plugin);
    if (factory.empty()) return Fail(shown + " registers no filter element");

    // The module's path as the system sees it (a relative argument becomes
    // a full path).
    std::string windowsPath = kernel::ToWindowsPath(*host).value_or(*module);
    HKEY key = nullptr, server = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, classKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return Fail("cannot create HKEY_CLASSES_ROOT\\" + classKey);
    bool ok = SetString(key, nullptr, cp1251::Utf8ToCp1251(longName));
    ok = RegCreateKeyExA(key, "InprocServer32", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &server,
                         nullptr) == ERROR_SUCCESS &&
         ok;
    if (server) {
        ok = SetString(server, nullptr, windowsPath) && ok;
        ok = SetString(server, "Element", factory) && ok;
        ok = SetString(server, "ThreadingModel", "Both") && ok;
        RegCloseKey(server);
    }
    RegCloseKey(key);
    if (!ok) return Fail("cannot write HKEY_CLASSES_ROOT\\" + classKey);
    if (!registry::Flush()) return Fail("cannot save the registry");
    if (!g_silent) std::printf("DllRegisterServer in %s succeeded.\n", shown.c_str());
    return 0;
}
