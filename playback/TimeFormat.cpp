#include "playback/TimeFormat.h"

#include <cstdio>

// The fields are computed in unsigned 32-bit arithmetic, as the format has
// always done; a negative position other than -1 therefore shows large
// numbers rather than failing.
std::uint32_t TimeHours(std::int32_t p) { return static_cast<std::uint32_t>(p) / 90000u; }

std::uint32_t TimeMinutes(std::int32_t p) {
    return (static_cast<std::uint32_t>(p) - TimeHours(p) * 90000u) / 1500u;
}

std::uint32_t TimeSeconds(std::int32_t p) {
    return (static_cast<std::uint32_t>(p) - TimeMinutes(p) * 1500u - TimeHours(p) * 90000u) / 25u;
}

std::int32_t TimeMilliseconds(std::int32_t p) {
    std::uint32_t ms = static_cast<std::uint32_t>(p) * 40u - TimeHours(p) * 3600000u - TimeMinutes(p) * 60000u -
                       TimeSeconds(p) * 1000u;
    return static_cast<std::int32_t>(ms);
}

std::string FormatTime(std::int32_t p) {
    if (p == -1) return "??:??:??:??";
    char text[64];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d:%.2d", static_cast<int>(TimeHours(p)),
                  static_cast<int>(TimeMinutes(p)), static_cast<int>(TimeSeconds(p)),
                  static_cast<int>(TimeMilliseconds(p) / 40));
    return text;
}

std::string FormatClock(std::int32_t p) {
    if (p < 0) return std::string();
    char text[32];
    const auto h = static_cast<int>(TimeHours(p)), m = static_cast<int>(TimeMinutes(p)),
               s = static_cast<int>(TimeSeconds(p));
    if (h > 0)
        std::snprintf(text, sizeof text, "%d:%.2d:%.2d", h, m, s);
    else
        std::snprintf(text, sizeof text, "%.2d:%.2d", m, s);
    return text;
}
