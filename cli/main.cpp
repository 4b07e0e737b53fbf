// corvane-analyse: Corvane's psychoacoustic model over a sound file, or a coded
// copy against its reference, as CSV. The command line and its messages;
// reading, alignment, analysis and CSV are the corvane_cli library's.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "analysis/band_table.h"
#include "corvane_version.h"
#include "cli/analyse.h"
#include "analysis/csv_writer.h"
#include "analysis/nmr_csv_writer.h"
#include "cli/compare.h"
#include "cli/summary.h"
#include "soundfile/file_error.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "soundfile/sound_reader.h"

namespace {

constexpr const char* kProgram = "corvane-analyse";

// A named pipe without a writer yet: said at once, before the wait.
void say_waiting(const std::string& waiting) { std::fprintf(stderr, "%s: %s\n", kProgram, waiting.c_str()); }

// The checks in the order a user would fix them: the input, whether the
// model takes it, the output; only then is anything written. The progress
// line is cleared (its destructor) before any message is printed.
void analyse(const CliOptions& o) {
    SoundReader in(o.input, say_waiting);
    FileAnalysis analysis(in, o.hop, o.windowType);
    OutputFile out(o.output, in.status());
    CsvWriter writer(out.stream(), static_cast<int>(analysis.bands().size()));
    {
        Progress progress(in.name(), in.frames(), in.rate());
        analysis.run(writer, progress.enabled() ? &progress : nullptr);
    }
    out.commit(writer.error());
    for (const std::string& line : analysis.warnings()) std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
}

// The same order for a pair: both inputs, whether they match and the model
// takes them, both outputs (the summary's temporary file too, so that a bad
// path fails before the analysis); then the delay, the run, and the renames,
// the CSV last. The delay found is told before the run, the summary after.
void compare(const CliOptions& o) {
    SoundReader reference(o.reference, say_waiting);
    SoundReader test(o.input, say_waiting);
    FileComparison comparison(reference, test, o.hop, o.windowType);
    OutputFile out(o.output, test.status(), &reference.status());
    std::unique_ptr<OutputFile> json;
    if (!o.summary.empty()) json = std::make_unique<OutputFile>(o.summary, test.status(), &reference.status());
    if (o.delayGiven) {
        comparison.set_delay(o.delay);
    } else {
        const Alignment a = comparison.find_delay();
        std::fprintf(stderr, "%s: %s: delay %lld samples against %s, found by correlation (%.6f)\n", kProgram,
                     test.name().c_str(), static_cast<long long>(a.delay), reference.name().c_str(), a.correlation);
    }
    NmrCsvWriter writer(out.stream(), static_cast<int>(comparison.bands().size()));
    {
        Progress progress(reference.name(), reference.frames(), reference.rate());
        comparison.run(writer, progress.enabled() ? &progress : nullptr);
    }
    if (json) {
        SummaryContext context;
        context.reference = reference.name();
        context.test = test.name();
        context.sampleRate = reference.rate();
        context.hop = o.hop;
        context.windowType = o.windowType;
        context.delay = comparison.delay();
        context.delayFound = comparison.delay_found();
        context.correlation = comparison.correlation();
        const std::string text = summary_json(context, comparison.summary());
        const int error = std::fwrite(text.data(), 1, text.size(), json->stream()) == text.size() ? 0 : errno;
        if (writer.error() == 0) json->commit(error);
    }
    out.commit(writer.error());
    if (o.delayGiven)
        std::fprintf(stderr, "%s: %s: delay %lld samples against %s, as given (correlation %.6f)\n", kProgram,
                     test.name().c_str(), static_cast<long long>(comparison.delay()), reference.name().c_str(),
                     comparison.correlation());
    for (const std::string& line : summary_lines(comparison.summary()))
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, test.name().c_str(), line.c_str());
    for (const std::string& line : comparison.warnings()) std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
}

// Text for standard output (help, version, band table): a failed write is
// the one error.
void finish_stdout(int write_error) {
    if (write_error == 0 && std::fflush(stdout) != 0) write_error = errno;
    if (write_error != 0) throw FileError("standard output", std::strerror(write_error));
}

}  // namespace

int main(int argc, char** argv) {
    CliOptions o;
    try {
        o = parse_options(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return kExitUsage;
    }
    try {
        switch (o.mode) {
        case CliOptions::kHelp:
            std::fputs(help_text(), stdout);
            finish_stdout(0);
            break;
        case CliOptions::kVersion:
            std::printf("%s %s\n", kProgram, CORVANE_VERSION);
            finish_stdout(0);
            break;
        case CliOptions::kBands: finish_stdout(write_band_table(stdout, long_band_table(o.bandsRate))); break;
        case CliOptions::kAnalyse: analyse(o); break;
        case CliOptions::kCompare: compare(o); break;
        }
    } catch (const FileError& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return kExitFile;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: %s: out of memory\n", kProgram, input_name(o.input).c_str());
        return kExitFile;
    }
    return kExitOk;
}
