// Test-only LD_PRELOAD library: counts the program's glutSwapBuffers calls,
// that is its display frames, and publishes the count to the tests.
// The count is a 64-bit integer at offset 0 of the file named by
// $CORVANE_SWAPCOUNT_FILE, mapped shared, so a test reads it at any moment.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static _Atomic uint64_t* counter;  // in the shared mapping; null when not set up
static void (*real_swap)(void);

__attribute__((constructor)) static void swapcount_init(void) {
    const char* path = getenv("CORVANE_SWAPCOUNT_FILE");
    if (!path) return;
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (ftruncate(fd, sizeof(uint64_t)) == 0) {
        void* p = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) counter = p;
    }
    close(fd);
}

void glutSwapBuffers(void) {
    if (!real_swap) real_swap = (void (*)(void))dlsym(RTLD_NEXT, "glutSwapBuffers");
    if (real_swap) real_swap();
    if (counter) *counter += 1;
}
