#include "playback/TimeFormat.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::int32_t frames;
    const char* text;
};

TEST(FormatTime, WritesHoursMinutesSecondsAndFrame) {
    const Case cases[] = {
        {-1, "??:??:??:??"},
        {0, "00:00:00:00"},
        {24, "00:00:00:24"},
        {1524, "00:01:00:24"},
        {3725, "00:02:29:00"},
        {90000, "01:00:00:00"},
        {90000 + 5 * 1500 + 30 * 25, "01:05:30:00"},
        {100 * 90000 + 1, "100:00:00:01"},  // hours above 99 widen the text
    };
    for (const Case& c : cases) EXPECT_EQ(FormatTime(c.frames), c.text) << c.frames;
}

TEST(FormatTime, TheReadOutShowsMinutesAndSeconds) {
    EXPECT_EQ(FormatTime(3725).substr(3, 5), "02:29");
    EXPECT_EQ(FormatTime(90000 + 5 * 1500 + 30 * 25).substr(3, 5), "05:30");
}

}  // namespace
