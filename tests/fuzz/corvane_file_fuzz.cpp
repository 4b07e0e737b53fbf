// libFuzzer target: arbitrary bytes as a sound file, read by libsndfile
// through its virtual I/O (as corvane-analyse reads a file: interleaved
// floats in chunks), into the analysis core.
//
// Guards, for every input: no crash and no sanitizer report; a file the core
// refuses (rate, channels) is refused with std::invalid_argument; frames
// arrive in order, each with its start sample and time; the block type is 0
// .. 3; the PE is finite, each band's masking ratio lies in [1e-6, 1], and
// its energy and threshold are finite and not negative, whatever the samples
// (the core analyses those the model cannot take as 0); the core counts as
// replaced exactly the samples read that the model does not take, and the
// earliest of them.
//
// The hop and window come from the input's last byte, so that mutations
// reach them; at most kMaxCalls frames are analysed (the first kMaxCalls *
// hop frames of the file), so that an input runs in milliseconds.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "analysis/signal_framer.h"

namespace {

constexpr sf_count_t kMaxCalls = 12;
constexpr size_t kChunk = 1000;  // frames per read: frames straddle chunks
constexpr int kHops[] = {1024, 2048, 512, 333, 1, 1500, 64, 2000};

struct Memory {
    const uint8_t* data;
    sf_count_t size;
    sf_count_t pos;
};

sf_count_t mem_length(void* user) { return static_cast<Memory*>(user)->size; }

sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
    Memory* m = static_cast<Memory*>(user);
    sf_count_t to = offset;
    if (whence == SEEK_CUR)
        to += m->pos;
    else if (whence == SEEK_END)
        to += m->size;
    if (to < 0 || to > m->size) return -1;
    m->pos = to;
    return to;
}

sf_count_t mem_read(void* out, sf_count_t count, void* user) {
    Memory* m = static_cast<Memory*>(user);
    const sf_count_t n = count < m->size - m->pos ? count : m->size - m->pos;
    if (n <= 0) return 0;
    std::memcpy(out, m->data + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}

sf_count_t mem_write(const void*, sf_count_t, void*) {
    return 0;  // read-only, as the tool opens its input
}

sf_count_t mem_tell(void* user) { return static_cast<Memory*>(user)->pos; }

[[noreturn]] void fail(const char* what, int64_t frame, double value) {
    std::fprintf(stderr, "corvane_file_fuzz: %s (frame %lld, value %.9g)\n", what, static_cast<long long>(frame),
                 value);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Memory mem{data, static_cast<sf_count_t>(size), 0};
    SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open_virtual(&io, SFM_READ, &info, &mem), sf_close);
    if (file == nullptr) return 0;

    const uint8_t last = data[size - 1];
    const AnalysisSettings settings{info.samplerate, info.channels, kHops[last % 8], (last >> 3) % 4};
    std::optional<SignalFramer> framer;
    try {
        framer.emplace(settings);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    if (info.channels < 1 || info.channels > 2) fail("core took a channel count other than 1 or 2", -1, info.channels);

    int64_t expected = 0;
    const SignalFramer::Sink sink = [&](const FrameResult& r) {
        if (r.index != expected) fail("frame out of order", r.index, static_cast<double>(expected));
        ++expected;
        if (r.startSample != r.index * settings.hop ||
            r.startTime != static_cast<double>(r.startSample) / settings.sampleRate)
            fail("frame start", r.index, static_cast<double>(r.startSample));
        for (int c = 0; c < r.channels; ++c) {
            if (r.blockType[c] < 0 || r.blockType[c] > 3)
                fail("block type outside 0 .. 3", r.index, static_cast<double>(r.blockType[c]));
            if (!std::isfinite(r.pe[c])) fail("perceptual entropy not finite", r.index, r.pe[c]);
            for (int b = 0; b < r.bands; ++b) {
                if (!(r.ratio[c][b] >= 1e-6f && r.ratio[c][b] <= 1.0f))
                    fail("masking ratio outside [1e-6, 1]", r.index, r.ratio[c][b]);
                if (!(r.energy[c][b] >= 0.0f && std::isfinite(r.energy[c][b])))
                    fail("band energy negative or not finite", r.index, r.energy[c][b]);
                if (!(r.threshold[c][b] >= 0.0f && std::isfinite(r.threshold[c][b])))
                    fail("band threshold negative or not finite", r.index, r.threshold[c][b]);
            }
        }
    };

    std::vector<float> chunk(kChunk * static_cast<size_t>(info.channels));
    const sf_count_t limit = kMaxCalls * settings.hop;
    sf_count_t read = 0;
    int64_t bad = 0, firstBad = -1;  // samples the model does not take
    while (read < limit) {
        const sf_count_t want = limit - read < static_cast<sf_count_t>(kChunk) ? limit - read : kChunk;
        const sf_count_t n = sf_readf_float(file.get(), chunk.data(), want);
        if (n <= 0) break;
        for (sf_count_t i = 0; i < n * info.channels; ++i)
            if (!model_takes(chunk[static_cast<size_t>(i)])) {
                ++bad;
                if (firstBad < 0) firstBad = read + i / info.channels;
            }
        framer->push_interleaved(chunk.data(), static_cast<size_t>(n), sink);
        read += n;
    }
    framer->finish(sink);
    if (expected != (read + settings.hop - 1) / settings.hop) fail("frame count", expected, static_cast<double>(read));
    if (framer->replaced().count != bad || framer->replaced().first != firstBad)
        fail("replaced samples", framer->replaced().first, static_cast<double>(framer->replaced().count));
    return 0;
}
