// corvane-analyse: Corvane's psychoacoustic model over a sound file, as CSV.
// The command line and its messages; reading, analysis and CSV are the
// corvane_cli library's.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "analysis/band_table.h"
#include "corvane_version.h"
#include "cli/analyse.h"
#include "analysis/csv_writer.h"
#include "soundfile/file_error.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "soundfile/sound_reader.h"

namespace {

constexpr const char* kProgram = "corvane-analyse";

// The checks in the order a user would fix them: the input, whether the
// model takes it, the output; only then is anything written. The progress
// line is cleared (its destructor) before any message is printed.
void analyse(const CliOptions& o) {
    SoundReader in(o.input);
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
