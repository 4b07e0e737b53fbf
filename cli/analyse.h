// The file reading loop: a sound file through the analysis core into CSV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/signal_framer.h"
#include "analysis/csv_writer.h"
#include "cli/progress.h"
#include "soundfile/sound_reader.h"

// Lifecycle: the constructor checks that the core takes the file (its rate
// and channel count) and allocates everything; run reads the file once.
// Memory stays bounded whatever the file's length.
class FileAnalysis {
public:
    // Frames read from the file per chunk (per channel).
    static constexpr size_t kReadFrames = 8192;

    // Throws FileError naming the file when the core refuses it: a rate the
    // model does not have, a channel count other than 1 or 2 (the core's
    // messages, which name the bad value and what the model takes).
    // hop 1 .. 2048 and windowType 0 .. 3 are the caller's to check.
    FileAnalysis(SoundReader& in, int hop, int windowType);

    // The long bands at the file's rate: the CSV's band columns.
    const std::vector<BandEdges>& bands() const { return framer_.bands(); }

    // Reads the file to its end in chunks through the core and writes the
    // header and every frame's rows to `out`; calls progress->update after
    // each chunk unless progress is null. Throws FileError on a read error;
    // stops early, with out.error() set, when a write fails.
    void run(CsvWriter& out, Progress* progress);

    // After run: what the user should know about a run that succeeded, one
    // line each, naming the input, without the program's name: how many
    // samples the model could not take and were analysed as 0 (NaN,
    // infinite, magnitude 2^31 or more) and the time and index of the first;
    // a file that ended before the frame count its header promises, with
    // both counts. Empty when there is neither.
    std::vector<std::string> warnings() const;

private:
    SoundReader& in_;
    SignalFramer framer_;
    std::vector<float> chunk_;  // [kReadFrames x channels] interleaved
    int64_t framesRead_ = 0;    // per channel, by run
};
