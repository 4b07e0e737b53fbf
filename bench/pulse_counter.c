// Counter signal for bench/pulse_rate.sh, raw float32: sample k is
// (k + 1) / 2^23, exact through every float32 and float64 stage.
//   pulse_counter write SECONDS FILE   writes SECONDS * 44100 samples
//   pulse_counter check FILE           from the first sound to the last:
//                                      samples lost, repeated, altered and
//                                      of silence put in
//   pulse_counter rate LOG             from a pulse_log.c log: the wait for
//                                      the first block and blocks a second
//                                      from 5 s and 10 s on, against
//                                      44100 / 2048
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Division by a power of two is exact in binary floating point, so dividing a sample by this step
// gives back its whole number.
#define STEP 0x1p-23

static int write_counter(double seconds, const char* path) {
    FILE* f = fopen(path, "wb");
    if (!f) return 1;
    long n = (long)(seconds * 44100);
    for (long k = 0; k < n; ++k) {
        // Counting from 1 keeps zero out of the signal, so check can read 0.0 as silence.
        float v = (float)((double)(k + 1) * STEP);
        fwrite(&v, sizeof v, 1, f);
    }
    // fclose writes out what is still buffered, so its result decides the exit status.
    return fclose(f) != 0;
}

static int check(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return 1;
    fseek(f, 0, SEEK_END);
    long n = ftell(f) / (long)sizeof(float);
    rewind(f);
    // At least one element, since malloc(0) may return NULL and an empty file would then look like
    // a failed allocation.
    float* r = malloc((size_t)(n > 0 ? n : 1) * sizeof(float));
    if (!r || fread(r, sizeof(float), (size_t)n, f) != (size_t)n) return 1;
    fclose(f);
    // Silence at both ends is trimmed and not counted; if all is silence, first stops at n.
    long first = 0, last = n - 1;
    while (first < n && r[first] == 0.0f) ++first;
    while (last > first && r[last] == 0.0f) --last;
    if (first >= n) {
        printf("no counter recorded (%ld samples of silence)\n", n);
        return 1;
    }
    long lost = 0, repeated = 0, altered = 0, silent = 0;
    // The first sound sets the base, so a recording that starts partway through the counter shows
    // no loss for it.
    double expected = (double)r[first] / STEP + 1;
    for (long i = first + 1; i <= last; ++i) {
        double k = (double)r[i] / STEP;
        if (k == expected) {
            ++expected;
        } else if (r[i] == 0.0f) {
            // expected stays put: 5, 0, 0, 6 gives two silent and none lost, while 5, 0, 0, 8
            // gives two silent and two lost.
            ++silent;
        } else if (k != floor(k)) {
            ++altered;
            ++expected;
        } else {
            // Resynchronises after a jump so it counts once: 5, 6, 9 adds two lost, 5, 6, 5 adds
            // two repeated.
            if (k > expected)
                lost += (long)(k - expected);
            else
                repeated += (long)(expected - k);
            expected = k + 1;
        }
    }
    printf("counter over %.1f s: %ld lost, %ld repeated, %ld altered, %ld of silence put in\n",
           (double)(last - first + 1) / 44100, lost, repeated, altered, silent);
    free(r);
    return 0;
}

static int rate(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return 1;
    char kind;
    double enter, ret, t0 = -1, first = 0;
    size_t bytes;
    double from5 = 0, from10 = 0, end = 0;
    long n5 = 0, n10 = 0, reads = 0;
    while (fscanf(f, " %c %lf %lf %zu", &kind, &enter, &ret, &bytes) == 4) {
        if (kind != 'r') continue;
        // Time runs from the entry of the first read, whose blocking time is the wait reported.
        if (t0 < 0) {
            t0 = enter;
            first = ret - enter;
        }
        ++reads;
        double t = ret - t0;
        if (t >= 5) {
            if (!n5++) from5 = ret;
        }
        if (t >= 10) {
            if (!n10++) from10 = ret;
        }
        end = ret;
    }
    fclose(f);
    // A rate needs two returns; two from 10 s on imply at least two from 5 s on.
    if (n10 < 2) {
        printf("too few blocks (%ld)\n", reads);
        return 1;
    }
    const double nominal = 44100.0 / 2048;
    // n returns enclose n - 1 intervals: 101 returns over 4.644 s make 100 / 4.644, about 21.53
    // blocks a second.
    double r5 = (double)(n5 - 1) / (end - from5), r10 = (double)(n10 - 1) / (end - from10);
    printf(
        "first block after %.3f s; blocks a second from 5 s on %.4f, from 10 s on %.4f (ratio to 44100/2048: %.5f)\n",
        first, r5, r10, r10 / nominal);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "write") == 0) return write_counter(atof(argv[2]), argv[3]);
    if (argc == 3 && strcmp(argv[1], "check") == 0) return check(argv[2]);
    if (argc == 3 && strcmp(argv[1], "rate") == 0) return rate(argv[2]);
    fprintf(stderr, "usage: %s write SECONDS FILE | check FILE | rate LOG\n", argv[0]);
    return 2;
}
