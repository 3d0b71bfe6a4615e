// The window scale the Qt host chooses from what the desktop says.
#include <gtest/gtest.h>

#include <optional>

#include "host/qt/hidpi.h"

namespace {

using host_qt::detail::ChooseScale;

TEST(QtHiDpi, ScaleFromTheDesktopsSettings) {
    struct Case {
        const char* qtScaleFactor;
        std::optional<double> xftDpi;
        std::optional<double> screenDpi;
        int scale;
    };
    const Case cases[] = {
        {nullptr, std::nullopt, std::nullopt, 1},  // nothing known
        {nullptr, 96, 250, 1},                     // Xft.dpi before the screen's own size
        {nullptr, 143.9, std::nullopt, 1},
        {nullptr, 144, std::nullopt, 2},           // from 144 dpi on, whole multiples only
        {nullptr, 192, std::nullopt, 2},
        {nullptr, 239, std::nullopt, 2},
        {nullptr, 240, std::nullopt, 3},
        {nullptr, 288, std::nullopt, 3},
        {nullptr, std::nullopt, 163, 2},           // a 27" 4K screen without Xft.dpi
        {nullptr, std::nullopt, 101, 1},
        {"2", 96, std::nullopt, 2},                // QT_SCALE_FACTOR first
        {"1.5", std::nullopt, std::nullopt, 2},
        {"1.25", 192, std::nullopt, 1},
        {"", 192, std::nullopt, 2},                // empty or unreadable: the next one
        {"big", 192, std::nullopt, 2},
        {"-2", std::nullopt, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseScale(c.qtScaleFactor, c.xftDpi, c.screenDpi), c.scale)
            << (c.qtScaleFactor ? c.qtScaleFactor : "(unset)") << " " << c.xftDpi.value_or(-1) << " "
            << c.screenDpi.value_or(-1);
    }
}

}  // namespace
