// A time in a recording as a user writes it (--start): seconds, m:ss or
// h:mm:ss, with a decimal fraction, read exactly, and the frame that holds
// it.
#pragma once

#include <cstdint>

struct ClockTime {
    int64_t seconds = 0;   // whole seconds
    int64_t fraction = 0;  // the decimal fraction's digits, over `scale`
    int64_t scale = 1;     // 10 to the number of those digits
};

// "90", "90.5", "1:30", "1:30.25", "1:02:03" or "1:02:03.5": the seconds
// alone (any number of them), or minutes and two-digit seconds below 60,
// or hours, two-digit minutes and seconds below 60; up to 9 digits after a
// point. False for anything else (a sign, a space, an empty field, "1:5",
// "1:60", "1.", ".5").
bool parse_clock_time(const char* text, ClockTime& time);

// The sample that plays at `time` at `rate` Hz: floor(time x rate), exactly.
int64_t clock_time_sample(const ClockTime& time, int rate);
