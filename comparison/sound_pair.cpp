// The pair's checks and the delay search over the files, in chunks.
#include "comparison/sound_pair.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "soundfile/file_error.h"

namespace {

constexpr size_t kReadFrames = 8192;  // frames per read, per channel

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Samples first .. end - 1 of `in` to the finder, then `in` back at its start.
void read_excerpt(SoundReader& in, int64_t first, int64_t end, bool reference, DelayFinder& finder,
                  std::vector<float>& chunk) {
    // A negative first starts at sample 0. The finder is given positions in the file, so the
    // samples before its start are simply not put.
    int64_t at = std::max<int64_t>(first, 0);
    in.seek(at);
    while (at < end) {
        // An excerpt of 20000 samples from the start is read as 8192, 8192 and 3616: the last
        // request is cut so that nothing past end reaches the finder.
        const size_t want = static_cast<size_t>(std::min<int64_t>(end - at, static_cast<int64_t>(kReadFrames)));
        const size_t n = in.read(chunk.data(), want);
        // The file can end before the excerpt does; without this the loop would not finish.
        if (n == 0) break;
        if (reference)
            finder.put_reference(at, chunk.data(), n);
        else
            finder.put_test(at, chunk.data(), n);
        // Advanced by what was read, not by what was asked for, so a short read keeps the
        // positions right.
        at += static_cast<int64_t>(n);
    }
    in.seek(0);
}

}  // namespace

void check_sound_pair(const SoundReader& reference, const SoundReader& test) {
    if (test.rate() != reference.rate())
        throw FileError(test.name(), "sampling rate " + std::to_string(test.rate()) + " Hz, but " + reference.name() +
                                         " has " + std::to_string(reference.rate()) +
                                         " Hz; a file is compared with a reference of its own rate");
    // find_file_delay relies on equal counts: its buffer is sized by the reference's channels and
    // takes TEST's samples too.
    if (test.channels() != reference.channels())
        throw FileError(test.name(), std::to_string(test.channels()) +
                                         (test.channels() == 1 ? " channel" : " channels") + ", but " +
                                         reference.name() + " has " + std::to_string(reference.channels()) +
                                         "; a file is compared with a reference of as many channels");
    // An unknown length (-1) passes here; find_file_delay counts the reference's samples itself.
    for (const SoundReader* in : {&reference, &test})
        if (in->frames() == 0) throw FileError(in->name(), "holds no samples; there is nothing to compare");
}

Alignment find_file_delay(SoundReader& reference, SoundReader& test) {
    DelayFinder finder(reference.rate(), reference.channels());
    std::vector<float> chunk(kReadFrames * static_cast<size_t>(reference.channels()));
    while (const size_t n = reference.read(chunk.data(), kReadFrames)) finder.scan(chunk.data(), n);
    if (finder.scanned() == 0) throw FileError(reference.name(), "holds no samples; there is nothing to compare");
    const int64_t start = finder.excerpt_start();
    read_excerpt(reference, start, start + finder.excerpt_length(), true, finder, chunk);
    read_excerpt(test, finder.test_first(), finder.test_end(), false, finder, chunk);
    const Alignment a = finder.align();
    // Written as a negated >= so that a NaN correlation is refused as well; a plain < would let it
    // through.
    if (!(a.correlation >= kMinCorrelation))
        throw FileError(test.name(), "correlates with " + reference.name() + " at most " + fixed(a.correlation, 3) +
                                         " (at a delay of " + std::to_string(a.delay) +
                                         " samples), too little to align by; give --delay N if it is a copy");
    return a;
}
