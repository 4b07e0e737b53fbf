// Reads a recording's time in whole numbers, so that a time written to the
// sample lands on that sample at every rate.
#include "engine/start_time.h"

#include <cctype>
#include <cstring>

namespace {

// Digits from `text` up to the first character not one: how many, and their
// value; false past 12 of them.
bool digits(const char*& text, int& count, int64_t& value) {
    count = 0;
    value = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
        if (++count > 12) return false;
        value = value * 10 + (*text++ - '0');
    }
    return true;
}

}  // namespace

bool parse_clock_time(const char* text, ClockTime& time) {
    int64_t fields[3] = {0, 0, 0};
    int widths[3] = {0, 0, 0};
    int n = 0;
    const char* p = text;
    for (;;) {
        if (n == 3 || !digits(p, widths[n], fields[n]) || widths[n] == 0) return false;
        ++n;
        if (*p != ':') break;
        ++p;
    }
    // Every field after the first: two digits, below 60.
    for (int i = 1; i < n; ++i)
        if (widths[i] != 2 || fields[i] >= 60) return false;
    ClockTime t;
    t.seconds = n == 1   ? fields[0]
                : n == 2 ? fields[0] * 60 + fields[1]
                         : (fields[0] * 60 + fields[1]) * 60 + fields[2];
    if (*p == '.') {
        ++p;
        int width = 0;
        if (!digits(p, width, t.fraction) || width == 0 || width > 9) return false;
        for (int i = 0; i < width; ++i) t.scale *= 10;
    }
    if (*p != '\0') return false;
    time = t;
    return true;
}

int64_t clock_time_sample(const ClockTime& time, int rate) {
    return time.seconds * rate + time.fraction * rate / time.scale;
}
