// Stand-in for platform calls the skin's pure parts make, used only while
// that platform library is not part of the build.
#include <cstdlib>

#include "platform/gdi/gdi.h"

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
    const auto& h = info->bmiHeader;
    std::size_t bytes = static_cast<std::size_t>((h.biBitCount * h.biWidth + 31) / 32 * 4) * h.biHeight;
    *bits = std::calloc(1, bytes);
    return reinterpret_cast<HBITMAP>(*bits);
}
BOOL DeleteObject(HGDIOBJ object) {
    std::free(object);
    return TRUE;
}
