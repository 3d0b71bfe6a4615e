/* Prints the pointer shape the X server shows now, as
 * "WIDTHxHEIGHT HOTX,HOTY HASH" (a hash of the cursor's pixels), so a
 * desktop test can tell one shape from another. */
#include <stdint.h>
#include <stdio.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

int main(void) {
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "cursor probe: no display\n");
        return 2;
    }
    int event, error;
    if (!XFixesQueryExtension(d, &event, &error)) {
        fprintf(stderr, "cursor probe: no XFIXES\n");
        return 2;
    }
    XFixesCursorImage* c = XFixesGetCursorImage(d);
    if (!c) {
        fprintf(stderr, "cursor probe: no cursor image\n");
        return 2;
    }
    uint64_t hash = 1469598103934665603ull;
    for (long i = 0; i < (long)c->width * c->height; ++i) {
        hash ^= (uint32_t)c->pixels[i];
        hash *= 1099511628211ull;
    }
    printf("%ux%u %u,%u %016llx\n", c->width, c->height, c->xhot, c->yhot, (unsigned long long)hash);
    XFree(c);
    XCloseDisplay(d);
    return 0;
}
