// The remembered font files on arbitrary content after a well-formed header:
// reading must not crash or hang, and an answer it gives is an absolute
// path with a face index of zero or more.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gdi/text_face_cache.h"

namespace {

void Remove();

// Kept past the static destructors, for the clean-up at exit.
const std::string& Folder() {
    static const std::string* folder = new std::string([] {
        // The environment the header names, fixed so that inputs reach the lines after it.
        setenv("HOME", "/h", 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("VELLORA_FONT_DIR");
        const char* tmp = std::getenv("VELLORA_HOME");
        std::string tmpl = std::string(tmp ? tmp : "/tmp") + "/face-cache-fuzz-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        return tmpl;
    }());
    static const int removed = std::atexit(Remove);
    (void)removed;
    return *folder;
}

void Remove() {
    unlink((Folder() + "/font-files").c_str());
    rmdir(Folder().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string folder = Folder();
    const std::string header = "vellora font files 1\tz\nenv\tVELLORA_FONT_DIR\t\nenv\tXDG_DATA_HOME\t\nenv\tHOME\t/h\n";
    std::FILE* f = std::fopen((folder + "/font-files").c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(header.data(), 1, header.size(), f);
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    gdi_text::FaceCache cache(folder, "z");
    for (const char* key : {"K", "ARIAL|0|0"})
        if (auto known = cache.Find(key); known && *known)
            if ((*known)->path.empty() || (*known)->path[0] != '/' || (*known)->index < 0) std::abort();
    return 0;
}
