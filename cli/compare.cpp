// Both files in chunks: the alignment's passes over excerpts, then the
// reference and the aligned test in lockstep into the core, rows out as the
// core hands them over.
#include "cli/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "analysis/csv_writer.h"
#include "comparison/sound_pair.h"
#include "soundfile/file_error.h"

namespace {

// Compares a test file with its reference by feeding both to one framer on the reference's time
// base. The pair is checked before the framer is built from the reference's settings; a delay is
// then found or given, and run() shifts the test by it through read_test(), which pads with zeros.
// The sink sends finished frames to the CSV and the summary alike. The read counters that run()
// leaves are what warnings() measures the lengths from, so it comes last.
NmrFramer make_framer(const SoundReader& reference, const SoundReader& test, int hop, int windowType) {
    check_sound_pair(reference, test);
    AnalysisSettings s;
    s.sampleRate = reference.rate();
    s.channels = reference.channels();
    s.hop = hop;
    s.windowType = windowType;
    try {
        return NmrFramer(s);
    } catch (const std::invalid_argument& e) {
        throw FileError(reference.name(), e.what());
    }
}

}  // namespace

FileComparison::FileComparison(SoundReader& reference, SoundReader& test, int hop, int windowType)
    : reference_(reference),
      test_(test),
      framer_(make_framer(reference, test, hop, windowType)),
      summary_(framer_.settings().channels, static_cast<int>(framer_.bands().size())),
      chunk_(kReadFrames * static_cast<size_t>(framer_.settings().channels)),
      testChunk_(chunk_.size()) {}

// State changes only after the search returns: if it throws, the previous alignment and found_
// stay.
Alignment FileComparison::find_delay() {
    alignment_ = find_file_delay(reference_, test_);
    found_ = true;
    return alignment_;
}

// The 0.0 is a placeholder: found_ being false makes run() measure the correlation and store it
// here.
void FileComparison::set_delay(int64_t delay) {
    alignment_ = Alignment{delay, 0.0};
    found_ = false;
}

// Fills exactly `frames` frames, from zeros, the file or both. With a delay of -3 and 8 frames
// asked, the first pass writes 3 zeros and brings testAt_ to 0, and the next reads up to 5 from
// the file.
void FileComparison::read_test(float* out, size_t frames) {
    const size_t ch = static_cast<size_t>(channels());
    size_t done = 0;
    while (done < frames) {
        float* at = out + done * ch;
        if (testAt_ < 0 || testEnded_) {
            const size_t n =
                testEnded_ ? frames - done
                           : static_cast<size_t>(std::min<int64_t>(-testAt_, static_cast<int64_t>(frames - done)));
            std::fill(at, at + n * ch, 0.0f);
            done += n;
            testAt_ += static_cast<int64_t>(n);
            continue;
        }
        const size_t n = test_.read(at, frames - done);
        // A read of nothing marks the end without advancing; the next pass fills what is left with
        // zeros. A short read just loops for the rest.
        if (n == 0) {
            testEnded_ = true;
            continue;
        }
        done += n;
        testAt_ += static_cast<int64_t>(n);
        // Only real samples count here, not the zero fill, so testRead_ stays the test's true
        // length.
        testRead_ += static_cast<int64_t>(n);
    }
}

void FileComparison::run(NmrCsvWriter& out, Progress* progress) {
    const NmrFramer::Sink sink = [&](const NmrFrame& f) {
        out.frame(f);
        summary_.add(f);
    };
    // The test from its sample `delay` on: the ones before lie before the
    // reference's start and are read past (a pipe cannot seek).
    testAt_ = 0;
    testEnded_ = false;
    testRead_ = 0;
    // A delay of 10000 is skipped as 8192 and then 1808 frames; zero or a negative delay skips
    // nothing. If the test ends in here, read_test() supplies only zeros from then on.
    for (int64_t skip = alignment_.delay; skip > 0 && !testEnded_;) {
        const size_t n = test_.read(testChunk_.data(),
                                    static_cast<size_t>(std::min<int64_t>(skip, static_cast<int64_t>(kReadFrames))));
        if (n == 0) testEnded_ = true;
        skip -= static_cast<int64_t>(n);
        testRead_ += static_cast<int64_t>(n);
    }
    // Negative when the test starts late on this time base, which is what makes read_test() begin
    // with zeros.
    testAt_ = alignment_.delay;

    CorrelationSum correlation(channels());
    out.header();
    referenceRead_ = 0;
    while (out.error() == 0) {
        const size_t n = reference_.read(chunk_.data(), kReadFrames);
        if (n == 0) break;
        // Asks for as many test frames as the reference just gave, so that both buffers cover the
        // same span when pushed.
        read_test(testChunk_.data(), n);
        if (!found_) correlation.add(chunk_.data(), testChunk_.data(), n);
        framer_.push_interleaved(chunk_.data(), testChunk_.data(), n, sink);
        referenceRead_ += static_cast<int64_t>(n);
        if (progress != nullptr) progress->update(referenceRead_);
    }
    // After a failed write the checks and the correlation below are skipped; the caller learns of
    // it from out.error().
    if (out.error() != 0) return;
    if (referenceRead_ == 0) throw FileError(reference_.name(), "holds no samples; there is nothing to compare");
    // The frames still open run up to a frame past the reference's end.
    read_test(testChunk_.data(), kFrameLength);
    framer_.finish(testChunk_.data(), kFrameLength, sink);
    // The rest of the test only counts, for its length.
    while (!testEnded_) read_test(testChunk_.data(), kReadFrames);
    if (testRead_ == 0) throw FileError(test_.name(), "holds no samples; there is nothing to compare");
    if (!found_) alignment_.correlation = correlation.value();
}

std::vector<std::string> FileComparison::warnings() const {
    // With 50000 test samples, a delay of 1000 and 44100 reference samples, beyond is 49000 -
    // 44100 = 4900, worded as longer; a negative value is worded as shorter, with its sign
    // dropped.
    std::vector<std::string> lines;
    // The test's samples on the reference's time base end at testRead_ - delay.
    const int64_t beyond = (testRead_ - alignment_.delay) - referenceRead_;
    if (beyond > kFrameLength || beyond < -kFrameLength)
        lines.push_back(test_.name() + ": " + std::to_string(testRead_) + " samples against " + reference_.name() +
                        "'s " + std::to_string(referenceRead_) + " at a delay of " + std::to_string(alignment_.delay) +
                        ": " + std::to_string(beyond < 0 ? -beyond : beyond) + " samples " +
                        (beyond < 0 ? "shorter" : "longer") +
                        " beyond the delay, more than a frame; the rows cover the reference, the test "
                        "counting as 0 where it has no samples");
    const auto first_at = [&](int64_t sample) {
        char time[kMaxTimeChars + 1];
        *format_time(time, static_cast<double>(sample) / framer_.settings().sampleRate) = '\0';
        return std::string("; the first at ") + time + " s (sample " + std::to_string(sample) + ")";
    };
    const auto samples = [](int64_t n) { return std::to_string(n) + (n == 1 ? " sample" : " samples"); };
    const ReplacedSamples& bad = framer_.replaced();
    if (bad.count > 0)
        lines.push_back(reference_.name() + ": " + samples(bad.count) +
                        " not finite or of magnitude 2^31 or more, analysed as 0" + first_at(bad.first));
    // The test's own sample numbers: sample i of the reference's time base
    // is the test's i + delay.
    const ReplacedSamples& badTest = framer_.test_replaced();
    if (badTest.count > 0)
        lines.push_back(test_.name() + ": " + samples(badTest.count) + " whose difference from " + reference_.name() +
                        " is not finite or of magnitude 2^31 or more, taken as 0 in the noise" +
                        first_at(badTest.first + alignment_.delay));
    return lines;
}
