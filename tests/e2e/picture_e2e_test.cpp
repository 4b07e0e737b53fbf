// End to end, the numbers on screen: a frame saved with the save key is the
// row corvane-analyse --hop 2048 writes for the same samples, bit for bit, the
// PNG of the window is written beside it, and the readout's text printed with
// the save shows that row's values for its band, rounded as displayed.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kBlock = 2048;

// One block of noise with a 4 kHz-ish tone (186 cycles per block), which the
// player loops: every block the program receives is this one, so once the
// model has settled each frame's row is the same whatever the frame's place.
std::vector<float> periodic_block() {
    std::vector<float> b(kBlock);
    uint32_t s = 99;
    for (int i = 0; i < kBlock; ++i) {
        s = s * 1664525u + 1013904223u;
        const double noise = static_cast<double>(s >> 8) / 8388608.0 - 1.0;
        b[i] = static_cast<float>(0.2 * std::sin(2.0 * M_PI * 186.0 * i / kBlock) + 0.02 * noise);
    }
    return b;
}

void write_raw(const std::string& path, const std::vector<float>& s) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size() * sizeof(float)));
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string v; std::getline(in, v, ',');) f.push_back(v);
    return f;
}

// The readout's rules, from the CSV's text: 10 log10 of the value, -200 dB
// below 1e-20; the signal-to-mask ratio from the band's masking ratio,
// threshold / energy limited to [1e-6, 1] (1 for no energy).
float db_of(float power) {
    return power < 1e-20f ? -200.0f : static_cast<float>(10.0 * std::log10(static_cast<double>(power)));
}
float smr_of(float energy, float threshold) {
    float ratio = energy > 0.0f ? threshold / energy : 1.0f;
    ratio = std::fmin(std::fmax(ratio, 1e-6f), 1.0f);
    return static_cast<float>(0.0 - 10.0 * std::log10(static_cast<double>(ratio)));
}

class Picture : public Session {};

TEST_F(Picture, SavedFrameIsCorvaneAnalysesRowAndTheReadoutShowsIt) {
    if (std::string(CORVANE_ANALYSE_BINARY).empty())
        FAIL() << "corvane-analyse is not built (CORVANE_FILE_TOOLS=OFF): this test compares the program with it";
    const std::string folder = tmp("saves");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << std::strerror(errno);
    const std::vector<float> block = periodic_block();
    write_raw(tmp("block.f32"), block);

    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_jackd(2048));
    // The program saves into its current folder.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    start_corvane();
    ASSERT_EQ(chdir(here), 0);
    ASSERT_TRUE(wait_jack_port("RtApiJack:inport 0", 30)) << "the program registered no JACK ports";
    ASSERT_TRUE(wait_frames(5, 30)) << "no frames drawn";
    play({"file:" + tmp("block.f32")});
    ASSERT_TRUE(wait_frames(30, 30));

    key("f");
    ASSERT_TRUE(wait_frames(2, 10));
    key("s");
    ASSERT_TRUE(wait_until([&] { return corvane_stderr().find("saved the picture to ") != std::string::npos; }, 20))
        << corvane_stderr();
    const std::string err = corvane_stderr();
    const std::string savedLine = line_after(err, "corvane: saved frame ");
    const size_t to = savedLine.find(" to ");
    ASSERT_NE(to, std::string::npos) << err;
    const long frame = std::stol(savedLine.substr(0, to));
    const std::string csvName = savedLine.substr(to + 4);
    const std::string pngName = line_after(err, "saved the picture to ");
    ASSERT_EQ(csvName.size(), std::string("corvane-YYYYmmdd-HHMMSS.csv").size()) << csvName;
    EXPECT_EQ(csvName.substr(0, 8), "corvane-");
    EXPECT_EQ(pngName, csvName.substr(0, csvName.size() - 4) + ".png");
    ASSERT_GT(frame, 10) << "too early for a settled model";

    const std::string png = read_file(folder + "/" + pngName);
    ASSERT_GT(png.size(), 8u) << "no PNG";
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const std::vector<std::string> saved = lines_of(read_file(folder + "/" + csvName));
    ASSERT_EQ(saved.size(), 2u) << "header and one row";

    // corvane-analyse over as many blocks of the same signal, up to the frame.
    std::vector<float> signal;
    for (long k = 0; k < frame + 3; ++k) signal.insert(signal.end(), block.begin(), block.end());
    write_float_wav(tmp("signal.wav"), signal, 44100, 1);
    ASSERT_TRUE(run_client(
        "analyse", {CORVANE_ANALYSE_BINARY, "--hop", "2048", "-o", tmp("analysed.csv"), tmp("signal.wav")}, 60));
    const std::vector<std::string> analysed = lines_of(read_file(tmp("analysed.csv")));
    ASSERT_GT(analysed.size(), static_cast<size_t>(frame) + 1);
    EXPECT_EQ(saved[0], analysed[0]);
    EXPECT_EQ(saved[1], analysed[static_cast<size_t>(frame) + 1]);

    // The readout of the band under the cursor, from the row and the band table.
    ASSERT_TRUE(run_client("bands", {CORVANE_ANALYSE_BINARY, "--bands", "44100"}, 30));
    const std::vector<std::string> table = lines_of(read_file(log("bands.out")));
    const std::string bandLine = line_after(err, "corvane: readout: Band ");
    ASSERT_FALSE(bandLine.empty()) << err;
    const int band = std::stoi(bandLine);
    ASSERT_GE(band, 0);
    ASSERT_LT(static_cast<size_t>(band) + 1, table.size());
    const std::vector<std::string> edges = fields(table[static_cast<size_t>(band) + 1]);
    const std::vector<std::string> row = fields(saved[1]);
    const int bands = static_cast<int>(table.size()) - 1;
    ASSERT_EQ(row.size(), static_cast<size_t>(5 + 2 * bands));
    const float energy = std::strtof(row[static_cast<size_t>(5 + band)].c_str(), nullptr);
    const float threshold = std::strtof(row[static_cast<size_t>(5 + bands + band)].c_str(), nullptr);
    const char* const types[] = {"normal", "start", "short", "stop"};
    char want[3][160];
    std::snprintf(want[0], sizeof want[0], "%d: lines %s-%s, %.0f-%.0f Hz", band, edges[1].c_str(), edges[2].c_str(),
                  std::strtod(edges[3].c_str(), nullptr), std::strtod(edges[4].c_str(), nullptr));
    std::snprintf(want[1], sizeof want[1], "Energy %.1f dB  Threshold %.1f dB  SMR %.1f dB",
                  static_cast<double>(db_of(energy)), static_cast<double>(db_of(threshold)),
                  static_cast<double>(smr_of(energy, threshold)));
    std::snprintf(want[2], sizeof want[2], "Frame %s at %.3f s  Block: %s  PE: %.2f", row[0].c_str(),
                  std::strtod(row[1].c_str(), nullptr), types[std::stoi(row[3])], std::strtod(row[4].c_str(), nullptr));
    EXPECT_EQ(bandLine, want[0]);
    EXPECT_EQ(line_after(err, "corvane: readout: Energy "), std::string(want[1]).substr(7));
    EXPECT_EQ(line_after(err, "corvane: readout: Frame "), std::string(want[2]).substr(6));
}

}  // namespace
}  // namespace e2e
