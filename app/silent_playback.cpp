/*
 * Turns the reason a recording has no sound into one message, with a remedy for a JACK rate or
 * period that does not fit. The rate is tested first, then the period, and anything else falls
 * through to the plain cause. One remedy repeats the user's own command line, so its arguments are
 * quoted for the shell before they are joined.
 */
#include "app/silent_playback.h"

#include "model/sfb_tables.h"

namespace {

// A path as a shell reads it back: bare when it holds nothing the shell
// treats specially, else in single quotes.
std::string shell_word(const std::string& s) {
    // An empty word is not bare: it comes out as '' and so still counts as an argument.
    bool bare = !s.empty();
    for (char c : s) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@' || c == '%';
        bare = bare && plain;
    }
    if (bare) return s;
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and reopens them: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::string shell_words(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + shell_word(w);
    return out;
}

std::string silent_playback_words(const SilentCause& cause, const std::string& name, int fileRate,
                                  const std::vector<std::string>& arguments) {
    const std::string silent = name + " plays without sound, paced by the clock.";
    const std::string file = std::to_string(fileRate);
    const std::string server = cause.pipewire ? "PipeWire's graph" : "The JACK server";
    // A 44100 Hz file on a 48000 Hz server is answered here; an unknown rate (0) or an equal one
    // goes on to the period test.
    if (cause.jack && cause.serverRate > 0 && cause.serverRate != fileRate) {
        const std::string runs = std::to_string(cause.serverRate);
        std::string words =
            server + " runs at " + runs + " Hz and the file is " + file + " Hz: " + silent + " To hear it, ";
        if (cause.pipewire)
            words += "run pw-metadata -n settings 0 clock.force-rate " + file +
                     " and pw-metadata -n settings 0 clock.force-quantum 2048 (0 for each undoes it)";
        else
            words += "restart jackd at " + file + " Hz (jackd -d alsa -r " + file + " -p 2048)";
        words += ", then open the file again";
        if (sample_rate_row(cause.serverRate) >= 0) words += "; or convert the file to " + runs + " Hz";
        return words + ".";
    }
    if (cause.jack && cause.granted > 0) {
        const std::string period = std::to_string(cause.granted);
        std::string words =
            server + " runs periods of " + period + " frames, and corvane needs 2048: " + silent + " To hear it, ";
        if (cause.pipewire)
            words += "start it as PIPEWIRE_QUANTUM=2048/" + file + " pw-jack corvane " + shell_words(arguments);
        else
            words += "run jack_bufsize 2048 (or restart jackd with -p 2048), then open the file again";
        return words + ".";
    }
    // Playback with --no-audio ends here too, with the option itself as the message.
    return cause.message + ": " + silent;
}
