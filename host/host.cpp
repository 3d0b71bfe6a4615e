#include "host/host.h"

#include <cstdio>
#include <cstdlib>

namespace host {

namespace {
Host* g_current = nullptr;
}

Host& Current() {
    if (!g_current) {
        std::fputs("vellora: no host was set up before the first platform call\n", stderr);
        std::abort();
    }
    return *g_current;
}

void SetCurrent(Host* h) { g_current = h; }

}  // namespace host
