// Stand-in for platform calls the skin's pure parts make, used only while
// that platform library is not part of the build.
#include <string>
#include <vector>

#include "platform/user/user.h"

namespace {
std::vector<std::string> g_boxes;
}  // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR, UINT) {
    g_boxes.emplace_back(text ? text : "");
    return IDOK;
}
std::vector<std::string> StubMessageBoxes() {
    auto out = g_boxes;
    g_boxes.clear();
    return out;
}
