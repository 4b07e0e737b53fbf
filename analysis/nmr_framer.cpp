// Framing of the pair: the reference into the model, the noise into one long
// transform per channel, results joined by frame index.
#include "analysis/nmr_framer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "analysis/band_db.h"

namespace {

constexpr int kTestRoom = 2 * kFrameLength;

// One sample: the reference's to r, the difference test - reference to d
// (model_sample of it: 0 where the model cannot take it). False when the
// difference was replaced.
inline bool split_sample(float reference, float test, float& r, float& d) {
    const float difference = test - reference;
    const bool takes = model_takes(difference);
    r = reference;
    d = takes ? difference : 0.0f;
    return takes;
}

// Of n samples, each as split_sample splits it. True when some difference
// was replaced.
bool split_mono(const float* reference, const float* test, size_t n, float* r, float* d) {
    bool bad = false;
    for (size_t i = 0; i < n; ++i) bad |= !split_sample(reference[i], test[i], r[i], d[i]);
    return bad;
}

// The same for n interleaved stereo frames, to the channels' r[c] and d[c];
// four frames a step in SSE registers (the same float subtraction per
// sample; a lane the model cannot take is masked to +0, as model_sample
// gives).
bool split_stereo(const float* reference, const float* test, size_t n, float* const r[2], float* const d[2]) {
    size_t i = 0;
    bool bad = false;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 limit = _mm_set1_ps(kMaxModelSample);
    int takesAll = 0xF;
    for (; i + 4 <= n; i += 4) {
        const __m128 ra = _mm_loadu_ps(reference + 2 * i), rb = _mm_loadu_ps(reference + 2 * i + 4);
        const __m128 ta = _mm_loadu_ps(test + 2 * i), tb = _mm_loadu_ps(test + 2 * i + 4);
        const __m128 r0 = _mm_shuffle_ps(ra, rb, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 r1 = _mm_shuffle_ps(ra, rb, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 t0 = _mm_shuffle_ps(ta, tb, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 t1 = _mm_shuffle_ps(ta, tb, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 d0 = _mm_sub_ps(t0, r0), d1 = _mm_sub_ps(t1, r1);
        const __m128 k0 = _mm_cmplt_ps(_mm_and_ps(d0, magnitude), limit);
        const __m128 k1 = _mm_cmplt_ps(_mm_and_ps(d1, magnitude), limit);
        takesAll &= _mm_movemask_ps(k0) & _mm_movemask_ps(k1);
        _mm_storeu_ps(r[0] + i, r0);
        _mm_storeu_ps(r[1] + i, r1);
        _mm_storeu_ps(d[0] + i, _mm_and_ps(d0, k0));
        _mm_storeu_ps(d[1] + i, _mm_and_ps(d1, k1));
    }
    bad = takesAll != 0xF;
#endif
    for (; i < n; ++i)
        for (int c = 0; c < 2; ++c) bad |= !split_sample(reference[2 * i + c], test[2 * i + c], r[c][i], d[c][i]);
    return bad;
}

}  // namespace

NmrFramer::NmrFramer(const AnalysisSettings& settings)
    : analyser_(settings),
      channels_(settings.channels),
      bands_(static_cast<int>(analyser_.bands().size())),
      reference_(static_cast<size_t>(channels_) * kFrameLength, 0.0f),
      noise_(static_cast<size_t>(channels_) * kTestRoom, 0.0f),
      noiseStore_(static_cast<size_t>(2 * 2 * bands_), 0.0f),
      nmr_(static_cast<size_t>(2 * bands_), 0.0f) {
    for (int c = 0; c < channels_; ++c) channel_[c] = &reference_[static_cast<size_t>(c) * kFrameLength];
}

float* NmrFramer::noise_column(int64_t frame, int channel) {
    return &noiseStore_[static_cast<size_t>(((frame % 2) * 2 + channel) * bands_)];
}

void NmrFramer::push_interleaved(const float* reference, const float* test, size_t frames, const Sink& sink) {
    const size_t ch = static_cast<size_t>(channels_);
    if (pushed_ == 0 && frames > 0) testReplaced_ = ReplacedSamples{};
    size_t done = 0;
    while (done < frames) {
        const size_t n = std::min(frames - done, static_cast<size_t>(kFrameLength - fill_));
        float* r[2] = {};
        float* d[2] = {};
        for (int c = 0; c < channels_; ++c) {
            r[c] = &reference_[static_cast<size_t>(c) * kFrameLength + fill_];
            d[c] = &noise_[static_cast<size_t>(c) * kTestRoom + testFill_];
        }
        const bool bad = ch == 2 ? split_stereo(reference + done * 2, test + done * 2, n, r, d)
                                 : split_mono(reference + done, test + done, n, r[0], d[0]);
        // The rare bad difference is looked for again only in a run that
        // has one, channel by channel in sample order.
        if (bad)
            for (int c = 0; c < channels_; ++c)
                for (size_t i = 0; i < n; ++i) {
                    const float x = reference[(done + i) * ch + c];
                    if (!model_takes(test[(done + i) * ch + c] - x) && model_takes(x))
                        note_test(pushed_ + static_cast<int64_t>(done + i));
                }
        fill_ += static_cast<int>(n);
        testFill_ += static_cast<int>(n);
        done += n;
        if (fill_ == kFrameLength) analyse_buffered(sink);
    }
    pushed_ += static_cast<int64_t>(frames);
}

// The noise of the buffered frame first (the model's state plays no part in
// it), then the model's call, which returns the frame before; both buffers
// then move on by the hop.
void NmrFramer::analyse_buffered(const Sink& sink) {
    const int64_t k = framed_++;
    for (int c = 0; c < channels_; ++c)
        long_band_energy(analyser_.model(), &noise_[static_cast<size_t>(c) * kTestRoom], scratch_, noise_column(k, c));
    deliver(analyser_.analyse(channel_), sink);

    const int hop = settings().hop;
    const int keep = std::max(fill_ - hop, 0);
    const int keepTest = std::max(testFill_ - hop, 0);
    for (int c = 0; c < channels_; ++c) {
        float* r = &reference_[static_cast<size_t>(c) * kFrameLength];
        std::memmove(r, r + hop, static_cast<size_t>(keep) * sizeof(float));
        float* d = &noise_[static_cast<size_t>(c) * kTestRoom];
        std::memmove(d, d + hop, static_cast<size_t>(keepTest) * sizeof(float));
        std::fill(d + keepTest, d + testFill_, 0.0f);
    }
    fill_ = keep;
    testFill_ = keepTest;
}

void NmrFramer::deliver(const FrameResult* r, const Sink& sink) {
    if (r == nullptr) return;
    NmrFrame f{r, {nullptr, nullptr}, {nullptr, nullptr}};
    for (int c = 0; c < channels_; ++c) {
        const float* noise = noise_column(r->index, c);
        float* nmr = &nmr_[static_cast<size_t>(c * bands_)];
        for (int b = 0; b < bands_; ++b) nmr[b] = nmr_db(noise[b], r->threshold[c][b]);
        f.noise[c] = noise;
        f.nmr[c] = nmr;
    }
    sink(f);
}

void NmrFramer::finish(const float* testTail, size_t tailFrames, const Sink& sink) {
    const size_t ch = static_cast<size_t>(channels_);
    // The last open frame starts before the reference's end, so it ends
    // before fill_ + 2048 <= kTestRoom samples from the buffers' start.
    const size_t n = std::min(tailFrames, static_cast<size_t>(kTestRoom - testFill_));
    // Past the reference's end the noise is the test itself (test - 0). Its
    // samples count as replaced up to the last open frame's end.
    const int hop = settings().hop;
    const int reach = fill_ > 0 ? (fill_ - 1) / hop * hop + kFrameLength : 0;
    for (int c = 0; c < channels_; ++c) {
        float* d = &noise_[static_cast<size_t>(c) * kTestRoom + testFill_];
        for (size_t i = 0; i < n; ++i) {
            const float t = testTail[i * ch + c];
            d[i] = model_sample(t);
            if (!model_takes(t) && testFill_ + static_cast<int>(i) < reach)
                note_test(pushed_ + static_cast<int64_t>(i));
        }
    }
    testFill_ += static_cast<int>(n);
    while (fill_ > 0) {
        for (int c = 0; c < channels_; ++c) {
            float* r = &reference_[static_cast<size_t>(c) * kFrameLength];
            std::fill(r + fill_, r + kFrameLength, 0.0f);
        }
        analyse_buffered(sink);
    }
    deliver(analyser_.flush(), sink);
    std::fill(noise_.begin(), noise_.end(), 0.0f);
    testFill_ = 0;
    framed_ = 0;
    pushed_ = 0;
}

void NmrFramer::note_test(int64_t at) {
    ++testReplaced_.count;
    if (testReplaced_.first < 0 || at < testReplaced_.first) testReplaced_.first = at;
}
