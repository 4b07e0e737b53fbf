// The pair's checks and alignment, on the analysis core's DelayFinder, with
// corvane-analyse --reference's messages (cli/compare.cpp words them the
// same; the program does not link the command-line tool).
#include "engine/reference_pair.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "analysis/frame_analyser.h"
#include "soundfile/file_error.h"

namespace {

constexpr size_t kReadFrames = 8192;

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void check_pair(const SoundReader& reference, const SoundReader& test) {
    if (test.rate() != reference.rate())
        throw FileError(test.name(), "sampling rate " + std::to_string(test.rate()) + " Hz, but " + reference.name() +
                                         " has " + std::to_string(reference.rate()) +
                                         " Hz; a file is compared with a reference of its own rate");
    if (test.channels() != reference.channels())
        throw FileError(test.name(), std::to_string(test.channels()) +
                                         (test.channels() == 1 ? " channel" : " channels") + ", but " +
                                         reference.name() + " has " + std::to_string(reference.channels()) +
                                         "; a file is compared with a reference of as many channels");
    for (const SoundReader* in : {&reference, &test})
        if (in->frames() == 0) throw FileError(in->name(), "holds no samples; there is nothing to compare");
    try {
        const FrameAnalyser check(AnalysisSettings{reference.rate(), reference.channels(), kFrameLength, 0});
    } catch (const std::invalid_argument& e) {
        throw FileError(reference.name(), e.what());
    }
}

void read_excerpt(SoundReader& in, int64_t first, int64_t end, bool reference, DelayFinder& finder,
                  std::vector<float>& chunk) {
    int64_t at = std::max<int64_t>(first, 0);
    in.seek(at);
    while (at < end) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(end - at, static_cast<int64_t>(kReadFrames)));
        const size_t n = in.read(chunk.data(), want);
        if (n == 0) break;
        if (reference)
            finder.put_reference(at, chunk.data(), n);
        else
            finder.put_test(at, chunk.data(), n);
        at += static_cast<int64_t>(n);
    }
    in.seek(0);
}

Alignment find_delay(SoundReader& reference, SoundReader& test) {
    DelayFinder finder(reference.rate(), reference.channels());
    std::vector<float> chunk(kReadFrames * static_cast<size_t>(reference.channels()));
    while (const size_t n = reference.read(chunk.data(), kReadFrames)) finder.scan(chunk.data(), n);
    if (finder.scanned() == 0) throw FileError(reference.name(), "holds no samples; there is nothing to compare");
    const int64_t start = finder.excerpt_start();
    read_excerpt(reference, start, start + finder.excerpt_length(), true, finder, chunk);
    read_excerpt(test, finder.test_first(), finder.test_end(), false, finder, chunk);
    const Alignment a = finder.align();
    if (!(a.correlation >= kMinCorrelation))
        throw FileError(test.name(), "correlates with " + reference.name() + " at most " + fixed(a.correlation, 3) +
                                         " (at a delay of " + std::to_string(a.delay) +
                                         " samples), too little to align by; give --delay N if it is a copy");
    return a;
}

}  // namespace

AlignedTest::AlignedTest(std::unique_ptr<SoundReader> test, int64_t delay) : test_(std::move(test)), delay_(delay) {
    seek(0);
}

void AlignedTest::seek(int64_t position) {
    at_ = position + delay_;
    ended_ = test_->frames() >= 0 && at_ >= test_->frames();
    if (!ended_) test_->seek(std::max<int64_t>(at_, 0));
}

void AlignedTest::read(float* out, size_t frames) {
    const size_t ch = static_cast<size_t>(test_->channels());
    size_t done = 0;
    while (done < frames) {
        float* at = out + done * ch;
        if (at_ < 0 || ended_) {
            const size_t n = ended_ ? frames - done
                                    : static_cast<size_t>(std::min<int64_t>(-at_, static_cast<int64_t>(frames - done)));
            std::fill(at, at + n * ch, 0.0f);
            done += n;
            at_ += static_cast<int64_t>(n);
            continue;
        }
        const size_t n = test_->read(at, frames - done);
        if (n == 0) {
            ended_ = true;
            continue;
        }
        done += n;
        at_ += static_cast<int64_t>(n);
    }
}

ReferencePair open_reference_pair(const std::string& referencePath, const std::string& testPath, bool delayGiven,
                                  int64_t delay) {
    ReferencePair pair;
    pair.reference = std::make_unique<SoundReader>(referencePath);
    pair.test = std::make_unique<SoundReader>(testPath);
    check_pair(*pair.reference, *pair.test);
    if (delayGiven) {
        pair.alignment = Alignment{delay, 0.0};
    } else {
        pair.alignment = find_delay(*pair.reference, *pair.test);
        pair.delayFound = true;
    }
    return pair;
}
