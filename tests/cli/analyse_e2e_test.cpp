// Guards what corvane-analyse writes, end to end on files written here with
// libsndfile (WAV float and 16-bit, FLAC, AIFF, Ogg; mono and stereo; 44 100
// and 48 000 Hz): the header, one row per frame and channel in frame order
// with channel 0 first, time_s = frame * hop / rate with 6 decimals, and
// every value printed as "%.9g" of, and so reading back bit for bit to, the
// analysis core's result on the same libsndfile floats; --hop and --window
// reach the core; the input is left as it was; --bands prints the core's
// band table; --version and --help.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/band_table.h"
#include "analysis/signal_framer.h"
#include "corvane_version.h"
#include "tests/cli/cli_harness.h"
#include "tests/support/float_bits.h"

namespace {

using namespace cli_test;

// One row the CSV must hold, from the core.
struct Row {
    int64_t frame;
    int channel;
    long type;
    float pe;
    std::vector<float> energy, threshold;
};

// The oracle: the whole file's floats pushed into the core at once.
std::vector<Row> core_rows(const Sound& s, int hop, int window) {
    SignalFramer framer(AnalysisSettings{s.rate, s.channels, hop, window});
    std::vector<Row> rows;
    auto sink = [&](const FrameResult& r) {
        for (int c = 0; c < r.channels; ++c)
            rows.push_back({r.index, c, r.blockType[c], r.pe[c], std::vector<float>(r.energy[c], r.energy[c] + r.bands),
                            std::vector<float>(r.threshold[c], r.threshold[c] + r.bands)});
    };
    framer.push_interleaved(s.samples.data(), s.samples.size() / s.channels, sink);
    framer.finish(sink);
    return rows;
}

std::string g9(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// A field that must print `want`: the "%.9g" text, and read back to its bits.
void expect_float(const std::string& field, float want, const char* what, int band) {
    EXPECT_EQ(field, g9(want)) << what << " " << band;
    EXPECT_EQ(bits(std::strtof(field.c_str(), nullptr)), bits(want)) << what << " " << band;
}

std::string expected_header(int bands) {
    std::string h = "frame,time_s,channel,block_type,pe";
    for (const char* kind : {",energy_", ",threshold_"})
        for (int b = 0; b < bands; ++b) h += kind + std::to_string(b);
    return h;
}

struct Case {
    const char* name;
    int format;
    int rate, channels;
    double seconds;
    std::vector<std::string> options;  // beyond FILE and -o
    int hop, window;                   // what those options mean
    bool toStdout;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class AnalyseFile : public ::testing::TestWithParam<Case> {};

TEST_P(AnalyseFile, RowsAreTheCoresResultsOnTheSameFloats) {
    const Case& t = GetParam();
    TempDir dir;
    const std::string input = dir / (std::string(t.name) + ".snd");
    const std::string output = dir / "out.csv";
    write_sound(input, t.format, test_signal(t.rate, t.channels, t.seconds, t.rate / 3));
    const std::string before = read_text(input);
    const Sound sound = read_sound(input);
    ASSERT_EQ(sound.rate, t.rate);
    ASSERT_EQ(sound.channels, t.channels);

    std::vector<std::string> args = t.options;
    if (!t.toStdout) args.insert(args.end(), {"-o", output});
    args.push_back(input);
    const Result run = run_program(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_text(input), before);
    const std::string csv = t.toStdout ? run.out : read_text(output);
    if (!t.toStdout) {
        EXPECT_EQ(run.out, "");
    }

    const auto rows = parse_csv(csv);
    const int bands = static_cast<int>(long_band_table(t.rate).size());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], split(expected_header(bands), ','));

    const std::vector<Row> want = core_rows(sound, t.hop, t.window);
    const int64_t frames = static_cast<int64_t>(sound.samples.size() / t.channels);
    ASSERT_EQ(want.size(), static_cast<size_t>((frames + t.hop - 1) / t.hop * t.channels));
    ASSERT_EQ(rows.size(), want.size() + 1);
    for (size_t i = 0; i < want.size(); ++i) {
        const std::vector<std::string>& f = rows[i + 1];
        const Row& w = want[i];
        SCOPED_TRACE("row " + std::to_string(i + 1));
        ASSERT_EQ(f.size(), static_cast<size_t>(5 + 2 * bands));
        EXPECT_EQ(f[0], std::to_string(w.frame));
        char time[32];
        std::snprintf(time, sizeof time, "%.6f", static_cast<double>(w.frame * t.hop) / t.rate);
        EXPECT_EQ(f[1], time);
        EXPECT_EQ(f[2], std::to_string(w.channel));
        EXPECT_EQ(f[3], std::to_string(w.type));
        expect_float(f[4], w.pe, "pe", 0);
        for (int b = 0; b < bands; ++b) {
            expect_float(f[5 + b], w.energy[b], "energy", b);
            expect_float(f[5 + bands + b], w.threshold[b], "threshold", b);
        }
    }

    if (frames > 0) {
        // The clicks make the model switch blocks: the block type column is
        // not all zeros, so its values were compared where they matter.
        bool switched = false;
        for (const Row& w : want) switched = switched || w.type != 0;
        EXPECT_TRUE(switched);
    }
    if (frames > 0 && (t.hop != 1024 || t.window != 0)) {
        // Options that took no effect would have matched the defaults.
        const std::vector<Row> defaults = core_rows(sound, 1024, 0);
        bool differs = defaults.size() != want.size();
        for (size_t i = 0; !differs && i < want.size(); ++i)
            differs = bits(defaults[i].pe) != bits(want[i].pe) || defaults[i].energy != want[i].energy;
        EXPECT_TRUE(differs);
    }
}

const std::vector<std::string> kNone;

INSTANTIATE_TEST_SUITE_P(
    Files, AnalyseFile,
    ::testing::Values(
        Case{"wav_float_mono_44100", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 1.2, kNone, 1024, 0, false},
        Case{"wav_pcm16_stereo_44100", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.2, kNone, 1024, 0, true},
        Case{"wav_pcm16_mono_48000_hop2048_hamming",
             SF_FORMAT_WAV | SF_FORMAT_PCM_16,
             48000,
             1,
             1.5,
             {"--hop", "2048", "--window", "hamming"},
             2048,
             1,
             false},
        Case{"flac_stereo_48000_hop333_blackman",
             SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
             48000,
             2,
             1.0,
             {"--hop=333", "--window=blackman"},
             333,
             2,
             false},
        Case{"flac24_mono_44100_rectangular",
             SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
             44100,
             1,
             1.0,
             {"--window", "rectangular"},
             1024,
             3,
             false},
        Case{"aiff_pcm16_stereo_44100_hop1",
             SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
             44100,
             2,
             0.05,
             {"--hop", "1"},
             1,
             0,
             false},
        Case{"ogg_vorbis_mono_48000", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 1, 1.0, kNone, 1024, 0, false},
        Case{"wav_empty", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.0, kNone, 1024, 0, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Bands, EachRateIsTheCoresBandTable) {
    for (int rate : {44100, 48000, 32000, 22050, 8000, 96000}) {
        SCOPED_TRACE(rate);
        const Result run = run_program({"--bands", std::to_string(rate)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const auto rows = parse_csv(run.out);
        const std::vector<BandEdges> want = long_band_table(rate);
        ASSERT_EQ(rows.size(), want.size() + 1);
        EXPECT_EQ(rows[0], (std::vector<std::string>{"band", "first_line", "last_line", "low_hz", "high_hz"}));
        for (size_t b = 0; b < want.size(); ++b) {
            const auto& f = rows[b + 1];
            ASSERT_EQ(f.size(), 5u);
            EXPECT_EQ(f[0], std::to_string(b));
            EXPECT_EQ(f[1], std::to_string(want[b].firstLine));
            EXPECT_EQ(f[2], std::to_string(want[b].lastLine));
            // The edges are exact multiples of rate / 2048: the text is their value.
            EXPECT_EQ(std::strtod(f[3].c_str(), nullptr), want[b].lowHz) << f[3];
            EXPECT_EQ(std::strtod(f[4].c_str(), nullptr), want[b].highHz) << f[4];
        }
    }
}

TEST(Info, VersionAndHelp) {
    const Result version = run_program({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("corvane-analyse ") + CORVANE_VERSION + "\n");

    const Result help = run_program({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    const std::vector<std::string> lines = split(help.out, '\n');
    EXPECT_LE(lines.size(), 24u);  // a screen
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    for (const char* word : {"--hop", "--window", "-o", "--bands", "Exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

}  // namespace
