// The program's links on a JACK graph (jackd, or PipeWire's JACK service).
// RtAudio is told not to link (RTAUDIO_JACK_DONT_CONNECT): on PipeWire it
// would take the program's own output for the default input device and link
// "RtApiJack:outport 0" to "RtApiJack:inport 0", so that every sound played
// in came back one period later and built up. The links are made here
// instead: the input from the capture port of the default device, the output
// to its playback port, never the output to the input.
#pragma once

#include <string>
#include <vector>

#include "server/jack_client.h"
#include "server/pipewire_defaults.h"

// The ports of RtAudio's JACK client when the server gave it the name it asks
// for ("RtApiJack": the first program on a server). Another program started
// beside it gets the name the server makes up ("RtApiJack-01" on jackd,
// "RtApiJack-46" on PipeWire) and ports under that name (jack_client.h).
inline constexpr const char* kJackInport = "RtApiJack:inport 0";
inline constexpr const char* kJackOutport = "RtApiJack:outport 0";

// One audio port of the graph as JACK lists it.
struct JackPortInfo {
    std::string name;                  // "client:port"
    std::vector<std::string> aliases;  // PipeWire's JACK gives "Node description:port" here
    bool output = false;               // sends audio (JackPortIsOutput)
    bool physical = false;             // JackPortIsPhysical
};

// Empty: leave that port unlinked.
struct JackLinkChoice {
    std::string capture;   // to link to the program's inport
    std::string playback;  // to link from its outport
};

// The choice, from the ports in the order JACK lists them. On jackd
// (pipewire null) the first physical capture and playback ports, as RtAudio
// picks them there (system:capture_1, system:playback_1). On PipeWire the
// first port of the default source and of the default sink that the graph
// holds (by name or alias); no capture port when the default source is the
// default sink's monitor. The ports of ownClient (the program's own) are
// never chosen.
JackLinkChoice choose_jack_links(const std::vector<JackPortInfo>& ports, const PipeWireDefaults* pipewire,
                                 const std::string& ownClient = kRtAudioJackClient);

// Makes the chosen links of the program's own two ports (RtAudio's, found
// by jack_own_client_name, whatever the server named its client) with a
// short-lived JACK client of its own, once the stream has started; links only
// those two ports, and only once. Says on standard error which port it could
// not link (or why it could not link at all); the program goes on either way.
void jack_links_connect();

// The JACK library in use is PipeWire's (its version string says so), not
// jackd's.
bool jack_on_pipewire();
