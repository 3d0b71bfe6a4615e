// The table of libmpg123's functions.
#define SOUND_LIBS_MPG123_TABLE
#include "platform/mci/mpg123_loader.h"

#include <mutex>

// The functions' attributes are not part of the pointers' type.
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace sound_libs {

namespace {

std::mutex& FailureLock() {
    static std::mutex m;
    return m;
}
std::string& FailureText() {
    static std::string text;
    return text;
}

}  // namespace

constinit Mpg123Api Mpg123Api::table = {
#define SOUND_LIBS_LAZY(name) &Lazy<Mpg123Api, &Mpg123Api::name>::Call,
    MPG123_FUNCTIONS(SOUND_LIBS_LAZY)
#undef SOUND_LIBS_LAZY
};

bool Mpg123Api::Load() {
    static const bool loaded = [] {
        std::vector<void*> found;
        std::string why = OpenAll({MPG123_LIBRARIES},
                                  {
#define SOUND_LIBS_NAME(name) #name,
                                      MPG123_FUNCTIONS(SOUND_LIBS_NAME)
#undef SOUND_LIBS_NAME
                                  },
                                  found);
        if (!why.empty()) {
            std::lock_guard<std::mutex> guard(FailureLock());
            FailureText() = why;
            return false;
        }
        size_t i = 0;
#define SOUND_LIBS_STORE(name) \
    table.name.store(FunctionAt<decltype(&::name)>(found[i++]), std::memory_order_release);
        MPG123_FUNCTIONS(SOUND_LIBS_STORE)
#undef SOUND_LIBS_STORE
        return true;
    }();
    return loaded;
}

std::string Mpg123Api::Failure() {
    std::lock_guard<std::mutex> guard(FailureLock());
    return FailureText();
}

}  // namespace sound_libs
