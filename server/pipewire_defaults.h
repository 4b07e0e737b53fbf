// The default devices of a PipeWire session, as its JACK service names
// their ports: asked of the PipeWire server directly, since PipeWire's JACK
// library does not say which source and sink are the defaults.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct PipeWireDefaults {
    // Port aliases ("Null Source:capture_MONO", "Null Sink:playback_FL"), in
    // channel order: the default source's output ports and the default
    // sink's input ports. Empty when there is no such default.
    std::vector<std::string> sourcePorts;
    std::vector<std::string> sinkPorts;
    // The default source is the default sink itself (its monitor): listening
    // there while playing into it would feed the output back to the input.
    bool sourceIsSink = false;
};

// Connects to the PipeWire server that PipeWire's JACK library uses
// (PIPEWIRE_REMOTE, else pipewire-0 in XDG_RUNTIME_DIR), reads the session
// manager's "default" metadata and the nodes' ports, and disconnects. Loads no
// configuration file and no real-time module: the program's threads are left
// as they are. Nothing when the server cannot be reached or does not answer
// within timeoutSeconds.
std::optional<PipeWireDefaults> pipewire_defaults(double timeoutSeconds);
