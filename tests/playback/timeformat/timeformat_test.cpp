/*
 * Checks how a count of frames, 25 to the second, is written as hours, minutes, seconds and frame,
 * and how it splits into separate fields whose last part is in milliseconds.
 */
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
        {1499, "00:00:59:24"},
        {1500, "00:01:00:00"},
        {89999, "00:59:59:24"},
        {25 * 60 * 60 * 25 + 3, "25:00:00:03"},
        {-2, "47721:51:31:19"},  // unsigned fields: other negatives are not special
    };
    // Only -1 gives question marks. -2 is read as 4294967294: 47721 hours of 90000 frames leave
    // 77294, then 51 minutes leave 794, and 31 seconds leave 19 frames.
    for (const Case& c : cases) EXPECT_EQ(FormatTime(c.frames), c.text) << c.frames;
}

TEST(FormatTime, FieldsSplitFramesIntoHoursMinutesSecondsAndMilliseconds) {
    struct Fields {
        std::int32_t frames;
        std::uint32_t hours, minutes, seconds;
        std::int32_t milliseconds;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {1, 0, 0, 0, 40},
        {24, 0, 0, 0, 960},
        {25, 0, 0, 1, 0},
        {3725, 0, 2, 29, 0},
        {90000 + 1500 + 26, 1, 1, 1, 40},
    };
    // In the last case, 26 frames past the minute are one second and one frame, and a frame lasts
    // 40 ms.
    for (const Fields& c : cases) {
        EXPECT_EQ(TimeHours(c.frames), c.hours) << c.frames;
        EXPECT_EQ(TimeMinutes(c.frames), c.minutes) << c.frames;
        EXPECT_EQ(TimeSeconds(c.frames), c.seconds) << c.frames;
        EXPECT_EQ(TimeMilliseconds(c.frames), c.milliseconds) << c.frames;
    }
}

TEST(FormatTime, TheReadOutShowsMinutesAndSeconds) {
    // Skipping three characters assumes hours of two digits.
    EXPECT_EQ(FormatTime(3725).substr(3, 5), "02:29");
    EXPECT_EQ(FormatTime(90000 + 5 * 1500 + 30 * 25).substr(3, 5), "05:30");
}

}  // namespace
