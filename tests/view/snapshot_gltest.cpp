// Guards the save key's files: the CSV of a frame (header and row as
// corvane-analyse writes them) and the PNG of the window as drawn, and that a
// file which cannot be written gives the reason instead of ending anything;
// a second save within the same second, or saves at once from two programs,
// each take a name of their own.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/frame_analyser.h"
#include "tests/support/gl_context.h"
#include "view/snapshot.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t big_endian(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

class Snapshot : public testsupport::GlTest {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvane-snapshot-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        energy_ = {0.0f, 1.5f};
        threshold_ = {1e-30f, 3.0e7f};
        ratio_ = {1.0f, 1.0f};
        frame_.index = 3;
        frame_.startSample = 3 * 2048;
        frame_.startTime = 3 * 2048 / 44100.0;
        frame_.channels = 1;
        frame_.bands = 2;
        frame_.blockType[0] = 1;
        frame_.pe[0] = 0.25f;
        frame_.energy[0] = energy_.data();
        frame_.threshold[0] = threshold_.data();
        frame_.ratio[0] = ratio_.data();
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string dir_;
    std::vector<float> energy_, threshold_, ratio_;
    FrameResult frame_{};
};

TEST_F(Snapshot, CsvIsTheHeaderAndTheFramesRow) {
    const std::string path = dir_ + "/frame.csv";
    EXPECT_EQ(snapshot_write_csv(path, frame_), "");
    EXPECT_EQ(slurp(path),
              "frame,time_s,channel,block_type,pe,energy_0,energy_1,threshold_0,threshold_1\n"
              "3,0.139320,0,1,0.25,0,1.5,1e-30,30000000\n");
}

// A green window with a red square at its bottom left: the PNG, read back
// with libpng, has the square at its bottom left too (GL's rows run upwards).
TEST_F(Snapshot, PngHoldsTheWindowAsDrawn) {
    glViewport(0, 0, 800, 600);
    glDrawBuffer(GL_BACK);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 10, 10);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glFinish();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    const std::string path = dir_ + "/window.png";
    ASSERT_EQ(snapshot_write_png(path, 800, 600), "");
    const std::string png = slurp(path);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(big_endian(png, 16), 800u);
    EXPECT_EQ(big_endian(png, 20), 600u);
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 2);  // RGB

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    auto at = [&](int x, int y) { return &rgb[3 * (static_cast<size_t>(y) * 800 + static_cast<size_t>(x))]; };
    EXPECT_EQ(at(5, 595)[0], 255);  // bottom left, red
    EXPECT_EQ(at(5, 595)[1], 0);
    EXPECT_EQ(at(5, 5)[0], 0);  // top left, green
    EXPECT_EQ(at(5, 5)[1], 255);
    EXPECT_EQ(at(400, 300)[1], 255);
}

// The reason is the system's own message; nothing is thrown or ended.
TEST_F(Snapshot, AFailedWriteSaysWhy) {
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {dir_ + "/missing/x", "cannot create it: No such file or directory"},
        {"/dev/full", "cannot write it: No space left on device"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snapshot_write_csv(c.path, frame_), c.reason) << c.path;
        EXPECT_EQ(snapshot_write_png(c.path, 800, 600), c.reason) << c.path;
    }
}

TEST_F(Snapshot, ASecondSaveInTheSameSecondKeepsTheFirstOnesFiles) {
    const std::string stem = dir_ + "/corvane-20261225-101500";
    EXPECT_EQ(snapshot_claim_stem(stem), stem);
    std::ofstream(stem + ".csv") << "first\n";
    EXPECT_EQ(snapshot_claim_stem(stem), stem + "-2");
    std::ofstream(stem + "-3.png") << "third\n";  // either file takes the name
    EXPECT_EQ(snapshot_claim_stem(stem), stem + "-4");
    EXPECT_FALSE(std::ifstream(stem + "-3.csv").good()) << "a half-claimed name keeps a file";
    EXPECT_EQ(slurp(stem + ".csv"), "first\n");
}

// Saves at once (two programs in one folder): every save its own name and
// both its files, none lost to another.
TEST_F(Snapshot, SavesAtOnceTakeNamesOfTheirOwn) {
    const std::string stem = dir_ + "/corvane-20261225-144840";
    constexpr int kEach = 20;
    std::vector<std::string> names[2];
    std::thread other([&] {
        for (int i = 0; i < kEach; ++i) names[1].push_back(snapshot_claim_stem(stem));
    });
    for (int i = 0; i < kEach; ++i) names[0].push_back(snapshot_claim_stem(stem));
    other.join();
    std::set<std::string> all(names[0].begin(), names[0].end());
    all.insert(names[1].begin(), names[1].end());
    EXPECT_EQ(all.size(), 2u * kEach);
    for (const std::string& n : all) {
        EXPECT_TRUE(std::ifstream(n + ".csv").good()) << n;
        EXPECT_TRUE(std::ifstream(n + ".png").good()) << n;
    }
}

TEST(SnapshotName, IsCorvaneAndTheLocalTime) {
    const std::string stem = snapshot_stem();
    ASSERT_EQ(stem.size(), std::string("corvane-YYYYmmdd-HHMMSS").size()) << stem;
    EXPECT_EQ(stem.substr(0, 8), "corvane-");
    EXPECT_EQ(stem[16], '-');
    for (size_t i : {8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 17u, 18u, 19u, 20u, 21u, 22u})
        EXPECT_TRUE(stem[i] >= '0' && stem[i] <= '9') << stem;
}

}  // namespace
