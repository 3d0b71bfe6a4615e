// State shared by the files of platform/user (not for other families).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/user/user.h"

namespace user_internal {

struct ScrollState {
    int min = 0, max = 0, pos = 0;
    UINT page = 0;
    bool shown = true;
    bool set = false;  // a range or position was ever given
    UINT arrows = ESB_ENABLE_BOTH;
};

// Per-class extra state of the standard controls (controls.cpp).
struct ControlState {
    virtual ~ControlState() = default;
};

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HBRUSH background = nullptr;
    HCURSOR cursor = nullptr;
    HICON icon = nullptr;
};

// A top-level's pixels: fresh pages of the system, which read as zero (black)
// until drawn into, so no pass over them is needed to clear them, and a
// surface that is replaced before anything drew into it never costs a page.
// The pages are those of a memory file, so that a host can let the display
// read them where they are (SurfaceView::shareFd).
class SurfacePixels {
public:
    SurfacePixels() = default;
    explicit SurfacePixels(std::size_t count);
    ~SurfacePixels();
    SurfacePixels(SurfacePixels&& o) noexcept;
    SurfacePixels& operator=(SurfacePixels&& o) noexcept;
    SurfacePixels(const SurfacePixels&) = delete;
    SurfacePixels& operator=(const SurfacePixels&) = delete;

    std::uint32_t* data() const { return pixels_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    int fd() const { return fd_; }  // -1: private memory

private:
    void Release();
    std::uint32_t* pixels_ = nullptr;
    std::size_t count_ = 0;
    int fd_ = -1;
};

struct Window {
    HWND handle = nullptr;
    const WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string text;
    HWND parent = nullptr;  // children: the parent; top-levels: the owner
    bool child = false;
    std::vector<HWND> children;  // bottom to top
    RECT rect{};  // top-levels: screen; children: parent's client coordinates
    int id = 0;
    LONG_PTR userData = 0;
    bool visible = false;
    bool minimized = false;
    bool enabled = true;
    bool destroying = false;
    bool inShow = false;
    // Top-levels: the host window and the screen surface (top-down).
    host::WindowId hostId = 0;
    SurfacePixels surface;
    int surfaceWidth = 0, surfaceHeight = 0;
    bool surfaceDrawn = false;  // something was drawn into the surface through a DC
    std::vector<RECT> pendingPresent;  // client rectangles of the top-level
    // Painting: exact rectangles of the update region, client coordinates.
    std::vector<RECT> update;
    bool erase = false;
    HRGN region = nullptr;
    HICON iconBig = nullptr, iconSmall = nullptr;
    HFONT font = nullptr;
    ScrollState scroll[2];
    bool transparentToMouse = false;
    std::unique_ptr<ControlState> control;
};

struct State {
    std::unordered_map<std::uintptr_t, std::unique_ptr<Window>> windows;
    std::vector<HWND> topLevels;  // creation order
    std::uintptr_t nextHandle = 0x1000;
    std::vector<std::unique_ptr<WindowClass>> classes;
    HWND desktop = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    HWND lastMouseTop = nullptr;
    HWND leaveWatch = nullptr;  // TrackMouseEvent(TME_LEAVE)'s window
    HCURSOR cursor = nullptr;
    std::string defaultCaption;
};
State& S();

Window* Find(HWND hwnd);
Window* TopLevelOf(Window* w);
host::Host& Host();
// The window's rectangle in its top-level's client coordinates.
RECT RectInTop(Window* w);
// The part of the window's client area that is not cut off by its
// ancestors, in the window's client coordinates (empty when hidden).
RECT VisibleClient(Window* w);
bool IsShown(Window* w);  // the window and all ancestors are visible
LRESULT Call(Window* w, UINT msg, WPARAM wParam, LPARAM lParam);
const WindowClass* FindClass(const std::string& name);
void EnsureSystemClasses();  // BUTTON, STATIC, EDIT, #32770

// Painting (paint.cpp).
void AddUpdate(Window* w, RECT r, bool erase);
void InvalidateInParent(Window* w);  // the window's place in its parent
void ResizeSurface(Window* top);
void FlushPresents();
void ForgetWindowPaint(Window* w);
Window* FindPaintable();

// Queue (queue.cpp).
void RemoveTimersOf(HWND hwnd);
void InstallSink();
void ResetQueue();

// Resources (resources.cpp).
std::vector<std::uint8_t> LoadResourceBytes(LPCSTR name, int type);
// Decodes a .bmp or an uncompressed TGA into top-down 0x00RRGGBB-style
// pixels (bytes blue, green, red, alpha). False on malformed data.
bool DecodePicture(const std::uint8_t* data, std::size_t size, int* width, int* height,
                   std::vector<std::uint32_t>* pixels);
struct IconData {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // top-down
    bool cursor = false;
    host::Cursor shape = host::Cursor::Arrow;
};
IconData* FindIcon(HICON icon);
void ResetResources();

// Controls (controls.cpp).
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
// Rectangle arithmetic for update regions.
void AddRect(std::vector<RECT>& list, const RECT& r);  // skips covered, drops covering
void SubtractRect(std::vector<RECT>& list, const RECT& r);
RECT BoundsOf(const std::vector<RECT>& list);

std::string ToUtf8(const std::string& cp);
bool IsIntResource(LPCSTR name);

}  // namespace user_internal
