// Guards corvane-analyse on inputs that are not what they should be, end to
// end: samples the model cannot take (NaN, infinities, 1e17) give the CSV of
// the same file with 0 in their place, finite throughout, and one warning
// naming the file, the count and the time of the first; a file cut short
// after its header (a WAV, a FLAC) gives the rows of the frames it holds and
// one warning with both counts; FILE "-" reads a pipe to the CSV the file gives, and a
// format libsndfile cannot read from a pipe is refused rather than giving
// an empty CSV.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tests/cli/cli_harness.h"

namespace {

using namespace cli_test;

// Runs the program with `input` written into its standard input.
Result run_with_pipe(const std::vector<std::string>& args, const std::string& input) {
    RunOptions opt;
    opt.input = &input;
    return run_program(args, opt);
}

std::string seconds_text(int64_t sample, int rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(sample) / rate);
    return text;
}

// A float stereo WAV with NaN, both infinities, 1e17 and 2^31 in it (the
// earliest in channel 1), against the same file with 0 there; both run from
// a file and, through a pipe, from standard input.
TEST(InputFaults, SamplesTheModelCannotTakeAreAnalysedAsZeroWithOneWarning) {
    TempDir dir;
    const int rate = 48000;
    Sound bad = test_signal(rate, 2, 1.0, rate / 3);
    Sound zeroed = bad;
    const float inf = std::numeric_limits<float>::infinity();
    struct Sample {
        int64_t frame;
        int channel;
        float value;
    };
    const Sample samples[] = {{7000, 0, std::numeric_limits<float>::quiet_NaN()},
                              {6999, 1, inf},
                              {20000, 0, -inf},
                              {30001, 1, 1e17f},
                              {40000, 0, -0x1p31f}};
    for (const Sample& s : samples) {
        bad.samples[static_cast<size_t>(s.frame * 2 + s.channel)] = s.value;
        zeroed.samples[static_cast<size_t>(s.frame * 2 + s.channel)] = 0.0f;
    }
    const int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    write_sound(dir / "bad.wav", format, bad);
    write_sound(dir / "zeroed.wav", format, zeroed);
    ASSERT_TRUE(std::isnan(read_sound(dir / "bad.wav").samples[7000 * 2]));  // stored as written

    const Result clean = run_program({dir / "zeroed.wav"});
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
    const std::string warning = ": 5 samples not finite or of magnitude 2^31 or more, analysed as 0; the first at " +
                                seconds_text(6999, rate) + " s (sample 6999)\n";
    const Result fromFile = run_program({dir / "bad.wav"});
    const Result fromPipe = run_with_pipe({"-"}, read_text(dir / "bad.wav"));
    for (const auto& [run, name] :
         {std::pair{fromFile, dir / "bad.wav"}, std::pair{fromPipe, std::string("standard input")}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "corvane-analyse: " + name + warning);
        // Bit for bit: every row as if the samples were 0.
        EXPECT_TRUE(run.out == clean.out) << "the CSV differs from the one with zeros";
        const std::string rows = run.out.substr(run.out.find('\n') + 1);
        EXPECT_EQ(rows.find("nan"), std::string::npos);
        EXPECT_EQ(rows.find("inf"), std::string::npos);
    }
}

// A 16-bit WAV whose header promises 50 000 frames and whose file holds the
// first 20 000: the rows of a file of those 20 000, and one warning.
TEST(InputFaults, TruncatedFileWarnsWithBothCounts) {
    TempDir dir;
    const int rate = 44100;
    const Sound whole = test_signal(rate, 1, 50000.0 / rate, rate / 4);
    ASSERT_EQ(whole.samples.size(), 50000u);
    Sound head = whole;
    head.samples.resize(20000);
    const int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    write_sound(dir / "cut.wav", format, whole);
    write_sound(dir / "head.wav", format, head);
    // The same header, then the first 20 000 frames' 40 000 bytes.
    const std::string bytes = read_text(dir / "cut.wav");
    const size_t header = bytes.size() - 2 * 50000;
    write_text(dir / "cut.wav", bytes.substr(0, header + 2 * 20000));

    const Result cut = run_program({"-o", dir / "cut.csv", dir / "cut.wav"});
    const Result full = run_program({"-o", dir / "head.csv", dir / "head.wav"});
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(full.err, "");
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.err, "corvane-analyse: " + dir / "cut.wav" +
                           ": the file ends after 20000 of the 50000 frames its header promises (truncated?); "
                           "the rows cover the frames read\n");
    EXPECT_TRUE(read_text(dir / "cut.csv") == read_text(dir / "head.csv")) << "the CSVs differ";
}

// A FLAC file cut short, whose decoder loses sync where the bytes end: the
// same as a cut WAV, the rows of the frames decoded (exactly those of a WAV
// of them: FLAC is lossless) and the one warning, rather than a refusal.
TEST(InputFaults, TruncatedFlacWarnsLikeAWav) {
    TempDir dir;
    const int rate = 44100;
    const Sound whole = test_signal(rate, 1, 50000.0 / rate, rate / 4);
    write_sound(dir / "cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, whole);
    const std::string bytes = read_text(dir / "cut.flac");
    write_text(dir / "cut.flac", bytes.substr(0, bytes.size() * 2 / 5));

    const Result cut = run_program({"-o", dir / "cut.csv", dir / "cut.flac"});
    EXPECT_EQ(cut.status, 0) << cut.err;
    const std::string lead = "corvane-analyse: " + dir / "cut.flac" + ": the file ends after ";
    ASSERT_EQ(cut.err.rfind(lead, 0), 0u) << cut.err;
    const long decoded = std::stol(cut.err.substr(lead.size()));
    EXPECT_EQ(cut.err, lead + std::to_string(decoded) +
                           " of the 50000 frames its header promises (truncated?); the rows cover the frames read\n");
    ASSERT_GT(decoded, 0);
    ASSERT_LT(decoded, 50000);
    // The frames as the whole file decodes them, in a float WAV: the same
    // values exactly.
    write_sound(dir / "whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, whole);
    Sound head = read_sound(dir / "whole.flac");
    head.samples.resize(static_cast<size_t>(decoded));
    write_sound(dir / "head.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, head);
    const Result full = run_program({"-o", dir / "head.csv", dir / "head.wav"});
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_TRUE(read_text(dir / "cut.csv") == read_text(dir / "head.csv")) << "the CSVs differ";
}

// FILE "-": each format libsndfile reads from a pipe gives the CSV its file
// gives; CAF, which libsndfile reads by seeking, is refused with exit status 1
// instead of a CSV without rows, and leaves nothing on standard output.
TEST(InputFaults, StandardInputReadsAPipe) {
    TempDir dir;
    const Sound sound = test_signal(44100, 2, 0.5, 44100 / 5);
    struct Format {
        const char* name;
        int format;
    };
    for (const Format& f :
         {Format{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16}, Format{"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
          Format{"au", SF_FORMAT_AU | SF_FORMAT_FLOAT}, Format{"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}}) {
        SCOPED_TRACE(f.name);
        const std::string path = dir / (std::string("in.") + f.name);
        write_sound(path, f.format, sound);
        const Result file = run_program({"--hop", "512", path});
        ASSERT_EQ(file.status, 0) << file.err;
        const Result pipe = run_with_pipe({"--hop", "512", "-"}, read_text(path));
        EXPECT_EQ(pipe.status, 0) << pipe.err;
        EXPECT_EQ(pipe.err, "");
        EXPECT_TRUE(pipe.out == file.out) << "the CSVs differ";
        EXPECT_GT(file.out.size(), 10000u);
    }

    write_sound(dir / "in.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, sound);
    const Result caf = run_with_pipe({"-o", dir / "caf.csv", "-"}, read_text(dir / "in.caf"));
    EXPECT_EQ(caf.status, 1);
    EXPECT_EQ(caf.err,
              "corvane-analyse: standard input: libsndfile cannot read this format from a pipe (it has to seek in "
              "the file); give the file's name instead\n");
    EXPECT_EQ(::access((dir / "caf.csv").c_str(), F_OK), -1);
    // To standard output: not even the header.
    const Result cafOut = run_with_pipe({"-"}, read_text(dir / "in.caf"));
    EXPECT_EQ(cafOut.status, 1);
    EXPECT_EQ(cafOut.out, "");
}

}  // namespace
