// Guards the choice of the program's JACK links: on jackd the first physical
// capture and playback ports, on PipeWire the default source's and sink's
// ports (found by alias too); never the program's own output for its input,
// nor a sink's monitor or another client's output in place of a missing
// capture port. The links on real servers are the end-to-end tests' part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/jack_links.h"

namespace {

JackPortInfo out(const std::string& name, bool physical = false, std::vector<std::string> aliases = {}) {
    return {name, std::move(aliases), true, physical};
}
JackPortInfo in(const std::string& name, bool physical = false, std::vector<std::string> aliases = {}) {
    return {name, std::move(aliases), false, physical};
}

// jackd with the dummy or an ALSA driver, the program's ports registered.
const std::vector<JackPortInfo> kJackd = {
    out("system:capture_1", true),
    out("system:capture_2", true),
    in("system:playback_1", true),
    in("system:playback_2", true),
    out(kJackOutport),
    in(kJackInport),
};

// PipeWire's JACK service as it lists a null sink and a null source: the
// program's output first, the sink's monitor, and the source's own input
// marked physical (its capture port is not).
std::vector<JackPortInfo> pipewire_ports() {
    return {out(kJackOutport),
            in("Null Sink:playback_MONO", true, {"Null Sink:playback_0", "Null Sink:playback_MONO"}),
            out("Null Sink:monitor_MONO", false, {"Null Sink:monitor_0", "Null Sink:monitor_MONO"}),
            in("Null Source:input_MONO", true, {"Null Source:input_0", "Null Source:input_MONO"}),
            out("Null Source:capture_MONO", false, {"Null Source:capture_0", "Null Source:capture_MONO"}),
            in(kJackInport),
            in("Mic:input_MONO", true),
            out("Mic:capture_FL", false),
            out("Mic:capture_FR", false)};
}

TEST(JackLinks, JackdLinksTheFirstPhysicalPortsAsRtAudioDid) {
    JackLinkChoice c = choose_jack_links(kJackd, nullptr);
    EXPECT_EQ(c.capture, "system:capture_1");
    EXPECT_EQ(c.playback, "system:playback_1");

    // A server without capture ports: the input stays unlinked.
    std::vector<JackPortInfo> noCapture = {in("system:playback_1", true), out(kJackOutport), in(kJackInport)};
    c = choose_jack_links(noCapture, nullptr);
    EXPECT_EQ(c.capture, "");
    EXPECT_EQ(c.playback, "system:playback_1");
}

TEST(JackLinks, PipeWireLinksTheDefaultSourceAndSink) {
    struct Case {
        const char* name;
        PipeWireDefaults defaults;
        std::string capture, playback;
    };
    const Case cases[] = {
        {"null source and sink",
         {{"Null Source:capture_MONO"}, {"Null Sink:playback_MONO"}, false},
         "Null Source:capture_MONO",
         "Null Sink:playback_MONO"},
        {"a stereo source: its first channel",
         {{"Mic:capture_FL", "Mic:capture_FR"}, {"Null Sink:playback_MONO"}, false},
         "Mic:capture_FL",
         "Null Sink:playback_MONO"},
        {"named by the JACK alias",
         {{"Null Source:capture_0"}, {"Null Sink:playback_0"}, false},
         "Null Source:capture_MONO",
         "Null Sink:playback_MONO"},
        {"no default source", {{}, {"Null Sink:playback_MONO"}, false}, "", "Null Sink:playback_MONO"},
        {"default source gone from the graph",
         {{"USB Mic:capture_MONO"}, {"Null Sink:playback_MONO"}, false},
         "",
         "Null Sink:playback_MONO"},
        {"default source is the sink's monitor",
         {{"Null Sink:monitor_MONO"}, {"Null Sink:playback_MONO"}, true},
         "",
         "Null Sink:playback_MONO"},
        {"own ports named as defaults", {{kJackOutport}, {kJackInport}, false}, "", ""},
        {"a playback port named as the source",
         {{"Null Sink:playback_MONO"}, {"Null Source:capture_MONO"}, false},
         "",
         ""},
    };
    const std::vector<JackPortInfo> ports = pipewire_ports();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JackLinkChoice got = choose_jack_links(ports, &c.defaults);
        EXPECT_EQ(got.capture, c.capture);
        EXPECT_EQ(got.playback, c.playback);
    }
}

}  // namespace
