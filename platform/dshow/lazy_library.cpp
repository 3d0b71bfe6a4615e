#include "platform/dshow/lazy_library.h"

#include <dlfcn.h>

namespace sound_libs {

std::string OpenAll(const std::vector<const char*>& sonames, const std::vector<const char*>& names,
                    std::vector<void*>& found) {
    std::vector<void*> handles;
    // What was opened stays open even when something is missing: closing a
    // library whose constructors ran (GLib's type system) is not safe.
    auto fail = [&](std::string why) {
        found.clear();
        return why;
    };
    for (const char* soname : sonames) {
        void* h = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* why = dlerror();
            return fail(why ? why : std::string(soname) + ": cannot be opened");
        }
        handles.push_back(h);
    }
    found.assign(names.size(), nullptr);
    for (size_t i = 0; i < names.size(); ++i) {
        // The last library first: each one's own functions, then what it
        // depends on.
        for (auto it = handles.rbegin(); it != handles.rend() && !found[i]; ++it) found[i] = dlsym(*it, names[i]);
        if (!found[i]) return fail(std::string(names[i]) + ": not found in " + sonames.back() + " or what it uses");
    }
    return {};
}

}  // namespace sound_libs
