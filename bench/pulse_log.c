// LD_PRELOAD library for bench/pulse_rate.sh: logs every blocking read and
// write of a program's PulseAudio "simple" streams (RtAudio's PulseAudio
// backend makes one of each per callback) as lines "r|w ENTER RETURN BYTES",
// monotonic seconds, to the file named by CORVANE_PULSE_LOG.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct pa_simple pa_simple;

static FILE* out;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static void note(char kind, double enter, double ret, size_t bytes) {
    pthread_mutex_lock(&lock);
    if (!out) {
        const char* path = getenv("CORVANE_PULSE_LOG");
        out = fopen(path ? path : "/dev/null", "w");
        if (out) setvbuf(out, NULL, _IOLBF, 0);
    }
    if (out) fprintf(out, "%c %.6f %.6f %zu\n", kind, enter, ret, bytes);
    pthread_mutex_unlock(&lock);
}

int pa_simple_read(pa_simple* s, void* data, size_t bytes, int* error) {
    static int (*real)(pa_simple*, void*, size_t, int*);
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "pa_simple_read");
    double t = now();
    int r = real(s, data, bytes, error);
    note('r', t, now(), bytes);
    return r;
}

int pa_simple_write(pa_simple* s, const void* data, size_t bytes, int* error) {
    static int (*real)(pa_simple*, const void*, size_t, int*);
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "pa_simple_write");
    double t = now();
    int r = real(s, data, bytes, error);
    note('w', t, now(), bytes);
    return r;
}
