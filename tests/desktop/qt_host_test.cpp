// The Qt host against a real X server (run under Xvfb by run-under-x.sh):
// waits, wake-ups, signals, dialogs reporting from WaitForEvents only,
// geometry, and pictures and regions taking effect before the call returns.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/qt/qt_host.h"

namespace {

std::unique_ptr<host::Host> g_host;

host::Host& H() {
    static int argc = 1;
    static char arg0[] = "qt_host_test";
    static char* argv[] = {arg0, nullptr};
    if (!g_host) g_host = host_qt::Create(argc, argv);
    return *g_host;
}

// The host (and its QApplication) ends before the program's static objects.
struct HostEnvironment final : ::testing::Environment {
    void TearDown() override { g_host.reset(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

// Generous bound for anything that should happen "soon"; only a fault hits it.
constexpr std::uint64_t kPatienceMs = 20000;

struct Recorder final : host::EventSink {
    void OnHostInput(const host::InputEvent& e) override { events.push_back(e); }
    std::vector<host::InputEvent> events;
};

class QtHost : public ::testing::Test {
protected:
    void SetUp() override { H().SetEventSink(&rec_); }
    void TearDown() override {
        for (host::WindowId id : windows_) H().DestroyWindow(id);
        H().SetEventSink(nullptr);
    }

    host::WindowId Window(host::Rect g, const char* title = "test") {
        host::WindowParams params;
        params.title = title;
        params.geometry = g;
        const host::WindowId id = H().CreateWindow(params);
        windows_.push_back(id);
        return id;
    }

    // Runs WaitForEvents until pred holds; false when patience runs out.
    template <class Pred>
    bool WaitUntil(Pred pred) {
        const std::uint64_t end = H().NowMs() + kPatienceMs;
        while (!pred()) {
            if (H().NowMs() >= end) return false;
            H().WaitForEvents(std::min(end, H().NowMs() + 100));
        }
        return true;
    }

    Recorder rec_;
    std::vector<host::WindowId> windows_;
};

template <class T>
T* Visible() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
    }
    return nullptr;
}

TEST_F(QtHost, WaitEndsAtTheDeadline) {
    const std::uint64_t deadline = H().NowMs() + 30;
    H().WaitForEvents(deadline);
    EXPECT_GE(H().NowMs(), deadline);
}

TEST_F(QtHost, WakeEndsAWaitFromAnotherThreadAndBeforeIt) {
    std::thread t([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        H().Wake();
    });
    std::uint64_t deadline = H().NowMs() + kPatienceMs;
    H().WaitForEvents(deadline);
    t.join();
    EXPECT_LT(H().NowMs(), deadline);

    H().Wake();
    deadline = H().NowMs() + kPatienceMs;
    H().WaitForEvents(deadline);
    EXPECT_LT(H().NowMs(), deadline);
}

TEST_F(QtHost, TerminationSignalsCloseEveryWindow) {
    const host::WindowId a = Window({10, 10, 110, 110});
    const host::WindowId b = Window({200, 10, 300, 110});
    for (int sig : {SIGTERM, SIGINT}) {
        rec_.events.clear();
        ::raise(sig);
        // SleepMs delivers nothing; the request waits for the next turn.
        H().SleepMs(10);
        EXPECT_TRUE(rec_.events.empty());
        ASSERT_TRUE(WaitUntil([&] {
            return std::count_if(rec_.events.begin(), rec_.events.end(),
                                 [](const host::InputEvent& e) { return e.kind == host::InputKind::Close; }) >= 2;
        }));
        std::vector<host::WindowId> closed;
        for (const auto& e : rec_.events) {
            if (e.kind == host::InputKind::Close) closed.push_back(e.window);
        }
        std::sort(closed.begin(), closed.end());
        EXPECT_EQ(closed, (std::vector<host::WindowId>{a, b})) << "signal " << sig;
    }
}

TEST_F(QtHost, MessageBoxAnswersFromALaterWait) {
    struct Case {
        unsigned type;
        std::vector<QString> labels;
        QString press;
        int result;
    };
    const Case cases[] = {
        {0x00, {"ОК"}, "ОК", 1},                       // MB_OK
        {0x01, {"ОК", "Отмена"}, "Отмена", 2},          // MB_OKCANCEL
        {0x04, {"Да", "Нет"}, "Да", 6},                 // MB_YESNO
        {0x24, {"Да", "Нет"}, "Нет", 7},                // MB_YESNO | MB_ICONQUESTION
        {0x03, {"Да", "Нет", "Отмена"}, "Отмена", 2},  // MB_YESNOCANCEL
    };
    const host::WindowId owner = Window({50, 50, 450, 350});
    H().SetShow(owner, host::Show::Show);
    for (const Case& c : cases) {
        std::optional<int> answer;
        H().OpenMessageBox({owner, "Текст", "Vellora", c.type}, [&](int r) { answer = r; });
        EXPECT_FALSE(answer) << "called from OpenMessageBox";
        QMessageBox* box = Visible<QMessageBox>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString("Текст"));
        std::vector<QString> labels;
        QAbstractButton* press = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            labels.push_back(b->text());
            if (b->text() == c.press) press = b;
        }
        std::sort(labels.begin(), labels.end());
        std::vector<QString> want = c.labels;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(labels, want) << "type " << c.type;
        ASSERT_NE(press, nullptr);
        press->click();
        EXPECT_FALSE(answer) << "called from inside Qt's signal";
        ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.result) << "type " << c.type;
    }
}

TEST_F(QtHost, PopupMenuReportsTheChoiceOrZero) {
    const host::WindowId owner = Window({50, 50, 450, 350});
    H().SetShow(owner, host::Show::Show);
    const std::vector<host::MenuItem> items = {{32771, "Добавить закладку"}, {0, "", true}, {32772, "Удалить"}};
    for (int pick : {2, -1}) {
        std::optional<unsigned> chosen;
        H().OpenPopupMenu(owner, 120, 140, items, [&](unsigned c) { chosen = c; });
        EXPECT_FALSE(chosen);
        QMenu* menu = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (menu = Visible<QMenu>()) != nullptr; }));
        EXPECT_EQ(menu->pos(), QPoint(120, 140));
        ASSERT_EQ(menu->actions().size(), 3);
        EXPECT_TRUE(menu->actions()[1]->isSeparator());
        if (pick >= 0) {
            QAction* a = menu->actions()[pick];
            EXPECT_EQ(a->text(), QString("Удалить"));
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        } else {
            QTest::keyClick(menu, Qt::Key_Escape);
        }
        EXPECT_FALSE(chosen);
        ASSERT_TRUE(WaitUntil([&] { return chosen.has_value(); }));
        EXPECT_EQ(*chosen, pick >= 0 ? 32772u : 0u);
    }
}

TEST_F(QtHost, FolderChooserReportsThePathOrCancel) {
    const char* tmp = std::getenv("VELLORA_TEST_TMP");
    const std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/folders";
    const std::string sub = base + "/Глава 1";
    ::mkdir(base.c_str(), 0700);
    ::mkdir(sub.c_str(), 0700);
    for (bool accept : {true, false}) {
        std::optional<std::pair<bool, std::string>> got;
        H().OpenFolderChooser({0, "Папка", base, false},
                              [&](bool ok, std::string p) { got.emplace(ok, std::move(p)); });
        QFileDialog* dlg = Visible<QFileDialog>();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dlg->testOption(QFileDialog::ShowDirsOnly));
        if (accept) {
            dlg->setDirectory(QString::fromStdString(sub));
            QMetaObject::invokeMethod(dlg, "accept");
        } else {
            dlg->reject();
        }
        EXPECT_FALSE(got);
        ASSERT_TRUE(WaitUntil([&] { return got.has_value(); }));
        EXPECT_EQ(got->first, accept);
        EXPECT_EQ(got->second, accept ? sub : std::string());
    }
}

TEST_F(QtHost, GeometryVisibilityAndDesktop) {
    const host::WindowId w = Window({100, 50, 400, 250});
    EXPECT_EQ(H().GetGeometry(w), (host::Rect{100, 50, 400, 250}));
    EXPECT_FALSE(H().IsVisible(w));
    H().SetGeometry(w, {120, 60, 420, 300});
    EXPECT_EQ(H().GetGeometry(w), (host::Rect{120, 60, 420, 300}));
    H().SetShow(w, host::Show::Show);
    EXPECT_TRUE(H().IsVisible(w));
    EXPECT_FALSE(H().IsMinimized(w));
    H().SetShow(w, host::Show::Hide);
    EXPECT_FALSE(H().IsVisible(w));
    EXPECT_EQ(H().DesktopRect(), (host::Rect{0, 0, 1024, 768}));  // lib.sh's screen
}

// Reads the screen through a connection of its own, as another program (a
// screenshot, the compositor) would: the host's own requests cannot be
// ordered before it unless the host made sure they were processed.
QRgb ScreenPixel(int x, int y) {
    static xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                         1, 1, ~0u),
        nullptr);
    if (!r) return 0xDEADBEEF;
    QRgb v = 0;
    std::memcpy(&v, xcb_get_image_data(r), std::min<int>(4, xcb_get_image_data_length(r)));
    free(r);
    return v & 0xFFFFFFu;
}

// A caller's picture in private memory (sent through the X connection) or
// in a memory file (which the host may let the server read where it is).
class Picture {
public:
    Picture(bool inFile, int w, int h, std::uint32_t fill) : w_(w), h_(h), bytes_(static_cast<std::size_t>(w) * h * 4) {
        if (inFile) {
            fd_ = ::memfd_create("picture", MFD_CLOEXEC);
            EXPECT_GE(fd_, 0);
            EXPECT_EQ(::ftruncate(fd_, static_cast<off_t>(bytes_)), 0);
            void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
            EXPECT_NE(p, MAP_FAILED);
            px_ = static_cast<std::uint32_t*>(p);
        } else {
            own_.resize(static_cast<std::size_t>(w) * h);
            px_ = own_.data();
        }
        std::fill_n(px_, static_cast<std::size_t>(w) * h, fill);
    }
    ~Picture() {
        if (fd_ >= 0) {
            ::munmap(px_, bytes_);
            ::close(fd_);
        }
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    std::uint32_t& at(int x, int y) { return px_[static_cast<std::size_t>(y) * w_ + x]; }
    void Fill(std::uint32_t c) { std::fill_n(px_, static_cast<std::size_t>(w_) * h_, c); }
    host::SurfaceView View() const { return {reinterpret_cast<const std::uint8_t*>(px_), w_, h_, w_ * 4, fd_}; }

private:
    int w_, h_;
    std::size_t bytes_;
    int fd_ = -1;
    std::vector<std::uint32_t> own_;
    std::uint32_t* px_ = nullptr;
};

// Each picture test runs with the picture in private memory and in a file.
class QtHostPicture : public QtHost, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Memory, QtHostPicture, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "InAFile" : "Private"; });

TEST_P(QtHostPicture, PicturesAndRegionsAreOnTheScreenWhenTheCallReturns) {
    constexpr int x = 600, y = 400, w = 64, h = 48;
    const host::WindowId win = Window({x, y, x + w, y + h});
    Picture px(GetParam(), w, h, 0);
    // Only the columns from `left` on: what is not presented again stays as
    // it was, as the host paints from these pixels whenever it needs to.
    auto fill = [&](std::uint32_t c, int left = 0) {
        for (int yy = 0; yy < h; ++yy)
            for (int xx = left; xx < w; ++xx) px.at(xx, yy) = c;
    };
    const QRgb root = ScreenPixel(x + 5, y + 5);
    fill(0x2090E0u);
    H().Present(win, px.View(), {{0, 0, w, h}});
    H().SetShow(win, host::Show::Show);
    ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(x + 5, y + 5) == 0x2090E0u; }));

    // A later picture, only its dirty rectangle: sent when the call returns,
    // so the server shows it while this thread processes no events (the
    // host waits for no round trip; this client's own reads may come first).
    fill(0xF01010u, 40);
    H().Present(win, px.View(), {{40, 0, w, h}});
    bool shown = false;
    for (int i = 0; i < 400 && !(shown = ScreenPixel(x + 50, y + 5) == 0xF01010u); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(shown);
    EXPECT_EQ(ScreenPixel(x + 5, y + 5), 0x2090E0u);

    // Shrinking the region uncovers the root at once. A reparenting window
    // manager shapes its frame after it hears of the change: wait for it.
    H().SetRegion(win, {{32, 0, w, h}});
    if (std::getenv("DT_WM")) {
        EXPECT_TRUE(WaitUntil([&] { return ScreenPixel(x + 5, y + 5) == root; }));
    } else {
        EXPECT_EQ(ScreenPixel(x + 5, y + 5), root);
    }
    EXPECT_EQ(ScreenPixel(x + 50, y + 5), 0xF01010u);
}

// The host keeps no copy of a window's picture: showing the window again
// paints it from the caller's pixels, and a new size lets the old ones go
// (freed here; the sanitizer build sees any later read).
TEST_P(QtHostPicture, WindowsArePaintedFromTheCallersPicture) {
    constexpr int x = 500, y = 300, w = 40, h = 30;
    const host::WindowId win = Window({x, y, x + w, y + h});
    auto px = std::make_unique<Picture>(GetParam(), w, h, 0x00336699u);
    H().Present(win, px->View(), {{0, 0, w, h}});
    H().SetShow(win, host::Show::Show);
    ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(x + 5, y + 5) == 0x336699u; }));

    // Drawn while hidden and not presented: the window shows it when it maps.
    H().SetShow(win, host::Show::Hide);
    px->Fill(0x00CC8844u);
    H().SetShow(win, host::Show::Show);
    EXPECT_TRUE(WaitUntil([&] { return ScreenPixel(x + 5, y + 5) == 0xCC8844u; }));

    // Larger: the new part is black until the next picture, which then
    // fills it all (a window manager grants the new size a little later).
    H().SetGeometry(win, {x, y, x + 2 * w, y + h});
    px.reset();
    H().SetShow(win, host::Show::Hide);
    H().SetShow(win, host::Show::Show);  // painted all over again, from no picture
    const std::uint64_t settled = H().NowMs() + 300;
    ASSERT_TRUE(WaitUntil([&] { return H().NowMs() >= settled && ScreenPixel(x + w + 5, y + 5) == 0; }));
    Picture wide(GetParam(), 2 * w, h, 0x0011EE22u);
    H().Present(win, wide.View(), {{0, 0, 2 * w, h}});
    EXPECT_TRUE(WaitUntil([&] { return ScreenPixel(x + 5, y + 5) == 0x11EE22u && ScreenPixel(x + w + 5, y + 5) == 0x11EE22u; }));
    // Another picture of the same size in another file replaces the first.
    Picture again(GetParam(), 2 * w, h, 0x00445566u);
    H().Present(win, again.View(), {{0, 0, 2 * w, h}});
    EXPECT_TRUE(WaitUntil([&] { return ScreenPixel(x + w + 5, y + 5) == 0x445566u; }));
    H().DestroyWindow(win);
    windows_.clear();
}

TEST_F(QtHost, CaptureKeepsThePointerOutsideTheWindow) {
    const host::WindowId w = Window({100, 100, 300, 200});
    H().SetShow(w, host::Show::Show);
    ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(150, 150) == 0; }));  // mapped, still black
    auto moved = [&](int x, int y) {
        return std::any_of(rec_.events.begin(), rec_.events.end(), [&](const host::InputEvent& e) {
            return e.kind == host::InputKind::MouseMove && e.window == w && e.x == x && e.y == y;
        });
    };
    // Start from outside: a pointer that already rests on the spot would
    // report no motion at all.
    ASSERT_EQ(std::system("xdotool mousemove --sync 10 10"), 0);
    ASSERT_EQ(std::system("xdotool mousemove --sync 150 150"), 0);
    ASSERT_TRUE(WaitUntil([&] { return moved(50, 50); }));
    H().SetCapture(w);
    ASSERT_EQ(std::system("xdotool mousemove --sync 40 60"), 0);
    // Client coordinates, left of and above the window.
    ASSERT_TRUE(WaitUntil([&] { return moved(-60, -40); }));
    H().ReleaseCapture();
    rec_.events.clear();
    ASSERT_EQ(std::system("xdotool mousemove --sync 30 50"), 0);
    H().WaitForEvents(H().NowMs() + 100);
    EXPECT_FALSE(moved(-70, -50));
}

// With a window manager (run-under-x.sh --wm): minimising and restoring,
// by the platform and by the window manager.
TEST_F(QtHost, MinimiseAndRestoreUnderAWindowManager) {
    if (!std::getenv("DT_WM")) GTEST_SKIP() << "needs a window manager";
    const host::WindowId w = Window({100, 100, 300, 200}, "minimise-me");
    H().SetShow(w, host::Show::Show);
    ASSERT_TRUE(WaitUntil([&] { return H().IsVisible(w); }));
    H().SetShow(w, host::Show::Minimize);
    EXPECT_TRUE(H().IsMinimized(w));
    H().SetShow(w, host::Show::Restore);
    EXPECT_FALSE(H().IsMinimized(w));
    auto has = [&](host::InputKind k) {
        return std::any_of(rec_.events.begin(), rec_.events.end(), [&](const auto& e) { return e.kind == k; });
    };
    // The window manager confirms both requests later; whatever it reports on
    // the way, the last word agrees with the window's state. A request of our
    // own that it answers after them (keep above, seen on _NET_WM_STATE) tells
    // when it has handled both, however loaded the machine; then the host
    // reads what the window manager left.
    const std::string above = "xdotool search --name '^minimise-me$' | head -n 1 | xargs -I{} wmctrl -i -r {} -b add,above";
    ASSERT_EQ(std::system(above.c_str()), 0);
    ASSERT_TRUE(WaitUntil([] {
        return std::system("xdotool search --name '^minimise-me$' | head -n 1 | xargs -I{} xprop -id {} _NET_WM_STATE"
                           " | grep -q _NET_WM_STATE_ABOVE") == 0;
    }));
    const std::uint64_t settle = H().NowMs() + 300;
    while (H().NowMs() < settle) H().WaitForEvents(settle);
    EXPECT_FALSE(H().IsMinimized(w));
    for (auto it = rec_.events.rbegin(); it != rec_.events.rend(); ++it) {
        if (it->kind == host::InputKind::Minimized || it->kind == host::InputKind::Restored) {
            EXPECT_EQ(it->kind, host::InputKind::Restored);
            break;
        }
    }

    // The window manager iconifies it (as the task bar would), then restores it.
    H().SetShow(w, host::Show::Minimize);
    EXPECT_TRUE(H().IsMinimized(w));
    // Iconified by the window manager: no longer viewable.
    ASSERT_TRUE(WaitUntil([] { return std::system("xdotool search --onlyvisible --name '^minimise-me$' >/dev/null") != 0; }));
    rec_.events.clear();
    const std::string activate = "xdotool search --name '^minimise-me$' windowactivate";
    ASSERT_EQ(std::system(activate.c_str()), 0);
    ASSERT_TRUE(WaitUntil([&] { return has(host::InputKind::Restored); }));
    EXPECT_FALSE(H().IsMinimized(w));
}

// One player per book: a second process that claims the same book is
// refused and the holder is asked to raise (delivered to the first window
// that publishes a media state); another book is claimed beside it.
TEST_F(QtHost, OnePlayerPerBook) {
    ASSERT_TRUE(H().ClaimInstance("QZ-TEST-A"));
    auto claimInChild = [&](const char* code) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("VELLORA_CLAIM_CHILD", code, 1);
            ::execl("/proc/self/exe", "qt_host_test", "--gtest_filter=*ClaimChild*", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = -1;
        // The holder answers from its event loop while the child waits.
        EXPECT_TRUE(WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(claimInChild("QZ-TEST-A"), 1);  // refused: the holder raises
    EXPECT_EQ(claimInChild("QZ-TEST-B"), 0);  // another book runs beside

    const host::WindowId w = Window({50, 50, 250, 150});
    host::MediaState state;
    state.identity = "Vellora";
    state.instance = "QZ-TEST-A";
    H().SetMediaState(w, state);
    EXPECT_TRUE(WaitUntil([&] {
        return std::any_of(rec_.events.begin(), rec_.events.end(), [&](const host::InputEvent& e) {
            return e.window == w && e.kind == host::InputKind::Media &&
                   e.key == static_cast<unsigned>(host::MediaCommand::Raise);
        });
    }));
}

// The child process of OnePlayerPerBook: exits 0 when it got the book.
TEST(QtHostClaimChild, Claims) {
    const char* code = std::getenv("VELLORA_CLAIM_CHILD");
    if (!code) GTEST_SKIP() << "run by OnePlayerPerBook";
    ::_exit(H().ClaimInstance(code) ? 0 : 1);
}

}  // namespace
