// Guards the rate check: quiet on a correct stream through start-up stalls,
// bursts, jitter, a held-up main thread and the PulseAudio daemon's 0.17 %
// fast null source; a 48 kHz (or slow) stream reported within 15 s of its
// first block with the rate it really has; the message naming that rate; and
// the block stamps that carry a callback's time and count in one word.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <regex>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "engine/audio_shared.h"
#include "engine/rate_check.h"

namespace {

constexpr double kBlock = 2048;
constexpr double kFirstBlock = 0.5;  // seconds on the steady clock

// A stream as the callbacks see it, built from its true rate and the
// mishaps of the servers and the machine.
struct Stream {
    double rate = 44100;        // frames per second while the audio flows
    double stallAt = -1;        // no blocks from here ...
    double stallFor = 0;        // ... for this long;
    bool catchUp = false;       // afterwards the held-back blocks come at once
    double jitter = 0;          // each block up to this late (seconds)
    double pollEvery = 0.0464;  // the idle callback's period
    double blockedAt = -1;      // the main thread polls nothing from here ...
    double blockedFor = 0;      // ... for this long
    double changeAt = -1;       // from here the rate becomes ...
    double changedRate = 0;     // ... this
};

struct Outcome {
    double offAt = -1;    // seconds after the first block; -1: never
    double rightAt = -1;  // seconds after the first block it was right again after Off; -1: never
    double measured = 0;
    RateCheck::Verdict last = RateCheck::Verdict::Measuring;
};

// Blocks' times from the stream, then the idle callback's polls, each
// feeding the newest block it finds (as rate_watch_poll does).
Outcome run(const Stream& s, double seconds) {
    std::vector<double> times;
    uint64_t lcg = 12345;
    double t = kFirstBlock;
    double late = 0;
    while (t < kFirstBlock + seconds) {
        double when = t;
        if (s.stallAt >= 0 && t >= kFirstBlock + s.stallAt) {
            const double end = kFirstBlock + s.stallAt + s.stallFor;
            if (s.catchUp)
                when = std::max(t, end);
            else
                when = t + s.stallFor;
        }
        lcg = lcg * 6364136223846793005ull + 1442695040888963407ull;
        late = s.jitter * static_cast<double>(lcg >> 11) / 9007199254740992.0;
        when += late;
        if (!times.empty()) when = std::max(when, times.back());
        times.push_back(when);
        const double rate = s.changeAt >= 0 && t >= kFirstBlock + s.changeAt ? s.changedRate : s.rate;
        t += kBlock / rate;
    }

    RateCheck check(44100);
    Outcome o;
    size_t seen = 0;
    for (double poll = 0; poll < kFirstBlock + seconds; poll += s.pollEvery) {
        if (s.blockedAt >= 0 && poll >= kFirstBlock + s.blockedAt && poll < kFirstBlock + s.blockedAt + s.blockedFor)
            continue;
        size_t n = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), poll) - times.begin());
        if (n == 0 || n == seen) continue;
        seen = n;
        o.last = check.feed(times[n - 1], static_cast<int64_t>(n) * 2048);
        if (o.last == RateCheck::Verdict::Off && o.offAt < 0) {
            o.offAt = poll - kFirstBlock;
            o.measured = check.measured_hz();
        }
        if (o.last == RateCheck::Verdict::Steady && o.offAt >= 0 && o.rightAt < 0) o.rightAt = poll - kFirstBlock;
    }
    return o;
}

struct Case {
    const char* name;
    Stream stream;
};

TEST(RateCheck, CorrectStreamsStayQuiet) {
    const Case cases[] = {
        {"steady", {}},
        {"PulseAudio daemon start: 2 s stall after the first block, then 0.17 % fast", {44100 * 1.0017, 0.05, 2.0}},
        {"stall of 2.9 s, blocks shifted", {44100, 3.0, 2.9}},
        {"stall of 2 s, then the held-back blocks at once", {44100, 5.0, 2.0, true}},
        {"0.17 % fast", {44100 * 1.0017}},
        {"0.17 % fast, blocks up to 60 ms late, polled three times a second",
         {44100 * 1.0017, -1, 0, false, 0.060, 0.33}},
        {"main thread held up for 5 s", {44100, -1, 0, false, 0.010, 0.0464, 6.0, 5.0}},
        {"1.5 % slow: within the tolerance", {44100 * 0.985}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run(c.stream, 120);
        EXPECT_EQ(o.offAt, -1) << "reported " << o.measured << " Hz";
        EXPECT_EQ(o.last, RateCheck::Verdict::Steady);
    }
}

TEST(RateCheck, AStallAnywhereInTheFirstWindowsStaysQuiet) {
    // Wherever a stall shorter than a window falls against the windows'
    // borders, at most two windows see it.
    for (double at = 0; at < 12; at += 0.25) {
        for (bool catchUp : {false, true}) {
            SCOPED_TRACE(testing::Message() << "stall at " << at << (catchUp ? " with catch-up" : ""));
            Stream s;
            s.stallAt = at;
            s.stallFor = 2.5;
            s.catchUp = catchUp;
            EXPECT_EQ(run(s, 40).offAt, -1);
        }
    }
}

TEST(RateCheck, WrongRatesAreReportedWithin15SecondsAtTheirTrueRate) {
    struct Wrong {
        Case c;
        double expected;  // the rate the report must name ...
        double within;    // ... to this fraction of it
        double by;        // seconds after the first block
    };
    // 0.2 %: the size of the PulseAudio daemon's 0.17 %; 60 ms of jitter
    // over the 6 s the rate is taken from allows 1 %.
    const Wrong cases[] = {
        {{"48 kHz graph", {48000}}, 48000, 0.002, 11},
        {{"48 kHz behind a 2 s start-up stall", {48000, 0.05, 2.0}}, 48000, 0.002, 15},
        {{"48 kHz, blocks up to 60 ms late, polled three times a second", {48000, -1, 0, false, 0.060, 0.33}},
         48000,
         0.01,
         15},
        {{"32 kHz graph", {32000}}, 32000, 0.002, 11},
        {{"96 kHz graph", {96000}}, 96000, 0.002, 11},
        {{"2.5 % fast: beyond the tolerance", {44100 * 1.025}}, 44100 * 1.025, 0.002, 11},
        {{"44.1 kHz for 30 s, then 48 kHz", {44100, -1, 0, false, 0, 0.0464, -1, 0, 30, 48000}}, 48000, 0.002, 30 + 13},
    };
    for (const Wrong& w : cases) {
        SCOPED_TRACE(w.c.name);
        Outcome o = run(w.c.stream, 60);
        ASSERT_GE(o.offAt, 0) << "not reported";
        EXPECT_LE(o.offAt, w.by);
        EXPECT_NEAR(o.measured, w.expected, w.expected * w.within);
        EXPECT_EQ(o.last, RateCheck::Verdict::Off);
        EXPECT_EQ(o.rightAt, -1) << "right again while still off";
    }
}

// The server set to the stream's rate while the program runs (pw-metadata's
// clock.force-rate): right again once three windows in a row are, 9 to 12 s
// after the change; a stall meanwhile only delays it.
TEST(RateCheck, AWrongRateThatComesRightIsRightAgainWithinThreeWindows) {
    const struct {
        Case c;
        double by;  // seconds after the first block
    } cases[] = {
        {{"48 kHz for 20 s, then 44.1 kHz", {48000, -1, 0, false, 0, 0.0464, -1, 0, 20, 44100}}, 20 + 13},
        {{"48 kHz for 20 s, then 44.1 kHz with a 2 s stall at 25 s",
          {48000, 25, 2.0, false, 0, 0.0464, -1, 0, 20, 44100}},
         20 + 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c.name);
        const Outcome o = run(c.c.stream, 60);
        ASSERT_GE(o.offAt, 0) << "not reported";
        EXPECT_LE(o.offAt, 11);
        ASSERT_GE(o.rightAt, 20) << "never right again";
        EXPECT_LE(o.rightAt, c.by);
        EXPECT_EQ(o.last, RateCheck::Verdict::Steady);
    }
}

// The live watch: the window's notice when the rate turns off (standard
// error told the first time only), cleared when it is right again, and no
// news in between.
TEST(RateWatch, RaisesTheNoticeOnceOffAndClearsItOnceRight) {
    AudioShared shared;
    RateWatch watch(44100);
    std::ostringstream err;
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    std::vector<std::pair<double, std::string>> news;  // seconds, text ("" clears)
    double t = 0;
    int64_t n = 0;
    // 48 kHz for 20 s, 44.1 kHz for 20 s, 48 kHz for 20 s.
    for (int leg = 0; leg < 3; ++leg) {
        const double rate = leg == 1 ? 44100 : 48000;
        for (const double end = t + 20; t < end; t += kBlock / rate) {
            ++n;
            shared.nframe.store(n);
            shared.blockStamp.store(block_stamp(static_cast<uint64_t>(1e6 * (100 + t)), n));
            if (const auto said = rate_watch_poll(watch, shared)) news.emplace_back(t, *said);
            EXPECT_FALSE(rate_watch_poll(watch, shared)) << "news again for the same stamp";
        }
    }
    std::cerr.rdbuf(old);
    ASSERT_EQ(news.size(), 3u);
    EXPECT_EQ(news[0].second.rfind("The audio arrives at about 48000 Hz, not 44100 Hz", 0), 0u) << news[0].second;
    EXPECT_EQ("corvane: t" + news[0].second.substr(1) + "\n", err.str()) << "standard error: the first time only";
    EXPECT_LE(news[0].first, 11);
    EXPECT_EQ(news[1].second, "");
    EXPECT_GT(news[1].first, 20);
    EXPECT_LE(news[1].first, 33);
    EXPECT_EQ(news[2].second, news[0].second);
    EXPECT_GT(news[2].first, 40);
    EXPECT_LE(news[2].first, 53);
}

TEST(RateCheck, ReportComesOnceTheThirdAgreeingWindowCloses) {
    // First block at 0, skip 1 s, windows of 3 s: the closing sample of the
    // third window is the first at or after 10 s.
    RateCheck check(44100);
    RateCheck::Verdict v = RateCheck::Verdict::Measuring;
    double t = 0;
    int64_t frames = 0;
    while (v != RateCheck::Verdict::Off && t < 20) {
        v = check.feed(t, frames);
        if (t < 10 - 1e-9) {
            EXPECT_NE(v, RateCheck::Verdict::Off) << "at " << t;
        }
        t += 0.25;
        frames += 12000;  // 48 000 frames a second
    }
    EXPECT_NEAR(t - 0.25, 10.0, 1e-9);
    EXPECT_NEAR(check.measured_hz(), 48000, 1e-6);
}

TEST(RateCheck, MessageNamesTheRateInOneLine) {
    std::string m = rate_message(47996.4, 44100);
    // 44100 / 47996.4 = 0.9188: 8.1 % off. What to run follows from the watch.
    EXPECT_EQ(m, "corvane: the audio arrives at about 48000 Hz, not 44100 Hz: every frequency shown is 8.1 % off.");
    EXPECT_NE(rate_message(32004, 44100).find("about 32000 Hz"), std::string::npos);
}

TEST(BlockStamp, CarriesTimeAndCountAcrossTheCountsWrap) {
    const uint64_t micros = 1234567890123ull;  // 14 days of uptime
    // The count read after the stamp may be a few callbacks on; how many
    // stamps the reader missed before does not matter (a reader held up for
    // more than 65 536 callbacks, 3 s of a stream failing on every callback,
    // must not lose 65 536 of them).
    for (int64_t count : {0L, 100L, 65530L, 65535L, 65536L, 131071L, 1000000L}) {
        for (int64_t behind : {0L, 1L, 6L, 65535L}) {
            SCOPED_TRACE(testing::Message() << count << " read as " << count + behind);
            const uint64_t s = block_stamp(micros, count);
            EXPECT_EQ(block_stamp_micros(s), micros);
            EXPECT_EQ(block_stamp_callbacks(s, count + behind), count);
        }
    }
}

TEST(BlockStamp, LiveStampHoldsTheCountAndTheSteadyClock) {
    const auto now = [] {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    };
    AudioShared shared;
    const uint64_t before = now();
    rate_watch_stamp(shared, 70001);
    const uint64_t after = now();
    const uint64_t s = shared.blockStamp.load();
    EXPECT_GE(block_stamp_micros(s), before);
    EXPECT_LE(block_stamp_micros(s), after);
    EXPECT_EQ(block_stamp_callbacks(s, 70001), 70001);
}

}  // namespace
