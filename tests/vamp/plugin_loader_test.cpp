// Guards corvane:pam as a host sees it through the Vamp host SDK's
// PluginLoader (VAMP_PATH = the build's plugin folder only): the plugin's and
// outputs' descriptors at every rate and channel count, the refusal of a
// wrong block size, step, channel count or rate in initialise (with a line on
// standard error), and every feature of every output against the analysis
// core on the same samples, exactly: values (dB computed here in double),
// labels, and timestamps on the frames they describe, offset by the first
// block's time, the last frame only from getRemainingFeatures, and the same
// again after reset(); finite features on samples the model cannot take.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <vamp-hostsdk/PluginLoader.h>

#include "analysis/band_table.h"
#include "tests/vamp/vamp_oracle.h"

using Vamp::Plugin;
using Vamp::RealTime;
using Vamp::HostExt::PluginLoader;
using namespace vamp_oracle;

namespace {

const char* const kKey = "corvane:pam";
const char* const kOutputs[] = {"pe", "blocktype", "smr", "energy", "threshold", "shortblocks", "pelabels"};
constexpr int kOutputCount = 7;
constexpr int kFrameOutputs = 5;  // one feature per frame on the step grid
const char* const kTypeNames[] = {"normal", "start", "short", "stop"};
const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

std::unique_ptr<Plugin> load(float rate) {
    // The loader reads VAMP_PATH once, when it is first asked for.
    setenv("VAMP_PATH", CORVANE_VAMP_DIR, 1);
    std::unique_ptr<Plugin> p(PluginLoader::getInstance()->loadPlugin(kKey, rate, 0));
    if (!p) ADD_FAILURE() << "cannot load " << kKey << " from " << CORVANE_VAMP_DIR;
    return p;
}

TEST(PluginDescriptors, NamesSettingsAndParameter) {
    auto p = load(44100);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getIdentifier(), "pam");
    EXPECT_EQ(p->getName(), "Corvane Psychoacoustic Model");
    EXPECT_EQ(p->getMaker(), "Corvane");
    EXPECT_FALSE(p->getDescription().empty());
    EXPECT_FALSE(p->getCopyright().empty());
    EXPECT_EQ(p->getPluginVersion(), 1);
    EXPECT_EQ(p->getInputDomain(), Plugin::TimeDomain);
    EXPECT_EQ(p->getPreferredBlockSize(), 2048u);
    EXPECT_EQ(p->getPreferredStepSize(), 1024u);
    EXPECT_EQ(p->getMinChannelCount(), 1u);
    EXPECT_EQ(p->getMaxChannelCount(), 2u);
    EXPECT_EQ(PluginLoader::getInstance()->getPluginCategory(kKey),
              (PluginLoader::PluginCategoryHierarchy{"Low Level Features"}));

    const auto params = p->getParameterDescriptors();
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].identifier, "window");
    EXPECT_EQ(params[0].minValue, 0);
    EXPECT_EQ(params[0].maxValue, 3);
    EXPECT_EQ(params[0].defaultValue, 0);
    EXPECT_TRUE(params[0].isQuantized);
    EXPECT_EQ(params[0].quantizeStep, 1);
    EXPECT_EQ(params[0].valueNames, (std::vector<std::string>{"Hann", "Hamming", "Blackman", "Rectangular"}));
    EXPECT_EQ(p->getParameter("window"), 0);
    p->setParameter("window", 2);
    EXPECT_EQ(p->getParameter("window"), 2);
}

// Bins and rates of the outputs, before initialise (one channel, the
// preferred step) and after it (the host's channels and step).
struct Shape {
    size_t channels, step;
    bool initialised;
};

void expect_outputs(Plugin& p, int rate, const Shape& s) {
    const auto bands = long_band_table(rate);
    const auto outs = p.getOutputDescriptors();
    ASSERT_EQ(outs.size(), static_cast<size_t>(kOutputCount));
    std::vector<std::string> channelNames, bandNames;
    for (size_t c = 0; c < s.channels; ++c) {
        channelNames.push_back("Channel " + std::to_string(c + 1));
        for (const auto& b : bands)
            bandNames.push_back(s.channels == 1 ? band_label(b) : "Ch " + std::to_string(c + 1) + ": " + band_label(b));
    }
    for (size_t o = 0; o < outs.size(); ++o) {
        const auto& d = outs[o];
        if (o >= kFrameOutputs) break;
        SCOPED_TRACE(d.identifier);
        EXPECT_EQ(d.identifier, kOutputs[o]);
        EXPECT_FALSE(d.name.empty());
        EXPECT_FALSE(d.description.empty());
        EXPECT_TRUE(d.hasFixedBinCount);
        EXPECT_EQ(d.sampleType, Plugin::OutputDescriptor::FixedSampleRate);
        EXPECT_EQ(d.sampleRate, static_cast<float>(rate) / static_cast<float>(s.step));
        EXPECT_FALSE(d.hasDuration);
        const bool perChannel = o < 2;
        EXPECT_EQ(d.binCount, perChannel ? s.channels : s.channels * bands.size());
        EXPECT_EQ(d.binNames, perChannel ? channelNames : bandNames);
    }
    EXPECT_EQ(outs[0].unit, "bits");
    EXPECT_EQ(outs[1].unit, "");
    EXPECT_TRUE(outs[1].hasKnownExtents && outs[1].isQuantized);
    EXPECT_EQ(outs[1].minValue, 0);
    EXPECT_EQ(outs[1].maxValue, 3);
    EXPECT_EQ(outs[1].quantizeStep, 1);
    EXPECT_TRUE(outs[2].hasKnownExtents);
    EXPECT_EQ(outs[2].minValue, 0);
    EXPECT_EQ(outs[2].maxValue, 60);
    for (int o = 2; o < 5; ++o) EXPECT_EQ(outs[o].unit, "dB");
    EXPECT_NE(outs[3].description.find("-200 dB"), std::string::npos);

    // The label-track outputs: variable rate, at most one bin, whatever the
    // channels (what Audacity takes).
    for (int o = kFrameOutputs; o < kOutputCount; ++o) {
        const auto& d = outs[o];
        SCOPED_TRACE(d.identifier);
        EXPECT_EQ(d.identifier, kOutputs[o]);
        EXPECT_FALSE(d.name.empty());
        EXPECT_FALSE(d.description.empty());
        EXPECT_EQ(d.sampleType, Plugin::OutputDescriptor::VariableSampleRate);
        EXPECT_EQ(d.sampleRate, static_cast<float>(rate));
        EXPECT_TRUE(d.hasFixedBinCount);
    }
    EXPECT_EQ(outs[5].binCount, 0u);
    EXPECT_TRUE(outs[5].hasDuration);
    EXPECT_EQ(outs[6].binCount, 1u);
    EXPECT_FALSE(outs[6].hasDuration);
    EXPECT_EQ(outs[6].unit, "bits");
}

TEST(PluginDescriptors, OutputsAtEveryRateAndChannelCount) {
    for (int rate : kRates) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        for (const Shape& s : {Shape{1, 1024, false}, Shape{1, 300, true}, Shape{2, 2048, true}}) {
            auto p = load(static_cast<float>(rate));
            ASSERT_TRUE(p);
            if (s.initialised) {
                ASSERT_TRUE(p->initialise(s.channels, s.step, 2048));
            }
            expect_outputs(*p, rate, s);
        }
    }
    // The examples the bin names follow.
    const auto names = load(44100)->getOutputDescriptors()[2].binNames;
    ASSERT_EQ(names.size(), 49u);
    EXPECT_EQ(names.front(), "0-86 Hz");
    EXPECT_EQ(names.back(), "19983-22050 Hz");
}

struct Refusal {
    const char* name;
    float rate;
    size_t channels, step, block;
    const char* says;  // in the line on standard error
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.says; }

class PluginRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(PluginRefuses, WithALineOnStandardError) {
    const Refusal& r = GetParam();
    auto p = load(r.rate);
    ASSERT_TRUE(p);
    testing::internal::CaptureStderr();
    const bool ok = p->initialise(r.channels, r.step, r.block);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find(r.says), std::string::npos) << err;
    EXPECT_EQ(err.rfind("corvane:pam: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

INSTANTIATE_TEST_SUITE_P(Settings, PluginRefuses,
                         ::testing::Values(Refusal{"Block1024", 44100, 1, 1024, 1024, "block size 1024"},
                                           Refusal{"Block4096", 44100, 1, 1024, 4096, "block size 4096"},
                                           Refusal{"Rate44000", 44000, 1, 1024, 2048,
                                                   "sampling rate 44000 Hz is not supported; "
                                                   "supported rates (Hz): 96000, 88200"},
                                           Refusal{"FractionalRate", 44100.5f, 1, 1024, 2048,
                                                   "sampling rate 44100.5 Hz"},
                                           Refusal{"Step0", 44100, 1, 0, 2048, "step size 0"},
                                           Refusal{"Step2049", 44100, 1, 2049, 2048, "step size 2049"},
                                           Refusal{"ThreeChannels", 44100, 3, 1024, 2048, "3 channels"}),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

// What a host collects: every feature of every output, and the ones that
// came from getRemainingFeatures.
struct Collected {
    std::vector<Plugin::Feature> out[kOutputCount];
    Plugin::FeatureSet remaining;
    size_t firstCallFeatures = 0;
};

void append(Collected& got, const Plugin::FeatureSet& fs) {
    for (const auto& [o, list] : fs) {
        ASSERT_GE(o, 0);
        ASSERT_LT(o, kOutputCount);
        got.out[o].insert(got.out[o].end(), list.begin(), list.end());
    }
}

// A host's loop: block k starts at k * step, for every start below the
// length, zero-padded past the end, stamped origin + start / rate.
Collected run_plugin(Plugin& p, const std::vector<std::vector<float>>& chans, int rate, int step, RealTime origin) {
    Collected got;
    const int64_t n = static_cast<int64_t>(chans[0].size());
    std::vector<std::vector<float>> block(chans.size(), std::vector<float>(2048));
    std::vector<const float*> ptr;
    for (auto& b : block) ptr.push_back(b.data());
    for (int64_t start = 0; start < n; start += step) {
        for (size_t c = 0; c < chans.size(); ++c)
            for (int64_t i = 0; i < 2048; ++i) block[c][i] = start + i < n ? chans[c][start + i] : 0.0f;
        const auto fs = p.process(ptr.data(), origin + RealTime::frame2RealTime(start, rate));
        if (start == 0) {
            for (const auto& [o, list] : fs) got.firstCallFeatures += list.size();
        }
        append(got, fs);
    }
    got.remaining = p.getRemainingFeatures();
    append(got, got.remaining);
    return got;
}

void expect_features(const Collected& got, const std::vector<CoreFrame>& core, int channels, int rate, int step,
                     RealTime origin) {
    EXPECT_EQ(got.firstCallFeatures, 0u);
    // The last frame, and only it, comes from getRemainingFeatures, and so
    // does a run of short frames that the last frame ends or belongs to.
    const size_t n = core.size();
    const bool regionLast = core[n - 1].type[0] == 2 || (n > 1 && core[n - 2].type[0] == 2);
    ASSERT_EQ(got.remaining.size(), regionLast ? 7u : 6u);
    for (const auto& [o, list] : got.remaining) {
        ASSERT_EQ(list.size(), 1u);
        if (o != 5) {
            EXPECT_EQ(list[0].timestamp, origin + RealTime::frame2RealTime(core.back().start, rate));
        }
    }
    for (int o = 0; o < kFrameOutputs; ++o) ASSERT_EQ(got.out[o].size(), core.size()) << kOutputs[o];
    ASSERT_EQ(got.out[6].size(), core.size());

    // Short blocks: one region per run of short frames, from its first
    // frame's start for run length x step.
    std::vector<std::pair<int64_t, int64_t>> runs;  // first start, frames
    for (size_t k = 0; k < core.size(); ++k) {
        if (core[k].type[0] != 2) continue;
        if (k == 0 || core[k - 1].type[0] != 2) runs.push_back({core[k].start, 0});
        ++runs.back().second;
    }
    ASSERT_EQ(got.out[5].size(), runs.size());
    EXPECT_GE(runs.size(), 1u);
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& region = got.out[5][i];
        EXPECT_TRUE(region.hasTimestamp && region.hasDuration);
        EXPECT_EQ(region.timestamp, origin + RealTime::frame2RealTime(runs[i].first, rate)) << "run " << i;
        EXPECT_EQ(region.duration, RealTime::frame2RealTime(runs[i].second * step, rate)) << "run " << i;
        EXPECT_EQ(region.label, "short");
        EXPECT_TRUE(region.values.empty());
    }

    const size_t bands = core[0].energy[0].size();
    for (size_t k = 0; k < core.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const CoreFrame& f = core[k];
        ASSERT_EQ(f.start, static_cast<int64_t>(k) * step);
        for (int o = 0; o < kFrameOutputs; ++o) {
            const auto& feature = got.out[o][k];
            EXPECT_TRUE(feature.hasTimestamp);
            EXPECT_EQ(feature.timestamp, origin + RealTime::frame2RealTime(f.start, rate)) << kOutputs[o];
            EXPECT_FALSE(feature.hasDuration);
            ASSERT_EQ(feature.values.size(), o < 2 ? channels : channels * bands) << kOutputs[o];
        }
        EXPECT_EQ(got.out[1][k].label, kTypeNames[f.type[0]]);
        const auto& peLabel = got.out[6][k];
        const float bits = channels == 1 ? f.pe[0] : f.pe[0] + f.pe[1];
        EXPECT_TRUE(peLabel.hasTimestamp);
        EXPECT_EQ(peLabel.timestamp, origin + RealTime::frame2RealTime(f.start, rate));
        EXPECT_FALSE(peLabel.hasDuration);
        ASSERT_EQ(peLabel.values.size(), 1u);
        EXPECT_EQ(peLabel.values[0], bits);
        EXPECT_EQ(peLabel.label, std::to_string(static_cast<long>(std::floor(bits + 0.5f))));
        for (int c = 0; c < channels; ++c) {
            EXPECT_EQ(got.out[0][k].values[c], f.pe[c]);
            EXPECT_EQ(got.out[1][k].values[c], static_cast<float>(f.type[c]));
            for (size_t b = 0; b < bands; ++b) {
                const size_t bin = c * bands + b;
                EXPECT_EQ(got.out[2][k].values[bin], db_of_smr(f.ratio[c][b])) << "band " << b;
                EXPECT_EQ(got.out[3][k].values[bin], db_of_power(f.energy[c][b])) << "band " << b;
                EXPECT_EQ(got.out[4][k].values[bin], db_of_power(f.threshold[c][b])) << "band " << b;
            }
        }
    }
}

struct HostRun {
    int rate, channels, step, window;
    double seconds;
    RealTime origin;  // the first block's time (a host analysing a selection)
};

void PrintTo(const HostRun& r, std::ostream* os) {
    *os << r.rate << " Hz, " << r.channels << " ch, step " << r.step << ", window " << r.window << ", " << r.seconds
        << " s from " << r.origin.toText();
}

class PluginAgainstCore : public ::testing::TestWithParam<HostRun> {};

TEST_P(PluginAgainstCore, EveryFeatureOnItsFrame) {
    const HostRun& r = GetParam();
    const int64_t n = static_cast<int64_t>(r.seconds * r.rate);
    std::vector<std::vector<float>> chans;
    for (int c = 0; c < r.channels; ++c) chans.push_back(test_signal(n, r.rate, c));
    const auto core = core_frames({r.rate, r.channels, r.step, r.window}, chans);
    ASSERT_EQ(core.size(), static_cast<size_t>((n + r.step - 1) / r.step));

    // The signal reaches what the outputs must carry: zero energies, short
    // blocks and masked bands.
    bool zero = false, shortBlock = false, smr0 = false;
    for (const auto& f : core) {
        shortBlock |= f.type[0] == 2;
        for (size_t b = 0; b < f.energy[0].size(); ++b) {
            zero |= f.energy[0][b] == 0.0f;
            smr0 |= f.ratio[0][b] == 1.0f;
        }
    }
    EXPECT_TRUE(zero);
    EXPECT_TRUE(shortBlock);
    EXPECT_TRUE(smr0);

    auto p = load(static_cast<float>(r.rate));
    ASSERT_TRUE(p);
    p->setParameter("window", static_cast<float>(r.window));
    ASSERT_TRUE(p->initialise(r.channels, r.step, 2048));
    {
        SCOPED_TRACE("first run");
        expect_features(run_plugin(*p, chans, r.rate, r.step, r.origin), core, r.channels, r.rate, r.step, r.origin);
    }
    p->reset();
    {
        SCOPED_TRACE("after reset, from time 0");
        expect_features(run_plugin(*p, chans, r.rate, r.step, RealTime::zeroTime), core, r.channels, r.rate, r.step,
                        RealTime::zeroTime);
    }
}

// Samples the model cannot take (NaN, the infinities, 1e17, 2^31) reach the
// plugin as a host reads them from a float file: every feature is finite and
// is the core's on the signal with 0 in their place.
TEST(PluginAgainstCore, SamplesTheModelCannotTakeGiveFiniteFeatures) {
    const int rate = 44100, step = 1024;
    const int64_t n = rate;
    std::vector<std::vector<float>> chans = {test_signal(n, rate, 0), test_signal(n, rate, 1)};
    auto zeroed = chans;
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        int channel;
        int64_t at;
        float value;
    } bad[] = {{0, 15000, std::numeric_limits<float>::quiet_NaN()},
               {1, 15001, inf},
               {0, 22050, -inf},
               {1, 30000, 1e17f},
               {0, 40000, 0x1p31f}};
    for (const auto& b : bad) {
        chans[b.channel][b.at] = b.value;
        zeroed[b.channel][b.at] = 0.0f;
    }
    auto p = load(static_cast<float>(rate));
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->initialise(2, step, 2048));
    const Collected got = run_plugin(*p, chans, rate, step, RealTime::zeroTime);
    expect_features(got, core_frames({rate, 2, step, 0}, zeroed), 2, rate, step, RealTime::zeroTime);
    for (int o = 0; o < 5; ++o)
        for (const auto& feature : got.out[o])
            for (float v : feature.values)
                ASSERT_TRUE(std::isfinite(v)) << kOutputs[o] << " at " << feature.timestamp.toText();
}

INSTANTIATE_TEST_SUITE_P(Hosts, PluginAgainstCore,
                         ::testing::Values(HostRun{44100, 1, 1024, 0, 1.3, RealTime::zeroTime},
                                           HostRun{48000, 1, 700, 1, 1.0, RealTime(3, 500000000)},
                                           HostRun{44100, 2, 1024, 2, 1.1, RealTime(0, 250000000)},
                                           HostRun{48000, 2, 441, 3, 0.8, RealTime::zeroTime},
                                           HostRun{8000, 1, 2048, 0, 2.5, RealTime::zeroTime}),
                         [](const ::testing::TestParamInfo<HostRun>& i) {
                             const HostRun& r = i.param;
                             return "Rate" + std::to_string(r.rate) + (r.channels == 1 ? "Mono" : "Stereo") + "Step" +
                                    std::to_string(r.step) + "Window" + std::to_string(r.window);
                         });

}  // namespace
