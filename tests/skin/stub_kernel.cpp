// Stand-in for platform calls the skin's pure parts make, used only while
// that platform library is not part of the build.
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"

namespace {
std::vector<std::string> g_debug;
}  // namespace

void OutputDebugStringA(LPCSTR text) { g_debug.emplace_back(text ? text : ""); }
std::vector<std::string> kernel::DebugLog() { return g_debug; }
void kernel::ClearDebugLog() { g_debug.clear(); }
// The pages stay as they are: only the contents may be relied on less.
void* VirtualAlloc(void* address, std::size_t, DWORD type, DWORD) { return type == MEM_RESET ? address : nullptr; }
bool kernel::IsEmbeddedResource(const void*) { return false; }
