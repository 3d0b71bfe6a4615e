/*
 * Chooses a whole-number interface scale and hands it to Qt through the environment. PrepareScale
 * reads the X server's settings over a short connection of its own, lets ChooseScale pick the
 * source that counts, and writes the result to QT_SCALE_FACTOR. It has to run before the
 * QGuiApplication is created, because Qt reads the variable at startup.
 */
#include "host/qt/hidpi.h"

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace host_qt::detail {

namespace {

constexpr double kBaseDpi = 96.0;
constexpr int kBaseCursorSize = 24;

// "Xft.dpi:\t192" among the resource lines.
std::optional<double> XftDpi(std::string_view resources) {
    // Walks line by line; a line whose value is not a positive number is passed over, and the
    // first usable one wins.
    std::size_t at = 0;
    while (at < resources.size()) {
        std::size_t end = resources.find('\n', at);
        if (end == std::string_view::npos) end = resources.size();
        std::string_view line = resources.substr(at, end - at);
        at = end + 1;
        constexpr std::string_view kKey = "Xft.dpi:";
        if (line.substr(0, kKey.size()) != kKey) continue;
        // strtod needs a terminated string, which a view into the property is not; it skips the
        // tab before the number itself.
        std::string value(line.substr(kKey.size()));
        char* stop = nullptr;
        const double dpi = std::strtod(value.c_str(), &stop);
        if (stop != value.c_str() && dpi > 0) return dpi;
    }
    return std::nullopt;
}

// Stays empty when no display can be reached, which leads to scale 1 unless QT_SCALE_FACTOR says
// otherwise.
struct XSettings {
    std::optional<double> xftDpi;
    std::optional<double> screenDpi;
    bool cursorSizeSet = false;
};

XSettings ReadX() {
    XSettings out;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    // xcb reports failure through a connection object in an error state, and that object must
    // still be released.
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return out;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (it.rem) {
        const xcb_screen_t* screen = it.data;
        // A server may report a width of 0 mm, which must not be divided by. Example: 3840 pixels
        // over 600 mm give about 162.6 dpi, hence scale 2.
        if (screen->width_in_millimeters > 0)
            out.screenDpi = screen->width_in_pixels * 25.4 / screen->width_in_millimeters;
        // The length is counted in 4-byte units, so up to 256 KiB are read. The text view points
        // into the reply, so both lookups come before the free.
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16), nullptr);
        if (r) {
            std::string_view text(static_cast<const char*>(xcb_get_property_value(r)),
                                  static_cast<std::size_t>(xcb_get_property_value_length(r)));
            out.xftDpi = XftDpi(text);
            out.cursorSizeSet = text.find("Xcursor.size:") != std::string_view::npos;
            std::free(r);
        }
    }
    xcb_disconnect(c);
    return out;
}

}  // namespace

int ScaleForDpi(double dpi) {
    // Written as a negation so that NaN also gives 1. From 144 up, halves round away from zero:
    // 144 / 96 = 1.5 gives 2, and 240 / 96 = 2.5 gives 3.
    if (!(dpi >= 144.0)) return 1;
    const int s = static_cast<int>(std::lround(dpi / kBaseDpi));
    return s < 2 ? 2 : s;
}

int ChooseScale(const char* qtScaleFactor, std::optional<double> xftDpi, std::optional<double> screenDpi) {
    // A usable factor beats both dpi values, even when it ends as 1: 1.25 becomes 120 dpi and
    // scale 1, 1.5 becomes 144 dpi and scale 2. Text that is not a positive number falls through
    // to the X settings.
    if (qtScaleFactor && *qtScaleFactor) {
        char* stop = nullptr;
        const double f = std::strtod(qtScaleFactor, &stop);
        if (stop != qtScaleFactor && f > 0) return ScaleForDpi(f * kBaseDpi);
    }
    if (xftDpi) return ScaleForDpi(*xftDpi);
    if (screenDpi) return ScaleForDpi(*screenDpi);
    return 1;
}

void PrepareScale() {
    const char* factor = std::getenv("QT_SCALE_FACTOR");
    const XSettings x = ReadX();
    // factor points into the environment, so it is used before setenv replaces that same variable.
    // The overwrite is deliberate: a fractional 1.5 reaches Qt as 2.
    const int scale = ChooseScale(factor, x.xftDpi, x.screenDpi);
    ::setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
    // The cursor grows along, 48 at scale 2, but a size from the X resources or an XCURSOR_SIZE
    // already present is kept.
    if (scale > 1 && !x.cursorSizeSet)
        ::setenv("XCURSOR_SIZE", std::to_string(kBaseCursorSize * scale).c_str(), 0);
}

}  // namespace host_qt::detail
