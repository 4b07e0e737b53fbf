// Choosing and making the program's JACK links. Runs on the main thread
// after the stream has started; the audio callback is not involved.
#include "server/jack_links.h"

#include <jack/jack.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace {

// Port names pass from list_ports, a snapshot of the graph, through choose_jack_links, which works
// on plain data and calls no server, to jack_links_connect, which makes the links. An empty name
// means "no port" all the way from the choosing functions to the final messages. A port is the
// program's own only if a colon directly follows the client name, so "RtApiJack-46:outport 0" is
// not taken for a port of "RtApiJack".
bool is_own(const std::string& name, const std::string& ownClient) {
    return name.size() > ownClient.size() && name.compare(0, ownClient.size(), ownClient) == 0 &&
           name[ownClient.size()] == ':';
}

// PipeWire's defaults arrive as port aliases, so comparing the primary name alone would miss them.
bool known_as(const JackPortInfo& p, const std::string& name) {
    if (p.name == name) return true;
    for (const std::string& a : p.aliases)
        if (a == name) return true;
    return false;
}

// The first of the wanted names that a port of the given direction carries.
std::string first_present(const std::vector<JackPortInfo>& ports, const std::vector<std::string>& wanted, bool output,
                          const std::string& own) {
    // The wanted names are the outer loop, so their order decides and not the graph's: if FL is
    // wanted before FR, FL wins even where JACK lists FR first. An alias match still returns the
    // primary name.
    for (const std::string& w : wanted)
        for (const JackPortInfo& p : ports)
            if (p.output == output && !is_own(p.name, own) && known_as(p, w)) return p.name;
    return "";
}

std::string first_physical(const std::vector<JackPortInfo>& ports, bool output, const std::string& own) {
    for (const JackPortInfo& p : ports)
        if (p.output == output && p.physical && !is_own(p.name, own)) return p.name;
    return "";
}

std::vector<JackPortInfo> list_ports(jack_client_t* client) {
    std::vector<JackPortInfo> out;
    // No name pattern and no flags: audio ports of both directions, MIDI left out. A null result
    // means no port matched.
    const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0);
    if (!names) return out;
    // jack_port_get_aliases writes into buffers of the caller, each at least jack_port_name_size()
    // long. Both are reused for the next port, so the aliases are copied out.
    std::vector<char> a1(static_cast<size_t>(jack_port_name_size()) + 1), a2(a1.size());
    for (size_t i = 0; names[i]; ++i) {
        jack_port_t* port = jack_port_by_name(client, names[i]);
        // A port can vanish between the listing and this lookup.
        if (!port) continue;
        JackPortInfo p;
        p.name = names[i];
        int flags = jack_port_flags(port);
        p.output = (flags & JackPortIsOutput) != 0;
        p.physical = (flags & JackPortIsPhysical) != 0;
        char* aliases[2] = {a1.data(), a2.data()};
        int n = jack_port_get_aliases(port, aliases);
        for (int k = 0; k < n && k < 2; ++k) p.aliases.emplace_back(aliases[k]);
        out.push_back(std::move(p));
    }
    jack_free(names);
    return out;
}

}  // namespace

JackLinkChoice choose_jack_links(const std::vector<JackPortInfo>& ports, const PipeWireDefaults* pipewire,
                                 const std::string& ownClient) {
    JackLinkChoice c;
    if (pipewire) {
        // With the monitor as source, capture stays empty, and jack_links_connect reports the
        // inport as unlinked.
        if (!pipewire->sourceIsSink) c.capture = first_present(ports, pipewire->sourcePorts, true, ownClient);
        c.playback = first_present(ports, pipewire->sinkPorts, false, ownClient);
    } else {
        c.capture = first_physical(ports, true, ownClient);
        c.playback = first_physical(ports, false, ownClient);
    }
    return c;
}

void jack_links_connect() {
    // The pid keeps the name apart from another program's link client: jackd
    // names a client's socket after the client alone.
    const std::string name = "corvane-links-" + std::to_string(getpid());
    jack_status_t status;
    // JackNoStartServer makes this fail instead of launching a server.
    jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client) {
        std::cerr << "corvane: cannot open a JACK client to link " << kJackInport << " and " << kJackOutport
                  << "; connect them with jack_connect or a patchbay." << std::endl;
        return;
    }
    std::string ownClient = jack_own_client_name(client);
    if (ownClient.empty()) ownClient = kRtAudioJackClient;
    const std::string inport = ownClient + ":inport 0", outport = ownClient + ":outport 0";
    std::optional<PipeWireDefaults> pipewire;
    const bool onPipeWire = jack_on_pipewire();
    if (onPipeWire) {
        pipewire = pipewire_defaults(2.0);
        if (!pipewire) std::cerr << "corvane: PipeWire did not say which devices are the defaults." << std::endl;
    }
    JackLinkChoice choice{};
    // On PipeWire without known defaults the choice stays empty; passing null here would apply
    // jackd's rule of the first physical port.
    if (!onPipeWire || pipewire)
        choice = choose_jack_links(list_ports(client), pipewire ? &*pipewire : nullptr, ownClient);

    auto link = [&](const std::string& from, const std::string& to) {
        int rc = jack_connect(client, from.c_str(), to.c_str());
        // EEXIST means the link is there already, which is as good as making it.
        return rc == 0 || rc == EEXIST;
    };
    // The empty test comes first, so jack_connect is not called without a target.
    if (choice.playback.empty() || !link(outport, choice.playback))
        std::cerr << "corvane: " << outport << " is not linked to a playback port"
                  << (choice.playback.empty() ? "" : " (" + choice.playback + " refused)")
                  << "; connect it with jack_connect or a patchbay." << std::endl;
    if (choice.capture.empty() || !link(choice.capture, inport))
        std::cerr << "corvane: " << inport << " is not linked to a capture port"
                  << (choice.capture.empty() ? "" : " (" + choice.capture + " refused)")
                  << "; connect it with jack_connect or a patchbay." << std::endl;
    // The links join ports of other clients, so they outlast this one.
    jack_client_close(client);
}

bool jack_on_pipewire() { return std::strstr(jack_get_version_string(), "PipeWire") != nullptr; }
