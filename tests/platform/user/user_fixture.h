// A fake host per test, and windows whose procedure records what reaches them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "host/fake/fake_host.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

namespace testing_user {

// One message as RecordingProc received it, stamped with the host's clock on arrival, so a test
// can check target, parameters and order after pumping.
struct Entry {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    std::uint64_t time;
};

using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// Shared by the window procedure and the test bodies through R(). SetUp and TearDown both put an
// empty one in its place, so no log entry or handler carries over to the next test.
struct Recorder {
    std::vector<Entry> log;
    // A handler that returns a value ends the message with that result; std::nullopt lets it go on
    // to the paint fill and then DefWindowProcA.
    std::map<HWND, Handler> handlers;
    std::map<HWND, COLORREF> paintColour;  // windows that fill themselves on WM_PAINT
};

inline Recorder& R() {
    static Recorder r;
    return r;
}

// Logs before it consults the handler, so a message that a handler swallows still shows up in the
// log.
inline LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    R().log.push_back(Entry{h, m, w, l, host::Current().NowMs()});
    if (auto it = R().handlers.find(h); it != R().handlers.end()) {
        if (auto result = it->second(h, m, w, l)) return *result;
    }
    if (m == WM_PAINT) {
        if (auto it = R().paintColour.find(h); it != R().paintColour.end()) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            HBRUSH b = CreateSolidBrush(it->second);
            RECT r;
            GetClientRect(h, &r);
            FillRect(dc, &r, b);
            DeleteObject(b);
            EndPaint(h, &ps);
            return 0;
        }
    }
    return DefWindowProcA(h, m, w, l);
}

// Both classes are registered on the first call in the process. The flag outlives the fixture, so
// the registrations have to survive user::ResetForTests.
inline const char* TestClass(bool doubleClicks = true) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc;
        wc.lpfnWndProc = RecordingProc;
        wc.style = CS_DBLCLKS;
        wc.lpszClassName = "TestWnd";
        RegisterClassA(&wc);
        wc.style = 0;
        wc.lpszClassName = "TestWndNoDbl";
        RegisterClassA(&wc);
        registered = true;
    }
    return doubleClicks ? "TestWnd" : "TestWndNoDbl";
}

class UserTest : public ::testing::Test {
protected:
    host::fake::FakeHost fake;

    void SetUp() override {
        // The host must be current before the first window exists, because RecordingProc reads the
        // time from host::Current().
        host::SetCurrent(&fake);
        R() = Recorder{};
    }
    void TearDown() override {
        // The host paints from the surface whenever it likes between
        // presents: nothing may be drawn there and left unpresented at a wait.
        EXPECT_EQ(fake.UnpresentedAtWait(), 0);
        // Runs while the fake is still the current host. The recorder is emptied afterwards, which
        // also drops anything logged during the reset.
        user::ResetForTests();
        R() = Recorder{};
        // A test's table lives in its body, so the pointer to it must be gone before the next test
        // looks up a resource.
        kernel::SetResourceTableForTesting(nullptr, 0);
        host::SetCurrent(nullptr);
    }

    // Takes edges and passes on a size: {100, 50, 300, 150} becomes a 200 by 100 window at (100,
    // 50).
    HWND MakeTop(RECT r, DWORD style = WS_POPUP | WS_VISIBLE, bool doubleClicks = true, DWORD exStyle = 0) {
        return CreateWindowExA(exStyle, TestClass(doubleClicks), "top", style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    }
    HWND MakeChild(HWND parent, RECT r, int id, bool doubleClicks = true) {
        return CreateWindowExA(0, TestClass(doubleClicks), "child", WS_CHILD | WS_VISIBLE, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)),
                               nullptr, nullptr);
    }
    host::WindowId HostOf(HWND w) { return user::HostWindowOf(w); }

    // Runs the message loop for ms of virtual time, then everything due.
    void RunFor(std::uint64_t ms) {
        bool stop = false;
        // The callback writes to a local by reference, which holds because the loop below does not
        // return until stop is set.
        fake.After(ms, [&stop] { stop = true; });
        user::RunModalLoop([&stop] { return stop; });
        user::PumpPending();
    }

    // The messages of the log that are among `interesting`, in order.
    static std::vector<UINT> Messages(const std::vector<UINT>& interesting, HWND only = nullptr) {
        std::vector<UINT> out;
        for (const Entry& e : R().log)
            if ((!only || e.hwnd == only) &&
                std::find(interesting.begin(), interesting.end(), e.msg) != interesting.end())
                out.push_back(e.msg);
        return out;
    }
    static std::vector<Entry> EntriesOf(UINT msg) {
        std::vector<Entry> out;
        for (const Entry& e : R().log)
            if (e.msg == msg) out.push_back(e);
        return out;
    }
};

}  // namespace testing_user
