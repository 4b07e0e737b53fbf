// The pair opened, checked and aligned as corvane-analyse --reference does,
// through the checks and the delay search both programs share.
#include "engine/reference_pair.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "analysis/frame_analyser.h"
#include "comparison/sound_pair.h"
#include "soundfile/file_error.h"

namespace {

// The pair as corvane-analyse checks it, and a reference the model takes.
void check_pair(const SoundReader& reference, const SoundReader& test) {
    check_sound_pair(reference, test);
    try {
        // Built only to run the constructor, which throws on settings the model does not take; the
        // catch turns that into a FileError naming the reference.
        const FrameAnalyser check(AnalysisSettings{reference.rate(), reference.channels(), kFrameLength, 0});
    } catch (const std::invalid_argument& e) {
        throw FileError(reference.name(), e.what());
    }
}

}  // namespace

AlignedTest::AlignedTest(std::unique_ptr<SoundReader> test, int64_t delay) : test_(std::move(test)), delay_(delay) {
    seek(0);
}

void AlignedTest::seek(int64_t position) {
    at_ = position + delay_;
    // A negative frames() skips this test; the end is then noticed in read(), when the reader
    // returns 0 frames.
    ended_ = test_->frames() >= 0 && at_ >= test_->frames();
    // With a delay of -100, position 0 gives at_ = -100: the reader waits at its sample 0 while
    // read() first puts out 100 zeros.
    if (!ended_) test_->seek(std::max<int64_t>(at_, 0));
}

void AlignedTest::read(float* out, size_t frames) {
    const size_t ch = static_cast<size_t>(test_->channels());
    size_t done = 0;
    while (done < frames) {
        float* at = out + done * ch;
        if (at_ < 0 || ended_) {
            // Past the end the rest of the block is zeros; before the start only -at_ frames are,
            // so the loop comes round again for real samples.
            const size_t n = ended_ ? frames - done
                                    : static_cast<size_t>(std::min<int64_t>(-at_, static_cast<int64_t>(frames - done)));
            std::fill(at, at + n * ch, 0.0f);
            done += n;
            at_ += static_cast<int64_t>(n);
            continue;
        }
        const size_t n = test_->read(at, frames - done);
        // A short read just loops for more; only 0 frames marks the end, and the next pass then
        // pads with zeros.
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
    // Checked ahead of the delay search, so a mismatched pair is refused before both files are
    // read through.
    check_pair(*pair.reference, *pair.test);
    if (delayGiven) {
        // The 0.0 is no measured correlation; delayFound staying false tells the two cases apart.
        pair.alignment = Alignment{delay, 0.0};
    } else {
        pair.alignment = find_file_delay(*pair.reference, *pair.test);
        pair.delayFound = true;
    }
    return pair;
}
