// Shared libraries the sound opens itself the first time it needs them
// (dlopen by SONAME), so that a start that plays through the outside player,
// or does not play at all, never loads them.
//
// A library's functions sit in a table of atomic function pointers. Each
// entry starts at a trampoline that opens the libraries and then calls the
// real function; when they cannot be opened, it returns the type's zero
// (a null pointer, FALSE, GST_STATE_CHANGE_FAILURE ...), which the callers
// already take for "cannot": the sound fails, the program goes on.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace sound_libs {

// Opens every SONAME (in order: dependencies first) and looks every name up
// in them. On success, found[i] holds names[i]'s address; on failure the
// reason ("libfoo.so.0: cannot open shared object file ...") is returned.
// The libraries stay loaded for the whole process.
std::string OpenAll(const std::vector<const char*>& sonames, const std::vector<const char*>& names,
                    std::vector<void*>& found);

// What each table's Load does: opens the libraries once (the caller keeps
// the result in a static) and fills the table through store(found);
// Failure() says why they could not be opened (empty before the first try
// and when they were).
class TableLoader {
public:
    template <typename Store>
    bool Open(const std::vector<const char*>& sonames, const std::vector<const char*>& names, Store store) {
        std::vector<void*> found;
        std::string why = OpenAll(sonames, names, found);
        if (!why.empty()) {
            std::lock_guard<std::mutex> guard(mutex_);
            why_ = std::move(why);
            return false;
        }
        store(found);
        return true;
    }
    std::string Failure() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return why_;
    }

private:
    mutable std::mutex mutex_;
    std::string why_;
};

// For a table's X-macro list inside its Load: the names to look up, and the
// store of what was found (in the same order) into `table`.
#define SOUND_LIBS_NAME(name) #name,
#define SOUND_LIBS_STORE(name) \
    table.name.store(::sound_libs::FunctionAt<decltype(&::name)>(found[i++]), std::memory_order_release);

// dlsym hands out object pointers; the table holds function pointers.
template <typename Fn>
Fn FunctionAt(void* address) {
    static_assert(sizeof(Fn) == sizeof(void*));
    Fn fn;
    std::memcpy(&fn, &address, sizeof fn);
    return fn;
}

// The trampoline of Api::table.*Member: opens the libraries (Api::Load) on
// the first call, then forwards to what it found.
template <typename Api, auto Member>
struct Lazy;
template <typename Api, typename R, typename... A, std::atomic<R (*)(A...)> Api::*Member>
struct Lazy<Api, Member> {
    static R Call(A... args) {
        if (Api::Load()) return (Api::table.*Member).load(std::memory_order_acquire)(args...);
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

}  // namespace sound_libs
