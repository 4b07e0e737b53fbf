// The advice's commands, each a line a shell runs as it stands.
#include "server/server_advice.h"

#include <jack/jack.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Builds the text that tells the user how to bring the audio server to the rate and period the
// program needs. The server kind picks the wording; for PipeWire, server_advice adds a lasting
// setup when pipewire_dropin finds a readable file for the rate, and otherwise gives only the
// commands that hold until a restart. Paths go through shell_word before they enter a command.
constexpr int kPeriod = 2048;  // the live stream's block, which the model and the history assume

// s as one shell word: as it is when it holds nothing a shell would read,
// else in single quotes.
std::string shell_word(const std::string& s) {
    // An empty string has to be quoted as '', or the word would disappear from the command.
    bool plain = !s.empty();
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+=:,@%", c))) plain = false;
    if (plain) return s;
    std::string q = "'";
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting reopened: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace

// Judges by the JACK library's version string alone, so Other is not a result here; a null string
// counts as jackd.
AudioServer jack_server() {
    const char* version = jack_get_version_string();
    return version && std::strstr(version, "PipeWire") ? AudioServer::PipeWire : AudioServer::Jackd;
}

std::string program_data_dir() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    // readlink writes no terminating zero, so the length comes from n.
    std::string dir(exe, static_cast<size_t>(n));
    // Keeps the last slash: /usr/bin/corvane becomes /usr/bin/, and the result
    // /usr/bin/../share/corvane.
    dir.erase(dir.rfind('/') + 1);
    return dir + "../share/corvane";
}

std::string pipewire_dropin(const std::string& dataDir, int rate) {
    if (dataDir.empty()) return "";
    std::string path = dataDir + "/pipewire/corvane-" + std::to_string(rate) + ".conf";
    if (!readable(path)) return "";
    // The folder's name without the "bin/.." of the way it was found.
    char* real = realpath(path.c_str(), nullptr);
    // If realpath fails, the unresolved path is still usable and is returned.
    if (real) {
        path = real;
        std::free(real);
    }
    return path;
}

std::string pipewire_dropin_folder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The XDG rules count only an absolute path; a relative or empty value falls through to the
    // default.
    if (config && config[0] == '/') return shell_word(std::string(config) + "/pipewire/pipewire.conf.d");
    // Kept out of shell_word: quoted, the tilde would not expand and would name a folder called
    // "~".
    return "~/.config/pipewire/pipewire.conf.d";
}

std::string server_advice(AudioServer server, int rate, const std::string& dataDir) {
    const std::string r = std::to_string(rate), p = std::to_string(kPeriod);
    switch (server) {
    case AudioServer::Jackd:
        return "corvane: corvane needs the JACK server at " + r + " Hz with periods of " + p +
               " frames. Start jackd with -r " + r + " -p " + p + " (for example jackd -d alsa -r " + r + " -p " + p +
               "), then start corvane again.";
    case AudioServer::Other: return "";  // they convert from and to the rate the stream asked for
    case AudioServer::PipeWire: break;
    }
    std::string advice = "corvane: corvane needs PipeWire at " + r + " Hz in periods of " + p + " frames. ";
    const std::string dropin = pipewire_dropin(dataDir, rate);
    if (!dropin.empty()) {
        const std::string folder = pipewire_dropin_folder();
        advice +=
            "For good, run\n"
            "    mkdir -p " +
            folder + "\n    cp " + shell_word(dropin) + " " + folder +
            "/corvane.conf\n"
            "    systemctl --user restart pipewire pipewire-pulse wireplumber\n"
            "or, until PipeWire restarts, run\n";
    } else {
        advice += "Until PipeWire restarts, run\n";
    }
    return advice + "    pw-metadata -n settings 0 clock.force-rate " + r +
           "\n"
           "    pw-metadata -n settings 0 clock.force-quantum " +
           p + "\nthen start corvane again.";
}

// Takes no data directory, so for PipeWire it gives only the commands that last until a restart.
std::string server_advice_brief(AudioServer server, int rate) {
    const std::string r = std::to_string(rate), p = std::to_string(kPeriod);
    switch (server) {
    case AudioServer::Jackd: return "Start jackd with -r " + r + " -p " + p + ", then start corvane again.";
    case AudioServer::Other: return "";
    case AudioServer::PipeWire: break;
    }
    return "Run pw-metadata -n settings 0 clock.force-rate " + r +
           " and pw-metadata -n settings 0 clock.force-quantum " + p + ", then start corvane again.";
}
