// A main window on the fake host with the synthetic skin, built as the
// main window builds it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <ostream>

#include "host/fake/fake_host.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "skin/skin.h"
#include "tests/skin/synthetic_skin.h"

namespace skintest {

inline LRESULT SkinTestProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// A top-level window on the fake host, the synthetic skin, and the skin
// state built as the main window builds it.
class SkinWindow {
public:
    explicit SkinWindow(const SkinSizes& sizes = {}) : skin_(sizes) {
        host::SetCurrent(&fake);
        static bool registered = [] {
            WNDCLASSA wc;
            wc.lpfnWndProc = SkinTestProc;
            wc.lpszClassName = "VelloraSkinTest";
            return RegisterClassA(&wc) != 0;
        }();
        (void)registered;
        hwnd = CreateWindowExA(WS_EX_APPWINDOW, "VelloraSkinTest", "", WS_POPUP, 0, 0, sizes.backgroundWidth,
                               sizes.backgroundHeight, nullptr, nullptr, nullptr, nullptr);
        s.hwnd = hwnd;
        skin::LoadBackground(s);
        skin::CreateBackBuffer(s);
        skin::BuildLayout(s);
    }
    ~SkinWindow() {
        DestroyWindow(hwnd);
        user::PumpPending();
    }

    // The back buffer's pixel at client (x, y).
    std::uint32_t Back(int x, int y) const {
        const auto* px = reinterpret_cast<const std::uint32_t*>(s.backBuffer->pixels);
        return px[static_cast<std::size_t>(s.skinHeight - 1 - y) * s.skinWidth + x];
    }
    // True when every back-buffer pixel of r satisfies want(x, y, pixel).
    template <typename F>
    bool All(RECT r, F want) const {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (!want(x, y, Back(x, y))) return false;
        return true;
    }
    bool ShowsBackground(RECT r) const {
        return All(r, [](int x, int y, std::uint32_t p) { return p == BackgroundPixel(x, y); });
    }
    bool ShowsPicture(RECT r, int id) const {
        return All(r, [id](int, int, std::uint32_t p) { return p == PicturePixel(id); });
    }
    std::vector<std::uint32_t> Snapshot() const {
        const auto* px = reinterpret_cast<const std::uint32_t*>(s.backBuffer->pixels);
        return std::vector<std::uint32_t>(px, px + static_cast<std::size_t>(s.skinWidth) * s.skinHeight);
    }
    // Forgets what is invalid so far.
    void Validate() { ValidateRect(hwnd, nullptr); }
    // The bounding box of what was invalidated since Validate().
    RECT Invalid() {
        RECT r{};
        GetUpdateRect(hwnd, &r, FALSE);
        return r;
    }
    bool InRegion(int x, int y) const {
        const host::fake::FakeWindow* w = fake.Window(fake.Windows().front());
        if (!w || w->region.empty()) return true;
        for (const host::Rect& r : w->region)
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
        return false;
    }

    host::fake::FakeHost fake;

private:
    SyntheticSkin skin_;

public:
    HWND hwnd = nullptr;
    skin::SkinState s;
};

inline RECT RectOf(const skin::CSkinElement& e) { return RECT{e.x, e.y, e.x + e.width, e.y + e.height}; }

}  // namespace skintest

// RECT lives in the global namespace, so its comparison and printing for the
// tests do too.
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& o, const RECT& r) {
    return o << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
