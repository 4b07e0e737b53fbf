// Chunks of libsndfile's interleaved floats into the core, rows out as the
// core hands them over.
#include "cli/analyse.h"

#include <stdexcept>

#include "cli/file_error.h"

namespace {

SignalFramer make_framer(const SoundReader& in, int hop, int windowType)
{
    AnalysisSettings s;
    s.sampleRate = in.rate();
    s.channels = in.channels();
    s.hop = hop;
    s.windowType = windowType;
    try {
        return SignalFramer(s);
    } catch (const std::invalid_argument& e) {
        throw FileError(in.path(), e.what());
    }
}

}  // namespace

FileAnalysis::FileAnalysis(SoundReader& in, int hop, int windowType)
    : in_(in),
      framer_(make_framer(in, hop, windowType)),
      chunk_(kReadFrames * static_cast<size_t>(framer_.settings().channels))
{
}

void FileAnalysis::run(CsvWriter& out, Progress* progress)
{
    const SignalFramer::Sink sink = [&out](const FrameResult& r) { out.frame(r); };
    out.header();
    int64_t done = 0;
    while (out.error() == 0) {
        const size_t n = in_.read(chunk_.data(), kReadFrames);
        if (n == 0)
            break;
        framer_.push_interleaved(chunk_.data(), n, sink);
        done += static_cast<int64_t>(n);
        if (progress != nullptr)
            progress->update(done);
    }
    if (out.error() == 0)
        framer_.finish(sink);
}
