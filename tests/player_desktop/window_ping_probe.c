/* Times how long a window's event loop takes to answer, as a window manager
 * does to find a frozen program: it sends _NET_WM_PING to the window and
 * waits for the echo on the root window, one ping at a time, 10 ms apart,
 * for the given number of seconds. A ping still unanswered at the end counts
 * with its age so far.
 *
 *   window_ping_probe WINDOW SECONDS
 *
 * Prints "pings N worst MS median MS" on one line; exits 1 when it cannot
 * reach the display.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static int by_value(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s WINDOW SECONDS\n", argv[0]);
        return 2;
    }
    Window target = (Window)strtoul(argv[1], NULL, 0);
    double duration = atof(argv[2]) * 1000.0;
    Display* d = XOpenDisplay(NULL);
    if (!d) return 1;
    Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask | StructureNotifyMask);
    XSync(d, False);
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(d, "_NET_WM_PING", False);

    enum { kMax = 100000 };
    static double rtt[kMax];
    int count = 0;
    long serial = 1;
    double start = now_ms();
    while (now_ms() - start < duration && count < kMax) {
        XEvent ev;
        memset(&ev, 0, sizeof ev);
        ev.xclient.type = ClientMessage;
        ev.xclient.window = target;
        ev.xclient.message_type = protocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)ping;
        ev.xclient.data.l[1] = serial;
        ev.xclient.data.l[2] = (long)target;
        XSendEvent(d, target, False, NoEventMask, &ev);
        XFlush(d);
        double sent = now_ms();
        int answered = 0;
        while (!answered) {
            while (XPending(d)) {
                XEvent in;
                XNextEvent(d, &in);
                if (in.type == ClientMessage && in.xclient.message_type == protocols &&
                    (Atom)in.xclient.data.l[0] == ping && in.xclient.data.l[1] == serial)
                    answered = 1;
            }
            if (answered) break;
            double left = start + duration - now_ms();
            if (left <= 0) break;
            struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, left < 50 ? (int)left + 1 : 50);
        }
        rtt[count++] = now_ms() - sent;
        ++serial;
        if (!answered) break;
        struct timespec gap = {0, 10 * 1000 * 1000};
        nanosleep(&gap, NULL);
    }
    double worst = 0;
    for (int i = 0; i < count; ++i)
        if (rtt[i] > worst) worst = rtt[i];
    qsort(rtt, (size_t)count, sizeof rtt[0], by_value);
    printf("pings %d worst %.0f median %.1f\n", count, worst, count ? rtt[count / 2] : 0.0);
    XCloseDisplay(d);
    return 0;
}
