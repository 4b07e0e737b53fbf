// Preloaded into the AddressSanitizer test runs: dlclose keeps every module
// loaded, so that leaks inside a GL driver unloaded at exit keep its name.
#include <stddef.h>

int dlclose(void* handle) {
    (void)handle;
    return 0;
}
