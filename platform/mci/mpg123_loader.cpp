// The table of libmpg123's functions.
#define SOUND_LIBS_MPG123_TABLE
#include "platform/mci/mpg123_loader.h"

// The functions' attributes are not part of the pointers' type.
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace sound_libs {

namespace {

TableLoader& Loader() {
    static TableLoader loader;
    return loader;
}

}  // namespace

constinit Mpg123Api Mpg123Api::table = {
#define SOUND_LIBS_LAZY(name) &Lazy<Mpg123Api, &Mpg123Api::name>::Call,
    MPG123_FUNCTIONS(SOUND_LIBS_LAZY)
#undef SOUND_LIBS_LAZY
};

bool Mpg123Api::Load() {
    static const bool loaded =
        Loader().Open({MPG123_LIBRARIES}, {MPG123_FUNCTIONS(SOUND_LIBS_NAME)}, [](const std::vector<void*>& found) {
            size_t i = 0;
            MPG123_FUNCTIONS(SOUND_LIBS_STORE)
        });
    return loaded;
}

std::string Mpg123Api::Failure() { return Loader().Failure(); }

}  // namespace sound_libs
