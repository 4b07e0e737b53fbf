// long_wav: writes a long WAV of 32-bit floats for the file-mode rows of
// bench/whole_program.sh without taking its size on disk: the first seconds
// hold the live rows' signal (a 1 kHz sine at 0.5 plus white noise at 0.1 on
// every channel), the rest is a hole the file system reads as silence.
//
// Usage: long_wav OUT.wav RATE CHANNELS SECONDS SIGNAL_SECONDS
// Exit status 0, or 1 with a message.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}
static void put16(unsigned char* p, uint16_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: long_wav OUT.wav RATE CHANNELS SECONDS SIGNAL_SECONDS\n");
        return 1;
    }
    const uint32_t rate = (uint32_t)atol(argv[2]);
    const uint16_t channels = (uint16_t)atoi(argv[3]);
    const uint64_t frames = (uint64_t)(atof(argv[4]) * rate);
    const uint64_t signal = (uint64_t)(atof(argv[5]) * rate);
    const uint64_t bytes = frames * channels * 4;
    if (rate == 0 || channels == 0 || bytes > 0xffffffffu - 36) {
        fprintf(stderr, "long_wav: bad rate, channels or length\n");
        return 1;
    }
    FILE* out = fopen(argv[1], "wb");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    unsigned char h[44];
    const char* tags = "RIFF    WAVEfmt                     data";
    for (int i = 0; i < 40; i++) h[i] = (unsigned char)tags[i];
    put32(h + 4, (uint32_t)(36 + bytes));
    put32(h + 16, 16);
    put16(h + 20, 3);  // IEEE float
    put16(h + 22, channels);
    put32(h + 24, rate);
    put32(h + 28, rate * channels * 4);
    put16(h + 32, (uint16_t)(channels * 4));
    put16(h + 34, 32);
    put32(h + 40, (uint32_t)bytes);
    fwrite(h, 1, sizeof h, out);
    uint32_t r = 1;
    for (uint64_t i = 0; i < signal && i < frames; i++) {
        for (int c = 0; c < channels; c++) {
            r = r * 1664525u + 1013904223u;
            const double noise = (double)(r >> 8) / 8388608.0 - 1.0;
            const float s = (float)(0.5 * sin(2.0 * M_PI * 1000.0 * (double)i / rate) + 0.1 * noise);
            fwrite(&s, 4, 1, out);
        }
    }
    if (fflush(out) != 0 || ftruncate(fileno(out), (off_t)(44 + bytes)) != 0 || fclose(out) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
