// Windows of other processes: found by class name through platform/foreign.
#include "platform/foreign/foreign.h"
#include "platform/user/user.h"

HWND FindWindowA(LPCSTR className, LPCSTR) {
    if (!className) return nullptr;
    return foreign::FindWindowByClass(className);
}
