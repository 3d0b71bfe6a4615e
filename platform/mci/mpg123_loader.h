// libmpg123 as the track length reads it: through a table that opens the
// library the first time a length is asked (see
// platform/dshow/lazy_library.h). Include this instead of <mpg123.h>; the
// call sites stay as libmpg123's documentation writes them. A function that
// the code starts to use goes into MPG123_FUNCTIONS and gets its #define
// below (by the name the header maps it to: mpg123_param is mpg123_param2).
#pragma once

#include <sys/types.h>

// 64-bit offsets are the library's plain names on this platform.
static_assert(sizeof(off_t) == 8, "the table names libmpg123's plain (64-bit offset) functions");
#ifndef MPG123_NO_LARGENAME
#define MPG123_NO_LARGENAME
#endif
#include <mpg123.h>

#include <string>

#include "platform/dshow/lazy_library.h"

#define MPG123_LIBRARIES "libmpg123.so.0"

#define MPG123_FUNCTIONS(X)        \
    X(mpg123_close)                \
    X(mpg123_delete)               \
    X(mpg123_framelength)          \
    X(mpg123_getformat)            \
    X(mpg123_index)                \
    X(mpg123_init)                 \
    X(mpg123_length)               \
    X(mpg123_new)                  \
    X(mpg123_open_handle)          \
    X(mpg123_param2)               \
    X(mpg123_replace_reader_handle) \
    X(mpg123_scan)                 \
    X(mpg123_spf)

namespace sound_libs {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
struct Mpg123Api {
#define SOUND_LIBS_MEMBER(name) std::atomic<decltype(&::name)> name;
    MPG123_FUNCTIONS(SOUND_LIBS_MEMBER)
#undef SOUND_LIBS_MEMBER

    static Mpg123Api table;
    // Opens the library once; true when every function was found.
    static bool Load();
    // Why it could not be opened (empty when it was, or before the first try).
    static std::string Failure();
};
#pragma GCC diagnostic pop

}  // namespace sound_libs

#ifndef SOUND_LIBS_MPG123_TABLE  // the table's own source names the real functions
#define SOUND_LIBS_MPG123(name) (::sound_libs::Mpg123Api::table.name.load(std::memory_order_acquire))
#define mpg123_close SOUND_LIBS_MPG123(mpg123_close)
#define mpg123_delete SOUND_LIBS_MPG123(mpg123_delete)
#define mpg123_framelength SOUND_LIBS_MPG123(mpg123_framelength)
#define mpg123_getformat SOUND_LIBS_MPG123(mpg123_getformat)
#define mpg123_index SOUND_LIBS_MPG123(mpg123_index)
#define mpg123_init SOUND_LIBS_MPG123(mpg123_init)
#define mpg123_length SOUND_LIBS_MPG123(mpg123_length)
#define mpg123_new SOUND_LIBS_MPG123(mpg123_new)
#define mpg123_open_handle SOUND_LIBS_MPG123(mpg123_open_handle)
#define mpg123_param2 SOUND_LIBS_MPG123(mpg123_param2)
#define mpg123_replace_reader_handle SOUND_LIBS_MPG123(mpg123_replace_reader_handle)
#define mpg123_scan SOUND_LIBS_MPG123(mpg123_scan)
#define mpg123_spf SOUND_LIBS_MPG123(mpg123_spf)
#endif
