// The comparison loop: a coded file against its reference, aligned, through
// the analysis core's NMR framing into CSV rows and a summary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/nmr_csv_writer.h"
#include "analysis/nmr_framer.h"
#include "analysis/nmr_summary.h"
#include "analysis/signal_alignment.h"
#include "cli/progress.h"
#include "soundfile/sound_reader.h"

// Lifecycle: the constructor checks the pair and allocates everything; then
// either find_delay() or set_delay(), then run() once. Memory stays bounded
// whatever the files' lengths: the alignment reads the reference once through
// and each file's excerpt again (both seekable), the run reads both once.
class FileComparison {
public:
    // Frames read per chunk (per channel).
    static constexpr size_t kReadFrames = 8192;

    // Throws FileError: the two rates or channel counts differ (naming both
    // files and both values), the core refuses the reference (a rate the
    // model does not have, more than 2 channels; its own message), or a
    // file's header says it holds no samples.
    // hop 1 .. 2048 and windowType 0 .. 3 are the caller's to check.
    FileComparison(SoundReader& reference, SoundReader& test, int hop, int windowType);

    const std::vector<BandEdges>& bands() const { return framer_.bands(); }
    int channels() const { return framer_.settings().channels; }

    // Finds the delay by correlation (analysis/signal_alignment.h) and
    // returns it. Throws FileError: a file without samples, a correlation
    // below kMinCorrelation (naming the test file, the best correlation and
    // its lag, and saying to give --delay), a read or seek error.
    Alignment find_delay();
    // Takes the delay as given; run() then measures the correlation at it,
    // over the whole reference.
    void set_delay(int64_t delay);

    // Reads both files to their ends, writing the header and every frame's
    // rows to `out` and adding each frame to the summary; calls
    // progress->update after each chunk (reference frames) unless progress
    // is null. Throws FileError on a read error or a file without samples;
    // stops early, with out.error() set, when a write fails.
    void run(NmrCsvWriter& out, Progress* progress);

    int64_t delay() const { return alignment_.delay; }
    double correlation() const { return alignment_.correlation; }
    bool delay_found() const { return found_; }
    const NmrSummary& summary() const { return summary_; }
    int64_t reference_frames() const { return referenceRead_; }
    int64_t test_frames() const { return testRead_; }

    // After run: one line each, naming the file, without the program's name:
    // lengths that differ by more than a frame beyond the delay, samples of
    // the reference analysed as 0 (as FileAnalysis says it), samples of the
    // test whose noise was taken as 0 (NmrFramer::test_replaced, numbered
    // and timed as the test's own). Empty when there is none of them.
    std::vector<std::string> warnings() const;

private:
    // The test's next `frames` frames on the reference's time base: zeros
    // before its start (a negative delay) and after its end.
    void read_test(float* out, size_t frames);

    SoundReader& reference_;
    SoundReader& test_;
    NmrFramer framer_;
    NmrSummary summary_;
    Alignment alignment_;
    bool found_ = false;
    std::vector<float> chunk_;      // [kReadFrames x channels] reference
    std::vector<float> testChunk_;  // [kReadFrames x channels] test, aligned
    int64_t testAt_ = 0;            // position of the next aligned test frame, in test samples
    bool testEnded_ = false;
    int64_t referenceRead_ = 0;
    int64_t testRead_ = 0;  // test samples read by run
};
