// The pair of `corvane --reference REF TEST`: both files opened and checked
// as corvane-analyse --reference checks them, in its words, aligned by the
// analysis core's correlation (or a delay given), and the test read on the
// reference's time base. No GL, no audio device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "analysis/signal_alignment.h"
#include "soundfile/sound_reader.h"

// The test on the reference's time base: position i reads the test's sample
// i + delay, 0 where the test has none (before its start, after its end).
// Owns its reader, which must be a file (it seeks).
class AlignedTest {
public:
    AlignedTest(std::unique_ptr<SoundReader> test, int64_t delay);

    int channels() const { return test_->channels(); }
    int64_t delay() const { return delay_; }
    const SoundReader& reader() const { return *test_; }
    // The next read starts at position `position` (reference samples).
    void seek(int64_t position);
    // Always `frames` frames (interleaved) into out; throws FileError on a
    // read error.
    void read(float* out, size_t frames);

private:
    std::unique_ptr<SoundReader> test_;
    int64_t delay_;
    int64_t at_ = 0;  // the test's sample the next read starts with
    bool ended_ = false;
};

struct ReferencePair {
    std::unique_ptr<SoundReader> reference;
    std::unique_ptr<SoundReader> test;
    Alignment alignment;      // the delay, and the correlation when found
    bool delayFound = false;  // found by correlation rather than given
};

// Opens REF then TEST and checks the pair as corvane-analyse --reference
// does, throwing FileError in its words: either file unreadable (the
// reader's message), rates or channel counts that differ (naming both files
// and values), a reference the model does not take (the core's message), a
// file without samples; then, unless delayGiven, the delay by the core's
// DelayFinder over both files, refused below kMinCorrelation with the advice
// to give --delay. Both readers are left at their starts.
ReferencePair open_reference_pair(const std::string& referencePath, const std::string& testPath, bool delayGiven,
                                  int64_t delay);
