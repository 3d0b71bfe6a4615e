// Tells whether a top-level window already has its shape when it maps.
//
//   shape_at_map WIDTH HEIGHT
//
// Prints "watching" once it listens, then, for the first window of that size
// that maps on the root window, "mapped shaped", "mapped unshaped" or
// "mapped unknown" (it was mapped before this tool could look). Run it with no
// window manager: one would reparent the window first.
//
// The answer is exact: on each new window the tool grabs the server, asks
// for shape notifications and reads the current shape, so every later shape
// change reaches it in the server's order, ahead of the window's MapNotify.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <cstdio>
#include <cstdlib>
#include <map>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: shape_at_map WIDTH HEIGHT\n");
        return 2;
    }
    const int wantW = std::atoi(argv[1]);
    const int wantH = std::atoi(argv[2]);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "shape_at_map: cannot open the display\n");
        return 2;
    }
    int shapeEvent = 0, shapeError = 0;
    if (!XShapeQueryExtension(d, &shapeEvent, &shapeError)) {
        std::fprintf(stderr, "shape_at_map: no SHAPE extension\n");
        return 2;
    }
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);
    std::printf("watching\n");
    std::fflush(stdout);

    struct State {
        bool shaped = false;
        bool known = true;
    };
    std::map<Window, State> windows;
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == CreateNotify) {
            const Window w = ev.xcreatewindow.window;
            XGrabServer(d);
            XShapeSelectInput(d, w, ShapeNotifyMask);
            State st;
            Bool bShaped = False, cShaped = False;
            int bx, by, cx, cy;
            unsigned bw, bh, cw, ch;
            XWindowAttributes attrs;
            if (XGetWindowAttributes(d, w, &attrs)) {
                XShapeQueryExtents(d, w, &bShaped, &bx, &by, &bw, &bh, &cShaped, &cx, &cy, &cw, &ch);
                st.shaped = bShaped != False;
                st.known = attrs.map_state == IsUnmapped;
            }
            XUngrabServer(d);
            XSync(d, False);
            windows[ev.xcreatewindow.window] = st;
        } else if (ev.type == shapeEvent + ShapeNotify) {
            const auto* se = reinterpret_cast<const XShapeEvent*>(&ev);
            if (se->kind == ShapeBounding) windows[se->window].shaped = se->shaped != False;
        } else if (ev.type == MapNotify) {
            const XMapEvent& me = ev.xmap;
            if (me.event != root) continue;
            XWindowAttributes attrs;
            if (!XGetWindowAttributes(d, me.window, &attrs) || attrs.width != wantW || attrs.height != wantH) continue;
            auto it = windows.find(me.window);
            const char* verdict = "unknown";
            if (it != windows.end() && it->second.known) verdict = it->second.shaped ? "shaped" : "unshaped";
            std::printf("mapped %s\n", verdict);
            std::fflush(stdout);
            XCloseDisplay(d);
            return 0;
        }
    }
}
