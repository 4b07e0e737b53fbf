// The rate check's fit and verdict, the block stamps, and the live watch
// that joins them to the audio callback and the idle callback.
#include "engine/rate_check.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "engine/audio_shared.h"

RateCheck::Verdict RateCheck::feed(double t, int64_t frames) {
    const Sample s{t, frames};
    if (!started_ || t < previous_.t || frames < previous_.frames) {
        restart(s);
        return verdict_;
    }
    previous_ = s;
    if (t < origin_.t + kSkipSeconds) return verdict_;
    if (inWindow_ && t >= window_.first.t + kWindowSeconds) close_window();
    if (!inWindow_) {
        window_ = Window{};
        window_.first = s;
        inWindow_ = true;
    }
    const double x = t - window_.first.t;
    const double y = static_cast<double>(frames - window_.first.frames);
    window_.last = s;
    ++window_.n;
    window_.sx += x;
    window_.sy += y;
    window_.sxx += x * x;
    window_.sxy += x * y;
    return verdict_;
}

void RateCheck::restart(const Sample& s) {
    *this = RateCheck(nominal_);
    started_ = true;
    origin_ = previous_ = s;
}

int RateCheck::sign_of(double rate) const {
    const double d = rate / nominal_ - 1.0;
    return d > kTolerance ? 1 : d < -kTolerance ? -1 : 0;
}

void RateCheck::close_window() {
    const Window& w = window_;
    inWindow_ = false;
    // A window needs a few blocks over at least half its span to say
    // anything; one that does not (the main thread was held up, the audio
    // stalled) breaks a run of agreeing windows.
    int sign = 2;
    const double n = w.n;
    const double det = n * w.sxx - w.sx * w.sx;
    if (w.n >= 4 && w.last.t - w.first.t >= kWindowSeconds / 2 && det > 0)
        sign = sign_of((n * w.sxy - w.sx * w.sy) / det);
    for (int k = kWindows - 1; k > 0; --k) {
        spanFirst_[k] = spanFirst_[k - 1];
        spanLast_[k] = spanLast_[k - 1];
        signs_[k] = signs_[k - 1];
    }
    spanFirst_[0] = w.first;
    spanLast_[0] = w.last;
    signs_[0] = sign;
    if (++closed_ < kWindows) return;

    // Off until every window is right again.
    if (verdict_ == Verdict::Off) {
        bool right = true;
        for (int k = 0; k < kWindows; ++k) right = right && signs_[k] == 0;
        if (right) verdict_ = Verdict::Steady;
        return;
    }

    // Off: every window off the same way. The rate named is the one over
    // the newest two windows: when the rate changed, only the oldest window
    // can hold both rates (the one before it was not off).
    const Sample& a = spanFirst_[1];
    const Sample& b = spanLast_[0];
    const double newest = static_cast<double>(b.frames - a.frames) / (b.t - a.t);
    bool agree = (signs_[0] == 1 || signs_[0] == -1) && sign_of(newest) == signs_[0];
    for (int k = 1; k < kWindows && agree; ++k) agree = signs_[k] == signs_[0];
    if (agree) {
        verdict_ = Verdict::Off;
        measured_ = newest;
    } else {
        verdict_ = Verdict::Steady;
    }
}

std::string rate_message(double measuredHz, double nominalHz) {
    // The measurement is good to some 10 Hz; the nearest 10 says no more.
    const double shown = std::round(measuredHz / 10.0) * 10.0;
    const double off = std::fabs(nominalHz / measuredHz - 1.0) * 100.0;
    char line[200];
    std::snprintf(line, sizeof line,
                  "corvane: the audio arrives at about %.0f Hz, not %.0f Hz: every frequency shown is %.1f %% off.",
                  shown, nominalHz, off);
    return line;
}

uint64_t block_stamp(uint64_t micros, int64_t callbacks) {
    return (micros << 16) | (static_cast<uint64_t>(callbacks) & 0xffffu);
}

uint64_t block_stamp_micros(uint64_t stamp) { return stamp >> 16; }

int64_t block_stamp_callbacks(uint64_t stamp, int64_t latest) {
    const uint64_t behind = (static_cast<uint64_t>(latest) - (stamp & 0xffffu)) & 0xffffu;
    return latest - static_cast<int64_t>(behind);
}

namespace {

uint64_t steady_micros() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

void rate_watch_stamp(AudioShared& shared, int64_t callbacks) {
    shared.blockStamp.store(block_stamp(steady_micros(), callbacks), std::memory_order_release);
}

std::optional<std::string> rate_watch_poll(RateWatch& watch, const AudioShared& shared) {
    RateCheck& check = watch.check;
    const uint64_t stamp = shared.blockStamp.load(std::memory_order_acquire);
    if (stamp == watch.lastStamp) return std::nullopt;
    watch.lastStamp = stamp;
    const int64_t callbacks = block_stamp_callbacks(stamp, shared.nframe.load(std::memory_order_acquire));
    const double t = static_cast<double>(block_stamp_micros(stamp)) * 1e-6;
    const RateCheck::Verdict v = check.feed(t, callbacks * g_bufferSize);
    if (v == RateCheck::Verdict::Off && !watch.off) {
        watch.off = true;
        const std::string line = rate_message(check.measured_hz(), check.nominal_hz());
        if (!watch.told) std::cerr << line << (watch.advice.empty() ? "" : "\n" + watch.advice) << std::endl;
        watch.told = true;
        std::string notice = line.substr(std::string("corvane: ").size());
        notice[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(notice[0])));
        return watch.windowAdvice.empty() ? notice : notice + "\n" + watch.windowAdvice;
    }
    if (v == RateCheck::Verdict::Steady && watch.off) {
        watch.off = false;
        return std::string();
    }
    return std::nullopt;
}
