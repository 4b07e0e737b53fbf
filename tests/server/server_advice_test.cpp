// Guards the advice's commands by running them: the mkdir and cp lines, in a
// shell with a private HOME, put the very file the drop-in names where
// PipeWire reads it, whether the folder is ~/.config or XDG_CONFIG_HOME, and
// whatever characters the folders' names hold; a rate without a drop-in gets
// only the settings. And each shipped drop-in pins its rate and 2048 frames.
// Following the advice on a real PipeWire is the end-to-end tests' part.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "server/server_advice.h"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The indented command lines of an advice, in order.
std::vector<std::string> commands(const std::string& advice) {
    std::vector<std::string> out;
    std::istringstream in(advice);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("    ", 0) == 0) out.push_back(line.substr(4));
    return out;
}

class Advice : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvane-advice-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        const char* config = std::getenv("XDG_CONFIG_HOME");
        if (config) savedConfig_ = config;
        hadConfig_ = config != nullptr;
    }
    void TearDown() override {
        if (hadConfig_)
            setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::system(("rm -rf '" + root_ + "'").c_str());
    }
    // A data folder holding a drop-in for 48 000 Hz.
    std::string data_dir(const std::string& name) {
        const std::string d = root_ + "/" + name;
        EXPECT_EQ(mkdir(d.c_str(), 0700), 0);
        EXPECT_EQ(mkdir((d + "/pipewire").c_str(), 0700), 0);
        std::ofstream(d + "/pipewire/corvane-48000.conf") << "context.properties = { default.clock.rate = 48000 }\n";
        return d;
    }
    // Runs the advice's mkdir and cp lines in sh with HOME at home; true on
    // exit status 0 of both.
    bool run_file_commands(const std::vector<std::string>& cmds, const std::string& home) {
        for (size_t k = 0; k < 2; ++k) {
            const std::string script = root_ + "/cmd.sh";
            std::ofstream(script) << cmds[k] << "\n";
            if (std::system(("HOME='" + home + "' sh '" + script + "'").c_str()) != 0) return false;
        }
        return true;
    }
    std::string root_, savedConfig_;
    bool hadConfig_ = false;
};

TEST_F(Advice, ItsCommandsPutTheNamedDropInWherePipeWireReadsIt) {
    struct Case {
        const char* dataName;
        const char* configHome;  // nullptr: XDG_CONFIG_HOME unset, ~/.config
        const char* dropInFolder;
    };
    for (const Case& c : {Case{"share", nullptr, "home/.config/pipewire/pipewire.conf.d"},
                          Case{"my share's $x", nullptr, "home/.config/pipewire/pipewire.conf.d"},
                          Case{"data", "conf dir 'q'", "conf dir 'q'/pipewire/pipewire.conf.d"}}) {
        SCOPED_TRACE(c.dataName);
        const std::string data = data_dir(c.dataName), home = root_ + "/home";
        std::system(("rm -rf '" + home + "' '" + root_ + "/conf dir '\\''q'\\'''").c_str());
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        if (c.configHome)
            setenv("XDG_CONFIG_HOME", (root_ + "/" + c.configHome).c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        const std::string advice = server_advice(AudioServer::PipeWire, 48000, data);
        const std::vector<std::string> cmds = commands(advice);
        ASSERT_EQ(cmds.size(), 5u) << advice;
        EXPECT_EQ(cmds[0].rfind("mkdir -p ", 0), 0u) << advice;
        EXPECT_EQ(cmds[1].rfind("cp ", 0), 0u) << advice;
        EXPECT_EQ(cmds[2], "systemctl --user restart pipewire pipewire-pulse wireplumber");
        EXPECT_EQ(cmds[3], "pw-metadata -n settings 0 clock.force-rate 48000");
        EXPECT_EQ(cmds[4], "pw-metadata -n settings 0 clock.force-quantum 2048");
        ASSERT_TRUE(run_file_commands(cmds, home)) << advice;
        EXPECT_EQ(read_text(root_ + "/" + c.dropInFolder + "/corvane.conf"),
                  read_text(data + "/pipewire/corvane-48000.conf"))
            << advice;
    }
}

TEST_F(Advice, ARateWithoutADropInGetsTheSettingsAlone) {
    const std::string data = data_dir("share");
    const std::string advice = server_advice(AudioServer::PipeWire, 96000, data);
    EXPECT_EQ(commands(advice), (std::vector<std::string>{"pw-metadata -n settings 0 clock.force-rate 96000",
                                                          "pw-metadata -n settings 0 clock.force-quantum 2048"}))
        << advice;
    EXPECT_EQ(advice.find("corvane.conf"), std::string::npos) << advice;
    EXPECT_EQ(commands(server_advice(AudioServer::PipeWire, 48000, root_ + "/none")).size(), 2u);
}

TEST(DropIns, EachPinsItsRateAndPeriodsOf2048) {
    const std::string dir = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/")) + "/docs/pipewire";
    for (int rate : {44100, 48000}) {
        const std::string text = read_text(dir + "/corvane-" + std::to_string(rate) + ".conf");
        SCOPED_TRACE(rate);
        ASSERT_FALSE(text.empty());
        const std::string r = std::to_string(rate);
        for (const std::string& setting :
             {"default.clock.rate          = " + r, "default.clock.allowed-rates = [ " + r + " ]",
              std::string("default.clock.quantum       = 2048"), std::string("default.clock.min-quantum   = 2048"),
              std::string("default.clock.max-quantum   = 2048")})
            EXPECT_NE(text.find("\n    " + setting + "\n"), std::string::npos) << setting;
    }
}

}  // namespace
