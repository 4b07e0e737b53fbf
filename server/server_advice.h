// What to run when the audio server's rate or period does not suit the
// program, in commands to copy as they stand: on jackd its options; on
// PipeWire the drop-in that pins the graph (the installed file, the folder
// PipeWire reads it from and the restart that makes it read it) and the two
// settings that do the same until PipeWire restarts.
#pragma once

#include <string>

enum class AudioServer {
    Jackd,     // a JACK server of its own
    PipeWire,  // PipeWire's JACK service (pw-jack, or PipeWire's libjack)
    Other,     // PulseAudio, PipeWire's PulseAudio service, ALSA
};

// Which JACK server the program's JACK library serves: PipeWire's library
// names itself in its version string.
AudioServer jack_server();

// share/corvane of the prefix the running program is installed in (its own
// folder's ../share/corvane; the build copies the files there too).
std::string program_data_dir();

// The drop-in in dataDir that pins PipeWire's graph at `rate` Hz in periods
// of 2048 frames; "" when dataDir has none for that rate.
std::string pipewire_dropin(const std::string& dataDir, int rate);

// The folder PipeWire reads the user's drop-ins from, as a shell word:
// $XDG_CONFIG_HOME/pipewire/pipewire.conf.d when XDG_CONFIG_HOME is set,
// else ~/.config/pipewire/pipewire.conf.d.
std::string pipewire_dropin_folder();

// The advice for a stream at `rate` Hz, lines starting "corvane: " and
// indented commands, without a final newline; "" for Other, which converts
// any rate itself. The drop-in is named only when dataDir holds one for the
// rate.
std::string server_advice(AudioServer server, int rate, const std::string& dataDir);

// The same advice in a few words for the window, where it stands in the
// readout's place: the commands that put the server right (on PipeWire
// until it restarts: the drop-in is standard error's and the manual's);
// "" for Other.
std::string server_advice_brief(AudioServer server, int rate);
