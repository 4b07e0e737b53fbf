// The delay of a test signal (a coded copy) against its reference: the lag of
// largest normalised cross-correlation of their channel sums, computed by FFT
// over the reference's loudest excerpt. A sample that is not finite counts
// as 0 in every sum, as it does in the noise. Owns the transform and its
// buffers.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/complex_fft.h"

// Lags searched: |delay| <= kMaxDelaySeconds * rate samples.
constexpr double kMaxDelaySeconds = 1.0;
// Below this correlation at the lag found, the signals are not taken to be
// copies of each other (the caller asks for an explicit delay).
constexpr double kMinCorrelation = 0.5;
// The excerpt is at least this long, and as long as the transform that
// holds it and the lags allows (below).
constexpr double kMinExcerptSeconds = 3.0;

// Test sample i + delay is reference sample i. correlation: the normalised
// cross-correlation of the channel sums at that lag over the excerpt, -1 .. 1
// (0 when either side has no energy there).
struct Alignment {
    int64_t delay = 0;
    double correlation = 0.0;
};

// Why an excerpt, and which: the correlation needs the lags of one second
// either way at every sample, which a transform of the whole signals would
// give for an hour at the price of an hour-long transform (2^28 points at
// 48 kHz: seconds of CPU and 4 GiB). A few seconds of the reference against
// the test's same span widened by the largest lag decide the delay as well,
// at a cost independent of the length: what grows with it is one pass of
// additions over the reference to find its loudest stretch (the stretch
// where a coder's error is smallest against the signal and transients are
// likeliest, so the peak is sharp). Decimating the whole signals instead
// would lose the sample accuracy and need a second search to win it back.
//
// Sizes, fixed by the rate: M = kMaxDelaySeconds * rate lags either way; N
// the smallest power of two >= kMinExcerptSeconds * rate + 2M (2^18 at 44.1
// and 48 kHz, 2^19 at 88.2 and 96 kHz); the excerpt L = N - 2M samples (3.9
// s at 44.1 kHz, 3.5 s at 48 and 96 kHz, 6.2 s at 8 kHz), which the linear
// correlation of L samples against L + 2M fills without wrapping around.
// Three seconds of music hold enough onsets for one clear peak, and the
// transforms' cost (one of N points, one of N/2) stays a few per cent of a 30 s
// comparison's.
//
// Lifecycle: the constructor allocates everything (N complex doubles, N/2
// twiddles, 2M + 1 window energies and the block ring of the scan); the rest
// allocates nothing. Use, once per pair:
//  1. scan(): the reference from its start, in chunks of any size, to its
//     end; excerpt_start() is then the start s of the loudest excerpt (on a
//     grid of kScanBlock samples; 0 when the reference is shorter than L);
//  2. put_reference() and put_test(): samples at any positions, in any
//     chunks; those of the reference in [s, s + L) and of the test in
//     [s - M, s + L + M) are kept, the rest ignored, and what is never put
//     counts as 0 (so the whole signals may be put as they are);
//  3. align(): the lag of largest correlation, the first from -M on among
//     equals; delay 0 and correlation 0 when no lag correlates positively
//     (a silent test, or a silent excerpt). Double precision throughout: channel sums and energies exact
//     for float samples, the correlations within 1e-12 of the signals'
//     energies.
class DelayFinder {
public:
    static constexpr int kScanBlock = 1024;

    // rate > 0 in Hz; channels 1 or 2 (std::invalid_argument otherwise).
    DelayFinder(int sampleRate, int channels);

    int64_t max_lag() const { return maxLag_; }
    int64_t excerpt_length() const { return excerpt_; }

    // Interleaved samples data[i * channels + c], the reference's next
    // `frames` from where the previous call ended.
    void scan(const float* data, size_t frames);
    int64_t excerpt_start() const;
    int64_t scanned() const { return scanned_; }

    // Interleaved samples at positions first .. first + frames - 1.
    void put_reference(int64_t first, const float* data, size_t frames);
    void put_test(int64_t first, const float* data, size_t frames);
    // The range of the test that put_test keeps: [test_first(), test_end()).
    int64_t test_first() const { return excerpt_start() - maxLag_; }
    int64_t test_end() const { return excerpt_start() + excerpt_ + maxLag_; }

    // Runs the transforms; after it the buffers hold its results, so align
    // is called once per pair.
    Alignment align();

private:
    void put(int64_t first, const float* data, size_t frames, int64_t windowFirst, int64_t windowLength,
             bool imaginary);

    int channels_;
    int64_t maxLag_;
    int64_t excerpt_;
    ComplexFFT fft_;
    // Reference excerpt (real part, [0, L)) and test span (imaginary part,
    // [0, L + 2M)), zero elsewhere; transformed together.
    std::vector<std::complex<double>> z_;
    std::vector<double> lagEnergy_;  // [2M + 1] the test span's energy at each lag

    // The scan: energies of the last blocks of kScanBlock samples, in a ring.
    std::vector<double> ring_;
    size_t ringAt_ = 0;
    int64_t blocks_ = 0;      // complete blocks scanned
    double partial_[4] = {};  // the block being scanned: its four partial sums (scan)
    double window_ = 0.0;     // energy of the blocks in the ring
    double best_ = -1.0;      // largest window energy so far
    int64_t bestBlock_ = 0;   // first block of that window
    int64_t scanned_ = 0;     // samples per channel
};

// The normalised correlation of two signals at a delay already applied:
// sum a b / sqrt(sum a^2 sum b^2) over the channel sums of the frames added,
// in double; 0 while either has no energy. For a delay given rather than
// found, measured over the whole reference.
class CorrelationSum {
public:
    explicit CorrelationSum(int channels) : channels_(channels) {}
    // Interleaved, `frames` of each, the same instants.
    void add(const float* a, const float* b, size_t frames);
    double value() const;

private:
    int channels_;
    // Four partial sums each, by frame index modulo 4, so that the value
    // does not depend on how the frames are cut into calls.
    double ab_[4] = {}, aa_[4] = {}, bb_[4] = {};
    int64_t added_ = 0;
};

// The whole alignment of two signals held in memory, interleaved with the
// same channel count: one DelayFinder over them. Allocates the finder.
Alignment align_signals(const float* reference, size_t referenceFrames, const float* test, size_t testFrames,
                        int channels, int sampleRate);
