// Guards the times a user gives a recording's start: the forms read, the
// ones refused, and the sample each lands on, exactly at any rate.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/start_time.h"

namespace {

TEST(ClockTime, ReadsSecondsMinutesAndHoursExactly) {
    struct Case {
        const char* text;
        int64_t seconds, fraction, scale;
    };
    const Case cases[] = {
        {"0", 0, 0, 1},          {"90", 90, 0, 1},
        {"4000", 4000, 0, 1},  // seconds alone: any number of them
        {"90.5", 90, 5, 10},     {"0.000000001", 0, 1, 1000000000},
        {"1:30", 90, 0, 1},      {"0:07.25", 7, 25, 100},
        {"125:00", 7500, 0, 1},  // the leading field: any number
        {"1:02:03", 3723, 0, 1}, {"1:02:03.5", 3723, 5, 10},
        {"0:00:00", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ClockTime t;
        ASSERT_TRUE(parse_clock_time(c.text, t));
        EXPECT_EQ(t.seconds, c.seconds);
        EXPECT_EQ(t.fraction, c.fraction);
        EXPECT_EQ(t.scale, c.scale);
    }
}

TEST(ClockTime, RefusesAnythingElse) {
    for (const char* text :
         {"",       " 1",         "1 ",    "-1",  "+1",   "1.",    ".5",           "1.5.5",
          "1:5",    "1:60",       "1:005", ":30", "1:",   "1::30", "1:00:60",      "1:60:00",
          "1:2:03", "1:02:03:04", "1,5",   "1e3", "0x10", "1s",    "0.0000000001", "1234567890123"}) {
        SCOPED_TRACE(text);
        ClockTime t;
        t.seconds = 77;
        EXPECT_FALSE(parse_clock_time(text, t));
        EXPECT_EQ(t.seconds, 77) << "changed on a refusal";
    }
}

// The sample that plays at the time: floor(time x rate), where the double
// product of the same decimal falls short (2.3 x 44100 = 101429.99...).
TEST(ClockTime, LandsOnTheSampleThatPlaysAtIt) {
    struct Case {
        const char* text;
        int rate;
        int64_t sample;
    };
    const Case cases[] = {
        {"2.3", 44100, 101430},        {"0.00001", 96000, 0},           {"0.00002", 96000, 1},
        {"1:00:00", 96000, 345600000}, {"0:01.999999999", 8000, 15999}, {"10", 11025, 110250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ClockTime t;
        ASSERT_TRUE(parse_clock_time(c.text, t));
        EXPECT_EQ(clock_time_sample(t, c.rate), c.sample);
    }
}

}  // namespace
