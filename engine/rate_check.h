// The rate check: does the audio arrive at the rate the stream was opened at
// (44 100 unless chosen otherwise)? A graph
// that runs at another rate (PipeWire at 48 000 Hz with a client asking for
// 44 100 through PIPEWIRE_QUANTUM) still hands over blocks of 2048 frames, and
// every frequency on screen and every model band would be off without a word.
// The audio callback stamps each block with the time it ran; the main thread
// feeds the stamps to a RateCheck and says so once on standard error when the
// rate is off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct AudioShared;

// Blocks arrive at frames(t) = rate * t + c plus jitter. The check skips
// kSkipSeconds after the first block it sees, then fits frames against time
// by least squares over consecutive windows of kWindowSeconds. The rate is
// off when kWindows windows in a row each differ from the nominal rate by more
// than kTolerance in the same direction; the rate reported is the one over
// the newest two. It is right again once kWindows windows in a row are each
// within the tolerance (the server was set to the rate meanwhile).
//
// Why these: a one-off stall or burst shorter than a window (the PulseAudio
// daemon holds the first callbacks back for about 2 s) touches at most two
// windows, so it cannot make three in a row agree. The tolerance, 2 %, lies
// far above what a window measures on a right stream (jackd and PipeWire's
// JACK service within 0.003 %, PipeWire's PulseAudio service within 0.13 %,
// the PulseAudio daemon's null source 0.17 % to 0.19 % fast) and above what
// jitter does to a least-squares fit over 3 s (about 0.15 % at 10 ms), and
// far below 8.8 %, the step from 44 100 to 48 000 Hz. A wrong rate is
// reported 1 + 3 x 3 = 10 s after the first block.
class RateCheck {
public:
    enum class Verdict {
        Measuring,  // fewer than kWindows windows so far
        Steady,     // measured, within the tolerance (it is still watched)
        Off,        // off: measured_hz() says by how much
    };
    static constexpr double kSkipSeconds = 1.0;
    static constexpr double kWindowSeconds = 3.0;
    static constexpr int kWindows = 3;
    static constexpr double kTolerance = 0.02;

    explicit RateCheck(double nominalHz) : nominal_(nominalHz) {}

    // t: steady-clock seconds at which the stream had delivered `frames`
    // frames in all. Samples come in time order; one that goes back in time
    // or in frames starts the check afresh. Once Off, the verdict stays Off
    // until the stream is measured right again (Steady).
    Verdict feed(double t, int64_t frames);
    Verdict verdict() const { return verdict_; }
    double measured_hz() const { return measured_; }
    double nominal_hz() const { return nominal_; }

private:
    struct Sample {
        double t = 0;
        int64_t frames = 0;
    };
    struct Window {
        Sample first, last;
        int n = 0;
        // Sums of x = t - first.t and y = frames - first.frames.
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
    };
    void restart(const Sample& s);
    void close_window();
    int sign_of(double rate) const;  // -1 slow, 0 within the tolerance, +1 fast

    double nominal_;
    Verdict verdict_ = Verdict::Measuring;
    double measured_ = 0;
    bool started_ = false;
    Sample origin_, previous_;
    bool inWindow_ = false;
    Window window_;
    // The last kWindows closed windows, newest first: span and the sign of
    // the fitted rate (2: not measurable).
    Sample spanFirst_[kWindows];
    Sample spanLast_[kWindows];
    int signs_[kWindows] = {};
    int closed_ = 0;
};

// The line printed when the rate is off, naming the measured rate; the
// watch's advice follows it.
std::string rate_message(double measuredHz, double nominalHz);

// A block stamp: the steady-clock time of a callback in microseconds in the
// upper 48 bits, the callback count modulo 65 536 in the lower 16, so that
// one atomic word carries a time and the count it belongs to.
uint64_t block_stamp(uint64_t micros, int64_t callbacks);
uint64_t block_stamp_micros(uint64_t stamp);
// The full callback count of a stamp, given a count read after the stamp
// (nframe, which the callback raises before it stamps): the largest count
// up to `latest` that the stamp's 16 bits match. Exact however long the
// reader waited between stamps, as long as fewer than 65 536 callbacks ran
// between its two reads.
int64_t block_stamp_callbacks(uint64_t stamp, int64_t latest);

// Audio thread, once per block after counting it in shared.nframe: one clock
// read, one store of shared.blockStamp.
void rate_watch_stamp(AudioShared& shared, int64_t callbacks);
// The main thread's side of the watch: the check for the rate the stream was
// opened at, the last stamp it was fed, what to run to put the server right
// (lines of their own, after the rate line; "" for none) and what it has
// said.
struct RateWatch {
    explicit RateWatch(double nominalHz) : check(nominalHz) {}
    RateCheck check;
    uint64_t lastStamp = 0;
    std::string advice;
    std::string windowAdvice;  // the advice in a few words, after the line in the window
    bool off = false;          // the window's notice stands
    bool told = false;         // standard error has had the line
};

// Main thread (idle callback): feeds the newest stamp of shared to the check.
// When the rate turns off, prints rate_message and the advice on standard
// error (the first time only) and returns the line without its "corvane: "
// and windowAdvice, for the window; when it is right again after that, returns ""
// (the notice is cleared); otherwise nothing.
std::optional<std::string> rate_watch_poll(RateWatch& watch, const AudioShared& shared);
