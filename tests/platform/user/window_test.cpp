// Windows on the fake host: input routing, painting, regions, closing,
// placement, menus, resources and the standard controls.
#include <cstring>

#include "tests/platform/user/user_fixture.h"

#include "platform/base/cp1251.h"
#include "platform/gdi/gdi_internal.h"

using namespace testing_user;

namespace {

// RECT is a plain Win32 struct without operator==, so it is compared field by field. The
// host::Rect values further down go straight into EXPECT_EQ.
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(UserTest, InputGoesToTheTopmostChildUnderThePointAndCaptureWins) {
    HWND top = MakeTop({100, 50, 300, 150});
    HWND a = MakeChild(top, {10, 10, 60, 60}, 1);
    HWND b = MakeChild(top, {40, 40, 100, 90}, 2);  // over a
    // Delivers whatever creating the windows queued, so that the cases below see the messages of
    // their own click.
    user::PumpPending();
    struct Case {
        int x, y;
        HWND target;
        int cx, cy;
    };
    // (50, 50) lies in both children and goes to b, which is on top: 50 - 40 = 10. (20, 20) is in
    // a alone: 20 - 10 = 10. (150, 20) is over neither child, so top gets it unchanged.
    for (Case c : std::vector<Case>{{50, 50, b, 10, 10}, {20, 20, a, 10, 10}, {150, 20, top, 150, 20}}) {
        R().log.clear();
        fake.Click(HostOf(top), c.x, c.y);
        user::PumpPending();
        auto downs = EntriesOf(WM_LBUTTONDOWN);
        ASSERT_EQ(downs.size(), 1u);
        EXPECT_EQ(downs[0].hwnd, c.target);
        EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), c.cx);
        EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), c.cy);
        EXPECT_EQ(downs[0].wParam & MK_LBUTTON, MK_LBUTTON);
    }
    // a takes the capture on its button-down: the release far away is a's.
    R().handlers[a] = [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // The handler acts and then returns std::nullopt, so default processing still follows.
        if (m == WM_LBUTTONDOWN) SetCapture(h);
        if (m == WM_LBUTTONUP) ReleaseCapture();
        return std::nullopt;
    };
    R().log.clear();
    fake.Press(HostOf(top), 20, 20);
    // (150, 80) is outside both children. With the capture held, the move still goes to a and is
    // expressed in a's client coordinates: 150 - 10 = 140 and 80 - 10 = 70.
    fake.MoveTo(HostOf(top), 150, 80, MK_LBUTTON | MK_SHIFT);
    fake.Release(HostOf(top), 150, 80);
    user::PumpPending();
    auto moves = EntriesOf(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].hwnd, a);
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 140);
    EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 70);
    EXPECT_EQ(moves[0].wParam, MK_LBUTTON | MK_SHIFT);
    auto ups = EntriesOf(WM_LBUTTONUP);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].hwnd, a);
    EXPECT_EQ(GetCapture(), nullptr);
    // The host keeps a capture of its own, which has to be let go together with the one GetCapture
    // reports.
    EXPECT_EQ(fake.Capture(), 0u);
    // Screen coordinates of a child.
    RECT r;
    GetWindowRect(b, &r);
    // b starts at (40, 40) in a parent at (100, 50), which gives (140, 90); its size of 60 by 50
    // puts the far corner at (200, 140).
    EXPECT_TRUE(SameRect(r, RECT{140, 90, 200, 140}));
}

TEST_F(UserTest, ContextMenuCarriesScreenCoordinatesUpToTheParent) {
    HWND top = MakeTop({100, 50, 300, 150});
    HWND child = MakeChild(top, {10, 10, 60, 60}, 1);
    user::PumpPending();
    fake.RightClick(HostOf(top), 20, 30);
    user::PumpPending();
    auto menus = EntriesOf(WM_CONTEXTMENU);
    ASSERT_EQ(menus.size(), 2u) << "the child's, then passed on by its default processing";
    EXPECT_EQ(menus[0].hwnd, child);
    EXPECT_EQ(menus[1].hwnd, top);
    EXPECT_EQ(reinterpret_cast<HWND>(menus[1].wParam), child);
    // The click was at client (20, 30) of a window at (100, 50), so the screen position is (120,
    // 80). It stays the same on the way up, and wParam still names the child that was clicked.
    EXPECT_EQ(GET_X_LPARAM(menus[1].lParam), 120);
    EXPECT_EQ(GET_Y_LPARAM(menus[1].lParam), 80);
    EXPECT_EQ(Messages({WM_RBUTTONDOWN, WM_RBUTTONUP}, child), (std::vector<UINT>{WM_RBUTTONDOWN, WM_RBUTTONUP}));
}

TEST_F(UserTest, ParentPaintsFirstThenTheChildrenUnderTheUpdate) {
    HWND top = MakeTop({0, 0, 200, 100});
    HWND a = MakeChild(top, {10, 10, 60, 60}, 1);
    HWND b = MakeChild(top, {40, 40, 100, 90}, 2);
    R().paintColour[top] = RGB(255, 0, 0);
    R().paintColour[a] = RGB(0, 255, 0);
    R().paintColour[b] = RGB(0, 0, 255);
    // Lets the first paint happen now, so the log of each case holds the paints of its own
    // InvalidateRect.
    user::PumpPending();
    struct Case {
        const char* name;
        RECT invalid;
        std::vector<HWND> painted;
    };
    // The middle rectangle ends at 20, before b begins at 40, so b is not painted. The last one
    // starts at x = 150, right of b's edge at 100, which leaves the parent alone.
    for (const Case& c : std::vector<Case>{{"all", {0, 0, 200, 100}, {top, a, b}},
                                           {"only over a", {12, 12, 20, 20}, {top, a}},
                                           {"beside both", {150, 0, 200, 50}, {top}}}) {
        R().log.clear();
        InvalidateRect(top, &c.invalid, TRUE);
        user::PumpPending();
        std::vector<HWND> painted;
        for (const Entry& e : EntriesOf(WM_PAINT)) painted.push_back(e.hwnd);
        EXPECT_EQ(painted, c.painted) << c.name;
    }
    host::WindowId id = HostOf(top);
    // Pixel gives 0xRRGGBB, while a COLORREF keeps red in its low byte: RGB(255, 0, 0) is 0x0000FF
    // as a COLORREF and reads back as 0xFF0000.
    EXPECT_EQ(fake.Pixel(id, 150, 20), 0xFF0000u);
    EXPECT_EQ(fake.Pixel(id, 20, 20), 0x00FF00u);
    // (50, 50) is in both children, so b's blue there shows that b is painted after a.
    EXPECT_EQ(fake.Pixel(id, 50, 50), 0x0000FFu);
    // A hidden child leaves its place to the parent.
    ShowWindow(b, SW_HIDE);
    user::PumpPending();
    // (80, 80) belonged to b alone and falls back to the parent's red, while (50, 50) is also
    // inside a and turns green.
    EXPECT_EQ(fake.Pixel(id, 80, 80), 0xFF0000u);
    EXPECT_EQ(fake.Pixel(id, 50, 50), 0x00FF00u);
}

TEST_F(UserTest, UpdateRegionKeepsExactRectangles) {
    HWND w = MakeTop({0, 0, 100, 100});
    // Clears the update region left from creation; otherwise it would be among the rectangles
    // counted below.
    user::PumpPending();
    RECT one{10, 10, 20, 20};
    InvalidateRect(w, &one, FALSE);
    RECT two{50, 50, 60, 70}, three{5, 5, 30, 30}, outside{90, 90, 200, 200};
    InvalidateRect(w, &two, FALSE);
    InvalidateRect(w, &three, FALSE);  // covers the first
    InvalidateRect(w, &outside, FALSE);
    auto rects = user::UpdateRects(w);
    // Four rectangles go in and three remain: {5, 5, 30, 30} swallows {10, 10, 20, 20}. The others
    // stay apart and are not merged into one box.
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_TRUE(SameRect(rects[0], two));
    EXPECT_TRUE(SameRect(rects[1], three));
    EXPECT_TRUE(SameRect(rects[2], RECT{90, 90, 100, 100})) << "clipped to the client area";
    RECT box;
    EXPECT_TRUE(GetUpdateRect(w, &box, FALSE));
    // The bounding box takes its left and top from three and its right and bottom from the clipped
    // last rectangle.
    EXPECT_TRUE(SameRect(box, RECT{5, 5, 100, 100}));
    // Validating exactly the area of three removes that entry and leaves the other two untouched.
    ValidateRect(w, &three);
    EXPECT_EQ(user::UpdateRects(w).size(), 2u);
    // BeginPaint reports the box; the presented rectangles are the exact ones.
    R().handlers[w] = [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_PAINT) return std::nullopt;
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        // The box around {50, 50, 60, 70} and {90, 90, 100, 100}, the two rectangles still
        // invalid.
        EXPECT_TRUE(SameRect(ps.rcPaint, RECT{50, 50, 100, 100}));
        EndPaint(h, &ps);
        return 0;
    };
    user::PumpPending();
    const auto* fw = fake.Window(HostOf(w));
    // The host is handed the two exact rectangles, 200 + 100 pixels, although the box reported to
    // the window covers 2500.
    ASSERT_EQ(fw->lastDirty.size(), 2u);
    EXPECT_EQ(fw->lastDirty[0], (host::Rect{50, 50, 60, 70}));
    EXPECT_EQ(fw->lastDirty[1], (host::Rect{90, 90, 100, 100}));
}

TEST_F(UserTest, EraseIsRequestedOnlyWithInvalidation) {
    HWND w = MakeTop({0, 0, 40, 40});
    user::PumpPending();
    R().log.clear();
    // The last argument is the erase flag. With FALSE the paint must come without WM_ERASEBKGND.
    InvalidateRect(w, nullptr, FALSE);
    user::PumpPending();
    EXPECT_EQ(Messages({WM_PAINT, WM_ERASEBKGND}), (std::vector<UINT>{WM_PAINT}));
    R().log.clear();
    InvalidateRect(w, nullptr, TRUE);
    user::PumpPending();
    // The erase follows WM_PAINT because it is BeginPaint that sends it. With no handler or paint
    // colour set, default processing makes that call.
    EXPECT_EQ(Messages({WM_PAINT, WM_ERASEBKGND}), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
}

TEST_F(UserTest, DrawingThroughGetDCIsPresented) {
    HWND top = MakeTop({0, 0, 50, 50});
    HWND child = MakeChild(top, {10, 10, 30, 30}, 5);
    user::PumpPending();
    HDC dc = GetDC(child);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    // Reaches past the child on every side, so the pixels outside it stay clean only if the DC
    // clips.
    RECT all{-100, -100, 100, 100};
    FillRect(dc, &all, brush);  // clipped to the child
    ReleaseDC(child, dc);
    DeleteObject(brush);
    user::PumpPending();
    EXPECT_EQ(fake.Pixel(HostOf(top), 15, 15), 0x010203u);
    EXPECT_NE(fake.Pixel(HostOf(top), 5, 5), 0x010203u);
    // Right and bottom edges are exclusive: a child ending at 30 covers pixels up to 29, so (30,
    // 30) is the first one outside.
    EXPECT_NE(fake.Pixel(HostOf(top), 30, 30), 0x010203u);
    // Only what was drawn is presented where GDI knows it; drawing it does
    // not track (text) presents the whole window.
    const auto* fw = fake.Window(HostOf(top));
    RECT small{3, 4, 8, 6};
    dc = GetDC(top);
    // A system colour index plus one stands in for a brush handle, as Win32 allows, so there is no
    // object to delete.
    FillRect(dc, &small, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    // BLACKNESS reads no source, hence the null source DC. The block runs to 60 and is cut at the
    // window's edge, 50.
    BitBlt(dc, 40, 40, 20, 20, nullptr, 0, 0, BLACKNESS);
    ReleaseDC(top, dc);
    user::PumpPending();
    ASSERT_EQ(fw->lastDirty.size(), 1u);
    // Both drawings made through one DC are reported as a single box: the corner (3, 4) from the
    // fill, the corner (50, 50) from the clipped block.
    EXPECT_EQ(fw->lastDirty[0], (host::Rect{3, 4, 50, 50}));
    dc = GetDC(top);
    RECT text{0, 0, 20, 10};
    DrawTextA(dc, "x", 1, &text, DT_SINGLELINE);
    ReleaseDC(top, dc);
    user::PumpPending();
    ASSERT_EQ(fw->lastDirty.size(), 1u);
    // The text rectangle is just 20 by 10, yet the whole window is presented, because the extent
    // of text is not tracked.
    EXPECT_EQ(fw->lastDirty[0], (host::Rect{0, 0, 50, 50}));
}

TEST_F(UserTest, CopyPresentsOnlyThePixelsItChanges) {
    HWND top = MakeTop({0, 0, 40, 30});
    user::PumpPending();
    const auto* fw = fake.Window(HostOf(top));
    HDC screen = GetDC(top);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bm = CreateCompatibleBitmap(screen, 40, 30);
    HGDIOBJ old = SelectObject(mem, bm);
    HBRUSH brush = CreateSolidBrush(RGB(9, 8, 7));
    RECT all{0, 0, 40, 30};
    FillRect(mem, &all, brush);
    // The first copy changes the whole window, so all of it is presented. Afterwards the window
    // equals the picture in mem, the known state from which the cases below count their changes.
    BitBlt(screen, 0, 0, 40, 30, mem, 0, 0, SRCCOPY);
    ReleaseDC(top, screen);
    user::PumpPending();
    ASSERT_EQ(fw->lastDirty.size(), 1u);
    EXPECT_EQ(fw->lastDirty[0], (host::Rect{0, 0, 40, 30}));
    EXPECT_EQ(fake.Pixel(HostOf(top), 20, 20), 0x090807u);

    struct Case {
        RECT changed;  // in the picture copied again; empty: nothing changed
        int presents;  // presents the copy adds
        host::Rect dirty;
    };
    // Changes pile up in mem, but each has been copied to the window before the next case begins.
    // The third copy therefore reports {30, 2, 33, 25} alone and not a box that also takes in {5,
    // 7, 6, 8}.
    const Case cases[] = {
        {{0, 0, 0, 0}, 0, {}},
        {{5, 7, 6, 8}, 1, {5, 7, 6, 8}},
        {{30, 2, 33, 25}, 1, {30, 2, 33, 25}},
    };
    HBRUSH other = CreateSolidBrush(RGB(200, 100, 50));
    for (const Case& c : cases) {
        FillRect(mem, &c.changed, other);
        // Counting from here shows whether the copy presented at all; lastDirty alone could still
        // hold the rectangle of an earlier present.
        const int before = fw->presents;
        screen = GetDC(top);
        BitBlt(screen, 0, 0, 40, 30, mem, 0, 0, SRCCOPY);
        ReleaseDC(top, screen);
        user::PumpPending();
        EXPECT_EQ(fw->presents - before, c.presents) << c.changed.left;
        if (c.presents) {
            ASSERT_EQ(fw->lastDirty.size(), 1u);
            EXPECT_EQ(fw->lastDirty[0], c.dirty);
            // RGB(200, 100, 50) in hexadecimal: 200 is C8, 100 is 64 and 50 is 32.
            EXPECT_EQ(fake.Pixel(HostOf(top), c.dirty.left, c.dirty.top), 0xC86432u);
        }
    }
    // GDI does not delete a bitmap that is selected into a DC, so the old one goes back in first.
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteObject(brush);
    DeleteObject(other);
    DeleteDC(mem);
}

// A top-level that grows keeps what was drawn into it, through a paint or a
// window DC, and is black everywhere else; a DC that only measured text
// leaves nothing to keep.
TEST_F(UserTest, AGrowingWindowKeepsWhatWasDrawnAndIsBlackElsewhere) {
    enum class Before { Nothing, Measured, FilledThroughGetDC, Painted };
    const struct {
        Before before;
        std::uint32_t kept;  // at (5, 5) after growing
    } cases[] = {
        {Before::Nothing, 0},
        {Before::Measured, 0},
        {Before::FilledThroughGetDC, 0x010203u},
        {Before::Painted, 0x0A0B0Cu},
    };
    // Claims the erase and validates the window without drawing. Whatever is at (5, 5) after the
    // growth was therefore kept, not painted again.
    const Handler paintsNothing = [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_ERASEBKGND) return 1;
        if (m != WM_PAINT) return std::nullopt;
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.before));
        HWND w = MakeTop({0, 0, 20, 20});
        // This case draws through a real WM_PAINT, so it has to pump before paintsNothing is
        // installed, as that handler would answer the paint first.
        if (c.before == Before::Painted) {
            R().paintColour[w] = RGB(0x0A, 0x0B, 0x0C);
            user::PumpPending();
            R().paintColour.erase(w);
        }
        R().handlers[w] = paintsNothing;
        // The DC is taken in each case, also in Nothing, so merely getting and releasing one must
        // not count as drawing.
        HDC dc = GetDC(w);
        if (c.before == Before::Measured) {
            SIZE size{};
            GetTextExtentPoint32A(dc, "text", 4, &size);
        } else if (c.before == Before::FilledThroughGetDC) {
            HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
            RECT all{0, 0, 20, 20};
            FillRect(dc, &all, brush);
            DeleteObject(brush);
        }
        ReleaseDC(w, dc);
        // Grows the window from 20 by 20 to 40 by 30. (5, 5) was there before, while (30, 25) lies
        // in the added part and must be black.
        SetWindowPos(w, nullptr, 0, 0, 40, 30, SWP_NOMOVE);
        user::PumpPending();
        EXPECT_EQ(fake.Pixel(HostOf(w), 5, 5), c.kept);
        EXPECT_EQ(fake.Pixel(HostOf(w), 30, 25), 0u);
        DestroyWindow(w);
        // Handle values can be used again, so the entry is removed before a later window could
        // inherit this handler.
        R().handlers.erase(w);
    }
}

TEST_F(UserTest, WindowRegionShapesInputAndPicture) {
    HWND w = MakeTop({0, 0, 40, 40});
    R().paintColour[w] = RGB(10, 20, 30);
    // The inside is where x + y is below 40: (5, 5) adds up to 10 and is shown, (35, 35) adds up
    // to 70 and is cut away.
    POINT tri[] = {{0, 0}, {40, 0}, {0, 40}};
    HRGN rgn = CreatePolygonRgn(tri, 3, WINDING);
    // On success the window takes over the region, so the test does not delete it.
    ASSERT_EQ(SetWindowRgn(w, rgn, TRUE), 1);
    user::PumpPending();
    host::WindowId id = HostOf(w);
    EXPECT_EQ(fake.Pixel(id, 5, 5), 0x0A141Eu);
    // The fake's root colour means that nothing of the window covers this point.
    EXPECT_EQ(fake.Pixel(id, 35, 35), host::fake::kRootColour);
    R().log.clear();
    fake.Click(id, 35, 35);  // outside the triangle
    fake.Click(id, 3, 3);
    user::PumpPending();
    auto downs = EntriesOf(WM_LBUTTONDOWN);
    // Two clicks were made and one arrives. The x of 3 checked next proves that it is the one
    // inside the triangle.
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 3);
    // A new region replaces (and frees) the old one.
    HRGN square = CreateRectRgn(0, 0, 10, 10);
    SetWindowRgn(w, square, FALSE);
    EXPECT_FALSE(gdi_internal::IsRegion(rgn));
    EXPECT_EQ(fake.Window(id)->region, (std::vector<host::Rect>{{0, 0, 10, 10}}));
    // An empty region reaches the host as one empty rectangle: nothing of the
    // window is shown or clickable (an empty list would be the whole window).
    SetWindowRgn(w, CreateRectRgn(0, 0, 0, 0), TRUE);
    user::PumpPending();
    EXPECT_EQ(fake.Window(id)->region, (std::vector<host::Rect>{{0, 0, 0, 0}}));
    EXPECT_EQ(fake.Pixel(id, 3, 3), host::fake::kRootColour);
    R().log.clear();
    fake.Click(id, 3, 3);
    user::PumpPending();
    EXPECT_TRUE(EntriesOf(WM_LBUTTONDOWN).empty());
}

// Implements only the required hooks, by the fake's; the optional ones keep
// the contract's defaults.
class RequiredHooksOnly final : public host::Host {
public:
    // Keeps a reference, so the fake must outlive this object. In the test below the fake is a
    // fixture member and this is a local.
    explicit RequiredHooksOnly(host::fake::FakeHost& f) : f_(f) {}
    std::uint64_t NowMs() override { return f_.NowMs(); }
    void SleepMs(unsigned ms) override { f_.SleepMs(ms); }
    // The sink is handed on to the fake, so input scripted there still reaches the windows while
    // this object is the current host.
    void SetEventSink(host::EventSink* sink) override { f_.SetEventSink(sink); }
    void WaitForEvents(std::uint64_t deadlineMs) override { f_.WaitForEvents(deadlineMs); }
    void Wake() override { f_.Wake(); }
    host::WindowId CreateWindow(const host::WindowParams& p) override { return f_.CreateWindow(p); }
    void DestroyWindow(host::WindowId id) override { f_.DestroyWindow(id); }
    void SetGeometry(host::WindowId id, const host::Rect& r) override { f_.SetGeometry(id, r); }
    host::Rect GetGeometry(host::WindowId id) override { return f_.GetGeometry(id); }
    void SetShow(host::WindowId id, host::Show how) override { f_.SetShow(id, how); }
    bool IsMinimized(host::WindowId id) override { return f_.IsMinimized(id); }
    bool IsVisible(host::WindowId id) override { return f_.IsVisible(id); }
    void SetRegion(host::WindowId id, const std::vector<host::Rect>& r) override { f_.SetRegion(id, r); }
    void Present(host::WindowId id, const host::SurfaceView& s, const std::vector<host::Rect>& d) override {
        f_.Present(id, s, d);
    }
    host::Rect DesktopRect() override { return f_.DesktopRect(); }
    void OpenMessageBox(const host::MessageBoxParams& p, std::function<void(int)> done) override {
        f_.OpenMessageBox(p, std::move(done));
    }
    void OpenPopupMenu(host::WindowId owner, int x, int y, const std::vector<host::MenuItem>& items,
                       std::function<void(unsigned)> done) override {
        f_.OpenPopupMenu(owner, x, y, items, std::move(done));
    }
    void OpenFolderChooser(const host::FolderParams& p, std::function<void(bool, std::string)> done) override {
        f_.OpenFolderChooser(p, std::move(done));
    }

private:
    host::fake::FakeHost& f_;
};

TEST_F(UserTest, AHostWithOnlyTheRequiredHooksRunsWindowsAndDialogs) {
    RequiredHooksOnly minimal(fake);
    // Takes the place of the fake that SetUp installed. The test goes on using fake to send input
    // and to read results.
    host::SetCurrent(&minimal);
    HWND w = MakeTop({0, 0, 40, 40});
    R().paintColour[w] = RGB(10, 20, 30);
    // This call and those down to ReleaseCapture concern title, focus, capture and cursor, for
    // which the class above overrides nothing. They have to get by on the defaults of host::Host.
    SetWindowTextA(w, "title");
    SetFocus(w);
    SetCapture(w);
    SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_HAND)));
    ReleaseCapture();
    user::PumpPending();
    const host::WindowId id = HostOf(w);
    EXPECT_EQ(fake.Pixel(id, 5, 5), 0x0A141Eu);
    EXPECT_EQ(fake.Window(id)->cursor, host::Cursor::Arrow);  // the default did nothing
    R().log.clear();
    fake.Click(id, 3, 3);
    user::PumpPending();
    EXPECT_EQ(EntriesOf(WM_LBUTTONDOWN).size(), 1u);
    // The answer is set up first because MessageBoxA does not return until the box has been
    // answered.
    fake.AnswerMessageBox(IDNO);
    EXPECT_EQ(MessageBoxA(w, "?", "c", MB_YESNO), IDNO);
    DestroyWindow(w);
    // The fake is put back while minimal still exists, since TearDown runs after this local is
    // gone and needs a valid current host.
    host::SetCurrent(&fake);
}

TEST_F(UserTest, CloseFromTheHostAndFromAltF4) {
    for (bool altF4 : {false, true}) {
        HWND w = MakeTop({0, 0, 20, 20});
        user::PumpPending();
        R().log.clear();
        if (altF4) {
            // Keys go to the window with the focus, so w needs it before F4 is sent.
            SetFocus(w);
            fake.Key(HostOf(w), VK_F4, true);
        } else {
            fake.Close(HostOf(w));
        }
        user::PumpPending();
        EXPECT_FALSE(IsWindow(w)) << altF4;
        // Alt+F4 takes the longer way: default processing turns the key into WM_SYSCOMMAND and
        // that into WM_CLOSE. A close from the host enters at WM_CLOSE, and both end with the
        // window destroyed.
        std::vector<UINT> want = altF4 ? std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}
                                       : std::vector<UINT>{WM_CLOSE, WM_DESTROY};
        EXPECT_EQ(Messages({WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}), want);
        // F4 without Alt is a plain key.
    }
    HWND w = MakeTop({0, 0, 20, 20});
    SetFocus(w);
    fake.Key(HostOf(w), VK_F4, false);
    user::PumpPending();
    EXPECT_TRUE(IsWindow(w));
}

TEST_F(UserTest, DoubleClicksFollowTheClassStyle) {
    struct Case {
        const char* name;
        bool classDbl;
        bool hostDbl;   // the host reports the double-click itself
        unsigned gapMs;
        std::vector<UINT> want;
    };
    // Gaps of 200 and 700 ms lie on either side of the double-click time. A class without
    // CS_DBLCLKS gets a second WM_LBUTTONDOWN even when the host itself reports the double-click.
    const std::vector<Case> cases = {
        {"host double-click", true, true, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {"host double-click, class without", false, true, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"two quick presses", true, false, 200, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {"two slow presses", true, false, 700, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"quick presses, class without", false, false, 100, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
    };
    for (const auto& c : cases) {
        HWND w = MakeTop({0, 0, 50, 50}, WS_POPUP | WS_VISIBLE, c.classDbl);
        user::PumpPending();
        R().log.clear();
        if (c.hostDbl) {
            fake.DoubleClick(HostOf(w), 10, 10);
        } else {
            fake.Click(HostOf(w), 10, 10);
            // The second press is one pixel to the right, 11 instead of 10, so a pair still counts
            // as a double-click after a slight movement.
            fake.After(c.gapMs, [this, w] { fake.Click(HostOf(w), 11, 10); });
        }
        // One millisecond past the gap, so the second click is delivered before the loop stops.
        RunFor(c.gapMs + 1);
        EXPECT_EQ(Messages({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}), c.want) << c.name;
        DestroyWindow(w);
    }
}

TEST_F(UserTest, PlacementShowingAndTheDesktop) {
    fake.SetDesktopRect({0, 0, 1280, 1024});
    RECT d;
    GetWindowRect(GetDesktopWindow(), &d);
    EXPECT_TRUE(SameRect(d, RECT{0, 0, 1280, 1024}));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);

    // Created without WS_VISIBLE, so the calls below decide when it is first shown.
    HWND w = MakeTop({0, 0, 100, 80}, WS_POPUP);
    host::WindowId id = HostOf(w);
    EXPECT_FALSE(fake.IsVisible(id));
    // SetWindowPos shows without WM_SHOWWINDOW; ShowWindow sends it once.
    SetWindowPos(w, nullptr, 30, 40, 200, 150, SWP_SHOWWINDOW);
    EXPECT_TRUE(IsWindowVisible(w));
    // SetWindowPos takes a size and the host reports edges: 30 + 200 = 230 and 40 + 150 = 190.
    EXPECT_EQ(fake.GetGeometry(id), (host::Rect{30, 40, 230, 190}));
    EXPECT_TRUE(Messages({WM_SHOWWINDOW}).empty());
    ShowWindow(w, SW_HIDE);
    ShowWindow(w, SW_MINIMIZE);
    ShowWindow(w, SW_RESTORE);
    ShowWindow(w, SW_SHOW);
    auto shows = EntriesOf(WM_SHOWWINDOW);
    // Four calls give two messages: the hide sends wParam 0, and one of the three calls after it
    // sends 1. Once the window counts as shown again, the rest stay silent.
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[0].wParam, 0u);
    EXPECT_EQ(shows[1].wParam, 1u);
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    EXPECT_TRUE(fake.IsMinimized(id));
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, -32000) << "where minimised windows are reported";
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsIconic(w));
    GetWindowRect(w, &r);
    // Restoring brings back the rectangle from before minimising, so the reported -32000 has not
    // replaced the stored position.
    EXPECT_TRUE(SameRect(r, RECT{30, 40, 230, 190}));
    GetClientRect(w, &r);
    // A bare popup has no frame, so its client area has the full window size, moved to the origin.
    EXPECT_TRUE(SameRect(r, RECT{0, 0, 200, 150}));
    POINT p{5, 6};
    ClientToScreen(w, &p);
    EXPECT_EQ(p.x, 35);
    EXPECT_EQ(p.y, 46);
    MoveWindow(w, 1, 2, 3, 4, TRUE);
    // MoveWindow also takes a size: 1 + 3 = 4 and 2 + 4 = 6.
    EXPECT_EQ(fake.GetGeometry(id), (host::Rect{1, 2, 4, 6}));
    // Titles and icons reach the host in UTF-8 / as pixels.
    SetWindowTextA(w, "Проигрыватель"_cp);
    EXPECT_EQ(fake.Window(id)->title, "Проигрыватель");
    char text[64];
    // The length counts cp1251 bytes, one for each of the 13 letters; the UTF-8 title held by the
    // host needs two for each.
    EXPECT_EQ(GetWindowTextA(w, text, sizeof text), static_cast<int>(std::strlen("Проигрыватель"_cp)));
    HICON icon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(32512));
    ASSERT_NE(icon, nullptr);
    SendMessageA(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    EXPECT_EQ(fake.Window(id)->iconWidth, 32);
    // The window's owner: a popup over it gets no task-bar entry unless asked.
    HWND owned = CreateWindowExA(0, TestClass(), "", WS_POPUP, 0, 0, 5, 5, w, nullptr, nullptr, nullptr);
    // WS_EX_APPWINDOW is the asking: this window has the same owner as the one above and still
    // gets its entry.
    HWND app = CreateWindowExA(WS_EX_APPWINDOW, TestClass(), "", WS_POPUP, 0, 0, 5, 5, w, nullptr, nullptr, nullptr);
    EXPECT_FALSE(fake.Window(HostOf(owned))->params.taskbarEntry);
    EXPECT_TRUE(fake.Window(HostOf(app))->params.taskbarEntry);
    EXPECT_TRUE(fake.Window(id)->params.taskbarEntry);
    DestroyWindow(w);
    EXPECT_FALSE(IsWindow(owned)) << "owned windows go with their owner";
}

TEST_F(UserTest, FocusCursorAndKeys) {
    HWND w = MakeTop({0, 0, 50, 50});
    HWND c = MakeChild(w, {0, 0, 10, 10}, 1);
    SetFocus(c);
    EXPECT_EQ(GetFocus(), c);
    // The child has no host window of its own, so the host's focus is on the top-level window that
    // contains it.
    EXPECT_EQ(fake.Focus(), HostOf(w));
    R().log.clear();
    fake.Char(HostOf(w), 0xE0);  // "а"
    fake.Key(HostOf(w), 'A', false, MK_SHIFT);
    user::PumpPending();
    auto chars = EntriesOf(WM_CHAR);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].hwnd, c);
    EXPECT_EQ(chars[0].wParam, 0xE0u);
    // GetKeyState sets the high bit of a SHORT for a key that is down, which makes the result
    // negative. Shift is known here from the modifiers sent along with the key.
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
    SetFocus(w);
    auto kills = EntriesOf(WM_KILLFOCUS);
    ASSERT_FALSE(kills.empty());
    EXPECT_EQ(kills.back().hwnd, c);
    HCURSOR hand = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_HAND));
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(12345)), nullptr);
    // (20, 20) is outside the child, which ends at 10, so the cursor is over w itself.
    fake.MoveTo(HostOf(w), 20, 20);
    user::PumpPending();
    SetCursor(hand);
    EXPECT_EQ(fake.Window(HostOf(w))->cursor, host::Cursor::Hand);
    // The single message comes from the mouse move; the direct SetCursor call adds none.
    EXPECT_EQ(EntriesOf(WM_SETCURSOR).size(), 1u);
}

TEST_F(UserTest, ScrollBarStateIsKeptAndClamped) {
    HWND w = MakeTop({0, 0, 50, 50});
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    si.nMin = 0;
    si.nMax = 99;
    si.nPage = 10;
    si.nPos = 200;
    // The highest position is nMax - nPage + 1 = 99 - 10 + 1 = 90, so 200 is cut to 90, and the
    // call returns the position really set.
    EXPECT_EQ(SetScrollInfo(w, SB_VERT, &si, TRUE), 90);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 90);
    SCROLLINFO out;
    out.fMask = SIF_RANGE | SIF_PAGE;
    ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &out));
    EXPECT_EQ(out.nMax, 99);
    EXPECT_EQ(out.nPage, 10u);
    ShowScrollBar(w, SB_BOTH, FALSE);
    EXPECT_FALSE(user::IsScrollBarShown(w, SB_VERT));
    EnableScrollBar(w, SB_HORZ, ESB_DISABLE_BOTH);
    // Arrow state is kept for each bar: disabling the horizontal one leaves the vertical one
    // enabled, as the next check shows.
    EXPECT_EQ(user::ScrollBarArrows(w, SB_HORZ), ESB_DISABLE_BOTH);
    EXPECT_EQ(user::ScrollBarArrows(w, SB_VERT), ESB_ENABLE_BOTH);
}

TEST(MulDivTest, RoundsHalfAwayFromZero) {
    struct Case {
        int n, num, den, want;
    };
    // 275 * 6 / 4 is 412.5 and gives 413; -3 / 2 is -1.5 and gives -2. A zero divisor yields -1,
    // and so does a result too large for an int: 0x40000000 * 4 is 2 to the power of 32.
    for (Case c : std::vector<Case>{{275, 6, 4, 413}, {208, 13, 8, 338}, {-3, 1, 2, -2}, {3, -1, 2, -2},
                                    {1, 1, 3, 0}, {2, 1, 3, 1}, {5, 7, 0, -1}, {0x40000000, 4, 1, -1}})
        EXPECT_EQ(MulDiv(c.n, c.num, c.den), c.want) << c.n << "*" << c.num << "/" << c.den;
}

// ---- resources ---------------------------------------------------------------------------

std::vector<unsigned char> Bmp(int w, int h, int bpp, std::uint32_t colour) {
    // Rows are padded to a multiple of four bytes. Three pixels at 24 bits take 9 bytes: (72 + 31)
    // / 32 = 3, times 4 gives 12.
    int stride = ((w * bpp + 31) / 32) * 4;
    // 54 is the 14-byte file header plus the 40-byte info header, and the pixels follow at once.
    // Bytes not written below stay zero.
    std::vector<unsigned char> d(54 + static_cast<std::size_t>(stride) * h, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) d[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    d[0] = 'B';
    d[1] = 'M';
    put32(2, static_cast<std::uint32_t>(d.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    d[26] = 1;
    d[28] = static_cast<unsigned char>(bpp);
    // A positive height means that the rows run from bottom to top, so y = 0 here is the lowest
    // row of the picture.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Bottom row (first in the file) gets a marker in blue.
            std::uint32_t c = y == 0 ? 0x0000FFu : colour;
            // Bytes are stored blue, green, red. At 32 bits the fourth byte of each pixel is left
            // at zero.
            unsigned char* p = d.data() + 54 + static_cast<std::size_t>(y) * stride + x * (bpp / 8);
            p[0] = static_cast<unsigned char>(c);
            p[1] = static_cast<unsigned char>(c >> 8);
            p[2] = static_cast<unsigned char>(c >> 16);
        }
    return d;
}

struct Table {
    std::vector<std::vector<unsigned char>> blobs;
    std::vector<kernel::ResourceEntry> entries;
    void Add(int type, int id, std::vector<unsigned char> bytes) {
        // The added zero lies beyond the end pointer: a text of 5 bytes makes a blob of 6, with
        // end at begin + 5. It terminates the data without counting towards its length.
        bytes.push_back(0);
        blobs.push_back(std::move(bytes));
        kernel::ResourceEntry e;
        e.type = type;
        e.id = id;
        e.begin = blobs.back().data();
        e.end = blobs.back().data() + blobs.back().size() - 1;
        entries.push_back(e);
    }
    void Add(int type, int id, const std::string& text) { Add(type, id, std::vector<unsigned char>(text.begin(), text.end())); }
    void Install() {
        // Pointers into blobs stay valid: every blob was added before.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            entries[i].begin = blobs[i].data();
            entries[i].end = blobs[i].data() + blobs[i].size() - 1;
        }
        kernel::SetResourceTableForTesting(entries.data(), entries.size());
    }
};

TEST_F(UserTest, BitmapsAndIconsFromResources) {
    Table t;
    t.Add(RT_BITMAP, 140, Bmp(3, 2, 24, 0x00FF00u));
    t.Add(RT_BITMAP, 141, Bmp(2, 2, 32, 0x112233u));
    auto truncated = Bmp(4, 4, 24, 0);
    // The full file would be 54 + 4 * 12 = 102 bytes. Cutting it to 60 keeps the header whole but
    // leaves just 6 bytes of pixels.
    truncated.resize(60);
    t.Add(RT_BITMAP, 142, truncated);
    auto badDepth = Bmp(2, 2, 24, 0);
    badDepth[28] = 16;
    t.Add(RT_BITMAP, 143, badDepth);
    t.Add(RT_ICON, 128, Bmp(2, 2, 32, 0xABCDEFu));
    // A TGA image of 2 by 1 pixels: an 18-byte header, then 4 bytes for each pixel. Type 2 is
    // uncompressed true colour, and 0x20 puts the first row at the top.
    std::vector<unsigned char> tga(18 + 2 * 1 * 4, 0);
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 1;
    tga[16] = 32;
    tga[17] = 0x20;
    // Stored as blue, green, red, alpha. The second pixel stays all zero and is thus fully
    // transparent.
    tga[18] = 0x10, tga[19] = 0x20, tga[20] = 0x30, tga[21] = 0xFF;
    t.Add(RT_GROUP_ICON, 129, tga);
    t.Install();

    HBITMAP b = LoadBitmapA(nullptr, MAKEINTRESOURCEA(140));
    ASSERT_NE(b, nullptr);
    gdi_internal::Surface s;
    ASSERT_TRUE(gdi_internal::GetBitmapSurface(b, &s));
    EXPECT_EQ(s.width, 3);
    EXPECT_EQ(s.height, 2);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, b);
    std::vector<std::uint32_t> px(3 * 2);
    // Wraps px as a surface whose rows are 12 bytes, 3 pixels of 4 bytes, so the BitBlt below
    // writes straight into the vector.
    gdi_internal::Surface view{reinterpret_cast<std::uint8_t*>(px.data()), 3, 2, 12, false};
    HDC v = gdi_internal::CreateSurfaceDC(view, {0, 0}, {});
    BitBlt(v, 0, 0, 3, 2, mem, 0, 0, SRCCOPY);
    EXPECT_EQ(px[0] & 0xFFFFFFu, 0x00FF00u);
    // px[3] starts the second row of a picture 3 pixels wide. The marker that Bmp writes into the
    // file's first row must end up there.
    EXPECT_EQ(px[3] & 0xFFFFFFu, 0x0000FFu) << "the file's first row is the bottom one";
    DeleteDC(v);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(b);
    // The text form "#141" names the same resource as the number 141.
    EXPECT_NE(LoadBitmapA(nullptr, "#141"), nullptr);
    EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(142)), nullptr) << "truncated";
    EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(143)), nullptr) << "16 bits";
    EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(999)), nullptr);

    HICON icon = LoadIconA(nullptr, MAKEINTRESOURCEA(128));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(128)), icon) << "loaded once";
    HICON tgaIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(129));
    ASSERT_NE(tgaIcon, nullptr);
    std::vector<std::uint32_t> target(4 * 4, 0x777777u);
    gdi_internal::Surface ts{reinterpret_cast<std::uint8_t*>(target.data()), 4, 4, 16, false};
    HDC dc = gdi_internal::CreateSurfaceDC(ts, {0, 0}, {});
    EXPECT_TRUE(DrawIcon(dc, 1, 1, tgaIcon));
    // The icon is drawn at (1, 1) in rows of 4 pixels, so its first pixel is element 5. The bytes
    // 10, 20, 30 read as blue, green, red make 0x302010.
    EXPECT_EQ(target[1 * 4 + 1], 0x302010u);
    EXPECT_EQ(target[1 * 4 + 2], 0x777777u) << "fully transparent pixels stay out";
    DeleteDC(dc);
}

TEST_F(UserTest, MenusFromTextResourcesAndPopups) {
    Table t;
    // The text tries several things at once: a leading byte order mark, a comment line, CRLF line
    // ends, Cyrillic captions and escaped quotes inside a caption.
    t.Add(RT_MENU, 135,
          std::string("\xEF\xBB\xBF# bookmarks\r\nMENU\r\nPOPUP \"Закладки\"\r\n  ITEM 32771 \"Удалить\"\r\n  SEPARATOR\r\n"
                      "  ITEM 32772 \"Переименовать \\\"это\\\"\"\r\nEND\r\n"));
    t.Add(RT_MENU, 136, std::string("POPUP \"x\"\nITEM 1 \"a\"\n"));  // no END
    t.Install();
    HWND w = MakeTop({10, 10, 50, 50});
    HMENU menu = LoadMenuA(nullptr, MAKEINTRESOURCEA(135));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCEA(136)), nullptr);
    HMENU sub = GetSubMenu(menu, 0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(GetMenuItemCount(sub), 3);
    // Positions count the separator, so the second command is at index 2.
    EXPECT_EQ(GetMenuItemID(sub, 2), 32772u);
    // Set up before the call because TrackPopupMenu returns once the menu has been answered.
    fake.AnswerMenu(32772);
    EXPECT_EQ(TrackPopupMenu(sub, TPM_RETURNCMD | TPM_RIGHTBUTTON, 100, 200, 0, w, nullptr), 32772);
    ASSERT_EQ(fake.Menus().size(), 1u);
    const auto& rec = fake.Menus()[0];
    EXPECT_EQ(rec.x, 100);
    EXPECT_EQ(rec.y, 200);
    ASSERT_EQ(rec.items.size(), 3u);
    EXPECT_EQ(rec.items[0].text, "Удалить");
    EXPECT_TRUE(rec.items[1].separator);
    EXPECT_EQ(rec.items[2].text, "Переименовать \"это\"");
    // Without TPM_RETURNCMD the choice arrives as a posted WM_COMMAND.
    fake.AnswerMenu(32771);
    R().log.clear();
    EXPECT_TRUE(TrackPopupMenu(sub, 0, 0, 0, 0, w, nullptr));
    user::PumpPending();
    auto commands = EntriesOf(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, 32771u);
    // No answer is waiting for this third call, which the fake treats as a menu closed without a
    // choice.
    EXPECT_FALSE(TrackPopupMenu(sub, 0, 0, 0, 0, w, nullptr)) << "dismissed";
    // The popup belongs to the menu, so the menu is destroyed first and the separate attempt on
    // sub then has to fail.
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(DestroyMenu(sub)) << "went with its menu";
}

// ---- controls ------------------------------------------------------------------------------

TEST_F(UserTest, PushButtonClicksOnlyWhenReleasedOverIt) {
    HWND dlg = MakeTop({0, 0, 200, 100});
    HWND button = CreateWindowExA(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 10, 10, 50, 20, dlg,
                                  reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(IDOK)), nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    R().paintColour[dlg] = RGB(255, 255, 255);
    InvalidateRect(dlg, nullptr, TRUE);
    user::PumpPending();
    host::WindowId id = HostOf(dlg);
    // (10, 10) is the button's top left corner, where the frame is drawn.
    std::uint32_t frame = fake.Pixel(id, 10, 10);
    EXPECT_EQ(frame, 0u) << "the default button's black frame";
    fake.Press(id, 20, 20);
    user::PumpPending();
    // Asked between press and release, since the pushed state lasts only while the button is held
    // down.
    EXPECT_EQ(SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    fake.Release(id, 150, 80);  // slid off: no click
    fake.Click(id, 30, 15);
    user::PumpPending();
    auto commands = EntriesOf(WM_COMMAND);
    // Two presses began on the button, but the first was released at (150, 80), outside its 10 to
    // 60 by 10 to 30 area. One command is therefore due.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].wParam), IDOK);
    EXPECT_EQ(HIWORD(commands[0].wParam), BN_CLICKED);
    EXPECT_EQ(reinterpret_cast<HWND>(commands[0].lParam), button);
}

TEST_F(UserTest, EditTakesCp1251TextAndReportsEnterEscAndFocusLoss) {
    HWND parent = MakeTop({0, 0, 200, 100});
    HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | ES_WANTRETURN, 10, 10, 100, 20,
                                parent, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(77)), nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    SetWindowTextA(edit, "Глава"_cp);
    // 0 to -1 selects the whole text, so the first character typed replaces "Глава".
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SetFocus(edit);
    host::WindowId id = HostOf(parent);
    // The text grows to "Закладка 1", Backspace removes the 1 and a 2 takes its place. Shift+Left
    // then selects the 2, and typing "Ё" replaces it, which leaves "Закладка Ё".
    fake.Type(id, "Закладка 1"_cp);
    fake.Key(id, VK_BACK);
    fake.Type(id, "2");
    fake.Key(id, VK_LEFT, false, MK_SHIFT);
    fake.Type(id, "Ё"_cp);
    fake.Key(id, VK_RETURN);
    fake.Key(id, VK_ESCAPE);
    user::PumpPending();
    char text[64];
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string("Закладка Ё"_cp));
    SetFocus(parent);
    std::vector<WORD> codes;
    for (const Entry& e : EntriesOf(WM_COMMAND))
        if (LOWORD(e.wParam) == 77 && HIWORD(e.wParam) != EN_CHANGE) codes.push_back(HIWORD(e.wParam));
    // EN_CHANGE is left out above because typing would scatter it through the list. What remains
    // is one code per event, the last from moving the focus to the parent.
    EXPECT_EQ(codes, (std::vector<WORD>{EN_SETFOCUS, EN_RETURN, EN_ESCAPE, EN_KILLFOCUS}));
    // Enter and Esc stay with such an edit inside a dialog.
    EXPECT_EQ(SendMessageA(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, DLGC_WANTALLKEYS);
    // The limit applies to typing: of the six characters sent below, the first three are taken and
    // the rest dropped.
    SendMessageA(edit, EM_LIMITTEXT, 3, 0);
    SetWindowTextA(edit, "");
    SetFocus(edit);
    fake.Type(id, "abcdef");
    user::PumpPending();
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "abc");
}

TEST_F(UserTest, BitmapStaticSizesItselfAndHiddenStaticsKeepTheirPlace) {
    Table t;
    t.Add(RT_BITMAP, 136, Bmp(30, 20, 24, 0x405060u));
    t.Install();
    HWND dlg = MakeTop({0, 0, 100, 100});
    // The caption "#136" names the bitmap resource. The control is created at 5 by 5 and takes on
    // the picture's 30 by 20.
    HWND pic = CreateWindowExA(0, "STATIC", "#136", WS_CHILD | WS_VISIBLE | SS_BITMAP, 0, 0, 5, 5, dlg, nullptr,
                               nullptr, nullptr);
    HWND link = CreateWindowExA(0, "STATIC", "", WS_CHILD | SS_BLACKRECT, 10, 10, 20, 8, dlg,
                                reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(245)), nullptr, nullptr);
    user::PumpPending();
    RECT r;
    GetClientRect(pic, &r);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.bottom, 20);
    // (12, 12) lies inside both controls, so it would be black if the hidden one were drawn.
    EXPECT_EQ(fake.Pixel(HostOf(dlg), 12, 12), 0x405060u) << "the hidden black rectangle is not drawn";
    GetWindowRect(link, &r);
    // A hidden control still reports where it stands: 10 + 20 = 30 and 10 + 8 = 18.
    EXPECT_TRUE(SameRect(r, RECT{10, 10, 30, 18}));
    // A static without SS_NOTIFY lets clicks through to its parent.
    R().log.clear();
    fake.Click(HostOf(dlg), 15, 15);
    user::PumpPending();
    auto downs = EntriesOf(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    // (15, 15) is over the picture, yet the dialog window gets the press.
    EXPECT_EQ(downs[0].hwnd, dlg);
    // STM_SETIMAGE returns the bitmap shown before.
    HBITMAP other = gdi_internal::CreateBitmapFromPixels(2, 2, nullptr);
    // The bitmap replaced here was loaded by the control itself from "#136", so no handle is given
    // to the caller, who might otherwise delete it as well.
    EXPECT_EQ(SendMessageA(pic, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(other)), 0)
        << "the template's own bitmap is freed by the control";
    EXPECT_EQ(reinterpret_cast<HBITMAP>(SendMessageA(pic, STM_GETIMAGE, IMAGE_BITMAP, 0)), other);
}

}  // namespace
