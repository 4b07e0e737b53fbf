// Chunks of libsndfile's interleaved floats into the core, rows out as the
// core hands them over.
#include "cli/analyse.h"

#include <stdexcept>
#include <string>

#include "soundfile/file_error.h"

namespace {

// Streams a sound file through the framer into CSV in fixed-size chunks. Construction turns the
// reader's rate and channel count into core settings, and a refusal by the core comes back as a
// FileError with the input's name. run() hands each chunk to the framer with a sink that writes
// the finished frames; warnings() afterwards reads the frame count and the replaced-sample record
// that run() built up.
SignalFramer make_framer(const SoundReader& in, int hop, int windowType) {
    AnalysisSettings s;
    s.sampleRate = in.rate();
    s.channels = in.channels();
    s.hop = hop;
    s.windowType = windowType;
    try {
        return SignalFramer(s);
    } catch (const std::invalid_argument& e) {
        throw FileError(in.name(), e.what());
    }
}

}  // namespace

// framer_ must stay declared before chunk_: the buffer takes its channel count from the built
// framer's settings.
FileAnalysis::FileAnalysis(SoundReader& in, int hop, int windowType)
    : in_(in),
      framer_(make_framer(in, hop, windowType)),
      chunk_(kReadFrames * static_cast<size_t>(framer_.settings().channels)) {}

void FileAnalysis::run(CsvWriter& out, Progress* progress) {
    const SignalFramer::Sink sink = [&out](const FrameResult& r) { out.frame(r); };
    framesRead_ = 0;
    // The header once the first read has worked: a file refused at its first
    // read (CAF from a pipe) leaves nothing on standard output.
    bool headed = false;
    while (out.error() == 0) {
        const size_t n = in_.read(chunk_.data(), kReadFrames);
        if (!headed) {
            out.header();
            headed = true;
        }
        // Tested after the header, so an input with no frames still yields a header row.
        if (n == 0) break;
        framer_.push_interleaved(chunk_.data(), n, sink);
        framesRead_ += static_cast<int64_t>(n);
        if (progress != nullptr) progress->update(framesRead_);
    }
    if (out.error() == 0) framer_.finish(sink);
}

std::vector<std::string> FileAnalysis::warnings() const {
    std::vector<std::string> lines;
    const ReplacedSamples& bad = framer_.replaced();
    if (bad.count > 0) {
        // One char beyond format_time's limit, since it returns the end of the text without
        // terminating it.
        char time[kMaxTimeChars + 1];
        *format_time(time, static_cast<double>(bad.first) / framer_.settings().sampleRate) = '\0';
        lines.push_back(in_.name() + ": " + std::to_string(bad.count) + (bad.count == 1 ? " sample" : " samples") +
                        " not finite or of magnitude 2^31 or more, analysed as 0; the first at " + time +
                        " s (sample " + std::to_string(bad.first) + ")");
    }
    const std::string cut = in_.truncation_warning(framesRead_);
    if (!cut.empty()) lines.push_back(cut + "; the rows cover the frames read");
    return lines;
}
