// libFuzzer target: arbitrary bytes become audio blocks (doubles) and keys that
// drive the audio callback, the model and one display frame's computation.
//
// Guards, for every input: no crash and no sanitizer report; the callback's
// output equals its input bit for bit; after every frame each delivered
// masking ratio lies in [1e-6, 1], the block type is 0 .. 3 and the PE is
// finite, for every input whose samples stay within kModelRange (the history
// only ever holds finite floats: the callback stores a non-finite or
// float-overflowing sample as 0).
//
// Input layout: a sequence of records, each a kind byte and its operands;
// the samples they make are cut into blocks of 2048, the last block padded
// with zeros, at most kMaxBlocks per input.
//   kind % 8 == 0  raw:       n = byte + 1, then n doubles (8 bytes each)
//            == 1  pcm16:     n = (byte + 1) * 16, then n int16 samples / 32768
//            == 2  constant:  double v, then length byte: (byte + 1) * 64 of v
//            == 3  tone:      frequency byte f, double amplitude a, length
//                             byte: (byte + 1) * 64 of a sin(2 pi 86.13 f t)
//            == 4  silence:   length byte: (byte + 1) * 64 zeros
//            == 5  alternate: double v, length byte: (byte + 1) * 64 of +v, -v
//            == 6  key:       byte: one of the setting keys, applied between
//                             blocks (window, gain, bandwidth, freeze, ...)
//            == 7  frame skip off: the next block is not followed by a frame
// A record cut short by the end of the input ends the input.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/keys.h"
#include "app/session.h"
#include "engine/audio.h"
#include "engine/display_frame.h"
#include "tests/support/session.h"

namespace {

constexpr unsigned kFrames = static_cast<unsigned>(g_bufferSize);
constexpr size_t kMaxBlocks = 8;
constexpr size_t kMaxSamples = kMaxBlocks * kFrames;
constexpr double kTwoPi = 6.283185307179586;
// Keys whose effects need no window: windows, gain, bandwidth, freeze,
// overlay, waterfall, log axis, frame skip, reset.
constexpr char kSettingKeys[] = "nmkc12[]fpwl+-r";

struct Reader {
    const uint8_t* p;
    size_t left;
    bool byte(uint8_t& b) {
        if (left < 1) return false;
        b = *p++;
        --left;
        return true;
    }
    bool real(double& v) {
        if (left < 8) return false;
        std::memcpy(&v, p, 8);
        p += 8;
        left -= 8;
        return true;
    }
};

// One step of the program between two blocks: a key, or a block and maybe
// a frame.
struct Step {
    int key = -1;      // index into kSettingKeys, or -1 for a block
    size_t begin = 0;  // block's first sample in the stream
    bool frame = true;
};

[[noreturn]] void fail(const char* what, long index, double value) {
    std::fprintf(stderr, "corvane_fuzz: %s (index %ld, value %.9g)\n", what, index, value);
    std::abort();
}

// Samples up to this magnitude (180 dB above full scale) keep every power
// the model forms in single precision finite. Beyond it the powers overflow
// to infinity, the model's results for those frames are NaN or infinite as
// that arithmetic defines them (the display leaves such frames out of its
// averages, and the model's state recovers within two calls), so the range
// checks apply only to inputs that stay below it.
constexpr double kModelRange = 1e9;
// Doubles from here up round to infinity as floats (2^128 - 2^103).
constexpr double kFloatOverflow = 0x1.ffffffp127;

// The frame of the layer just written (none for a history without a whole
// older block).
void check_frame_results(const Session& s, bool inRange) {
    const FrameResult* r = s.live.layer_frame(ring_index(s.display.buffwptr, 1), s.settings.channelShown);
    if (r == nullptr) return;
    const long type = r->blockType[0];
    if (type < 0 || type > 3) fail("block type outside 0 .. 3", 0, static_cast<double>(type));
    if (!inRange) return;
    for (int b = 0; b < r->bands; ++b) {
        const float ratio = r->ratio[0][b];
        if (!(ratio >= 1e-6f && ratio <= 1.0f)) fail("masking ratio outside [1e-6, 1]", b, ratio);
    }
    if (!std::isfinite(r->pe[0])) fail("perceptual entropy not finite", 0, r->pe[0]);
}

// The program's session after its start-up without window or stream, kept
// for the whole run (and reachable to the end, so never a leak); then,
// before every input, a fresh model and the rest of the session back at its
// defaults, so that each input replays on its own.
Session& reset_session() {
    static Session* const session = testsupport::make_session(44100, 1).release();
    Session& s = *session;
    s.live.start(s.settings.sampleRate, kWindowHann, g_layerDepth, 1);
    key_apply(s, 'r');
    key_apply(s, 'n');
    s.settings.freeze = false;
    s.settings.psycho = true;
    s.settings.waterfall = true;
    s.settings.logAxis = false;
    // The display's buffers, curves, entropy and write index zeroed; the
    // hand-over's histories and the model's ring of blocks empty.
    s.display.alloc(kFrames, static_cast<int>(s.live.bands().size()));
    s.shared.ready.store(false);
    s.shared.history.clear();
    s.shared.modelBlocks.alloc(kFrames);
    s.shared.history.take();
    s.display.histbuff = s.shared.history.channel(0);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<double> samples;
    samples.reserve(kMaxSamples);
    std::vector<Step> steps;
    bool frameNext = true;
    size_t blockStart = 0;
    auto push = [&](double v) {
        if (samples.size() >= kMaxSamples) return false;
        samples.push_back(v);
        if (samples.size() - blockStart == kFrames) {
            steps.push_back(Step{-1, blockStart, frameNext});
            frameNext = true;
            blockStart = samples.size();
        }
        return true;
    };

    Reader in{data, size};
    uint8_t kind;
    bool full = false;
    while (!full && in.byte(kind)) {
        uint8_t b;
        double v;
        switch (kind % 8) {
        case 0: {
            if (!in.byte(b)) break;
            for (int i = 0; i <= b && !full; ++i) {
                if (!in.real(v)) break;
                full = !push(v);
            }
            break;
        }
        case 1: {
            if (!in.byte(b)) break;
            for (int i = 0; i < (b + 1) * 16 && !full && in.left >= 2; ++i) {
                int16_t s;
                std::memcpy(&s, in.p, 2);
                in.p += 2;
                in.left -= 2;
                full = !push(s / 32768.0);
            }
            break;
        }
        case 2:
        case 5: {
            if (!in.real(v) || !in.byte(b)) break;
            for (int i = 0; i < (b + 1) * 64 && !full; ++i) full = !push(kind % 8 == 5 && (i & 1) ? -v : v);
            break;
        }
        case 3: {
            uint8_t f;
            if (!in.byte(f) || !in.real(v) || !in.byte(b)) break;
            const double hz = 44100.0 / 512.0 * f;
            const size_t t0 = samples.size();
            for (int i = 0; i < (b + 1) * 64 && !full; ++i)
                full = !push(v * std::sin(kTwoPi * hz * static_cast<double>(t0 + i) / 44100.0));
            break;
        }
        case 4: {
            if (!in.byte(b)) break;
            for (int i = 0; i < (b + 1) * 64 && !full; ++i) full = !push(0.0);
            break;
        }
        case 6: {
            if (!in.byte(b)) break;
            steps.push_back(Step{b % static_cast<int>(sizeof kSettingKeys - 1), 0, true});
            break;
        }
        case 7: frameNext = false; break;
        }
    }
    if (samples.size() > blockStart) {
        samples.resize(blockStart + kFrames, 0.0);
        steps.push_back(Step{-1, blockStart, frameNext});
    }

    Session& session = reset_session();
    std::vector<double> out(kFrames);
    bool inRange = true;
    for (const Step& s : steps) {
        if (s.key >= 0) {
            key_apply(session, static_cast<unsigned char>(kSettingKeys[s.key]));
            continue;
        }
        const double* block = samples.data() + s.begin;
        for (unsigned i = 0; i < kFrames; ++i) {
            // Samples the callback stores as 0 (NaN, infinities, beyond float
            // range) do not count as out of range.
            const double m = std::fabs(block[i]);
            if (m > kModelRange && m < kFloatOverflow) inRange = false;
        }
        callme(out.data(), const_cast<double*>(block), kFrames, 0.0, 0, &session.shared);
        if (std::memcmp(out.data(), block, kFrames * sizeof(double)) != 0)
            fail("output differs from input", static_cast<long>(s.begin), 0.0);
        if (!s.frame) continue;
        session.shared.ready.store(true);
        frame_compute(session.display, session.shared, session.live, session.playback.get(), session.frame_controls());
        frame_finish(session.display, session.shared, session.settings.freeze);
        if (!session.settings.freeze) check_frame_results(session, inRange);
    }
    return 0;
}
