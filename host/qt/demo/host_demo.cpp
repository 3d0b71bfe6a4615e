// A window on the desktop host alone: a shaped, coloured 646x486 window
// titled "Vellora" that logs its input to stdout and ends on a close request.
//
//   left click   paints an 8x8 yellow square there (a dirty-rectangle present)
//   M / P / F    opens a message box, a popup menu, a folder chooser
//
// Environment: VELLORA_DEMO_X, VELLORA_DEMO_Y place the window (default 40, 30);
// VELLORA_DEMO_CLOSE_FILE names a file that receives "closed <how>" on the way out;
// VELLORA_DEMO_SETTLE_MS waits that long between creating and shaping the window.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/qt/qt_host.h"

namespace {

// The geometry, region, surface and first present in main all derive from these two, so a change
// here resizes them together.
constexpr int kWidth = 646;
constexpr int kHeight = 486;
// Compared with e.key only together with altDown, so F4 without Alt is logged and the loop goes
// on.
constexpr unsigned kVkF4 = 0x73;

// A kind without a case falls out of the switch and is logged as "?". With no default label,
// compilers that check enum switches can warn when a kind is added.
const char* KindName(host::InputKind k) {
    switch (k) {
        case host::InputKind::MouseMove: return "MouseMove";
        case host::InputKind::LButtonDown: return "LButtonDown";
        case host::InputKind::LButtonUp: return "LButtonUp";
        case host::InputKind::LButtonDblClk: return "LButtonDblClk";
        case host::InputKind::RButtonDown: return "RButtonDown";
        case host::InputKind::RButtonUp: return "RButtonUp";
        case host::InputKind::ContextMenu: return "ContextMenu";
        case host::InputKind::KeyDown: return "KeyDown";
        case host::InputKind::KeyUp: return "KeyUp";
        case host::InputKind::Char: return "Char";
        case host::InputKind::Close: return "Close";
        case host::InputKind::FocusIn: return "FocusIn";
        case host::InputKind::FocusOut: return "FocusOut";
        case host::InputKind::Exposed: return "Exposed";
        case host::InputKind::Minimized: return "Minimized";
        case host::InputKind::Restored: return "Restored";
        case host::InputKind::Moved: return "Moved";
        case host::InputKind::Media: return "Media";
        case host::InputKind::Accessible: return "Accessible";
        case host::InputKind::Wheel: return "Wheel";
    }
    return "?";
}

// Only stores what the host delivers. The loop in main handles it later, so no painting or dialog
// is started from inside a host callback.
class Queue final : public host::EventSink {
public:
    void OnHostInput(const host::InputEvent& e) override { events.push_back(e); }
    std::deque<host::InputEvent> events;
};

// Unset and empty variables give the fallback, but text that atoi cannot read gives 0: "abc"
// yields 0, "12px" yields 12.
int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// A zeroed 32-bit picture, top row first, of 646 * 486 * 4 = 1,255,824 bytes.
struct Surface {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(static_cast<std::size_t>(kWidth) * kHeight * 4);
    // The rectangle is half open and clipped to the surface, so callers may pass edges outside it.
    // A click at x = 642 asks for columns 642 to 649 and paints 642 to 645.
    void Fill(int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y) {
            for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x) {
                // Rows have no padding: pixel (2, 1) starts at byte (1 * 646 + 2) * 4 = 2592.
                // Bytes within it run blue, green, red, unused.
                std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
                p[0] = b;
                p[1] = g;
                p[2] = r;
                p[3] = 0;
            }
        }
    }
    // The view borrows the pixel vector, so it is valid only while the Surface lives. Its stride
    // is in bytes, 646 * 4 = 2584.
    host::SurfaceView View() const { return {pixels.data(), kWidth, kHeight, kWidth * 4}; }
};

}  // namespace

int main(int argc, char** argv) {
    auto h = host_qt::Create(argc, argv);
    // The host is registered through a plain pointer; h keeps the ownership until main returns.
    host::SetCurrent(h.get());
    Queue queue;
    h->SetEventSink(&queue);

    const int x = EnvInt("VELLORA_DEMO_X", 40);
    const int y = EnvInt("VELLORA_DEMO_Y", 30);
    host::WindowParams params;
    params.title = "Vellora";
    // Edges, not sizes: the defaults 40, 30 give 40, 30, 686, 516.
    params.geometry = {x, y, x + kWidth, y + kHeight};
    const host::WindowId win = h->CreateWindow(params);
    // A test that watches the window from outside asks for time to see it
    // created before it is shaped and mapped.
    if (const int settle = EnvInt("VELLORA_DEMO_SETTLE_MS", 0); settle > 0) h->SleepMs(static_cast<unsigned>(settle));

    // Everything but the top-left 7x15 corner, set before the window maps.
    h->SetRegion(win, {{0, 15, kWidth, kHeight}, {7, 0, kWidth, 15}});

    Surface surface;
    surface.Fill(0, 0, kWidth, kHeight, 0x2E, 0x7D, 0xB8);
    // A band over the lowest 40 rows, 446 to 485, drawn over the first fill.
    surface.Fill(0, kHeight - 40, kWidth, kHeight, 0xF0, 0xE8, 0xD0);
    h->Present(win, surface.View(), {{0, 0, kWidth, kHeight}});
    h->SetShow(win, host::Show::Show);
    h->SetFocus(win);
    std::printf("ready %dx%d at %d,%d\n", kWidth, kHeight, x, y);
    // Piped stdout is normally block buffered, so without the flush a program waiting for "ready"
    // would not see it yet.
    std::fflush(stdout);

    std::string closedBy;
    while (closedBy.empty()) {
        // The argument is a point in time on the host's clock, one second from now, not a
        // duration.
        h->WaitForEvents(h->NowMs() + 1000);
        // The second condition stops at the first closing event; whatever is queued behind it is
        // neither logged nor handled.
        while (!queue.events.empty() && closedBy.empty()) {
            // Copied before the pop, because pop_front destroys the element and the code below
            // still reads e.
            const host::InputEvent e = queue.events.front();
            queue.events.pop_front();
            std::printf("%s x=%d y=%d flags=%u key=%u ch=%u alt=%d\n", KindName(e.kind), e.x, e.y, e.keyFlags, e.key,
                        e.ch, e.altDown ? 1 : 0);
            if (e.kind == host::InputKind::Close) {
                closedBy = "close-request";
            } else if (e.kind == host::InputKind::KeyDown && e.key == kVkF4 && e.altDown) {
                closedBy = "alt-f4";
            } else if (e.kind == host::InputKind::LButtonDown) {
                surface.Fill(e.x, e.y, e.x + 8, e.y + 8, 0xFF, 0xE0, 0x20);
                h->Present(win, surface.View(), {{e.x, e.y, e.x + 8, e.y + 8}});
            } else if (e.kind == host::InputKind::KeyDown && e.key == 'M') {
                // The callbacks of the three dialogs capture nothing, so they stay valid whenever
                // the host calls them.
                h->OpenMessageBox({win, "Продолжить с того же места?", "Vellora", 0x24},
                                  [](int r) { std::printf("messagebox %d\n", r); });
            } else if (e.kind == host::InputKind::KeyDown && e.key == 'P') {
                const host::Rect g = h->GetGeometry(win);
                h->OpenPopupMenu(win, g.left + 100, g.top + 100,
                                 {{32771, "Добавить закладку"}, {0, "", true}, {32772, "Удалить закладку"}},
                                 [](unsigned c) { std::printf("menu %u\n", c); });
            } else if (e.kind == host::InputKind::KeyDown && e.key == 'F') {
                h->OpenFolderChooser({win, "Папка", "/tmp", false}, [](bool ok, const std::string& p) {
                    std::printf("folder %d %s\n", ok ? 1 : 0, p.c_str());
                });
            }
        }
        std::fflush(stdout);
    }

    std::printf("closing: %s\n", closedBy.c_str());
    std::fflush(stdout);
    if (const char* path = std::getenv("VELLORA_DEMO_CLOSE_FILE"); path && *path) {
        if (FILE* f = std::fopen(path, "w")) {
            std::fprintf(f, "closed %s\n", closedBy.c_str());
            std::fclose(f);
        }
    }
    h->DestroyWindow(win);
    return 0;
}
