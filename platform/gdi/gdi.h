// The GDI subset: device contexts, bitmaps and DIB sections, BitBlt, brushes,
// regions and text. A device context draws either into a bitmap selected into
// it (memory DC) or into a window's surface (GetDC / BeginPaint of
// platform/user).
#pragma once

#include "platform/base/windef.h"

// Device contexts
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int SetBkMode(HDC dc, int mode);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF SetTextColor(HDC dc, COLORREF color);

// Bitmaps
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 1;
    WORD bmBitsPixel = 32;
    void* bmBits = nullptr;
};
// For a bitmap: fills a BITMAP record. Returns the bytes written, 0 on failure.
int GetObjectA(HGDIOBJ object, int size, void* out);
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);

// Brushes and filling
HBRUSH CreateSolidBrush(COLORREF color);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// Regions (kept as a union of rectangles, scan line by scan line)
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
BOOL PtInRegion(HRGN region, int x, int y);
int GetRgnBox(HRGN region, RECT* box);

// Text (FreeType). Faces are found through fontconfig by their family name;
// heights are cell heights in pixels, as CreateFontA with a positive height.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
// Text is cp1251; len -1 means NUL-terminated. Returns the text height.
int DrawTextA(HDC dc, LPCSTR text, int len, RECT* rect, UINT format);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int len);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int len, SIZE* size);
struct TEXTMETRICA {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
};
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);

// Rectangle helpers (user32 on the original platform; pure arithmetic).
BOOL PtInRect(const RECT* rect, POINT point);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
BOOL IsRectEmpty(const RECT* rect);
BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
BOOL OffsetRect(RECT* rect, int dx, int dy);
