// The record of the first failure of the running stream, filled by RtAudio's
// error callback, and its one report on the main thread.
#include "server/audio_watch.h"

#include <jack/jack.h>

#include <atomic>
#include <cstring>
#include <iostream>

#include "server/jack_client.h"

namespace {

constexpr size_t kTextSize = 400;  // longer texts of RtAudio are cut

// The record: the callback that claims it (Empty -> Writing) copies the text
// and publishes it (Ready); later errors only count.
enum : int { Empty, Writing, Ready };
std::atomic<int> g_state{Empty};
std::atomic<bool> g_watching{false};
std::atomic<bool> g_abortable{false};
std::atomic<bool> g_warningsFail{false};  // PulseAudio and JACK: a warning of the running stream is its end
char g_text[kTextSize];
AudioFailure g_kind = AudioFailure::None;  // written before Ready, read after

RtAudio* g_audio = nullptr;  // main thread
bool reported = false;       // main thread
std::string g_shown;         // main thread

}  // namespace

std::string audio_stopped_line(AudioFailure kind, const std::string& detail, unsigned int period) {
    switch (kind) {
    case AudioFailure::None: return "";
    case AudioFailure::StreamError:
        return "audio stopped: " + detail + " Start corvane again once the audio server runs.";
    case AudioFailure::ServerShutDown:
        return "audio stopped: the JACK server closed corvane's client (it stopped or restarted). Start corvane "
               "again once the server runs.";
    case AudioFailure::PeriodChanged:
        return "audio stopped: the JACK period changed from 2048 to " +
               (period ? std::to_string(period) : std::string("another number of")) +
               " frames, and corvane needs 2048. Set it back (jackd: jack_bufsize 2048; PipeWire: pw-metadata "
               "-n settings 0 clock.force-quantum 2048) and start corvane again.";
    }
    return "";
}

void audio_error_callback(RtAudioError::Type type, const std::string& errorText) {
    if (type == RtAudioError::WARNING && !g_warningsFail.load(std::memory_order_acquire)) {
        std::cerr << '\n' << errorText << "\n\n";
        return;
    }
    if (!g_watching.load(std::memory_order_acquire)) return;
    int expected = Empty;
    if (!g_state.compare_exchange_strong(expected, Writing, std::memory_order_acq_rel)) return;
    // RtAudio's JACK backend says so on every cycle at the wrong size.
    g_kind = errorText.find("buffer size has changed") != std::string::npos ? AudioFailure::PeriodChanged
                                                                            : AudioFailure::StreamError;
    const size_t n = errorText.size() < kTextSize - 1 ? errorText.size() : kTextSize - 1;
    std::memcpy(g_text, errorText.data(), n);
    g_text[n] = '\0';
    g_state.store(Ready, std::memory_order_release);
}

void audio_watch_begin(RtAudio& audio) {
    g_audio = &audio;
    const RtAudio::Api api = audio.getCurrentApi();
    // PulseAudio's stream thread retries a lost connection without pause
    // until the callback asks for the abort; JACK's stops calling.
    g_abortable.store(api == RtAudio::LINUX_PULSE, std::memory_order_release);
    g_warningsFail.store(api == RtAudio::LINUX_PULSE || api == RtAudio::UNIX_JACK, std::memory_order_release);
    g_watching.store(true, std::memory_order_release);
}

void audio_watch_end() { g_watching.store(false, std::memory_order_release); }

bool audio_watch_abort_requested() {
    return g_abortable.load(std::memory_order_relaxed) && g_state.load(std::memory_order_acquire) == Ready;
}

void audio_watch_poll() {
    if (reported || !g_watching.load(std::memory_order_acquire)) return;
    AudioFailure kind = AudioFailure::None;
    std::string detail;
    if (g_state.load(std::memory_order_acquire) == Ready) {
        kind = g_kind;
        detail = g_text;
    } else if (jack_own_client_shut_down()) {
        kind = AudioFailure::ServerShutDown;
    }
    if (kind == AudioFailure::None) return;
    reported = true;
    g_shown = audio_stopped_line(kind, detail, kind == AudioFailure::PeriodChanged ? jack_own_buffer_size() : 0);
    std::cerr << "corvane: " << g_shown << std::endl;
    const bool ended = kind == AudioFailure::ServerShutDown ||
                       (kind == AudioFailure::PeriodChanged && !std::strstr(jack_get_version_string(), "PipeWire"));
    if (ended && g_audio && g_audio->isStreamOpen()) g_audio->closeStream();
}

std::string audio_watch_error_text() {
    return g_state.load(std::memory_order_acquire) == Ready ? std::string(g_text) : std::string();
}

const std::string& audio_stopped_text() { return g_shown; }
