// Guards corvane:pam in a command-line host and the files beside it:
// vamp-simple-host, searching VAMP_PATH = the build's plugin folder only,
// lists the plugin, its outputs and its category, and run over WAV files
// written here (16-bit mono 44 100 Hz, float stereo 48 000 Hz) prints every
// output's values, labels and frame positions as the analysis core's results
// on the same samples print; and corvane.n3 parses as Turtle and describes
// the library, the plugin, its parameter and its outputs.
//
// vamp-simple-host reads the file a step at a time and stops after the first
// block that runs past the end of the file, so it sends the plugin one or two
// frames fewer than the core's frame-per-start rule, and the model's look-ahead
// for its last frame is the flush's frame of zeros. The oracle therefore runs
// the core's FrameAnalyser over exactly the frames the host sent. (The host
// prints a FixedSampleRate feature's position on the output's grid of steps;
// the sample-exact timestamps are checked through the host SDK's loader.)
#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vamp/vamp_oracle.h"

using namespace vamp_oracle;

namespace {

// Runs a command with VAMP_PATH = the build's plugin folder only; returns its
// standard output, and its exit status in *status.
std::string run(const std::string& command, int* status) {
    setenv("VAMP_PATH", CORVANE_VAMP_DIR, 1);
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = pclose(p);
    return out;
}

std::string simple_host(const std::string& args, int* status) {
    return run(std::string(CORVANE_VAMP_SIMPLE_HOST) + " " + args + " 2>/dev/null", status);
}

TEST(SimpleHost, ListsThePluginItsOutputsAndCategory) {
    int status = -1;
    EXPECT_EQ(simple_host("--list-ids", &status), "vamp:corvane:pam\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(simple_host("--list-outputs", &status),
              "vamp:corvane:pam:pe\nvamp:corvane:pam:blocktype\nvamp:corvane:pam:smr\n"
              "vamp:corvane:pam:energy\nvamp:corvane:pam:threshold\nvamp:corvane:pam:shortblocks\n"
              "vamp:corvane:pam:pelabels\n");
    const std::string byCategory = simple_host("--list-by-category", &status);
    EXPECT_NE(byCategory.find("Low Level Features|corvane:pam:::Corvane Psychoacoustic Model"), std::string::npos)
        << byCategory;
}

TEST(RdfDescription, ParsesAndDescribesLibraryPluginAndOutputs) {
    // The copy beside corvane.so is the file hosts read; it is the source's.
    const std::string built = std::string(CORVANE_VAMP_DIR) + "/corvane.n3";
    int status = -1;
    EXPECT_EQ(run("cmp " + built + " " CORVANE_VAMP_SOURCE_DIR "/corvane.n3", &status), "");
    EXPECT_EQ(status, 0);
    const std::string triples =
        run(std::string(CORVANE_RAPPER) + " -q -i turtle -o ntriples " + built + " file:///corvane.n3", &status);
    ASSERT_EQ(status, 0) << "rapper cannot parse " << built;
    auto has = [&](const std::string& subject, const std::string& property, const std::string& object) {
        const std::string t =
            "<file:///corvane.n3#" + subject + "> <http://purl.org/ontology/vamp/" + property + "> " + object + " .";
        EXPECT_NE(triples.find(t), std::string::npos) << t;
    };
    has("library", "identifier", "\"corvane\"");
    has("library", "available_plugin", "<file:///corvane.n3#pam>");
    has("pam", "identifier", "\"pam\"");
    has("pam", "parameter", "<file:///corvane.n3#pam_param_window>");
    has("pam_param_window", "identifier", "\"window\"");
    for (const char* o : {"pe", "blocktype", "smr", "energy", "threshold", "shortblocks", "pelabels"}) {
        has("pam", "output", std::string("<file:///corvane.n3#pam_output_") + o + ">");
        has(std::string("pam_output_") + o, "identifier", std::string("\"") + o + "\"");
    }
    EXPECT_NE(triples.find("\"Rectangular\""), std::string::npos);
}

struct WavCase {
    int rate, channels, format;
    double seconds;
};

void PrintTo(const WavCase& w, std::ostream* os) {
    *os << w.rate << " Hz, " << w.channels << " ch, " << w.seconds << " s";
}

class SimpleHostRun : public ::testing::TestWithParam<WavCase> {
protected:
    // Writes the test signal as a WAV file and reads it back as the host
    // will (libsndfile's floats), one vector per channel.
    std::vector<std::vector<float>> write_wav(const std::string& path) {
        const WavCase& w = GetParam();
        const int64_t n = static_cast<int64_t>(w.seconds * w.rate);
        std::vector<std::vector<float>> chans;
        for (int c = 0; c < w.channels; ++c) chans.push_back(test_signal(n, w.rate, c));
        std::vector<float> interleaved(static_cast<size_t>(n * w.channels));
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < w.channels; ++c) interleaved[i * w.channels + c] = chans[c][i];

        SF_INFO info{};
        info.samplerate = w.rate;
        info.channels = w.channels;
        info.format = SF_FORMAT_WAV | w.format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_TRUE(f) << sf_strerror(nullptr);
        EXPECT_EQ(sf_writef_float(f, interleaved.data(), n), n);
        sf_close(f);

        SF_INFO back{};
        f = sf_open(path.c_str(), SFM_READ, &back);
        EXPECT_TRUE(f) << sf_strerror(nullptr);
        EXPECT_EQ(back.frames, n);
        EXPECT_EQ(sf_readf_float(f, interleaved.data(), n), n);
        sf_close(f);
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < w.channels; ++c) chans[c][i] = interleaved[i * w.channels + c];
        return chans;
    }
};

// The core over the first `frames` frames at hop 1024 (zero-padded past the
// end of the signal), then its flush.
std::vector<CoreFrame> core_over_host_frames(const AnalysisSettings& st, const std::vector<std::vector<float>>& chans,
                                             size_t frames) {
    FrameAnalyser a(st);
    std::vector<CoreFrame> out;
    const int64_t n = static_cast<int64_t>(chans[0].size());
    std::vector<std::vector<float>> frame(chans.size(), std::vector<float>(2048));
    const float* p[2] = {frame[0].data(), frame.back().data()};
    for (size_t k = 0; k < frames; ++k) {
        const int64_t start = static_cast<int64_t>(k) * st.hop;
        for (size_t c = 0; c < chans.size(); ++c)
            for (int64_t i = 0; i < 2048; ++i) frame[c][i] = start + i < n ? chans[c][start + i] : 0.0f;
        if (const FrameResult* r = a.analyse(p)) out.push_back(copy_frame(*r));
    }
    if (const FrameResult* r = a.flush()) out.push_back(copy_frame(*r));
    return out;
}

// A value as the host prints it (an ostream's default float format).
std::string printed(float v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

std::vector<std::string> tokens(const std::string& line) {
    std::istringstream s(line);
    std::vector<std::string> t;
    for (std::string w; s >> w;) t.push_back(w);
    return t;
}

TEST_P(SimpleHostRun, PrintsTheCoresResultsOnEveryFrame) {
    const WavCase& w = GetParam();
    const std::string path = ::testing::TempDir() + "corvane-vamp-" + std::to_string(getpid()) + "-" +
                             std::to_string(w.rate) + "-" + std::to_string(w.channels) + ".wav";
    const auto chans = write_wav(path);
    const AnalysisSettings st{w.rate, w.channels, 1024, 0};
    const size_t coreFrames = core_frames(st, chans).size();

    const char* outputs[] = {"pe", "blocktype", "smr", "energy", "threshold"};
    std::vector<std::vector<std::string>> lines[5];
    for (int o = 0; o < 5; ++o) {
        int status = -1;
        std::istringstream out(simple_host(std::string("-s corvane:pam:") + outputs[o] + " " + path, &status));
        EXPECT_EQ(status, 0) << outputs[o];
        for (std::string line; std::getline(out, line);) lines[o].push_back(tokens(line));
    }
    std::remove(path.c_str());

    const size_t frames = lines[0].size();
    ASSERT_GE(frames + 2, coreFrames);
    ASSERT_LE(frames, coreFrames);
    const auto core = core_over_host_frames(st, chans, frames);
    ASSERT_EQ(core.size(), frames);
    const size_t bands = core[0].energy[0].size();

    bool shortSeen = false;
    for (int o = 0; o < 5; ++o) {
        SCOPED_TRACE(outputs[o]);
        ASSERT_EQ(lines[o].size(), frames);
        const size_t bins = o < 2 ? w.channels : w.channels * bands;
        for (size_t k = 0; k < frames; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            const auto& t = lines[o][k];
            const CoreFrame& f = core[k];
            ASSERT_EQ(t.size(), 1 + bins + (o == 1 ? 1 : 0));
            EXPECT_EQ(t[0], std::to_string(f.start) + ":");
            for (int c = 0; c < w.channels; ++c) {
                if (o == 0) {
                    EXPECT_EQ(t[1 + c], printed(f.pe[c]));
                } else if (o == 1) {
                    EXPECT_EQ(t[1 + c], std::to_string(f.type[c]));
                }
                for (size_t b = 0; o >= 2 && b < bands; ++b) {
                    const float v = o == 2   ? db_of_smr(f.ratio[c][b])
                                    : o == 3 ? db_of_power(f.energy[c][b])
                                             : db_of_power(f.threshold[c][b]);
                    EXPECT_EQ(t[1 + c * bands + b], printed(v)) << "band " << b;
                }
            }
            if (o == 1) {
                const char* names[] = {"normal", "start", "short", "stop"};
                EXPECT_EQ(t.back(), names[f.type[0]]);
                shortSeen |= f.type[0] == 2;
            }
        }
    }
    EXPECT_TRUE(shortSeen);
}

INSTANTIATE_TEST_SUITE_P(Files, SimpleHostRun,
                         ::testing::Values(WavCase{44100, 1, SF_FORMAT_PCM_16, 1.3},
                                           WavCase{48000, 2, SF_FORMAT_FLOAT, 1.1}),
                         [](const ::testing::TestParamInfo<WavCase>& i) {
                             const WavCase& w = i.param;
                             return std::string(w.format == SF_FORMAT_FLOAT ? "Float" : "Pcm16") +
                                    (w.channels == 1 ? "Mono" : "Stereo") + std::to_string(w.rate);
                         });

}  // namespace
