// Wrappers of libjack's jack_client_open, jack_on_shutdown and
// jack_client_close, defined in the program so that RtAudio's calls reach
// them first; each forwards to the library's function (the next definition
// of its name, libjack's or PipeWire's). Owns the pointer to RtAudio's client.
#include "server/jack_client.h"

#include <dlfcn.h>
#include <jack/jack.h>
#include <jack/session.h>

#include <atomic>
#include <cstdarg>
#include <cstring>

namespace {

std::atomic<jack_client_t*> g_own{nullptr};
std::atomic<bool> g_shutDown{false};

void own_shutdown(void* /*arg*/) { g_shutDown.store(true, std::memory_order_release); }

template <typename F>
F next_symbol(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

jack_client_t* jack_client_open(const char* client_name, jack_options_t options, jack_status_t* status, ...) {
    using Open = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
    static const Open real = next_symbol<Open>("jack_client_open");
    jack_client_t* client;
    if (options & JackServerName) {
        va_list ap;
        va_start(ap, status);
        const char* server = va_arg(ap, const char*);
        va_end(ap);
        client = real(client_name, options, status, server);
    } else {
        client = real(client_name, options, status);
    }
    // RtAudio opens the stream's client under this name (its probing
    // clients have others); the program's own link client has another too.
    if (client && client_name && std::strcmp(client_name, kRtAudioJackClient) == 0) {
        g_own.store(client, std::memory_order_release);
        g_shutDown.store(false, std::memory_order_release);
    }
    return client;
}

void jack_on_shutdown(jack_client_t* client, JackShutdownCallback callback, void* arg) {
    using OnShutdown = void (*)(jack_client_t*, JackShutdownCallback, void*);
    static const OnShutdown real = next_symbol<OnShutdown>("jack_on_shutdown");
    if (client && client == g_own.load(std::memory_order_acquire)) {
        real(client, own_shutdown, nullptr);
    } else {
        real(client, callback, arg);
    }
}

int jack_client_close(jack_client_t* client) {
    using Close = int (*)(jack_client_t*);
    static const Close real = next_symbol<Close>("jack_client_close");
    jack_client_t* own = client;
    g_own.compare_exchange_strong(own, nullptr, std::memory_order_acq_rel);
    return real(client);
}

}  // extern "C"

std::string jack_own_client_name(jack_client_t* viewer) {
    jack_client_t* c = g_own.load(std::memory_order_acquire);
    if (!c || !viewer) return "";
    std::string found;
    if (char* uuid = jack_client_get_uuid(c)) {
        if (char* name = jack_get_client_name_by_uuid(viewer, uuid)) {
            found = name;
            jack_free(name);
        }
        jack_free(uuid);
    }
    return found;
}

unsigned int jack_own_buffer_size() {
    jack_client_t* c = g_own.load(std::memory_order_acquire);
    return c ? static_cast<unsigned int>(jack_get_buffer_size(c)) : 0;
}

bool jack_own_client_shut_down() { return g_shutDown.load(std::memory_order_acquire); }
