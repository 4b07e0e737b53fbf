// jack_tap: a JACK client that plays a test signal into one port and records
// what another port sends back, sample for sample (JACK floats, no resampling).
//
// Usage: jack_tap [-s server] [-n name] [-o dest] [-i source] [-r rec.f32]
//                 [-w sig.f32] [-t frames] [-l] [-T seconds] SEGMENT...
//   -s  server name (default: $JACK_DEFAULT_SERVER, else "default")
//   -n  client name (default "jack_tap")
//   -o  port our output feeds, e.g. "RtApiJack:inport 0"; every other source
//       connected to it is disconnected, so it receives our samples alone
//   -i  port our input listens to, e.g. "RtApiJack:outport 0"
//   -r  write the recording (native 32-bit floats) to this file
//   -w  write the signal as played (native 32-bit floats) to this file
//   -t  frames to record (default: signal length + 4 periods)
//   -l  loop the signal until SIGINT/SIGTERM
//   -T  seconds to wait for the ports to appear (default 10)
// Segments, played in order (durations in seconds, amplitudes linear):
//   silence:DUR  sine:DUR:HZ:AMP  square:DUR:HZ:AMP  noise:DUR:AMP[:SEED]
//   clicks:DUR:INTERVAL:AMP  chirp:DUR:HZ0:HZ1:AMP  file:PATH  demo:DUR[:AMP]
// The player and the recorder are two clients (NAME and NAME_rec), so the
// graph player -> other client -> recorder has no cycle and JACK adds no
// delay of its own. Recording frame 0 is the first frame of the cycle in
// which the player started, right after the ports were connected: recording
// frame d + i holds signal frame i when the other client delays by d frames.
// Once the recording is full (and the signal played, unless looping) the
// files are written and the program prints "frames F period P rate R".
// Exit statuses: 0 done, 1 bad usage or I/O, 2 JACK server or ports missing.
#include <jack/jack.h>

#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static jack_client_t* client;      // player, and the one used for the port set-up
static jack_client_t* rec_client;  // recorder
static jack_port_t* out_port;
static jack_port_t* in_port;

// Written by main before activation, read by the process thread.
static float* sig;  // signal, sig_len frames
static size_t sig_len;
static int loop_signal;
static float* rec;  // recording buffer, rec_len frames
static size_t rec_len;

// Hand-over between the threads.
static const uint64_t kNotStarted = UINT64_MAX;
static atomic_int go;                               // main: ports connected, start playing
static _Atomic uint64_t start_frame = kNotStarted;  // player: frame time of its first cycle
static atomic_size_t played;                        // player: frames of the signal played
static atomic_size_t recorded;                      // recorder: frames recorded so far
static volatile sig_atomic_t stop_requested;

static void on_signal(int sig_no) {
    (void)sig_no;
    stop_requested = 1;
}

static int play(jack_nframes_t n, void* arg) {
    (void)arg;
    float* out = jack_port_get_buffer(out_port, n);
    if (!atomic_load(&go)) {
        memset(out, 0, n * sizeof(float));
        return 0;
    }
    if (atomic_load(&start_frame) == kNotStarted) atomic_store(&start_frame, (uint64_t)jack_last_frame_time(client));
    size_t p = atomic_load(&played);
    for (jack_nframes_t i = 0; i < n; i++) {
        if (p >= sig_len && loop_signal && sig_len > 0) p = 0;
        out[i] = p < sig_len ? sig[p++] : 0.0f;
    }
    atomic_store(&played, p);
    return 0;
}

// Stores each cycle at its place counted from the player's first cycle, so
// the alignment holds whichever of the two clients JACK runs first.
static int record(jack_nframes_t n, void* arg) {
    (void)arg;
    const float* in = jack_port_get_buffer(in_port, n);
    uint64_t start = atomic_load(&start_frame);
    uint64_t now = jack_last_frame_time(rec_client);
    if (start == kNotStarted || now < start) return 0;
    uint64_t at = now - start;
    if (at >= rec_len) {
        atomic_store(&recorded, rec_len);
        return 0;
    }
    size_t take = rec_len - at < n ? rec_len - at : n;
    memcpy(rec + at, in, take * sizeof(float));
    atomic_store(&recorded, at + take);
    return 0;
}

// ---- Signal generation (double precision, rounded to float per sample) ----

static const double kTwoPi = 6.283185307179586;

static uint64_t rng_state;
static double rng_uniform(void) {  // xorshift64*, in [-1, 1)
    rng_state ^= rng_state >> 12;
    rng_state ^= rng_state << 25;
    rng_state ^= rng_state >> 27;
    uint64_t v = rng_state * 2685821657736338717ull;
    return (double)(v >> 11) / 4503599627370496.0 - 1.0;
}

static int append(size_t frames, float** buf, size_t* len, size_t* cap) {
    if (*len + frames > *cap) {
        size_t c = (*len + frames) * 2;
        float* b = realloc(*buf, c * sizeof(float));
        if (!b) return -1;
        *buf = b;
        *cap = c;
    }
    return 0;
}

// A short melody of harmonic tones with a click on every beat: something with
// pitch, harmonics, onsets and decays for the demo pictures. Peak about 1.
static double demo_sample(size_t i, double rate) {
    static const double notes[] = {220.0, 277.18, 329.63, 440.0, 392.0, 329.63, 293.66, 246.94};
    const double beat = 0.5;
    double t = (double)i / rate;
    size_t k = (size_t)(t / beat);
    double tb = t - (double)k * beat;
    double f = notes[k % 8];
    double env = exp(-3.0 * tb);
    double v = 0.0;
    for (int h = 1; h <= 6; h++) v += sin(kTwoPi * f * h * t) / (h * h);
    v *= 0.5 * env;
    if (tb * rate < 24.0) v += 0.3 * (1.0 - tb * rate / 24.0);
    return v;
}

static int parse_segment(const char* segment, double rate, float** buf, size_t* len, size_t* cap) {
    char kind[16] = {0};
    const char* colon = strchr(segment, ':');
    if (!colon || colon - segment >= (long)sizeof kind) return -1;
    memcpy(kind, segment, (size_t)(colon - segment));
    const char* args = colon + 1;

    if (strcmp(kind, "file") == 0) {
        FILE* f = fopen(args, "rb");
        if (!f) return -1;
        float chunk[4096];
        size_t got;
        while ((got = fread(chunk, sizeof(float), 4096, f)) > 0) {
            if (append(got, buf, len, cap)) {
                fclose(f);
                return -1;
            }
            memcpy(*buf + *len, chunk, got * sizeof(float));
            *len += got;
        }
        fclose(f);
        return 0;
    }

    double a[4] = {0, 0, 0, 0};
    int na = sscanf(args, "%lf:%lf:%lf:%lf", &a[0], &a[1], &a[2], &a[3]);
    if (na < 1 || a[0] < 0) return -1;
    size_t frames = (size_t)llround(a[0] * rate);
    if (append(frames, buf, len, cap)) return -1;
    float* o = *buf + *len;

    if (strcmp(kind, "silence") == 0 && na == 1) {
        for (size_t i = 0; i < frames; i++) o[i] = 0.0f;
    } else if (strcmp(kind, "sine") == 0 && na == 3) {
        for (size_t i = 0; i < frames; i++) o[i] = (float)(a[2] * sin(kTwoPi * a[1] * (double)i / rate));
    } else if (strcmp(kind, "square") == 0 && na == 3) {
        for (size_t i = 0; i < frames; i++) {
            double ph = fmod(a[1] * (double)i / rate, 1.0);
            o[i] = (float)(ph < 0.5 ? a[2] : -a[2]);
        }
    } else if (strcmp(kind, "noise") == 0 && (na == 2 || na == 3)) {
        rng_state = na == 3 ? (uint64_t)a[2] * 0x9E3779B97F4A7C15ull + 1 : 0x2545F4914F6CDD1Dull;
        for (size_t i = 0; i < frames; i++) o[i] = (float)(a[1] * rng_uniform());
    } else if (strcmp(kind, "clicks") == 0 && na == 3 && a[1] > 0) {
        size_t every = (size_t)llround(a[1] * rate);
        for (size_t i = 0; i < frames; i++) {
            size_t ph = i % every;
            o[i] = ph < 8 ? (float)(a[2] * (1.0 - (double)ph / 8.0)) : 0.0f;
        }
    } else if (strcmp(kind, "chirp") == 0 && na == 4) {
        double k = (a[2] - a[1]) / (a[0] > 0 ? a[0] : 1.0);
        for (size_t i = 0; i < frames; i++) {
            double t = (double)i / rate;
            o[i] = (float)(a[3] * sin(kTwoPi * (a[1] * t + 0.5 * k * t * t)));
        }
    } else if (strcmp(kind, "demo") == 0 && (na == 1 || na == 2)) {
        double amp = na == 2 ? a[1] : 1.0;
        for (size_t i = 0; i < frames; i++) o[i] = (float)(amp * demo_sample(i, rate));
    } else {
        return -1;
    }
    *len += frames;
    return 0;
}

// ---- Ports ----

static double now_s(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

static int wait_for_port(const char* name, double deadline) {
    while (now_s() < deadline && !stop_requested) {
        if (jack_port_by_name(client, name)) return 0;
        usleep(20000);
    }
    fprintf(stderr, "jack_tap: port \"%s\" did not appear\n", name);
    return -1;
}

// The other client connects its ports to the hardware ports when it starts
// its stream; wait (bounded) until that happened so that it cannot add a
// second source to dest after we made ours the only one.
static void wait_for_any_connection(const char* name, double deadline) {
    jack_port_t* p = jack_port_by_name(client, name);
    while (p && now_s() < deadline && !stop_requested) {
        if (jack_port_connected(p) > 0) return;
        usleep(20000);
    }
}

static int feed_exclusively(const char* dest) {
    jack_port_t* d = jack_port_by_name(client, dest);
    const char** conns = d ? jack_port_get_all_connections(client, d) : NULL;
    for (int i = 0; conns && conns[i]; i++) jack_disconnect(client, conns[i], dest);
    if (conns) jack_free(conns);
    int rc = jack_connect(client, jack_port_name(out_port), dest);
    if (rc != 0 && rc != EEXIST) {
        fprintf(stderr, "jack_tap: cannot connect to \"%s\"\n", dest);
        return -1;
    }
    return 0;
}

static int write_floats(const char* path, const float* data, size_t n) {
    FILE* f = fopen(path, "wb");
    if (!f) return -1;
    size_t put = fwrite(data, sizeof(float), n, f);
    return fclose(f) == 0 && put == n ? 0 : -1;
}

static void usage(void) {
    fprintf(stderr,
            "usage: jack_tap [-s server] [-n name] [-o dest] [-i source] [-r rec.f32] [-w sig.f32]\n"
            "                [-t frames] [-l] [-T seconds] SEGMENT...\n");
}

int main(int argc, char** argv) {
    const char* server = getenv("JACK_DEFAULT_SERVER");
    const char* name = "jack_tap";
    const char* dest = NULL;
    const char* source = NULL;
    const char* rec_path = NULL;
    const char* sig_path = NULL;
    long rec_frames = -1;
    double wait_s = 10.0;
    int opt;
    while ((opt = getopt(argc, argv, "s:n:o:i:r:w:t:lT:")) != -1) {
        switch (opt) {
        case 's': server = optarg; break;
        case 'n': name = optarg; break;
        case 'o': dest = optarg; break;
        case 'i': source = optarg; break;
        case 'r': rec_path = optarg; break;
        case 'w': sig_path = optarg; break;
        case 't': rec_frames = atol(optarg); break;
        case 'l': loop_signal = 1; break;
        case 'T': wait_s = atof(optarg); break;
        default: usage(); return 1;
        }
    }
    if (rec_path && !source) {
        fprintf(stderr, "jack_tap: -r needs -i\n");
        return 1;
    }

    jack_status_t status;
    jack_options_t options = JackNoStartServer | JackUseExactName;
    if (server) options |= JackServerName;
    client = jack_client_open(name, options, &status, server);
    if (!client) {
        fprintf(stderr, "jack_tap: cannot reach JACK server \"%s\" (status 0x%x)\n", server ? server : "default",
                (unsigned)status);
        return 2;
    }
    double rate = jack_get_sample_rate(client);
    jack_nframes_t period = jack_get_buffer_size(client);

    size_t cap = 0;
    for (int i = optind; i < argc; i++) {
        if (parse_segment(argv[i], rate, &sig, &sig_len, &cap)) {
            fprintf(stderr, "jack_tap: bad segment \"%s\"\n", argv[i]);
            usage();
            jack_client_close(client);
            return 1;
        }
    }
    if (source) {
        rec_len = rec_frames >= 0 ? (size_t)rec_frames : sig_len + 4 * (size_t)period;
        rec = calloc(rec_len ? rec_len : 1, sizeof(float));
        if (!rec) {
            jack_client_close(client);
            return 1;
        }
    }

    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);

    out_port = jack_port_register(client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!out_port || jack_set_process_callback(client, play, NULL) || jack_activate(client)) {
        fprintf(stderr, "jack_tap: cannot set up the player\n");
        jack_client_close(client);
        return 2;
    }
    if (source) {
        char rec_name[128];
        snprintf(rec_name, sizeof rec_name, "%s_rec", name);
        rec_client = jack_client_open(rec_name, options, &status, server);
        in_port = rec_client ? jack_port_register(rec_client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0) : NULL;
        if (!in_port || jack_set_process_callback(rec_client, record, NULL) || jack_activate(rec_client)) {
            fprintf(stderr, "jack_tap: cannot set up the recorder\n");
            if (rec_client) jack_client_close(rec_client);
            jack_client_close(client);
            return 2;
        }
    }

    double deadline = now_s() + wait_s;
    int rc = 0;
    if (dest && wait_for_port(dest, deadline)) rc = 2;
    if (!rc && source && wait_for_port(source, deadline)) rc = 2;
    if (!rc && dest) {
        wait_for_any_connection(dest, now_s() + 2.0 < deadline ? now_s() + 2.0 : deadline);
        if (feed_exclusively(dest)) rc = 2;
    }
    if (!rc && source) {
        // jackd refuses links to a client that registered its ports but is
        // not active yet (a program between opening and starting its
        // stream): try again until it is.
        int c;
        while ((c = jack_connect(client, source, jack_port_name(in_port))) != 0 && c != EEXIST && now_s() < deadline &&
               !stop_requested)
            usleep(20000);
        if (c != 0 && c != EEXIST) {
            fprintf(stderr, "jack_tap: cannot connect from \"%s\"\n", source);
            rc = 2;
        }
    }
    if (rc) {
        if (rec_client) jack_client_close(rec_client);
        jack_client_close(client);
        return rc;
    }
    atomic_store(&go, 1);

    // Looping with a recording ends when the recording is full; looping
    // without one runs until a signal; otherwise both must be complete.
    for (;;) {
        if (stop_requested) break;
        int rec_done = !source || atomic_load(&recorded) >= rec_len;
        int play_done = loop_signal ? source != NULL : atomic_load(&played) >= sig_len;
        if (rec_done && play_done) break;
        usleep(10000);
    }
    if (rec_client) {
        jack_deactivate(rec_client);
        jack_client_close(rec_client);
    }
    jack_deactivate(client);
    jack_client_close(client);

    if (rec_path && write_floats(rec_path, rec, atomic_load(&recorded))) {
        fprintf(stderr, "jack_tap: cannot write %s\n", rec_path);
        return 1;
    }
    if (sig_path && write_floats(sig_path, sig, sig_len)) {
        fprintf(stderr, "jack_tap: cannot write %s\n", sig_path);
        return 1;
    }
    printf("frames %zu period %u rate %.0f\n", atomic_load(&recorded), (unsigned)period, rate);
    return 0;
}
