// Guards corvane-analyse --reference end to end, on music-like material made
// here and coded by real coders (lame, ffmpeg): a file against itself has no
// noise; white noise added at a known level comes out bit for bit as
// corvane-analyse's energy of that noise, at the level put in; block type, PE
// and thresholds are the reference's own rows; a delay of 1105 samples and
// the AAC coder's priming are found by the tool; the mean NMR falls strictly
// as the MP3 bitrate rises; lengths that differ warn, and so do the test's
// samples whose noise is taken as 0; every refusal (rates or
// channels that differ, a missing or empty file, a silent test, a bad
// command line) and an interruption leave no CSV and no summary.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "tests/cli/cli_harness.h"

namespace {

using namespace cli_test;

// Stands in for a result from an earlier run: tests write it to out.csv first and read it back
// afterwards, so a refused or interrupted run that touched the old file would show.
constexpr const char* kOld = "an earlier result\n";

// Something like music, interleaved: a chord changing every half second,
// drum-like bursts of noise every quarter second, a noise floor.
Sound music(int rate, int channels, double seconds, uint32_t seed = 7) {
    Sound s{rate, channels, {}};
    const int64_t n = static_cast<int64_t>(seconds * rate);
    s.samples.resize(static_cast<size_t>(n * channels));
    const double roots[] = {220.0, 261.63, 196.0, 293.66};
    // Integer division picks the chord: at 44100 Hz, i / 22050 is 0 for the first half second and
    // 1 from sample 22050 on, so the root goes from 220 to 261.63 Hz. The four roots repeat after
    // two seconds.
    for (int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double root = roots[(i / (rate / 2)) % 4];
        const int64_t sinceBeat = i % (rate / 4);
        for (int c = 0; c < channels; ++c) {
            double v = 0.0;
            // In channel 1 the partials above the first are moved up by half the root, so the two
            // channels differ: with root 220, h = 2 gives 440 Hz in channel 0 and 550 Hz in
            // channel 1. The six amplitudes add up to at most 0.196, which with the floor (0.005)
            // and the burst (0.5) stays below 1, so 16-bit files do not clip.
            for (int h = 1; h <= 6; ++h) v += 0.08 / h * std::sin(2 * M_PI * root * (h + 0.5 * (h > 1) * c) * t);
            // A linear congruential step for each sample of each channel, wrapping modulo 2^32 as
            // unsigned arithmetic does. The same seed therefore gives the same sound again, and
            // another seed changes the noise but not the chord.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits, divided by 2^23 and less 1, give a value from -1 up to but not
            // including 1.
            v += 0.005 * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
            // By sample 400 the decay has reached exp(-6.7), about 0.001, so cutting the burst off
            // there leaves no audible step. The burst takes its 16 bits from the same seed as the
            // floor, without a further step of the generator.
            if (sinceBeat < 400)
                v += 0.5 * std::exp(-sinceBeat / 60.0) * (static_cast<double>(seed >> 9 & 0xFFFF) / 32768.0 - 1.0);
            s.samples[static_cast<size_t>(i * channels + c)] = static_cast<float>(v);
        }
    }
    return s;
}

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
// Float files keep the samples exactly, and can hold NaN and infinity. The tests that compare
// differences bit for bit or plant such values need this; 16-bit PCM would round them.
constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Runs a coder with its output thrown away; fails the test when it is
// missing (scripts/setup.sh test installs them) or fails.
void run_coder(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened for reading and writing because the one descriptor serves as standard input as
        // well as both outputs; a coder that reads its input gets end of file at once instead of
        // waiting on the terminal.
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, STDIN_FILENO);
        ::dup2(devnull, STDOUT_FILENO);
        ::dup2(devnull, STDERR_FILENO);
        // The pointers borrow the strings in args, which live until execvp replaces the process.
        // The const_cast is there because execvp takes non-const char pointers.
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execvp needs a null pointer as the last entry, and returns only when it fails. _exit
        // then ends the child with 127 without running the parent's exit handlers or flushing
        // output buffers copied by the fork.
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    // ASSERT_TRUE returns from this helper, not from the test that called it, so the caller goes
    // on after a failure recorded here. The status printed is the raw wait status: exit code 127,
    // a program that could not be started, appears as 32512 (127 * 256).
    ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0)
        << args[0] << " failed (status " << ws << "); scripts/setup.sh test installs it";
}

// The summary's figure `key` of channel `channel` (or the top level for -1),
// read from the JSON text by name.
double json_number(const std::string& json, const std::string& key, int channel = -1) {
    size_t at = 0;
    if (channel >= 0) {
        // Moves the start of the search to the channel's object, so that a key which occurs once
        // per channel is read from the right one. Without a channel the search starts at 0 and
        // takes the first match in the text.
        at = json.find("{\"channel\": " + std::to_string(channel));
        if (at == std::string::npos) throw std::runtime_error("no channel " + std::to_string(channel) + ": " + json);
    }
    at = json.find("\"" + key + "\": ", at);
    // An exception is used because a function returning a value cannot hold a fatal gtest
    // assertion; gtest reports the exception as a failure of the test.
    if (at == std::string::npos) throw std::runtime_error("no " + key + " in " + json);
    // The 4 covers the two quotes, the colon and the space: for "delay" the number starts 9
    // characters after the match. strtod stops at the first character that is not part of the
    // number, and gives 0 if there is no number.
    return std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

// What one run left behind. rows and json stay empty unless the exit status is 0, so tests assert
// the status before they touch rows[0].
struct Compared {
    Result run;
    std::vector<std::vector<std::string>> rows;  // header first
    std::string json;
};

// Runs the tool with both outputs in the folder d, under fixed names. A second call with the same
// folder overwrites them, which is harmless to an earlier Compared because it holds its own copy
// of the contents.
Compared compare(const TempDir& d, const std::string& ref, const std::string& test,
                 std::vector<std::string> options = {}) {
    options.insert(options.end(), {"-o", d / "nmr.csv", "--summary", d / "nmr.json", "--reference", ref, test});
    Compared c;
    c.run = run_program(options);
    // After a failure the files may be absent or left from an earlier call in the same folder, so
    // they are not read.
    if (c.run.status == 0) {
        c.rows = parse_csv(read_text(d / "nmr.csv"));
        c.json = read_text(d / "nmr.json");
    }
    return c;
}

TEST(Compare, AFileAgainstItselfHasNoNoiseAndTheReferencesRows) {
    TempDir d;
    write_sound(d / "ref.wav", kWav16, music(44100, 2, 3.0));
    const Compared c = compare(d, d / "ref.wav", d / "ref.wav");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    // The same file without --reference, its CSV on standard output, gives the rows that the
    // comparison has to repeat.
    const Result alone = run_program({d / "ref.wav"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const std::vector<std::vector<std::string>> want = parse_csv(alone.out);

    const std::vector<std::string>& header = c.rows[0];
    // A plain row has 5 leading columns, then the energies and then the thresholds of the bands; a
    // comparison row has thresholds, noise and NMR. With 20 bands that would be 45 columns against
    // 65.
    const size_t bands = (want[0].size() - 5) / 2;
    ASSERT_EQ(header.size(), 5 + 3 * bands);
    for (size_t b = 0; b < bands; ++b) {
        EXPECT_EQ(header[5 + b], "threshold_" + std::to_string(b));
        EXPECT_EQ(header[5 + bands + b], "noise_" + std::to_string(b));
        EXPECT_EQ(header[5 + 2 * bands + b], "nmr_" + std::to_string(b));
    }
    ASSERT_EQ(c.rows.size(), want.size());
    // Cells are compared as text, not as numbers, so a change in how values are formatted fails
    // here too. The threshold is the second group in a plain row and the first in a comparison
    // row, hence the different offsets.
    for (size_t r = 1; r < c.rows.size(); ++r) {
        ASSERT_EQ(c.rows[r].size(), header.size()) << r;
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(c.rows[r][i], want[r][i]) << "row " << r << " column " << i;
        for (size_t b = 0; b < bands; ++b) {
            EXPECT_EQ(c.rows[r][5 + b], want[r][5 + bands + b]) << "threshold, row " << r;
            EXPECT_EQ(c.rows[r][5 + bands + b], "0") << "noise, row " << r;
            // No noise would be minus infinity in decibels; -200 is the finite value expected in
            // its place, and so also the mean in the summary below.
            EXPECT_EQ(c.rows[r][5 + 2 * bands + b], "-200") << "nmr, row " << r;
        }
    }
    EXPECT_EQ(json_number(c.json, "delay"), 0.0);
    EXPECT_NEAR(json_number(c.json, "correlation"), 1.0, 1e-12);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(json_number(c.json, "mean_nmr_db", ch), -200.0);
        EXPECT_EQ(json_number(c.json, "disturbed_frames", ch), 0.0);
    }
}

// Uniform noise of amplitude a (variance a^2 / 3) added to the reference in
// float: the noise columns are corvane-analyse's energy of the difference,
// and their sum over bands (all 1024 lines) averages 1024 * sum(w^2) * a^2/3
// with the Hann window's sum(w^2) = 2048 * 3/8.
TEST(Compare, AddedWhiteNoiseIsTheModelsEnergyOfThatNoise) {
    TempDir d;
    const Sound ref = music(48000, 2, 3.0);
    Sound test = ref, noise = ref;
    const float a = 0.01f;
    uint32_t seed = 2024;
    for (size_t i = 0; i < ref.samples.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        test.samples[i] = ref.samples[i] + a * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        // The noise is taken back from the rounded float sum instead of from the number drawn,
        // since adding to the reference loses low bits. This is the difference the tool itself
        // sees, and without it the text comparison below could not hold.
        noise.samples[i] = test.samples[i] - ref.samples[i];
    }
    write_sound(d / "ref.wav", kWavFloat, ref);
    write_sound(d / "test.wav", kWavFloat, test);
    write_sound(d / "noise.wav", kWavFloat, noise);
    const Compared c = compare(d, d / "ref.wav", d / "test.wav");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    EXPECT_NE(c.run.err.find("delay 0 samples"), std::string::npos) << c.run.err;
    const Result alone = run_program({d / "noise.wav"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const std::vector<std::vector<std::string>> want = parse_csv(alone.out);
    ASSERT_EQ(c.rows.size(), want.size());
    const size_t bands = (want[0].size() - 5) / 2;
    double total = 0.0;
    for (size_t r = 1; r < c.rows.size(); ++r)
        for (size_t b = 0; b < bands; ++b) {
            // Noise is the second group of a comparison row, energy the first of a plain one.
            // Equality in text means that the noise went through the same computation as a signal
            // of its own.
            EXPECT_EQ(c.rows[r][5 + bands + b], want[r][5 + b]) << "row " << r << " band " << b;
            total += std::strtod(c.rows[r][5 + bands + b].c_str(), nullptr);
        }
    // Frames past the end hold less noise: only the full ones count.
    const double expected = 1024.0 * 2048.0 * 3.0 / 8.0 * a * a / 3.0;
    // For a = 0.01 the expected value is 1024 * 768 * 0.0001 / 3, about 26.2 per row.
    double full = 0.0;
    size_t fullRows = 0;
    for (size_t r = 1; r < c.rows.size(); ++r) {
        // Column 0 is the frame number k, and its window of 2048 samples ends at (k + 2) * 1024.
        // With 144000 samples per channel, frame 138 ends at 143360 and counts, while frame 139
        // would end at 144384 and is left out.
        if ((std::stoll(c.rows[r][0]) + 2) * 1024 > static_cast<long long>(ref.samples.size() / 2)) continue;
        for (size_t b = 0; b < bands; ++b) full += std::strtod(c.rows[r][5 + bands + b].c_str(), nullptr);
        ++fullRows;
    }
    // The mean runs over the rows of both channels. The 3 % allow for the scatter of a finite
    // stretch of random noise around its expected energy.
    EXPECT_NEAR(full / fullRows / expected, 1.0, 0.03);
    EXPECT_GT(total, 0.0);
}

TEST(Compare, ADelayOf1105SamplesIsFound) {
    TempDir d;
    const Sound ref = music(44100, 2, 3.0);
    Sound late = ref;
    // Samples are interleaved, so 1105 samples per channel are 2210 values; an odd count would
    // swap the channels.
    late.samples.insert(late.samples.begin(), 1105 * 2, 0.0f);
    write_sound(d / "ref.wav", kWav16, ref);
    write_sound(d / "late.wav", kWav16, late);
    const Compared c = compare(d, d / "ref.wav", d / "late.wav");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    EXPECT_NE(c.run.err.find("late.wav: delay 1105 samples against " + d / "ref.wav" + ", found by correlation"),
              std::string::npos)
        << c.run.err;
    // The test is 1105 samples longer than the reference, but once the delay is taken off the
    // lengths agree (133405 - 1105 = 132300), so no warning about lengths is due.
    EXPECT_EQ(c.run.err.find("warning"), std::string::npos) << c.run.err;
    EXPECT_EQ(json_number(c.json, "delay"), 1105.0);
    // The whole reference is in the test, moved: no noise anywhere.
    const size_t bands = (c.rows[0].size() - 5) / 3;
    // Exact silence in the noise is possible because both files hold the same values rounded to 16
    // bits in the same way. An alignment off by a single sample would break it.
    for (size_t r = 1; r < c.rows.size(); ++r)
        for (size_t b = 0; b < bands; ++b) EXPECT_EQ(c.rows[r][5 + 2 * bands + b], "-200") << r;
    // Given as an option, the same rows.
    const Result given = run_program({"--delay", "1105", "--reference", d / "ref.wav", d / "late.wav"});
    ASSERT_EQ(given.status, 0) << given.err;
    // This also shows that the CSV on standard output is the same, byte for byte, as the one
    // written with -o.
    EXPECT_EQ(given.out, read_text(d / "nmr.csv"));
}

TEST(Compare, MeanNmrFallsAsTheMp3BitrateRises) {
    TempDir d;
    write_sound(d / "ref.wav", kWav16, music(48000, 2, 4.0));
    // One list per channel, filled in the order of the bitrates; they must stay in rising order
    // because the check at the end compares neighbours.
    std::vector<double> mean[2];
    for (const char* kbps : {"32", "64", "128", "320"}) {
        const std::string mp3 = d / (std::string(kbps) + ".mp3"), wav = d / (std::string(kbps) + ".wav");
        // At low bitrates lame would lower the rate; --resample 48 keeps it.
        run_coder({"lame", "--quiet", "-b", kbps, "--resample", "48", d / "ref.wav", mp3});
        run_coder({"lame", "--quiet", "--decode", mp3, wav});
        // No delay is given, so whatever shift coding and decoding leave has to be found by the
        // tool. Left unaligned, it would count as noise and could hide the effect of the bitrate.
        const Compared c = compare(d, d / "ref.wav", wav);
        ASSERT_EQ(c.run.status, 0) << kbps << ": " << c.run.err;
        for (int ch = 0; ch < 2; ++ch) mean[ch].push_back(json_number(c.json, "mean_nmr_db", ch));
    }
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 1; i < mean[ch].size(); ++i)
            EXPECT_LT(mean[ch][i], mean[ch][i - 1]) << "channel " << ch << ", step " << i;
}

// ffmpeg's AAC coder starts with 1024 samples of priming, which its decoder
// keeps in the output of a raw ADTS stream.
TEST(Compare, AnAacFilesPrimingIsFound) {
    TempDir d;
    write_sound(d / "ref.wav", kWav16, music(48000, 2, 3.0));
    run_coder({"ffmpeg", "-nostdin", "-v", "error", "-i", d / "ref.wav", "-c:a", "aac", "-b:a", "192k", d / "x.aac"});
    run_coder({"ffmpeg", "-nostdin", "-v", "error", "-i", d / "x.aac", d / "x.wav"});
    const Compared found = compare(d, d / "ref.wav", d / "x.wav");
    ASSERT_EQ(found.run.status, 0) << found.run.err;
    EXPECT_EQ(json_number(found.json, "delay"), 1024.0) << found.run.err;
    // Lossy coding changes the waveform, so the correlation at the right delay is high but not 1.
    EXPECT_GT(json_number(found.json, "correlation"), 0.9);
    // The same pair with the alignment switched off. Shifted by 1024 samples, the difference is
    // mostly signal rather than coding noise, so its mean NMR has to be more than 6 dB worse in
    // both channels.
    const Compared unaligned = compare(d, d / "ref.wav", d / "x.wav", {"--delay", "0"});
    ASSERT_EQ(unaligned.run.status, 0) << unaligned.run.err;
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT(json_number(found.json, "mean_nmr_db", ch) + 6.0, json_number(unaligned.json, "mean_nmr_db", ch));
}

TEST(Compare, LengthsThatDifferByMoreThanAFrameWarn) {
    TempDir d;
    const Sound ref = music(44100, 1, 2.0);
    Sound cut = ref;
    // One channel, so 88200 values are 88200 samples, and 5000 fewer leave 83200. That is well
    // over a frame of 2048.
    cut.samples.resize(cut.samples.size() - 5000);
    write_sound(d / "ref.wav", kWav16, ref);
    write_sound(d / "cut.wav", kWav16, cut);
    const Compared c = compare(d, d / "ref.wav", d / "cut.wav");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    EXPECT_NE(c.run.err.find("cut.wav: 83200 samples against " + d / "ref.wav" + "'s 88200 at a delay of 0: 5000"),
              std::string::npos)
        << c.run.err;
    // Within a frame: no warning.
    cut.samples.resize(ref.samples.size() - 2000);
    // The resize above lengthens cut from 83200 to 86200 samples and fills the last 3000 with
    // zeros. The test is about the length, now 2000 short of the reference, not about the content.
    write_sound(d / "cut.wav", kWav16, cut);
    const Compared near = compare(d, d / "ref.wav", d / "cut.wav");
    ASSERT_EQ(near.run.status, 0) << near.run.err;
    // The 's after the path sets the length warning apart from the line that reports the delay,
    // which also says "against" and the reference's path.
    EXPECT_EQ(near.run.err.find("against " + d / "ref.wav" + "'s"), std::string::npos) << near.run.err;
}

// NaN and an infinity in a float test 100 samples late, delay given: one
// warning naming the test and numbering its own samples, and the rows of a
// test that equals the reference there.
TEST(Compare, TestSamplesTakenAsZeroInTheNoiseWarn) {
    TempDir d;
    const Sound ref = music(44100, 2, 2.0);
    Sound late = ref;
    late.samples.insert(late.samples.begin(), 100 * 2, 0.0f);
    Sound bad = late;
    // The later sample, in channel 0, is spoiled first and the earlier one, in channel 1, second.
    // The warning must count both channels together and name the first by its place in time.
    bad.samples[30000 * 2] = std::numeric_limits<float>::infinity();
    bad.samples[5000 * 2 + 1] = std::numeric_limits<float>::quiet_NaN();
    write_sound(d / "ref.wav", kWavFloat, ref);
    write_sound(d / "late.wav", kWavFloat, late);
    write_sound(d / "bad.wav", kWavFloat, bad);
    // late.wav equals the reference at the two spoiled places, so its noise there is 0 anyway.
    // Taking the bad differences as 0 must therefore give exactly these rows.
    const Result clean = run_program({"--delay", "100", "--reference", d / "ref.wav", d / "late.wav"});
    const Result run = run_program({"--delay", "100", "--reference", d / "ref.wav", d / "bad.wav"});
    ASSERT_EQ(clean.status, 0) << clean.err;
    ASSERT_EQ(run.status, 0) << run.err;
    // Sample 5000 at 44100 Hz is 0.113379 s. It is counted in the test file; in the reference the
    // same moment is sample 4900, because of the delay of 100.
    const std::string warning = "corvane-analyse: " + d / "bad.wav" + ": 2 samples whose difference from " +
                                d / "ref.wav" +
                                " is not finite or of magnitude 2^31 or more, taken as 0 in the noise; the first at "
                                "0.113379 s (sample 5000)\n";
    EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
    EXPECT_EQ(clean.err.find("taken as 0"), std::string::npos) << clean.err;
    // EXPECT_TRUE on the comparison keeps a failure from printing two whole CSV files.
    EXPECT_TRUE(run.out == clean.out) << "the rows differ from those of the test without the bad samples";
}

using Setup = std::function<std::vector<std::string>(const TempDir&)>;

// One way to be refused. setup makes the files in an empty folder and returns the command line; it
// runs inside the test, not when the table is built.
struct Refusal {
    // Becomes part of the gtest name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    Setup setup;
    // In the table, 2 goes with command lines that are wrong in themselves and 1 with files that
    // cannot be used.
    int status;
    std::vector<std::string> says;  // {dir} replaced by the folder
};

// gtest finds this by argument-dependent lookup. Without it, a failure would print the bytes of
// the struct instead of the case's name.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

// ref.wav (stereo, 44 100 Hz) and test.wav of the given rate and channels,
// plus the options to compare them into out.csv and out.json.
Setup pair(int rate, int channels, std::vector<std::string> extra = {}) {
    // Captures by value, because the function is called long after pair has returned and its
    // parameters are gone.
    return [=](const TempDir& d) {
        write_sound(d / "ref.wav", kWav16, music(44100, 2, 1.0));
        write_sound(d / "test.wav", kWav16, music(rate, channels, 1.0));
        std::vector<std::string> args = extra;
        // Some cases change arguments by position: without extra options, args[1] is the CSV path,
        // args[3] the summary path and the last one the test file. A new option belongs in extra
        // or these indices move.
        args.insert(args.end(),
                    {"-o", d / "out.csv", "--summary", d / "out.json", "--reference", d / "ref.wav", d / "test.wav"});
        return args;
    };
}

Setup with(const std::function<void(const TempDir&)>& change, std::vector<std::string> extra = {}) {
    return [=](const TempDir& d) {
        // The good pair is written first and then damaged by change, so a case differs from a
        // comparison that would work in just the one respect it tests.
        std::vector<std::string> args = pair(44100, 2, extra)(d);
        change(d);
        return args;
    };
}

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, OneLineAnExitStatusAndNothingWritten) {
    const Refusal& t = GetParam();
    TempDir dir;
    const std::vector<std::string> args = t.setup(dir);
    // Written after setup and before the listing, so that before holds the inputs and the old
    // result and whatever else the tool leaves shows up as a difference.
    write_text(dir / "out.csv", kOld);
    const std::vector<std::string> before = dir.list();
    const Result run = run_program(args);
    EXPECT_EQ(run.status, t.status);
    EXPECT_EQ(run.out, "");
    ASSERT_FALSE(run.err.empty());
    // The first newline must be the last character: exactly one line of message, and a finished
    // one.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    for (std::string part : t.says) {
        // Replaces the mark wherever it occurs, as some messages name two files; 5 is the length
        // of "{dir}". The loop variable is a copy because the parameter itself is const.
        for (size_t at; (at = part.find("{dir}")) != std::string::npos;) part.replace(at, 5, dir.path());
        EXPECT_NE(run.err.find(part), std::string::npos) << "want \"" << part << "\" in " << run.err;
    }
    EXPECT_EQ(dir.list(), before);  // no summary, no temporary file
    EXPECT_EQ(read_text(dir / "out.csv"), kOld);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(Refusal{"rates_differ",
                              pair(48000, 2),
                              1,
                              {"{dir}/test.wav: sampling rate 48000 Hz, but {dir}/ref.wav has 44100 Hz"}},
                      Refusal{
                          "channels_differ", pair(44100, 1), 1, {"{dir}/test.wav: 1 channel, but {dir}/ref.wav has 2"}},
                      Refusal{"reference_missing",
                              with([](const TempDir& d) { ::unlink((d / "ref.wav").c_str()); }),
                              1,
                              {"{dir}/ref.wav: No such file or directory"}},
                      Refusal{"test_missing",
                              with([](const TempDir& d) { ::unlink((d / "test.wav").c_str()); }),
                              1,
                              {"{dir}/test.wav: No such file or directory"}},
                      Refusal{"reference_empty",
                              with([](const TempDir& d) {
                                  write_sound(d / "ref.wav", kWav16, Sound{44100, 2, {}});
                              }),
                              1,
                              {"{dir}/ref.wav: holds no samples"}},
                      Refusal{"test_empty",
                              with([](const TempDir& d) {
                                  write_sound(d / "test.wav", kWav16, Sound{44100, 2, {}});
                              }),
                              1,
                              {"{dir}/test.wav: holds no samples"}},
                      Refusal{"test_empty_with_a_delay",
                              with(
                                  [](const TempDir& d) {
                                      // With a delay given there is no search that could stumble
                                      // over the empty file, so this case needs a check of its
                                      // own.
                                      write_sound(d / "test.wav", kWav16, Sound{44100, 2, {}});
                                  },
                                  {"--delay", "0"}),
                              1,
                              {"{dir}/test.wav: holds no samples"}},
                      Refusal{"test_silent",
                              with([](const TempDir& d) {
                                  // One second of zeros in stereo, 88200 values. Silence has no
                                  // energy to correlate with, so no delay can be found and the
                                  // message has to point to the option.
                                  write_sound(d / "test.wav", kWav16, Sound{44100, 2, std::vector<float>(88200, 0.0f)});
                              }),
                              1,
                              {"{dir}/test.wav: correlates with {dir}/ref.wav at most 0.000", "give --delay N"}},
                      Refusal{"unrelated_test",
                              with([](const TempDir& d) {
                                  // Only the size of this sound is used; the loop below overwrites
                                  // its samples with a steady tone, the same in both channels
                                  // because i / 2 is the sample's index in its channel.
                                  Sound other = music(44100, 2, 1.0, 99);
                                  for (size_t i = 0; i < other.samples.size(); ++i)
                                      other.samples[i] = 0.3f * std::sin(0.37f * static_cast<float>(i / 2));
                                  write_sound(d / "test.wav", kWav16, other);
                              }),
                              1,
                              {"give --delay N"}},
                      Refusal{"summary_in_a_missing_folder",
                              [](const TempDir& d) {
                                  std::vector<std::string> args = pair(44100, 2)(d);
                                  // The CSV path is still good here, so the case also shows that a
                                  // summary that cannot be written keeps the CSV from being
                                  // replaced.
                                  args[3] = d / "no/out.json";
                                  return args;
                              },
                              1,
                              {"{dir}/no/out.json: No such file or directory"}},
                      Refusal{"output_is_the_reference",
                              [](const TempDir& d) {
                                  std::vector<std::string> args = pair(44100, 2)(d);
                                  // Puts the reference's own path after -o. The listing would not
                                  // reveal an overwritten file, so the refusal message is what
                                  // this case relies on.
                                  args[1] = d / "ref.wav";
                                  return args;
                              },
                              1,
                              {"{dir}/ref.wav: is the reference file"}},
                      Refusal{"delay_without_reference",
                              [](const TempDir& d) {
                                  write_sound(d / "test.wav", kWav16, music(44100, 2, 1.0));
                                  return std::vector<std::string>{"--delay", "5", "-o", d / "out.csv", d / "test.wav"};
                              },
                              2,
                              {"--delay compares FILE with --reference REF"}},
                      Refusal{"delay_not_a_number", pair(44100, 2, {"--delay", "1.5"}), 2, {"--delay '1.5'"}},
                      Refusal{"standard_input_without_delay",
                              [](const TempDir& d) {
                                  std::vector<std::string> args = pair(44100, 2)(d);
                                  // A lone "-" names standard input as the test. No --delay is
                                  // given, so it is refused as a command-line error, with status
                                  // 2.
                                  args.back() = "-";
                                  return args;
                              },
                              2,
                              {"give --delay N"}}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A comparison long enough to be caught while writing: 3 s of stereo at
// hop 1.
class Interrupted : public ::testing::TestWithParam<int> {};

TEST_P(Interrupted, DiesByTheSignalAndLeavesNoFile) {
    const int sig = GetParam();
    TempDir dir;
    write_sound(dir / "ref.wav", kWav16, music(44100, 2, 3.0));
    // Seed 8 gives the same chords with other noise, so the comparison has real noise to write.
    // The delay is given below, which spares the run a search before it starts writing.
    write_sound(dir / "test.wav", kWav16, music(44100, 2, 3.0, 8));
    write_text(dir / "out.csv", kOld);
    const std::vector<std::string> before = dir.list();
    bool sawTemp = false;
    RunOptions opt;
    opt.whileRunning = [&](pid_t pid) {
        // Waits for the temporary CSV to hold data, so the signal arrives in the middle of
        // writing; up to 2000 pauses of 5 ms, about 10 s. If it never appears the signal is sent
        // all the same, and the check of sawTemp fails instead of the test hanging.
        for (int i = 0; i < 2000 && !sawTemp; ++i) {
            for (const std::string& name : dir.list()) {
                struct stat st {};
                // The temporary file is known by its name, the output's with a dot before it and a
                // suffix after. It may vanish between the listing and stat, which then fails and
                // counts as not seen.
                if (name.rfind(".out.csv.", 0) == 0 && ::stat((dir / name).c_str(), &st) == 0 && st.st_size > 0)
                    sawTemp = true;
            }
            if (!sawTemp) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid, sig);
    };
    const Result run = run_program({"--hop", "1", "--delay", "0", "-o", dir / "out.csv", "--summary", dir / "out.json",
                                    "--reference", dir / "ref.wav", dir / "test.wav"},
                                   opt);
    EXPECT_TRUE(sawTemp);
    // The process has to end by the signal itself, not by an exit status, so that a calling shell
    // can tell it was interrupted; the cleaning up must come before that.
    EXPECT_EQ(run.signal, sig) << "status " << run.status << ": " << run.err;
    EXPECT_EQ(dir.list(), before);  // neither temporary file is left
    EXPECT_EQ(read_text(dir / "out.csv"), kOld);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGTERM, SIGINT, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Gives the signal's name without SIG, such as TERM, which is valid
                             // in a gtest name.
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
